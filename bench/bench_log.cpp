// Log costs: a statement that its grade suppresses, the caller's side of one that is written,
// and the daemon's lines per second with 8 writing threads, beside plain fprintf to one file.
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_file.h"
#include "orx/log/orx_log_impl.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string g_root;

COrxLogImpl *Daemon()
{
    static COrxLogImpl *d = [] {
        char tmpl[] = "/tmp/orx_bench_log_XXXXXX";
        g_root = mkdtemp(tmpl) ? tmpl : "/tmp";
        return COrxLogImpl::InitNodeLog(g_root, 1, 1);
    }();
    return d;
}

// Returns once the daemon has written everything posted before.
void Drain()
{
    CLogConfigChangeList none;
    CSynchCtrlMsg msg(EN_LOG_DAEMON_PARA_CHANGE_MSG, &none, nullptr, 60);
    Daemon()->PostOrxMessage(&msg, true);
}

void SetRunGrade(int grade)
{
    CLogConfigChangeInfo c;
    c.m_strLogTypeName = "RUN";
    c.m_nMaxFileSize = 0x1400000;
    c.m_nMaxBackupIndex = 20;
    c.m_nLogGrade = grade;
    CLogConfigChangeList list{c};
    CSynchCtrlMsg msg(EN_LOG_DAEMON_PARA_CHANGE_MSG, &list, nullptr, 60);
    Daemon()->PostOrxMessage(&msg, true);
}

void BM_SuppressedStatement(benchmark::State &state)
{
    Daemon();
    SetRunGrade(LOG_GRADE_WARNING);
    int i = 0;
    for (auto _ : state) {
        ORX_LOG_FINE("suppressed %d %s", i, "text");
        benchmark::DoNotOptimize(++i);
    }
}
BENCHMARK(BM_SuppressedStatement);

void BM_EmittedStatementCaller(benchmark::State &state)
{
    Daemon();
    SetRunGrade(LOG_GRADE_WARNING);
    int i = 0;
    int batch = 0;
    for (auto _ : state) {
        ORX_LOG_WARNING("emitted statement %d from %s with a typical length of text", ++i, "bench");
        // Keep the daemon's queue from filling so that every line is really posted.
        if (++batch == 20000) {
            state.PauseTiming();
            Drain();
            batch = 0;
            state.ResumeTiming();
        }
    }
    Drain();
}
BENCHMARK(BM_EmittedStatementCaller);

const int THREADS = 8;
const int LINES = 10000;

void BM_DaemonLinesPerSecond8Threads(benchmark::State &state)
{
    Daemon();
    SetRunGrade(LOG_GRADE_WARNING);
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (int t = 0; t < THREADS; ++t)
            pool.emplace_back([t] {
                for (int i = 0; i < LINES; ++i)
                    ORX_LOG_WARNING("thread %d line %d with a typical length of text", t, i);
            });
        for (auto &th : pool)
            th.join();
        Drain();
    }
    state.SetItemsProcessed(state.iterations() * THREADS * LINES);
}
BENCHMARK(BM_DaemonLinesPerSecond8Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainFprintf8Threads(benchmark::State &state)
{
    Daemon();
    std::string path = g_root + "/plain.log";
    FILE *f = std::fopen(path.c_str(), "ab");
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (int t = 0; t < THREADS; ++t)
            pool.emplace_back([t, f] {
                // The same work as a statement: the time read and broken down per line.
                for (int i = 0; i < LINES; ++i) {
                    time_t now = std::time(nullptr);
                    struct tm tm;
                    localtime_r(&now, &tm);
                    std::fprintf(f,
                                 "%04d-%02d-%02d %02d:%02d:%02d, WARNING, bench_log.cpp,1: thread %d line %d with a "
                                 "typical length of text\r\n",
                                 tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, t, i);
                }
            });
        for (auto &th : pool)
            th.join();
        std::fflush(f);
    }
    std::fclose(f);
    state.SetItemsProcessed(state.iterations() * THREADS * LINES);
}
BENCHMARK(BM_PlainFprintf8Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_root.empty() && g_root != "/tmp")
        (void)!std::system(("rm -rf " + g_root).c_str());
    // The daemon's thread is still waiting on its queue: leave without static clean-up.
    std::fflush(stdout);
    _Exit(0);
}
