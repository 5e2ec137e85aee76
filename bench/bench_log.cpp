// Log costs: a statement that its grade suppresses, the caller's side of one that is written,
// and lines per second end to end (written into the file) from 1 and 8 writing threads, plain
// threads and task threads (each gathering its lines in a batch of its own), beside a plain loop
// that reads the time, breaks it down with localtime_r and fprintf's one line, per line.
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_file.h"
#include "orx/log/orx_log_impl.h"
#include "orx/orx_thread_task.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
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

const int LINES = 10000;

// threads plain threads write LINES lines each; returns once the daemon has written them.
void OrxPass(int threads)
{
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            for (int i = 0; i < LINES; ++i)
                ORX_LOG_WARNING("thread %d line %d with a typical length of text", t, i);
        });
    for (auto &th : pool)
        th.join();
    Drain();
}

// The plain loop: threads threads write LINES lines each into f; returns once they are written.
void PlainPass(int threads, FILE *f)
{
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t, f] {
            // The same work as a statement: the time read and broken down per line, the same
            // line text (a statement's line number has as many digits).
            for (int i = 0; i < LINES; ++i) {
                time_t now = std::time(nullptr);
                struct tm tm;
                localtime_r(&now, &tm);
                std::fprintf(f,
                             "%04d-%02d-%02d %02d:%02d:%02d, WARNING, bench_log.cpp,%d: thread %d line %d with a "
                             "typical length of text\r\n",
                             tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                             __LINE__, t, i);
            }
        });
    for (auto &th : pool)
        th.join();
    std::fflush(f);
}

FILE *OpenPlain()
{
    FILE *f = std::fopen((g_root + "/plain.log").c_str(), "ab");
    // Writes of 64 KiB, as the daemon's.
    if (f)
        std::setvbuf(f, nullptr, _IOFBF, 64 * 1024);
    return f;
}

// range(0) plain threads write LINES lines each; timed until the daemon has written them.
void BM_DaemonLinesPerSecond(benchmark::State &state)
{
    const int threads = static_cast<int>(state.range(0));
    Daemon();
    SetRunGrade(LOG_GRADE_WARNING);
    for (auto _ : state)
        OrxPass(threads);
    state.SetItemsProcessed(state.iterations() * threads * LINES);
}
BENCHMARK(BM_DaemonLinesPerSecond)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A task that runs a closure for each message it gets.
class CWriterTask : public COrxMqThreadTask {
public:
    std::function<void()> work;
    std::atomic<int> done{0};
    // Outlives the task: its thread deletes it.
    std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
    ~CWriterTask() override { *gone = true; }
    int OnOrxServiceMessage(COrxMsg *msg) override
    {
        if (msg->GetMsgType() != ORX_MSG_TYPE_QUERY && work) {
            work();
            ++done;
        }
        return 0;
    }
};

// range(0) task threads write LINES lines each, PER_MESSAGE lines for each message they
// handle (a handler logs what it did); timed until the daemon has written them.
const int PER_MESSAGE = 100;
void BM_TaskLinesPerSecond(benchmark::State &state)
{
    const int threads = static_cast<int>(state.range(0));
    Daemon();
    SetRunGrade(LOG_GRADE_WARNING);
    std::vector<CWriterTask *> tasks;
    for (int t = 0; t < threads; ++t) {
        auto *task = new CWriterTask;
        task->work = [t, task] {
            for (int i = 0; i < PER_MESSAGE; ++i)
                ORX_LOG_WARNING("thread %d line %d with a typical length of text", t, task->done.load() * PER_MESSAGE + i);
        };
        task->SetTaskType(static_cast<short>(7700 + t));
        task->SetTaskID(1);
        if (task->Init() != 0)
            state.SkipWithError("task did not start");
        tasks.push_back(task);
    }
    long round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < LINES / PER_MESSAGE; ++i)
            for (CWriterTask *task : tasks) {
                COrxMsg *msg = ORX::NewOrxMsg(4);
                msg->SetMsgType(1);
                while (task->PostOrxMessage(msg, true) != 0)
                    std::this_thread::yield();
            }
        for (CWriterTask *task : tasks)
            while (task->done.load() < round * (LINES / PER_MESSAGE))
                std::this_thread::yield();
        Drain();
    }
    state.SetItemsProcessed(state.iterations() * threads * LINES);
    for (CWriterTask *task : tasks) {
        std::shared_ptr<std::atomic<bool>> gone = task->gone;
        task->SyncExit();
        while (!gone->load())
            std::this_thread::yield();
    }
}
BENCHMARK(BM_TaskLinesPerSecond)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainFprintf(benchmark::State &state)
{
    const int threads = static_cast<int>(state.range(0));
    Daemon();
    FILE *f = OpenPlain();
    for (auto _ : state)
        PlainPass(threads, f);
    std::fclose(f);
    state.SetItemsProcessed(state.iterations() * threads * LINES);
}
BENCHMARK(BM_PlainFprintf)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both sides in turns, one pass each per iteration (which goes first alternates), so that a
// machine whose load changes during the run moves both alike. Counters: lines per second of
// each side and orx / plain.
void BM_SideBySide(benchmark::State &state)
{
    const int threads = static_cast<int>(state.range(0));
    Daemon();
    SetRunGrade(LOG_GRADE_WARNING);
    FILE *f = OpenPlain();
    double orxSec = 0, plainSec = 0;
    bool orxFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const bool orx = (side == 0) == orxFirst;
            auto t0 = std::chrono::steady_clock::now();
            if (orx)
                OrxPass(threads);
            else
                PlainPass(threads, f);
            (orx ? orxSec : plainSec) += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        orxFirst = !orxFirst;
    }
    std::fclose(f);
    const double lines = static_cast<double>(state.iterations()) * threads * LINES;
    state.counters["orx_lines_per_s"] = orxSec > 0 ? lines / orxSec : 0;
    state.counters["plain_lines_per_s"] = plainSec > 0 ? lines / plainSec : 0;
    state.counters["ratio"] = orxSec > 0 ? plainSec / orxSec : 0;
}
BENCHMARK(BM_SideBySide)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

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
