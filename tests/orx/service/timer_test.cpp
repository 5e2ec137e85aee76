// Task timers counted in ticks, and the timer driver that hands the ticks out.
#include "orx/service/orx_timer.h"
#include "orx/service/task_timer_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "support/orx_test_tasks.h"

using namespace orx_test;

namespace {

// Drives COrxServiceTimerManager by hand, one Expire call per tick, and CTaskTimerDriver both by
// hand and from its thread. The handlers log their firings and run a test-supplied function inside
// the callback, which is how the tests change the schedule in the middle of a pass. Tests that log
// ticks point the handler at their own loop variable, which has to be advanced before Expire.
// ExpectConsistent checks the slot table after such changes, and the scripted cases reduce a whole
// run to one string to compare.
class CCountingHandler : public COrxServiceTimerHandler {
public:
    int OnTimeOut() override
    {
        ++fired;
        firedAt.push_back(*tick);
        // Taken before onFire runs, so it shows the state the manager left on entry to the
        // callback: -1 means the handler was already unscheduled.
        slotInCallback = GetSlotIndex();
        if (onFire)
            onFire(this);
        return 0;
    }
    int fired = 0;
    std::vector<int> firedAt;
    // -2 is neither a slot nor the unscheduled mark -1, so a handler that has not fired can be
    // told apart.
    int slotInCallback = -2;
    // Points at a shared zero by default, which gives OnTimeOut something to read in tests that do
    // not log ticks.
    const int *tick = &s_noTick;
    std::function<void(CCountingHandler *)> onFire;
    static int s_noTick;
};
int CCountingHandler::s_noTick = 0;

// Every scheduled handler sits at its own slot, nothing else does.
void ExpectConsistent(const COrxServiceTimerManager &m)
{
    for (uint32_t i = 0; i < m.GetUsedCount(); ++i) {
        // A failed ASSERT leaves this helper but not the calling test; it also keeps the next line
        // from using a null handler.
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
    // With interval 3 the firings are 3, 6 and 9; the next would be 12, past the loop's ten
    // passes.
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
        // After ten ticks the one-shot is unscheduled, while the repeating handlers stay
        // scheduled, even the one with interval 0 that did not fire.
        EXPECT_EQ(c.repeat, h.IsValidTimerHandler()) << "interval " << c.interval;
    }
}

TEST(TimerManager, OneShotIsUnscheduledBeforeItsCallbackAndMayRescheduleItself)
{
    COrxServiceTimerManager m;
    int tick = 0;
    CCountingHandler h;
    h.tick = &tick;
    // OnTimeOut raises fired before calling this, so firings 1 and 2 re-arm and the third does
    // not, which gives ticks 2, 4 and 6. Re-arming works because the handler is already
    // unscheduled here; SetTimer on a scheduled handler would change nothing.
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
    // One tick had passed before the reset. Had it been kept, this pass would reach 2 and fire;
    // with the count restarted it reaches 1.
    m.Expire();
    EXPECT_EQ(0, h.fired);
    m.Expire();
    EXPECT_EQ(1, h.fired);
    EXPECT_EQ(0, m.CancelTimer(&h));
    // Cancelling puts the handler back to its unscheduled state, slot -1 and interval 0, so a
    // second cancel is refused with -1.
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
    // The handler moved from slot 9 to slot 5 must still get its turn, and the one cancelled
    // before its turn must not.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(i == 5 ? 0 : 1, hs[i]->fired) << i;
    EXPECT_EQ(0, late.fired);
    ExpectConsistent(m);
    // Without its callback hs[0] leaves the schedule alone, so the second pass shows plain firing
    // after the changes.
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
    // The 257th handler is the first that does not fit in 256 slots.
    for (int i = 0; i < 257; ++i) {
        hs.emplace_back(new CCountingHandler);
        m.SetTimer(hs.back().get(), 1, true);
    }
    EXPECT_EQ(512u, m.GetCapacity());
    // A pass over all 257 shows that handlers scheduled before the growth are still reached after
    // it.
    m.Expire();
    for (auto &h : hs)
        EXPECT_EQ(1, h->fired);
}

// Handlers that schedule and cancel each other at random inside their callbacks: in every
// pass each handler that was scheduled when the pass began and not cancelled before its turn
// fires exactly once, and none scheduled during the pass fires in it.
TEST(TimerManager, RandomChurnInsideCallbacksKeepsEveryPassExact)
{
    // The fixed seed repeats the same churn on each run, so a failing pass can be reproduced.
    std::mt19937 rng(12345);
    COrxServiceTimerManager m;
    const int N = 40;
    std::vector<std::unique_ptr<CCountingHandler>> hs;
    for (int i = 0; i < N; ++i)
        hs.emplace_back(new CCountingHandler);
    std::set<CCountingHandler *> atStart, cancelled, added;
    std::map<CCountingHandler *, int> firedInPass;
    // Half of the handlers start scheduled, so the callbacks find candidates both to cancel and to
    // schedule.
    for (int i = 0; i < N; i += 2)
        m.SetTimer(hs[i].get(), 1, true);
    for (auto &h : hs) {
        h->onFire = [&](CCountingHandler *self) {
            // Counted before the random actions, so a handler that cancels itself here already
            // counts as fired and is not excused below.
            ++firedInPass[self];
            for (int k = 0; k < 3; ++k) {
                // The pick may be the firing handler itself, which covers cancelling and re-arming
                // from its own callback.
                CCountingHandler *other = hs[rng() % N].get();
                int what = rng() % 3;
                if (what == 0 && other->IsValidTimerHandler()) {
                    // Only a cancel that comes before the handler's turn excuses it from firing in
                    // this pass.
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
            // A pass adds one to the count and then compares: a handler with interval 2 and
            // elapsed 1 is due now, one with elapsed 0 is not. The snapshot has to be taken before
            // Expire, since the callbacks change the schedule.
            if (h->GetElapsed() + 1 == h->GetTimerInterval())
                atStart.insert(h);  // due in this pass
        }
        m.Expire();
        for (auto &kv : firedInPass) {
            EXPECT_EQ(1, kv.second) << "pass " << pass;
            // A handler that fires without being in the snapshot was either not due or was
            // scheduled during the pass.
            EXPECT_TRUE(atStart.count(kv.first)) << "pass " << pass;
        }
        for (CCountingHandler *h : atStart) {
            if (!cancelled.count(h)) {
                EXPECT_TRUE(firedInPass.count(h)) << "pass " << pass << " skipped a due handler";
            }
        }
        ExpectConsistent(m);
        // One-shots and cancels drain the schedule, so it is refilled before it runs dry. Handlers
        // still scheduled keep their settings, because SetTimer leaves them unchanged.
        if (m.GetUsedCount() < 5) {
            for (int i = 0; i < N; i += 3)
                m.SetTimer(hs[i].get(), 1, true);
        }
    }
}

// What handlers do inside their callbacks, written as steps; the handlers fire on hand-driven
// ticks and each case compares the log of firings ("tick:name").
namespace {

// One scripted action. {'A', 2, 'c', 'B', 0, false} cancels B inside A's second callback, while
// {'-', 2, 'c', 'B', 0, false} cancels it just before the pass of tick 2.
struct TimerStep {
    char by;     // the handler whose callback acts; '-' for the test itself before tick `at`
    int at;      // that handler's n-th firing, or the tick
    char op;     // 's' SetTimer, 'c' CancelTimer, 'r' ResetInterval, 'i' SetTimerInterval, 'o' repeat off
    char target;
    // Used by 's', 'r' and 'i'; the other operations ignore it.
    unsigned ticks;
    // Read by 's' only.
    bool repeat;
};

struct TimerCase {
    const char *what;
    std::vector<TimerStep> steps;  // steps by '-' at tick 0 arm the handlers before the first tick
    int ticks;
    const char *fired;
};

// Unlike CCountingHandler it calls onFire without testing it, and an empty std::function throws
// when called, so the function must be set before the first firing.
class CScriptedHandler : public COrxServiceTimerHandler {
public:
    int OnTimeOut() override
    {
        ++fired;
        onFire(this);
        return 0;
    }
    char name = '?';
    int fired = 0;
    std::function<void(CScriptedHandler *)> onFire;
};

// Plays one case and returns its firing log. It creates the handlers named as targets, gives each
// a callback that logs and then applies the matching steps, and runs the ticks with a slot check
// after each.
std::string RunTimerCase(const TimerCase &c)
{
    COrxServiceTimerManager m;
    // Map nodes do not move when others are inserted, so the pointers handed to the manager stay
    // valid.
    std::map<char, CScriptedHandler> hs;
    std::string log;
    int tick = 0;
    auto apply = [&](const TimerStep &s) {
        CScriptedHandler *t = &hs[s.target];
        switch (s.op) {
        case 's': m.SetTimer(t, s.ticks, s.repeat); break;
        case 'c': m.CancelTimer(t); break;
        case 'r': m.ResetInterval(t, s.ticks); break;
        // This goes to the handler itself instead of through the manager, and the cases expect the
        // count to be kept, where 'r' restarts it.
        case 'i': t->SetTimerInterval(s.ticks); break;
        case 'o': t->SetTimerRepeat(false); break;
        }
    };
    // Creates every target up front, so the next loop can give a callback to each handler that a
    // step may schedule.
    for (const TimerStep &s : c.steps)
        hs[s.target].name = s.target;
    for (auto &kv : hs) {
        kv.second.onFire = [&](CScriptedHandler *self) {
            // Logged before the steps run, so the entry order is the firing order whatever the
            // steps then change.
            log += (log.empty() ? "" : " ") + std::to_string(tick) + ":" + self->name;
            for (const TimerStep &s : c.steps)
                if (s.by == self->name && s.at == self->fired)
                    apply(s);
        };
    }
    // Tick 0 applies the arming steps without a pass. On later ticks the test's own steps come
    // before Expire, so a cancel at tick 2 already stops the firing of tick 2.
    for (tick = 0; tick <= c.ticks; ++tick) {
        for (const TimerStep &s : c.steps)
            if (s.by == '-' && s.at == tick)
                apply(s);
        if (tick > 0)
            m.Expire();
        ExpectConsistent(m);
    }
    return log;
}

} // namespace

TEST(TimerManager, OrderKillAndReArmInsideCallbacks)
{
    // Three traces help to read the strings. In the reset case A's second firing resets B to 2 at
    // tick 2, so B fires at 4 and 6; C fires at 2 and resets itself to 3, so it fires again at 5.
    // In the short-interval case the count is 3 when the interval drops to 2, and the next pass
    // makes it 4, so a count past the interval must fire as well as an equal one. In the
    // repeat-off case A still fires at 3, so the flag is consulted before the callback runs.
    const TimerCase cases[] = {
        {"handlers due on one tick fire in the order they were scheduled",
         {{'-', 0, 's', 'A', 2, true}, {'-', 0, 's', 'B', 1, true}, {'-', 0, 's', 'C', 2, true}},
         4, "1:B 2:A 2:B 2:C 3:B 4:A 4:B 4:C"},
        {"that order survives cancels between ticks",
         {{'-', 0, 's', 'A', 1, true}, {'-', 0, 's', 'B', 1, true}, {'-', 0, 's', 'C', 1, true},
          {'-', 0, 's', 'D', 1, true}, {'-', 2, 'c', 'A', 0, false}},
         2, "1:A 1:B 1:C 1:D 2:B 2:C 2:D"},
        {"a handler cancelled by an earlier one of the same tick does not fire",
         {{'-', 0, 's', 'A', 1, true}, {'-', 0, 's', 'B', 1, true}, {'-', 0, 's', 'C', 1, true},
          {'A', 1, 'c', 'C', 0, false}},
         2, "1:A 1:B 2:A 2:B"},
        {"a later handler cancelling one that already fired stops it from the next tick",
         {{'-', 0, 's', 'A', 1, true}, {'-', 0, 's', 'B', 1, true}, {'B', 1, 'c', 'A', 0, false}},
         2, "1:A 1:B 2:B"},
        {"a repeating handler cancelling itself fires once",
         {{'-', 0, 's', 'A', 1, true}, {'-', 0, 's', 'B', 2, true}, {'A', 1, 'c', 'A', 0, false}},
         4, "1:A 2:B 4:B"},
        {"a one-shot handler re-arms itself from its callback",
         {{'-', 0, 's', 'A', 2, false}, {'A', 1, 's', 'A', 3, false}, {'A', 2, 's', 'A', 1, true}},
         8, "2:A 5:A 6:A 7:A 8:A"},
        {"a repeating handler resetting its own interval counts from that tick",
         {{'-', 0, 's', 'A', 2, true}, {'A', 1, 'r', 'A', 3, false}},
         9, "2:A 5:A 8:A"},
        {"a reset of another handler counts from the tick of the reset, fired or not",
         {{'-', 0, 's', 'A', 1, true}, {'-', 0, 's', 'B', 2, true}, {'-', 0, 's', 'C', 2, true},
          {'A', 2, 'r', 'B', 2, false}, {'A', 2, 'c', 'A', 0, false}, {'C', 1, 'r', 'C', 3, false}},
         6, "1:A 2:A 2:C 4:B 5:C 6:B"},
        {"cancelled and scheduled again inside a callback: first counted by the next tick",
         {{'-', 0, 's', 'A', 1, true}, {'-', 0, 's', 'B', 1, true}, {'A', 1, 'c', 'B', 0, false},
          {'A', 1, 's', 'B', 1, true}},
         2, "1:A 2:A 2:B"},
        {"a handler scheduled inside a callback with interval 1 fires on the next tick",
         {{'-', 0, 's', 'A', 1, false}, {'A', 1, 's', 'C', 1, false}},
         3, "1:A 2:C"},
        {"repeat switched off inside its own callback: fires once more, then unscheduled",
         {{'-', 0, 's', 'A', 1, true}, {'A', 2, 'o', 'A', 0, false}},
         5, "1:A 2:A 3:A"},
        {"a longer interval set on a counting handler keeps its count",
         {{'-', 0, 's', 'A', 2, true}, {'-', 2, 'i', 'A', 4, false}},
         8, "4:A 8:A"},
        {"an interval shorter than the count fires on the next tick",
         {{'-', 0, 's', 'A', 5, true}, {'-', 4, 'i', 'A', 2, false}},
         6, "4:A 6:A"},
        {"interval 0 never fires; ResetInterval on an unscheduled handler arms it one-shot",
         {{'-', 0, 's', 'Z', 0, true}, {'-', 2, 'r', 'A', 2, false}},
         8, "3:A"},
    };
    for (const TimerCase &c : cases)
        EXPECT_EQ(c.fired, RunTimerCase(c)) << c.what;
}

// Many handlers at once, due over a spread of ticks: each one-shot fires exactly once, on the
// tick its interval names, while a near repeating one keeps its own beat.
TEST(TimerManager, ManyHandlersEachFireOnTheirOwnTick)
{
    COrxServiceTimerManager m;
    int tick = 0;
    std::vector<std::unique_ptr<CCountingHandler>> hs;
    for (int i = 0; i < 20000; ++i) {
        hs.emplace_back(new CCountingHandler);
        hs.back()->tick = &tick;
        // 7919 shares no factor with 1000, so the remainders cover 0 to 999 evenly, 20 handlers
        // each. For i = 1 the interval is 2919; all lie between 2000 and 2999.
        m.SetTimer(hs.back().get(), 2000 + (i * 7919) % 1000, false);
    }
    CCountingHandler near;
    m.SetTimer(&near, 3, true);
    for (tick = 1; tick <= 1999; ++tick)
        m.Expire();
    // 1999 / 3 rounds down to 666 firings.
    EXPECT_EQ(666, near.fired);
    EXPECT_EQ(20001u, m.GetUsedCount());
    // Its interval is 2595, so it has not fired, yet its elapsed count must show all 1999 passes.
    EXPECT_EQ(1999u, hs[5]->GetElapsed());
    // Continues at tick 2000, where the previous loop left the variable, and runs past the last
    // one-shot at 2999.
    for (; tick <= 3000; ++tick)
        m.Expire();
    EXPECT_EQ(1u, m.GetUsedCount());
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ((std::vector<int>{2000 + (i * 7919) % 1000}), hs[i]->firedAt) << i;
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
    // One control message has arrived for each Tick.
    EXPECT_EQ((std::vector<uint32_t>{5, 5}), a.ctrls);
    // append is false when the tick is posted, so it goes ahead of messages already queued.
    EXPECT_FALSE(a.appends[0]);
    EXPECT_EQ(0, driver.UnRegist(&a));
    EXPECT_EQ(-1, a.GetTimerDriverSlot());
    EXPECT_EQ(0, b.GetTimerDriverSlot());  // the last moved into the hole
    // Unregistering a task that was not registered is accepted and leaves the others in place.
    EXPECT_EQ(0, driver.UnRegist(&never));
    driver.Tick();
    // The third tick reaches b alone.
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
        // stop is looked at between rounds, so each round ends with all eight tasks unregistered
        // before the vector destroys them.
        while (!stop.load()) {
            for (auto &t : tasks)
                driver.Regist(t.get());
            for (auto &t : tasks)
                driver.UnRegist(t.get());
        }
    });
    // A driver that waited for a quiet period would never tick here.
    EXPECT_TRUE(WaitFor([&] { return driver.GetTickCount() >= 10; }, 5000));
    // The churn thread is joined first, so nothing registers with the driver while it is being
    // stopped.
    stop.store(true);
    churn.join();
    driver.Stop();
    EXPECT_EQ(0, driver.UnRegist(&ticked));
    std::lock_guard<std::mutex> g(ticked.mutex);
    // More ticks may arrive between the wait and Stop, so this is a lower bound.
    EXPECT_GE(ticked.ctrls.size(), 10u);
}
