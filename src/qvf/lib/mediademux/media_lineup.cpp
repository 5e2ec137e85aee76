/*
 * Works out how many milliseconds one medium must wait so that video and audio start their common
 * time line together. SetRangeStart and SetSenderReport store one reference per medium; ShiftMs
 * picks the pair to use, lets LineMs place each clock anchor on the line, and compares the ticks
 * at which both lines begin. A reference is widened to 64 bits at its first use and keeps that
 * value until it is replaced.
 */
#include "qvf/lib/mediademux/media_lineup.h"

#include "qvf/lib/common/tbasic.h"

void CMediaLineup::Clear() { *this = CMediaLineup(); }

void CMediaLineup::SetRangeStart(bool video, uint32_t rtpTime)
{
    Reference &r = video ? m_rangeVideo : m_rangeAudio;
    // Clears the widened flag too, so the new time stamp is widened afresh.
    r = Reference();
    r.known = true;
    r.rtpTime = rtpTime;
}

void CMediaLineup::ClearRangeStarts()
{
    m_rangeVideo = Reference();
    m_rangeAudio = Reference();
}

void CMediaLineup::SetSenderReport(bool video, uint64_t wallMs, uint32_t rtpTime)
{
    Reference &r = video ? m_reportVideo : m_reportAudio;
    r = Reference();
    r.known = true;
    r.rtpTime = rtpTime;
    r.lineMs = wallMs;
}

CMediaLineup::Basis CMediaLineup::GetBasis() const
{
    if (m_rangeVideo.known && m_rangeAudio.known)
        return BASIS_RTP_INFO;
    if (m_reportVideo.known && m_reportAudio.known)
        return BASIS_SENDER_REPORT;
    return BASIS_NONE;
}

bool CMediaLineup::LineMs(Reference &ref, const StreamTimeInfo &t, int rate, int64_t &ms)
{
    if (!ref.known || !t.bSeen || !t.bAnchored || rate <= 0)
        return false;
    if (!ref.widened) {
        // Against the latest time stamp: a reference is recent, the anchor may be hours old.
        ref.rtpTime64 = t.nLastTs64 + static_cast<int64_t>(static_cast<int32_t>(ref.rtpTime - t.nLastTs));
        ref.widened = true;
    }
    // Negative when the anchor frame precedes the reference. At 90000 Hz an anchor 9000 ticks
    // after it stands 100 ms further on the line.
    const int64_t ticks = static_cast<int64_t>(t.nAnchorTs64 - ref.rtpTime64);
    ms = static_cast<int64_t>(ref.lineMs) + ticks * 1000 / rate;
    return true;
}

uint32_t CMediaLineup::ShiftMs(bool video, const CStreamClock &clock, int videoRate, int audioRate)
{
    const Basis basis = GetBasis();
    if (basis == BASIS_NONE)
        return 0;
    Reference &rv = basis == BASIS_RTP_INFO ? m_rangeVideo : m_reportVideo;
    Reference &ra = basis == BASIS_RTP_INFO ? m_rangeAudio : m_reportAudio;
    const StreamTimeInfo tv = clock.GetVideoTimeInfo();
    const StreamTimeInfo ta = clock.GetAudioTimeInfo();
    int64_t lv = 0, la = 0;
    if (!LineMs(rv, tv, videoRate, lv) || !LineMs(ra, ta, audioRate, la))
        return 0;
    // The tick at which each medium's schedule reaches the line's 0: anchor tick - line ms.
    const uint32_t startV = tv.nAnchorTick - static_cast<uint32_t>(lv);
    // Sender report lines hold wall clock ms beyond 32 bits; the cut cancels out in the
    // difference. Example: anchors at ticks 5000 (video) and 5040 (audio) with lv 100 and la 0
    // start at 4900 and 5040, so skew is -140 and video waits 140 ms.
    const uint32_t startA = ta.nAnchorTick - static_cast<uint32_t>(la);
    const int32_t skew = TuTickDiff(startV, startA);
    // Stored before the limit test, so the log can also show a skew that is not applied.
    m_nLastSkew = skew;
    if (skew > MAX_SHIFT_MS || skew < -MAX_SHIFT_MS)
        return 0;
    // The earlier medium waits for the later one.
    if (video)
        return skew < 0 ? static_cast<uint32_t>(-skew) : 0;
    return skew > 0 ? static_cast<uint32_t>(skew) : 0;
}
