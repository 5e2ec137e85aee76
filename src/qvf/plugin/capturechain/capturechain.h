// CCapturechain: one capture session, the service (15258, chain id) in a message-queue service
// container. It builds its media services (audio and video capture, the audio encoder, the
// publish, sub-stream and record video encoders, the record publisher and the recorder), wires
// each producer to its consumers (the RTC service, the LAN UDP source, the record publisher),
// and starts in two stages: the codec settings (45303) go first to the encoders whose layer
// word 4 is set and to the record services, then, when all of them have answered (45304), to
// the others; when every answer is in the captures start. In parallel the published stream is
// opened (45411). The start's sender gets exactly one 45013. The stages are bounded by the init
// timer (10 ticks) and the stream timer (15 ticks); every failure stops the chain.
//
// Threads: everything runs on the container's thread, except SyncExit, SetProperty and
// GetProperty, which are called from the SDK's threads and only post or read atomics.
// Ownership: the audio capture is a plain object of the chain; the other services are tasks
// the dispatcher holds once registered, ended by SyncExit; the RTC service is borrowed.
#ifndef QVF_PLUGIN_CAPTURECHAIN_CAPTURECHAIN_H_
#define QVF_PLUGIN_CAPTURECHAIN_CAPTURECHAIN_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "orx/service/orx_service.h"
#include "qvf/message/qvf_capture_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_rtc_msg.h"
#include "qvf/plugin/capturechain/capture_qos.h"
#include "qvf/plugin/capturechain/capturechain_export.h"
#include "qvf/plugin_api/capture_chain_services.h"
#include "qvf/plugin_api/capture_parameters.h"

class CMediaClock;

class QVF_CAPTURECHAIN_API CCapturechainFactory : public IOrxServiceFactory {
public:
    CCapturechainFactory(const CStartAVCaptureReq &req, short replyTaskId);
    CCapturechainFactory(const CCapturechainFactory &) = default;
    CCapturechainFactory(CCapturechainFactory &&) = default;
    CCapturechainFactory &operator=(const CCapturechainFactory &) = default;
    CCapturechainFactory &operator=(CCapturechainFactory &&) = default;
    virtual ~CCapturechainFactory();

    COrxService *CreateOrxService() override;

protected:
    CStartAVCaptureReq m_req;
    short m_nReplyTaskID;
};

class QVF_CAPTURECHAIN_API CCapturechain : public COrxService {
public:
    enum {
        TASK_TYPE = 15258,
        SDK_TASK_TYPE = 15257,
        VIDEO_CAPTURE_TASK_TYPE = 15260,
        AUDIO_ENCODER_TASK_TYPE = 15261,
        PUBLISH_VIDEO_TASK_TYPE = 15262,
        RECORD_VIDEO_TASK_TYPE = 15263,
        RECORD_PUBLISHER_TASK_TYPE = 15272,
        RECORDER_TASK_TYPE = 15273,
        LAN_SERVER_TASK_TYPE = 15279,
        LAN_UDP_SOURCE_TASK_TYPE = 15281,
        RTC_TASK_TYPE = 15286,
        SUBSTREAM_VIDEO_TASK_TYPE = 15291,
    };
    // Capture type flags the chain reads.
    enum : uint32_t {
        CAPTURE_PUBLISH = 0x1,
        CAPTURE_RECORD = 0x2,
        CAPTURE_SCREEN = 0x4,
        CAPTURE_RELIABLE_UDP = 0x40,
        CAPTURE_UDP_LAN_PUBLISH = 0x80,
        CAPTURE_ANY_PUBLISH = 0x1C1,
        CAPTURE_SUBSTREAM = 0x2000,
        CAPTURE_STREAM_FLAG = 0x4000,
        CAPTURE_PREVIEW_OBJECT = 0x8000,
        CAPTURE_FILE = 0x10000,
    };
    enum { MEDIA_AUDIO = 0x1, MEDIA_VIDEO = 0x2 };
    // The stream id that the recorded-file source gives its frames (the record encoder's).
    enum { FILE_STREAM_ID = 1 };
    enum { INIT_TIMEOUT_TICKS = 10, STREAM_TIMEOUT_TICKS = 15, SERVICE_EXIT_SECONDS = 6 };
    // System properties a start sets (the common library's table).
    enum { PROP_AUDIO_LEVEL = 6, PROP_PREVIEW_OBJECT = 71, PROP_FILE_PASSTHROUGH = 72 };
    // Control code of a one-shot timer (posted to the chain by the timer handler).
    enum { STREAM_STATE_CTRL_ID = 7 };
    // Control messages of the chain.
    enum {
        CTRL_SNAPSHOT_RESULT = 45021,
        CTRL_QOS_NOTICE = 45061,
        CTRL_AUDIO_LEVEL = 45065,
        CTRL_VAD_ACTIVITY = 45070,
        CTRL_GET_CAPTURE_PROPERTY = 45353,
        QVF_SET_CAPTURE_PROPERTY = 45354,
    };
    // A property request, the data of 45353 and 45354 (made with new, deleted by the chain).
    struct SPropertyRequest {
        uint32_t nId;
        uint32_t nValue;
        uint32_t nFlag;
    };

    CCapturechain();
    ~CCapturechain() override;
    CCapturechain(const CCapturechain &) = delete;
    CCapturechain &operator=(const CCapturechain &) = delete;

    int Init() override { return 0; }

    // Ends the chain on its own thread and waits until its teardown is over (each service
    // bounded by its own exit wait): 0, or -1 when posting failed or the wait ran out (the chain
    // then finishes alone).
    int SyncExit();

    void SetRequest(const CStartAVCaptureReq &req) { m_req = req; }
    void SetReplyTaskID(short id) { m_nReplyTaskID = id; }

    // Publish and record layers: landscape (unless a screen capture), each side a multiple of
    // 16; the capture parameters take the wider layer's size. encW/encH: the publish size.
    static void NormaliseVideoSizes(CStartAVCaptureReq &req, int32_t &encWidth, int32_t &encHeight);
    // The request's capture settings as the captures take them.
    static CCaptureParameters CaptureParametersOf(const CCaptureSettings &settings);

    // Properties: SetProperty posts the write to the chain's thread (0, or -1 when it could not
    // be posted); GetProperty reads on the caller's thread (ids 2 and 3 from the video capture,
    // 4 and 5 the running media; 0 for others) and returns 0.
    int SetProperty(uint32_t id, uint32_t value, uint32_t flag);
    int GetProperty(uint32_t id, uint32_t &value, uint32_t flag);

    // The level callback of the start request: (level, scale, user value).
    typedef void (*PfnLevelCallback)(int32_t level, int32_t scale, void *user);

    // What the chain's thread last published, readable from any thread.
    uint32_t StartedMedia() const { return m_nStartedMedia.load(); }
    bool CaptureStarted() const { return m_bCaptureStarted.load(); }

protected:
    class CWaitRegisterTimerHandler : public COrxServiceTimerHandler {
    public:
        explicit CWaitRegisterTimerHandler(CCapturechain *owner) : m_pOwner(owner) {}
        int OnTimeOut() override { return m_pOwner->OnTimeOut(this); }

    private:
        CCapturechain *m_pOwner;
    };

    int OnInit() override;
    int OnExit() override;
    int OnOrxServiceMessage(COrxMsg *msg) override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;

    int CreateServiceChain(int chainId, uint32_t flags, bool amplitudeOn);
    void DestroyServiceChain();
    // Registers a service task as (type, chain id), initialised at once. Tests fail it on purpose.
    virtual int RegistChainService(IOrxTask *task, short type);

    int StartCapture(const CStartAVCaptureReq &req);
    void StopCapture();
    void OnSetMediaCodecInfoRsp(const CSetMediaCodecInfoRsp *rsp, const COrxMsgAddr &src);
    void OnStartStreamRsp(const CQvfStartStreamRsp &rsp);
    int SendStartStream();
    void StopStream();
    int SendStreamCtrl(int value);
    void SendStartAVCaptureRsp(int code, const std::string &text);
    int OnTimeOut(CWaitRegisterTimerHandler *handler);
    void ArmTimer(CWaitRegisterTimerHandler *&field, unsigned seconds);
    void CancelAndFreeTimer(CWaitRegisterTimerHandler *&field);

    // Quality adaptation: the ladder, the presets of req's layers and the start rung.
    void InitQos(CStartAVCaptureReq &req, bool first);
    int ApplyCaptureParameters();
    void NotifyStreamStatChanged(uint32_t startedMedia);
    // One statistics record of the RTC service: 0, or -1 when the new rung could not be sent.
    int OnQosNotification(const QosNotification &n);
    int GetSubStreamCodecInfo(const CCaptureLayer &main, CCaptureLayer &out) { return m_qos.GetSubStreamCodecInfo(main, out); }

    // Request handlers, one per message type of the intake.
    int OnOrxService(CUpdateCaptureParametersReq &req, const COrxMsgAddr &from);
    int OnOrxService(CSetMediaCodecInfoRsp &rsp, const COrxMsgAddr &from);
    int OnOrxService(CChangeCameraIDReq &req, const COrxMsgAddr &from);
    int OnOrxService(CChangeMicIDReq &req, const COrxMsgAddr &from);
    int OnOrxService(CEnableBackGroundCaptureReq &req, const COrxMsgAddr &from);
    int OnOrxService(CEnableQosFlagReq &req, const COrxMsgAddr &from);
    int OnOrxService(CQvfSetSynPoint &req, const COrxMsgAddr &from);
    int OnOrxService(CSnapShotReq &req, const COrxMsgAddr &from);
    int OnOrxService(CResizeCaptureWindowReq &req, const COrxMsgAddr &from);
    int OnOrxService(CStartAVCaptureReq &req, const COrxMsgAddr &from);
    int OnOrxService(CSetCapPublishAddrReq &req, const COrxMsgAddr &from);
    int OnOrxService(CGetCaptureMediaInfoReq &req, const COrxMsgAddr &from);
    int OnOrxService(CCaptureNotifyReq &req, const COrxMsgAddr &from);
    int OnOrxService(CSetCaptureParametersReq &req, const COrxMsgAddr &from);
    int OnOrxService(CVideoEncodeSizeNotify &n, const COrxMsgAddr &from);
    int OnOrxService(CEnableFaceDectectReq &req, const COrxMsgAddr &from);
    int OnOrxService(CCaptureChainIgnoredReq &req, const COrxMsgAddr &from);
    int OnOrxService(CQvfStartStreamRsp &rsp, const COrxMsgAddr &from);
    int OnOrxService(CQvfStopStreamRsp &rsp, const COrxMsgAddr &from);
    int OnOrxService(CQvfStreamCtrlReq &req, const COrxMsgAddr &from);
    int OnOrxService(CResetOsdReq &req, const COrxMsgAddr &from);
    int OnOrxService(CSetCaptureFilterWinsReq &req, const COrxMsgAddr &from);
    int OnOrxService(CLocalRecordControlReq &req, const COrxMsgAddr &from);
    int OnOrxService(CLocalRecordControlRsp &rsp, const COrxMsgAddr &from);
    // The capture switch of a running chain (45012 after the first start, 45053).
    int SwitchCapture(const CStartAVCaptureReq &req);
    void OnSetProperty(const SPropertyRequest &req);
    void SetAudioEnabled(bool on);
    void SetVideoEnabled(bool on);
    template <class T> void Reply(int code, const char *text);

    CSetMediaCodecInfoReq MakeCodecInfo(const CCaptureLayer &layer, int streamType, uint32_t captureType) const;
    int SendCodecInfo(const CSetMediaCodecInfoReq &info, const COrxMsgAddr &to);
    COrxMsgAddr Here(short taskType, short taskId) const;
    std::string ResultText() const;
    static const char *ServiceName(short taskType);
    template <class T> int SendRecord(const T &rec, const COrxMsgAddr &to);

    int32_t m_nChainID = 0;
    std::list<COrxMsgAddr> m_lstFirstPending;
    std::list<COrxMsgAddr> m_lstSecondPending;
    CWaitRegisterTimerHandler *m_pInitTimer = nullptr;
    CWaitRegisterTimerHandler *m_pStreamTimer = nullptr;
    CStartAVCaptureReq m_req;
    CCaptureParameters m_captureParams;

    // The services behind their faces (the faces are the chain's).
    IChainAudioCapture *m_pCaptureAudio = nullptr;
    IChainVideoCapture *m_pCaptureVideo = nullptr;
    IChainService *m_pAudioEncoder = nullptr;
    IChainService *m_pPublishVideoEncoder = nullptr;
    IChainService *m_pSubVideoEncoder = nullptr;
    IChainService *m_pRecordVideoEncoder = nullptr;
    IChainRtc *m_pRtcsvc = nullptr;
    IChainService *m_pRecordPublisher = nullptr;
    IChainService *m_pRecorder = nullptr;
    // Held by GetProperty's readers of the video capture and by the teardown before it goes.
    std::mutex m_videoLock;

    // Quality adaptation: flags 0 = off, bit 2 = the parameter is the low-bandwidth threshold
    // (KB/s); the level thresholds are the ladder rungs of the quality levels.
    int32_t m_nQosFlags = 1;
    int32_t m_nQosParam = 36;
    int32_t m_nLastQualityLevel = -1;
    std::vector<int32_t> m_vecQualityLevels;
    CCaptureQos m_qos;

    COrxMsgAddr m_addrAudioEncoder;
    COrxMsgAddr m_addrPublishVideoEncoder;
    COrxMsgAddr m_addrSubVideoEncoder;
    COrxMsgAddr m_addrRecordVideoEncoder;
    COrxMsgAddr m_addrRtc;
    COrxMsgAddr m_addrRecordPublisher;
    COrxMsgAddr m_addrRecorder;
    COrxMsgAddr m_addrVideoCapture;
    COrxMsgAddr m_addrFaceProcess;

    CMediaClock *m_pMediaClock = nullptr;

    std::atomic<bool> m_bCaptureStarted{false};
    bool m_bInitialised = false;
    bool m_bStreamReady = false;
    bool m_bStartReported = false;
    std::atomic<uint32_t> m_nStartedMedia{0};
    int32_t m_nSendSpeed = 0;
    int32_t m_nEncodeWidth = 0;
    int32_t m_nEncodeHeight = 0;
    short m_nReplyTaskID = 0;
};

#endif // QVF_PLUGIN_CAPTURECHAIN_CAPTURECHAIN_H_
