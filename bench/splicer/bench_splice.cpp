// RTP packets per second through CSplice::Recive over an in-memory 1080p H.264 capture (in
// sending order, and with 1 % of neighbouring packets swapped). Absolute figures: no peer does
// the same work in process (libavformat's RTP depacketiser is reached only through its own
// network input, which adds sockets, a jitter buffer and stamping), so no ratio is given.
//
// The capture is made at start-up: ffmpeg encodes two seconds of 1080p test picture and
// GStreamer's rtph264pay packetises it. Needs ffmpeg and gst-launch-1.0.
#include <benchmark/benchmark.h>

#include <ace/OS_Memory.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "splicer/splice.h"

namespace {

typedef std::vector<unsigned char> Bytes;
typedef std::chrono::steady_clock Clock;

struct Capture {
    std::string dir;
    std::vector<Bytes> packets;
};

// Packets of a file where each is led by its 16-bit big-endian length.
std::vector<Bytes> ReadFramedPackets(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Bytes> packets;
    for (size_t pos = 0; pos + 2 <= all.size();) {
        const size_t len = (size_t(all[pos]) << 8) | all[pos + 1];
        if (pos + 2 + len > all.size())
            break;
        packets.emplace_back(all.begin() + pos + 2, all.begin() + pos + 2 + len);
        pos += 2 + len;
    }
    return packets;
}

const Capture &TheCapture()
{
    static const Capture capture = [] {
        Capture c;
        std::string pattern = (std::filesystem::temp_directory_path() / "splicebenchXXXXXX").string();
        c.dir = ::mkdtemp(pattern.data()) ? pattern : "/tmp";
        const std::string ts = c.dir + "/clip.ts", rtp = c.dir + "/clip.rtp";
        const std::string make =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
            "-frames:v 50 -c:v libx264 -preset ultrafast -b:v 8M -bf 0 -g 25 -pix_fmt yuv420p "
            "-f mpegts '" + ts + "' && gst-launch-1.0 -q filesrc location='" + ts +
            "' ! tsdemux ! h264parse ! rtph264pay mtu=1400 ! rtpstreampay ! filesink location='" +
            rtp + "'";
        if (std::system(make.c_str()) == 0)
            c.packets = ReadFramedPackets(rtp);
        return c;
    }();
    return capture;
}

// At swapsPerThousand of every thousand places (fixed seed) a packet swaps with the next.
std::vector<const Bytes *> Order(const std::vector<Bytes> &packets, int swapsPerThousand)
{
    std::vector<const Bytes *> order;
    for (const Bytes &p : packets)
        order.push_back(&p);
    uint32_t rng = 12345;
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        rng = rng * 1103515245u + 12345u;
        if ((rng >> 16) % 1000 < uint32_t(swapsPerThousand)) {
            std::swap(order[i], order[i + 1]);
            ++i;
        }
    }
    return order;
}

class FreeingHandler : public IFrameHandler {
public:
    int OnFrameCallback(uint32_t, unsigned char *data, uint32_t length, uint32_t) override
    {
        bytes += length;
        ACE_OS::free(data);
        return 0;
    }
    uint64_t bytes = 0;
};

void BM_SpliceRecive(benchmark::State &state)
{
    const Capture &capture = TheCapture();
    if (capture.packets.empty()) {
        state.SkipWithError("no capture (ffmpeg or gst-launch-1.0 missing)");
        return;
    }
    const std::vector<const Bytes *> order = Order(capture.packets, int(state.range(0)));
    FreeingHandler handler;
    for (auto _ : state) {
        CSplice *splice = CSpliceFactory::CreateSplice(1);
        splice->SetFrameHandler(&handler);
        splice->SetMediaHead(40);
        for (const Bytes *p : order)
            splice->Recive(p->data(), uint32_t(p->size()));
        splice->Flush();
        CSpliceFactory::ReleaseSplice(splice);
    }
    benchmark::DoNotOptimize(handler.bytes);
    state.SetItemsProcessed(state.iterations() * int64_t(order.size()));
    state.counters["packets"] = double(order.size());
}

BENCHMARK(BM_SpliceRecive)->Arg(0)->ArgName("swaps_per_1000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpliceRecive)->Arg(10)->ArgName("swaps_per_1000")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
