// CPlayServiceChain: the record of one play session inside the play-chain manager: the services
// that carry its media (source, video and audio decoder, video and audio renderer, each a task
// at its task type and the chain id), their addresses, a copy of the start request and the
// session's playback bookkeeping. CreateServiceChain builds and registers the services of a
// stream kind; ReleaseAllService stops them (Exit) and forgets them: what becomes of a task
// after Exit is the platform's.
//
// Ownership: a service whose registration failed is deleted here only while it is still ours.
// A service handed to a container through CServiceFactory is the container's from the moment
// the factory gave it out (on a duplicate the container deletes it, after a failed OnInit it
// keeps and later frees it); a task that the dispatcher refused stays ours.
//
// Threads: the manager's thread only. The manager owns each chain and deletes it.
#ifndef QVF_PLUGIN_PLAYCHAIN_PLAY_SERVICE_CHAIN_H_
#define QVF_PLUGIN_PLAYCHAIN_PLAY_SERVICE_CHAIN_H_

#include <cstdint>
#include <list>
#include <map>
#include <utility>

#include "orx/msg/orx_msg.h"
#include "orx/msg/orx_task.h"
#include "orx/service/orx_service.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin_api/audio_render_interface.h"
#include "qvf/plugin_api/draw_interface.h"
#include "qvf/plugin_api/vdecode_interface.h"

class CSharedTimingInfo;

// Hands one already built service to a container's registration, and tells whether the
// container took it.
class CServiceFactory : public IOrxServiceFactory {
public:
    explicit CServiceFactory(COrxService *service) : m_pService(service) {}
    COrxService *CreateOrxService() override
    {
        m_bTaken = true;
        return m_pService;
    }
    bool IsTaken() const { return m_bTaken; }

private:
    COrxService *m_pService;
    bool m_bTaken = false;
};

class CPlayServiceChain {
public:
    enum EProductType {
        PRODUCT_RTSP = 0,
        PRODUCT_FILE = 1,
        PRODUCT_LAN_UDP = 2,
        PRODUCT_RTSP_DOWNLOAD = 3,
        PRODUCT_RTC = 4,
        PRODUCT_P2P = 5
    };

    explicit CPlayServiceChain(int chainId = 0);
    virtual ~CPlayServiceChain();
    CPlayServiceChain(const CPlayServiceChain &) = delete;
    CPlayServiceChain &operator=(const CPlayServiceChain &) = delete;

    // Builds and registers the services of productType: 0, or -1 (the services built so far
    // stay and go with ReleaseAllService or the destructor).
    int CreateServiceChain(int productType, const std::map<int32_t, IVdecodeAllocator *> &decoders,
                           const std::map<int32_t, IDrawAllocator *> &drawers,
                           const std::map<int32_t, IAudioRenderAllocator *> &players, int renderParam);
    // Stops every service of the chain; safe to call twice.
    virtual void ReleaseAllService();

    const COrxMsgAddr &GetRequesterAddr() const { return m_addrRequester; }
    void SetRequesterAddr(const COrxMsgAddr &addr) { m_addrRequester = addr; }
    int GetChainID() const { return m_nChainID; }

    IOrxTask *m_pStreamProduct = nullptr;
    IOrxTask *m_pVdecodeService = nullptr;
    IOrxTask *m_pAdecodeService = nullptr;
    IOrxTask *m_pRenderAudioService = nullptr;
    IOrxTask *m_pRenderVideoService = nullptr;
    IAudioRenderCallback *m_pAudioRenderCallback = nullptr;
    COrxMsgAddr m_addrSource;
    COrxMsgAddr m_addrAudioDecoder;
    COrxMsgAddr m_addrVideoDecoder;
    COrxMsgAddr m_addrAudioRender;
    COrxMsgAddr m_addrVideoRender;
    COrxMsgAddr m_addrRequester;
    CStartPlayReq m_startReq;
    int m_nRangeStart = 0;
    int m_nRangeEnd = 0;
    int m_nVideoTimeExtra = 0;
    int m_nAudioTimeExtra = 0;
    int m_nBGPlayValue = 0;
    CGetMediaInfoRsp m_mediaInfo;
    int m_nPlayState = 0;
    std::list<std::pair<uint32_t, uint32_t>> m_lstSegments;
    bool m_bTimeUpdated = false;
    int m_nStallCount = -5;
    uint32_t m_nCurPlayTime = 0;
    uint32_t m_nResumeTick = 0;
    uint32_t m_nAudioPos = 0;
    uint32_t m_nVideoPos = 0;
    // The playback's end was told (the range end): the renderers' later counts (the sound's
    // last second, told again every second) would take it back; a seek plays on.
    bool m_bEndTold = false;
    // The renderers count from their first frame on, through seeks; after a seek the count a
    // medium reports first stands for the seek point, and positions go on from there.
    bool m_bSeeked = false;
    uint32_t m_nSeekPoint = 0;
    bool m_bVideoRebase = false;
    bool m_bAudioRebase = false;
    uint32_t m_nVideoCountAtSeek = 0;
    uint32_t m_nAudioCountAtSeek = 0;

protected:
    int m_nChainID;

private:
    COrxMsgAddr At(short taskType, short taskId) const;
    int CreateSource(int productType, const COrxMsgAddr &manager);
    // Registers a built service through a container factory (reactor containers of type 2, or
    // the message-queue containers); false when it failed, the service deleted if still ours.
    bool RegistThroughContainer(COrxService *service, bool reactor);
    // Registers a task with initialisation; false when refused (the task deleted).
    bool RegistTask(IOrxTask *task, short type);
    int FailStep(IOrxTask *&slot, const char *what);

    CSharedTimingInfo *m_pTimingInfo = nullptr;
};

#endif  // QVF_PLUGIN_PLAYCHAIN_PLAY_SERVICE_CHAIN_H_
