// Presentation clocks of the play chains.
//
// CStreamClock turns media time stamps into play ticks (TuGetTickCount values, ms) for one
// session. The rules, per medium (video and audio keep separate state):
//  1. Time stamps are u32 on the medium's clock rate (SetSample: audio rate, video rate). Each is
//     widened to 64 bits against the previous one by their signed 32-bit difference, so wraps
//     and small reorders keep their order.
//  2. The first frame after a reset anchors the medium: its tick is now. A tick carries no cache:
//     the caller plays a frame at tick + cache time (GetCacheTime), so the cache counts once.
//  3. Every later frame's tick is anchor tick + (ts64 - anchor ts64) in ms / play speed.
//  4. Lateness: late = now - tick (how far the frame arrived behind its schedule; negative when
//     early); absolute late = now - (tick + cache) (how far its play time has passed; an RTC
//     clock's source keeps a cache of its own, so there it is now - tick).
//  5. Real-time streams: a frame more than the late check time behind schedule, or more than the
//     early check time ahead of it, re-anchors the medium (rule 2); a late one also raises the
//     cache time by 50 ms (never above the maximum), since the network jitter exceeded it.
//     Playback streams re-anchor only on a time stamp jump of more than 10 s either way.
//     An RTC clock's real-time video frame ahead of its schedule (by less than the early check)
//     moves the anchor tick back to it, unless a reset request placed the anchor: the line
//     follows the fastest frame, so a slow start-up frame does not add its delay to all after.
//  6. A cache change (SetCacheTime, AdjustCacheTime, ResetStream, rule 5) is clamped to
//     [initial, maximum]; the anchors stay (the callers add the new cache); the
//     INotifyAdjustStream set on the clock hears (new, old, extra cache time).
//  7. Video after audio (GetVideoPlayTick): the audio renderer publishes in the session's
//     CSharedTimingInfo the media time (ms on its time stamp line, ToMediaMs) of the audio it
//     plays and the tick at which it plays it. A video frame of media time v then plays at
//     reference tick + (v - reference value) / play speed. Both lines start at the sender's one
//     media clock, so their milliseconds compare directly.
// Ticks compare by unsigned difference only. One thread drives a clock (the chain's source);
// the getters may be read from any thread.
#ifndef QVF_LIB_COMMON_STREAM_CLOCK_H_
#define QVF_LIB_COMMON_STREAM_CLOCK_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "qvf/lib/common/common_export.h"
#include "qvf/lib/common/rc_alloc.h"

class QVF_COMMON_API INotifyAdjustStream {
public:
    virtual ~INotifyAdjustStream() {}
    virtual void OnAdjustStream(int cacheTime, int oldCacheTime, int extraCacheTime) = 0;
};

// Where one medium of the clock stands.
struct StreamTimeInfo {
    bool bSeen = false;      // a time stamp was seen (widening has a previous one)
    bool bAnchored = false;
    bool bPlaced = false;    // the anchor came from a reset request (ResetStream)
    uint64_t nAnchorTs64 = 0;
    uint32_t nAnchorTick = 0;
    uint64_t nLastTs64 = 0;
    uint32_t nLastTs = 0;
    uint32_t nLastPts = 0;
    int nLate = 0;
    int nAbsoluteLate = 0;
    int nResets = 0;  // re-anchorings after the first anchor
};

class QVF_COMMON_API CStreamClock {
public:
    enum { DEFAULT_CACHE_MS = 200, DEFAULT_MAX_CACHE_MS = 3000, DEFAULT_CHECK_MS = 1000, JUMP_MS = 10000,
           BACK_JUMP_MS = 1000 };

    explicit CStreamClock(int sessionId = 0);
    virtual ~CStreamClock() {}

    void SetSessionID(int id) { m_nSessionID = id; }
    int GetSessionID() const { return m_nSessionID; }
    void SetMobileMode(bool mobile) { m_bMobile = mobile; }
    bool IsMobileMode() const { return m_bMobile; }
    // Clock rates in Hz (0 keeps the current one); defaults 8000 and 90000.
    void SetSample(int audioRate, int videoRate);
    // Initial, maximum and extra cache time (ms); the current cache becomes the initial one.
    void SetCacheTime(int initMs, int maxMs, int extraMs = 0);
    void SetLateCheckTime(int ms) { m_nLateCheck = ms; }
    void SetEarlyCheckTime(int ms) { m_nEarlyCheck = ms; }
    void SetRealTime(bool realTime) { m_bRealTime = realTime; }
    void SetUseNetEq(bool use) { m_bNetEq = use; }
    // Play speed as a factor (1 normal, 2 twice as fast, 0.5 half); ignored unless > 0.
    void SetPlaySpeed(double speed);
    void SetNotify(INotifyAdjustStream *notify) { m_pNotify = notify; }

    // The values of a CResetStreamReq: cache time, the time stamp whose tick is playTick.
    void ResetStream(int cacheMs, uint32_t videoTs, uint32_t playTick);
    // The NetEq reset of the demultiplexer: cache time, reset flag and NetEq use.
    void SetNetEqResetStream(int cacheMs, bool reset, bool useNetEq);
    // Rule 6 with a new cache time; returns the cache in force.
    int AdjustCacheTime(int cacheMs);
    // Next frame of each medium anchors again (rule 2).
    void ResetFirstFrame();
    // ResetFirstFrame, the cache back to its initial value and the lateness figures cleared.
    void ResetAll();

    // Play tick of a frame (rules 1 to 5); ts64 receives the widened time stamp, late and
    // absoluteLate the lateness (rule 4).
    uint32_t GetVideoPTS(uint32_t ts, uint32_t now, uint64_t *ts64 = nullptr, int *late = nullptr,
                         int *absoluteLate = nullptr);
    uint32_t GetAudioPTS(uint32_t ts, uint32_t now, uint64_t *ts64 = nullptr, int *late = nullptr,
                         int *absoluteLate = nullptr);
    // Rule 7: play tick of video time stamp ts64 after the audio reference.
    uint32_t GetVideoPlayTick(uint64_t videoTs64, uint32_t refValue, uint32_t refTick, uint32_t now) const;
    // Milliseconds of a widened time stamp on its medium's line.
    uint32_t ToMediaMs(uint64_t ts64, bool video) const;

    int GetInitCacheTime() const { return m_nInitCache; }
    int GetMaxCacheTime() const { return m_nMaxCache; }
    int GetExtraCacheTime() const { return m_nExtraCache; }
    int GetCacheTime() const { return m_nCache.load(); }
    int GetLateCheckTime() const { return m_nLateCheck; }
    int GetEarlyCheckTime() const { return m_nEarlyCheck; }
    bool IsRealTime() const { return m_bRealTime; }
    bool IsUseNetEq() const { return m_bNetEq; }
    bool IsNetEqReset() const { return m_bNetEqReset; }
    double GetPlaySpeed() const { return m_dSpeed; }
    StreamTimeInfo GetVideoTimeInfo() const;
    StreamTimeInfo GetAudioTimeInfo() const;
    virtual bool IsRtcStream() const { return false; }

private:
    uint32_t Pts(StreamTimeInfo &t, int rate, uint32_t ts, uint32_t now, uint64_t *ts64, int *late, int *absLate);
    int AdjustCacheLocked(int cacheMs, bool notify, int *oldOut);
    uint32_t PtsOf(const StreamTimeInfo &t, int rate, uint64_t ts64) const;

    int m_nSessionID;
    bool m_bMobile = false;
    bool m_bRealTime = true;
    bool m_bNetEq = false;
    bool m_bNetEqReset = false;
    int m_nAudioRate = 8000;
    int m_nVideoRate = 90000;
    int m_nInitCache = DEFAULT_CACHE_MS;
    int m_nMaxCache = DEFAULT_MAX_CACHE_MS;
    int m_nExtraCache = 0;
    int m_nLateCheck = DEFAULT_CHECK_MS;
    int m_nEarlyCheck = DEFAULT_CHECK_MS;
    double m_dSpeed = 1.0;
    INotifyAdjustStream *m_pNotify = nullptr;

    mutable std::mutex m_lock;
    std::atomic<int> m_nCache;
    StreamTimeInfo m_video;  // guarded by m_lock
    StreamTimeInfo m_audio;  // guarded by m_lock
};

// The clock of an RTC play chain (IsRtcStream): rule 7 and the anchor rule of rule 5 apply, and
// its ticks carry no cache (a frame anchors at its arrival, lateness is measured from there and
// cache changes move no anchor): the RTC source adds the play cache it chooses from its jitter
// estimate, and a cache here too would count that delay twice.
class QVF_COMMON_API CRtcStreamClock : public CStreamClock {
public:
    explicit CRtcStreamClock(int sessionId = 0) : CStreamClock(sessionId) {}
    void Reset() { ResetFirstFrame(); }
    bool IsRtcStream() const override { return true; }
};

// The audio reference of one session, shared (reference-counted) by its source and renderers:
// the media time in ms of the audio being played and the tick at which it plays. Any thread; a
// reader gets a pair published together.
//
// A reader that sleeps while no reference is fresh sets a resume listener: the publishing thread
// calls it when it publishes after nothing (or a Clear) or after a reference more than the
// listener's gap older than the new one, so the reader learns of the audio at once instead of
// looking for it. The listener is set and cleared under a lock that the publisher takes only
// for such a resumption; once SetResumeListener returns, the one it replaced is not called.
class QVF_COMMON_API CSharedTimingInfo : public RcObject {
public:
    explicit CSharedTimingInfo(int sessionId) : m_nSessionID(sessionId), m_nRef(0) {}
    int GetSessionID() const { return m_nSessionID; }
    // A tick of 0 is published as 1: 0 means nothing published.
    void PublishAudioReference(uint32_t mediaMs, uint32_t tick);
    // False while nothing has been published.
    bool GetAudioReference(uint32_t &mediaMs, uint32_t &tick) const;
    void Clear() { m_nRef.store(0); }
    // An empty listener ends the calls.
    void SetResumeListener(std::function<void()> listener, uint32_t gapMs);

protected:
    ~CSharedTimingInfo() override {}

private:
    int m_nSessionID;
    std::atomic<uint64_t> m_nRef;  // tick in the high half, media ms in the low half
    std::atomic<bool> m_bListened{false};
    std::atomic<uint32_t> m_nGapMs{0};
    std::mutex m_listenerLock;
    std::function<void()> m_onResume;  // guarded by m_listenerLock
};

#endif
