// The capture chain's maker of the record publisher.
#include <new>

#include "qvf/plugin/streampub/base_publisher.h"
#include "qvf/plugin_api/capture_chain_services.h"

namespace {

// Lets the capture chain drive a CPublisher: both setters go straight to the task.
class CPublisherFace : public CChainTaskFace<CPublisher> {
public:
    using CChainTaskFace::CChainTaskFace;
    void SetClock(CMediaClock *clock) override { m_pTask->SetClock(clock); }
    void SetPublishFlags(uint32_t flags) override { m_pTask->SetPublishFlags(flags); }
};

} // namespace

IChainService *QvfMakeChainRecordPublisher()
{
    // Allocation failure is reported as a null return, not an exception.
    auto *task = new (std::nothrow) CPublisher;
    if (!task)
        return nullptr;
    auto *face = new (std::nothrow) CPublisherFace(task);
    // Without a face nothing else holds the task, so it is freed here.
    if (!face)
        delete task;
    return face;
}
