// Session descriptions and URLs from a peer: the line split, the media records and the
// credentials of a URL. No address is resolved here (that would reach the network).
#include "qvf/lib/mediautil/mediautil.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string body(reinterpret_cast<const char *>(data), size);
    ORX_CODEC::COrxBlob blob(reinterpret_cast<unsigned char *>(&body[0]),
                             static_cast<uint32_t>(size));
    OrxInfoList lines;
    if (GetOrxInfoList(lines, blob) == 0) {
        CMediaDataInfo info;
        CAudioMediaInfo audio;
        CVideoMediaInfo video;
        int found = GetMediaInfo(info, audio, video, lines);
        if (found < 0 || found > 2 || video.m_nPayload > 127 || audio.m_nPayload > 127)
            __builtin_trap();
    }
    COrxString url(body.c_str(), static_cast<unsigned>(std::strlen(body.c_str())));
    COrxString user, password;
    ParseUserAndPasswdByUrl(url, user, password);
    return 0;
}
