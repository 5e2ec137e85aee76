// What a server hands the RTSP source beyond the download service's readers: the Transport
// value of a UDP SETUP answer and a WWW-Authenticate value. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qvf/plugin/media_source/rtspsrc/rtspsrc_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        uint16_t rtp = 0, rtcp = 0;
        if (rtspsrc::TransportServerPorts(text.c_str(), rtp, rtcp) && (rtp == 0 || rtcp == 0))
            __builtin_trap();
    } else {
        rtspsrc::ChallengeOffers(text.c_str(), "Basic");
        rtspsrc::ChallengeOffers(text.c_str(), "Digest");
    }
    return 0;
}
