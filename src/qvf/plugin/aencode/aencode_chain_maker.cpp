// The capture chain's maker of the audio encoder.
#include <new>

#include "qvf/plugin/aencode/aencode_service.h"
#include "qvf/plugin_api/capture_chain_services.h"

namespace {

// Lets the chain add subscribers through the face, which forwards them to the task it wraps.
class CAudioEncoderFace : public CChainTaskFace<CAudioEncService> {
public:
    using CChainTaskFace::CChainTaskFace;
    void AddSubscriber(IOrxTask *task) override { m_pTask->AddSubscriber(task); }
};

} // namespace

IChainService *QvfMakeChainAudioEncoder()
{
    auto *task = new (std::nothrow) CAudioEncService;
    if (!task)
        return nullptr;
    // Until the face exists nothing else holds the task, so a failed allocation deletes it and
    // returns null.
    auto *face = new (std::nothrow) CAudioEncoderFace(task);
    if (!face)
        delete task;
    return face;
}
