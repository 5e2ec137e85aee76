// The crypto module's frame requests and answers, one layout for encryption and decryption, as
// the media sources, the download service and the encoders exchange them with the
// crypto-module service (15289, 1). Pointer slots (8 bytes, the pointer in host order) never
// leave the process.
//
// Request (45437 encrypt, 45439 decrypt; 40-byte body): kind, data, length, crypto session id,
// user pointer (returned unchanged in the answer), head room (bytes the service leaves free in
// front of its output), release function (called with the user pointer when the request
// cannot be served). The user pointer belongs to the crypto module from a successful send until
// it comes back in the answer or goes to the release function; the sender keeps its data.
// Kinds: the encoders send 1 audio and 2 video; the sources 0 audio packet and 5 video frame.
//
// Answer (45438, 45440; 28-byte body): kind, output block (reference-counted, the first
// head-room bytes free, null when nothing was produced), output length (without the head
// room), session id (0xFEEDBEEF for output made without a session), user pointer. The block
// belongs to the receiver.
//
// Peer data (45447), both ways between the crypto module and the LAN broadcast client: peer
// address, device command code, session id, data (a reference-counted block the receiver
// releases), length; declared with the LAN records in qvf_msg_broadcast.h.
#ifndef QVF_MESSAGE_QVF_CRYPTO_MSG_H_
#define QVF_MESSAGE_QVF_CRYPTO_MSG_H_

#include <cstdint>

#include "orx/base/orx_string.h"
#include "qvf/message/qvf_msg_broadcast.h"
#include "qvf/message/qvf_record.h"

enum { QVF_CRYPTO_DATA_AUDIO = 0, QVF_CRYPTO_DATA_VIDEO = 5 };
enum { QVF_CRYPTO_MEDIA_AUDIO = 1, QVF_CRYPTO_MEDIA_VIDEO = 2 };
// The session id of an answer whose output was made without a session.
enum : uint32_t { QVF_CRYPTO_NO_SESSION = 0xFEEDBEEFu };

// The one request layout of 45437 and 45439.
struct CCmMsgCryptoReqFields {
    uint32_t m_nDataKind = 0;
    CQvfLocalPtr m_pData;
    uint32_t m_nDataLen = 0;
    uint32_t m_nCryptoSessionID = 0;
    CQvfLocalPtr m_pUserData;
    uint32_t m_nHeadRoom = 0;
    CQvfLocalPtr m_pfnRelease;

    template <class V> void QvfFields(V &v)
    {
        v("m_nDataKind", m_nDataKind);
        v.BinaryOnly(m_pData);
        v("m_nDataLen", m_nDataLen);
        v("m_nCryptoSessionID", m_nCryptoSessionID);
        v.BinaryOnly(m_pUserData);
        v("m_nHeadRoom", m_nHeadRoom);
        v.BinaryOnly(m_pfnRelease);
    }
};

// The one answer layout of 45438 and 45440.
struct CCmMsgCryptoRspFields {
    uint32_t m_nDataKind = 0;
    CQvfLocalPtr m_pData;
    uint32_t m_nDataLen = 0;
    uint32_t m_nSessionID = 0;
    CQvfLocalPtr m_pUserData;

    template <class V> void QvfFields(V &v)
    {
        v("m_nDataKind", m_nDataKind);
        v.BinaryOnly(m_pData);
        v("m_nDataLen", m_nDataLen);
        v("m_nSessionID", m_nSessionID);
        v.BinaryOnly(m_pUserData);
    }
};

struct CCmMsgEncryptReq : CCmMsgCryptoReqFields {
    QVF_MSG_RECORD(CCmMsgEncryptReq, 45437)
};

struct CCmMsgEncryptRsp : CCmMsgCryptoRspFields {
    QVF_MSG_RECORD(CCmMsgEncryptRsp, 45438)
};

struct CCmMsgDecryptReq : CCmMsgCryptoReqFields {
    QVF_MSG_RECORD(CCmMsgDecryptReq, 45439)
};

struct CCmMsgDecryptRsp : CCmMsgCryptoRspFields {
    QVF_MSG_RECORD(CCmMsgDecryptRsp, 45440)
};

#endif  // QVF_MESSAGE_QVF_CRYPTO_MSG_H_
