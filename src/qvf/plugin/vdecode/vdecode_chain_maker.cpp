// The chain's maker of the video decode service (see qvf/plugin_api/chain_service_makers.h).
#include <new>

#include "qvf/plugin/vdecode/vdecode_service.h"
#include "qvf/plugin_api/chain_service_makers.h"

// Builds the service on the given decoders and sets its task type, chain id and four addresses
// before anyone else sees it. Returns null when memory runs out; no pointer to the service is kept
// here.
IOrxTask *QvfMakeVdecodeService(short chainId, const SChainAddresses &addrs, const CVdecodeAllocatorMap &decoders)
{
    CVdecodeService *service = new (std::nothrow) CVdecodeService(decoders);
    if (!service)
        return nullptr;
    service->SetTaskType(CHAIN_VDECODE_TASK_TYPE);
    service->SetTaskID(chainId);
    service->SetVideoRenderAddr(addrs.videoRender);
    service->SetAudioRenderAddr(addrs.audioRender);
    service->SetRequesterAddr(addrs.requester);
    service->SetManagerAddr(addrs.manager);
    return service;
}
