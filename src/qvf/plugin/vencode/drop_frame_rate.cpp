/*
 * Decides by capture time which frames to skip, so that the encoder gets about the output rate.
 * Init and SetOutputFps both go through Start, which clears the counters; IsDropFrame then keeps
 * or drops each frame and counts the kept ones.
 */
#include "qvf/plugin/vencode/drop_frame_rate.h"

#include "orx/log/orx_log.h"

int CDropFrameRate::Start(int32_t outputFps)
{
    if (outputFps == 0) {
        m_bActive = false;
        ORX_LOG_ERROR("encode video output fps %d", outputFps);
        return -1;
    }
    m_nOutputFps = outputFps;
    m_nAccepted = 0;
    m_nLast = 0;
    m_nWindowStart = 0;
    m_bActive = outputFps < m_nInputFps;
    return 0;
}

int CDropFrameRate::Init(int32_t inputFps, int32_t outputFps)
{
    m_nInputFps = inputFps;
    if (Start(outputFps) != 0)
        return -1;
    ORX_LOG_INFO("encode video drop framerate init successfully, input %d, output %d", inputFps, outputFps);
    return 0;
}

int CDropFrameRate::SetOutputFps(int32_t outputFps)
{
    if (Start(outputFps) != 0)
        return -1;
    ORX_LOG_INFO("encode video drop framerate init successfully, org_input %d, output %d", m_nInputFps, outputFps);
    return 0;
}

bool CDropFrameRate::IsDropFrame(int32_t timeMs)
{
    if (!m_bActive || m_nOutputFps == 0)
        return false;
    // Wrapping differences: the capture clock's low 32 bits.
    const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(timeMs) - static_cast<uint32_t>(m_nWindowStart));
    m_nLast = timeMs;
    if (d > 2000)
        ORX_LOG_INFO("drop frame time offset is large than 2s");
    if (d < 500 / m_nOutputFps + 1000 && m_nAccepted != 0) {
        // At output 15, with one frame kept at 0 ms, a frame at 33 ms gives 33 * 16 = 528, below
        // 1000, and is dropped; one at 67 ms gives 1072 and is kept.
        if (static_cast<int64_t>(d) * (m_nOutputFps + 1) < static_cast<int64_t>(m_nAccepted) * 1000)
            return true;
        ++m_nAccepted;
        return false;
    }
    m_nAccepted = 1;
    m_nWindowStart = timeMs;
    return false;
}
