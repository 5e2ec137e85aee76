// The reference-counted base of CQvfQueue.
//
// Adapter point: the queue is meant to derive from the common library's RcObject. Until that
// library is in the tree, CQvfQueueBase is this stand-in with the same face (Retain and
// Release return the new count; the release that reaches 0 calls the virtual Destructor hook
// and then deletes the object). Binding is one line: include "platform/common/rc_alloc.h"
// and make CQvfQueueBase a typedef of RcObject.
#ifndef SPLICER_QVF_QUEUE_BASE_H_
#define SPLICER_QVF_QUEUE_BASE_H_

#include <atomic>
#include <cstdint>

#include "splicer/splicer_export.h"

class SPLICER_API CQvfQueueBase {
public:
    CQvfQueueBase() : m_nRetainCount(1) {}
    CQvfQueueBase(const CQvfQueueBase &) = delete;
    CQvfQueueBase &operator=(const CQvfQueueBase &) = delete;

    int32_t Retain() { return m_nRetainCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release()
    {
        const int32_t count = m_nRetainCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0) {
            Destructor();
            delete this;
        }
        return count;
    }
    int32_t GetRetainCount() const { return m_nRetainCount.load(std::memory_order_acquire); }

protected:
    virtual ~CQvfQueueBase() = default;
    virtual void Destructor() {}

private:
    std::atomic<int32_t> m_nRetainCount;
};

#endif // SPLICER_QVF_QUEUE_BASE_H_
