// The chain's maker of the audio decode service (see qvf/plugin_api/chain_service_makers.h).
#include <new>

#include "qvf/plugin/adecode/adecode_service.h"
#include "qvf/plugin_api/chain_service_makers.h"

// Sets type, id and addresses before the caller can register the service, as its handlers send to
// the render and manager addresses without a check. Nothing is started here; nullptr means out of
// memory.
IOrxTask *QvfMakeAdecodeService(short chainId, const SChainAddresses &addrs)
{
    CAdecodeService *service = new (std::nothrow) CAdecodeService;
    if (!service)
        return nullptr;
    service->SetTaskType(CHAIN_ADECODE_TASK_TYPE);
    service->SetTaskID(chainId);
    service->SetRenderAddr(addrs.audioRender);
    service->SetRequesterAddr(addrs.requester);
    service->SetManagerAddr(addrs.manager);
    return service;
}
