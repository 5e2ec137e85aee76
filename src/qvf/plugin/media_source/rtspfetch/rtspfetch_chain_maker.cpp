// The chain's maker of the RTSP download service (see qvf/plugin_api/chain_service_makers.h).
#include <new>

#include "qvf/plugin/media_source/rtspfetch/rtspfetch_service.h"
#include "qvf/plugin_api/chain_service_makers.h"

COrxService *QvfMakeRtspfetchService(short chainId, const SChainAddresses &addrs)
{
    CRtspfetchService *service = new (std::nothrow) CRtspfetchService;
    if (!service)
        return nullptr;
    service->SetTaskType(CHAIN_RTSPFETCH_TASK_TYPE);
    service->SetTaskID(chainId);
    // Its answers go through the manager, which passes them on and ends the chain with them.
    service->SetNotifyAddr(addrs.manager);
    service->SetChainAddr(addrs.manager);
    return service;
}
