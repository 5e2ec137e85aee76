// The audio renderers' jitter buffer on a meeting stream: Opus at 16 kHz mono, 20 ms packets
// made by libopus from a two-tone signal, each inserted as an RTP packet and played out by two
// 10 ms pulls (the mixer's pace), on a hand-moved clock; beside it libopus decoding the same
// packets at 16 kHz in a plain loop. Both in this process, warmed, in alternating rounds; the
// ratio is the jitter buffer's time per packet over the plain loop's (goal: the plain loop's
// rate at most 1.25 times ours, a ratio at or below 1.25).
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <cmath>
#include <vector>

#include "bench_pair.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/lib/render/render_neteq.h"

namespace {

const int kRate = 16000;
const int kFrame = 320;  // 20 ms at 16 kHz

std::vector<std::vector<uint8_t>> OpusPackets(int count)
{
    int error = 0;
    OpusEncoder *enc = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(32000));
    std::vector<std::vector<uint8_t>> out;
    std::vector<int16_t> pcm(kFrame);
    for (int n = 0; n < count; ++n) {
        for (int i = 0; i < kFrame; ++i) {
            const double t = static_cast<double>(n * kFrame + i) / kRate;
            pcm[static_cast<size_t>(i)] =
                static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 1330 * t));
        }
        std::vector<uint8_t> packet(1500);
        const int len = opus_encode(enc, pcm.data(), kFrame, packet.data(), static_cast<opus_int32>(packet.size()));
        packet.resize(static_cast<size_t>(len > 0 ? len : 0));
        out.push_back(packet);
    }
    opus_encoder_destroy(enc);
    return out;
}

std::vector<uint8_t> Rtp(uint16_t seq, uint32_t ts, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> p(12 + payload.size());
    const uint8_t head[12] = {0x80, CRenderNetEq::DEFAULT_OPUS_PT, static_cast<uint8_t>(seq >> 8),
                              static_cast<uint8_t>(seq), static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
                              static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts), 0, 0, 0, 1};
    std::copy(head, head + 12, p.begin());
    std::copy(payload.begin(), payload.end(), p.begin() + 12);
    return p;
}

void BM_OpusPull16k(benchmark::State &state)
{
    const int kPackets = 250;  // 5 s a round
    const auto packets = OpusPackets(kPackets);
    std::vector<std::vector<uint8_t>> rtp;
    for (int i = 0; i < kPackets; ++i)
        rtp.push_back(Rtp(static_cast<uint16_t>(i), static_cast<uint32_t>(i * 960), packets[static_cast<size_t>(i)]));
    CManualClockSource clock(1000000);
    ITuClockSource *previous = TuSetClockSource(&clock);
    std::vector<int16_t> block(kRate / 100), plain(kFrame);
    orxbench::CPair pair;
    uint64_t sink = 0;
    for (auto _ : state) {
        CRenderNetEq neteq(kRate);
        neteq.SetCacheTime(40);
        double t0 = orxbench::ThreadCpu();
        for (int i = 0; i < kPackets; ++i) {
            neteq.InsertRtp(rtp[static_cast<size_t>(i)].data(), rtp[static_cast<size_t>(i)].size());
            clock.AdvanceMs(10);
            neteq.Pull(block.data());
            clock.AdvanceMs(10);
            neteq.Pull(block.data());
            sink += static_cast<uint16_t>(block[0]);
        }
        const double ours = orxbench::ThreadCpu() - t0;
        int error = 0;
        OpusDecoder *dec = opus_decoder_create(kRate, 1, &error);
        t0 = orxbench::ThreadCpu();
        for (int i = 0; i < kPackets; ++i) {
            const auto &p = packets[static_cast<size_t>(i)];
            const int n = opus_decode(dec, p.data(), static_cast<opus_int32>(p.size()), plain.data(), kFrame, 0);
            sink += static_cast<uint16_t>(plain[0]) + static_cast<uint64_t>(n > 0 ? n : 0);
        }
        const double peer = orxbench::ThreadCpu() - t0;
        opus_decoder_destroy(dec);
        pair.Add(ours, peer);
    }
    benchmark::DoNotOptimize(sink);
    TuSetClockSource(previous);
    pair.Report(state, "us_per_packet", static_cast<double>(state.iterations()) * kPackets, 1e6);
}
BENCHMARK(BM_OpusPull16k)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
