// CUDPPublisher: the publisher that sends its RTP packets to the media server over reliable UDP,
// one conversation per medium (the video one also carries audio when the server gives no audio
// port), while the TCP link keeps the control messages. Publish flag 0x2000 sends the media over
// the TCP link instead; capture flag 0x80 is the LAN mode, with no TCP link at all.
//
// Every conversation is updated every 20 ms on the millisecond timer (5 ticks of 4 ms). Video
// is handed to its conversation while fewer than 15 segments wait there, else cached (the drop
// policy thins a cache older than 1500 ms); audio is never cached. A conversation that has
// heard from the peer and then outputs for 3000 ms without another answer resets the link.
//
// Threads: the publisher's task thread; the tick thread only writes the timer pipe.
#ifndef QVF_PLUGIN_STREAMPUB_UDP_PUBLISHER_H_
#define QVF_PLUGIN_STREAMPUB_UDP_PUBLISHER_H_

#include <vector>

#include "orx/service/orx_msec_timer_task.h"
#include "qvf/plugin/streampub/base_publisher.h"

struct IKCPCB;
class CUDPPublisher;

// One connected UDP socket of a conversation, with the conversation's update timer.
class QVF_STREAMPUB_API CUDPPublisherHandler : public CServiceHandler {
public:
    enum { RECEIVE_BYTES = 4096 };
    CUDPPublisherHandler(CPublisher *owner, int socket);

    int handle_input() override;
    int handle_output() override;
    int handle_exception() override;
    int handle_close() override;
    int get_handle() const override { return m_nSocket; }
    CPublisherTimer &GetTimer() { return m_timer; }

protected:
    void Destroy() override;

private:
    ~CUDPPublisherHandler() override;

    CPublisher *m_pOwner;
    int m_nSocket;
    CPublisherTimer m_timer;
    std::vector<char> m_buffer;
};

struct CUDPPublisherContext {
    CUDPPublisherHandler *m_pHandler = nullptr;
    IKCPCB *m_pKcp = nullptr;
    int32_t m_nPort = 0;
    uint32_t m_nConv = 0;
    uint32_t m_nLastRecvTick = 0;    // lowest bit set; 0 none
    uint32_t m_nLastOutputTick = 0;  // lowest bit set; 0 none
};

class QVF_STREAMPUB_API CUDPPublisher : public CMsecTimerTask<CPublisher> {
public:
    enum : uint32_t {
        PUBLISH_VIA_TCP = 0x2000,
        CAPTURE_LAN_MODE = 0x80,
        UPDATE_TICKS = 5,       // 20 ms of 4 ms ticks
        UPDATE_MS = 20,
        MAX_PENDING_SEGMENTS = 15,
        NO_ACK_MS = 3000,
        AUDIO_SEGMENT = 512,
        LAN_CLIENT_TASK = 15280,
    };

    CUDPPublisher() = default;
    ~CUDPPublisher() override;

    int OnExit() override;
    void OnConnected() override;
    void OnSendReady(CServiceHandler *handler) override;
    void OnTimer(COrxServiceTimerHandler *timer) override;
    void OnQosTimer() override { SendQosNotify(false); }
    void CloseConnection(bool notify) override;
    void SendRtpPacket(const uint8_t *data, uint32_t length, uint16_t seq, uint32_t packetType) override;
    void OnReceiveData(CServiceHandler *handler, const char *data, uint32_t length) override;
    int OnKvpService(CQvfDualStreamInitRsp &msg, uint32_t unused) override;
    int OnKvpService(CQvfStreamInitExRsp &msg, uint32_t unused) override;
    int OnOrxService(CSetMediaCodecInfoReq &msg, const COrxMsgAddr &from) override;
    using CPublisher::OnKvpService;
    using CPublisher::OnOrxService;

    CUDPPublisherContext *OpenKcpConnection(const COrxString &address, int32_t port, uint32_t conv,
                                            uint32_t segmentSize);
    void CloseKcpConnection(CUDPPublisherContext *context);
    CUDPPublisherContext *GetContextByHandler(CServiceHandler *handler) const;
    static int OnKcpOutput(const char *data, int length, IKCPCB *kcp, int xmit, void *user);
    static void OnKcpWriteLog(const char *text, IKCPCB *kcp, void *user);

    // State, for tests (task thread only).
    CUDPPublisherContext *GetVideoContext() const { return m_pVideo; }
    CUDPPublisherContext *GetAudioContext() const { return m_pAudio; }
    const COrxString &GetMediaAddr() const { return m_strMediaAddr; }

private:
    // Hands a framed packet to a conversation.
    void SendViaKcp(CUDPPublisherContext *context, const uint8_t *frame, uint32_t length);
    static int PendingSegments(const CUDPPublisherContext *context);

    CUDPPublisherContext *m_pVideo = nullptr;
    CUDPPublisherContext *m_pAudio = nullptr;
    COrxString m_strMediaAddr;
    std::vector<uint8_t> m_frame;
};

#endif
