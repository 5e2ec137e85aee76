// Task timers counted in ticks, and the timer driver that hands the ticks out.
#include "orx/service/orx_timer.h"
#include "orx/service/task_timer_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "support/orx_test_tasks.h"

using namespace orx_test;

namespace {

class CCountingHandler : public COrxServiceTimerHandler {
public:
    int OnTimeOut() override
    {
        ++fired;
        firedAt.push_back(*tick);
        slotInCallback = GetSlotIndex();
        if (onFire)
            onFire(this);
        return 0;
    }
    int fired = 0;
    std::vector<int> firedAt;
    int slotInCallback = -2;
    const int *tick = &s_noTick;
    std::function<void(CCountingHandler *)> onFire;
    static int s_noTick;
};
int CCountingHandler::s_noTick = 0;

// Every scheduled handler sits at its own slot, nothing else does.
void ExpectConsistent(const COrxServiceTimerManager &m)
{
    for (uint32_t i = 0; i < m.GetUsedCount(); ++i) {
        ASSERT_NE(nullptr, m.GetHandler(i)) << i;
        EXPECT_EQ(static_cast<int32_t>(i), m.GetHandler(i)->GetSlotIndex());
    }
}

} // namespace

TEST(TimerManager, IntervalsRepeatAndZeroNeverFires)
{
    struct Case {
        unsigned interval;
        bool repeat;
        std::vector<int> fires;  // within ticks 1..10
    };
    const Case cases[] = {
        {1, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {3, true, {3, 6, 9}},
        {4, false, {4}},
        {0, true, {}},
    };
    for (const Case &c : cases) {
        COrxServiceTimerManager m;
        int tick = 0;
        CCountingHandler h;
        h.tick = &tick;
        ASSERT_EQ(0, m.SetTimer(&h, c.interval, c.repeat));
        for (tick = 1; tick <= 10; ++tick)
            m.Expire();
        EXPECT_EQ(c.fires, h.firedAt) << "interval " << c.interval;
        EXPECT_EQ(c.repeat, h.IsValidTimerHandler()) << "interval " << c.interval;
    }
}

TEST(TimerManager, OneShotIsUnscheduledBeforeItsCallbackAndMayRescheduleItself)
{
    COrxServiceTimerManager m;
    int tick = 0;
    CCountingHandler h;
    h.tick = &tick;
    h.onFire = [&](CCountingHandler *self) {
        if (self->fired < 3)
            m.SetTimer(self, 2, false);
    };
    m.SetTimer(&h, 2, false);
    for (tick = 1; tick <= 10; ++tick)
        m.Expire();
    EXPECT_EQ(-1, h.slotInCallback);
    EXPECT_EQ((std::vector<int>{2, 4, 6}), h.firedAt);
    EXPECT_TRUE(h.IsInValidTimerHandler());
    EXPECT_EQ(0u, m.GetUsedCount());
}

TEST(TimerManager, SchedulingTwiceCancelAndResetInterval)
{
    COrxServiceTimerManager m;
    CCountingHandler h, loose;
    m.SetTimer(&h, 5, true);
    m.SetTimer(&h, 1, false);  // already scheduled: unchanged
    EXPECT_EQ(5u, h.GetTimerInterval());
    EXPECT_TRUE(h.IsTimerRepeat());
    EXPECT_EQ(-1, m.CancelTimer(&loose));
    m.Expire();
    m.ResetInterval(&h, 2);  // restarts the count
    m.Expire();
    EXPECT_EQ(0, h.fired);
    m.Expire();
    EXPECT_EQ(1, h.fired);
    EXPECT_EQ(0, m.CancelTimer(&h));
    EXPECT_EQ(-1, h.GetSlotIndex());
    EXPECT_EQ(0u, h.GetTimerInterval());
    EXPECT_EQ(-1, m.CancelTimer(&h));

    m.ResetInterval(&loose, 1);  // not scheduled: scheduled one-shot
    EXPECT_TRUE(loose.IsValidTimerHandler());
    EXPECT_FALSE(loose.IsTimerRepeat());
    m.Expire();
    EXPECT_EQ(1, loose.fired);
    EXPECT_EQ(0u, m.GetUsedCount());
}

TEST(TimerManager, CancellingDuringAPassNeverSkipsAHandler)
{
    COrxServiceTimerManager m;
    std::vector<std::unique_ptr<CCountingHandler>> hs;
    for (int i = 0; i < 10; ++i) {
        hs.emplace_back(new CCountingHandler);
        m.SetTimer(hs.back().get(), 1, true);
    }
    CCountingHandler late;
    hs[0]->onFire = [&](CCountingHandler *) {
        m.CancelTimer(hs[5].get());  // the last handler moves into slot 5, still unvisited
        m.SetTimer(&late, 1, true);  // scheduled during the pass: visited from the next one
    };
    m.Expire();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(i == 5 ? 0 : 1, hs[i]->fired) << i;
    EXPECT_EQ(0, late.fired);
    ExpectConsistent(m);
    hs[0]->onFire = nullptr;
    m.Expire();
    EXPECT_EQ(1, late.fired);
    EXPECT_EQ(2, hs[9]->fired);
    ExpectConsistent(m);
}

TEST(TimerManager, GrowsBy256)
{
    COrxServiceTimerManager m;
    std::vector<std::unique_ptr<CCountingHandler>> hs;
    EXPECT_EQ(256u, m.GetCapacity());
    for (int i = 0; i < 257; ++i) {
        hs.emplace_back(new CCountingHandler);
        m.SetTimer(hs.back().get(), 1, true);
    }
    EXPECT_EQ(512u, m.GetCapacity());
    m.Expire();
    for (auto &h : hs)
        EXPECT_EQ(1, h->fired);
}

// Handlers that schedule and cancel each other at random inside their callbacks: in every
// pass each handler that was scheduled when the pass began and not cancelled before its turn
// fires exactly once, and none scheduled during the pass fires in it.
TEST(TimerManager, RandomChurnInsideCallbacksKeepsEveryPassExact)
{
    std::mt19937 rng(12345);
    COrxServiceTimerManager m;
    const int N = 40;
    std::vector<std::unique_ptr<CCountingHandler>> hs;
    for (int i = 0; i < N; ++i)
        hs.emplace_back(new CCountingHandler);
    std::set<CCountingHandler *> atStart, cancelled, added;
    std::map<CCountingHandler *, int> firedInPass;
    for (int i = 0; i < N; i += 2)
        m.SetTimer(hs[i].get(), 1, true);
    for (auto &h : hs) {
        h->onFire = [&](CCountingHandler *self) {
            ++firedInPass[self];
            for (int k = 0; k < 3; ++k) {
                CCountingHandler *other = hs[rng() % N].get();
                int what = rng() % 3;
                if (what == 0 && other->IsValidTimerHandler()) {
                    if (!firedInPass.count(other))
                        cancelled.insert(other);
                    m.CancelTimer(other);
                } else if (what == 1 && other->IsInValidTimerHandler()) {
                    m.SetTimer(other, 1 + rng() % 2, rng() % 2);
                    added.insert(other);
                }
            }
        };
    }
    for (int pass = 0; pass < 300; ++pass) {
        atStart.clear();
        cancelled.clear();
        added.clear();
        firedInPass.clear();
        for (uint32_t i = 0; i < m.GetUsedCount(); ++i) {
            auto *h = static_cast<CCountingHandler *>(m.GetHandler(i));
            if (h->GetElapsed() + 1 == h->GetTimerInterval())
                atStart.insert(h);  // due in this pass
        }
        m.Expire();
        for (auto &kv : firedInPass) {
            EXPECT_EQ(1, kv.second) << "pass " << pass;
            EXPECT_TRUE(atStart.count(kv.first)) << "pass " << pass;
        }
        for (CCountingHandler *h : atStart) {
            if (!cancelled.count(h)) {
                EXPECT_TRUE(firedInPass.count(h)) << "pass " << pass << " skipped a due handler";
            }
        }
        ExpectConsistent(m);
        if (m.GetUsedCount() < 5) {
            for (int i = 0; i < N; i += 3)
                m.SetTimer(hs[i].get(), 1, true);
        }
    }
}

// ---------------------------------------------------------------- timer driver

TEST(TaskTimerDriver, ManualTicksGoToTheFrontOfRegisteredTasks)
{
    CTaskTimerDriver driver(CTaskTimerDriver::MANUAL_TICKS);
    CFakeTask a, b, never;
    ASSERT_EQ(0, driver.Regist(&a));
    ASSERT_EQ(0, driver.Regist(&b));
    EXPECT_EQ(1, b.GetTimerDriverSlot());
    driver.Tick();
    driver.Tick();
    EXPECT_EQ((std::vector<uint32_t>{5, 5}), a.ctrls);
    EXPECT_FALSE(a.appends[0]);
    EXPECT_EQ(0, driver.UnRegist(&a));
    EXPECT_EQ(-1, a.GetTimerDriverSlot());
    EXPECT_EQ(0, b.GetTimerDriverSlot());  // the last moved into the hole
    EXPECT_EQ(0, driver.UnRegist(&never));
    driver.Tick();
    EXPECT_EQ(2u, a.ctrls.size());
    EXPECT_EQ(3u, b.ctrls.size());
    EXPECT_EQ(1u, driver.GetTaskCount());
}

TEST(TaskTimerDriver, TicksKeepTheirPeriodUnderRegistrationChurn)
{
    // A 20 ms period stands in for the node's second.
    CTaskTimerDriver driver(CTaskTimerDriver::THREAD_TICKS, 20);
    CFakeTask ticked;
    ASSERT_EQ(0, driver.Regist(&ticked));
    ASSERT_EQ(0, driver.Start());
    std::atomic<bool> stop(false);
    std::thread churn([&] {
        std::vector<std::unique_ptr<CFakeTask>> tasks;
        for (int i = 0; i < 8; ++i)
            tasks.emplace_back(new CFakeTask);
        while (!stop.load()) {
            for (auto &t : tasks)
                driver.Regist(t.get());
            for (auto &t : tasks)
                driver.UnRegist(t.get());
        }
    });
    // A driver that waited for a quiet period would never tick here.
    EXPECT_TRUE(WaitFor([&] { return driver.GetTickCount() >= 10; }, 5000));
    stop.store(true);
    churn.join();
    driver.Stop();
    EXPECT_EQ(0, driver.UnRegist(&ticked));
    std::lock_guard<std::mutex> g(ticked.mutex);
    EXPECT_GE(ticked.ctrls.size(), 10u);
}
