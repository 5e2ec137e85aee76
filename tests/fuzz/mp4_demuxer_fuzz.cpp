// The MP4 reader's demultiplexer over a local file's bytes: open, every packet through the
// staging buffer, a seek and the rest. The input is written to one file of this process.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qvf/plugin/fileplay/media_product/mp4_demuxer/mp4_demuxer.h"

extern "C" {
#include <libavutil/log.h>
}

// The process-wide lock of orxcore, which CFFmpegMgr takes once to make itself.
void Lock() {}
void UnLock() {}

namespace {

const std::string &InputPath()
{
    static const std::string path = [] {
        char name[] = "/tmp/mp4_demuxer_fuzz_XXXXXX";
        int fd = ::mkstemp(name);
        if (fd >= 0)
            ::close(fd);
        std::atexit([] { std::remove(InputPath().c_str()); });
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);  // every bad input would print its complaint
        return true;
    }();
    (void)quiet;
    FILE *f = std::fopen(InputPath().c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    CMp4Demuxer demuxer;
    CProductMediaInfo info;
    if (demuxer.Open(InputPath().c_str(), info) != 0)
        return 0;
    CMp4Packet packet;
    for (int i = 0; i < 2000; ++i) {
        demuxer.ReadPacket(packet);
        if (packet.bEnd)
            break;
        if (i == 8)
            demuxer.SeekUs(0);
    }
    demuxer.Close();
    demuxer.ReadPacket(packet);  // closed: the end at once
    return 0;
}
