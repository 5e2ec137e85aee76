// The screen source's arithmetic: the region check and alignment of its parameters, the frame
// rate and interval, the padding of grabbed pictures, the magnifier's source rectangle and the
// pacing schedule of the capture loop. Plain functions of their arguments, no state but the pacer's.
#ifndef QVF_PLUGIN_VCAP_SCREEN_CAPTURE_RULES_H_
#define QVF_PLUGIN_VCAP_SCREEN_CAPTURE_RULES_H_

#include <algorithm>
#include <cstdint>

#include "qvf/lib/common/tbasic.h"

namespace vcapscreen {

enum : uint32_t { kMaxFrameRate = 30, kDefaultFrameRate = 10, kDefaultIntervalMs = 100 };

// A size that is not a multiple of 16 becomes (size / 16 - 1) * 16: 1366 -> 1344, 1080 -> 1056.
inline int32_t AlignDown16(int32_t size) { return size % 16 == 0 ? size : (size / 16 - 1) * 16; }

// The next multiple of 16 at or above the size.
inline int32_t PadUp16(int32_t size) { return (size + 15) / 16 * 16; }

// The capture region of the parameters, as unsigned numbers.
struct SRegion {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// A region that leaves the target (sums taken without wrapping) or has no area becomes the whole
// target; false then. The origin of a region that fits is kept.
inline bool FitRegion(uint32_t targetWidth, uint32_t targetHeight, SRegion *r)
{
    if (uint64_t(r->x) + r->width > targetWidth || uint64_t(r->y) + r->height > targetHeight || r->width == 0 ||
        r->height == 0) {
        *r = SRegion{0, 0, targetWidth, targetHeight};
        return false;
    }
    return true;
}

// Region sizes go down to a multiple of 16; sizes below 32 (that would align to 0 or less) give 16.
inline uint32_t AlignRegionSize(uint32_t size)
{
    if (size >= 32)
        return size % 16 == 0 ? size : (size / 16 - 1) * 16;
    return 16;
}

// Rates above 30 are taken as 30, and the rate 0 (no interval can be formed from it) as 10. A cap
// of 10 turned every faster request, a 30 fps share of a moving picture too, into 10 a second.
inline uint32_t ClampFrameRate(uint32_t rate)
{
    return rate == 0 ? kDefaultFrameRate : rate > kMaxFrameRate ? kMaxFrameRate : rate;
}
inline uint32_t IntervalMs(uint32_t rate) { return 1000 / ClampFrameRate(rate); }

// The magnifier's source rectangle for a requested region on a screen of the given size: the
// region with its sizes aligned down and raised to at least 16 when it fits the screen, else the
// aligned whole screen against its right edge.
struct SSourceRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

inline SSourceRect MagSourceRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t screenWidth,
                                 int32_t screenHeight)
{
    const int32_t alignedWidth = AlignDown16(screenWidth), alignedHeight = AlignDown16(screenHeight);
    if (width != 0 && height != 0 && int64_t(x) + width <= screenWidth && int64_t(y) + height <= screenHeight)
        return SSourceRect{x, y, std::max(16, AlignDown16(width)), std::max(16, AlignDown16(height))};
    return SSourceRect{screenWidth - alignedWidth, 0, alignedWidth, alignedHeight};
}

// The capture loop's schedule, on the monotonic clock in microseconds: frame n of a run is due
// at start + n * interval (or n / rate). Whole milliseconds put each frame up to a millisecond
// off its due time, and a source changing at the same rate was then now and again taken twice in
// one of its pictures and not at all in the next. A round that ends past the next frame's due
// time takes that frame at once, on the same schedule, while it is late by less than one
// interval; a run a whole interval or more behind is not caught up: the next round, at once,
// starts a new run.
class CCapturePacer {
public:
    // At the head of a round; true when it began a new run.
    bool BeginRound(int64_t nowUs)
    {
        if (!m_bNewRun)
            return false;
        Start(nowUs);
        return true;
    }
    // After the round's frame: how long to wait before the next round (us).
    int64_t EndRound(int64_t nowUs, int64_t intervalUs)
    {
        ++m_nFrameIndex;
        return WaitUntil(m_nStartUs + intervalUs * m_nFrameIndex, nowUs, intervalUs);
    }
    // The same with frame n due at start + n / rate: 30 a second are 30, not the 30.3 that whole
    // 33 ms intervals give.
    int64_t EndRoundAtRate(int64_t nowUs, uint32_t rate)
    {
        ++m_nFrameIndex;
        const int64_t r = ClampFrameRate(rate);
        return WaitUntil(m_nStartUs + int64_t(m_nFrameIndex) * 1000000 / r, nowUs, (1000000 + r - 1) / r);
    }
    void Reset()
    {
        m_bNewRun = true;
        m_nFrameIndex = 0;
    }
    void Start(int64_t nowUs)
    {
        m_nStartUs = nowUs;
        m_nFrameIndex = 0;
        m_bNewRun = false;
    }
    // The run's start as a millisecond tick (TuGetTickCount's).
    uint32_t StartTick() const { return static_cast<uint32_t>(m_nStartUs / 1000); }
    uint32_t FrameIndex() const { return m_nFrameIndex; }

private:
    // At most cap (one interval). Waiting a whole interval after a round that ended on or just past
    // the due time dropped a frame of the source each time and held the rate below the one asked.
    int64_t WaitUntil(int64_t due, int64_t now, int64_t cap)
    {
        const int64_t wait = due - now;
        if (wait > 0)
            return std::min(wait, cap);
        if (-wait >= cap)
            m_bNewRun = true;
        return 0;
    }

    int64_t m_nStartUs = 0;
    uint32_t m_nFrameIndex = 0;
    bool m_bNewRun = true;
};

}  // namespace vcapscreen

#endif  // QVF_PLUGIN_VCAP_SCREEN_CAPTURE_RULES_H_
