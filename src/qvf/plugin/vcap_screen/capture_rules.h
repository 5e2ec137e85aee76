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

// The capture loop's schedule: frame n of a run is due at start + n * interval (or n / rate). A
// run that falls behind is not caught up: the next round starts a new run. A start tick of 0
// means that the next round begins a new run.
class CCapturePacer {
public:
    // At the head of a round; true when it began a new run.
    bool BeginRound(uint32_t now)
    {
        if (m_nStartTick != 0)
            return false;
        m_nStartTick = now;
        m_nFrameIndex = 0;
        return true;
    }
    // After the round's frame: how long to wait before the next round (ms).
    uint32_t EndRound(uint32_t now, uint32_t intervalMs)
    {
        ++m_nFrameIndex;
        return WaitUntil(m_nStartTick + intervalMs * m_nFrameIndex, now, intervalMs);
    }
    // The same with frame n due at start + n * 1000 / rate, rounded: 30 a second are 30, not the
    // 30.3 that whole 33 ms intervals give.
    uint32_t EndRoundAtRate(uint32_t now, uint32_t rate)
    {
        ++m_nFrameIndex;
        const uint32_t r = ClampFrameRate(rate);
        const uint32_t offset = static_cast<uint32_t>((uint64_t(m_nFrameIndex) * 1000 + r / 2) / r);
        return WaitUntil(m_nStartTick + offset, now, (1000 + r - 1) / r);
    }
    void Reset()
    {
        m_nStartTick = 0;
        m_nFrameIndex = 0;
    }
    void Start(uint32_t now)
    {
        m_nStartTick = now;
        m_nFrameIndex = 0;
    }
    uint32_t StartTick() const { return m_nStartTick; }
    uint32_t FrameIndex() const { return m_nFrameIndex; }

private:
    // At most cap; a round past its due tick ends the run.
    uint32_t WaitUntil(uint32_t due, uint32_t now, uint32_t cap)
    {
        const int32_t wait = TuTickDiff(due, now);
        if (wait <= 0) {
            m_nStartTick = 0;
            return cap;
        }
        return std::min(static_cast<uint32_t>(wait), cap);
    }

    uint32_t m_nStartTick = 0;
    uint32_t m_nFrameIndex = 0;
};

}  // namespace vcapscreen

#endif  // QVF_PLUGIN_VCAP_SCREEN_CAPTURE_RULES_H_
