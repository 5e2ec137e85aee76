/*
 * Turns media time stamps into play ticks by holding one anchor per medium and extrapolating from
 * it at the medium's rate and the play speed. Video and audio share the path through Pts, which
 * widens the stamp, decides whether the anchor still fits, then derives the tick and the lateness.
 * The anchors change under m_lock, and stream listeners are called only once it is released. The
 * shared timing part passes the audio's position to other threads as one atomic word and takes its
 * own lock only to set or call the resume listener.
 */
#include "qvf/lib/common/stream_clock.h"

#include <cmath>

#include "qvf/lib/common/tbasic.h"

namespace {
// Cache growth for each frame that re-anchors because it was late: the default 200 ms becomes 250
// after the first.
const int kLateCacheStepMs = 50;
}

CStreamClock::CStreamClock(int sessionId) : m_nSessionID(sessionId), m_nCache(DEFAULT_CACHE_MS) {}

void CStreamClock::SetSample(int audioRate, int videoRate)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (audioRate > 0)
        m_nAudioRate = audioRate;
    if (videoRate > 0)
        m_nVideoRate = videoRate;
}

void CStreamClock::SetCacheTime(int initMs, int maxMs, int extraMs)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_nInitCache = initMs < 0 ? 0 : initMs;
    // Lifting the maximum to the initial value keeps the clamp range from being empty: 300 and 100
    // give 300 to 300.
    m_nMaxCache = maxMs < m_nInitCache ? m_nInitCache : maxMs;
    m_nExtraCache = extraMs;
    m_nCache.store(m_nInitCache);
}

void CStreamClock::SetPlaySpeed(double speed)
{
    if (speed > 0)
        m_dSpeed = speed;
}

// Needs m_lock held by the caller. It only reports that a notification is due, so the caller can
// send it after unlocking; a request of 3100 while the cache already stands at a maximum of 3000
// returns 0.
int CStreamClock::AdjustCacheLocked(int cacheMs, bool notify, int *oldOut)
{
    if (cacheMs < m_nInitCache)
        cacheMs = m_nInitCache;
    if (cacheMs > m_nMaxCache)
        cacheMs = m_nMaxCache;
    int old = m_nCache.exchange(cacheMs);
    if (oldOut)
        *oldOut = old;
    return notify && old != cacheMs ? 1 : 0;
}

int CStreamClock::AdjustCacheTime(int cacheMs)
{
    int old = 0;
    int cache;
    bool changed;
    {
        std::lock_guard<std::mutex> g(m_lock);
        changed = AdjustCacheLocked(cacheMs, true, &old) != 0;
        cache = m_nCache.load();
    }
    // Called outside the lock, so a listener may use getters such as GetVideoTimeInfo, which take
    // the same non-recursive mutex.
    if (changed && m_pNotify)
        m_pNotify->OnAdjustStream(cache, old, m_nExtraCache);
    return cache;
}

void CStreamClock::ResetStream(int cacheMs, uint32_t videoTs, uint32_t playTick)
{
    // Has to come before the guard below, because AdjustCacheTime locks m_lock itself.
    AdjustCacheTime(cacheMs);
    std::lock_guard<std::mutex> g(m_lock);
    // The given time stamp plays at playTick; widened against the last one seen.
    uint64_t ts64 = m_video.bSeen ? m_video.nLastTs64 + static_cast<int64_t>(static_cast<int32_t>(videoTs - m_video.nLastTs))
                                      : videoTs;
    m_video.bAnchored = true;
    m_video.nAnchorTs64 = ts64;
    m_video.nAnchorTick = playTick;
    m_video.bPlaced = true;
    m_video.bSeen = true;
    m_video.nLastTs64 = ts64;
    m_video.nLastTs = videoTs;
}

void CStreamClock::SetNetEqResetStream(int cacheMs, bool reset, bool useNetEq)
{
    m_bNetEq = useNetEq;
    m_bNetEqReset = reset;
    AdjustCacheTime(cacheMs);
    if (reset) {
        // Only the audio line starts anew; video keeps its anchor, and audio stamps go on being
        // widened from the last one.
        std::lock_guard<std::mutex> g(m_lock);
        m_audio.bAnchored = false;
    }
}

void CStreamClock::ResetFirstFrame()
{
    // bSeen and the last stamps stay, so widening continues across the reset and the next
    // anchoring counts in nResets.
    std::lock_guard<std::mutex> g(m_lock);
    m_video.bAnchored = false;
    m_audio.bAnchored = false;
}

void CStreamClock::ResetAll()
{
    std::lock_guard<std::mutex> g(m_lock);
    // Clears bSeen too, so the next stamp is taken at its plain 32-bit value and the wraps counted
    // so far are forgotten.
    m_video = StreamTimeInfo();
    m_audio = StreamTimeInfo();
    m_nCache.store(m_nInitCache);
}

uint32_t CStreamClock::ToMediaMs(uint64_t ts64, bool video) const
{
    // The divisor cannot be zero, as SetSample ignores rates that are not positive. At 90000 Hz a
    // stamp of 180000 gives 2000 ms.
    int rate = video ? m_nVideoRate : m_nAudioRate;
    return static_cast<uint32_t>(ts64 * 1000 / static_cast<uint64_t>(rate));
}

uint32_t CStreamClock::PtsOf(const StreamTimeInfo &t, int rate, uint64_t ts64) const
{
    // The signed difference lets a stamp before the anchor yield an earlier tick, and floor rounds
    // the same way on both sides of it. With 90000 Hz, anchor tick 5000 and a stamp 9000 units on,
    // the tick is 5100, or 5050 at double speed.
    double ms = (static_cast<double>(static_cast<int64_t>(ts64 - t.nAnchorTs64)) * 1000.0 / rate) / m_dSpeed;
    return t.nAnchorTick + static_cast<uint32_t>(static_cast<int64_t>(std::floor(ms)));
}

uint32_t CStreamClock::Pts(StreamTimeInfo &t, int rate, uint32_t ts, uint32_t now, uint64_t *ts64Out, int *lateOut,
                           int *absLateOut)
{
    bool raised = false;
    int old = 0;
    uint32_t pts;
    {
        std::lock_guard<std::mutex> g(m_lock);
        int cache = m_nCache.load();
        // Ticks carry no cache: every caller adds the play cache to the tick it gets.
        const bool rtc = IsRtcStream();
        // After a last stamp of 0xFFFFFF00, a stamp of 0x00000100 differs by +512, so the 64-bit
        // line runs on past the wrap.
        uint64_t ts64 = t.bSeen ? t.nLastTs64 + static_cast<int64_t>(static_cast<int32_t>(ts - t.nLastTs)) : ts;
        bool reanchor = !t.bAnchored;
        if (!reanchor) {
            // Measured from the previous frame, not from the anchor, so a long steady run never
            // counts as a jump.
            int64_t jumpMs = static_cast<int64_t>(ts64 - t.nLastTs64) * 1000 / rate;
            // Stamps step back only as far as frames are reordered (B frames, a late packet).
            // Further back is a new range whose first frames came before its PLAY answer: on
            // the old anchor they would play seconds late and hold the sound's line there.
            if (jumpMs > JUMP_MS || jumpMs < -BACK_JUMP_MS)
                reanchor = true;
        }
        if (!reanchor && m_bRealTime) {
            // The signed cast keeps the sign right when the tick counter wraps between the two
            // values.
            int late = static_cast<int32_t>(now - PtsOf(t, rate, ts64));
            if (late > m_nLateCheck) {
                reanchor = true;
                raised = AdjustCacheLocked(cache + kLateCacheStepMs, true, &old) != 0;
                // Read again so that the absolute lateness below uses the raised cache.
                cache = m_nCache.load();
            } else if (-late > m_nEarlyCheck) {
                // An early frame moves the line but leaves the cache alone, since more buffering
                // would not help it.
                reanchor = true;
            } else if (late < 0 && &t == &m_video && !t.bPlaced && rtc) {
                // A meeting frame ahead of its schedule: the anchor frame came slower than this
                // one (a start-up stall), so the line follows the fastest frame seen; else that
                // stall stays in every later frame's delay.
                t.nAnchorTick += static_cast<uint32_t>(late);
            }
        }
        if (reanchor) {
            if (t.bSeen)
                ++t.nResets;
            t.bAnchored = true;
            // An anchor made here is not a requested one, so an RTC video line may again follow
            // faster frames.
            t.bPlaced = false;
            t.nAnchorTs64 = ts64;
            t.nAnchorTick = now;
        }
        // For a frame that has just anchored this equals now: its lateness is 0 and, outside RTC,
        // its absolute lateness is minus the cache.
        pts = PtsOf(t, rate, ts64);
        t.bSeen = true;
        t.nLastTs64 = ts64;
        t.nLastTs = ts;
        t.nLastPts = pts;
        t.nLate = static_cast<int32_t>(now - pts);
        // How far the frame's play time (tick + cache) has passed; an RTC source's cache is its own.
        t.nAbsoluteLate = static_cast<int32_t>(now - pts - static_cast<uint32_t>(rtc ? 0 : cache));
        if (ts64Out)
            *ts64Out = ts64;
        if (lateOut)
            *lateOut = t.nLate;
        if (absLateOut)
            *absLateOut = t.nAbsoluteLate;
    }
    // Stays quiet when the cache was already at its maximum, although the frame did re-anchor.
    if (raised && m_pNotify)
        m_pNotify->OnAdjustStream(m_nCache.load(), old, m_nExtraCache);
    return pts;
}

uint32_t CStreamClock::GetVideoPTS(uint32_t ts, uint32_t now, uint64_t *ts64, int *late, int *absoluteLate)
{
    return Pts(m_video, m_nVideoRate, ts, now, ts64, late, absoluteLate);
}

uint32_t CStreamClock::GetAudioPTS(uint32_t ts, uint32_t now, uint64_t *ts64, int *late, int *absoluteLate)
{
    return Pts(m_audio, m_nAudioRate, ts, now, ts64, late, absoluteLate);
}

uint32_t CStreamClock::GetVideoPlayTick(uint64_t videoTs64, uint32_t refValue, uint32_t refTick, uint32_t now) const
{
    (void)now;
    // Signed, so video behind the audio gets a tick before refTick. A frame at 5040 against a
    // reference of 5000 plays 40 ms after refTick, or 20 ms at double speed.
    int32_t diffMs = static_cast<int32_t>(ToMediaMs(videoTs64, true) - refValue);
    return refTick + static_cast<uint32_t>(static_cast<int64_t>(std::floor(diffMs / m_dSpeed)));
}

StreamTimeInfo CStreamClock::GetVideoTimeInfo() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_video;
}

StreamTimeInfo CStreamClock::GetAudioTimeInfo() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_audio;
}

void CSharedTimingInfo::PublishAudioReference(uint32_t mediaMs, uint32_t tick)
{
    if (tick == 0)
        tick = 1;
    // A single exchange publishes both halves together and returns the reference it replaces,
    // which the gap test needs.
    const uint64_t before = m_nRef.exchange((static_cast<uint64_t>(tick) << 32) | mediaMs, std::memory_order_acq_rel);
    if (!m_bListened.load(std::memory_order_acquire))
        return;
    if (before != 0 && TuTickDiff(tick, static_cast<uint32_t>(before >> 32)) <=
                           static_cast<int32_t>(m_nGapMs.load(std::memory_order_relaxed)))
        return;
    // The listener runs with this lock held, so it must not call SetResumeListener itself.
    std::lock_guard<std::mutex> g(m_listenerLock);
    if (m_onResume)
        m_onResume();
}

void CSharedTimingInfo::SetResumeListener(std::function<void()> listener, uint32_t gapMs)
{
    std::lock_guard<std::mutex> g(m_listenerLock);
    m_onResume = std::move(listener);
    m_nGapMs.store(gapMs, std::memory_order_relaxed);
    // Stored last with release, so a publisher that sees the flag also sees the new gap.
    m_bListened.store(static_cast<bool>(m_onResume), std::memory_order_release);
}

bool CSharedTimingInfo::GetAudioReference(uint32_t &mediaMs, uint32_t &tick) const
{
    uint64_t v = m_nRef.load(std::memory_order_acquire);
    if (v == 0)
        return false;
    tick = static_cast<uint32_t>(v >> 32);
    mediaMs = static_cast<uint32_t>(v);
    return true;
}
