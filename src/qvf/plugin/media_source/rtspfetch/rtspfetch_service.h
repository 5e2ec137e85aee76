// CRtspfetchService: the RTSP client of a download chain (task type 15283, task id = chain
// id). For each CStartPlayReq it opens one TCP connection and runs OPTIONS, DESCRIBE (again
// with credentials when challenged), SETUP video ("interleaved=0-1") then audio ("2-3") and
// PLAY under a 10-tick start guard; it keeps the RTSP session alive, hands the interleaved
// media to its media object and tells the chain: CStartPlayRsp (PLAY answered),
// CStopPlayRsp (exactly one per download that got past the intake, with the download's session
// ids and an EQvfPlayEnd code: done only after the server's BYE, unfinished for any other end
// of a download that ran, failed for one whose PLAY was never answered, the writer's code and
// text when the file writer stopped it, e.g. on a full disk),
// CDownloadSizeNotify every tick while the media object exists, CPlayControlRsp.
//
// Records: CRtspReq (qvf/rtsp_session/) is one request in flight; CRtspfetchSession is one download, keyed
// by its handle (one per start request); the keep-alive records are keyed by connection id
// and the credentials by handle. The URL's "user:password@" is taken out at the start:
// request lines carry the URL without it and credentials travel only in Authorization; no log
// line prints them.
//
// Threads: the service is a reactor service of its chain; the intake, the RTSP answers, the
// connection events and every timer run on that one thread. Nothing here locks.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTSPFETCH_RTSPFETCH_SERVICE_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTSPFETCH_RTSPFETCH_SERVICE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "orx/msg/orx_ctrl_msg.h"
#include "orx/protocol/rtsp/orx_rtsp_msg.h"
#include "orx/protocol/rtsp/orx_rtsp_service.h"
#include "qvf/lib/mediautil/mediautil.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_crypto_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin/media_source/rtspfetch/rtspfetch_export.h"
#include "qvf/rtsp_session/rtsp_client_flow.h"
#include "qvf/rtsp_session/rtsp_keepalive.h"
#include "qvf/rtsp_session/rtsp_session.h"

struct CMuxerRecord;
class CRtspTcpMediaDownload;
class CRtspfetchService;

enum { RTSPFETCH_TASK_TYPE = 15283, RTSPFETCH_CRYPTO_TASK_TYPE = 15289 };

// The file writer's notice of a finished file (45396): session id, duration in seconds, name.
struct RTSPFETCH_API CFetchFileNotify {
    enum { kMsgType = 45396 };
    uint32_t m_nSessionId = 0;
    uint32_t m_nDuration = 0;
    std::string m_strFileName;
};

// One download, from its OPTIONS to its CStopPlayRsp; its timer is the 10-tick start guard.
class RTSPFETCH_API CRtspfetchSession : public COrxServiceTimerHandler {
public:
    CRtspfetchSession() : m_nHandleId(0), m_nSessionId(0), m_nConnectionId(0), m_pService(nullptr), m_pMedia(nullptr) {}
    int OnTimeOut() override;

    COrxString m_strVideoUrl;
    COrxString m_strAudioUrl;
    uint32_t m_nHandleId;
    uint32_t m_nSessionId;
    uint32_t m_nConnectionId;
    CRtspfetchService *m_pService;
    COrxString m_strRtspSession;
    COrxString m_strPlayUrl;  // the request URL, without credentials
    CRtspTcpMediaDownload *m_pMedia;
    bool m_bStarted = false;      // its PLAY was answered: the download runs
    bool m_bStreamEnded = false;  // the server sent RTCP BYE for this download
    // The file writer stopped it: the code and text its stop answer carries (0: it did not).
    int32_t m_nEndCode = 0;
    std::string m_strEndText;
};

// The one-tick statistics timer.
class RTSPFETCH_API CRtspCalStream : public COrxServiceTimerHandler {
public:
    int OnTimeOut() override;
    CRtspfetchService *m_pService = nullptr;
};

typedef CRtspKeepaliveSession<CRtspfetchService> CFetchKeepalive;

class RTSPFETCH_API CRtspfetchService : public rtspsession::CRtspClientService<CRtspfetchService> {
public:
    // How this client's answers differ from the other's (see CRtspClientService).
    enum { kAnswerLogType = ORX_LOG_RUN, kTeardownAnswer = 0 };
    static constexpr bool kReplaceKeepalive = true;
    static constexpr bool kKeepDescribeLines = true;
    // The OPTIONS, DESCRIBE, PAUSE, TEARDOWN, synchronization-point and keep-alive answers.
    using rtspsession::CRtspClientService<CRtspfetchService>::OnRtspRsp;

    enum {
        START_GUARD_TICKS = 10,
        // The service's own queued step: end the download whose handle the message carries,
        // after its file writer stopped.
        WRITER_STOPPED_CTRL = EN_SERVICE_CTRL_MSG_BASE + 283,
    };

    CRtspfetchService();
    ~CRtspfetchService() override;

    int OnInit() override;
    int OnExit() override;
    int OnOrxServiceMessage(COrxMsg *msg) override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;
    COrxClientRtspHandler *AllocClientRtspHandler(COrxClientRtspService &service, ACE_HANDLE socket) override;
    void ReleaseHandler(COrxRtspHandler *handler) override;
    void OnConnectFailed(CConnector *connector) override;

    // Download files: the segment size and the free-space reading (bytes free on the file
    // system of a path, -1 unreadable), for tests; applied to every later download.
    void SetSegmentSize(uint32_t bytes) { m_nSegmentSize = bytes; }
    void SetFreeSpaceReader(std::function<int64_t(const std::string &)> reader) { m_freeSpace = std::move(reader); }

    // The chain's addresses; set before the service starts.
    void SetNotifyAddr(const COrxMsgAddr &addr) { m_notifyAddr = addr; }
    // The consumers of the frame operations (a download chain sets none).
    void SetConsumerAddrs(const COrxMsgAddr &audio, const COrxMsgAddr &video, const COrxMsgAddr &renderer)
    {
        m_audioAddr = audio;
        m_videoAddr = video;
        m_rendererAddr = renderer;
    }
    void SetChainAddr(const COrxMsgAddr &addr) { m_chainAddr = addr; }
    const COrxMsgAddr &GetNotifyAddr() const { return m_notifyAddr; }

    // Requests of the chain.
    int OnOrxService(CStartPlayReq &req, const COrxMsgAddr &source);
    int OnOrxService(CStopPlayReq &req, const COrxMsgAddr &source);
    int OnOrxService(CFetchPlayControlReq &req, const COrxMsgAddr &source);
    int OnOrxService(CCmMsgDecryptRsp &rsp, const COrxMsgAddr &source);

    // RTSP answers, from the response procedures.
    int OnRtspRsp(CRtspSetupRsp &rsp, ORX_CODEC::COrxBlob &body, CClientHttpReq &req, uint32_t connId);
    int OnRtspRsp(CRtspPlayRsp &rsp, ORX_CODEC::COrxBlob &body, CClientHttpReq &req, uint32_t connId);

    // Timers.
    using COrxClientRtspService::OnTimeOut;
    int OnTimeOut(CRtspCalStream *timer);
    int OnTimeOut(CFetchKeepalive *record);
    int OnTimeOut(CRtspfetchSession *record);

    // The first SETUP of a download: 0 or the send result, -1 on failure.
    int PlayMedia(uint32_t handle);
    // Sends a keep-alive request built by the caller (CSeq line, Authorization, send).
    int SendKeepAliveReq(CRtspKeepaliveReq &typed, CRtspReq *req, uint32_t connId);

    // Ends of a download: each deletes the record and sends one CStopPlayRsp.
    int StopPlay(uint32_t handle, COrxMsgAddr reply);
    int TeardownDisconnect(uint32_t handle);
    void DelRtspsrcSession(uint32_t handle);
    virtual void MediaSourceErrorProc(uint32_t handle, bool stop);
    // Stops the current download and starts it again from the stored start request.
    virtual int ReGetStream();
    // Frame operations of a stream source. SendVideoData takes a buffer whose first
    // RAW_VIDEO_HEAD bytes are free for the raw frame record and sends CRawVideoFrameMsg to the
    // video consumer (the buffer becomes the receiver's; freed here when it cannot go); at
    // speed 8 only key frames pass. For the JPEG stream (video type 6) the buffer is an Rc
    // block with room for a CVideoFrame in front of the picture, which goes to the renderer.
    // SendAudioData: an Rc block with room for a CAudioFrame in front of the payload (length
    // bytes), sent as CRawAudioFrameMsg to the audio consumer. A frame that cannot go is
    // released here. SendResetStreamReq and SendGetMediaInfoRsp go to the video, then the audio
    // consumer.
    enum { RAW_VIDEO_HEAD = 36, RAW_VIDEO_MSG = 45265 };
    virtual void SendVideoData(uint64_t timestamp, char *buffer, uint32_t length, uint32_t frameType, uint32_t value);
    virtual void SendAudioData(char *buffer, uint32_t length, uint64_t timestamp, uint32_t value, int32_t value2);
    virtual int SendResetStreamReq(CResetStreamReq &req);
    virtual int SendGetMediaInfoRsp(CGetMediaInfoRsp &rsp);

    // The server's RTCP BYE arrived on a connection (the connection's handler).
    void OnStreamEnded(uint32_t connId);
    // The file writer finished a file (code 0: file notice) or stopped (CStopPlayRsp).
    void OnMuxerResult(const CMuxerRecord &record, int32_t code, const char *text);

    // Credentials (filled on a challenge, by handle).
    int AuthProc(CRtspDescribeRsp &rsp, uint32_t handle, CRtspReq *req);
    int GetAuthorization(CRtspTextSlot &slot, uint32_t key, const COrxString &method);
    void DelAuthorization(uint32_t handle);

    // The session description of the DESCRIBE answer.
    int OnRtspDescbRsp(CRtspDescribeRsp &rsp, CRtspReq *req, const OrxInfoList &lines);
    // Both parameter sets of an fmtp text into the record; false (record unchanged) otherwise.
    bool GetSpsPps(const COrxString &fmtp, CSpsPpsInfo &info);

    // Observers for the chain and the tests.
    uint32_t GetCurrentHandle() const { return m_nHandleCounter; }
    uint32_t GetSessionCount() const { return static_cast<uint32_t>(m_sessions.size()); }
    const CRtspfetchSession *FindSession(uint32_t handle) const;
    const CFetchKeepalive *FindKeepalive(uint32_t connId) const;
    int32_t GetKeepaliveInterval() const { return m_nKeepaliveInterval; }
    const CSpsPpsInfo &GetSpsPps() const { return m_spsPps; }
    const CVideoMediaInfo &GetVideoInfo() const { return m_videoInfo; }
    const CAudioMediaInfo &GetAudioInfo() const { return m_audioInfo; }
    CRtspTcpMediaDownload *GetMediaDownload() const { return m_pMedia; }
    const CStartPlayReq &GetStartReq() const { return m_startReq; }
    void UpdateAudioType(int32_t code) { m_audioInfo.m_nFomart = static_cast<uint32_t>(code); }
    // The video type code of the description (vendor sources that know it otherwise, tests).
    void UpdateVideoType(int32_t code) { m_videoInfo.m_nFomart = static_cast<uint32_t>(code); }

private:
    // The shared steps and answers reach this client's own members.
    friend struct rtspsession::CRtspClientFlow<CRtspfetchService>;
    friend class rtspsession::CRtspClientService<CRtspfetchService>;

    CRtspfetchSession *Session(uint32_t handle);
    // The download a stop or control request names: its session id's newest, else the newest.
    uint32_t HandleOfSessionId(uint32_t sessionId) const;
    int OnRtspOptionRsp(CRtspOptionsRsp &rsp, CRtspReq *req, uint32_t connId);
    int OnRtspSetupRsp(CRtspSetupRsp &rsp, CRtspReq *req);
    void OnRtspPlayRsp(CRtspPlayRsp &rsp, const CRtspfetchSession &record);
    int SendPlay(CRtspfetchSession &record, CRtspReq *req);
    int SendAudioSetup(CRtspfetchSession &record, CRtspReq *req);
    // The download's stop answer: both session ids are the download's, code one of EQvfPlayEnd.
    void SendStopPlayRsp(uint32_t sessionId, int32_t code, const char *text);
    // False when the platform refused the message (logged).
    template <class T>
    bool SendToChain(const T &rec, const COrxMsgAddr &dest);

    CSpsPpsInfo m_spsPps;
    uint32_t m_nHandleCounter;
    std::map<uint32_t, CRtspfetchSession *> m_sessions;
    CRtspKeepaliveBook<CRtspfetchService> m_keepalives;
    CRtspCredentials m_auths;
    int32_t m_nKeepaliveInterval;
    CRtspTcpMediaDownload *m_pMedia;
    CStartPlayReq m_startReq;
    CMediaDataInfo m_dataInfo;
    CVideoMediaInfo m_videoInfo;
    CAudioMediaInfo m_audioInfo;
    COrxMsgAddr m_audioAddr, m_videoAddr, m_rendererAddr, m_spareAddr, m_chainAddr, m_notifyAddr;
    CRtspCalStream m_calStream;
    uint32_t m_nSegmentSize = 0;  // 0: the writer's own
    std::function<int64_t(const std::string &)> m_freeSpace;
};

#endif
