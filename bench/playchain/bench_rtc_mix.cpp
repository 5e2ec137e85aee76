// Nanoseconds per 40 ms pull of the meeting mixer (CRtcAudioMixer over the mixer kit, limiter
// on) with 2, 4, 8 and 16 sources at 16 and 48 kHz, each source a provider that copies the
// next block of its own tone; beside it a plain int32 sum-and-clip loop over the same blocks,
// and `sox -m` mixing the same tones from raw files (sox's CPU time, its start spread over the
// blocks).
// The tones stay below the limiter's knee, so all three give the same samples; the mixer's
// output is checked against the plain loop before timing. ns_per_pull is CPU time; a 40 ms
// block is 40,000,000 ns, so ns_per_pull / 400,000 is the share of one core in percent (sox's
// core_pct gives it for sox).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "orx/base/orx_node_state.h"
#include "qvf/plugin/playchain/rtc_mix_audio.h"

namespace {

constexpr int kSeconds = 20;
constexpr int kAmplitude = 1500;  // 16 sources stay below the limiter's knee

// One source's tone: kSeconds of 16-bit mono, handed out block after block, round and round.
class CToneTrack : public IAudioRenderCallback {
public:
    CToneTrack(int index, int rate) : m_samples(static_cast<size_t>(rate) * kSeconds)
    {
        const double hz = 180.0 + 97.0 * index;
        for (size_t i = 0; i < m_samples.size(); ++i)
            m_samples[i] = static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * M_PI * hz * double(i) / rate)));
    }
    int32_t onAudioDataRequest(uint8_t *buffer, uint32_t length, uint32_t) override
    {
        std::memcpy(buffer, Next(length / 2), length);
        return 0;
    }
    // The next n samples (n divides the track).
    const int16_t *Next(size_t n)
    {
        if (m_pos + n > m_samples.size())
            m_pos = 0;
        const int16_t *p = m_samples.data() + m_pos;
        m_pos += n;
        return p;
    }
    void Rewind() { m_pos = 0; }
    const std::vector<int16_t> &Samples() const { return m_samples; }

private:
    std::vector<int16_t> m_samples;
    size_t m_pos = 0;
};

struct CSetup {
    CSetup(int sources, int rate) : block(static_cast<size_t>(rate / 100 * 4))
    {
        for (int i = 0; i < sources; ++i)
            tracks.emplace_back(new CToneTrack(i, rate));
    }
    size_t block;  // samples per 40 ms
    std::vector<std::unique_ptr<CToneTrack>> tracks;
};

void PlainSumAndClip(CSetup &s, int16_t *out)
{
    std::vector<const int16_t *> in;
    in.reserve(s.tracks.size());
    for (auto &t : s.tracks)
        in.push_back(t->Next(s.block));
    for (size_t i = 0; i < s.block; ++i) {
        int32_t sum = 0;
        for (const int16_t *p : in)
            sum += p[i];
        out[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
    }
}

void Report(benchmark::State &state, size_t blocks)
{
    state.counters["ns_per_pull"] =
        benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A work root whose configuration database holds the mixing rate (sqlite3 at set-up).
bool UseMixingRate(int rate)
{
    static const std::string root = "/tmp/bench_rtc_mix_root." + std::to_string(::getpid());
    // The configuration keeps its database open: the row changes in place.
    const std::string cmd = "mkdir -p " + root + "/conf && sqlite3 " + root +
                            "/conf/orx.db \"CREATE TABLE IF NOT EXISTS T_ORX_PARAM_CONFIG (CONFIG_NAME VARCHAR,"
                            " CONFIG_VALUE VARCHAR, NODE_TYPE INTEGER, NODE_ID INTEGER);"
                            " DELETE FROM T_ORX_PARAM_CONFIG; INSERT INTO T_ORX_PARAM_CONFIG VALUES"
                            " ('QVF_WEBRTC_SAMPLERATE', '" + std::to_string(rate) + "', 0, 0);\"";
    if (std::system(cmd.c_str()) != 0)
        return false;
    COrxNodeState::SetWorkRoot(root.c_str());
    return CRtcAudioMixer::ReadConfiguredSampleRate() == rate;
}

void BM_MixerPull(benchmark::State &state)
{
    const int sources = static_cast<int>(state.range(0)), rate = static_cast<int>(state.range(1));
    if (!UseMixingRate(rate)) {
        state.SkipWithError("no configuration database for the rate (is sqlite3 installed?)");
        return;
    }
    CSetup s(sources, rate);
    CRtcAudioMixer mixer;
    for (int i = 0; i < sources; ++i) {
        auto *src = new CRtcAudioSrc(i + 1, rate);
        src->SetDataProvider(s.tracks[static_cast<size_t>(i)].get());
        mixer.AddSource(src);
    }
    if (mixer.GetSampleRate() != rate) {
        for (int i = 0; i < sources; ++i)
            mixer.RemoveSessionSource(i + 1);
        state.SkipWithError("the mixer did not take the configured rate");
        return;
    }
    std::vector<int16_t> got(s.block), want(s.block);
    const uint32_t bytes = static_cast<uint32_t>(s.block * 2);
    // Same samples as the plain loop, then timed.
    mixer.onAudioDataRequest(reinterpret_cast<uint8_t *>(got.data()), bytes, 0);
    for (auto &t : s.tracks)
        t->Rewind();
    PlainSumAndClip(s, want.data());
    if (got != want) {
        state.SkipWithError("the mix differs from the plain sum");
        return;
    }
    size_t blocks = 0;
    for (auto _ : state) {
        mixer.onAudioDataRequest(reinterpret_cast<uint8_t *>(got.data()), bytes, 0);
        benchmark::DoNotOptimize(got.data());
        ++blocks;
    }
    Report(state, blocks);
    for (int i = 0; i < sources; ++i)
        mixer.RemoveSessionSource(i + 1);
}

void BM_PlainSumAndClip(benchmark::State &state)
{
    CSetup s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<int16_t> out(s.block);
    size_t blocks = 0;
    for (auto _ : state) {
        PlainSumAndClip(s, out.data());
        benchmark::DoNotOptimize(out.data());
        ++blocks;
    }
    Report(state, blocks);
}

// sox -m over the same tones written as raw files; every run mixes the whole kSeconds.
void BM_SoxMix(benchmark::State &state)
{
    const int sources = static_cast<int>(state.range(0)), rate = static_cast<int>(state.range(1));
    CSetup s(sources, rate);
    const std::string dir = "/tmp/bench_rtc_mix." + std::to_string(::getpid());
    std::string cmd = "mkdir -p " + dir;
    if (std::system(cmd.c_str()) != 0) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string inputs;
    for (int i = 0; i < sources; ++i) {
        const std::string file = dir + "/t" + std::to_string(i) + ".raw";
        std::ofstream out(file, std::ios::binary);
        const auto &v = s.tracks[static_cast<size_t>(i)]->Samples();
        out.write(reinterpret_cast<const char *>(v.data()), static_cast<std::streamsize>(v.size() * 2));
        inputs += " -t raw -r " + std::to_string(rate) + " -e signed-integer -b 16 -c 1 -v 1 " + file;
    }
    // -v 1 on every input: a plain sum, as the mixer does (sox would otherwise scale by 1/n).
    cmd = "sox -V1 -D -m" + inputs + " -t raw " + dir + "/mix.raw";
    // sox's own CPU time (its process start included), from the children's usage.
    auto childCpuNs = [] {
        rusage u{};
        getrusage(RUSAGE_CHILDREN, &u);
        return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e9 +
               (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) * 1e3;
    };
    const double before = childCpuNs();
    size_t blocks = 0;
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("sox failed (is sox installed?)");
            break;
        }
        blocks += static_cast<size_t>(kSeconds * 25);
    }
    if (blocks) {
        const double perPull = (childCpuNs() - before) / double(blocks);
        state.counters["ns_per_pull"] = perPull;
        state.counters["core_pct"] = perPull / 40e6 * 100;
    }
    cmd = "rm -rf " + dir;
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}

void Args(benchmark::internal::Benchmark *b)
{
    for (int rate : {16000, 48000})
        for (int n : {2, 4, 8, 16})
            b->Args({n, rate});
}

}  // namespace

BENCHMARK(BM_MixerPull)->Apply(Args);
BENCHMARK(BM_PlainSumAndClip)->Apply(Args);
BENCHMARK(BM_SoxMix)->Apply(Args)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
