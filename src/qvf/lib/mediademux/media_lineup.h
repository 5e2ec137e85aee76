// CMediaLineup: puts the video and audio of one RTSP session on one time line. The stream
// clock anchors each medium at its own first frame (arrival + cache), so two media whose first
// frames arrive unevenly (a video frame is whole only at its last packet, a server sends one
// medium ahead) play apart by that unevenness. The PLAY answer's RTP-Info names, per track,
// the RTP time stamp at the play range's start; RTCP sender reports name the sender's wall
// clock beside an RTP time stamp. Either puts a time stamp of each medium on a common line (ms),
// and from the two anchors the lineup tells how much later one medium must play so that both
// start the line at the same tick: the medium whose line starts earlier waits for the other.
//
// RTP-Info wins while it is known for both media; sender reports serve otherwise (both media
// need one). A shift beyond MAX_SHIFT_MS is taken for bad input and not applied.
//
// Threads: the owning demuxer's (the service's task thread).
#ifndef QVF_LIB_MEDIADEMUX_MEDIA_LINEUP_H_
#define QVF_LIB_MEDIADEMUX_MEDIA_LINEUP_H_

#include <cstdint>

#include "qvf/lib/common/stream_clock.h"

class CMediaLineup {
public:
    enum { MAX_SHIFT_MS = 3000 };
    enum Basis { BASIS_NONE = 0, BASIS_RTP_INFO = 1, BASIS_SENDER_REPORT = 2 };

    // Forgets everything (a new PLAY).
    void Clear();
    // The RTP-Info time stamp of a medium at the range start.
    void SetRangeStart(bool video, uint32_t rtpTime);
    // Forgets both range starts (a new PLAY answer names its own or none).
    void ClearRangeStarts();
    // A sender report of a medium: its RTP time stamp at the sender's wall clock (ms).
    void SetSenderReport(bool video, uint64_t wallMs, uint32_t rtpTime);

    // How much later (ms, >= 0) a frame of the medium must play than the clock's tick for it,
    // from the clock's two anchors; 0 until both media are anchored and on one line.
    uint32_t ShiftMs(bool video, const CStreamClock &clock, int videoRate, int audioRate);

    Basis GetBasis() const;
    // The RTP-Info time stamp of a medium; false when none is known.
    bool GetRangeStart(bool video, uint32_t &rtpTime) const
    {
        const Reference &r = video ? m_rangeVideo : m_rangeAudio;
        rtpTime = r.rtpTime;
        return r.known;
    }
    // The last difference of the two lines' starts (video - audio, ms), for the logs.
    int32_t GetLastSkewMs() const { return m_nLastSkew; }

private:
    struct Reference {
        bool known = false;
        uint32_t rtpTime = 0;
        uint64_t lineMs = 0;  // where rtpTime stands on the line
        bool widened = false;
        uint64_t rtpTime64 = 0;  // rtpTime widened on the clock's line of that medium
    };
    // The line's ms of ts64 on the medium's widened time stamps.
    static bool LineMs(Reference &ref, const StreamTimeInfo &t, int rate, int64_t &ms);

    Reference m_rangeVideo, m_rangeAudio;
    Reference m_reportVideo, m_reportAudio;
    int32_t m_nLastSkew = 0;
};

#endif
