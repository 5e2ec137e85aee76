// The capture chain's maker of a video encoder (publish, sub-stream or record).
#include <new>

#include "qvf/plugin/vencode/vencode_service.h"
#include "qvf/plugin_api/capture_chain_services.h"

namespace {

class CVideoEncoderFace : public CChainTaskFace<CVideoEncService> {
public:
    using CChainTaskFace::CChainTaskFace;
    void AddSubscriber(IOrxTask *task) override { m_pTask->AddSubscriber(task); }
    void SetCaptureServiceChainMgr(IOrxTask *manager) override { m_pTask->SetCaptureServiceChainMgr(manager); }
};

} // namespace

IChainService *QvfMakeChainVideoEncoder()
{
    auto *task = new (std::nothrow) CVideoEncService;
    if (!task)
        return nullptr;
    // The face forwards calls to the service it was built with. If it cannot be allocated, nothing
    // else owns the new service, so the service is deleted here and the caller gets null.
    auto *face = new (std::nothrow) CVideoEncoderFace(task);
    if (!face)
        delete task;
    return face;
}
