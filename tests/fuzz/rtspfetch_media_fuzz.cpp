// The download's media path over what a server sends: a session description, then interleaved
// frames ('$', channel, 16-bit length, bytes) as the connection hands them on. RTP of channels
// 0 and 2 goes through the splicers, the PS unpacker and the audio path into the MP4 writer
// (files in a temporary folder, segments capped at 1 MiB); RTCP of channels 1 and 3 through the
// BYE reader. Input: a 2-byte big-endian description length, the description, the frames.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qvf/lib/mediautil/mediautil.h"
#include "qvf/plugin/media_source/rtspfetch/rtsp_tcp_media_download.h"
#include "qvf/rtsp_session/rtsp_session_parse.h"

namespace {

enum { kMaxDescription = 4096, kMaxLines = 256, kMaxFrames = 2048, kSegmentBytes = 1 << 20 };

// Made once and removed at exit; kept on the heap so the exit handler never outlives it.
const std::string &Folder()
{
    static const std::string *dir = [] {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/rtspfetch_media_fuzz_XXXXXX";
        auto *made = new std::string(::mkdtemp(&tmpl[0]) ? tmpl : std::string());
        if (!made->empty())
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(Folder(), ec);
            });
        return made;
    }();
    return *dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || Folder().empty())
        return 0;
    const size_t declared = static_cast<size_t>(data[0]) << 8 | data[1];
    const size_t sdpLen = std::min<size_t>(declared, std::min<size_t>(size - 2, kMaxDescription));
    const std::string sdp(reinterpret_cast<const char *>(data + 2), sdpLen);
    OrxInfoList lines;
    for (size_t at = 0; at < sdp.size() && lines.size() < kMaxLines;) {
        size_t end = sdp.find('\n', at);
        if (end == std::string::npos)
            end = sdp.size();
        std::string line = sdp.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(COrxString(line.c_str()));
        at = end + 1;
    }
    CMediaDataInfo info;
    CVideoMediaInfo video;
    CAudioMediaInfo audio;
    GetMediaInfo(info, audio, video, lines);
    {
        CRtspTcpMediaDownload media(nullptr, nullptr);
        media.SetMediaInfo(video, audio);
        media.SetDownloadPath(Folder() + "/dl.mp4");
        media.SetFileSettings(kSegmentBytes, [](const std::string &) { return int64_t(1) << 40; });
        if (media.Init() == 0) {
            size_t pos = 2 + sdpLen;
            for (int frames = 0; pos + 4 <= size && frames < kMaxFrames; ++frames) {
                if (data[pos] != '$') {
                    ++pos;
                    continue;
                }
                const uint8_t channel = data[pos + 1];
                const size_t length = static_cast<size_t>(data[pos + 2]) << 8 | data[pos + 3];
                if (pos + 4 + length > size)
                    break;
                // The packet exactly as long as its frame: a read past it is a fault.
                const std::vector<char> packet(data + pos + 4, data + pos + 4 + length);
                if (channel == 0 || channel == 2)
                    media.OnRtpPacket(packet.data(), static_cast<uint32_t>(packet.size()), channel == 0);
                else if (channel == 1 || channel == 3)
                    rtspsession::InterleavedRtcpBye(channel, reinterpret_cast<const unsigned char *>(packet.data()),
                                                    static_cast<uint32_t>(packet.size()));
                pos += 4 + length;
            }
        }
        media.Release();
    }
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(Folder(), ec))
        std::filesystem::remove_all(entry.path(), ec);
    return 0;
}
