// The chain's maker of the RTC source (see qvf/plugin_api/chain_service_makers.h).
#include <new>

#include "qvf/plugin/media_source/rtcsrc/rtcsrc_service.h"
#include "qvf/plugin_api/chain_service_makers.h"

// The addresses are set here because the service's own code only reads them: the start answer goes
// to the manager, the init requests to decoders and renderers. Null when the service's block
// cannot be allocated.
IOrxTask *QvfMakeRtcsrcService(short chainId, const SChainAddresses &addrs)
{
    CRtcsrcService *service = new (std::nothrow) CRtcsrcService;
    if (!service)
        return nullptr;
    service->SetTaskType(CHAIN_RTCSRC_TASK_TYPE);
    service->SetTaskID(chainId);
    service->m_addrAudioRender = addrs.audioRender;
    service->m_addrVideoRender = addrs.videoRender;
    service->m_addrRequester = addrs.requester;
    service->m_addrChainManager = addrs.manager;
    service->m_addrAudioDecoder = addrs.audioDecoder;
    service->m_addrVideoDecoder = addrs.videoDecoder;
    return service;
}
