// CRtcsvc: the node's RTC transport service, task (15286, 1).
//
// It keeps the signalling link to the media server (one TCP connection carrying JSON messages
// in Kvp frames), two RTC connections (audio channel 1, video channel 2) over two UDP sockets
// (video through the reliable-UDP layer) or multiplexed on the TCP link, and one CRtcStream per
// session: play sessions (0 and up) opened by RTC sources, capture sessions -1 and -2 opened by
// capture chains. Received media are matched to a stream by RTP SSRC and pushed into the
// owner's queues; NAT traversal learns the sockets' public addresses and proves both channels
// with probes, then keeps them open with PING.
//
// Peers: a UDP datagram is taken only from its channel's peer (address slot 1) or from the NAT
// server (address and port); anything else is dropped and counted. A NAT answer is taken only
// from the NAT server while its socket's request is pending.
//
// Time: every rule (reconnect after 500 ms, 4999 ms of silence, 30 minutes of failed resets,
// the NAT tick) reads the common layer's tick, so tests replace the clock.
//
// Threads: the task's reactor thread runs local messages, control messages, every socket
// event, OnIdle, the signalling and NAT procedures, and the audio connection. The module process
// thread runs Process (every 100 ms) and the video connection; what it must hand to the reactor
// thread (NAT packets, replies on the video channel) goes through the task's queue. Locks: the
// stream lock guards the stream and key-frame tables, the send lock every write on the TCP
// socket, the QoS lock the QoS records and the server's stream reports; they are never nested.
#ifndef QVF_PLUGIN_RTCSVC_RTCSVC_H_
#define QVF_PLUGIN_RTCSVC_RTCSVC_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orx/orx_reactor_thread_task.h"
#include "orx/protocol/orx_ip_addr.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/spin_lock.h"
#include "platform/procthread/procthread.h"
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_rtc_msg.h"
#include "qvf/plugin/rtcsvc/rtc_classes.h"
#include "qvf/plugin/rtcsvc/rtc_connector.h"
#include "qvf/plugin/rtcsvc/rtc_nat.h"
#include "qvf/plugin/rtcsvc/rtc_socket_owner.h"
#include "qvf/plugin/rtcsvc/rtc_stream.h"
#include "qvf/rtc_common/nack_tracker.h"
#include "qvf/rtc_common/rtc_send_stat.h"
#include "qvf/rtc_common/rtp_packetizer.h"

class CQvfQueue;
class CRtcConnection;
class CRtcTcpHandler;
class CRtcUdpHandler;

enum {
    RTCSVC_TASK_TYPE = 15286,
    RTCSVC_TASK_ID = 1,
    RTCSVC_CAPTURE_TASK_TYPE = 15258,
};

// Control messages of the service's queue.
enum : uint32_t {
    RTCSVC_CTRL_QOS_NOTICE = 45061,
    RTCSVC_CTRL_NAT_MESSAGE = 45062,
    RTCSVC_CTRL_CONN_ERROR = 45063,
    RTCSVC_CTRL_WAKE_UP = 45066,
    RTCSVC_CTRL_TRANSCODING_TICK = 45069,
    RTCSVC_CTRL_KEY_FRAME = 45071,
    RTCSVC_CTRL_VIDEO_FRAME = 45325,
    RTCSVC_CTRL_AUDIO_FRAME = 45326,
    // Ours: a packet built on the process thread to go out on the video connection.
    RTCSVC_CTRL_VIDEO_SEND = 45911,
};

enum RtcState : int32_t {
    RTC_STATE_CLOSED = 0,
    RTC_STATE_INITED = 1,
    RTC_STATE_PUNCHING = 2,
    RTC_STATE_ACTIVE = 3,
    RTC_STATE_ACKED = 4,
};

// Intervals (ms of the common layer's tick).
enum : uint32_t {
    RTCSVC_NAT_TICK_MS = 50,
    RTCSVC_PING_MS = 5000,
    RTCSVC_RECONNECT_MS = 500,
    RTCSVC_SILENCE_MS = 4999,
    RTCSVC_DISCONNECT_MS = 1800000,
    RTCSVC_PROCESS_MS = 100,
    RTCSVC_QOS_MS = 2000,
    RTCSVC_TRANSCODING_MS = 8000,
    RTCSVC_TRANSCODING_MAX_MS = 128000,
};

// Process-wide send-time counters of the common library; 136 switches the timing on.
enum {
    RTCSVC_PROP_VIDEO_PACKETS = 66,
    RTCSVC_PROP_VIDEO_US = 67,
    RTCSVC_PROP_AUDIO_PACKETS = 68,
    RTCSVC_PROP_AUDIO_US = 69,
    RTCSVC_PROP_TX_TIMING = 136,
};

class CRtcsvc : public COrxReactorThreadTask,
                public IRtcTransportAdapter,
                public IRtcSocketOwner,
                public IRtcLinkOwner,
                public IRtpPackerCallback,
                public IRtcKeyFrameRequester,
                public Module {
public:
    CRtcsvc();
    ~CRtcsvc() override;

    // The task registered as (15286, 1), made and started when there is none; null when it
    // cannot be registered.
    static CRtcsvc *GetInstance();

    void SetCaptureActived(bool active, int kind);
    bool IsCaptureActived(int kind) const;
    void SetWaitKeyFrame(bool wait, int key);
    bool IsWaitKeyFrame(int key) const;
    void SetLastSyncIFrameTick(int64_t ms, int key);
    int64_t GetLastSyncIFrameTick(int key);

    // For tests and statistics.
    int32_t GetRtcState() const { return m_nRtcState.load(); }
    int32_t GetStreamState(int32_t session);
    size_t GetStreamCount();
    uint32_t GetDroppedDatagrams() const { return m_nDropped.load(); }
    uint32_t GetTransportType() const { return m_nTsType; }
    // Tick of the last datagram or media frame taken (bit 0 set; 0 = none since the connect).
    uint32_t GetLastReceive() const { return m_nLastReceive.load(); }
    // NAT requests, probes and PINGs the NAT tick has sent.
    uint32_t GetNatPacketsSent() const { return m_nNatSent.load(); }
    // Process steps the video connection has finished (0 without one), and a wake-up for it:
    // its step runs on the process thread, on real time, so tests wait for it.
    uint32_t GetVideoPasses() const;
    void WakeVideo();

    // Send statistics and QoS (tests read the transcoding state on the service's thread).
    // Posts one QoS notice (45061, 14 uint32) to the capture chain (15258, kind).
    void SendQosNotify(uint32_t rttMs, int kind);
    void RecordTxStat(bool audio, long microseconds);
    int GetRemoteLossLevel();
    int64_t GetTranscodingInterval() const { return m_nTranscodingInterval; }
    int32_t GetTranscodingLevel() const { return m_nTranscodingLevel; }
    int32_t GetTranscodingProbing() const { return m_nTranscodingProbing; }

    // IRtcTransportAdapter
    int OnRtcOutput(CRtcConnection *conn, const uint8_t *bytes, int len, int xmit) override;
    int OnRtcInput(CRtcConnection *conn, uint8_t *buffer, uint32_t size, uint32_t rttMs) override;
    int OnNatOutput(CRtcConnection *conn, RtcControlRecord *record) override;
    int OnNatInput(CRtcConnection *conn, RtcControlRecord *record) override;
    void OnRtcPacketAcked(CRtcConnection *conn, int len) override;
    void OnRtcQueueMonitor(CRtcConnection *conn, int value) override;
    void OnRtcConnectionError(CRtcConnection *conn) override;
    const PROT_COMM::COrxIpAddr &GetNatServer() override { return m_natServer; }

    // IRtcSocketOwner
    void OnUdpReceive(CRtcUdpHandler *handler, uint8_t *buffer, const PROT_COMM::COrxIpAddr &source) override;
    void OnTcpReceive(uint32_t type, uint8_t *buffer, uint32_t size) override;
    void OnKvpMessage(uint32_t type, const uint8_t *body, uint32_t len, int flag) override;
    void OnReadError(CServiceHandler *handler) override;
    void OnSendError(CServiceHandler *handler) override;
    int RegisterEvents(CServiceHandler *handler, unsigned long mask) override;
    int UnregisterEvents(CServiceHandler *handler, unsigned long mask) override;

    // IRtcLinkOwner
    int OnConnected() override;
    int OnConnectFailed() override;
    int OnTimer(CRtcTimerHandler *timer) override;

    // IRtpPackerCallback: one packet of a capture stream, framed and sent on its connection.
    void OnRtpCallback(const uint8_t *packet, uint32_t length, uint16_t seq, uint32_t timestamp, uint32_t flags,
                       void *frame) override;

    // IRtcKeyFrameRequester: posts a key-frame request (45071) unless the key had one within
    // the last second.
    void RequestKeyFrameIfDue(uint32_t channelKey) override;

    // Module (the process thread)
    int64_t TimeUntilNextProcess() override;
    void Process() override;

protected:
    int OnInit() override;
    int OnExit() override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;
    int OnOrxServiceMessage(COrxMsg *msg) override;
    void OnIdle() override;

private:
    // A NAT packet on its way to the reactor thread, with its source.
    struct NatMessage {
        uint32_t type = 0;
        uint32_t channel = 0;
        PROT_COMM::COrxIpAddr source;
        std::vector<uint8_t> body;
    };

    // Signalling link.
    bool OpenConnection();
    void CloseConnection(bool notify);
    void ResetConnection();
    void ChangeTsType(uint32_t type);
    template <class T> bool SendSignalling(const T &msg);
    bool SendStreamCtrl(uint32_t session, uint32_t ctrlId, uint32_t wParam, uint32_t lParam);

    // Local requests.
    int OnStartStreamReq(const CQvfStartStreamReq &req, const COrxMsgAddr &src);
    int OnStopStreamReq(const CQvfStopStreamReq &req, const COrxMsgAddr &src);
    int OnStreamCtrlReq(const CQvfStreamCtrlReq &req, const COrxMsgAddr &src);
    template <class T> int SendToOwner(const T &msg, const COrxMsgAddr &owner, const char *name);

    // Server messages.
    void OnInitRsp(const CRtcStreamInitRsp &rsp);
    void OnServerCtrlReq(const CRtcStreamCtrlReq &req);
    void OnServerCtrlRsp(const CRtcStreamCtrlRsp &rsp);
    void OnServerNotify(const CRtcStreamNotify &notify);
    void OnTranscodingRsp(const CRtcTranscodingCtrlRsp &rsp);

    // Streams.
    CRtcStream *FindStream(int32_t session);  // retained, or null
    CRtcStream *FindStreamBySsrc(uint32_t ssrc);  // retained, or null
    bool StartStream(CRtcStream *stream);
    bool StartOneStream(CRtcStream *stream);
    void StopStream(CRtcStream *stream, bool notify);
    void ReleaseAllStreams();
    // The packetizer of a channel key, made when missing (encrypted streams get the CM one).
    void AddPacketizer(uint32_t key, const CQvfStartStreamReq &req);
    CRtpPacketizer *FindPacketizer(uint32_t key);  // retained, or null
    void ReleaseAllPacketizers();

    // RTC connections.
    bool OpenRtcConnection(const CRtcStreamInitRsp *answer);
    bool OpenRtcConnectionSteps(const CRtcStreamInitRsp *answer);
    void CloseRtcConnection();
    bool IsRtcReInitNeeded(const CRtcStreamInitRsp *answer);
    bool IsUdpMode() const { return m_nTsType == 0 || m_nTsType == 2 || m_nTsType == 4; }
    void SetRtcState(int32_t state);
    bool IsNatReady();
    CRtcUdpHandler *SocketOf(CRtcConnection *conn);

    // NAT traversal and keep-alive.
    void NatTick(int32_t kind);
    void OnNatMessage(const NatMessage &msg);
    void SendNatPacket(CRtcConnection *conn, uint32_t type, const RtcNatBody &body, const PROT_COMM::COrxIpAddr *to);
    const PROT_COMM::COrxIpAddr &SelfAddr(CRtcUdpHandler *socket);
    void DispatchMedia(CRtcConnection *conn, uint8_t *buffer, uint32_t size, uint32_t rttMs);
    // Serves a NACK request from the connection's history; asks the server for missing audio.
    void OnNackRequest(CRtcConnection *conn, const uint8_t *body, uint32_t len);
    void SendNack(uint32_t session, const std::vector<uint16_t> &seqs);

    void OnEncodedFrame(CAsyncCtrlMsg *msg);
    void OnKeyFrameRequest(uint32_t key);

    // Statistics and transcoding control.
    void OnStreamCtrl(CRtcConnection *conn, const uint8_t *packet, uint32_t size);
    void AddQosRecord(int kind);
    void ProcessStatistics();
    void OnTranscodingTick(bool drain);
    // Play streams only; null = every stream. A negative level asks for the stream's own values.
    void TranscodingStream(CRtcStream *stream, int32_t level);
    // What a play stream's init request carries as its transcoding request; false = nothing.
    bool TranscodingParams(const CRtcStream *stream, int32_t level, uint32_t &wParam, uint32_t &lParam) const;

    CRtcSocketAsyncConnector *m_pConnector = nullptr;
    CRtcTcpHandler *m_pTcpHandler = nullptr;
    CRtcUdpHandler *m_pAudioSocket = nullptr;
    CRtcUdpHandler *m_pVideoSocket = nullptr;
    std::unique_ptr<ProcessThread> m_pThread;
    CRtcConnection *m_pAudioConn = nullptr;
    CRtcConnection *m_pVideoConn = nullptr;
    std::atomic<int32_t> m_nRtcState{RTC_STATE_CLOSED};
    uint32_t m_nVideoConv = 0;

    CSpinLock m_streamLock;
    std::map<int32_t, CRtcStream *> m_streams;      // guarded by m_streamLock
    std::map<uint32_t, int64_t> m_keyFrameTicks;    // guarded by m_streamLock
    std::map<uint32_t, CRtpPacketizer *> m_packers; // guarded by m_streamLock; one reference each
    std::mutex m_sendLock;                          // every write on the TCP socket

    std::string m_strClientUUID;
    uint32_t m_nClientId = 0;
    std::string m_strLocalAddr;
    uint32_t m_nTsType = 0;
    std::string m_strServerIP;
    uint16_t m_nServerPort = 0;
    PROT_COMM::COrxIpAddr m_natServer;
    bool m_bNatEnabled = false;
    // The capture started with the stream flag; 0 for none (captures are -1, -2, ...).
    int32_t m_nFocusedSession = 0;
    // Transcoding control: the reactor thread only.
    int64_t m_nTranscodingInterval = RTCSVC_TRANSCODING_MS;
    int32_t m_nTranscodingLevel = -1;
    int32_t m_nTranscodingProbing = 0;
    int64_t m_nLastTranscodingStep = 0;

    // QoS records by capture kind and the server's stream reports, both under the QoS lock.
    CSpinLock m_qosLock;
    std::map<int, std::unique_ptr<CRtcSendStat>> m_qos;
    CRtcStatHistory m_statHistory;
    // Process thread only.
    int32_t m_txSnapshot[4] = {0, 0, 0, 0};
    int64_t m_nLastStatLog = 0;
    int64_t m_nLastQos = 0;
    int64_t m_nLastTranscodingTick = 0;

    // Ticks of the common clock; 0 = not set.
    uint32_t m_nLastConnect = 0;
    uint32_t m_nLastNatTick = 0;
    uint32_t m_nFirstFailedReset = 0;
    std::atomic<uint32_t> m_nLastReceive{0};  // bit 0 forced to 1
    uint32_t m_nLastProcess = 0;      // process thread only
    std::atomic<int32_t> m_nReconnect{0};
    std::atomic<int32_t> m_nCaptureActive{0};
    std::atomic<int32_t> m_nWaitKeyFrame{1};
    int32_t m_nPeerAcked = 0;
    bool m_bTsTypeChanged = false;
    std::atomic<uint32_t> m_nDropped{0};
    std::atomic<uint32_t> m_nNatSent{0};
};

#endif
