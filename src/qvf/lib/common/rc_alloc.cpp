/*
 * Hands out reference-counted memory in which a header sits just before the pointer the caller
 * gets, and a registry of live pointers is asked before such a header is read through the public
 * Rc functions. A block counts for itself until an RcObject is built in it; from then until the
 * object's destruction, retain and release go to the object's count. Thread-local state carries
 * the block from operator new to the constructor that links the two. Pools add a cap on blocks in
 * use, and each pool block holds a reference on its pool until FreeBlock reports back.
 */
#include "qvf/lib/common/rc_alloc.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "qvf/lib/common/tbasic.h"

namespace {

const uint32_t kMagic = 0x52634230;  // "RcB0"

// The hidden header just before every block's user pointer.
struct RcHeader {
    // Counts holders of a plain block; while object is set, RcRetain and RcRelease use the
    // object's count and leave this one as it is.
    std::atomic<int32_t> count;
    // Starts as the size asked for, without header or padding; RcSetSize changes only this number,
    // not the allocation.
    uint32_t size;
    std::atomic<uint32_t> flag;
    uint32_t magic;
    void *raw;                         // what malloc returned
    std::atomic<CMemoryMgr *> pool;    // the pool the block counts for, or null
    std::atomic<RcObject *> object;    // an RcObject built in the block, or null
};

// Plain pointer arithmetic with no check, so block must be a pointer that AllocBlock returned and
// that is not yet freed.
RcHeader *HeaderOf(void *block) { return reinterpret_cast<RcHeader *>(static_cast<char *>(block) - sizeof(RcHeader)); }

// Live blocks, so that a pointer that is not one is refused instead of read before its start.
class CBlockRegistry {
public:
    void Add(void *p)
    {
        Shard &s = ShardOf(p);
        std::lock_guard<std::mutex> g(s.mutex);
        s.blocks.insert(p);
    }
    void Remove(void *p)
    {
        Shard &s = ShardOf(p);
        std::lock_guard<std::mutex> g(s.mutex);
        s.blocks.erase(p);
    }
    bool Contains(const void *p)
    {
        Shard &s = ShardOf(p);
        std::lock_guard<std::mutex> g(s.mutex);
        return s.blocks.count(const_cast<void *>(p)) != 0;
    }

private:
    struct Shard {
        std::mutex mutex;
        std::unordered_set<void *> blocks;
    };
    // User pointers are at least 16-aligned, so their low four bits are always 0 and are dropped
    // to spread blocks over the shards: 0x1230 becomes 0x123 = 291, and 291 % 32 gives shard 3.
    Shard &ShardOf(const void *p) { return m_shards[(reinterpret_cast<uintptr_t>(p) >> 4) % kShards]; }
    static const size_t kShards = 32;
    Shard m_shards[kShards];
};

CBlockRegistry &Registry()
{
    static CBlockRegistry *registry = new CBlockRegistry;  // never destroyed: blocks may outlive statics
    return *registry;
}

// Null gives nullptr silently, an unknown pointer gives nullptr with a trace line; the header's
// address is worked out only once the registry knows the block.
RcHeader *LiveHeader(void *block, const char *op)
{
    if (block && Registry().Contains(block))
        return HeaderOf(block);
    if (block)
        tbaisc_printf(TBASIC_TRACE_LEVEL, "%s: %p is not a live Rc block", op, block);
    return nullptr;
}

void *AllocBlock(size_t size, size_t alignment)
{
    // The size cap also keeps the total below from overflowing and lets the size fit the 32-bit
    // header field; the bit test accepts powers of two only.
    if (size > RC_MAX_BLOCK_SIZE || alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > 4096)
        return nullptr;
    if (alignment < 16)
        alignment = 16;
    // Room for the header, the worst-case shift for alignment and at least one byte, so that a
    // block of size 0 still has an address inside its own allocation.
    size_t total = sizeof(RcHeader) + alignment + (size ? size : 1);
    char *raw = static_cast<char *>(malloc(total));
    if (!raw)
        return nullptr;
    // Skips the header, then rounds up. With a 40-byte header, raw 0x1000 and alignment 16, 0x1000
    // + 40 + 15 is rounded down to 0x1030, and the header starts at 0x1008, still inside the
    // allocation.
    uintptr_t user = (reinterpret_cast<uintptr_t>(raw) + sizeof(RcHeader) + alignment - 1) & ~(alignment - 1);
    void *block = reinterpret_cast<void *>(user);
    RcHeader *h = new (HeaderOf(block)) RcHeader;
    h->count.store(1, std::memory_order_relaxed);
    h->size = static_cast<uint32_t>(size);
    h->flag.store(0, std::memory_order_relaxed);
    h->magic = kMagic;
    h->raw = raw;
    h->pool.store(nullptr, std::memory_order_relaxed);
    h->object.store(nullptr, std::memory_order_relaxed);
    // Comes last, so that the header is complete before any lookup can find the block.
    Registry().Add(block);
    return block;
}

void FreeBlock(void *block)
{
    // Must come before free: malloc may give the same address to another thread at once, and a
    // later Remove would erase that new block's entry.
    Registry().Remove(block);
    RcHeader *h = HeaderOf(block);
    // Pool and raw are copied out because the header lies inside the memory being freed.
    CMemoryMgr *pool = h->pool.load(std::memory_order_acquire);
    h->magic = 0;
    void *raw = h->raw;
    h->~RcHeader();
    free(raw);
    // Nothing may use the pool after this call, since it can drop the pool's last reference.
    if (pool)
        pool->OnBlockFreed();
}

// The block the current thread's RcObject::operator new (or placement new into a block) just
// gave; the RcObject constructor links itself to it.
struct PendingBlock {
    void *block = nullptr;
    size_t size = 0;
};
// One per thread, so that allocations on other threads cannot come between operator new and the
// constructor that follows it.
thread_local PendingBlock t_pending;

}  // namespace

void *RcAllocWithContext(void *context, size_t size)
{
    (void)context;
    return AllocBlock(size, 16);
}

void *RcAlignedAllocWithContext(void *context, size_t size, size_t alignment)
{
    (void)context;
    return AllocBlock(size, alignment);
}

bool RcIsBlock(const void *block) { return block && Registry().Contains(block); }

int32_t RcRetain(void *block)
{
    RcHeader *h = LiveHeader(block, "RcRetain");
    if (!h)
        return -1;
    if (RcObject *obj = h->object.load(std::memory_order_acquire))
        return obj->Retain();
    return h->count.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t RcRelease(void *block)
{
    RcHeader *h = LiveHeader(block, "RcRelease");
    if (!h)
        return -1;
    if (RcObject *obj = h->object.load(std::memory_order_acquire))
        return obj->Release();
    // Acquire-release makes the other holders' writes visible to the thread that frees the block.
    int32_t left = h->count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        FreeBlock(block);
    return left;
}

int32_t RcGetRetainCount(void *block)
{
    RcHeader *h = LiveHeader(block, "RcGetRetainCount");
    if (!h)
        return 0;
    if (RcObject *obj = h->object.load(std::memory_order_acquire))
        return obj->GetRetainCount();
    return h->count.load(std::memory_order_acquire);
}

uint32_t RcGetSize(void *block)
{
    RcHeader *h = LiveHeader(block, "RcGetSize");
    return h ? h->size : 0;
}

void RcSetSize(void *block, uint32_t size)
{
    if (RcHeader *h = LiveHeader(block, "RcSetSize"))
        h->size = size;
}

uint32_t RcGetFlag(void *block)
{
    RcHeader *h = LiveHeader(block, "RcGetFlag");
    return h ? h->flag.load(std::memory_order_acquire) : 0;
}

void RcSetFlag(void *block, uint32_t flag)
{
    if (RcHeader *h = LiveHeader(block, "RcSetFlag"))
        h->flag.store(flag, std::memory_order_release);
}

// ---------------------------------------------------------------- RcObject

RcObject::RcObject() : m_nRetainCount(1), m_pDealloctor(nullptr), m_pBlock(nullptr)
{
    PendingBlock &p = t_pending;
    char *self = reinterpret_cast<char *>(this);
    char *start = static_cast<char *>(p.block);
    // The range test keeps an object built elsewhere, such as on the stack, from linking to a
    // pending block, and allows an RcObject base that is not at the very start of the block.
    if (start && self >= start && self < start + p.size) {
        m_pBlock = p.block;
        HeaderOf(m_pBlock)->object.store(this, std::memory_order_release);
    }
    // Cleared whether or not it matched, so that a later RcObject on this thread, even a member of
    // the same object, does not link to the block too.
    p = PendingBlock();
}

RcObject::RcObject(const RcObject &other) : RcObject()
{
    (void)other;  // a copy starts with its own count of 1 and no deallocator
}

RcObject::~RcObject()
{
    // From here on the block is plain memory again; its own count frees it.
    if (m_pBlock)
        HeaderOf(m_pBlock)->object.store(nullptr, std::memory_order_release);
}

int32_t RcObject::Retain() { return m_nRetainCount.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t RcObject::Release()
{
    int32_t left = m_nRetainCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left != 0)
        return left;
    // Called before destruction starts, while the derived override can still run; inside ~RcObject
    // a virtual call would reach only the base version.
    Destructor();
    // Copied first, because the member is gone once the destructor has run.
    RcDeallocFn fn = m_pDealloctor;
    if (fn) {
        this->~RcObject();
        // With RcRelease as fn, the destructor has already cleared the header's object field, so
        // the call acts on the block's own count: 1 becomes 0 and the block is freed.
        fn(this);
    } else {
        delete this;
    }
    return 0;
}

void *RcObject::operator new(size_t size)
{
    void *block = AllocBlock(size, 16);
    if (!block)
        throw std::bad_alloc();
    t_pending.block = block;
    t_pending.size = size;
    return block;
}

void *RcObject::operator new(size_t size, void *where) noexcept
{
    if (RcIsBlock(where)) {
        t_pending.block = where;
        t_pending.size = size;
    }
    return where;
}

void RcObject::operator delete(void *p)
{
    // An object placed in foreign memory without a deallocator is not ours to free.
    if (LiveHeader(p, "RcObject delete"))
        FreeBlock(p);
}

// ---------------------------------------------------------------- CMemoryMgr

CMemoryMgr::CMemoryMgr(int bufferCount) : m_nMaxBuffers(bufferCount), m_nInUse(0), m_pCallback(nullptr) {}

CMemoryMgr::~CMemoryMgr() {}

void *CMemoryMgr::Allocate(size_t size, size_t alignment)
{
    // Reserve a slot first so that concurrent callers never exceed the count.
    if (m_nInUse.fetch_add(1, std::memory_order_acq_rel) >= m_nMaxBuffers.load(std::memory_order_acquire)) {
        m_nInUse.fetch_sub(1, std::memory_order_acq_rel);
        return nullptr;
    }
    void *block = AllocBlock(size, alignment);
    if (!block) {
        m_nInUse.fetch_sub(1, std::memory_order_acq_rel);
        return nullptr;
    }
    // Balanced by the Release at the end of OnBlockFreed.
    Retain();  // the block keeps the pool alive
    HeaderOf(block)->pool.store(this, std::memory_order_release);
    return block;
}

// Lowering the maximum takes no block back; Allocate just refuses until enough blocks are freed.
void CMemoryMgr::SetMaxBufferCount(int count) { m_nMaxBuffers.store(count, std::memory_order_release); }

int CMemoryMgr::GetFreeBuffers() const
{
    // Can be negative, as Link does not check the maximum and the maximum may be lowered: 2
    // allowed with 3 in use gives -1, reported as 0.
    int left = m_nMaxBuffers.load(std::memory_order_acquire) - m_nInUse.load(std::memory_order_acquire);
    return left > 0 ? left : 0;
}

bool CMemoryMgr::Link(void *block)
{
    RcHeader *h = LiveHeader(block, "CMemoryMgr::Link");
    if (!h)
        return false;
    CMemoryMgr *none = nullptr;
    // Taken before the exchange, so that the reference already exists when the pool becomes
    // visible in the header; a block that has a pool gives it back.
    Retain();
    if (!h->pool.compare_exchange_strong(none, this, std::memory_order_acq_rel)) {
        Release();
        return false;
    }
    m_nInUse.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void CMemoryMgr::OnBlockFreed()
{
    // The slot is free before the callback runs, so the callback can already allocate from this
    // pool. Release comes last because it may destroy the pool.
    m_nInUse.fetch_sub(1, std::memory_order_acq_rel);
    if (CMemoryMgrCallback *cb = m_pCallback.load(std::memory_order_acquire))
        cb->OnBufferReleased(this);
    Release();
}

// ---------------------------------------------------------------- CMediaClock

CMediaClock::CMediaClock() : m_nStartMicros(0) { Reset(); }

// Ticks are stored times 1000, and GetTime divides by 1000 to get the same tick value back.
void CMediaClock::Reset() { m_nStartMicros.store(static_cast<int64_t>(TuGetTickCount()) * 1000); }

int64_t CMediaClock::GetTime() const
{
    // Wrap-safe: elapsed ticks as an unsigned difference.
    uint32_t start = static_cast<uint32_t>(m_nStartMicros.load() / 1000);
    return static_cast<int64_t>(TuTickElapsed(TuGetTickCount(), start));
}
