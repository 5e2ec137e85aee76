// Reference-counted blocks, objects and pools: counts and fields, frees from two threads, frames
// built at a block's start, copies of objects, and pool exhaustion and return.
#include "qvf/lib/common/rc_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <thread>
#include <vector>

namespace {

// The counters live outside the frames, so a test can read them after the last release has
// destroyed the object and freed its memory.
struct Probe {
    std::atomic<int> hooks{0};
    std::atomic<int> destroyed{0};
};

class CTestFrame : public RcObject {
public:
    explicit CTestFrame(Probe *probe) : m_pProbe(probe) {}
    // Copies the probe pointer too, so an original and its copy count into the same Probe.
    CTestFrame(const CTestFrame &other) = default;
    ~CTestFrame() override { ++m_pProbe->destroyed; }

protected:
    // Counted apart from the C++ destructor, so a test can tell that the last release ran both,
    // once each.
    void Destructor() override { ++m_pProbe->hooks; }

private:
    Probe *m_pProbe;
};

class CCountingCallback : public CMemoryMgrCallback {
public:
    void OnBufferReleased(CMemoryMgr *) override
    {
        ++calls;
        thread = std::this_thread::get_id();
    }
    std::atomic<int> calls{0};
    std::thread::id thread;
};

}  // namespace

TEST(RcAlloc, NewBlockHasCountOneFlagZeroAndItsSizeAndAlignment)
{
    // 33 is one above its alignment of 32, and size 0 must still give a live block with a count of
    // 1, not null.
    struct Case {
        size_t size;
        size_t alignment;
    } cases[] = {{1, 16}, {1000, 16}, {4096, 32}, {33, 32}, {0, 16}};
    for (const Case &c : cases) {
        void *b = RcAlignedAllocWithContext(nullptr, c.size, c.alignment);
        ASSERT_NE(nullptr, b);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b) % c.alignment) << c.size;
        EXPECT_EQ(1, RcGetRetainCount(b));
        EXPECT_EQ(0u, RcGetFlag(b));
        EXPECT_EQ(c.size, RcGetSize(b));
        memset(b, 0xab, c.size);  // writable to its size (the sanitizer checks)
        // Both fields are written before either is read back, so a write that spilled into the
        // other would show. The size is only a record: setting 7 on the 4096-byte block must not
        // stop the releases below from freeing it.
        RcSetFlag(b, 0xdeadbeef);
        RcSetSize(b, 7);
        EXPECT_EQ(0xdeadbeefu, RcGetFlag(b));
        EXPECT_EQ(7u, RcGetSize(b));
        // Both calls return the new count: 1 to 2, back to 1, then 0, which frees the block.
        // RcIsBlock is then asked about the stale pointer.
        EXPECT_EQ(2, RcRetain(b));
        EXPECT_EQ(1, RcRelease(b));
        EXPECT_EQ(0, RcRelease(b));
        EXPECT_FALSE(RcIsBlock(b));
    }
    // The cast makes the sum a size_t, so one byte over the limit cannot wrap in a narrower type.
    EXPECT_EQ(nullptr, RcAllocWithContext(nullptr, size_t(RC_MAX_BLOCK_SIZE) + 1));
    EXPECT_EQ(nullptr, RcAlignedAllocWithContext(nullptr, 16, 24));  // not a power of two
}

TEST(RcAlloc, PointerThatIsNotALiveBlockIsRefusedNotFreed)
{
    int local = 0;
    EXPECT_EQ(-1, RcRelease(&local));
    EXPECT_EQ(-1, RcRetain(&local));
    EXPECT_EQ(-1, RcRelease(nullptr));
    void *b = RcAllocWithContext(nullptr, 8);
    EXPECT_EQ(0, RcRelease(b));
    EXPECT_EQ(-1, RcRelease(b));  // a second release of a freed block
}

TEST(RcAlloc, MillionRetainReleasePairsFromTwoThreadsFreeEachBlockOnce)
{
    const int kBlocks = 100;
    // 500000 pairs over 100 blocks are 5000 per block and thread, a million in all for the two
    // threads.
    const int kPairsPerThread = 500000;
    CMemoryMgr *pool = new CMemoryMgr(kBlocks);
    CCountingCallback frees;
    pool->SetBufferReleaseCallback(&frees);
    std::vector<void *> blocks;
    for (int i = 0; i < kBlocks; ++i) {
        void *b = pool->Allocate(64);
        ASSERT_NE(nullptr, b);
        RcRetain(b);  // one reference per thread
        blocks.push_back(b);
    }
    // Each pair sits on top of the reference the worker already owns, so no count can reach 0
    // inside this loop. The second loop gives up those own references, and the thread that comes
    // last to a block frees it.
    auto worker = [&] {
        for (int i = 0; i < kPairsPerThread; ++i) {
            void *b = blocks[i % kBlocks];
            RcRetain(b);
            RcRelease(b);
        }
        for (void *b : blocks)
            RcRelease(b);
    };
    std::thread t1(worker), t2(worker);
    t1.join();
    t2.join();
    EXPECT_EQ(kBlocks, frees.calls.load());
    for (void *b : blocks)
        EXPECT_FALSE(RcIsBlock(b));
    EXPECT_EQ(kBlocks, pool->GetFreeBuffers());
    pool->Release();
}

TEST(RcObject, LastReleaseRunsDestructorThenDestroysAndCountsAreReturned)
{
    Probe probe;
    CTestFrame *frame = new CTestFrame(&probe);
    EXPECT_EQ(1, frame->GetRetainCount());
    EXPECT_EQ(2, frame->Retain());
    EXPECT_EQ(1, frame->Release());
    EXPECT_EQ(0, probe.destroyed.load());
    // An object made with new lives in a block: RcRetain/RcRelease act on its count.
    EXPECT_EQ(2, RcRetain(frame));
    EXPECT_EQ(2, RcGetRetainCount(frame));
    EXPECT_EQ(1, RcRelease(frame));
    EXPECT_EQ(0, RcRelease(frame));
    EXPECT_EQ(1, probe.hooks.load());
    EXPECT_EQ(1, probe.destroyed.load());
}

TEST(RcObject, FrameBuiltAtBlockStartIsFreedWithTheBlockEitherWay)
{
    for (bool viaRcRelease : {false, true}) {
        Probe probe;
        void *block = RcAllocWithContext(nullptr, sizeof(CTestFrame) + 256);
        CTestFrame *frame = new (block) CTestFrame(&probe);
        // The placement new allocated nothing, so the frame is told which function gives its
        // memory back on its last Release.
        frame->SetDealloctor(RcRelease);
        EXPECT_EQ(static_cast<void *>(frame), block);
        frame->Retain();
        EXPECT_EQ(1, viaRcRelease ? RcRelease(block) : frame->Release());
        EXPECT_TRUE(RcIsBlock(block));
        EXPECT_EQ(0, viaRcRelease ? RcRelease(block) : frame->Release());
        EXPECT_EQ(1, probe.hooks.load());
        EXPECT_EQ(1, probe.destroyed.load());
        EXPECT_FALSE(RcIsBlock(block));
    }
}

TEST(RcObject, CopyStartsWithItsOwnCountOfOne)
{
    Probe probe;
    CTestFrame *original = new CTestFrame(&probe);
    // Raises the original to 3, so a copied count would show as 3 instead of 1.
    original->Retain();
    original->Retain();
    CTestFrame *copy = new CTestFrame(*original);
    EXPECT_EQ(1, copy->GetRetainCount());
    EXPECT_EQ(0, copy->Release());
    EXPECT_EQ(3, original->GetRetainCount());
    EXPECT_EQ(1, probe.destroyed.load());
    original->Release();
    original->Release();
    EXPECT_EQ(0, original->Release());
    EXPECT_EQ(2, probe.destroyed.load());
}

TEST(MemoryMgr, PoolOfFiveGivesNullAtTheSixthAndABlockAfterOneRelease)
{
    CMemoryMgr *pool = new CMemoryMgr(5);
    CCountingCallback cb;
    pool->SetBufferReleaseCallback(&cb);
    std::vector<void *> held;
    for (int i = 0; i < 5; ++i) {
        void *b = pool->Allocate(1024, i % 2 ? 32 : 16);
        ASSERT_NE(nullptr, b) << i;
        held.push_back(b);
    }
    EXPECT_EQ(0, pool->GetFreeBuffers());
    EXPECT_EQ(nullptr, pool->Allocate(1024));

    std::thread::id releaser;
    std::thread t([&] {
        releaser = std::this_thread::get_id();
        RcRelease(held.back());
    });
    t.join();
    // The released pointer must leave the list, or the loop at the end would release it a second
    // time.
    held.pop_back();
    EXPECT_EQ(1, cb.calls.load());
    EXPECT_EQ(releaser, cb.thread);  // the callback ran on the releasing thread
    EXPECT_EQ(1, pool->GetFreeBuffers());
    void *again = pool->Allocate(1024);
    EXPECT_NE(nullptr, again);
    held.push_back(again);

    // A block made elsewhere counts once linked; a block of a pool cannot be linked twice.
    pool->SetMaxBufferCount(6);
    void *outside = RcAllocWithContext(nullptr, 10);
    // Five blocks are out and the limit is now 6, so the link takes the one free place and
    // GetFreeBuffers falls to 0.
    EXPECT_TRUE(pool->Link(outside));
    EXPECT_FALSE(pool->Link(outside));
    EXPECT_EQ(0, pool->GetFreeBuffers());
    held.push_back(outside);

    // The pool outlives its own last reference while blocks are out.
    pool->Release();
    for (void *b : held)
        RcRelease(b);
    // One call came from the thread above and six from this loop: four of the first blocks, the
    // one allocated again and the linked one.
    EXPECT_EQ(7, cb.calls.load());
}

TEST(MediaClock, IsAReferenceCountedObject)
{
    // A new object starts at 1, and the block function and the object's own Release lower the same
    // count.
    CMediaClock *clock = new CMediaClock;
    EXPECT_EQ(2, clock->Retain());
    EXPECT_EQ(1, RcRelease(clock));
    EXPECT_EQ(0, clock->Release());
}
