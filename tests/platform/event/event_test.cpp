// Event objects on eventfd: manual and auto reset, multi-waits, cross-thread wake-up.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <poll.h>

#include "platform/event/orx_event.h"

namespace {

// Owns n events, all created unsignalled, and closes them when the scope ends, also when an ASSERT
// leaves the test early.
struct Events {
    std::vector<ORX_EVENT> ev;
    Events(unsigned n, bool manual)
    {
        for (unsigned i = 0; i < n; ++i)
            ev.push_back(OrxCreateEvent(manual, false));
    }
    ~Events()
    {
        for (ORX_EVENT e : ev)
            OrxCloseEvent(e);
    }
};

} // namespace

TEST(OrxEvent, ManualResetStaysSignalledUntilReset)
{
    ORX_EVENT e = OrxCreateEvent(true, false);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(OrxIsManualResetEvent(e));
    // A timeout of 0 looks at the state without blocking.
    EXPECT_EQ(OrxWaitForEvent(e, 0), ORX_WAIT_TIMEOUT);
    EXPECT_EQ(OrxSetEvent(e), 0);
    // Setting a signalled event succeeds too. Both waits after it pass, because a wait does not
    // use up a manual event.
    EXPECT_EQ(OrxSetEvent(e), 0);
    EXPECT_EQ(OrxWaitForEvent(e, 0), 0);
    EXPECT_EQ(OrxWaitForEvent(e, 0), 0);
    // The poll returns the number of ready descriptors, so 1 means the event's descriptor is
    // readable.
    pollfd p = {OrxEventFd(e), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 1); // the reactor can poll it beside sockets
    EXPECT_EQ(OrxResetEvent(e), 0);
    EXPECT_EQ(OrxResetEvent(e), 0); // resetting a reset event is fine
    EXPECT_EQ(OrxWaitForEvent(e, 0), ORX_WAIT_TIMEOUT);
    EXPECT_EQ(OrxCloseEvent(e), 0);
    EXPECT_EQ(OrxCloseEvent(nullptr), 0);
}

TEST(OrxEvent, AutoResetWakesOnceAndInitialStateCounts)
{
    ORX_EVENT e = OrxCreateEvent(false, true);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(OrxIsManualResetEvent(e));
    // The event was created signalled, so the first wait passes without a set and uses the signal
    // up; the second one times out.
    EXPECT_EQ(OrxWaitForEvent(e, 0), 0);
    EXPECT_EQ(OrxWaitForEvent(e, 0), ORX_WAIT_TIMEOUT);
    OrxSetEvent(e);
    OrxSetEvent(e); // two sets before a wait still wake one wait
    EXPECT_EQ(OrxWaitForEvent(e, 0), 0);
    EXPECT_EQ(OrxWaitForEvent(e, 0), ORX_WAIT_TIMEOUT);
    OrxCloseEvent(e);
}

TEST(OrxEvent, MultiWaitGivesTheLowestSignalledIndex)
{
    Events manual(5, true), autos(3, false);
    EXPECT_EQ(OrxWaitForEvents(manual.ev.data(), 5, 0), ORX_WAIT_TIMEOUT);
    OrxSetEvent(manual.ev[3]);
    OrxSetEvent(manual.ev[1]);
    // Event 3 was set before event 1, yet the answer is 1: the index decides, not the order of the
    // sets.
    EXPECT_EQ(OrxWaitForEvents(manual.ev.data(), 5, 0), 1);
    OrxResetEvent(manual.ev[1]);
    // Still signalled, so the wait that returned 1 has not touched it.
    EXPECT_EQ(OrxWaitForEvents(manual.ev.data(), 5, 0), 3);

    OrxSetEvent(autos.ev[2]);
    EXPECT_EQ(OrxWaitForEvents(autos.ev.data(), 3, 0), 2);
    EXPECT_EQ(OrxWaitForEvents(autos.ev.data(), 3, 0), ORX_WAIT_TIMEOUT); // taken by the wait

    // 64 events are accepted and the highest index, 63, can be returned; the next test has 65
    // refused.
    Events many(64, true);
    OrxSetEvent(many.ev[63]);
    EXPECT_EQ(OrxWaitForEvents(many.ev.data(), 64, 0), 63);
}

TEST(OrxEvent, BadArgumentsFail)
{
    Events some(65, true);
    EXPECT_EQ(OrxWaitForEvents(some.ev.data(), 0, 0), ORX_WAIT_FAILED);
    EXPECT_EQ(OrxWaitForEvents(some.ev.data(), 65, 0), ORX_WAIT_FAILED);
    EXPECT_EQ(OrxWaitForEvents(nullptr, 1, 0), ORX_WAIT_FAILED);
    // One null among the handles fails the whole wait, although the first handle is good.
    ORX_EVENT with_null[2] = {some.ev[0], nullptr};
    EXPECT_EQ(OrxWaitForEvents(with_null, 2, 0), ORX_WAIT_FAILED);
    // Cleared first, so the EINVAL read below must come from the failed set.
    errno = 0;
    EXPECT_EQ(OrxSetEvent(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(OrxResetEvent(nullptr), -1);
    EXPECT_EQ(OrxEventFd(nullptr), -1);
}

TEST(OrxEvent, WaiterOnAnotherThreadWakesAndTimedWaitEnds)
{
    ORX_EVENT e = OrxCreateEvent(true, false);
    // Starts at a value no check expects, and is read after the join, so the two threads do not
    // race for it.
    int rc = 99;
    std::thread waiter([&] { rc = OrxWaitForEvent(e, -1); });
    // Gives the waiter time to block. If it is late the test still passes, as a manual event stays
    // set.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    OrxSetEvent(e);
    waiter.join();
    EXPECT_EQ(rc, 0);

    OrxResetEvent(e);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OrxWaitForEvent(e, 30), ORX_WAIT_TIMEOUT);
    // Leaves 5 ms of slack below the 30 ms asked for.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    OrxCloseEvent(e);
}

TEST(OrxEvent, AutoResetHandsEachSetToOneOfSeveralWaiters)
{
    ORX_EVENT e = OrxCreateEvent(false, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            // The limit turns a lost wake-up into a count below 4 rather than a test that hangs.
            if (OrxWaitForEvent(e, 5000) == 0)
                ++woken;
        });
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        OrxSetEvent(e);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Sets that come before a wait takes them merge into one. Each round therefore waits until
        // i + 1 waiters have woken before the next set.
        while (woken.load() < i + 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    for (auto &t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 4);
    OrxCloseEvent(e);
}

TEST(OrxEvent, EdgeWatchedEventKeepsItsStateInMemory)
{
    Events auto_reset(1, false);
    // Watching by edge is refused for an auto-reset event and for null.
    EXPECT_EQ(OrxWatchEventByEdge(auto_reset.ev[0]), -1);
    EXPECT_EQ(OrxWatchEventByEdge(nullptr), -1);

    Events manual(1, true);
    ORX_EVENT e = manual.ev[0];
    ASSERT_EQ(OrxWatchEventByEdge(e), 0);
    EXPECT_FALSE(OrxIsEventSignalled(e));
    EXPECT_EQ(OrxSetEvent(e), 0);
    EXPECT_EQ(OrxSetEvent(e), 0);
    EXPECT_TRUE(OrxIsEventSignalled(e));
    EXPECT_EQ(OrxWaitForEvent(e, 0), 0);
    EXPECT_EQ(OrxWaitForEvent(e, 0), 0);
    // A reset leaves the descriptor as it was: the waits must go by the state, not by it.
    EXPECT_EQ(OrxResetEvent(e), 0);
    EXPECT_FALSE(OrxIsEventSignalled(e));
    // The descriptor may still look readable from the earlier sets, so a wait that trusted it
    // would return 0 here instead of timing out.
    EXPECT_EQ(OrxWaitForEvent(e, 20), ORX_WAIT_TIMEOUT);
    // Set again after the reset: it wakes a waiter on another thread.
    std::thread setter([e] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        OrxSetEvent(e);
    });
    // May begin before or after the set on the other thread; both ways must end in 0.
    EXPECT_EQ(OrxWaitForEvent(e, 5000), 0);
    setter.join();
    EXPECT_TRUE(OrxIsEventSignalled(e));
}
