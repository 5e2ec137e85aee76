// The single-producer single-consumer queue: its element-agnostic core with an element type
// of its own, and CQvfQueue with reference-counted packet blocks — order and completeness across two threads,
// block growth and reuse, elements left at the end, the states before Init and after Uninit,
// the shared value.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "qvf/lib/common/rc_alloc.h"
#include "splicer/qvf_queue.h"
#include "splicer/spsc_queue.h"

namespace {

// An element that owns memory, so that a lost, doubled or torn element shows.
struct Token {
    uint64_t seq = 0;
    std::unique_ptr<uint64_t> check;
};

TEST(SpscQueue, OwningElementsCrossThreadsInOrderWithSmallBlocks)
{
    const uint64_t kCount = 1000000;
    CSpscQueue<Token, 16, 512> queue;
    std::thread producer([&] {
        for (uint64_t n = 0; n < kCount; ++n) {
            Token t;
            t.seq = n;
            t.check.reset(new uint64_t(n * 7));
            while (!queue.TryEnqueue(std::move(t)))
                std::this_thread::yield();
        }
    });
    uint64_t expected = 0;
    Token t;
    while (expected < kCount) {
        if (!queue.TryDequeue(t))
            continue;
        ASSERT_EQ(t.seq, expected);
        ASSERT_TRUE(t.check);
        ASSERT_EQ(*t.check, expected * 7);
        ++expected;
    }
    producer.join();
    EXPECT_FALSE(queue.TryDequeue(t));
    EXPECT_LE(queue.LargestBlockSlots(), 512u);
}

TEST(SpscQueue, ElementsLeftAtTheEndAreDestroyedWithTheQueue)
{
    auto witness = std::make_shared<int>(0);
    {
        CSpscQueue<std::shared_ptr<int>> queue;
        for (int n = 0; n < 100; ++n)
            ASSERT_TRUE(queue.TryEnqueue(witness));
        std::shared_ptr<int> out;
        ASSERT_TRUE(queue.TryDequeue(out));
        EXPECT_EQ(witness.use_count(), 101);
    }
    EXPECT_EQ(witness.use_count(), 1);
}

// Packet blocks as the RTC service pushes them: a reference-counted block per packet (its
// number in the first word), released by its taker.
std::atomic<int> g_released{0};

void *NewBlock(uint32_t n)
{
    void *block = RcAllocWithContext(nullptr, 64 + 32);
    *static_cast<uint32_t *>(block) = n;
    return block;
}

int32_t ReleaseBlock(void *block)
{
    g_released.fetch_add(1);
    return RcRelease(block);
}

// Holds the creator's reference on a queue.
struct QueueRef {
    QueueRef() : queue(new CQvfQueue()) {}
    ~QueueRef()
    {
        if (queue)
            queue->Release();
    }
    CQvfQueue *operator->() const { return queue; }
    CQvfQueue *queue;
};

TEST(QvfQueue, OneMillionBlocksBetweenTwoThreadsNoneLostOrDoubled)
{
    const uint32_t kCount = 1000000;
    g_released = 0;
    QueueRef q;
    ASSERT_TRUE(q->Init(&ReleaseBlock));
    std::thread producer([&] {
        for (uint32_t n = 0; n < kCount; ++n) {
            void *block = NewBlock(n);
            while (!q->TryEnqueue(block))
                std::this_thread::yield();
            // The value the consumer writes meanwhile, read as the RTC service does.
            const int32_t seen = q->GetValue();
            EXPECT_LT(seen, int32_t(kCount));
        }
    });
    uint32_t expected = 0;
    void *block = nullptr;
    while (expected < kCount) {
        if (!q->TryDequeue(block))
            continue;
        ASSERT_EQ(*static_cast<uint32_t *>(block), expected);
        ReleaseBlock(block);
        q->SetValue(static_cast<int32_t>(expected));
        ++expected;
    }
    producer.join();
    EXPECT_FALSE(q->TryDequeue(block));
    EXPECT_EQ(g_released.load(), int(kCount));
    EXPECT_LE(q->LargestBlockSlots(), 1024u);
}

TEST(QvfQueue, BlocksGrowFrom16To1024SlotsAndAreReusedAfterDraining)
{
    g_released = 0;
    QueueRef q;
    ASSERT_TRUE(q->Init(&ReleaseBlock));
    // Every new block: how many elements were queued before it, and its slot count.
    std::vector<std::pair<uint32_t, size_t>> growth;
    size_t blocks = q->BlockCount();
    uint32_t pushed = 0;
    while (growth.size() < 8) {
        ASSERT_TRUE(q->TryEnqueue(NewBlock(pushed)));
        if (q->BlockCount() != blocks) {
            blocks = q->BlockCount();
            growth.emplace_back(pushed, q->LargestBlockSlots());
        }
        ++pushed;
    }
    const std::vector<std::pair<uint32_t, size_t>> expected = {
        {15, 32}, {46, 64}, {109, 128}, {236, 256}, {491, 512}, {1002, 1024}, {2025, 1024},
        {3048, 1024}};
    EXPECT_EQ(growth, expected);

    void *block = nullptr;
    for (uint32_t n = 0; n < pushed; ++n) {
        ASSERT_TRUE(q->TryDequeue(block));
        ASSERT_EQ(*static_cast<uint32_t *>(block), n);
        ReleaseBlock(block);
    }
    EXPECT_FALSE(q->TryDequeue(block));
    // The same burst again fits into the blocks the first one left.
    for (uint32_t n = 0; n < pushed; ++n)
        ASSERT_TRUE(q->TryEnqueue(NewBlock(n)));
    EXPECT_EQ(q->BlockCount(), blocks);
    g_released = 0;
    q->Uninit();
    EXPECT_EQ(g_released.load(), int(pushed));
}

TEST(QvfQueue, PushingAndTakingAlternatelyKeepsTheFirstBlock)
{
    QueueRef q;
    ASSERT_TRUE(q->Init(&ReleaseBlock));
    void *block = nullptr;
    for (uint32_t n = 0; n < 10000; ++n) {
        ASSERT_TRUE(q->TryEnqueue(NewBlock(n)));
        ASSERT_TRUE(q->TryDequeue(block));
        ReleaseBlock(block);
    }
    EXPECT_EQ(q->BlockCount(), 1u);
    EXPECT_EQ(q->LargestBlockSlots(), 16u);
}

TEST(QvfQueue, ElementsLeftAreReleasedWithRcReleaseWhenTheLastHolderLetsGo)
{
    CQvfQueue *queue = new CQvfQueue();
    ASSERT_TRUE(queue->Init(&RcRelease));
    queue->Retain(); // the producer's reference
    // The test keeps a reference on each block to see the queue's one go.
    std::vector<void *> blocks;
    for (uint32_t n = 0; n < 100; ++n) {
        blocks.push_back(NewBlock(n));
        RcRetain(blocks.back());
        ASSERT_TRUE(queue->TryEnqueue(blocks.back()));
    }
    EXPECT_EQ(queue->Release(), 1); // the consumer lets go first
    EXPECT_EQ(RcGetRetainCount(blocks[0]), 2);
    EXPECT_TRUE(queue->TryEnqueue(NewBlock(100)));
    EXPECT_EQ(queue->Release(), 0);
    for (void *block : blocks) {
        EXPECT_EQ(RcGetRetainCount(block), 1);
        RcRelease(block);
    }
}

TEST(QvfQueue, NothingPassesBeforeInitOrAfterUninitAndTheValueStartsAtMinusOne)
{
    QueueRef q;
    void *block = nullptr;
    void *element = NewBlock(5);
    EXPECT_EQ(q->GetValue(), -1);
    EXPECT_FALSE(q->TryEnqueue(element));
    EXPECT_FALSE(q->TryDequeue(block));
    ASSERT_TRUE(q->Init(nullptr));
    EXPECT_TRUE(q->TryEnqueue(element));
    q->Uninit(); // no release function: the element stays its owner's
    EXPECT_EQ(RcGetRetainCount(element), 1);
    RcRelease(element);
    EXPECT_FALSE(q->TryEnqueue(element));
    EXPECT_FALSE(q->TryDequeue(block));
    EXPECT_EQ(q->SetValue(42), -1);
    EXPECT_EQ(q->SetValue(7), 42);
    EXPECT_EQ(q->GetValue(), 7);
}

} // namespace
