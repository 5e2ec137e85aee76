// CUDPSourceService: the LAN plug-in's UDP source (15281, 1), a reactor service with its own
// 4 ms tick thread. Its publishing side carries this machine's encoded audio and video to every
// LAN viewer; its viewing side is the stream source of play chains that show a LAN device.
//
// Publishing: the capture-chain manager sends the stream's parameters (45411, answered 45412)
// and then every encoded frame (control codes 45325 video, 45326 audio, a CEncodedFrame block
// with one reference for this service, released here in every case). A viewer (45387 from the
// broadcast server) gets one audio and one video conversation (CUDPSourceHandler, unbound
// sockets connected to its ports), is announced to the broadcast client (45393) and makes the
// capture chain cut a key frame (4765). Each frame is packed into RTP packets whose 8 bytes of
// head room take the link header, and every packet goes to every viewer in IP order.
//
// The 20 ms timer (5 ticks) polls every conversation and, every 2 s, posts the QoS record
// (control code 45061, 14 words from ACE_OS::malloc, freed by the receiver) to the capture-chain
// manager: the sending statistics and the receiver-report differences of the viewer with the
// lowest acknowledged bit rate, so the encoder adapts to the slowest link.
//
// Viewing: a play request (45389, play type 5) opens two receiving conversations (audio 4096,
// video 16384 bytes), asks the device through the broadcast client (45378) and answers the UI
// (45005). The device's announcement (45393) initialises the chain's decoders and renderers and
// makes one demultiplexer per session; the 20 ms timer polls the conversations, whose RTP goes
// through the demultiplexer back into this service (IRtspsrcService) as frames for the chain,
// through the crypto-module service first when the stream is encrypted. A receiver report goes
// back on the audio conversation once a second. A session ends on 45011 from the chain, on the
// device's stop (45391 flag true), on a new play of the same device, or at exit.
//
// Everything runs on the service's reactor thread; nothing is locked.
#ifndef QVF_PLUGIN_BROADCAST_UDP_SOURCE_SERVICE_H_
#define QVF_PLUGIN_BROADCAST_UDP_SOURCE_SERVICE_H_

#include <cstdint>
#include <map>
#include <memory>

#include "orx/base/orx_string.h"
#include "orx/service/orx_msec_timer_task.h"
#include "orx/service/orx_service.h"
#include "orx/service/orx_timer.h"
#include "qvf/message/qvf_capture_msg.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_crypto_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_broadcast.h"
#include "qvf/message/qvf_rtc_msg.h"
#include "qvf/plugin/broadcast/udp_source_handler.h"
#include "qvf/lib/mediademux/rtspsrc_interface.h"
#include "qvf/rtc_common/rtc_send_stat.h"
#include "qvf/rtc_common/rtp_packetizer.h"

struct CEncodedFrame;
class CMediaSourceDemuxer;

class CUDPSourceService : public CMsecTimerTask<COrxService>,
                          public COrxServiceTimerHandler,
                          public IRtpPackerCallback,
                          public IUDPSourceLinkSink,
                          public IRtspsrcService {
public:
    enum : uint32_t {
        TIMER_TICKS = 5,          // 20 ms of 4 ms ticks
        QOS_MS = 2000,
        FRAME_LOG_MS = 5000,
        REPORT_FRESH_MS = 5000,
        CTRL_VIDEO_FRAME = 45325,
        CTRL_AUDIO_FRAME = 45326,
        CTRL_QOS_NOTICE = 45061,
        CAPTURE_TASK_TYPE = 15258,
        SERVER_TASK_TYPE = 15279,
        CLIENT_TASK_TYPE = 15280,
        CRYPTO_TASK_TYPE = 15289,
        VIDEO_TYPE_ENCRYPTED = 18,
        DEFAULT_PORT = 4985,
        PLAY_CHAIN_MANAGER_TYPE = 15264,
        VIDEO_DECODER_TYPE = 15266,
        AUDIO_DECODER_TYPE = 15267,
        VIDEO_RENDER_TYPE = 15268,
        AUDIO_RENDER_TYPE = 15269,
        PORT_FIRST = 5000,
        PORT_LAST = 40000,
        REPORT_MS = 1000,
        DEMUX_CHECK_MS = 1000,
        INIT_MEDIA_FLAGS = 0x200E,
        PLAY_TYPE_LAN = 5,
    };

    // One viewer: its two conversations and what was measured on them.
    struct SenderInfo {
        CUDPSourceHandler *m_pAudioHandler = nullptr;
        CUDPSourceHandler *m_pVideoHandler = nullptr;
        uint32_t m_nAudioLogTick = 0;
        uint32_t m_nVideoLogTick = 0;
        CRtcSendStat m_sendStat;
        CRtcStatHistory m_remoteStat;
    };
    // A play session of the viewing side.
    struct LocalPlaySource {
        COrxString m_strIP;
        int32_t m_nAudioPort = 0;
        int32_t m_nVideoPort = 0;
        uint32_t m_nAudioConv = 0;
        uint32_t m_nVideoConv = 0;
        int32_t m_nAecm = 0;
        CQvfLocalPtr m_hWnd;
        CUDPSourceHandler *m_pAudioHandler = nullptr;
        CUDPSourceHandler *m_pVideoHandler = nullptr;
        CMediaSourceDemuxer *m_pDemuxer = nullptr;
        bool m_bWaitIFrame = true;
        uint32_t m_nDecryptSessionID = 0;
        uint32_t m_nRecvBytes = 0;
        uint32_t m_nReportTick = 0;
        uint32_t m_nReportSeq = 0;
        COrxMsgAddr m_audioDecoderAddr;
        COrxMsgAddr m_videoDecoderAddr;
        COrxMsgAddr m_videoRenderAddr;
        COrxMsgAddr m_audioRenderAddr;
    };

    CUDPSourceService();
    ~CUDPSourceService() override;

    int OnInit() override;
    int OnExit() override;
    int OnOrxServiceMessage(COrxMsg *msg) override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;
    int OnTimeOut() override;

    int OnOrxService(CCmMsgDecryptRsp &rec, const COrxMsgAddr &from);
    int OnOrxService(CInitMediaRsp &rec, const COrxMsgAddr &from);
    int OnOrxService(CResetStreamReq &rec, const COrxMsgAddr &from);
    int OnOrxService(CStopPlayRsp &rec, const COrxMsgAddr &from);
    int OnOrxService(CPlayLanUDPStreamReq &rec, const COrxMsgAddr &from);
    int OnOrxService(CQvfPublishInitNotify &rec, const COrxMsgAddr &from);
    int OnOrxService(CQvfLanUDPPublishStopped &rec, const COrxMsgAddr &from);
    int OnOrxService(CQvfStartStreamReq &rec, const COrxMsgAddr &from);
    int OnOrxService(CStopPublishToLanViewerReq &rec, const COrxMsgAddr &from);
    int OnOrxService(CPublishToLanViewerReq &rec, const COrxMsgAddr &from);

    // IRtpPackerCallback: one packet with 8 bytes of head room in front.
    void OnRtpCallback(const uint8_t *packet, uint32_t length, uint16_t seq, uint32_t timestamp, uint32_t flags,
                       void *frame) override;

    // IUDPSourceLinkSink.
    int OnUDPMediaMsg(uint32_t type, const uint8_t *body, uint32_t length, uintptr_t context) override;
    int OnUDPReportMsg(uint32_t type, const uint8_t *body, uint32_t length, uintptr_t context) override;
    void OnLinkOutput(CUDPSourceHandler *handler, int length, int xmit) override;
    void OnLinkAcked(CUDPSourceHandler *handler, int length) override;
    void OnLinkBlocked(CUDPSourceHandler *handler, int flag) override;

    // IRtspsrcService: the demultiplexer's frames of a play session.
    uint32_t GetPlayType() override { return PLAY_TYPE_LAN; }
    int ReGetStream() override { return 0; }
    int SendResetStreamReq(CResetStreamReq &req) override;
    int SendGetMediaInfoRsp(CGetMediaInfoRsp &rsp) override;
    void ProcessEncryptedData(char *packet, uint32_t length, uint32_t decryptSessionId) override;
    void SendAudioData(char *buffer, uint32_t length, uint64_t timeStamp, uint32_t pts, int sessionId,
                       int extension) override;
    void SendVideoData(uint64_t timeStamp, char *buffer, uint32_t length, uint32_t frameType, uint32_t pts,
                       int sessionId) override;
    void SendRtpAudioData(char *packet, uint32_t length, int sessionId) override;
    void MediaSourceErrorProc(uint32_t, bool, int) override {}

    // State, for tests (service thread only).
    const std::map<COrxString, SenderInfo> &Senders() const { return m_mapSender; }
    const CRtcStreamParams &StreamParams() const { return m_streamParams; }
    uint32_t GetEncrypt() const { return m_nEncrypt; }
    int32_t GetPort() const { return m_nPort; }
    const CRtpPacketizer *GetPacketizer() const { return m_pPacketizer; }
    bool IsPacketizerEncrypted() const { return m_bPacketizerEncrypted; }
    bool IsTimerRunning() const { return m_bTimerRunning; }
    uint32_t GetQosTick() const { return m_nQosTick; }
    const std::map<int32_t, LocalPlaySource> &PlaySources() const { return m_mapPlaySource; }
    uint32_t GetKcpConv() const { return m_nKcpConv; }

    using COrxService::SendOrxMessage;

protected:
    // A UDP socket for a conversation; -1 when none can be had.
    virtual int CreateSocket();
    // A socket bound to the local address and port for a receiving conversation; -1 when taken.
    virtual int OpenRecvSocket(const COrxString &ip, int32_t port);
    // The frame's packets (video unless its frame type is 0); the caller releases the frame.
    void PackFrame(CEncodedFrame *frame);

    std::map<int32_t, LocalPlaySource> m_mapPlaySource;

private:
    CUDPSourceHandler *OpenSendHandler(const COrxString &ip, int32_t port, int32_t conv);
    void CloseHandler(CUDPSourceHandler *&handler);
    void CloseSender(SenderInfo &sender);
    void CloseAllSenders();
    void RestartTimer();
    void StopTimer();
    void OnFrame(void *block, bool video);
    CUDPSourceHandler *OpenRecvHandler(int32_t sessionId, uint32_t bufferSize);
    void EndPlaySource(LocalPlaySource &source, bool stopView);
    void SendStopPlay(int32_t sessionId);
    LocalPlaySource *FindPlaySource(int32_t sessionId);
    void SendReceiverReport(LocalPlaySource &source, uint32_t now);
    void PollPlaySources(uint32_t now);
    void EndAllPlaySources();
    void PostQos(uint32_t now);
    SenderInfo *FindByVideoHandler(const CUDPSourceHandler *handler);
    COrxMsgAddr Here(short taskType, short taskId) const;
    template <class T> int Send(const T &rec, const COrxMsgAddr &to);

    COrxString m_strLocalIP;
    int32_t m_nPort;
    uint32_t m_nKcpConv;
    uint32_t m_nEncrypt;
    std::map<COrxString, SenderInfo> m_mapSender;
    uint32_t m_nAudioFrameLogTick;
    uint32_t m_nVideoFrameLogTick;
    bool m_bVideoKeyFrame;
    COrxMsgAddr m_uiAddr;
    uint32_t m_nDemuxCheckTick;
    uint32_t m_nQosTick;
    CRtcStreamParams m_streamParams;
    CRtpPacketizer *m_pPacketizer;
    bool m_bPacketizerEncrypted;
    COrxMsgAddr m_cryptoAddr;
    bool m_bTimerRunning;
};

class CUDPServiceFactory : public IOrxServiceFactory {
public:
    COrxService *CreateOrxService() override;

private:
    int16_t m_nCount = 0;
};

#endif // QVF_PLUGIN_BROADCAST_UDP_SOURCE_SERVICE_H_
