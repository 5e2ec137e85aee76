// CPicturePool: buffers of one size for a decoder's pictures, handed out as reference-counted
// AVBufferRefs. A buffer that comes back waits for the next picture while fewer than the
// reserve wait; beyond that it is given back to the system at once. FFmpeg's own pool keeps
// every buffer it ever made until the pool goes, so a stall that once filled the render queue
// kept its peak for the rest of the play; here the pages follow the pictures really held.
//
// Buffers are mapped pages of their own (not the C heap, which keeps freed big blocks after
// the first few and need not hand them back to the system).
//
// Lifetime: the owner makes the pool with Create and ends it with Close; buffers still out
// keep it until the last of them comes back, on whatever thread releases it.
//
// Threads: Get, Close and the counters from any thread (one lock); a buffer comes back from any
// thread.
#ifndef QVF_PLUGIN_FFDEC_PICTURE_POOL_H_
#define QVF_PLUGIN_FFDEC_PICTURE_POOL_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct AVBufferRef;

class CPicturePool {
public:
    // Null when size is 0.
    static CPicturePool *Create(size_t size, size_t reserve);

    CPicturePool(const CPicturePool &) = delete;
    CPicturePool &operator=(const CPicturePool &) = delete;

    // A buffer of the pool's size (an idle one when there is one), or null when none could be
    // made or the pool is closed.
    AVBufferRef *Get();
    // The owner's end: idle buffers go now, those still out as they come back, and the pool with
    // the last of them. The owner must not touch the pool after this.
    void Close();

    size_t GetSize() const { return m_nSize; }
    // Buffers made over the pool's life, idle now, out now.
    uint32_t GetMadeCount() const;
    size_t GetIdleCount() const;
    size_t GetOutCount() const;

private:
    CPicturePool(size_t size, size_t reserve) : m_nSize(size), m_nReserve(reserve) {}
    ~CPicturePool();
    static void Return(void *opaque, uint8_t *data);
    uint8_t *MakeBuffer();
    // Static, with the size: once the lock is left, the pool may already be gone (the last
    // buffer came back on another thread and ended it).
    static void FreeBuffer(uint8_t *data, size_t size);

    const size_t m_nSize;
    const size_t m_nReserve;
    mutable std::mutex m_mutex;
    std::vector<uint8_t *> m_idle;
    size_t m_nOut = 0;
    uint32_t m_nMade = 0;
    bool m_bClosed = false;
};

#endif  // QVF_PLUGIN_FFDEC_PICTURE_POOL_H_
