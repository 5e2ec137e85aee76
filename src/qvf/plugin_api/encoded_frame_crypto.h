// An encoded frame's round trip through the crypto module, as the audio and video encode
// services make it. The request carries the frame's block, whose reference travels with it; the
// answer is taken only from the crypto module and only about a block that is still alive, and
// the encrypted bytes only when they fit their block.
#ifndef QVF_PLUGIN_API_ENCODED_FRAME_CRYPTO_H_
#define QVF_PLUGIN_API_ENCODED_FRAME_CRYPTO_H_

#include <cstdint>
#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/message/qvf_crypto_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/rtc_common/encoded_frame.h"

// Sends the payload of block (an encoded-frame block) to be encrypted; on a failed send the
// block is released here.
template <class Task>
void QvfSendEncryptReq(Task *task, char *block, uint32_t dataKind, uint32_t session, const COrxMsgAddr &crypto)
{
    CCmMsgEncryptReq req;
    req.m_nDataKind = dataKind;
    req.m_pData.m_ptr = block + ENCODED_FRAME_RESERVE;
    req.m_nDataLen = reinterpret_cast<CEncodedFrame *>(block)->m_nLength;
    req.m_nCryptoSessionID = session;
    req.m_pUserData.m_ptr = block;
    req.m_nHeadRoom = ENCODED_FRAME_RESERVE;
    req.m_pfnRelease.m_ptr = reinterpret_cast<void *>(&RcRelease);
    if (SendTypedMsg(task, req, crypto) != 0) {
        ORX_LOG_ERROR("post CCmMsgEncryptReq failed");
        RcRelease(block);
    }
}

// The plain block an encrypt answer names, or null (logged) when the answer is not the crypto
// module's (crypto) or the block is gone: then nothing of the answer is touched. With a plain
// block, *encrypted is the encrypted block with its head set from the plain frame's (stream
// number, weight and audio energy are the caller's), or null when the answer has none or its
// bytes do not fit (logged, released). The caller releases both blocks.
inline void *QvfTakeEncryptAnswer(const CCmMsgEncryptRsp &rsp, const COrxMsgAddr &from, const COrxMsgAddr &crypto,
                                  void **encrypted)
{
    *encrypted = nullptr;
    void *plain = rsp.m_pUserData.m_ptr;
    void *data = rsp.m_pData.m_ptr;
    // Anything else would make the service release or write memory it does not hold.
    if (from.GetTaskType() != crypto.GetTaskType() || from.GetTaskID() != crypto.GetTaskID() || !RcIsBlock(plain) ||
        RcGetSize(plain) < ENCODED_FRAME_RESERVE) {
        ORX_LOG_WARNING("CCmMsgEncryptRsp from [%d:%d] with no live frame, dropped", from.GetTaskType(),
                        from.GetTaskID());
        return nullptr;
    }
    if (!data)
        return plain;
    if (!RcIsBlock(data) || static_cast<uint64_t>(ENCODED_FRAME_RESERVE) + rsp.m_nDataLen > RcGetSize(data)) {
        ORX_LOG_WARNING("CCmMsgEncryptRsp: %u encrypted bytes do not fit their block, dropped", rsp.m_nDataLen);
        if (RcIsBlock(data))
            RcRelease(data);
        return plain;
    }
    const CEncodedFrame *plainHead = static_cast<const CEncodedFrame *>(plain);
    CEncodedFrame *head = static_cast<CEncodedFrame *>(data);
    std::memset(head, 0, sizeof *head);
    head->m_nTimeStamp = plainHead->m_nTimeStamp;
    head->m_nLength = rsp.m_nDataLen;
    head->m_nOffset = plainHead->m_nOffset;
    head->m_nEncrypted = 1;
    head->m_pData = static_cast<uint8_t *>(data) + sizeof(CEncodedFrame);
    head->m_nFrameType = plainHead->m_nFrameType;
    head->m_nCaptureMs = plainHead->m_nCaptureMs;
    *encrypted = data;
    return plain;
}

#endif // QVF_PLUGIN_API_ENCODED_FRAME_CRYPTO_H_
