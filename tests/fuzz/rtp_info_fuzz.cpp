// What a server hands the lineup of an RTSP session: the PLAY answer's RTP-Info value, matched
// against a track's control URL, and RTCP compound packets walked for a sender report. The first
// byte picks the reader; the rest is its input (for the match, the control URL follows a NUL).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qvf/rtsp_session/rtp_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1) {
        // The packet exactly as long as the input: a read past it is a fault.
        std::vector<unsigned char> packet(data + 1, data + size);
        rtspsession::SenderReport sr;
        rtspsession::FindSenderReport(packet.empty() ? nullptr : packet.data(), static_cast<uint32_t>(packet.size()),
                                      sr);
        return 0;
    }
    const std::string all(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t nul = all.find('\0');
    const std::string text = all.substr(0, nul);
    const std::string control = nul == std::string::npos ? std::string() : all.substr(nul + 1);
    std::vector<rtspsession::RtpInfoEntry> entries;
    const bool ok = rtspsession::ReadRtpInfo(text.c_str(), entries);
    if (ok != !entries.empty() || entries.size() > rtspsession::MAX_RTP_INFO_ENTRIES ||
        (text.size() > rtspsession::MAX_RTP_INFO_TEXT && ok))
        __builtin_trap();
    for (const rtspsession::RtpInfoEntry &e : entries)
        if (e.url.empty() || e.url.size() > rtspsession::MAX_RTP_INFO_URL)
            __builtin_trap();
    const rtspsession::RtpInfoEntry *match = rtspsession::RtpInfoForTrack(entries, control);
    if (match && (match < entries.data() || match >= entries.data() + entries.size()))
        __builtin_trap();
    return 0;
}
