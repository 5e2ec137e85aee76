// The module process thread: a module runs when due or when woken, never after it is
// deregistered. Deadlines far in the future keep a module idle; the test waits on events.
#include "platform/procthread/procthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct Counter : Module {
    std::mutex m;
    std::condition_variable cv;
    int runs = 0;
    int64_t wait = 1000000;  // idle unless woken
    ProcessThread *attached = nullptr;
    int64_t TimeUntilNextProcess() override { return wait; }
    void Process() override
    {
        std::lock_guard<std::mutex> g(m);
        ++runs;
        cv.notify_all();
    }
    void ProcessThreadAttached(ProcessThread *t) override { attached = t; }
    bool WaitRuns(int n)
    {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(20), [&] { return runs >= n; });
    }
};

TEST(ProcessThread, RunsAModuleOnlyWhenWokenOrDue)
{
    auto thread = ProcessThread::Create("test");
    Counter idle, due;
    due.wait = 0;
    thread->RegisterModule(&idle);
    EXPECT_EQ(idle.attached, thread.get());
    thread->Start();
    thread->WakeUp(&idle);
    ASSERT_TRUE(idle.WaitRuns(1));
    thread->RegisterModule(&due);
    ASSERT_TRUE(due.WaitRuns(3));  // due at once, again and again
    thread->WakeUp(&idle);
    ASSERT_TRUE(idle.WaitRuns(2));
    thread->DeRegisterModule(&due);
    EXPECT_EQ(due.attached, nullptr);
    int after;
    {
        std::lock_guard<std::mutex> g(due.m);
        after = due.runs;
    }
    thread->WakeUp(&idle);
    ASSERT_TRUE(idle.WaitRuns(3));
    thread->Stop();
    std::lock_guard<std::mutex> g(due.m);
    EXPECT_EQ(due.runs, after);
    EXPECT_EQ(idle.runs, 3);
}

TEST(ProcessThread, ProcessDueRunsOnTheCallersThreadWhenStopped)
{
    ProcessThread thread("manual");
    Counter idle;
    thread.RegisterModule(&idle);
    thread.ProcessDue();
    EXPECT_EQ(idle.runs, 0);
    thread.WakeUp(&idle);
    thread.ProcessDue();
    EXPECT_EQ(idle.runs, 1);
    thread.ProcessDue();
    EXPECT_EQ(idle.runs, 1);
}

} // namespace
