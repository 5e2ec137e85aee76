// The stream NACK module over a received stream with 1 %, 5 % and burst loss: ns per packet of
// OnPacket with one Process per 20 ms (a packet a ms), each lost packet arriving again 15
// packets later, beside a plain std::map<uint16_t, ...> insert-and-erase loop over the same
// arrivals under a lock (the gap's numbers inserted, late arrivals erased, a batch walk every
// 20 packets). The ratio shows what the wrap-aware order, the NACK records and the batches
// cost; peak_list is the module's largest list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "bench_pair.h"
#include "qvf/rtc_common/nack_module.h"

namespace {

const int kPackets = 20000;  // crosses 65535 -> 0 once a round when started near the top
const int kResendAfter = 15;

struct Arrival {
    uint16_t seq;
    bool late;
};

// lossEvery: one packet in lossEvery is lost; burst: that many in a row from every 1000th on.
std::vector<Arrival> MakeArrivals(int lossEvery, int burst)
{
    std::vector<Arrival> out;
    std::multimap<int, uint16_t> resend;  // arrival index -> number
    const uint16_t first = 60000;
    for (int i = 0; i < kPackets; ++i) {
        const uint16_t seq = static_cast<uint16_t>(first + i);
        const bool lost = burst ? (i % 1000) >= 500 && (i % 1000) < 500 + burst : i % lossEvery == lossEvery - 1;
        if (lost)
            resend.emplace(i + kResendAfter, seq);
        else
            out.push_back({seq, false});
        for (auto it = resend.begin(); it != resend.end() && it->first <= i;)
            out.push_back({it->second, true}), it = resend.erase(it);
    }
    return out;
}

struct BenchClock : RtcClock {
    int64_t now = 1000000;
    int64_t TimeInMilliseconds() override { return now; }
};

struct NullSenders : NackSender, KeyFrameRequestSender {
    size_t sent = 0;
    void SendNack(uint32_t, const std::vector<uint16_t> &seqs) override { sent += seqs.size(); }
    void RequestKeyFrame(uint32_t) override {}
};

size_t RunModule(const std::vector<Arrival> &arrivals, size_t &peak)
{
    BenchClock clock;
    NullSenders senders;
    NackModule module(1, &clock, &senders, &senders);
    int sinceProcess = 0;
    for (const Arrival &a : arrivals) {
        module.OnPacket(a.seq, false, false);
        ++clock.now;
        if (++sinceProcess == 20) {
            sinceProcess = 0;
            module.Process();
            peak = std::max(peak, module.NackListSize());
        }
    }
    return senders.sent;
}

size_t RunMap(const std::vector<Arrival> &arrivals)
{
    // The same work done plainly: a lock per packet (packets and the periodic walk come from
    // two threads), the gap's numbers inserted with their time, late arrivals erased, and every
    // 20 packets a walk that batches the numbers listed at least 10 ms ago.
    std::mutex lock;
    std::map<uint16_t, int64_t> missing;
    uint16_t newest = static_cast<uint16_t>(arrivals.front().seq - 1);
    int64_t now = 1000000;
    size_t sent = 0;
    int sinceWalk = 0;
    for (const Arrival &a : arrivals) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (a.late) {
                missing.erase(a.seq);
            } else {
                for (uint16_t n = static_cast<uint16_t>(newest + 1); n != a.seq; ++n)
                    missing.emplace(n, now);
                newest = a.seq;
            }
        }
        ++now;
        if (++sinceWalk == 20) {
            sinceWalk = 0;
            std::vector<uint16_t> batch;
            {
                std::lock_guard<std::mutex> guard(lock);
                for (const auto &entry : missing)
                    if (now - entry.second >= 10)
                        batch.push_back(entry.first);
            }
            sent += batch.size();
        }
    }
    return sent + missing.size();
}

void Run(benchmark::State &state, int lossEvery, int burst)
{
    const std::vector<Arrival> arrivals = MakeArrivals(lossEvery, burst);
    orxbench::CPair pair;
    size_t peak = 0;
    for (auto _ : state) {
        double t0 = orxbench::Now();
        benchmark::DoNotOptimize(RunModule(arrivals, peak));
        double t1 = orxbench::Now();
        benchmark::DoNotOptimize(RunMap(arrivals));
        double t2 = orxbench::Now();
        pair.Add(t1 - t0, t2 - t1);
    }
    pair.Report(state, "ns_per_packet", static_cast<double>(arrivals.size()) * state.iterations(), 1e9);
    state.counters["peak_list"] = static_cast<double>(peak);
}

void BM_NackLoss1(benchmark::State &state) { Run(state, 100, 0); }
void BM_NackLoss5(benchmark::State &state) { Run(state, 20, 0); }
void BM_NackBurst(benchmark::State &state) { Run(state, 0, 30); }

}  // namespace

BENCHMARK(BM_NackLoss1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NackLoss5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NackBurst)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
