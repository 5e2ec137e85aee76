// The capture chain's maker of the recorder.
#include <new>

#include "qvf/plugin/avrecord/avrecord.h"
#include "qvf/plugin_api/capture_chain_services.h"

// Builds a recorder task and the chain face around it, deleting the task and returning null if the
// face cannot be allocated.
IChainService *QvfMakeChainRecorder()
{
    auto *task = new (std::nothrow) CAvrecord;
    if (!task)
        return nullptr;
    auto *face = new (std::nothrow) CChainTaskFace<CAvrecord>(task);
    if (!face)
        delete task;
    return face;
}
