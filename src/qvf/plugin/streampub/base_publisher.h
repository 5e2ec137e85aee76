// CPublisher: the publisher of one capture chain, task (15272, chain id). It takes the encoded
// frames of the chain's record video encoder and audio encoder (control messages 45325 video,
// 45326 audio, data a CEncodedFrame block whose reference it releases), packs them into RTP
// (CRtpPacketizerH264) and, with publish flag 0x1, sends every packet as a CQvfRtpPacket to the
// recorder of its own chain, (this node, 15273, this task's id). Codec settings (45303) set the
// video codec and the audio payload type and are answered to their sender with 45304.
//
// The media-server link of other hosts (TCP, reliable UDP, bandwidth-estimating UDP) has its
// operations declared here as virtuals that do nothing: a record publisher never opens it.
//
// Ownership: each packet is built straight into the message that carries it; a message that
// is sent belongs to the recorder, one that cannot be sent is freed here. Frames queued at exit
// are released. Threads: everything runs on the task's thread except ServiceDeactive and
// SetPublishFlags (chain's thread; atomic) and the statistics (their lock).
#ifndef QVF_PLUGIN_STREAMPUB_BASE_PUBLISHER_H_
#define QVF_PLUGIN_STREAMPUB_BASE_PUBLISHER_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "orx/orx_reactor_thread_task.h"
#include "qvf/message/qvf_capture_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin/streampub/rtp_packetizer_h264.h"
#include "qvf/plugin/streampub/streampub_export.h"

class CMediaClock;
class COrxServiceTimerHandler;
class CServiceHandler;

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

class QVF_STREAMPUB_API CPublisher : public COrxReactorThreadTask, public IRtpPacketSink {
public:
    enum { TASK_TYPE = 15272, RECORDER_TASK_TYPE = 15273 };
    enum { MSG_ENCODED_VIDEO = 45325, MSG_ENCODED_AUDIO = 45326 };
    enum : uint32_t {
        PUBLISH_TO_RECORDER = 0x1,
        PUBLISH_TO_SERVER = 0x2,
        CAPTURE_OPEN_LINK = 0x1,
    };
    enum { QOS_ITEMS = 9, QOS_RESET_RATE = 204800 };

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

    // The link's operations; a record publisher has no link, so they do nothing here.
    virtual bool OpenConnection() { return false; }
    virtual void CloseConnection(bool notify) { (void)notify; }
    virtual bool ResetConnection() { return false; }
    virtual void OnTimer(COrxServiceTimerHandler *timer) { (void)timer; }
    virtual void OnQosTimer() {}
    virtual void OnConnected() {}
    virtual void OnSendReady(CServiceHandler *handler) { (void)handler; }
    virtual void OnReadError(CServiceHandler *handler) { (void)handler; }
    virtual void OnSendError(CServiceHandler *handler) { (void)handler; }
    virtual void FlushCache() {}
    virtual void AnnounceIfNecessary() {}
    virtual void OnReceiveData(CServiceHandler *handler, const char *data, uint32_t length)
    {
        (void)handler, (void)data, (void)length;
    }
    // The record path: with publish flag 0x1 the packet goes to the recorder.
    virtual void SendRtpPacket(const uint8_t *data, uint32_t length, uint16_t seq, uint32_t packetType);
    virtual int OnKvpMessage(int msgType, const char *body, uint32_t length, uint32_t unused)
    {
        (void)msgType, (void)body, (void)length, (void)unused;
        return 0;
    }
    virtual int OnKvpService(CQvfSetSynPoint &msg, uint32_t unused)
    {
        (void)msg, (void)unused;
        return 0;
    }
    virtual int OnOrxService(CMediaStateNotify &msg, const COrxMsgAddr &from);
    virtual int OnOrxService(CStopPublishToLanViewerReq &msg, const COrxMsgAddr &from);
    virtual int OnOrxService(CPublishToLanViewerReq &msg, const COrxMsgAddr &from);
    virtual int OnOrxService(CSetCapPublishAddrReq &msg, const COrxMsgAddr &from);
    virtual int OnOrxService(CSetMediaCodecInfoReq &msg, const COrxMsgAddr &from);
    // Caching belongs to the link: nothing is cached here.
    virtual bool CacheData(const uint8_t *data, uint32_t sent, uint32_t length, uint16_t seq)
    {
        (void)data, (void)sent, (void)length, (void)seq;
        return false;
    }

    // NAL tests on a link packet (8-byte framing header, then the RTP packet) or on an RTP
    // packet's bytes from its RTP header on.
    uint8_t GetNalType(const CRtpPkt &pkt, uint8_t &isFragment, uint8_t &isStart) const;
    uint8_t GetNalType(const uint8_t *rtp, uint32_t length, uint8_t &isFragment, uint8_t &isStart) const;
    bool isIFrame(uint8_t nalType) const;
    bool IsPacketTooLater(const CRtpPkt &pkt, int64_t limitMs) const;

    void EnableQos(bool enable);
    bool IsQosEnabled() const { return m_bQos; }
    void SetQosStatItemValue(uint32_t index, int64_t value);
    void IncQosStatItemValue(uint32_t index, int64_t value);
    void DecQosStatItemValue(uint32_t index, int64_t value);
    int64_t GetQosStatItemValue(uint32_t index);
    void ResetQosStatItems(int64_t now, bool all);
    int64_t CalcQosStatConsumedSize();
    int64_t CalcResendDataSize();

    // State, for the chain's diagnostics and tests (task thread only).
    CRtpPacketizerH264 *GetPacketizer() const { return m_pPacketizer; }
    const COrxString &GetSessionID() const { return m_strSessionID; }
    uint32_t GetCaptureType() const { return m_nCaptureType; }
    COrxMsgAddr RecorderAddr() const;

protected:
    void FreeLeftBlock(const COrxMsgBlock &block) override;

private:
    void OnFrame(void *block, bool video);
    // Hands the message being built to the recorder (or frees it when sending fails).
    void SendPending(uint32_t length, uint32_t packetType);

    CRtpPacketizerH264 *m_pPacketizer = nullptr;  // one reference
    CMediaClock *m_pClock = nullptr;              // one reference or none
    COrxString m_strSessionID;
    COrxString m_strServerIP;
    uint16_t m_nServerPort = 0;

    // The frame being packed.
    uint32_t m_nFrameTimeStamp = 0;
    int64_t m_nFrameCaptureMs = 0;
    uint8_t m_bFrameKey = 0;
    uint8_t m_bFrameVideo = 0;

    // Media state.
    int32_t m_nVideoOn = 0;
    int32_t m_nAudioOn = 0;
    int32_t m_nAnnouncePending = 0;

    std::recursive_mutex m_statLock;
    int64_t m_qos[QOS_ITEMS] = {};  // guarded by m_statLock
    bool m_bQos = false;

    std::atomic<uint32_t> m_nPublishFlags{0};
    std::atomic<uint32_t> m_nDeactivated{0};
    uint32_t m_nCaptureType = 0;

    // The message the next packet is built in, and where its bytes start.
    COrxMsg *m_pPending = nullptr;
    uint8_t *m_pPendingBytes = nullptr;
};

#endif
