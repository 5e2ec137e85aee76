// What puts the tracks of one RTSP session on one time line: the PLAY answer's RTP-Info
// (per track the URL and the sequence number and RTP time stamp of its first packet, all at the
// play range's start) and the sender reports of RTCP (the sender's wall clock beside an RTP
// time stamp). Plain functions of their arguments; every read is bounded by the text's end or
// the given length, and what a server sends is capped before anything is kept.
#ifndef QVF_RTSP_SESSION_RTP_INFO_H_
#define QVF_RTSP_SESSION_RTP_INFO_H_

#include <cstdint>
#include <string>
#include <vector>

namespace rtspsession {

enum {
    MAX_RTP_INFO_TEXT = 4096,
    MAX_RTP_INFO_ENTRIES = 8,
    MAX_RTP_INFO_URL = 1024,
    RTCP_SENDER_REPORT_BYTES = 28,
};

// One track of an RTP-Info value.
struct RtpInfoEntry {
    std::string url;
    bool hasSeq = false;
    uint16_t seq = 0;
    bool hasRtpTime = false;
    uint32_t rtpTime = 0;
};

// Reads "url=<u>[;seq=<n>][;rtptime=<n>], url=..." (the URL may be quoted; a comma inside
// an unquoted URL stays in it unless "url=" follows). Unknown parameters are skipped. A track
// without a URL, a URL longer than MAX_RTP_INFO_URL or a number out of range drops that track
// (or that number); a value longer than MAX_RTP_INFO_TEXT is refused whole, and at most
// MAX_RTP_INFO_ENTRIES tracks are kept. False when nothing usable is left.
bool ReadRtpInfo(const char *text, std::vector<RtpInfoEntry> &out);

// The entry of a track whose SETUP went to control (a description's "a=control:" value:
// absolute, or relative to the session URL): an entry equal to it, or one of the two ending in
// the other at a '/' boundary, credentials left out. Null when none matches.
const RtpInfoEntry *RtpInfoForTrack(const std::vector<RtpInfoEntry> &entries, const std::string &control);

// The sender's clock beside an RTP time stamp, from an RTCP sender report.
struct SenderReport {
    uint32_t ssrc = 0;
    uint64_t ntp = 0;  // 32.32 fixed point seconds
    uint32_t rtpTime = 0;
};

// The first sender report of an RTCP compound packet of that length; false when it has none
// or the walk reaches a packet that passes the end.
bool FindSenderReport(const unsigned char *data, uint32_t length, SenderReport &out);

// Milliseconds of a 32.32 NTP time (wrapping with the NTP era; differences stay right).
inline uint64_t NtpToMs(uint64_t ntp) { return (ntp >> 32) * 1000 + (((ntp & 0xFFFFFFFFu) * 1000) >> 32); }

} // namespace rtspsession

#endif
