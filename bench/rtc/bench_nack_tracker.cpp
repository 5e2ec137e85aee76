// The audio loss tracker fed 64 packets whose sequence numbers jump by half the number range
// (a hostile or broken sender) beside 64 steady ones: the jumps should cost about the same.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "qvf/rtc_common/nack_tracker.h"

namespace {

const int kPackets = 64;

void Feed(benchmark::State &state, uint16_t stride)
{
    for (auto _ : state) {
        NackTracker tracker;
        uint16_t seq = 0;
        uint32_t ts = 0;
        for (int i = 0; i < kPackets; ++i) {
            benchmark::DoNotOptimize(tracker.OnPacket(seq, ts, -1));
            seq = static_cast<uint16_t>(seq + stride);
            ts += 960;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
}

void BM_NackSteady(benchmark::State &state) { Feed(state, 1); }
void BM_NackJumping(benchmark::State &state) { Feed(state, 32767); }

}  // namespace

BENCHMARK(BM_NackSteady);
BENCHMARK(BM_NackJumping);
BENCHMARK_MAIN();
