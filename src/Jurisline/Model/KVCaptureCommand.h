// The start-capture command between two clients: a play panel whose participant does not publish
// yet sends that participant's client the request (envelope type 1000, as a one-user message
// 54501) and plays once the answer (type 1002) brings the participant's stream token. This unit
// writes the request's envelope and judges a received envelope as the answer to one request:
// only the addressed user may answer, naming itself, its domain and the request's number in the
// envelope, and the carrying message must come from that same user (the pass-through manager
// fills the sender), so nobody else can point a panel at another stream. Plain functions, no
// state; GUI thread by convention.
#ifndef JURISLINE_MODEL_KVCAPTURECOMMAND_H_
#define JURISLINE_MODEL_KVCAPTURECOMMAND_H_

#include <QString>

class KVUserCommonMsgReq;
class KVUserInfo;

constexpr int kKVCaptureRequestType = 1000;
constexpr int kKVCaptureAnswerType = 1002;

// The request's envelope text (Qt's indented JSON): "type" 1000, the sender's "fromUserDomain",
// "fromUserId" and "fromUserName", and "sessionID", the request's number, as a number.
QString kvCaptureRequestText(const KVUserInfo &own, int nRequestSession);

// What a received envelope is to the request nRequestSession sent to (domain, userId).
enum class KVCaptureAnswer {
    // Not a capture answer ("type", a number or decimal text, is not 1002): for somebody else.
    Other,
    // A capture answer that does not answer this request from this user.
    Rejected,
    // The answer: the stream token is in the envelope's fromUserTokenId.
    Accepted,
};

// "fromUserDomain", "fromUserId" and "sessionID" count only as texts; "sessionID" is read as a
// decimal number.
KVCaptureAnswer kvCheckCaptureAnswer(const KVUserCommonMsgReq &envelope, const QString &domain, const QString &userId,
                                     int nRequestSession);

#endif // JURISLINE_MODEL_KVCAPTURECOMMAND_H_
