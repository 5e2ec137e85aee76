// What the SDK task does with each message it receives: the decode table of its handler, the
// callback text of every local reply and notice, the reply made for an undelivered server
// request, and the server texts the SDK's callback handler reads before passing them on.
//
// The SDK task (CTTask) calls HandleSdkTaskMessage for each message from its queue and reports
// SdkBoundMsgTypes when the platform asks for its types. Everything runs on that task's thread.
#ifndef QVF_MESSAGE_QVF_SDK_DECODE_H_
#define QVF_MESSAGE_QVF_SDK_DECODE_H_

#include "orx/msg/orx_msg.h"
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_export.h"

#include <cstdint>
#include <vector>

// The SDK facade as the task's handler sees it (a double in tests).
class QVF_MSG_API IQvfSdkCallback {
public:
    virtual ~IQvfSdkCallback();
    // The host's callback: the text is valid only during the call.
    virtual void OnMsgCallBack(long msgType, long seqNo, const char *json) = 0;
    // A carrier message the facade keeps (a playback-address reply of its multi-record
    // playback): true stops it here.
    virtual bool ConsumeCarrier(const CKvCommonMsg &) { return false; }
    // A stop-play reply of a session of the multi-record playback: true marks it stopped there
    // and raises no callback.
    virtual bool ConsumeStopPlay(const CStopPlayRsp &) { return false; }
};

namespace QVF_MSG {

// The 23 types the SDK task is bound to, in the order it reports them (35 and 31 are not).
QVF_MSG_API const std::vector<int> &SdkBoundMsgTypes();

// The callback text of a local reply or notice body of msgType: 0, -1 when the body does not
// decode, 1 when msgType is no local callback type.
QVF_MSG_API int LocalCallbackJson(int msgType, const void *body, uint32_t len, COrxString &json);

// The reply an undelivered request would have had, filled with the failure: its type (request
// + 2, + 1 for 383, 418, 584 and 4714, 4634 for 4632) and text. A request type without a reply
// record gives the request's own type and the failure record's text.
QVF_MSG_API int DeliveryFailureReply(const CDeliveryErrorMsg &err, COrxString &json);

// The SDK task's handler: decodes msg by its type and hands the result on to sdk (no callback
// while sdk is null). Writes taskId into the message's destination. 0 when handled or of an
// unknown type (logged), -1 when the body does not decode (logged); msg stays the caller's.
QVF_MSG_API int HandleSdkTaskMessage(COrxMsg *msg, short taskId, IQvfSdkCallback *sdk);

// ---- server texts the SDK's callback handler reads before the host gets them

// True for the types the callback handler decodes before passing them on.
QVF_MSG_API bool CallbackHandlerDecodes(int msgType);

// False for the answers that never reach the host (45433 and 45442).
QVF_MSG_API bool ReachesHost(int msgType);

// The answer to an invitation notice (54305 -> 54347, 54405 -> 54483): 0 with its type and
// text when the notice decodes, -1 (no answer) otherwise or for another type.
QVF_MSG_API int InvitationAnswer(int noticeType, const COrxString &notice, int &answerType, COrxString &answer);

// The gateway's connection control after a login reply: 0 and the record when the reply decodes
// with result 0, -1 (nothing to send) otherwise.
QVF_MSG_API int LoginConnectionControl(const COrxString &loginReply, CQvfConnectionControl &control);

} // namespace QVF_MSG

#endif // QVF_MESSAGE_QVF_SDK_DECODE_H_
