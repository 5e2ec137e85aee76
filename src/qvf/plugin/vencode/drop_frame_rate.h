// CDropFrameRate: thins captured frames from the capture rate to the encode rate by capture time.
//
// Frames are counted in windows of a little over one second (500 / output + 1000 ms) that start
// at a kept frame; the k-th frame kept in a window comes at least k * 1000 / (output + 1) ms after
// the window's first. Nothing is dropped when the output rate is 0 or not below the input rate.
// All arithmetic is signed 32-bit on the low 32 bits of the capture time.
//
// Threads: the video encode service's thread only.
#ifndef QVF_PLUGIN_VENCODE_DROP_FRAME_RATE_H_
#define QVF_PLUGIN_VENCODE_DROP_FRAME_RATE_H_

#include <cstdint>

#include "qvf/plugin/vencode/vencode_export.h"

class QVF_VENCODE_API CDropFrameRate {
public:
    // 0, or -1 for an output rate of 0 (the limiter then drops nothing).
    int Init(int32_t inputFps, int32_t outputFps);
    int SetOutputFps(int32_t outputFps);
    // True: drop the frame captured at timeMs.
    bool IsDropFrame(int32_t timeMs);

    bool IsActive() const { return m_bActive; }
    int32_t GetOutputFps() const { return m_nOutputFps; }

private:
    int Start(int32_t outputFps);

    int32_t m_nInputFps = 0;
    int32_t m_nOutputFps = 0;
    int32_t m_nAccepted = 0;
    bool m_bActive = false;
    int32_t m_nWindowStart = 0;
    int32_t m_nLast = 0;
};

#endif  // QVF_PLUGIN_VENCODE_DROP_FRAME_RATE_H_
