/*
 * Hands out equal-sized picture buffers as AVBufferRefs and takes them back through Return, which
 * libavutil calls when the last reference to a buffer goes. The mutex guards the idle list, the
 * count of buffers out and the closed flag, which together decide whether a buffer is kept or
 * freed and who deletes the pool. Close deletes it when nothing is out; otherwise whoever brings
 * the count to 0 after Close does. Pages are mapped and unmapped outside the lock.
 */
#include "qvf/plugin/ffdec/picture_pool.h"

#include <new>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/mem.h>
}

#if defined(__unix__)
#include <sys/mman.h>
#endif

CPicturePool *CPicturePool::Create(size_t size, size_t reserve)
{
    if (size == 0)
        return nullptr;
    return new (std::nothrow) CPicturePool(size, reserve);
}

CPicturePool::~CPicturePool()
{
    for (uint8_t *data : m_idle)
        FreeBuffer(data, m_nSize);
}

uint8_t *CPicturePool::MakeBuffer()
{
#if defined(__unix__)
    void *p = mmap(nullptr, m_nSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not null, so it is turned into the null that Get tests
    // for.
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
#else
    return static_cast<uint8_t *>(av_malloc(m_nSize));
#endif
}

// Must mirror MakeBuffer, with the same size, since munmap needs the length that was mapped.
void CPicturePool::FreeBuffer(uint8_t *data, size_t size)
{
#if defined(__unix__)
    munmap(data, size);
#else
    (void)size;
    av_free(data);
#endif
}

AVBufferRef *CPicturePool::Get()
{
    const size_t size = m_nSize;
    uint8_t *data = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bClosed)
            return nullptr;
        if (!m_idle.empty()) {
            data = m_idle.back();
            m_idle.pop_back();
        }
        // Counted out before the lock goes, so a Close meanwhile keeps the pool for it.
        ++m_nOut;
    }
    if (!data) {
        data = MakeBuffer();
        if (data) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_nMade;
        }
    }
    // On failure av_buffer_create leaves data with the caller, so the branch below must keep or
    // free it.
    AVBufferRef *ref = data ? av_buffer_create(data, size, Return, this, 0) : nullptr;
    if (!ref) {
        bool last;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_nOut;
            last = m_bClosed && m_nOut == 0;
            if (data && !m_bClosed && m_idle.size() < m_nReserve) {
                m_idle.push_back(data);
                data = nullptr;
            }
        }
        if (data)
            FreeBuffer(data, size);
        if (last)
            delete this;
    }
    return ref;
}

void CPicturePool::Return(void *opaque, uint8_t *data)
{
    auto *pool = static_cast<CPicturePool *>(opaque);
    const size_t size = pool->m_nSize;  // read while this buffer still holds the pool
    bool last;
    {
        std::lock_guard<std::mutex> lock(pool->m_mutex);
        --pool->m_nOut;
        last = pool->m_bClosed && pool->m_nOut == 0;
        // With a reserve of 4 and 4 buffers idle, a fifth coming back is freed.
        if (!pool->m_bClosed && pool->m_idle.size() < pool->m_nReserve) {
            pool->m_idle.push_back(data);
            data = nullptr;
        }
    }
    if (data)
        FreeBuffer(data, size);
    if (last)
        delete pool;
}

void CPicturePool::Close()
{
    const size_t size = m_nSize;
    std::vector<uint8_t *> idle;
    bool last;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bClosed = true;
        // The swap empties the list under the lock, so the unmapping below holds up no other
        // thread.
        idle.swap(m_idle);
        last = m_nOut == 0;
    }
    // Not this->m_nSize from here: the last buffer may come back meanwhile and end the pool.
    for (uint8_t *data : idle)
        FreeBuffer(data, size);
    if (last)
        delete this;
}

uint32_t CPicturePool::GetMadeCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nMade;
}

size_t CPicturePool::GetIdleCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idle.size();
}

size_t CPicturePool::GetOutCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nOut;
}
