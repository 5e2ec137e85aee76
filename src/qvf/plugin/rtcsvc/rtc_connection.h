// One media channel of the RTC service (1 audio, 2 video).
//
// Carries media and control packets in the RTC packet format, optionally through the
// reliable-UDP layer (RTC_OPT_KCP), optionally run by the module process thread
// (RTC_OPT_THREAD: the reactor thread produces into two lock-free queues, the process thread
// consumes them). It owns no socket: bytes leave through the owner's IRtcTransportAdapter and
// received datagrams/frames are handed in by the owner.
//
// Buffer ownership: Input and SendRaw/SendControl take the caller's reference when they return
// true (on false the caller keeps it); SendMedia retains its own reference. Buffers handed to
// the adapter are released after the call.
//
// Threads: Input/Send*/Activate on the reactor thread; with RTC_OPT_THREAD everything else on
// the process thread (the reliable-UDP instance is touched only there). Without it, the caller's
// thread only.
#ifndef QVF_PLUGIN_RTCSVC_RTC_CONNECTION_H_
#define QVF_PLUGIN_RTCSVC_RTC_CONNECTION_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/procthread/procthread.h"
#include "qvf/plugin/rtcsvc/rtc_classes.h"
#include "qvf/plugin/rtcsvc/rtc_history.h"
#include "splicer/spsc_queue.h"

struct IKCPCB;

enum : uint32_t {
    RTC_OPT_KCP = 1,
    RTC_OPT_THREAD = 2,
    RTC_OPT_HISTORY = 4,
};

enum { RTC_WAIT_KEYS = 6 };

class CRtcConnection : public Module {
public:
    CRtcConnection(IRtcTransportAdapter *adapter, uint32_t channel, uint32_t options);
    ~CRtcConnection() override;
    CRtcConnection(const CRtcConnection &) = delete;
    CRtcConnection &operator=(const CRtcConnection &) = delete;

    int64_t TimeUntilNextProcess() override;
    void Process() override;
    void ProcessThreadAttached(ProcessThread *thread) override;

    void Activate(bool active, int conversation);
    bool IsActive() const { return m_nActive.load() != 0; }
    uint32_t GetChannel() const { return m_nChannel; }
    uint32_t GetOptions() const { return m_nOptions; }
    uint32_t GetWaitKeyBits() const { return m_nWaitKey.load(); }
    // Process steps finished so far (tests wait on it: the step runs on the process thread).
    uint32_t GetPasses() const { return m_nPasses.load(); }
    // Asks the process thread for a step now (any thread).
    void WakeUp();
    // The reliable layer's smoothed RTT (20 without one). Process thread.
    uint32_t GetRttMs() const;
    // The sent-packet history (RTC_OPT_HISTORY), or null.
    CRtcPacketHistory *GetHistory() { return m_pHistory.get(); }

    bool Input(uint8_t *buffer, const PROT_COMM::COrxIpAddr &source);
    bool SendMedia(uint8_t *buffer);
    bool SendRaw(uint8_t *buffer);
    bool SendControl(uint8_t *buffer);

private:
    static int KcpOutput(const char *buf, int len, IKCPCB *kcp, int xmit, void *user);
    static void KcpLog(const char *text, IKCPCB *kcp, void *user);
    static void KcpAcked(int len, void *user);
    static void KcpMonitor(int value, void *user);

    void Enqueue(CSpscQueue<uint8_t *, 16, 512> &queue, uint8_t *buffer, bool &ok);
    void RebuildKcp();
    void ReleaseKcp();
    void SendMediaNow(uint8_t *buffer);
    void SendControlNow(uint8_t *buffer, bool viaKcp);
    // Each: true when it gave the reliable layer something (a datagram, a media packet).
    bool DrainInput();
    bool DrainOutput();
    void ReceiveKcp();
    // Parses a whole packet at buffer + RTC_HEADROOM of size bytes and hands it to the adapter.
    void ParsePacket(uint8_t *buffer, uint32_t size, const char *ip, uint16_t port);

    IRtcTransportAdapter *m_pAdapter;
    IKCPCB *m_pKcp = nullptr;  // process thread only
    uint32_t m_nOptions;
    uint32_t m_nChannel;
    std::atomic<uint32_t> m_nWaitKey{1};
    std::atomic<int32_t> m_nBusy{0};
    std::atomic<uint32_t> m_nPasses{0};
    std::atomic<int32_t> m_nActive{0};
    std::atomic<int32_t> m_nConversation{-1};
    std::atomic<int32_t> m_nRebuild{0};
    std::atomic<ProcessThread *> m_pThread{nullptr};
    CSpscQueue<uint8_t *, 16, 512> m_inQueue;
    CSpscQueue<uint8_t *, 16, 512> m_outQueue;
    std::unique_ptr<CRtcPacketHistory> m_pHistory;
};

#endif
