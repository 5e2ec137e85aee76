// The graded block allocator, the size-prefixed allocation functions on top of
// it and the Axis2/C environment whose allocator goes to the ACE heap.
//
// orxcore's allocation policy: running out of memory is an error to report, never fatal.
// What the kernel makes with new uses new (std::nothrow) (or ACE_OS::malloc), and a failure
// reaches the caller as -1, null or false, as each interface documents. Where a standard
// container or COrxString may throw std::bad_alloc inside an operation that promises a result
// code, the operation catches it and reports (CTypeTask::Append). Process-lifetime singletons
// made at first use (the global lock, the node state) are the only plain new.
#ifndef ORX_BASE_ORX_MEM_ALLOC_H_
#define ORX_BASE_ORX_MEM_ALLOC_H_

#include "orx/base/orx_export.h"

#include "platform/axiom/axiom.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// A table of grades (block sizes in steps of the granularity) with a free list
// per grade. Every allocation and release goes straight to the heap; the lists
// only hold what GarbageReclaim would give back. No lock: one thread uses an
// instance, or its owner guards it.
class ORX_API CGradeMemBlockAlloc {
public:
    struct GradeHead {
        void *first;    // first free block; a block links on through its first word
        unsigned size;  // (index + 1) x granularity
    };

    CGradeMemBlockAlloc();
    CGradeMemBlockAlloc(unsigned granularity, unsigned gradeCount);
    ~CGradeMemBlockAlloc();

    CGradeMemBlockAlloc(const CGradeMemBlockAlloc &) = delete;
    CGradeMemBlockAlloc &operator=(const CGradeMemBlockAlloc &) = delete;

    // A size-prefixed block of n bytes; null when it cannot be had.
    void *malloc(unsigned n);
    void free(void *p);
    // A plain block of n bytes, no prefix.
    void *allocate(int n);
    void deallocate(void *p, int n);

    int GetGrade(int size) const;
    bool IsNotInited(int grade) const;
    int Roundup(int size) const;
    int Init(int grade);
    int InitAllGrade();
    void GarbageReclaim();

    unsigned GetGranularity() const { return m_nGranularity; }
    int GetShift() const { return m_nShift; }
    unsigned GetGradeCount() const { return m_nGradeCount; }
    const GradeHead *GetGradeHead(int grade) const;

private:
    unsigned m_nGranularity;
    int m_nShift;
    unsigned m_nGradeCount;
    // The grade table: one head per grade, made by Init; null when the table could not be made.
    std::unique_ptr<std::unique_ptr<GradeHead>[]> m_ppGrades;
};

// The calling thread's instance (made on first use, destroyed with the thread).
ORX_API CGradeMemBlockAlloc *OrxThreadAllocator();

// Size-prefixed blocks: a 32-bit length stored right before the address the
// caller holds. Any thread may free them.
ORX_API void *orx_malloc_impl(unsigned n);
ORX_API void orx_free_impl(void *p);
ORX_API int orx_malloc_size(const void *p);
ORX_API void *orx_realloc_impl(void *p, unsigned n);
ORX_API unsigned orx_roundup(unsigned n);

// Blocks without prefix.
ORX_API void *orx_size_malloc_impl(unsigned n);
ORX_API void orx_size_free_impl(void *p, unsigned n);
ORX_API void *orx_size_realloc_impl(void *p, unsigned oldSize, unsigned n);

// Gives back the blocks held on the calling thread's grade lists.
ORX_API void GarbageReclaim();
ORX_API void DeleteThreadAllocator();

// Axis2/C allocator entry points: ACE_OS::malloc, ACE_OS::realloc and
// ACE_OS::free; the allocator argument and the passed sizes are not used.
ORX_API void *AXIS2_CALL orx_axutil_allocator_malloc(axutil_allocator_t *allocator, size_t size);
ORX_API void *AXIS2_CALL orx_axutil_allocator_size_malloc(axutil_allocator_t *allocator, size_t size);
ORX_API void *AXIS2_CALL orx_axutil_allocator_realloc(axutil_allocator_t *allocator, void *ptr,
                                              size_t size);
ORX_API void *AXIS2_CALL orx_axutil_allocator_size_realloc(axutil_allocator_t *allocator, void *ptr,
                                                   size_t oldSize, size_t size);
ORX_API void AXIS2_CALL orx_axutil_allocator_free(axutil_allocator_t *allocator, void *ptr);
ORX_API void AXIS2_CALL orx_axutil_allocator_size_free(axutil_allocator_t *allocator, void *ptr,
                                               size_t size);

// An environment with the allocator above, an error object with a 256-byte
// message buffer, no log and no thread pool; null on failure.
ORX_API axutil_env_t *OrxCreateEnv();
ORX_API void OrxFreeEnv(axutil_env_t *env);

// Size of the error message buffer of an environment from OrxCreateEnv.
constexpr unsigned ORX_ENV_ERROR_BUFFER_SIZE = 256;

#endif
