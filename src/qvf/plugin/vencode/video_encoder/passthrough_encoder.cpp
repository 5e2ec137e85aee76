/*
 * Wraps H.264 bytes that are already encoded into output blocks, with no codec involved. Encode
 * only unpacks the picture and passes it to EncodeBuffer, which copies the bytes once, classifies
 * them and calls the handler. Init has to run first, because the header reserve comes from the
 * settings it stores.
 */
#include "qvf/plugin/vencode/video_encoder/passthrough_encoder.h"

#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/media_frame.h"

int CPassThroughEncoder::Init(const CVideoEncParams *params)
{
    // Null settings keep the ones already stored; the open is reported as a success either way.
    if (params)
        m_params = *params;
    if (m_pHandler)
        m_pHandler->OnVideoEncMsgCB(0, 0, 0);
    return 0;
}

void CPassThroughEncoder::Encode(CYUVFrame *frame)
{
    if (!frame)
        return;
    EncodeBuffer(frame->m_pData, frame->m_nDataLen, static_cast<unsigned>(frame->m_ullTimeStamp));
}

void CPassThroughEncoder::EncodeBuffer(const uint8_t *data, unsigned length, unsigned timeStampMs)
{
    if (!data || !m_pHandler)
        return;
    // A negative reserve counts as none. With a reserve of 32, a frame of 1000 bytes takes a block
    // of 1032 and its payload starts at byte 32.
    const size_t reserve = m_params.nHeaderReserve > 0 ? static_cast<size_t>(m_params.nHeaderReserve) : 0;
    const size_t need = reserve + length;
    // The pool refuses alignment 0: its smallest is 16.
    char *block = static_cast<char *>(m_pPool ? m_pPool->Allocate(need, 16) : RcAllocWithContext(nullptr, need));
    if (!block) {
        ORX_LOG_ERROR("CPassThroughEncoder alloc output buffer failed, size %u", static_cast<unsigned>(need));
        tbaisc_printf(TBASIC_TRACE_LEVEL, "CPassThroughEncoder alloc output buffer failed, size %u",
                      static_cast<unsigned>(need));
        return;
    }
    std::memcpy(block + reserve, data, length);
    const bool key = QVF_SLICE::IsKeyFrame(data, length);
    m_pHandler->OnVideoEncDataCB(block, length, timeStampMs, key);
    // Drops the encoder's own reference; the block lives on only if the handler retained it during
    // the call.
    RcRelease(block);
}

void CPassThroughEncoder::ResetCodecInfo(int bitRate, int frameRate, int gopSize)
{
    tbaisc_printf(TBASIC_TRACE_LEVEL, "CPassThroughEncoder %s %p", "CPassThroughEncoder::ResetCodecInfo",
                  static_cast<void *>(this));
    ORX_LOG_INFO("CPassThroughEncoder %s %p", "CPassThroughEncoder::ResetCodecInfo", static_cast<void *>(this));
    m_params.nBitRate = bitRate;
    m_params.nFrameRate = frameRate;
    m_params.nGopSize = gopSize;
}

void CPassThroughEncoder::SynchronizeIFrame()
{
    ORX_LOG_INFO("SynchronizeIFrame");
    tbaisc_printf(TBASIC_TRACE_LEVEL, "CPassThroughEncoder %s %p", "CPassThroughEncoder::SynchronizeIFrame",
                  static_cast<void *>(this));
}
