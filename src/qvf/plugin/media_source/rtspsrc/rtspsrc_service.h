// CRtspsrcService: the play chain's source of IP-camera live streams and recording-server
// playback streams (task type 15274, task id = chain id). For the chain's CStartPlayReq it
// runs OPTIONS, DESCRIBE (again with credentials when challenged), asks the chain's decoders
// and renderers to get ready (four CInitMediaReq, each posted at the head of the service's
// queue, before picture work not yet taken), then SETUP video and audio over the RTSP
// connection ("interleaved=0-1", "2-3") or over UDP port pairs, and PLAY; it keeps the session
// alive, watches the start (10 ticks) and the stream (every tick), restarts and tears down, and
// hands the media source's frames to the chain and the crypto module (IRtspsrcService).
//
// The chain manager answers: CStartPlayRsp on the first PLAY answer of a live stream (of every
// initial PLAY of a playback stream), and one CStopPlayRsp when the start fails or the stream
// ends while that answer is owed.
//
// Records: CRtspReq (qvf/rtsp_session/, as the download service's) is one request in flight;
// CRtspsrcSession is one RTSP session keyed by its media session id; keep-alive records are
// keyed by connection id, credentials by media session id. The URL's "user:password@" is taken
// out at the start: request lines and the Digest uri carry the URL without it, credentials
// travel only in Authorization, and no log line prints them.
//
// Threads: everything runs on the service's reactor task thread; nothing here locks.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSPSRC_SERVICE_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSPSRC_SERVICE_H_

#include <cstdint>
#include <list>
#include <map>

#include "orx/protocol/rtsp/orx_rtsp_msg.h"
#include "orx/protocol/rtsp/orx_rtsp_service.h"
#include "qvf/lib/mediautil/mediautil.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_crypto_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_export.h"
#include "qvf/lib/mediademux/rtspsrc_interface.h"
#include "qvf/rtsp_session/rtsp_client_flow.h"
#include "qvf/rtsp_session/rtsp_keepalive.h"
#include "qvf/rtsp_session/rtsp_session.h"

class CMediaSourceDemuxer;
class CRtspsrcService;

enum {
    RTSPSRC_TASK_TYPE = 15274,
    RTSPSRC_CHAIN_TASK_TYPE = 15264,
    RTSPSRC_VDECODE_TASK_TYPE = 15266,
    RTSPSRC_ADECODE_TASK_TYPE = 15267,
    RTSPSRC_VRENDER_TASK_TYPE = 15268,
    RTSPSRC_ARENDER_TASK_TYPE = 15269,
    RTSPSRC_CRYPTO_TASK_TYPE = 15289,
};

// Play control (45367): session, control type, value.
typedef CFetchPlayControlReq CRtspsrcPlayControlReq;

// One RTSP session; its timer is the 10-tick start time-out.
class RTSPSRC_API CRtspsrcSession : public COrxServiceTimerHandler {
public:
    int OnTimeOut() override;

    COrxString m_strVideoUrl;
    COrxString m_strAudioUrl;
    uint32_t m_nMediaSessionId = 0;
    uint32_t m_nPlaySessionId = 0;
    uint32_t m_nConnectionId = 0;
    CRtspsrcService *m_pService = nullptr;
    COrxString m_strRtspSession;
    COrxString m_strStreamUrl;  // without credentials
    CMediaSourceDemuxer *m_pMediaSource = nullptr;
};

// The one-tick stream check.
class RTSPSRC_API CRtspCheckStream : public COrxServiceTimerHandler {
public:
    int OnTimeOut() override;
    CRtspsrcService *m_pService = nullptr;
};

typedef CRtspKeepaliveSession<CRtspsrcService> CRtspsrcKeepalive;

class RTSPSRC_API CRtspsrcService : public rtspsession::CRtspClientService<CRtspsrcService>, public IRtspsrcService {
public:
    // How this client's answers differ from the other's (see CRtspClientService).
    enum { kAnswerLogType = ORX_LOG_INTERFACE, kTeardownAnswer = -1 };
    static constexpr bool kReplaceKeepalive = false;
    static constexpr bool kKeepDescribeLines = false;
    // The OPTIONS, DESCRIBE, PAUSE, TEARDOWN, synchronization-point and keep-alive answers.
    using rtspsession::CRtspClientService<CRtspsrcService>::OnRtspRsp;

    enum {
        START_TIMEOUT_TICKS = 10,
        INIT_BUFFER_SIZE = 2097152,
        NETEQ_FLAG = 0x2000,
    };

    CRtspsrcService();
    ~CRtspsrcService() override;

    int OnInit() override;
    int OnExit() override;
    int OnOrxServiceMessage(COrxMsg *msg) override;
    void ReleaseHandler(COrxRtspHandler *handler) override;
    void OnConnectFailed(CConnector *connector) override;
    COrxClientRtspHandler *AllocClientRtspHandler(COrxClientRtspService &service, ACE_HANDLE socket) override;
    virtual void UpdateAudioType(int code) { m_audioInfo.m_nFomart = static_cast<uint32_t>(code); }

    // The chain's addresses, written by the chain manager before the service starts.
    COrxMsgAddr m_audioDecoderAddr;
    COrxMsgAddr m_videoDecoderAddr;
    COrxMsgAddr m_videoRenderAddr;
    COrxMsgAddr m_audioRenderAddr;
    COrxMsgAddr m_requesterAddr;
    COrxMsgAddr m_chainAddr;
    // The crypto module (this node, 15289, 1 from OnInit); a test may point it elsewhere.
    void SetCryptoAddr(const COrxMsgAddr &addr) { m_cryptoAddr = addr; }
    // Sets the six from the chain id (this node, the chain's task types).
    void SetChainAddresses(uint16_t chainId);

    // IRtspsrcService.
    uint32_t GetPlayType() override { return static_cast<uint32_t>(m_startReq.m_nPlayType); }
    int ReGetStream() override;
    int SendResetStreamReq(CResetStreamReq &req) override;
    int SendGetMediaInfoRsp(CGetMediaInfoRsp &rsp) override;
    void ProcessEncryptedData(char *packet, uint32_t length, uint32_t decryptSessionId) override;
    void SendAudioData(char *buffer, uint32_t length, uint64_t timeStamp, uint32_t pts, int sessionId,
                       int extension) override;
    void SendVideoData(uint64_t timeStamp, char *buffer, uint32_t length, uint32_t frameType, uint32_t pts,
                       int sessionId) override;
    void SendRtpAudioData(char *packet, uint32_t length, int sessionId) override;
    void MediaSourceErrorProc(uint32_t mediaSessionId, bool stop, int reserved) override;
    void OnAudioTypeNotify(int audioType, int sessionId) override;

    // RTSP answers (SETUP and PLAY).
    int OnRtspRsp(CRtspSetupRsp &rsp, ORX_CODEC::COrxBlob &body, CClientHttpReq &req, uint32_t connId);
    int OnRtspRsp(CRtspPlayRsp &rsp, ORX_CODEC::COrxBlob &body, CClientHttpReq &req, uint32_t connId);

    // Messages of the chain.
    int OnOrxService(CStartPlayReq &req, const COrxMsgAddr &source);
    int OnOrxService(CStopPlayReq &req, const COrxMsgAddr &source);
    int OnOrxService(CInitMediaRsp &rsp, const COrxMsgAddr &source);
    int OnOrxService(CRtspsrcPlayControlReq &req, const COrxMsgAddr &source);
    int OnOrxService(CEnableBGPlayReq &req, const COrxMsgAddr &source);
    int OnOrxService(CAddPlayPreviewReq &req, const COrxMsgAddr &source);
    int OnOrxService(CResetStreamReq &req, const COrxMsgAddr &source);
    int OnOrxService(CCmMsgDecryptRsp &rsp, const COrxMsgAddr &source);

    // A server's ANNOUNCE on one of the connections.
    int OnRtspReq(CRtspDescribeRsp &rsp, ORX_CODEC::COrxBlob &body, uint32_t connId);

    // Timers.
    using COrxClientRtspService::OnTimeOut;
    int OnTimeOut(CRtspsrcKeepalive *record);
    int OnTimeOut(CRtspCheckStream *timer);

    // Steps of a session.
    int PlayMedia(uint32_t mediaSessionId);
    int TeardownDisconnect(uint32_t mediaSessionId);
    int StopPlay(uint32_t mediaSessionId, COrxMsgAddr reply);
    void DelRtspsrcSession(uint32_t mediaSessionId);
    void SendStopPlayRsp(uint32_t playSessionId);
    virtual void SetBGPlay(uint32_t playSessionId, bool on);
    int SendKeepAliveReq(CRtspKeepaliveReq &typed, CRtspReq *req, uint32_t connId);

    // Credentials.
    int AuthProc(CRtspDescribeRsp &rsp, uint32_t mediaSessionId, CRtspReq *req);
    int GetAuthorization(CRtspTextSlot &slot, uint32_t mediaSessionId, const COrxString &method);
    void DelAuthorization(uint32_t mediaSessionId);

    int OnRtspDescbRsp(CRtspDescribeRsp &rsp, CRtspReq *req, const OrxInfoList &lines);
    bool GetSpsPps(const COrxString &fmtp);

    // Observers for the tests.
    uint32_t GetLastMediaSessionId() const { return m_nLastMediaSession; }
    const CRtspsrcSession *FindSession(uint32_t id) const;
    const CRtspsrcKeepalive *FindKeepalive(uint32_t connId) const;
    size_t GetSessionCount() const { return m_sessions.size(); }
    size_t GetOwedInitCount() const { return m_owedInit.size(); }
    int32_t GetKeepaliveInterval() const { return m_nKeepaliveInterval; }
    const CSpsPpsInfo &GetSpsPpsInfo() const { return m_spsPps; }
    const CVideoMediaInfo &GetVideoInfo() const { return m_videoInfo; }
    const CAudioMediaInfo &GetAudioInfo() const { return m_audioInfo; }
    CMediaSourceDemuxer *GetMediaSource() const { return m_pMediaSource; }
    CStartPlayReq &StartReq() { return m_startReq; }
    bool IsStartAnswerPending() const { return m_bStartAnswerPending; }
    bool IsStreamInitialised() const { return m_bStreamInitialised; }
    bool IsMobileStream() const { return m_bMobile; }
    bool IsBGPlay() const { return m_bBGPlay; }
    void SetMobileStream(bool mobile) { m_bMobile = mobile; }
    CVideoMediaInfo &VideoInfo() { return m_videoInfo; }
    // The media source's default for the rate watch's TQ_CHECK_RECONNECT_TIME_SEC.
    void SetReconnectSeconds(int seconds) { m_nReconnectSeconds = seconds; }
    CAudioMediaInfo &AudioInfo() { return m_audioInfo; }
    // Gives the service a media source (tests drive delivery without RTSP); owned from then on.
    void AdoptMediaSource(CMediaSourceDemuxer *source);

private:
    // The shared steps and answers reach this client's own members.
    friend struct rtspsession::CRtspClientFlow<CRtspsrcService>;
    friend class rtspsession::CRtspClientService<CRtspsrcService>;

    CRtspsrcSession *Session(uint32_t id);
    int OnRtspOptionRsp(CRtspOptionsRsp &rsp, CRtspReq *req, uint32_t connId);
    int OnRtspSetupRsp(CRtspSetupRsp &rsp, CRtspReq *req);
    int OnRtspPlayRsp(CRtspPlayRsp &rsp, const COrxMsgAddr &reply);
    // The answer to a play-control PLAY.
    int OnPlayControlRsp(CRtspPlayRsp &rsp, CRtspReq &req);
    // The answer's RTP-Info: each track's RTP time at the range start, to the source's lineup.
    void ApplyRtpInfo(CMediaSourceDemuxer *source, const CRtspPlayRsp &rsp);
    // Transport of one track's SETUP: the header value, and the media source made or extended.
    int PrepareTrack(CRtspsrcSession &record, bool video, CRtspSetupReq &typed);
    void SetRangeAndScale(CRtspTextSlot &range, CRtspTextSlot &scale, bool fixedScale);
    int SendInitMedia(uint32_t mediaSessionId);
    // A 45439 to the crypto module: the buffer holding data travels as the user pointer and
    // comes back in the answer, or goes to release; it is freed (video) or released (audio)
    // here when the request cannot go.
    void SendDecryptReq(uint32_t kind, void *buffer, void (*release)(void *), uint32_t headRoom, void *data,
                        uint32_t length, uint32_t decryptSessionId);
    template <class T>
    int SendTo(const T &rec, const COrxMsgAddr &dest);

    CSpsPpsInfo m_spsPps;
    bool m_bStreamInitialised = false;
    bool m_bStartAnswerPending = true;
    bool m_bWaitKeyFrame = true;
    bool m_bMobile = false;
    bool m_bBGPlay = false;
    uint32_t m_nLastMediaSession = 0;
    std::map<uint32_t, CRtspsrcSession *> m_sessions;
    CRtspKeepaliveBook<CRtspsrcService> m_keepalives;
    CRtspCredentials m_auths;
    CStartPlayReq m_startReq;
    CMediaDataInfo m_dataInfo;
    CVideoMediaInfo m_videoInfo;
    CAudioMediaInfo m_audioInfo;
    int32_t m_nKeepaliveInterval = DEFAULT_KEEPALIVE;
    int32_t m_nReconnectSeconds = 3;
    CRtspCheckStream m_checkStream;
    std::list<COrxMsgAddr> m_owedInit;
    CMediaSourceDemuxer *m_pMediaSource = nullptr;
    COrxMsgAddr m_cryptoAddr;
};

#endif
