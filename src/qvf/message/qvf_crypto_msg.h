// The crypto module's decryption and encryption requests and answers, as the media sources
// (RTC source, RTSP download) and the encoders exchange them with the crypto-module service
// (15289, 1). Pointer slots never leave the process.
//
// Request (45439, 40-byte body): data kind (5 video frame, 0 audio packet), data, length, crypto
// session id, user data (returned unchanged), head room (bytes to leave free in front of the
// decrypted data), release function (called with the user data when the request cannot be
// served). The user data belongs to the crypto module from a successful send until it comes
// back in the answer or goes to the release function.
//
// Answer (45440, 28-byte body): data kind, decrypted block (reference-counted, the first head-room
// bytes free, null when nothing was produced), decrypted length (without the head room), a
// further word, user data. The block belongs to the receiver.
//
// Encryption request (45437, 40-byte body): media kind (1 audio, 2 video), payload, payload
// length, crypto session id, context (the encoded-frame block the payload lies in), payload
// offset from the block's start, release function (called with the context when the request
// cannot be served). The context's reference travels with the request as the user data does.
//
// Encryption answer (45438, 28-byte body): media kind, a new reference-counted block holding the
// encrypted payload at the request's offset, encrypted length, session, context. Both blocks
// belong to the receiver.
#ifndef QVF_MESSAGE_QVF_CRYPTO_MSG_H_
#define QVF_MESSAGE_QVF_CRYPTO_MSG_H_

#include <cstdint>

#include "qvf/message/qvf_record.h"

enum { QVF_CRYPTO_DATA_AUDIO = 0, QVF_CRYPTO_DATA_VIDEO = 5 };
enum { QVF_CRYPTO_MEDIA_AUDIO = 1, QVF_CRYPTO_MEDIA_VIDEO = 2 };

struct CCmMsgDecryptReq {
    QVF_MSG_RECORD(CCmMsgDecryptReq, 45439)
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

struct CCmMsgDecryptRsp {
    QVF_MSG_RECORD(CCmMsgDecryptRsp, 45440)
    uint32_t m_nDataKind = 0;
    CQvfLocalPtr m_pData;
    uint32_t m_nDataLen = 0;
    uint32_t m_nReserved = 0;
    CQvfLocalPtr m_pUserData;

    template <class V> void QvfFields(V &v)
    {
        v("m_nDataKind", m_nDataKind);
        v.BinaryOnly(m_pData);
        v("m_nDataLen", m_nDataLen);
        v("m_nReserved", m_nReserved);
        v.BinaryOnly(m_pUserData);
    }
};

struct CCmMsgEncryptReq {
    QVF_MSG_RECORD(CCmMsgEncryptReq, 45437)
    uint32_t m_nDataKind = 0;
    CQvfLocalPtr m_pData;
    uint32_t m_nDataLen = 0;
    uint32_t m_nCryptoSessionID = 0;
    CQvfLocalPtr m_pUserData;
    uint32_t m_nDataOffset = 0;
    CQvfLocalPtr m_pfnRelease;

    template <class V> void QvfFields(V &v)
    {
        v("m_nDataKind", m_nDataKind);
        v.BinaryOnly(m_pData);
        v("m_nDataLen", m_nDataLen);
        v("m_nCryptoSessionID", m_nCryptoSessionID);
        v.BinaryOnly(m_pUserData);
        v("m_nDataOffset", m_nDataOffset);
        v.BinaryOnly(m_pfnRelease);
    }
};

struct CCmMsgEncryptRsp {
    QVF_MSG_RECORD(CCmMsgEncryptRsp, 45438)
    uint32_t m_nDataKind = 0;
    CQvfLocalPtr m_pData;
    uint32_t m_nDataLen = 0;
    uint32_t m_nCryptoSessionID = 0;
    CQvfLocalPtr m_pUserData;

    template <class V> void QvfFields(V &v)
    {
        v("m_nDataKind", m_nDataKind);
        v.BinaryOnly(m_pData);
        v("m_nDataLen", m_nDataLen);
        v("m_nCryptoSessionID", m_nCryptoSessionID);
        v.BinaryOnly(m_pUserData);
    }
};

#endif  // QVF_MESSAGE_QVF_CRYPTO_MSG_H_
