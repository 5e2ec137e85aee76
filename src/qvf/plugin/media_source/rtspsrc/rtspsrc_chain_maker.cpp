// The chain's maker of the RTSP source (see qvf/plugin_api/chain_service_makers.h).
#include <new>

#include "qvf/plugin/media_source/rtspsrc/rtspsrc_service.h"
#include "qvf/plugin_api/chain_service_makers.h"

// Builds the service for one chain and returns it without starting it, or nullptr when memory runs
// out. chainId serves as the task id and, cast to 16 bits without sign, selects the chain's
// addresses; the neighbours' addresses come from addrs.
COrxService *QvfMakeRtspsrcService(short chainId, const SChainAddresses &addrs)
{
    CRtspsrcService *service = new (std::nothrow) CRtspsrcService;
    if (!service)
        return nullptr;
    service->SetTaskType(CHAIN_RTSPSRC_TASK_TYPE);
    service->SetTaskID(chainId);
    service->SetChainAddresses(static_cast<uint16_t>(chainId));
    service->m_audioRenderAddr = addrs.audioRender;
    service->m_videoRenderAddr = addrs.videoRender;
    service->m_audioDecoderAddr = addrs.audioDecoder;
    service->m_videoDecoderAddr = addrs.videoDecoder;
    service->m_requesterAddr = addrs.requester;
    service->m_chainAddr = addrs.manager;
    return service;
}
