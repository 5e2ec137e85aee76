// Daemons that start and exit while plain threads keep logging, and the lines a daemon still
// holds in its queue when it goes. A process of its own: these tests replace the daemon.
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_agent.h"
#include "orx/log/orx_log_impl.h"
#include "orx/orx_thread_task.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "support/orx_test_workroot.h"

namespace {

std::atomic<uint64_t> g_formatted{0};
void CountLine(int, const char *, unsigned) { g_formatted.fetch_add(1, std::memory_order_relaxed); }

std::string ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void WaitThreadsBackTo(int count)
{
    while (COrxThreadTask::GetLiveThreadCount() != count)
        std::this_thread::yield();
}

TEST(LogTeardown, PlainThreadsLogWhileDaemonsComeAndGo)
{
    const orxtest::TempDir dir("orx_logtear");
    const std::string root = dir.Path();
    OrxLogSetLineHook(&CountLine);
    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    for (int k = 0; k < 3; ++k)
        loggers.emplace_back([&stop, k] {
            for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                ORX_LOG_ERROR("plain thread %d line %d", k, i);
                (void)IsWriteRunLog(LOG_GRADE_ERROR);
                // Lines keep coming at every teardown without burying the daemon in them
                // (a slow build otherwise spends its time writing the flood out).
                std::this_thread::yield();
            }
        });
    // A host thread with an agent of its own: it reloads and flushes to whichever daemon is current.
    loggers.emplace_back([&stop] {
        CLogAgent agent(nullptr);
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            agent.LoadFromDaemon();
            agent.Log(ORX_LOG_RUN, "agent line %d", i);
            if (i % 8 == 0)
                agent.FlushLog();
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 25; ++round) {
        const int before = COrxThreadTask::GetLiveThreadCount();
        COrxLogImpl *d = COrxLogImpl::InitNodeLog(root, 1, 1);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->IsThreadStarted());
        const uint64_t mark = g_formatted.load() + 200;
        while (g_formatted.load() < mark)
            std::this_thread::yield();
        ExitOrxLogDaemon();
        WaitThreadsBackTo(before);
    }
    stop = true;
    for (std::thread &t : loggers)
        t.join();
    OrxLogSetLineHook(nullptr);
    EXPECT_NE(ReadFile(root + "/log/1-1/run/log-1-1-run.log").find(": plain thread "), std::string::npos);
}

// Holds its thread's start until the test has queued what it wants.
class HeldDaemon : public COrxLogImpl {
public:
    explicit HeldDaemon(std::atomic<bool> *go) : m_go(go) {}

protected:
    int OnInit() override
    {
        while (!m_go->load())
            std::this_thread::yield();
        return COrxLogImpl::OnInit();
    }

private:
    std::atomic<bool> *m_go;
};

TEST(LogTeardown, LinesQueuedBehindTheExitAreWritten)
{
    const orxtest::TempDir dir("orx_logtear");
    const std::string root = dir.Path();
    std::atomic<bool> go{false};
    auto *d = new HeldDaemon(&go);
    d->Log(ORX_LOG_RUN, "before the start");
    const int before = COrxThreadTask::GetLiveThreadCount();
    ASSERT_EQ(d->InitLogFiles(OrxNodeLogTypes(root, 3, 4), root), 0);
    d->Log(ORX_LOG_RUN, "during the start");
    // The exit request as a node that is stopping posts it: the queue stays open behind it.
    CAsyncCtrlMsg exitMsg(EN_TASK_EXIT_MSG);
    ASSERT_EQ(d->PostOrxMessage(&exitMsg, true), 0);
    for (int i = 0; i < 50; ++i)
        d->Log(ORX_LOG_RUN, "behind the exit %d", i);
    go = true;
    WaitThreadsBackTo(before);
    const std::string text = ReadFile(root + "/log/3-4/run/log-3-4-run.log");
    EXPECT_EQ(text.find("before the start\r\nduring the start\r\nbehind the exit 0\r\n"), 0u);
    EXPECT_NE(text.find("behind the exit 49\r\n"), std::string::npos);
}

TEST(LogTeardown, ThreadlessDaemonFreesItsWaitingLines)
{
    // Nothing to write them to: they are freed (the address sanitizer's leak check sees it).
    auto *d = COrxLogImpl::create();
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 100; ++i)
        d->Log(ORX_LOG_RUN, "never written %d", i);
    delete d;
}

} // namespace
