/*
 * Serves two kinds of heap block and builds Axis2/C environments. Prefixed blocks are made by
 * NewPrefixed and released by DeletePrefixed, and the length stored in them is what
 * orx_malloc_size and orx_realloc_impl read. Plain blocks carry no length, so their callers pass
 * it. The grade table, one per thread, supplies the granularity for rounding, but no allocation
 * here draws on its lists. The Axis2/C functions use the ACE heap. A block must go back through
 * the family it came from.
 */
#include "orx/base/orx_mem_alloc.h"

#include <ace/Singleton.h>
#include <ace/Synch_Traits.h>
#include <ace/Thread_Mutex.h>
#include <ace/OS_NS_stdlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr unsigned kDefaultGranularity = 8;
constexpr unsigned kDefaultGradeCount = 10240;

// The length sits in the 4 bytes right before the caller's address; the
// header is padded so that the caller's address keeps the heap's alignment.
constexpr size_t kPrefix = alignof(std::max_align_t) > sizeof(int32_t) ? alignof(std::max_align_t)
                                                                       : sizeof(int32_t);

// The shift that divides by the granularity: 8 gives 3, 16 gives 4. A granularity below 2 or not a
// power of two, such as 12, falls back to 3.
int ComputeShift(unsigned granularity)
{
    if (granularity < 2)
        return 3;
    if (granularity == 2)
        return 1;
    unsigned long value = 2;
    int count = 1;
    while (value < granularity) {
        value <<= 1;
        ++count;
    }
    return value == granularity ? count : 3;
}

int32_t *LengthOf(void *p)
{
    return reinterpret_cast<int32_t *>(static_cast<char *>(p) - sizeof(int32_t));
}

void *NewPrefixed(unsigned n)
{
    // The length is stored signed in 32 bits, so a larger request is refused instead of being
    // stored as a negative number.
    if (n > static_cast<unsigned>(INT32_MAX))
        return nullptr;
    char *raw = new (std::nothrow) char[kPrefix + n];
    if (raw == nullptr)
        return nullptr;
    // With a 16-byte prefix the caller gets raw + 16 and the length lies in bytes 12 to 15.
    void *p = raw + kPrefix;
    *LengthOf(p) = static_cast<int32_t>(n);
    return p;
}

// p must come from NewPrefixed, since delete[] needs the address that new[] returned, kPrefix
// bytes lower.
void DeletePrefixed(void *p)
{
    if (p != nullptr)
        delete[] (static_cast<char *>(p) - kPrefix);
}

using ThreadAllocator = ACE_TSS_Singleton<CGradeMemBlockAlloc, ACE_SYNCH_MUTEX>;

} // namespace

CGradeMemBlockAlloc::CGradeMemBlockAlloc()
    : CGradeMemBlockAlloc(kDefaultGranularity, kDefaultGradeCount)
{
}

// A failed table allocation still leaves an object that can allocate: malloc and allocate do not
// touch the table, and the grade methods test for null.
CGradeMemBlockAlloc::CGradeMemBlockAlloc(unsigned granularity, unsigned gradeCount)
    : m_nGranularity(granularity), m_nShift(ComputeShift(granularity)), m_nGradeCount(gradeCount),
      m_ppGrades(new (std::nothrow) std::unique_ptr<GradeHead>[gradeCount]())
{
}

CGradeMemBlockAlloc::~CGradeMemBlockAlloc()
{
    if (m_ppGrades == nullptr)
        return;
    // The free lists hang off the heads, so they are emptied before m_ppGrades destroys the heads.
    GarbageReclaim();
}

void *CGradeMemBlockAlloc::malloc(unsigned n)
{
    return NewPrefixed(n);
}

void CGradeMemBlockAlloc::free(void *p)
{
    DeletePrefixed(p);
}

void *CGradeMemBlockAlloc::allocate(int n)
{
    if (n < 0)
        return nullptr;
    return new (std::nothrow) char[static_cast<size_t>(n)];
}

void CGradeMemBlockAlloc::deallocate(void *p, int n)
{
    (void)n;
    delete[] static_cast<char *>(p);
}

// By default size 20 gives grade 2, whose head says 24 bytes, and size 24 already gives grade 3.
// The last grade, 10239, ends at 81919; larger sizes give -1.
int CGradeMemBlockAlloc::GetGrade(int size) const
{
    if (size < 0)
        return -1;
    unsigned grade = static_cast<unsigned>(size) >> m_nShift;
    return grade < m_nGradeCount ? static_cast<int>(grade) : -1;
}

bool CGradeMemBlockAlloc::IsNotInited(int grade) const
{
    if (m_ppGrades == nullptr || grade < 0 || static_cast<unsigned>(grade) >= m_nGradeCount)
        return true;
    return m_ppGrades[grade] == nullptr;
}

// Rounds up to a multiple: with granularity 8, 20 becomes 24 and 24 stays. Granularity 0 would
// divide by zero, so size comes back as it is.
int CGradeMemBlockAlloc::Roundup(int size) const
{
    if (m_nGranularity == 0)
        return size;
    long long g = m_nGranularity;
    long long up = (static_cast<long long>(size) + g - 1) / g * g;
    return static_cast<int>(up);
}

int CGradeMemBlockAlloc::Init(int grade)
{
    if (m_ppGrades == nullptr || grade < 0 || static_cast<unsigned>(grade) >= m_nGradeCount)
        return -1;
    if (m_ppGrades[grade] != nullptr)
        return 0;
    auto *head = new (std::nothrow) GradeHead;
    if (head == nullptr)
        return -1;
    head->first = nullptr;
    head->size = (static_cast<unsigned>(grade) + 1) * m_nGranularity;
    m_ppGrades[grade].reset(head);
    return 0;
}

int CGradeMemBlockAlloc::InitAllGrade()
{
    for (unsigned i = 0; i < m_nGradeCount; ++i)
        Init(static_cast<int>(i));
    return 0;
}

void CGradeMemBlockAlloc::GarbageReclaim()
{
    if (m_ppGrades == nullptr)
        return;
    for (unsigned i = 0; i < m_nGradeCount; ++i) {
        GradeHead *head = m_ppGrades[i].get();
        if (head == nullptr)
            continue;
        void *block = head->first;
        while (block != nullptr) {
            // The link lives in the block itself, so it is read before the block is freed.
            void *next = *static_cast<void **>(block);
            std::free(block);
            block = next;
        }
        head->first = nullptr;
    }
}

const CGradeMemBlockAlloc::GradeHead *CGradeMemBlockAlloc::GetGradeHead(int grade) const
{
    if (IsNotInited(grade))
        return nullptr;
    return m_ppGrades[grade].get();
}

CGradeMemBlockAlloc *OrxThreadAllocator()
{
    return ThreadAllocator::instance();
}

void *orx_malloc_impl(unsigned n)
{
    CGradeMemBlockAlloc *alloc = OrxThreadAllocator();
    // Both ways give the same prefixed layout, so orx_free_impl need not know which one made the
    // block, nor on which thread.
    return alloc != nullptr ? alloc->malloc(n) : NewPrefixed(n);
}

void orx_free_impl(void *p)
{
    DeletePrefixed(p);
}

int orx_malloc_size(const void *p)
{
    if (p == nullptr)
        return 0;
    return *LengthOf(const_cast<void *>(p));
}

// Moves by allocating, copying and freeing. When n is 0 or the new block cannot be had, it returns
// null and p stays valid and still owned by the caller.
void *orx_realloc_impl(void *p, unsigned n)
{
    if (p == nullptr)
        return orx_malloc_impl(n);
    if (n == 0)
        return nullptr;
    void *q = orx_malloc_impl(n);
    if (q == nullptr)
        return nullptr;
    unsigned old = static_cast<unsigned>(*LengthOf(p));
    // Copies the shorter length: growing 10 to 40 bytes copies 10 and leaves the rest
    // uninitialised, shrinking to 4 copies 4.
    std::memcpy(q, p, old < n ? old : n);
    DeletePrefixed(p);
    return q;
}

unsigned orx_roundup(unsigned n)
{
    CGradeMemBlockAlloc *alloc = OrxThreadAllocator();
    unsigned g = alloc != nullptr ? alloc->GetGranularity() : kDefaultGranularity;
    if (g == 0)
        return n;
    return (n + g - 1) / g * g;
}

void *orx_size_malloc_impl(unsigned n)
{
    OrxThreadAllocator();
    return new (std::nothrow) char[n];
}

void orx_size_free_impl(void *p, unsigned n)
{
    (void)n;
    delete[] static_cast<char *>(p);
}

// With no prefix to read, oldSize must be the block's real length; a larger one could make the
// copy read past its end.
void *orx_size_realloc_impl(void *p, unsigned oldSize, unsigned n)
{
    if (p == nullptr)
        return orx_size_malloc_impl(n);
    if (n == 0)
        return nullptr;
    void *q = orx_size_malloc_impl(n);
    if (q == nullptr)
        return nullptr;
    std::memcpy(q, p, oldSize < n ? oldSize : n);
    delete[] static_cast<char *>(p);
    return q;
}

void GarbageReclaim()
{
    CGradeMemBlockAlloc *alloc = OrxThreadAllocator();
    if (alloc != nullptr)
        alloc->GarbageReclaim();
}

void DeleteThreadAllocator()
{
}

void *AXIS2_CALL orx_axutil_allocator_malloc(axutil_allocator_t *allocator, size_t size)
{
    (void)allocator;
    return ACE_OS::malloc(size);
}

void *AXIS2_CALL orx_axutil_allocator_size_malloc(axutil_allocator_t *allocator, size_t size)
{
    return orx_axutil_allocator_malloc(allocator, size);
}

void *AXIS2_CALL orx_axutil_allocator_realloc(axutil_allocator_t *allocator, void *ptr,
                                              size_t size)
{
    (void)allocator;
    return ACE_OS::realloc(ptr, size);
}

void *AXIS2_CALL orx_axutil_allocator_size_realloc(axutil_allocator_t *allocator, void *ptr,
                                                   size_t oldSize, size_t size)
{
    (void)allocator;
    (void)oldSize;
    return ACE_OS::realloc(ptr, size);
}

void AXIS2_CALL orx_axutil_allocator_free(axutil_allocator_t *allocator, void *ptr)
{
    (void)allocator;
    ACE_OS::free(ptr);
}

void AXIS2_CALL orx_axutil_allocator_size_free(axutil_allocator_t *allocator, void *ptr,
                                               size_t size)
{
    (void)allocator;
    (void)size;
    ACE_OS::free(ptr);
}

// Builds allocator, environment, error and message buffer in that order, and a failure at any step
// frees what the earlier ones made. The memory arrives uninitialised, so the fields are set one by
// one.
axutil_env_t *OrxCreateEnv()
{
    auto *allocator = static_cast<axutil_allocator_t *>(ACE_OS::malloc(sizeof(axutil_allocator_t)));
    if (allocator == nullptr)
        return nullptr;
    allocator->malloc_fn = orx_axutil_allocator_malloc;
    allocator->size_malloc_fn = orx_axutil_allocator_size_malloc;
    allocator->realloc = orx_axutil_allocator_realloc;
    allocator->size_realloc = orx_axutil_allocator_size_realloc;
    allocator->free_fn = orx_axutil_allocator_free;
    allocator->size_free_fn = orx_axutil_allocator_size_free;
    allocator->local_pool = nullptr;
    allocator->global_pool = nullptr;
    allocator->current_pool = nullptr;

    auto *env = static_cast<axutil_env_t *>(ACE_OS::malloc(sizeof(axutil_env_t)));
    if (env == nullptr) {
        ACE_OS::free(allocator);
        return nullptr;
    }
    env->allocator = allocator;
    env->error = axutil_error_create(allocator);
    char *message =
        env->error != nullptr ? static_cast<char *>(ACE_OS::malloc(ORX_ENV_ERROR_BUFFER_SIZE)) : nullptr;
    // message is null when either the error object or its buffer failed, so this one test covers
    // both.
    if (message == nullptr) {
        if (env->error != nullptr)
            axutil_error_free(env->error);
        ACE_OS::free(env);
        ACE_OS::free(allocator);
        return nullptr;
    }
    message[0] = '\0';
    env->error->message = message;
    env->log = nullptr;
    env->log_enabled = AXIS2_FALSE;
    env->thread_pool = nullptr;
    env->ref = 0;
    return env;
}

void OrxFreeEnv(axutil_env_t *env)
{
    if (env == nullptr)
        return;
    // Read before env is freed, and released last because the error object was made with it.
    axutil_allocator_t *allocator = env->allocator;
    if (env->error != nullptr) {
        ACE_OS::free(env->error->message);
        // Cleared so that axutil_error_free meets no pointer to the freed buffer.
        env->error->message = nullptr;
        axutil_error_free(env->error);
    }
    ACE_OS::free(env);
    ACE_OS::free(allocator);
}
