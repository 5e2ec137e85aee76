// Project and peer measured in alternating rounds inside one benchmark, so both run warmed and
// under the same load; the counters give each side's figure per unit and their ratio
// (project / peer: above 1 means ours takes more). Per-round figures are summarised by their
// median, so a round that another process preempted does not swing the ratio.
#ifndef BENCH_BENCH_PAIR_H_
#define BENCH_BENCH_PAIR_H_

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace orxbench {

inline double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double ClockSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds of the calling thread.
inline double ThreadCpu() { return ClockSeconds(CLOCK_THREAD_CPUTIME_ID); }

// CPU seconds of the whole process.
inline double ProcessCpu() { return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// A thread's CPU clock, read from any thread.
inline clockid_t CpuClockOf(pthread_t thread)
{
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    if (pthread_getcpuclockid(thread, &clock) != 0)
        return CLOCK_THREAD_CPUTIME_ID;
    return clock;
}

// One quantity per side and round, reported per unit.
class CPair {
public:
    void Add(double ours, double peer)
    {
        m_ours.push_back(ours);
        m_peer.push_back(peer);
    }
    // Counters "<name>_ours", "<name>_peer" and "<name>_ratio": each side's median round,
    // divided by the units of a round (units in all / rounds) and multiplied by scale (1e9 for
    // nanoseconds, ...).
    void Report(benchmark::State &state, const std::string &name, double units, double scale) const
    {
        if (units <= 0 || m_ours.empty())
            return;
        const double perRound = units / static_cast<double>(m_ours.size());
        const double ours = Median(m_ours), peer = Median(m_peer);
        state.counters[name + "_ours"] = ours / perRound * scale;
        state.counters[name + "_peer"] = peer / perRound * scale;
        if (peer > 0)
            state.counters[name + "_ratio"] = ours / peer;
    }

private:
    static double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::vector<double> m_ours;
    std::vector<double> m_peer;
};

// Percentiles of single samples per side (round trips, ...).
class CPairSamples {
public:
    std::vector<double> ours, peer;
    void Report(benchmark::State &state, const std::string &name, double scale)
    {
        if (ours.empty() || peer.empty())
            return;
        std::sort(ours.begin(), ours.end());
        std::sort(peer.begin(), peer.end());
        const double o50 = ours[ours.size() / 2], p50 = peer[peer.size() / 2];
        const double o99 = ours[ours.size() * 99 / 100], p99 = peer[peer.size() * 99 / 100];
        state.counters[name + "_p50_ours"] = o50 * scale;
        state.counters[name + "_p50_peer"] = p50 * scale;
        state.counters[name + "_p50_ratio"] = p50 > 0 ? o50 / p50 : 0;
        state.counters[name + "_p99_ours"] = o99 * scale;
        state.counters[name + "_p99_peer"] = p99 * scale;
        state.counters[name + "_p99_ratio"] = p99 > 0 ? o99 / p99 : 0;
    }
};

} // namespace orxbench

#endif
