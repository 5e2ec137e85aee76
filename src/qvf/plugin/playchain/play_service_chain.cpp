/*
 * Builds, registers and stops the tasks that carry one play session's media. CreateServiceChain
 * first works out the addresses, so that a service can be told of peers that do not exist yet,
 * then makes the source, the timing info both renderers share, the decoders and last the
 * renderers. A step that fails to register clears its own slot and then calls ReleaseAllService,
 * which exits whatever the member slots still hold. Those slots are the shared state: a non-null
 * one means a service that has yet to be exited.
 */
#include "qvf/plugin/playchain/play_service_chain.h"

#include <new>

#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/common/stream_clock.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/lib/render/render_audio_service.h"
#include "qvf/lib/render/render_video_service.h"
#include "qvf/plugin_api/chain_service_makers.h"

namespace {

const int kTraceLevel = 48;
const short kReactorContainerType = 2;

}  // namespace

CPlayServiceChain::CPlayServiceChain(int chainId) : m_addrRequester(0, 0, 0, 0), m_nChainID(chainId)
{
    // Default until the first CGetMediaInfoRsp arrives: the manager then replaces the whole of
    // m_mediaInfo with that record.
    m_mediaInfo.m_nVSample = 90000;
}

// The services exit before m_pTimingInfo is released, because the renderers were handed that
// pointer. Called from here, the virtual ReleaseAllService runs this class's own version, whatever
// a derived class overrides.
CPlayServiceChain::~CPlayServiceChain()
{
    ReleaseAllService();
    m_lstSegments.clear();
    if (m_pTimingInfo)
        m_pTimingInfo->Release();
}

COrxMsgAddr CPlayServiceChain::At(short taskType, short taskId) const
{
    const COrxMsgAddr self;
    return COrxMsgAddr(self.GetNodeType(), self.GetNodeID(), taskType, taskId);
}

// The registration call asks the factory for the service, and IsTaken tells afterwards whether it
// got that far. After false the caller can't tell whether the object was deleted here or lies with
// the container, so it must drop its pointer without using it.
bool CPlayServiceChain::RegistThroughContainer(COrxService *service, bool reactor)
{
    CServiceFactory factory(service);
    const int rc = reactor ? RegistOneReactorOrxService(&factory, kReactorContainerType)
                           : RegistOneOrxMqOrxService(&factory);
    if (rc == 0)
        return true;
    // Once the container made it its own, the container frees it.
    if (!factory.IsTaken())
        delete service;
    return false;
}

// On refusal the task is deleted, so the caller's pointer dangles and its slot must be cleared
// before ReleaseAllService walks the slots.
bool CPlayServiceChain::RegistTask(IOrxTask *task, short type)
{
    if (CDispatcherCenter::LazyInstance()->RegistOrxTask(task, type, static_cast<short>(m_nChainID), true) == 0)
        return true;
    delete task;
    return false;
}

// Shared end of a failed RegistTask, which has already deleted the task. The slot is cleared
// before ReleaseAllService runs, or the deleted pointer would be handed to ExitRegisteredTask.
int CPlayServiceChain::FailStep(IOrxTask *&slot, const char *what)
{
    ORX_LOG_ERROR("Chain:RegistOrxTask %s failed ChainID[%d]", what, m_nChainID);
    slot = nullptr;
    ReleaseAllService();
    return -1;
}

// CreateServiceChain calls this before it makes any other service, so a failure has nothing else
// to undo: the slot goes back to null and -1 is returned. RTSP and download sources go into a
// reactor container; file and RTC sources go straight to the dispatcher.
int CPlayServiceChain::CreateSource(int productType, const COrxMsgAddr &manager)
{
    // The requester address must already be set here; it is all zero until SetRequesterAddr is
    // called.
    SChainAddresses addrs{m_addrSource,      m_addrAudioDecoder, m_addrVideoDecoder, m_addrAudioRender,
                          m_addrVideoRender, m_addrRequester,    manager};
    const short id = static_cast<short>(m_nChainID);
    switch (productType) {
    case PRODUCT_RTSP:
    case PRODUCT_RTSP_DOWNLOAD: {
        const bool rtsp = productType == PRODUCT_RTSP;
        COrxService *service = rtsp ? QvfMakeRtspsrcService(id, addrs) : QvfMakeRtspfetchService(id, addrs);
        if (!service) {
            ORX_LOG_ERROR("Chain:new source service failed ChainID[%d]", m_nChainID);
            return -1;
        }
        m_pStreamProduct = service;
        if (!RegistThroughContainer(service, true)) {
            ORX_LOG_ERROR("Chain:RegistOneReactorOrxService %s failed ChainID[%d]",
                          rtsp ? "CRtspsrcService" : "CRtspfetchService", m_nChainID);
            m_pStreamProduct = nullptr;
            return -1;
        }
        return 0;
    }
    case PRODUCT_FILE:
    case PRODUCT_RTC: {
        const bool file = productType == PRODUCT_FILE;
        // An RTC source needs the CHAIN_RTCSVC_TASK_TYPE task with id 1. Checking for it before
        // the maker runs means nothing has to be freed when it is absent.
        if (!file && !CDispatcherCenter::LazyInstance()->GetOrxTask(CHAIN_RTCSVC_TASK_TYPE, 1)) {
            ORX_LOG_ERROR("cannot get Rtcsvc instance, ChainID[%d]", m_nChainID);
            return -1;
        }
        IOrxTask *task = file ? QvfMakeFileplayService(id, addrs) : QvfMakeRtcsrcService(id, addrs);
        if (!task) {
            ORX_LOG_ERROR("Chain:new source service failed ChainID[%d]", m_nChainID);
            return -1;
        }
        m_pStreamProduct = task;
        if (!RegistTask(task, file ? CHAIN_FILEPLAY_TASK_TYPE : CHAIN_RTCSRC_TASK_TYPE)) {
            ORX_LOG_ERROR("Chain:RegistOrxTask %s failed ChainID[%d]", file ? "CFileplay" : "CRtcsrcService",
                          m_nChainID);
            m_pStreamProduct = nullptr;
            return -1;
        }
        return 0;
    }
    default:  // LAN UDP and P2P: no source of the chain's own
        return 0;
    }
}

int CPlayServiceChain::CreateServiceChain(int productType, const std::map<int32_t, IVdecodeAllocator *> &decoders,
                                          const std::map<int32_t, IDrawAllocator *> &drawers,
                                          const std::map<int32_t, IAudioRenderAllocator *> &players,
                                          int renderParam)
{
    ORX_LOG_INFO("Chain:CreateServiceChain tick %u,StreamType[%d] ChainID[%d]", TuGetTickCount(), productType,
                 m_nChainID);
    tbaisc_printf(kTraceLevel, "Chain:CreateServiceChain,StreamType[%d]\n", productType);
    // Chain ids run to 65535, so the upper half turns negative as a short: 40000 becomes -25536.
    // The ids from 1 to 65535 still give different task ids.
    const short id = static_cast<short>(m_nChainID);
    switch (productType) {
    case PRODUCT_RTSP:
        m_addrSource = At(CHAIN_RTSPSRC_TASK_TYPE, id);
        break;
    case PRODUCT_FILE:
        m_addrSource = At(CHAIN_FILEPLAY_TASK_TYPE, id);
        break;
    case PRODUCT_LAN_UDP:
        m_addrSource = At(CHAIN_LANUDP_TASK_TYPE, 1);
        break;
    case PRODUCT_RTSP_DOWNLOAD:
        m_addrSource = At(CHAIN_RTSPFETCH_TASK_TYPE, id);
        break;
    case PRODUCT_RTC:
        m_addrSource = At(CHAIN_RTCSRC_TASK_TYPE, id);
        break;
    case PRODUCT_P2P:
        m_addrSource = At(CHAIN_P2P_TASK_TYPE, id);
        break;
    default:
        ORX_LOG_ERROR("UNKnow Stream ProductType:%d", productType);
        return -1;
    }
    m_addrAudioDecoder = At(CHAIN_ADECODE_TASK_TYPE, id);
    m_addrVideoDecoder = At(CHAIN_VDECODE_TASK_TYPE, id);
    m_addrAudioRender = At(CHAIN_ARENDER_TASK_TYPE, id);
    m_addrVideoRender = At(CHAIN_VRENDER_TASK_TYPE, id);
    const COrxMsgAddr manager = At(CHAIN_MANAGER_TASK_TYPE, 1);

    if (CreateSource(productType, manager) != 0)
        return -1;
    // A download has just its source: the decoder and renderer addresses are filled in, but this
    // chain puts no task behind them, and m_pAudioRenderCallback stays null.
    if (productType == PRODUCT_RTSP_DOWNLOAD)
        return 0;

    int result = 0;
    SChainAddresses addrs{m_addrSource,      m_addrAudioDecoder, m_addrVideoDecoder, m_addrAudioRender,
                          m_addrVideoRender, m_addrRequester,    manager};
    // ReleaseAllService leaves the timing info alone, so building the chain a second time reuses
    // it. The bad_alloc is caught to turn it into the -1 the caller expects.
    if (!m_pTimingInfo) {
        try {
            m_pTimingInfo = new CSharedTimingInfo(m_nChainID);
        } catch (const std::bad_alloc &) {
            ORX_LOG_ERROR("Chain:new CSharedTimingInfo failed ChainID[%d]", m_nChainID);
            return -1;
        }
    }
    // A failed registration has released the chain and breaks out to the common finish log. A
    // failed allocation returns at once and leaves the services built so far for the destructor.
    do {
        m_pVdecodeService = QvfMakeVdecodeService(id, addrs, decoders);
        if (!m_pVdecodeService) {
            ORX_LOG_ERROR("Chain:new CVdecodeService failed ChainID[%d]", m_nChainID);
            return -1;
        }
        if (!RegistTask(m_pVdecodeService, CHAIN_VDECODE_TASK_TYPE)) {
            result = FailStep(m_pVdecodeService, "CVdecodeService");
            break;
        }
        m_pAdecodeService = QvfMakeAdecodeService(id, addrs);
        if (!m_pAdecodeService) {
            ORX_LOG_ERROR("Chain:new CAdecodeService failed ChainID[%d]", m_nChainID);
            return -1;
        }
        if (!RegistTask(m_pAdecodeService, CHAIN_ADECODE_TASK_TYPE)) {
            result = FailStep(m_pAdecodeService, "CAdecodeService");
            break;
        }
        CRenderVideoService *video = new (std::nothrow) CRenderVideoService(drawers);
        if (!video) {
            ORX_LOG_ERROR("Chain:new CRenderVideoService failed ChainID[%d]", m_nChainID);
            return -1;
        }
        video->SetTaskType(CHAIN_VRENDER_TASK_TYPE);
        video->SetTaskID(id);
        video->m_nRenderParam = renderParam;
        video->SetVideoDecoderAddr(m_addrVideoDecoder);
        video->SetAudioRenderAddr(m_addrAudioRender);
        video->SetRequesterAddr(m_addrRequester);
        video->SetManagerAddr(manager);
        video->SetTimingInfo(m_pTimingInfo);
        m_pRenderVideoService = video;
        if (!RegistTask(video, CHAIN_VRENDER_TASK_TYPE)) {
            ORX_LOG_ERROR("Chain:RegistOrxTask CRenderVideoService failed, ChainID[%d]", m_nChainID);
            m_pRenderVideoService = nullptr;
            result = -1;
            ReleaseAllService();
            break;
        }
        if (productType == PRODUCT_RTC || productType == PRODUCT_P2P) {
            CRtcAudioService *audio = new (std::nothrow) CRtcAudioService(players);
            if (!audio) {
                ORX_LOG_ERROR("Chain:new CRtcAudioService failed ChainID[%d]", m_nChainID);
                return -1;
            }
            audio->SetTimingInfo(m_pTimingInfo);
            audio->SetManagerAddr(manager);
            m_pRenderAudioService = audio;
            if (!RegistTask(audio, CHAIN_ARENDER_TASK_TYPE)) {
                result = FailStep(m_pRenderAudioService, "CRtcAudioService");
                break;
            }
            // Set after registration succeeded, so a failed build leaves it null. It is the same
            // object as m_pRenderAudioService seen through another interface, and the mixer is
            // given it as data provider, so it must not be used once that service has exited.
            m_pAudioRenderCallback = audio;
        } else {
            CRenderAudioService *audio = new (std::nothrow) CRenderAudioService(players);
            if (!audio) {
                ORX_LOG_ERROR("Chain:new CRenderAudioService failed ChainID[%d]", m_nChainID);
                return -1;
            }
            // The container is given the factory alone, without type or id, so the service has to
            // carry both itself. RegistTask, used for CRtcAudioService, passes them to the
            // dispatcher instead.
            audio->SetTaskType(CHAIN_ARENDER_TASK_TYPE);
            audio->SetTaskID(id);
            audio->SetTimingInfo(m_pTimingInfo);
            audio->SetManagerAddr(manager);
            m_pRenderAudioService = audio;
            if (!RegistThroughContainer(audio, false)) {
                ORX_LOG_ERROR("Chain:RegistOrxTask CRenderAudioService failed, ChainID[%d]", m_nChainID);
                m_pRenderAudioService = nullptr;
                result = -1;
                ReleaseAllService();
                break;
            }
            m_pAudioRenderCallback = audio;
        }
    } while (false);
    ORX_LOG_INFO("Chain:CreateServiceChain Finish tick %u, ChainID[%d] ret[%d]", TuGetTickCount(), m_nChainID,
                 result);
    return result;
}

// The table fixes the order: source first, then the renderers, then the decoders. Each slot is
// emptied before its task is told to exit, so a second call, such as the destructor's after
// ReleaseSession, finds nothing to do.
void CPlayServiceChain::ReleaseAllService()
{
    ORX_LOG_INFO("[%p] Chain:ReleaseAllService ChainID[%d]", static_cast<void *>(this), m_nChainID);
    // Through the dispatcher: a service the node's exit stopped first may be deleted already,
    // and one still registered is not deleted while its Exit runs.
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    const struct {
        IOrxTask **service;
        const char *name;
    } services[] = {
        {&m_pStreamProduct, "m_pStreamProduct"},
        {&m_pRenderVideoService, "m_pRenderVideoService"},
        {&m_pRenderAudioService, "m_pRenderAudioService"},
        {&m_pVdecodeService, "m_pVdecodeService"},
        {&m_pAdecodeService, "m_pAdecodeService"},
    };
    m_pAudioRenderCallback = nullptr;  // the audio renderer's face
    for (const auto &s : services) {
        IOrxTask *service = *s.service;
        if (!service)
            continue;
        *s.service = nullptr;
        const int rc = d->ExitRegisteredTask(service);
        // Adding 3 to the name skips its m_p, so m_pVdecodeService is logged as VdecodeService.
        if (rc == CDispatcherCenter::NOT_REGISTERED)
            ORX_LOG_ERROR("[%p] ChainID[%d] can't get %s, already deleted!!!", static_cast<void *>(service),
                          m_nChainID, s.name + 3);
        else
            ORX_LOG_INFO("ChainID[%d] [%p]%s->Exit() return %d", m_nChainID, static_cast<void *>(service), s.name, rc);
    }
}
