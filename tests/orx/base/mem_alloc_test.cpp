/*
 * Exercises the memory layer from the grade arithmetic up to the axutil environment built on it.
 * CGradeMemBlockAlloc sorts sizes into grades, and each thread gets its own instance. Blocks come
 * in two kinds: prefixed ones, which remember their requested length for orx_malloc_size, and
 * plain ones, whose caller supplies the size again on realloc and free. In both kinds a realloc to
 * size 0 returns null but leaves the old block alive, so the caller must still free it.
 */
#include "orx/base/orx_mem_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

TEST(GradeMemBlockAlloc, GradeTable)
{
    CGradeMemBlockAlloc alloc;
    EXPECT_EQ(8u, alloc.GetGranularity());
    EXPECT_EQ(10240u, alloc.GetGradeCount());
    EXPECT_EQ(3, alloc.GetShift());
    const struct {
        int size;
        int grade;
    } cases[] = {{0, 0}, {1, 0}, {7, 0}, {8, 1}, {15, 1}, {16, 2}, {81912, 10239},
                 {81919, 10239}, {81920, -1}, {1 << 30, -1}, {-1, -1}, {-100, -1}};
    // The grade is the size shifted right by 3, so 15 gives 1 and 16 gives 2. With 10240 grades
    // the last one ends at 10240 * 8 - 1 = 81919; larger and negative sizes have no grade and give
    // -1.
    for (const auto &c : cases)
        EXPECT_EQ(c.grade, alloc.GetGrade(c.size)) << "size " << c.size;
}

TEST(GradeMemBlockAlloc, RoundupTable)
{
    CGradeMemBlockAlloc alloc;
    const int cases[][2] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {81913, 81920}};
    for (const auto &c : cases)
        EXPECT_EQ(c[1], alloc.Roundup(c[0])) << "size " << c[0];

    // A granularity that is not a power of two still rounds to its multiples.
    CGradeMemBlockAlloc twelve(12, 16);
    // Masking with granularity - 1 works only for powers of two: for 13 it would give (13 + 11) &
    // ~11 = 16 instead of 24.
    EXPECT_EQ(12, twelve.Roundup(1));
    EXPECT_EQ(24, twelve.Roundup(13));
}

TEST(GradeMemBlockAlloc, ShiftFromGranularity)
{
    // Powers of two from 2 upwards give their exponent. The other values, 0 and 1 included, fall
    // back to 3; 24 shows that the exponent is not simply rounded down, as that would give 4.
    const unsigned cases[][2] = {{0, 3}, {1, 3}, {2, 1}, {4, 2}, {8, 3}, {12, 3},
                                 {16, 4}, {24, 3}, {4096, 12}};
    for (const auto &c : cases) {
        CGradeMemBlockAlloc alloc(c[0], 4);
        EXPECT_EQ(static_cast<int>(c[1]), alloc.GetShift()) << "granularity " << c[0];
    }
}

TEST(GradeMemBlockAlloc, GradeHeadsAndReclaim)
{
    CGradeMemBlockAlloc alloc(8, 64);
    EXPECT_TRUE(alloc.IsNotInited(5));
    EXPECT_EQ(0, alloc.Init(5));
    EXPECT_EQ(0, alloc.Init(5)); // once only
    EXPECT_FALSE(alloc.IsNotInited(5));
    ASSERT_NE(nullptr, alloc.GetGradeHead(5));
    // A head's size is (grade + 1) * 8, here 48. Sizes 40 to 47 map to grade 5, so each of them
    // fits.
    EXPECT_EQ(48u, alloc.GetGradeHead(5)->size);
    EXPECT_EQ(nullptr, alloc.GetGradeHead(5)->first);

    // Valid grades run from 0 to 63 here. One outside that range cannot be initialised and keeps
    // counting as not initialised.
    EXPECT_EQ(-1, alloc.Init(64));
    EXPECT_EQ(-1, alloc.Init(-1));
    EXPECT_TRUE(alloc.IsNotInited(64));
    EXPECT_TRUE(alloc.IsNotInited(-1));

    // Grade 5 already has its head, so this must cope with a mix of ready and missing grades.
    EXPECT_EQ(0, alloc.InitAllGrade());
    for (int g = 0; g < 64; ++g)
        EXPECT_FALSE(alloc.IsNotInited(g));
    EXPECT_EQ(512u, alloc.GetGradeHead(63)->size);

    alloc.GarbageReclaim();
    for (int g = 0; g < 64; ++g)
        EXPECT_FALSE(alloc.IsNotInited(g)) << "heads stay after a reclaim";
}

TEST(GradeMemBlockAlloc, InstanceBlocks)
{
    CGradeMemBlockAlloc alloc;
    void *p = alloc.malloc(33);
    ASSERT_NE(nullptr, p);
    // The recorded length is the 33 bytes asked for, not the 40 that rounding would give.
    EXPECT_EQ(33, orx_malloc_size(p));
    std::memset(p, 0x5A, 33);
    alloc.free(p);
    alloc.free(nullptr);

    void *q = alloc.allocate(100);
    ASSERT_NE(nullptr, q);
    std::memset(q, 1, 100);
    // The size handed back is 0 although the block has 100 bytes, so deallocate must not depend on
    // that argument.
    alloc.deallocate(q, 0);
    EXPECT_EQ(nullptr, alloc.allocate(-1));
}

TEST(PrefixedBlocks, SizeAndRealloc)
{
    auto *p = static_cast<unsigned char *>(orx_malloc_impl(100));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(100, orx_malloc_size(p));
    // The length prefix sits in front of the block, yet the pointer handed out must still be
    // aligned for every standard type.
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t));
    for (int i = 0; i < 100; ++i)
        p[i] = static_cast<unsigned char>(i);

    // After a successful realloc only the returned pointer may be used, as the block may have
    // moved.
    auto *small = static_cast<unsigned char *>(orx_realloc_impl(p, 10));
    ASSERT_NE(nullptr, small);
    EXPECT_EQ(10, orx_malloc_size(small));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(i, small[i]);

    auto *big = static_cast<unsigned char *>(orx_realloc_impl(small, 1000));
    ASSERT_NE(nullptr, big);
    EXPECT_EQ(1000, orx_malloc_size(big));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(i, big[i]);
    big[999] = 7;

    // Size 0 leaves the block as it was.
    EXPECT_EQ(nullptr, orx_realloc_impl(big, 0));
    EXPECT_EQ(1000, orx_malloc_size(big));
    EXPECT_EQ(7, big[999]);
    orx_free_impl(big);

    void *fresh = orx_realloc_impl(nullptr, 16);
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(16, orx_malloc_size(fresh));
    orx_free_impl(fresh);
    orx_free_impl(nullptr);

    EXPECT_EQ(nullptr, orx_malloc_impl(0x80000000u)) << "length must fit the 32-bit prefix";
    // A request for 0 bytes still yields a real block, which has to be freed.
    void *empty = orx_malloc_impl(0);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, orx_malloc_size(empty));
    orx_free_impl(empty);
}

TEST(PlainBlocks, Realloc)
{
    auto *p = static_cast<char *>(orx_size_malloc_impl(8));
    ASSERT_NE(nullptr, p);
    std::memcpy(p, "abcdefgh", 8);
    // Plain blocks carry no length to ask for, so the caller passes the old size, 8, along with
    // the new one.
    auto *q = static_cast<char *>(orx_size_realloc_impl(p, 8, 4));
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(0, std::memcmp(q, "abcd", 4));
    auto *r = static_cast<char *>(orx_size_realloc_impl(q, 4, 64));
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(0, std::memcmp(r, "abcd", 4));
    EXPECT_EQ(nullptr, orx_size_realloc_impl(r, 64, 0));
    r[63] = 1; // still valid
    // The failed realloc changed nothing, so the block is freed with its old size, 64.
    orx_size_free_impl(r, 64);
    void *s = orx_size_realloc_impl(nullptr, 0, 5);
    ASSERT_NE(nullptr, s);
    orx_size_free_impl(s, 5);
}

TEST(ThreadAllocator, OnePerThreadAndSameRounding)
{
    CGradeMemBlockAlloc *mine = OrxThreadAllocator();
    ASSERT_NE(nullptr, mine);
    EXPECT_EQ(mine, OrxThreadAllocator());
    EXPECT_EQ(8u, orx_roundup(1));
    EXPECT_EQ(8u, orx_roundup(8));
    EXPECT_EQ(16u, orx_roundup(9));

    CGradeMemBlockAlloc *theirs = nullptr;
    unsigned rounded[3] = {};
    void *block = nullptr;
    // The thread only stores its results; the checks run after the join, when the writes are
    // complete and visible here.
    std::thread t([&] {
        theirs = OrxThreadAllocator();
        rounded[0] = orx_roundup(1);
        rounded[1] = orx_roundup(8);
        rounded[2] = orx_roundup(9);
        block = orx_malloc_impl(24);
        GarbageReclaim();
        // The allocator goes before the thread ends while block is still in use, so the block must
        // not depend on it.
        DeleteThreadAllocator();
    });
    t.join();
    EXPECT_NE(nullptr, theirs);
    // By now theirs points to a deleted allocator: its address may be compared but not followed.
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(8u, rounded[0]);
    EXPECT_EQ(8u, rounded[1]);
    EXPECT_EQ(16u, rounded[2]);
    // A block made on a thread that has ended may be freed here.
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(24, orx_malloc_size(block));
    orx_free_impl(block);
}

TEST(AxutilEnv, CreatedAndFreedCleanly)
{
    axutil_env_t *env = OrxCreateEnv();
    ASSERT_NE(nullptr, env);
    ASSERT_NE(nullptr, env->allocator);
    // Comparing the function pointers shows that memory requested through the environment goes to
    // the ORX functions and not to the library's defaults.
    EXPECT_EQ(&orx_axutil_allocator_malloc, env->allocator->malloc_fn);
    EXPECT_EQ(&orx_axutil_allocator_size_malloc, env->allocator->size_malloc_fn);
    EXPECT_EQ(&orx_axutil_allocator_realloc, env->allocator->realloc);
    EXPECT_EQ(&orx_axutil_allocator_size_realloc, env->allocator->size_realloc);
    EXPECT_EQ(&orx_axutil_allocator_free, env->allocator->free_fn);
    EXPECT_EQ(&orx_axutil_allocator_size_free, env->allocator->size_free_fn);
    EXPECT_EQ(nullptr, env->allocator->local_pool);
    EXPECT_EQ(nullptr, env->allocator->global_pool);
    EXPECT_EQ(nullptr, env->allocator->current_pool);

    ASSERT_NE(nullptr, env->error);
    EXPECT_EQ(env->allocator, env->error->allocator);
    ASSERT_NE(nullptr, env->error->message);
    EXPECT_STREQ("", axutil_error_get_message(env->error));
    // The buffer holds 255 characters and the NUL.
    std::memset(env->error->message, 'x', ORX_ENV_ERROR_BUFFER_SIZE - 1);
    env->error->message[ORX_ENV_ERROR_BUFFER_SIZE - 1] = '\0';

    EXPECT_EQ(nullptr, env->log);
    EXPECT_EQ(AXIS2_FALSE, env->log_enabled);
    EXPECT_EQ(nullptr, env->thread_pool);
    EXPECT_EQ(0, env->ref);

    // Memory through the environment's allocator, all entry points.
    auto *a = static_cast<char *>(AXIS2_MALLOC(env->allocator, 10));
    ASSERT_NE(nullptr, a);
    std::memcpy(a, "0123456789", 10);
    a = static_cast<char *>(AXIS2_REALLOC(env->allocator, a, 4000));
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0, std::memcmp(a, "0123456789", 10));
    // This block came from the unsized calls and is later released by AXIS2_FREE, so the
    // environment's sized and unsized entry points must accept each other's blocks.
    a = static_cast<char *>(env->allocator->size_realloc(env->allocator, a, 4000, 20));
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0, std::memcmp(a, "0123456789", 10));
    AXIS2_FREE(env->allocator, a);
    void *b = env->allocator->size_malloc_fn(env->allocator, 32);
    ASSERT_NE(nullptr, b);
    env->allocator->size_free_fn(env->allocator, b, 32);

    OrxFreeEnv(env);
    OrxFreeEnv(nullptr);
}

TEST(AxutilEnv, ManyEnvironments)
{
    axutil_env_t *envs[32];
    // All 32 environments exist at once before the first is freed, so they must not share state
    // that one release would destroy.
    for (auto &e : envs) {
        e = OrxCreateEnv();
        ASSERT_NE(nullptr, e);
    }
    for (auto &e : envs)
        OrxFreeEnv(e);
}
