// What a server hands the download service: parameter-set text of a session description,
// Session and Transport values of a SETUP answer, RTCP compound packets; and a URL's
// credentials. The first byte picks the reader; the rest is its input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qvf/rtsp_session/rtsp_session_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0: {
        std::vector<uint8_t> out;
        const size_t comma = text.find(',');
        rtspsession::DecodeParamSet(text.c_str(), out);
        if (comma != std::string::npos)
            rtspsession::DecodeParamSet(text.c_str() + comma + 1, out);
        break;
    }
    case 1: {
        uint32_t t = 0;
        uint8_t rtp = 0, rtcp = 0;
        rtspsession::SessionTimeout(text.c_str(), t);
        rtspsession::TransportSsrc(text.c_str());
        rtspsession::TransportChannels(text.c_str(), rtp, rtcp);
        break;
    }
    case 2: {
        // The frame exactly as long as the input: a read past it is a fault.
        std::vector<unsigned char> frame(data + 1, data + size);
        rtspsession::RtcpHasBye(frame.data(), static_cast<uint32_t>(frame.size()));
        break;
    }
    default: {
        const std::string stripped = rtspsession::StripUrlCredentials(text);
        if (stripped.size() > text.size())
            __builtin_trap();
        break;
    }
    }
    return 0;
}
