// The chain's maker of the local file source (see qvf/plugin_api/chain_service_makers.h).
#include <new>

#include "qvf/plugin/fileplay/fileplay.h"
#include "qvf/plugin_api/chain_service_makers.h"

// Returns null when memory runs out; otherwise a configured source that is neither started nor
// kept here.
IOrxTask *QvfMakeFileplayService(short chainId, const SChainAddresses &addrs)
{
    CFileplay *service = new (std::nothrow) CFileplay;
    if (!service)
        return nullptr;
    service->SetTaskType(CHAIN_FILEPLAY_TASK_TYPE);
    service->SetTaskID(chainId);
    // Must precede the six assignments below: it fills the same addresses from the chain id and
    // would overwrite those given in addrs.
    service->SetChainAddresses(static_cast<uint16_t>(chainId));
    service->m_audioRenderAddr = addrs.audioRender;
    service->m_videoRenderAddr = addrs.videoRender;
    service->m_audioDecoderAddr = addrs.audioDecoder;
    service->m_videoDecoderAddr = addrs.videoDecoder;
    service->m_requesterAddr = addrs.requester;
    service->m_chainAddr = addrs.manager;
    return service;
}
