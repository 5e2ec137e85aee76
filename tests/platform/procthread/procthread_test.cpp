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

TEST(RateStatistics, RateOverTheWindowOnceItHasFilled)
{
    RateStatistics stats(40, 8000.0f);
    uint32_t rate = 0;
    EXPECT_FALSE(stats.Rate(0, rate));
    stats.Update(1000, 0);
    EXPECT_FALSE(stats.Rate(0, rate));  // one sample in a window just begun
    for (int64_t t = 1; t < 40; ++t)
        stats.Update(1000, t);
    ASSERT_TRUE(stats.Rate(39, rate));
    EXPECT_EQ(rate, 8000000u);  // 1000 bytes a millisecond
    // Older samples leave the window; nothing at all leaves no rate.
    ASSERT_TRUE(stats.Rate(59, rate));
    EXPECT_EQ(rate, 4000000u);
    EXPECT_FALSE(stats.Rate(200, rate));
    // A shorter window counts only its own span.
    for (int64_t t = 300; t < 340; ++t)
        stats.Update(t < 330 ? 0 : 1000, t);
    ASSERT_TRUE(stats.SetWindowSize(10, 339));
    ASSERT_TRUE(stats.Rate(339, rate));
    EXPECT_EQ(rate, 8000000u);
    EXPECT_FALSE(stats.SetWindowSize(41, 339));
}

TEST(RateLimiter, RefusesWhatWouldPassTheMaximumAndCountsWhatItAllows)
{
    RateLimiter limiter;
    // Without a maximum or a measurement nothing is refused.
    EXPECT_TRUE(limiter.TryUseRate(100000, 0));
    limiter.SetMaxRate(800000);  // 100 bytes a millisecond
    EXPECT_TRUE(limiter.TryUseRate(1000, 1));
    EXPECT_FALSE(limiter.TryUseRate(1000, 2));
    // Offered twice the maximum for a second: about the maximum gets through.
    RateLimiter steady;
    steady.SetMaxRate(800000);
    uint64_t allowed = 0;
    for (int64_t t = 1000; t < 2000; ++t)
        allowed += steady.TryUseRate(200, t) ? 200 : 0;
    EXPECT_GT(allowed, 90000u);
    EXPECT_LT(allowed, 110000u);
    // The window follows the round-trip time up to 40 ms.
    EXPECT_TRUE(steady.SetWindowSize(100, 2000));
    EXPECT_TRUE(steady.SetWindowSize(20, 2000));
    EXPECT_FALSE(steady.SetWindowSize(0, 2000));
}
