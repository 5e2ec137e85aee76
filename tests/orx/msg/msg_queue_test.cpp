// Message queues: admission, order, wrap-around, deactivation and many producers.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <type_traits>
#include <thread>
#include <vector>

#include "platform/event/orx_event.h"
#include "orx/msg/orx_msg_queue.h"

namespace {

// Numbered blocks: the number rides in the data pointer.
COrxMsgBlock Ordinary(intptr_t n)
{
    return COrxMsgBlock(EN_ASYNC_CTRL_MSG_BLOCK, 45000, reinterpret_cast<void *>(n), nullptr);
}
COrxMsgBlock Sync(intptr_t n)
{
    return COrxMsgBlock(EN_SYNC_CTRL_MSG_BLOCK, 1, reinterpret_cast<void *>(n), nullptr);
}
intptr_t Number(const COrxMsgBlock &b)
{
    return reinterpret_cast<intptr_t>(b.GetData());
}

// The consumer loops of the two tasks: the condition queue waits inside DecodeMessage; the
// pipe queue's consumer waits on the wake-up event, resets it and drains until empty.
struct CondiConsumer {
    bool Next(COrxCondiMessageQueue &q, COrxMsgBlock &b)
    {
        q.DecodeMessage(b);
        return true;
    }
};

struct PipeConsumer {
    bool need_wait = true;
    bool Next(COrxPipeMessageQueue &q, COrxMsgBlock &b)
    {
        if (need_wait) {
            EXPECT_EQ(OrxWaitForEvent(q.GetEventHandle(), 10000), 0) << "lost wake-up";
            OrxResetEvent(q.GetEventHandle());
            need_wait = false;
        }
        int left = q.DecodeMessage(b);
        if (left <= 0)
            need_wait = true; // drained: the next block signals again
        return left >= 0;
    }
};

// Uniform consumer side over both queues (the pipe queue never waits).
struct CondiTraits {
    typedef COrxCondiMessageQueue Queue;
    typedef CondiConsumer Consumer;
    static int Take(Queue &q, COrxMsgBlock &b) { return q.DecodeMessage(b); }
};
struct PipeTraits {
    typedef COrxPipeMessageQueue Queue;
    typedef PipeConsumer Consumer;
    static int Take(Queue &q, COrxMsgBlock &b)
    {
        int rc = q.DecodeMessage(b);
        EXPECT_GE(rc, 0) << "pipe queue was empty";
        return rc;
    }
};

template <class T>
class MsgQueueTest : public ::testing::Test {
protected:
    typedef typename T::Queue Queue;
    std::unique_ptr<Queue> q{new Queue};
    intptr_t TakeNumber()
    {
        COrxMsgBlock b;
        T::Take(*q, b);
        return Number(b);
    }
};

struct QueueNames {
    template <class T>
    static std::string GetName(int)
    {
        return std::is_same<T, CondiTraits>::value ? "Condi" : "Pipe";
    }
};

typedef ::testing::Types<CondiTraits, PipeTraits> QueueKinds;
TYPED_TEST_SUITE(MsgQueueTest, QueueKinds, QueueNames);

TYPED_TEST(MsgQueueTest, OrdinaryBlocksLeaveTheLastPlacesToSynchronousOnes)
{
    auto &q = *this->q;
    for (int i = 1; i <= ORX_MSG_QUEUE_ORDINARY_LIMIT + 1; ++i)
        ASSERT_EQ(q.EncodeMessage(Ordinary(i), i % 2 == 0), i);
    EXPECT_EQ(q.EncodeMessage(Ordinary(0), true), -1);
    EXPECT_EQ(q.EncodeMessage(COrxMsgBlock(EN_ASYNC_CTRL_MSG_BLOCK, EN_TIMER_TICK_MSG, nullptr, nullptr), false), -1);
    EXPECT_EQ(q.EncodeMessage(COrxMsgBlock::FromMsg(nullptr), true), -1);
    for (int i = ORX_MSG_QUEUE_ORDINARY_LIMIT + 2; i <= ORX_MSG_QUEUE_CAPACITY; ++i)
        ASSERT_EQ(q.EncodeMessage(Sync(i), i % 2 == 0), i);
    EXPECT_EQ(q.EncodeMessage(Sync(0), true), -1);
    EXPECT_EQ(q.EncodeMessage(Sync(0), false), -1);
}

TYPED_TEST(MsgQueueTest, InsertAtHeadGoesBeforeEverythingWaiting)
{
    auto &q = *this->q;
    q.EncodeMessage(Ordinary('A'), true);
    q.EncodeMessage(Ordinary('B'), true);
    q.EncodeMessage(Ordinary('C'), false);
    EXPECT_EQ(this->TakeNumber(), 'C');
    EXPECT_EQ(this->TakeNumber(), 'A');
    EXPECT_EQ(this->TakeNumber(), 'B');
}

TYPED_TEST(MsgQueueTest, HeadAndTailWrapWithoutLosingBlocks)
{
    auto &q = *this->q;
    // An insert into a fresh ring steps the head back from 0 to the last place.
    EXPECT_EQ(q.EncodeMessage(Ordinary(-1), false), 1);
    EXPECT_EQ(q.EncodeMessage(Ordinary(-2), true), 2);
    EXPECT_EQ(this->TakeNumber(), -1);
    EXPECT_EQ(this->TakeNumber(), -2);
    // Rounds of 70000 push the tail and the head across the end of the ring twice.
    intptr_t next_in = 0, next_out = 0;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 70000; ++i)
            ASSERT_GT(q.EncodeMessage(Ordinary(next_in++), true), 0);
        for (int i = 0; i < 70000; ++i)
            ASSERT_EQ(this->TakeNumber(), next_out++);
    }
}

// The ring grows while blocks wait (head inserts included, across a wrapped head) and gives
// the burst's memory back once drained.
TEST(MsgBlockRing, GrowsInOrderAndShrinksWhenDrained)
{
    COrxMsgBlockRing ring;
    ASSERT_TRUE(ring.IsValid());
    const int32_t fresh = ring.GetCapacity();
    EXPECT_LE(fresh * int32_t(sizeof(COrxMsgBlock)), 64 * 1024);
    // Wrap the head first so the growth copies a ring that runs round its end.
    ASSERT_EQ(ring.Insert(Ordinary(0)), 1);
    for (intptr_t i = 1; i < 50000; ++i)
        ASSERT_EQ(ring.Append(Ordinary(i)), i + 1);
    for (intptr_t i = 1; i <= 3; ++i)
        ASSERT_EQ(ring.Insert(Ordinary(-i)), 50000 + i);
    EXPECT_GT(ring.GetCapacity(), 50000);
    COrxMsgBlock b;
    for (intptr_t i = 3; i >= 1; --i) {
        ASSERT_TRUE(ring.Take(b));
        ASSERT_EQ(Number(b), -i);
    }
    for (intptr_t i = 0; i < 50000; ++i) {
        ASSERT_TRUE(ring.Take(b));
        ASSERT_EQ(Number(b), i);
    }
    EXPECT_FALSE(ring.Take(b));
    EXPECT_LT(ring.GetCapacity() * int32_t(sizeof(COrxMsgBlock)), 512 * 1024);
    ASSERT_EQ(ring.Append(Ordinary(7)), 1);
    ASSERT_TRUE(ring.Take(b));
    EXPECT_EQ(Number(b), 7);
}

TEST(MsgBlockRing, GrowthStopsAtTheCap)
{
    COrxMsgBlockRing ring;
    for (int i = 0; i < ORX_MSG_QUEUE_CAPACITY; ++i)
        ASSERT_EQ(ring.Admit(Sync(i), true, true), i + 1);
    EXPECT_EQ(ring.Append(Sync(-1)), -1);
    EXPECT_EQ(ring.Insert(Sync(-1)), -1);
    EXPECT_EQ(ring.GetCapacity(), int32_t(ORX_MSG_QUEUE_CAPACITY));
}

TYPED_TEST(MsgQueueTest, DeactivatedQueueAdmitsOnlyTicksAndStillDrains)
{
    auto &q = *this->q;
    ASSERT_EQ(q.EncodeMessage(Ordinary(1), true), 1);
    EXPECT_TRUE(q.IsActive());
    q.Acquire();
    q.Deactivate_i();
    q.Release();
    EXPECT_FALSE(q.IsActive());
    EXPECT_EQ(q.EncodeMessage(COrxMsgBlock::FromMsg(nullptr), true), -1);
    EXPECT_EQ(q.EncodeMessage(COrxMsgBlock::FromCtrlMsg(CAsyncCtrlMsg(EN_TASK_EXIT_MSG)), true), -1);
    EXPECT_EQ(q.EncodeMessage(Sync(9), false), -1);
    EXPECT_EQ(q.EncodeMessage(COrxMsgBlock::FromCtrlMsg(CAsyncCtrlMsg(EN_TIMER_TICK_MSG)), false), 2);
    q.Acquire();
    EXPECT_EQ(q.EncodeMessage_i(COrxMsgBlock::FromCtrlMsg(CAsyncCtrlMsg(EN_TIMER_TICK_MSG)), true), 3);
    EXPECT_EQ(q.EncodeMessage_i(Ordinary(2), true), -1);
    q.Release();
    COrxMsgBlock b;
    TypeParam::Take(q, b);
    EXPECT_TRUE(b.IsTimerTick());
    TypeParam::Take(q, b);
    EXPECT_EQ(Number(b), 1);
    TypeParam::Take(q, b);
    EXPECT_TRUE(b.IsTimerTick());
}

TYPED_TEST(MsgQueueTest, EveryBlockOfManyProducersArrivesOnceInProducerOrder)
{
    const int producers = 6, per_producer = 40000;
    auto &q = *this->q;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&q, p] {
            for (int i = 0; i < per_producer; ++i) {
                // A full ring refuses; the producer keeps the block and tries again.
                while (q.EncodeMessage(Ordinary(intptr_t(p) << 32 | i), true) < 0)
                    std::this_thread::yield();
            }
        });

    std::vector<int> next(producers, 0);
    int taken = 0;
    COrxMsgBlock b;
    typename TypeParam::Consumer consumer;
    while (taken < producers * per_producer) {
        if (!consumer.Next(q, b))
            continue;
        intptr_t n = Number(b);
        int p = int(n >> 32), i = int(n & 0xFFFFFFFF);
        ASSERT_TRUE(p >= 0 && p < producers) << n;
        ASSERT_EQ(i, next[p]) << "producer " << p;
        ++next[p];
        ++taken;
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(taken, producers * per_producer);
}

} // namespace

TEST(CondiMessageQueue, HeadInsertDuringABatchComesAfterTheBatch)
{
    COrxCondiMessageQueue q;
    q.EncodeMessage(Ordinary('A'), true);
    q.EncodeMessage(Ordinary('B'), true);
    COrxMsgBlock b;
    EXPECT_EQ(q.DecodeMessage(b), 1); // the batch A, B is now the consumer's
    EXPECT_EQ(Number(b), 'A');
    EXPECT_EQ(q.EncodeMessage(Ordinary('C'), false), 1);
    EXPECT_EQ(q.DecodeMessage(b), 0);
    EXPECT_EQ(Number(b), 'B');
    EXPECT_EQ(q.DecodeMessage(b), 0);
    EXPECT_EQ(Number(b), 'C');
}

TEST(CondiMessageQueue, WaitingConsumerWakesOnThePost)
{
    COrxCondiMessageQueue q;
    std::atomic<intptr_t> got{0};
    std::thread consumer([&] {
        COrxMsgBlock b;
        q.DecodeMessage(b);
        got = Number(b);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    q.EncodeMessage(Ordinary(42), true);
    consumer.join();
    EXPECT_EQ(got.load(), 42);
}

// The timed wait of a consumer with a loop of its own: only a post after its starting point
// or, when asked, the interruption ends it early; a block queued before does not count, and a
// refused one (deactivated queue) neither.
TEST(CondiMessageQueue, WaitForPostEndsOnALaterPostOrTheInterruptionOnly)
{
    const unsigned kLong = 600000; // far beyond the test: only a wake-up ends these waits
    {
        COrxCondiMessageQueue q;
        q.EncodeMessage(Ordinary(1), true);
        const uint64_t since = q.PostCount();
        EXPECT_EQ(since, 1u);
        EXPECT_FALSE(q.WaitForPost(since, 1, true)); // the queued block is not new
        std::thread producer([&] { q.EncodeMessage(Ordinary(2), true); });
        EXPECT_TRUE(q.WaitForPost(since, kLong, false));
        producer.join();
        COrxMsgBlock b;
        ASSERT_TRUE(q.TryDecodeMessage(b));
        EXPECT_EQ(Number(b), 1);
        ASSERT_TRUE(q.TryDecodeMessage(b));
        EXPECT_EQ(Number(b), 2);
    }
    {
        COrxCondiMessageQueue q;
        q.Deactivate();
        EXPECT_EQ(q.EncodeMessage(Ordinary(3), true), -1);
        EXPECT_EQ(q.PostCount(), 0u);
        EXPECT_FALSE(q.WaitForPost(0, 1, true));
    }
    {
        COrxCondiMessageQueue q;
        std::thread stopper([&] { q.Interrupt(); });
        EXPECT_TRUE(q.WaitForPost(q.PostCount(), kLong, true));
        stopper.join();
        EXPECT_TRUE(q.WaitForPost(q.PostCount(), kLong, true)); // and stays interrupted
        EXPECT_FALSE(q.WaitForPost(q.PostCount(), 1, false));   // a wait that ignores it times out
    }
}

TEST(PipeMessageQueue, OnlyTheFirstBlockSignalsAndEmptyDecodeSaysSo)
{
    COrxPipeMessageQueue q;
    ORX_EVENT ev = q.GetEventHandle();
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(OrxWaitForEvent(ev, 0), ORX_WAIT_TIMEOUT);
    EXPECT_EQ(q.EncodeMessage(Ordinary(1), true), 1);
    EXPECT_EQ(OrxWaitForEvent(ev, 0), 0);
    OrxResetEvent(ev);
    EXPECT_EQ(q.EncodeMessage(Ordinary(2), true), 2);
    EXPECT_EQ(OrxWaitForEvent(ev, 0), ORX_WAIT_TIMEOUT);
    COrxMsgBlock b;
    EXPECT_EQ(q.DecodeMessage(b), 1);
    EXPECT_EQ(q.DecodeMessage(b), 0);
    EXPECT_EQ(q.DecodeMessage(b), -1);
}

TEST(PipeMessageQueue, PostBeforeTheConsumerStartsIsNotLost)
{
    COrxPipeMessageQueue q;
    EXPECT_EQ(q.EncodeMessage(Ordinary(7), true), 1);
    // The consumer starts afterwards and finds the event already set.
    std::thread consumer([&] {
        COrxMsgBlock b;
        PipeConsumer c;
        ASSERT_TRUE(c.Next(q, b));
        EXPECT_EQ(Number(b), 7);
    });
    consumer.join();

    // A task that brings its own event gets it signalled for blocks already waiting.
    EXPECT_EQ(q.EncodeMessage(Ordinary(8), true), 1);
    ORX_EVENT own = q.GetEventHandle();
    ORX_EVENT mine = OrxCreateEvent(true, false);
    q.SetEventHandle(mine);
    EXPECT_EQ(q.GetEventHandle(), mine);
    EXPECT_EQ(OrxWaitForEvent(mine, 0), 0);
    q.SetEventHandle(nullptr);
    EXPECT_EQ(q.GetEventHandle(), own);
    OrxCloseEvent(mine);
}

TEST(PipeMessageQueue, WakeupFunctionReplacesTheEventAndFailureIsReported)
{
    struct Target {
        int calls = 0;
        bool ok = true;
    } target;
    auto wake = [](void *t) {
        Target *tt = static_cast<Target *>(t);
        ++tt->calls;
        if (!tt->ok)
            errno = EBADF;
        return tt->ok;
    };
    COrxPipeMessageQueue q;
    EXPECT_EQ(q.EncodeMessage(Ordinary(1), true), 1);
    q.SetWakeup(wake, &target); // a block already waits: woken at once
    EXPECT_EQ(target.calls, 1);
    EXPECT_EQ(q.GetEventHandle(), nullptr);
    COrxMsgBlock b;
    EXPECT_EQ(q.DecodeMessage(b), 0);

    EXPECT_EQ(q.EncodeMessage(Ordinary(2), true), 1);
    EXPECT_EQ(q.EncodeMessage(Ordinary(3), true), 2);
    EXPECT_EQ(target.calls, 2);
    q.DecodeMessage(b);
    q.DecodeMessage(b);

    // A failed wake-up is reported as -1 although the block is queued.
    target.ok = false;
    testing::internal::CaptureStdout();
    EXPECT_EQ(q.EncodeMessage(Ordinary(4), true), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SetEvent failed (" + std::to_string(EBADF) + ")\n");
    EXPECT_EQ(q.DecodeMessage(b), 0);
    EXPECT_EQ(Number(b), 4);

    q.SetWakeup(nullptr, nullptr);
    EXPECT_NE(q.GetEventHandle(), nullptr);
}
