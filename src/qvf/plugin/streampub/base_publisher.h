// CPublisher: the publisher of one capture chain, task (15272, chain id). It takes the encoded
// frames of the chain's record video encoder and audio encoder (control messages 45325 video,
// 45326 audio, data a CEncodedFrame block whose reference it releases), packs them into RTP
// (CRtpPacketizerH264) and, with publish flag 0x1, sends every packet as a CQvfRtpPacket to the
// recorder of its own chain, (this node, 15273, this task's id). Codec settings (45303) set the
// video codec and the audio payload type and are answered to their sender with 45304.
//
// The media-server link: with capture flag 0x1 (or a publish address) the publisher keeps one
// Kvp-framed TCP connection to a media server (publisher_link.h): connect retried every 5
// ticks, stream initialisation, media-state announcements, sync points forwarded to the video
// encoder (4765), the stop notice at exit, and after 30 minutes of failures one CDisconnectReq
// by type before a new cycle. The plain publisher sends no RTP over it; CTCPPublisher does,
// with its cache, drop policy and QoS reports (tcp_publisher.h).
//
// Ownership: each packet is built straight into the message that carries it; a message that
// is sent belongs to the recorder, one that cannot be sent is freed here. Frames queued at exit
// are released. Cached packets belong to the cache until sent or discarded. Threads: everything
// runs on the task's thread except ServiceDeactive and SetPublishFlags (chain's thread; atomic)
// and the statistics (their lock).
#ifndef QVF_PLUGIN_STREAMPUB_BASE_PUBLISHER_H_
#define QVF_PLUGIN_STREAMPUB_BASE_PUBLISHER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orx/orx_reactor_thread_task.h"
#include "qvf/message/qvf_capture_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_rtc_msg.h"
#include "qvf/plugin/streampub/publisher_link.h"
#include "qvf/plugin/streampub/rtp_packetizer_h264.h"
#include "qvf/plugin/streampub/streampub_export.h"

class CMediaClock;
class COrxServiceTimerHandler;
class CServiceHandler;
class CUDPPublisherHandler;

// One cached packet of a link (kept by the sending variants).
struct CRtpPkt {
    CRtpPkt *m_pOlder = nullptr;
    CRtpPkt *m_pNewer = nullptr;
    uint16_t m_nSeq = 0;
    uint32_t m_nTimeStamp = 0;
    int64_t m_nCaptureMs = 0;
    int64_t m_nSendMs = -1;
    uint8_t m_bVideo = 0;
    uint32_t m_nLength = 0;
    uint32_t m_nSent = 0;
    uint8_t *m_pData = nullptr;  // framing header, then the RTP packet
};

class QVF_STREAMPUB_API CPublisher : public COrxReactorThreadTask, public IRtpPacketSink, public IPublisherLinkOwner {
public:
    enum { TASK_TYPE = 15272, RECORDER_TASK_TYPE = 15273 };
    enum { MSG_ENCODED_VIDEO = 45325, MSG_ENCODED_AUDIO = 45326 };
    enum : uint32_t {
        PUBLISH_TO_RECORDER = 0x1,
        PUBLISH_TO_SERVER = 0x2,
        PUBLISH_INIT_KIND0 = 0x1000,
        PUBLISH_INIT_KIND3 = 0x2000,
        PUBLISH_INIT_KIND4 = 0x4000,
        CAPTURE_OPEN_LINK = 0x1,
        CAPTURE_NO_RECONNECT = 0x80,
    };
    enum { QOS_ITEMS = 9, QOS_RESET_RATE = 204800 };
    enum : uint32_t {
        LINK_GIVE_UP_MS = 1800000,       // failures this long end in one CDisconnectReq
        CACHE_MAX_AGE_MS = 1500,         // older cached packets are dropped
        CACHE_MAX_BYTES = 64u << 20,     // what the cache may hold in all
        EMPTY_LINK_SPEED = 104857600,    // the speed reported for an idle link
    };

    CPublisher();
    ~CPublisher() override;
    CPublisher(const CPublisher &) = delete;
    CPublisher &operator=(const CPublisher &) = delete;

    // From the chain's thread.
    void SetPublishFlags(uint32_t flags) { m_nPublishFlags.store(flags); }
    uint32_t GetPublishFlags() const { return m_nPublishFlags.load(); }
    void ServiceDeactive() { m_nDeactivated.fetch_add(1); }
    // Releases the old clock and retains the new one (or none).
    void SetClock(CMediaClock *clock);

    int OnInit() override;
    int OnExit() override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;
    int OnOrxServiceMessage(COrxMsg *msg) override;

    // Packets of the packetizer (IRtpPacketSink).
    uint8_t *PacketSpace(size_t length) override;
    void OnRtpCallback(const uint8_t *packet, uint32_t length, uint16_t seq, uint32_t timestamp, uint32_t flags,
                       void *frame) override;
    // The same with the packet type fixed: 4738 and 4739.
    void OnVideoRtpCallback(const uint8_t *data, uint32_t length, uint16_t seq);
    void OnAudioRtpCallback(const uint8_t *data, uint32_t length, uint16_t seq);

    // The media-server link (publisher_link.h).
    virtual bool OpenConnection();
    virtual void CloseConnection(bool notify);
    virtual bool ResetConnection();
    virtual void OnTimer(COrxServiceTimerHandler *timer);
    virtual void OnQosTimer() {}
    virtual void OnConnected();
    virtual void OnSendReady(CServiceHandler *handler);
    virtual void OnReadError(CServiceHandler *handler);
    virtual void OnSendError(CServiceHandler *handler);
    // The oldest cached packet is written again from its first byte.
    virtual void FlushCache();
    virtual void AnnounceIfNecessary();
    virtual void OnReceiveData(CServiceHandler *handler, const char *data, uint32_t length)
    {
        (void)handler, (void)data, (void)length;
    }
    // The record path: with publish flag 0x1 the packet goes to the recorder.
    virtual void SendRtpPacket(const uint8_t *data, uint32_t length, uint16_t seq, uint32_t packetType);
    // A frame from the media server (type 21 never arrives here).
    int OnKvpMessage(int msgType, const char *body, uint32_t length, uint32_t unused) override;
    // The link handler's events (IPublisherLinkOwner).
    void OnLinkReadError(CServiceHandler *handler) override { OnReadError(handler); }
    void OnLinkSendReady(CServiceHandler *handler) override { OnSendReady(handler); }
    void DropFromReactor(CServiceHandler *handler) override { UnRegistHandler(handler, ORX_ALL_EVENTS_MASK); }
    virtual int OnKvpService(CQvfSetSynPoint &msg, uint32_t unused);
    virtual int OnKvpService(CBBRStreamInitRsp &msg, uint32_t unused);
    virtual int OnKvpService(CQvfStreamInitRsp &msg, uint32_t unused);
    virtual int OnKvpService(CQvfStreamInitExRsp &msg, uint32_t unused);
    virtual int OnKvpService(CQvfDualStreamInitRsp &msg, uint32_t unused);
    virtual int OnOrxService(CMediaStateNotify &msg, const COrxMsgAddr &from);
    virtual int OnOrxService(CStopPublishToLanViewerReq &msg, const COrxMsgAddr &from);
    virtual int OnOrxService(CPublishToLanViewerReq &msg, const COrxMsgAddr &from);
    virtual int OnOrxService(CSetCapPublishAddrReq &msg, const COrxMsgAddr &from);
    virtual int OnOrxService(CSetMediaCodecInfoReq &msg, const COrxMsgAddr &from);
    // Caches a copy of a framed packet as the newest (sent bytes already written); false when
    // the cache is full or memory is short.
    virtual bool CacheData(const uint8_t *data, uint32_t sent, uint32_t length, uint16_t seq);
    void DiscardPacket(CRtpPkt *pkt);

    // NAL tests on a link packet (8-byte framing header, then the RTP packet) or on an RTP
    // packet's bytes from its RTP header on.
    uint8_t GetNalType(const CRtpPkt &pkt, uint8_t &isFragment, uint8_t &isStart) const;
    uint8_t GetNalType(const uint8_t *rtp, uint32_t length, uint8_t &isFragment, uint8_t &isStart) const;
    bool isIFrame(uint8_t nalType) const;
    bool IsPacketTooLater(const CRtpPkt &pkt, int64_t limitMs) const;

    void EnableQos(bool enable);
    bool IsQosEnabled() const;
    void SetQosStatItemValue(uint32_t index, int64_t value);
    void IncQosStatItemValue(uint32_t index, int64_t value);
    void DecQosStatItemValue(uint32_t index, int64_t value);
    int64_t GetQosStatItemValue(uint32_t index);
    void ResetQosStatItems(int64_t now, bool all);
    int64_t CalcQosStatConsumedSize();
    int64_t CalcResendDataSize();

    // The 33-byte QoS report (45342, by type); immediate reports come from the drop policy.
    virtual void SendQosNotify(bool immediate);

    // State, for the chain's diagnostics and tests (task thread only).
    CRtpPacketizerH264 *GetPacketizer() const { return m_pPacketizer; }
    const COrxString &GetSessionID() const { return m_strSessionID; }
    // What the log lines show of the session id: a short hash, never the id.
    const char *SessionTag() const { return m_strSessionTag.c_str(); }
    uint32_t GetCaptureType() const { return m_nCaptureType; }
    COrxMsgAddr RecorderAddr() const;
    CPublisherConnector *GetConnector() const { return m_pConnector; }
    CPublisherHandler *GetLinkHandler() const;
    CPublisherTimer &GetQosTimer() { return *m_pQosTimer; }
    uint32_t GetCacheCount() const { return m_nCacheCount; }
    const CRtpPkt *GetCacheOldest() const { return m_pCacheOldest; }
    bool IsWaitingForKeyFrame() const { return m_bWaitKeyFrame != 0; }

protected:
    // A UDP socket connected to address:port and registered for reading with this task's
    // reactor (the UDP and BBR publishers); null on a bad address or port or a refused socket.
    CUDPPublisherHandler *CreateUDPSocket(const COrxString &address, int32_t port);
    void ReleaseUDPSocket(CUDPPublisherHandler *handler);
    void FreeLeftBlock(const COrxMsgBlock &block) override;

    // The drop policy of the sending variants: thins the cache to the newest key frame it can
    // keep (see the definition).
    void DropCachedPackets();
    // Writes a whole Kvp frame on the link's socket (waiting up to PUBLISHER_SEND_WAIT_MS for
    // room): false when there is no link or the write failed.
    bool SendLinkFrame(uint32_t type, const std::string &body);
    template <class T>
    bool SendLinkRecord(const T &rec)
    {
        std::string body(static_cast<size_t>(QVF_MSG::BinarySize(rec)), '\0');
        QVF_MSG::EncodeBinary(rec, &body[0]);
        return SendLinkFrame(static_cast<uint32_t>(T::kMsgType), body);
    }
    template <class T>
    int SendByType(const T &rec)
    {
        return SendTypedMsg(this, rec, COrxMsgAddr(0, 0, 0, 0));
    }
    // Sending media over the TCP link (the TCP publisher, and the UDP publisher's TCP mode).
    // One frame written at once: the rest cached on a partial write (and write events asked),
    // cached and OnSendError on an error, the announcement after a whole one.
    void WriteFrameViaTCP(CPublisherHandler *handler, const uint8_t *frame, uint32_t framed, uint16_t seq);
    // The rest of a cached packet: 0 all written, 1 the socket would block, -1 error.
    int SendDataViaTCP(CRtpPkt *pkt);
    // Writes the cache from its oldest packet while the socket takes it.
    void DrainCacheViaTCP(CServiceHandler *handler);
    // Before a reconnection: only packets from the newest key unit's first packet on stay.
    void TrimCacheToNewestKey();
    // The stored parts of codec information (session, codecs, clock rates, stream-init record)
    // and the answer to its sender.
    void ApplyCodecInfo(const CSetMediaCodecInfoReq &req);
    void AnswerCodecInfo(const COrxMsgAddr &to);
    void SetCaptureType(uint32_t flags) { m_nCaptureType = flags; }

    // Audio time after the video frame's time, each by its own clock rate.
    bool AudioAfterVideo(uint32_t audioTs, uint32_t videoTs) const;

    CRtpPkt *m_pCacheOldest = nullptr;
    CRtpPkt *m_pCacheNewest = nullptr;
    uint32_t m_nCacheCount = 0;
    uint8_t m_bCongestionNotified = 0;
    uint8_t m_bWaitKeyFrame = 0;
    uint32_t m_nZeroSpeedCount = 0;
    // The frame being packed.
    uint32_t m_nFrameTimeStamp = 0;
    int64_t m_nFrameCaptureMs = 0;
    uint8_t m_bFrameKey = 0;
    uint8_t m_bFrameVideo = 0;
    // Clock rates of the two streams (drop policy).
    uint32_t m_nVideoClockRate = 90000;
    uint32_t m_nAudioClockRate = 8000;

    // Packs one encoded frame (and releases it).
    void OnFrame(void *block, bool video);

private:
    void ClearCache();
    void AnswerStreamInit(const char *what);
    // Hands the message being built to the recorder (or frees it when sending fails).
    void SendPending(uint32_t length, uint32_t packetType);

    CRtpPacketizerH264 *m_pPacketizer = nullptr;  // one reference
    CMediaClock *m_pClock = nullptr;              // one reference or none
    COrxString m_strSessionID;
    COrxString m_strSessionTag;
    CPublisherConnector *m_pConnector = nullptr;  // one reference
    std::unique_ptr<CPublisherTimer> m_pQosTimer;
    // The stream-init request, once codec information came: plain or extended form.
    bool m_bHaveStreamInit = false;
    bool m_bStreamInitEx = false;
    CQvfStreamInitExReq m_stStreamInit;
    uint32_t m_nFirstFailTick = 0;  // lowest bit set; 0 none

    // Media state.
    int32_t m_nVideoOn = 0;
    int32_t m_nAudioOn = 0;
    int32_t m_nAnnouncePending = 0;

    std::recursive_mutex m_statLock;
    int64_t m_qos[QOS_ITEMS] = {};  // guarded by m_statLock

    std::atomic<uint32_t> m_nPublishFlags{0};
    std::atomic<uint32_t> m_nDeactivated{0};
    uint32_t m_nCaptureType = 0;

    // The message the next packet is built in, and where its bytes start.
    COrxMsg *m_pPending = nullptr;
    uint8_t *m_pPendingBytes = nullptr;
};

#endif
