// Reference-counted memory of the common library: plain blocks, reference-counted objects and
// block pools.
//
// Blocks: RcAllocWithContext / RcAlignedAllocWithContext return the user pointer of a block
// whose hidden header sits just before it (count, 32-bit size field, 32-bit user flag, pool).
// The block address is the user pointer, so a frame built at a block's start (placement new,
// then SetDealloctor(RcRelease)) frees the block when the frame goes; RcRetain / RcRelease on
// such a frame act on the frame's own count. RcRetain / RcRelease are safe from any thread; the
// release that reaches 0 frees the block and, for a block of a CMemoryMgr, gives its slot back
// to the pool. A pointer that is not a live block is refused with a trace line, never freed.
//
// RcObject: its own atomic count, 1 after construction and after copying (a copy is a new
// object, never a second holder of the original). The release that reaches 0 calls the
// virtual Destructor hook, destroys the object and then: calls the function set with
// SetDealloctor with the object's address (the object was built in memory of the caller's), or
// deletes it (the object was made with new). Objects made with new live in Rc blocks, so
// RcRetain / RcRelease work on them too and act on the object's count.
//
// CMemoryMgr: a pool of at most N blocks in use at once. Allocate gives null while N are out;
// every block it gives holds a reference on the pool, and the release that frees a block runs the
// pool's callback on the releasing thread.
#ifndef QVF_LIB_COMMON_RC_ALLOC_H_
#define QVF_LIB_COMMON_RC_ALLOC_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "qvf/lib/common/common_export.h"

// Blocks larger than this are refused (null), like a failed allocation.
enum { RC_MAX_BLOCK_SIZE = 0x40000000 };

// context is always null. Alignment 16 or 32 (any power of two up to 4096 is accepted).
QVF_COMMON_API void *RcAllocWithContext(void *context, size_t size);
QVF_COMMON_API void *RcAlignedAllocWithContext(void *context, size_t size, size_t alignment);
// Both return the new count; -1 for a pointer that is not a live block.
QVF_COMMON_API int32_t RcRetain(void *block);
QVF_COMMON_API int32_t RcRelease(void *block);
QVF_COMMON_API int32_t RcGetRetainCount(void *block);
QVF_COMMON_API uint32_t RcGetSize(void *block);
QVF_COMMON_API void RcSetSize(void *block, uint32_t size);
QVF_COMMON_API uint32_t RcGetFlag(void *block);
QVF_COMMON_API void RcSetFlag(void *block, uint32_t flag);
// True when block is the user pointer of a live Rc block.
QVF_COMMON_API bool RcIsBlock(const void *block);

typedef int32_t (*RcDeallocFn)(void *object);  // RcRelease fits

class QVF_COMMON_API RcObject {
public:
    RcObject();
    RcObject(const RcObject &other);
    RcObject &operator=(const RcObject &) { return *this; }  // counts belong to each object

    // Both return the new count.
    int32_t Retain();
    int32_t Release();
    int32_t GetRetainCount() const { return m_nRetainCount.load(std::memory_order_acquire); }
    // fn frees the object's memory after the object is destroyed (e.g. RcRelease for an object
    // built at the start of an Rc block).
    void SetDealloctor(RcDeallocFn fn) { m_pDealloctor = fn; }

    // Objects made with new live in Rc blocks.
    static void *operator new(size_t size);
    static void operator delete(void *p);
    // Placement into an Rc block links the object to the block (RcRelease then acts on it).
    static void *operator new(size_t size, void *where) noexcept;
    static void operator delete(void *, void *) noexcept {}

protected:
    virtual ~RcObject();
    // Runs when the count reaches 0, before the object is destroyed.
    virtual void Destructor() {}

private:
    std::atomic<int32_t> m_nRetainCount;
    RcDeallocFn m_pDealloctor;
    void *m_pBlock;  // the Rc block this object was built in, or null
};

class CMemoryMgr;

class QVF_COMMON_API CMemoryMgrCallback {
public:
    virtual ~CMemoryMgrCallback() {}
    // A block of pool went back to it; runs on the releasing thread.
    virtual void OnBufferReleased(CMemoryMgr *pool) = 0;
};

class QVF_COMMON_API CMemoryMgr : public RcObject {
public:
    explicit CMemoryMgr(int bufferCount);

    // A block of at least size bytes (alignment 16 or 32), count 1; null when the pool's
    // buffers are all in use or memory runs out.
    void *Allocate(size_t size, size_t alignment = 16);
    void SetMaxBufferCount(int count);
    int GetMaxBufferCount() const { return m_nMaxBuffers.load(); }
    // Buffers that Allocate can still give (never below 0).
    int GetFreeBuffers() const;
    // Counts a block made elsewhere (RcAlloc...) as one of this pool's until it is freed.
    // false when the block is not a live Rc block or already belongs to a pool.
    bool Link(void *block);
    void SetBufferReleaseCallback(CMemoryMgrCallback *callback) { m_pCallback.store(callback); }

    // Internal: a block of this pool was freed.
    void OnBlockFreed();

protected:
    ~CMemoryMgr() override;

private:
    std::atomic<int> m_nMaxBuffers;
    std::atomic<int> m_nInUse;
    std::atomic<CMemoryMgrCallback *> m_pCallback;
};

// The presentation time of one capture chain: milliseconds since its creation on the common
// library's tick clock. Created by the chain, handed (retained) to its capture services and
// publisher.
class QVF_COMMON_API CMediaClock : public RcObject {
public:
    CMediaClock();
    // Milliseconds since construction or the last Reset.
    int64_t GetTime() const;
    void Reset();

protected:
    ~CMediaClock() override {}

private:
    std::atomic<int64_t> m_nStartMicros;
};

#endif
