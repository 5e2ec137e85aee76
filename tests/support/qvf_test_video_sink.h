// Helpers for the video capture source tests: a receiver of pictures that keeps what each frame
// carried (and a copy of the last picture), and colour arithmetic of libyuv's BT.601 studio range
// to check pictures converted from known colours.
#ifndef TESTS_SUPPORT_QVF_TEST_VIDEO_SINK_H_
#define TESTS_SUPPORT_QVF_TEST_VIDEO_SINK_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

#include "qvf/media_frame/media_frame.h"
#include "qvf/plugin_api/capture_video_interface.h"

namespace qvftest {

struct CapturedFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t type = 0;
    uint32_t dataLen = 0;
    int32_t keepSize = 0;
    uint64_t timeStamp = 0;
    size_t pictureOffset = 0;  // of the picture from the frame object
    bool aligned32 = false;
    bool inBlock = false;      // the picture lies inside the frame's own block
    std::vector<uint8_t> picture;
};

class FrameSink : public ICaptureVideoDataCallback {
public:
    int VideoDataCallback(CYUVFrame *frame) override
    {
        CapturedFrame f;
        f.width = frame->m_nWidth;
        f.height = frame->m_nHeight;
        f.type = frame->m_nType;
        f.dataLen = frame->m_nDataLen;
        f.keepSize = frame->m_nKeepSize;
        f.timeStamp = frame->m_ullTimeStamp;
        f.pictureOffset = static_cast<size_t>(frame->m_pData - reinterpret_cast<uint8_t *>(frame));
        f.aligned32 = reinterpret_cast<uintptr_t>(frame->m_pData) % 32 == 0;
        f.inBlock = RcIsBlock(frame) && f.pictureOffset + f.dataLen <= RcGetSize(frame);
        f.picture.assign(frame->m_pData, frame->m_pData + frame->m_nDataLen);
        if (onFrame)
            onFrame(frame);
        std::lock_guard<std::mutex> g(m_lock);
        m_last = std::move(f);
        ++m_nCount;
        m_cond.notify_all();
        return 0;
    }
    // True once count frames have come in all (bounded by seconds).
    bool WaitFrames(int count, int seconds = 20)
    {
        std::unique_lock<std::mutex> g(m_lock);
        return m_cond.wait_for(g, std::chrono::seconds(seconds), [&] { return m_nCount >= count; });
    }
    int Count()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_nCount;
    }
    CapturedFrame Last()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_last;
    }
    // Runs on the capture thread inside each delivery, before it is counted.
    std::function<void(CYUVFrame *)> onFrame;

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    int m_nCount = 0;
    CapturedFrame m_last;
};

struct Yuv {
    int y, u, v;
};

// libyuv's ARGBToI420 of one 0x00RRGGBB colour.
inline Yuv ExpectedYuv(uint32_t xrgb)
{
    const int r = (xrgb >> 16) & 0xFF, g = (xrgb >> 8) & 0xFF, b = xrgb & 0xFF;
    return Yuv{(66 * r + 129 * g + 25 * b + 128) / 256 + 16, (-38 * r - 74 * g + 112 * b + 128) / 256 + 128,
               (112 * r - 94 * g - 18 * b + 128) / 256 + 128};
}

// The samples at (x, y) of an I420 or NV12 picture of width x height.
inline Yuv SampleAt(const CapturedFrame &f, uint32_t x, uint32_t y)
{
    const size_t area = static_cast<size_t>(f.width) * f.height;
    const uint8_t *p = f.picture.data();
    const size_t c = static_cast<size_t>(y / 2) * (f.width / 2) + x / 2;
    if (f.type == PIC_NV12)
        return Yuv{p[static_cast<size_t>(y) * f.width + x], p[area + 2 * c], p[area + 2 * c + 1]};
    return Yuv{p[static_cast<size_t>(y) * f.width + x], p[area + c], p[area + area / 4 + c]};
}

inline bool YuvNear(const Yuv &a, const Yuv &b, int tolerance = 2)
{
    return std::abs(a.y - b.y) <= tolerance && std::abs(a.u - b.u) <= tolerance && std::abs(a.v - b.v) <= tolerance;
}

}  // namespace qvftest

#endif  // TESTS_SUPPORT_QVF_TEST_VIDEO_SINK_H_
