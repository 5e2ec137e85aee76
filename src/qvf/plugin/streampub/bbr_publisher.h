// CBBRPublisher: the publisher that sends its video RTP packets to the media server over UDP at
// the rate a BBR estimator sets, through a pacer, keeps every video packet until the server's
// transport feedback acknowledges it and resends lost ones; audio goes over a second UDP socket
// without pacing and is never cached. The TCP link keeps the stream initialisation, the
// announcements and the stop notice; the server's CBBRStreamInitRsp gives the UDP ports.
//
// Threads: the task thread runs messages, socket events (feedback is parsed there and queued) and
// the QoS timer; the process thread packs frames, runs the pacer and the estimator and resends.
// The frame lock guards the frame and feedback queues and the packet cache between the two.
#ifndef QVF_PLUGIN_STREAMPUB_BBR_PUBLISHER_H_
#define QVF_PLUGIN_STREAMPUB_BBR_PUBLISHER_H_

#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/procthread/procthread.h"
#include "qvf/plugin/streampub/base_publisher.h"
#include "qvf/plugin/streampub/bbr_estimator.h"
#include "qvf/plugin/streampub/bbr_feedback.h"
#include "qvf/plugin/streampub/bbr_paced_sender.h"
#include "qvf/plugin/streampub/udp_publisher.h"

struct CBbrRtpPkt {
    uint16_t m_nSeq = 0;
    uint16_t m_nResendCount = 0;
    uint32_t m_nLaterAckCount = 0;
    uint32_t m_nTimeStamp = 0;
    int64_t m_nCaptureMs = 0;
    int64_t m_nSendMs = -1;
    uint64_t m_nSendOrder = 0;  // 1, 2, ... by (last) send; 0 until sent
    uint8_t m_bVideo = 0;
    uint8_t m_bKey = 0;
    uint8_t m_bFirstOfFrame = 0;
    uint8_t m_nState = 0;  // 0 new, 1 queued, 2 queued for resend, 3 sent, 4 acknowledged
    uint32_t m_nSent = 0;
    std::vector<uint8_t> m_data;  // framing header, then the RTP packet
};

class QVF_STREAMPUB_API CBBRPublisher : public CPublisher,
                                        public PacketSender,
                                        public BitrateObserver,
                                        public Module {
public:
    enum : int64_t { PROCESS_MS = 20, MAX_CACHE_SPAN_MS = 599, PACKET_MAX_AGE_MS = 1500, MIN_RTO_MS = 160 };
    enum { MAX_RESENDS = 10, FAST_ACK_COUNT = 3, MAX_FEEDBACK_QUEUE = 256 };
    enum { RESEND_QUEUED = 0, RESEND_NOT_DUE = 1, RESEND_TOO_OFTEN = 4, RESEND_LIMITED = 5 };

    CBBRPublisher();
    ~CBBRPublisher() override;

    int OnExit() override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;
    void CloseConnection(bool notify) override;
    void OnQosTimer() override { SendQosNotify(false); }
    void OnReceiveData(CServiceHandler *handler, const char *data, uint32_t length) override;
    void SendRtpPacket(const uint8_t *data, uint32_t length, uint16_t seq, uint32_t packetType) override;
    int OnKvpService(CBBRStreamInitRsp &msg, uint32_t unused) override;
    using CPublisher::OnKvpService;
    bool CacheData(const uint8_t *data, uint32_t sent, uint32_t length, uint16_t seq) override;
    void SendQosNotify(bool immediate) override;
    virtual void OnReceiveFeedback(const std::vector<PacketFeedback> &entries, int64_t receiptOffsetMs);

    // PacketSender
    int TimeToSendPacket(uint32_t ssrc, uint16_t seq, int64_t captureMs, bool appLimited, bool retransmission,
                         const PacedPacketInfo &info) override;
    size_t TimeToSendPadding(size_t, const PacedPacketInfo &) override { return 0; }
    // BitrateObserver
    void OnNetworkChanged(uint32_t targetBps, uint32_t pacingBps, bool probingRtt, int64_t rttMs,
                          uint64_t congestionWindow) override;
    void OnBytesAcked(uint32_t bytes) override;
    uint32_t PacerQueueSizeInBytes();
    // Module
    int64_t TimeUntilNextProcess() override { return PROCESS_MS; }
    void Process() override;

    void OnPacketAcked(uint16_t seq);
    void ParseFastAck(uint16_t seq);
    int ResendRtpPacketIfNecessary(CBbrRtpPkt &pkt, int64_t nowMs);
    // max(2 x the minimum round trip, 160 ms, smoothed round trip + 4 x its variation).
    int64_t GetResendTimeoutMs() const;
    void ShrinkCacheIfNecessary();
    bool IsPacketInTime(const CBbrRtpPkt &pkt) const;
    int64_t GetCachedDataElapse() const;
    void ClearCache();

    // State, for tests.
    uint32_t GetBandwidthEstimate() const { return m_nBandwidth.load(); }
    uint32_t GetRoundTripMs() const { return m_nRoundTrip.load(); }
    size_t GetBbrCacheCount();
    std::vector<uint16_t> GetResent();
    bool IsSending() const { return m_bSending.load(); }
    // How often the pacer asked for a packet that is not in the cache.
    uint32_t GetUnknownRequests() const { return m_nUnknownRequests.load(); }
    CUDPPublisherHandler *GetVideoHandler() const { return m_pVideoHandler; }
    CUDPPublisherHandler *GetAudioHandler() const { return m_pAudioHandler; }

private:
    // Stops the thread and frees the UDP side (the TCP link stays).
    void TearDownUdp();
    int SendUdpPacket(CUDPPublisherHandler *handler, const uint8_t *data, uint32_t length);
    CBbrRtpPkt *Find(uint16_t seq);
    void DoLog(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void Erase(uint16_t seq);
    // Takes the packets that left the cache while queued out of the pacer's queue.
    void UnqueueErased();
    void TakeRttSample(int64_t rttMs);

    COrxString m_strMediaAddr;
    CUDPPublisherHandler *m_pVideoHandler = nullptr;
    CUDPPublisherHandler *m_pAudioHandler = nullptr;
    int32_t m_nAudioPort = 0;
    int32_t m_nVideoPort = 0;
    std::unique_ptr<SystemClock> m_pBbrClock;
    std::unique_ptr<BbrPacedSender> m_pPacer;
    std::unique_ptr<BbrBandWidthEstimator> m_pEstimator;
    std::unique_ptr<RateLimiter> m_pLimiter;
    std::mutex m_limiterLock;
    std::recursive_mutex m_frameLock;
    std::deque<std::pair<void *, bool>> m_frames;  // encoded frame blocks, video flag
    std::deque<TransportFeedback> m_feedbacks;
    std::atomic<uint32_t> m_nBandwidth{0};   // bytes per second
    std::atomic<uint32_t> m_nStatSpeed{0};
    std::atomic<uint32_t> m_nRoundTrip{0};
    CFeedbackTimeline m_timeline;
    int64_t m_nLogBaseMs = 0;
    // The cache: oldest first, found by sequence number.
    std::list<CBbrRtpPkt> m_cache;
    std::unordered_map<uint16_t, std::list<CBbrRtpPkt>::iterator> m_cacheIndex;
    std::unordered_set<uint16_t> m_erasedQueued;  // left the cache while queued in the pacer
    uint64_t m_nSendCounter = 0;
    // Round trips of packets sent once, smoothed as TCP does, for the resend time-out.
    int64_t m_nSmoothedRttMs = -1;
    int64_t m_nRttVarMs = 0;
    uint64_t m_nNewestAckedOrder = 0;  // the latest send among the last feedback's packets
    uint16_t m_nFrameFirstSeq = 0;
    bool m_bFrameFirstPending = false;
    // The pacer as the process thread runs it: under the frame lock, as every other call into
    // the pacer (packing, feedback, resends) is.
    class LockedPacer : public Module {
    public:
        explicit LockedPacer(CBBRPublisher *owner) : m_pOwner(owner) {}
        int64_t TimeUntilNextProcess() override;
        void Process() override;

    private:
        CBBRPublisher *m_pOwner;
    };
    LockedPacer m_lockedPacer{this};
    std::unique_ptr<ProcessThread> m_pThread;
    std::atomic<bool> m_bSending{false};
    std::atomic<uint32_t> m_nUnknownRequests{0};
    std::vector<uint8_t> m_frame;
    std::vector<uint16_t> m_resent;  // sequence numbers queued for resend, for tests
};

#endif
