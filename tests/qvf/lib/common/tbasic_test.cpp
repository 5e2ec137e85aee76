// Ticks and system time on a replaced clock source, system properties, the trace sink and the
// spin lock.
#include "qvf/lib/common/tbasic.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/spin_lock.h"

namespace {

// Installs a manual clock for the test's lifetime.
class ManualClockTest : public ::testing::Test {
protected:
    // TuSetClockSource hands back the source it replaces, so the fixture keeps that pointer and
    // TearDown puts it back before the clock member is destroyed.
    void SetUp() override { m_pOld = TuSetClockSource(&clock); }
    void TearDown() override { TuSetClockSource(m_pOld); }
    // Both start values are microseconds: 5000000 reads as tick 5000, and the second is the wall
    // clock, 1700000000 s plus 123456 us.
    CManualClockSource clock{5000000, 1700000000123456LL};

private:
    ITuClockSource *m_pOld = nullptr;
};

// The log callback is a plain function pointer and cannot carry state, so captured lines go into a
// global that the test clears first.
std::vector<std::pair<int, std::string>> g_lines;

void CaptureLine(int level, const char *line) { g_lines.emplace_back(level, line); }

}  // namespace

TEST_F(ManualClockTest, TicksAndSystemTimeFollowTheInstalledSource)
{
    // Initializing twice must leave the readings below as the installed source gives them.
    TuInitialize();
    TuInitialize();
    EXPECT_EQ(5000u, TuGetTickCount());
    EXPECT_EQ(5000u, tbasic_get_tick_count());
    EXPECT_EQ(1700000000123456LL, tbasic_get_system_time_micros());
    EXPECT_EQ(1700000000123LL, tbasic_get_system_time_millis());
    EXPECT_EQ(1700000000u, tbasic_get_system_time_secs());
    // The absolute tick is wall-clock milliseconds cut to 32 bits, unlike the tick count, which
    // follows the source's tick.
    EXPECT_EQ(static_cast<uint32_t>(1700000000123LL), TuGetAbsTickCount());
    // One advance moves both clocks: the tick goes from 5000 to 5250 and the wall milliseconds
    // from ...123 to ...373.
    clock.AdvanceMs(250);
    EXPECT_EQ(5250u, TuGetTickCount());
    EXPECT_EQ(5250u, TuGetCoarseTickCount());
    EXPECT_EQ(1700000000373LL, tbasic_get_system_time_millis());
}

TEST_F(ManualClockTest, TickDifferencesSurviveTheWrap)
{
    // 0x10 below the 32-bit limit, so advancing by 0x20 lands on 0x10; unsigned subtraction of the
    // two readings still yields 0x20.
    clock.SetTickMs(0xfffffff0u);
    uint32_t before = TuGetTickCount();
    clock.AdvanceMs(0x20);
    uint32_t after = TuGetTickCount();
    EXPECT_LT(after, before);  // the raw values wrapped
    EXPECT_EQ(0x20u, TuTickElapsed(after, before));
    EXPECT_EQ(0x20, TuTickDiff(after, before));
    EXPECT_EQ(-0x20, TuTickDiff(before, after));
}

TEST(SystemClock, RestoredSourceIsTheSystemsOwn)
{
    CManualClockSource manual;
    ITuClockSource *old = TuSetClockSource(&manual);
    EXPECT_EQ(&manual, TuSetClockSource(old));
    int64_t wall = tbasic_get_system_time_secs();
    EXPECT_GT(wall, 1600000000);  // a real wall clock again
    // The coarse tick is the same clock, behind by at most a kernel tick (10 ms at HZ=100).
    const uint32_t fineBefore = TuGetTickCount();
    // Read between two fine ticks, so it may not be ahead of the later one nor more than 10 ms
    // behind the earlier one.
    const uint32_t coarse = TuGetCoarseTickCount();
    const uint32_t fineAfter = TuGetTickCount();
    EXPECT_LE(TuTickDiff(coarse, fineAfter), 0);
    EXPECT_LE(TuTickDiff(fineBefore, coarse), 10);
}

TEST(SystemProperty, UnsetReadsZeroUnknownIdsAreIgnoredIncrementsAreAtomic)
{
    EXPECT_EQ(0, tbasic_get_system_property(200));
    tbasic_set_system_property(129, -1);
    EXPECT_EQ(-1, tbasic_get_system_property(129));
    // The ids lie below zero, exactly at the count and far past it; a set is dropped, and reads
    // and increments return 0.
    for (int id : {-1, int(TBASIC_PROPERTY_COUNT), 100000}) {
        tbasic_set_system_property(id, 5);
        EXPECT_EQ(0, tbasic_get_system_property(id));
        EXPECT_EQ(0, tbasic_inc_system_property(id, 1));
    }
    // Properties outlive a test, so the counter starts from a known zero and is cleared again at
    // the end.
    tbasic_set_system_property(65, 0);
    auto bump = [] {
        for (int i = 0; i < 100000; ++i)
            tbasic_inc_system_property(65, 1);
    };
    std::thread a(bump), b(bump);
    a.join();
    b.join();
    EXPECT_EQ(200000, tbasic_get_system_property(65));
    // The increment returns the new value, 200000 + 2, not the one before it.
    EXPECT_EQ(200002, tbasic_inc_system_property(65, 2));
    tbasic_set_system_property(65, 0);
    tbasic_set_system_property(129, 0);
}

TEST(Trace, LinesGoToTheInstalledSinkOneLineEach)
{
    g_lines.clear();
    TBasicLogCallback old = tbasic_set_log_callback(CaptureLine);
    tbaisc_printf(48, "Video FrameTs<%d>, Delay:%d @ %d\n", 40, 5, 1000);
    std::string longText(5000, 'x');
    tbaisc_printf(48, "%s", longText.c_str());
    EXPECT_EQ(CaptureLine, tbasic_set_log_callback(old));
    // The old sink is back by now, so this line must not reach g_lines, whose size stays 2.
    tbaisc_printf(48, "to stderr");
    ASSERT_EQ(2u, g_lines.size());
    EXPECT_EQ(48, g_lines[0].first);
    // The trailing newline of the format is gone from what the sink receives.
    EXPECT_EQ("Video FrameTs<40>, Delay:5 @ 1000", g_lines[0].second);
    EXPECT_LT(g_lines[1].second.size(), longText.size());  // cut, not overrun
}

TEST(SpinLock, GuardKeepsTwoThreadsOutOfEachOther)
{
    CSpinLock lock;
    // Deliberately not atomic: without mutual exclusion, overlapping increments would get lost and
    // the sum fall short of 400000.
    int64_t counter = 0;
    auto work = [&] {
        for (int i = 0; i < 200000; ++i) {
            CSpinLockGuard guard(lock);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(400000, counter);
    // Succeeds only if every guard released the lock when its scope ended.
    EXPECT_TRUE(lock.TryLock());
    EXPECT_FALSE(lock.TryLock());  // not re-entrant
    lock.Unlock();
}

TEST_F(ManualClockTest, MediaClockCountsMillisecondsOfTheTickClock)
{
    // Created after SetUp installed the manual clock, because its time counts from construction.
    CMediaClock *mc = new CMediaClock;
    clock.AdvanceMs(1234);
    EXPECT_EQ(1234, mc->GetTime());
    mc->Reset();
    clock.AdvanceMs(5);
    EXPECT_EQ(5, mc->GetTime());
    mc->Release();
}
