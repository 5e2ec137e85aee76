// The records of the transport between the SDK task and the server gateway task: the carrier
// of every server JSON message (35) and the gateway's delivery-failure notice (31).
//
// Carrier body, big-endian, no padding: text length n (4), the JSON text (n, no terminator),
// carried message type (4), sequence number (4), sender (4), notify flag (1): n + 17 bytes.
//
// The carried text may hold the user's token and other users' tokens: log it only through
// CommonMsgLogText, which shows type, length and the text with secret values masked.
#ifndef QVF_MESSAGE_QVF_CARRIER_MSG_H_
#define QVF_MESSAGE_QVF_CARRIER_MSG_H_

#include "qvf/message/qvf_msg_types.h"
#include "qvf/message/qvf_record.h"

#include <cstdint>

struct CKvCommonMsg {
    QVF_MSG_RECORD(CKvCommonMsg, QVF_MSG_KV_COMMON)
    COrxString m_strBody; // JSON text of the carried message
    int32_t m_nMsgType = 0;
    int32_t m_nSeqNo = -1;  // the host's number; a reply brings its request's back
    int32_t m_nSender = -1; // the SDK sends 1
    bool m_bNotify = false; // no reply expected

    template <class V> void QvfFields(V &v)
    {
        v("m_strBody", m_strBody);
        v("m_nMsgType", m_nMsgType);
        v("m_nSeqNo", m_nSeqNo);
        v("m_nSender", m_nSender);
        v("m_bNotify", m_bNotify);
    }
};

// A carried request that could not be delivered or was not answered in time.
struct CDeliveryErrorMsg {
    QVF_MSG_RECORD(CDeliveryErrorMsg, QVF_MSG_DELIVERY_ERROR)
    int32_t m_nSender = -1;
    int32_t m_nReqMsgType = 0;
    int32_t m_nReqMsgSeqNo = -1;
    int32_t m_nResultCode = -1;
    COrxString m_strResultDesc;

    template <class V> void QvfFields(V &v)
    {
        v("m_nSender", m_nSender);
        v("m_nReqMsgType", m_nReqMsgType);
        v("m_nReqMsgSeqNo", m_nReqMsgSeqNo);
        v("m_nResultCode", m_nResultCode);
        v("m_strResultDesc", m_strResultDesc);
    }
};

namespace QVF_MSG {

// Longest piece of a carried text that a log line shows.
const unsigned kLogTextCap = 512;

// A copy of a JSON text safe for a log line: the string or number value of every member whose
// name, its escapes decoded, holds "token", "passw", "pwd", "secret", "auth", "cookie",
// "key id" or "session id", or ends in "key" (any case; '_', '-', '.' and blanks left out)
// becomes "***", also inside a JSON text carried as a string value; a string value naming an
// address ("scheme://...") shows it as LogMaskedUrl does (orx/log/orx_log_mask.h: no user part,
// nothing behind the first path segment, a play key included); control bytes become '?',
// and the copy stops after cap bytes with "...". Any bytes are accepted; a text that is no
// JSON is masked as far as it can be read. The client's log masking is this one.
QVF_MSG_API COrxString RedactJsonText(const char *text, unsigned len, unsigned cap = kLogTextCap);

// RedactJsonText for the body of a carrier of the given type. The kick-out (54017) and the
// friend list (54027) carry the login token as their outermost "strUserID"; that value is
// masked as well (a "strUserID" deeper in, a friend's id, stays).
QVF_MSG_API COrxString RedactCarriedText(int msgType, const char *text, unsigned len, unsigned cap = kLogTextCap);

// "type:%d seq:%d len:%u text:<redacted text>" for the carrier's log lines.
QVF_MSG_API COrxString CommonMsgLogText(const CKvCommonMsg &msg);

} // namespace QVF_MSG

#endif // QVF_MESSAGE_QVF_CARRIER_MSG_H_
