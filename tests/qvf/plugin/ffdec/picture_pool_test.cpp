// The decoders' picture pool: idle buffers beyond the reserve go back to the system (their pages
// unmapped, as mincore sees) the moment they come back; a buffer held past the pool's Close stays
// whole and its return ends the pool (the address sanitizer build sees a use after free), also
// when it comes back on another thread while the pool is being closed.
#include "qvf/plugin/ffdec/picture_pool.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
}

namespace {

// Whether the pages at data are mapped in this process.
bool Mapped(const uint8_t *data, size_t size)
{
    std::vector<unsigned char> pages((size + getpagesize() - 1) / getpagesize());
    if (mincore(const_cast<uint8_t *>(data), size, pages.data()) == 0)
        return true;
    EXPECT_EQ(ENOMEM, errno);
    return false;
}

}  // namespace

TEST(PicturePool, BuffersBeyondTheReserveGoBackToTheSystemOnReturn)
{
    const size_t kSize = 1 << 20, kReserve = 2;
    CPicturePool *pool = CPicturePool::Create(kSize, kReserve);
    ASSERT_NE(nullptr, pool);
    // A stall: six pictures held at once, each written whole.
    std::vector<AVBufferRef *> held;
    for (int i = 0; i < 6; ++i) {
        AVBufferRef *b = pool->Get();
        ASSERT_NE(nullptr, b);
        ASSERT_EQ(kSize, b->size);
        std::memset(b->data, i + 1, kSize);
        held.push_back(b);
    }
    EXPECT_EQ(6u, pool->GetMadeCount());
    std::vector<uint8_t *> where;
    for (AVBufferRef *b : held)
        where.push_back(b->data);
    for (AVBufferRef *&b : held)
        av_buffer_unref(&b);
    // The first two back are kept for the next pictures, the other four are unmapped.
    EXPECT_EQ(kReserve, pool->GetIdleCount());
    EXPECT_EQ(0u, pool->GetOutCount());
    for (size_t i = 0; i < where.size(); ++i)
        EXPECT_EQ(i < kReserve, Mapped(where[i], kSize)) << "buffer " << i;

    // Steady play after it reuses what waits and makes only what is missing.
    AVBufferRef *a = pool->Get(), *b = pool->Get(), *c = pool->Get();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(7u, pool->GetMadeCount());
    EXPECT_EQ(0u, pool->GetIdleCount());
    av_buffer_unref(&a);
    av_buffer_unref(&b);
    av_buffer_unref(&c);
    pool->Close();

    EXPECT_EQ(nullptr, CPicturePool::Create(0, kReserve));
}

TEST(PicturePool, ABufferHeldPastTheCloseStaysWholeAndEndsThePool)
{
    const size_t kSize = 64 * 1024;
    CPicturePool *pool = CPicturePool::Create(kSize, 4);
    ASSERT_NE(nullptr, pool);
    AVBufferRef *idle = pool->Get();
    AVBufferRef *held[2] = {pool->Get(), pool->Get()};
    ASSERT_TRUE(idle && held[0] && held[1]);
    uint8_t *idleData = idle->data;
    av_buffer_unref(&idle);
    // A second reference, as a picture and the codec both hold one.
    AVBufferRef *second = av_buffer_ref(held[1]);
    ASSERT_NE(nullptr, second);
    for (int i = 0; i < 2; ++i)
        std::memset(held[i]->data, 0x40 + i, kSize);

    pool->Close();  // the decoder's end: the idle buffer goes now
    EXPECT_FALSE(Mapped(idleData, kSize));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(Mapped(held[i]->data, kSize));
        EXPECT_EQ(0x40 + i, held[i]->data[kSize - 1]);
    }
    uint8_t *first = held[0]->data;
    av_buffer_unref(&held[0]);  // back to a closed pool: freed, not kept
    EXPECT_FALSE(Mapped(first, kSize));
    av_buffer_unref(&held[1]);
    EXPECT_EQ(0x41, second->data[0]);
    av_buffer_unref(&second);  // the last: the pool goes with it (the leak checker sees it stay)
}

// The decoder's Close (freeing the idle buffers) and a renderer's return of the last buffer out,
// on two threads at once: the return may end the pool while Close still frees its idle buffers,
// which must not read the pool any more (the sanitizer builds saw the freed pool read, a plain
// one unmapped a size read from freed memory and crashed a play at its end).
TEST(PicturePool, TheLastReturnDuringTheCloseEndsThePoolAlone)
{
    const size_t kSize = 64 * 1024;
    for (int round = 0; round < 300; ++round) {
        CPicturePool *pool = CPicturePool::Create(kSize, 4);
        ASSERT_NE(nullptr, pool);
        AVBufferRef *buffers[4] = {pool->Get(), pool->Get(), pool->Get(), pool->Get()};
        for (AVBufferRef *b : buffers)
            ASSERT_NE(nullptr, b);
        for (int i = 0; i < 3; ++i)
            av_buffer_unref(&buffers[i]);  // three idle for Close to free
        std::atomic<int> ready{0};
        std::thread renderer([&] {
            ++ready;
            while (ready.load() < 2) {
            }
            av_buffer_unref(&buffers[3]);
        });
        ++ready;
        while (ready.load() < 2) {
        }
        pool->Close();
        renderer.join();
    }
}
