// CUDPSourceHandler: one end of a LAN media conversation, a UDP socket in the owning service's
// reactor with one reliable-UDP control block (no-delay, 20 ms interval, fast resend after 3
// skips, no congestion window, MTU 1480).
//
// Every message on a conversation starts with an 8-byte header: total length (header included)
// and message type, both big-endian 32-bit; 4738 video RTP and 4739 audio RTP go from the
// publisher to the viewer, 55076 (a receiver report) from the viewer to the publisher.
//
// The viewing side (server flag set) reads its bound socket with recvfrom and answers whoever
// sent the last datagram its control block accepted; the publishing side uses a socket
// connected to the viewer. The owner's
// 20 ms timer runs Poll, which updates the control block and hands every complete message to the
// sink: media messages (viewing side) or reports (publishing side), each with the handler's
// context (the play session id, or the handler's own identity on the publishing side). A
// message that does not fit the message buffer, or whose length word differs from its size, is
// dropped; sizes come from the peer.
//
// Memory: made by Create with ACE_OS::malloc, freed by the last ReleaseServiceHandler; the socket
// belongs to the handler from Create on (closed also when Create fails). Owner's thread only.
#ifndef QVF_PLUGIN_BROADCAST_UDP_SOURCE_HANDLER_H_
#define QVF_PLUGIN_BROADCAST_UDP_SOURCE_HANDLER_H_

#include <netinet/in.h>

#include <cstdint>

#include "orx/service/orx_service_handler.h"

struct IKCPCB;
class CUDPSourceHandler;

// What a conversation reports to its owner.
class IUDPSourceLinkSink {
public:
    virtual ~IUDPSourceLinkSink() {}
    // A complete message on the viewing side: type, body after the header, context.
    virtual int OnUDPMediaMsg(uint32_t type, const uint8_t *body, uint32_t length, uintptr_t context) = 0;
    // A complete message on the publishing side.
    virtual int OnUDPReportMsg(uint32_t type, const uint8_t *body, uint32_t length, uintptr_t context) = 0;
    // Publishing side: a datagram of length bytes about to go out (xmit: its transmission count).
    virtual void OnLinkOutput(CUDPSourceHandler *handler, int length, int xmit) = 0;
    virtual void OnLinkAcked(CUDPSourceHandler *handler, int length) = 0;
    // The control block's backlog monitor: 0 blocked, positive not blocked, negative no news.
    virtual void OnLinkBlocked(CUDPSourceHandler *handler, int flag) = 0;
};

class CUDPSourceHandler : public CServiceHandler {
public:
    enum : uint32_t {
        HEADER_BYTES = 8,
        MSG_OFFSET = 64,          // where a message is copied into the message buffer
        SEND_BUFFER = 4096,       // publishing side, and the viewer's audio conversation
        VIEW_VIDEO_BUFFER = 16384,
        KCP_MTU = 1480,
        POLL_MS = 20,
        FAST_RESEND = 3,
        PENDING_LOG_MS = 2000,
        DROP_LOG_MS = 2000,
        MSG_VIDEO_RTP = 4738,
        MSG_AUDIO_RTP = 4739,
        MSG_RECEIVER_REPORT = 55076,
    };

    // A handler for socket, or null (socket closed) when memory or the control block is missing.
    static CUDPSourceHandler *Create(IUDPSourceLinkSink *sink, int socket, uint32_t conv, uintptr_t context,
                                     uint32_t bufferSize);

    int handle_input() override;
    int handle_output() override { return 0; }
    int handle_exception() override { return 0; }
    int handle_close() override { return 0; }
    int get_handle() const override { return m_hSocket; }

    // A whole message (header included) into the control block: its result (0 queued).
    int Send(const uint8_t *data, uint32_t length);
    // Writes the 8-byte header at head.
    static void WriteHeader(uint8_t *head, uint32_t totalLength, uint32_t type);
    // One step of the 20 ms timer.
    void Poll();

    void SetServer(bool server) { m_bServer = server; }
    bool IsServer() const { return m_bServer; }
    void SetContext(uintptr_t context) { m_nContext = context; }
    uintptr_t GetContext() const { return m_nContext; }
    uint32_t GetConv() const { return m_nConv; }
    uint32_t GetBufferSize() const { return m_nBufferSize; }
    IKCPCB *GetKcp() const { return m_pKcp; }
    // Segments queued or in flight.
    int PendingSegments() const;
    // Messages dropped for their size or a lying length word.
    uint32_t DroppedMessages() const { return m_nDropped; }
    // The largest message seen by any handler of the process.
    static int32_t MaxMessageSize();

protected:
    void Destroy() override;

private:
    CUDPSourceHandler(IUDPSourceLinkSink *sink, int socket, uint32_t conv, uintptr_t context, uint32_t bufferSize);
    ~CUDPSourceHandler() override;
    bool Init();
    bool Dispatch(int size);

    static int KcpOutput(const char *buf, int len, IKCPCB *kcp, int xmit, void *user);
    static void KcpLog(const char *text, IKCPCB *kcp, void *user);
    static void KcpAcked(int len, void *user);
    static void KcpMonitor(int value, void *user);

    uint8_t *m_pRecvBuf;
    uint8_t *m_pMsgBuf;
    uint32_t m_nBufferSize;
    int m_hSocket;
    uint32_t m_nConv;
    uintptr_t m_nContext;
    IKCPCB *m_pKcp;
    bool m_bServer;
    sockaddr_in m_peerAddr;
    int32_t m_nPeerAddrLen;
    IUDPSourceLinkSink *m_pService;
    uint32_t m_nPendingLogTick;
    uint32_t m_nDropLogTick;
    uint32_t m_nDropped;
};

#endif // QVF_PLUGIN_BROADCAST_UDP_SOURCE_HANDLER_H_
