/*
 * Moves RTP and RTCP between connected UDP sockets and a media source. The shared base connects a
 * socket and registers it with the service, whose read events then arrive in handle_input; each
 * call reads one datagram without blocking. The RTCP handler also runs a repeating timer that
 * sends receiver reports, and it tells the service when the server says BYE. Server address and
 * port must be set before Open, and the RTCP handler is ended with Stop rather than Close, so that
 * its timer ends too.
 */
#include "qvf/plugin/media_source/rtspsrc/rtp_media_handler.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/mediademux/media_source_demux.h"
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_service.h"
#include "qvf/rtsp_session/rtsp_session_parse.h"

CRtspUdpSocketHandler::~CRtspUdpSocketHandler()
{
    // Close sets m_nSocket to -1, so a descriptor already closed there is not closed twice.
    if (m_nSocket >= 0)
        ::close(m_nSocket);
}

int CRtspUdpSocketHandler::Open(unsigned short serverPort)
{
    // An open handler keeps its peer; a different serverPort is ignored here.
    if (m_bConnected)
        return 0;
    if (m_nSocket < 0 || !m_pService)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(serverPort);
    // A handler that cannot fix its peer would take datagrams (a BYE among them) from anyone.
    if (::inet_pton(AF_INET, m_strServerIp.c_str(), &to.sin_addr) != 1 ||
        ::connect(m_nSocket, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ORX_LOG_ERROR("udp connect to %s:%u failed, error code:%d", m_strServerIp.c_str(), serverPort, errno);
        return -1;
    }
    // Registration follows connect, so no read event comes before the peer is fixed. If it fails,
    // m_bConnected stays false and a later Open tries again.
    if (m_pService->RegistHandler(this, ORX_READ_MASK) != 0)
        return -1;
    m_bConnected = true;
    return 0;
}

void CRtspUdpSocketHandler::Close()
{
    if (m_nSocket < 0)
        return;
    // Unregister while get_handle still returns the open descriptor; once closed, its number can
    // be reused by another socket.
    if (m_bConnected && m_pService)
        m_pService->UnRegistHandler(this, ORX_ALL_EVENTS_MASK);
    ::close(m_nSocket);
    m_nSocket = -1;
    m_bConnected = false;
}

CRtpMediaHandler::CRtpMediaHandler(CRtspsrcService *service, int socket)
    : CRtspUdpSocketHandler(service, socket), m_pBuffer(new char[RECV_BYTES])
{
}

CRtpMediaHandler::~CRtpMediaHandler() { std::printf("rtp release\n"); }

// Returns 0 in every case, read errors included. An empty datagram is dropped without a log line.
int CRtpMediaHandler::handle_input()
{
    const ssize_t n = ::recv(m_nSocket, m_pBuffer.get(), RECV_BYTES, MSG_DONTWAIT);
    if (n > 0) {
        if (m_pSource)
            m_pSource->InputRtp(m_pBuffer.get(), static_cast<uint32_t>(n), CMediaSourceDemuxer::KIND_VIDEO);
        return 0;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        // Keep errno before the calls below can change it.
        const int err = errno;
        ORX_LOG_INFO("rev error, error code:%d, reason:%s", err, std::strerror(err));
    }
    return 0;
}

CSourceRtcpMediaHandler::CSourceRtcpMediaHandler(CRtspsrcService *service, uint32_t mediaSessionId, int socket)
    : CRtspUdpSocketHandler(service, socket), m_nMediaSessionId(mediaSessionId), m_timer(this)
{
}

CSourceRtcpMediaHandler::~CSourceRtcpMediaHandler() { std::printf("rtcp release\n"); }

int CSourceRtcpMediaHandler::Open()
{
    if (m_bConnected)
        return 0;
    if (CRtspUdpSocketHandler::Open(m_nServerPort) != 0)
        return -1;
    // The base Open succeeded, so m_pService is not null here. Cancelling a timer that is still
    // valid leaves at most one driving SendReport.
    if (m_timer.IsValidTimerHandler())
        m_pService->CancelTimer(&m_timer);
    m_pService->SetTimer(&m_timer, REPORT_TICKS, true);
    return 0;
}

// Run this before the handler is released: the timer is a member that points back at the handler,
// and the destructor does not cancel it. After Close, SendReport returns at once, even if a tick
// still arrives.
void CSourceRtcpMediaHandler::Stop()
{
    Close();
    if (m_pService && m_timer.IsValidTimerHandler())
        m_pService->CancelTimer(&m_timer);
}

void CSourceRtcpMediaHandler::SendReport()
{
    if (m_nSocket < 0 || !m_bConnected)
        return;
    unsigned char report[rtspsession::RECEIVER_REPORT_BYTES];
    // The report is built as an interleaved frame; sending from byte 4 leaves out its head, so
    // channel 0 never reaches the server. A failed send is ignored, and the next tick sends a new
    // report.
    rtspsession::BuildReceiverReport(0, m_nSsrc, report);
    // The '$' frame head is for the RTSP connection only.
    (void)::send(m_nSocket, report + 4, REPORT_BYTES, MSG_DONTWAIT);
}

int CSourceRtcpMediaHandler::handle_input()
{
    unsigned char buf[RECV_BYTES];
    const ssize_t n = ::recv(m_nSocket, buf, sizeof buf, MSG_DONTWAIT);
    // The signed comparison comes first, so a recv result of -1 is rejected before the cast to
    // uint32_t could turn it into a huge length.
    if (n < static_cast<ssize_t>(rtspsession::RTCP_HEAD) || !rtspsession::RtcpHeadValid(buf, static_cast<uint32_t>(n)))
        return 0;
    // Deliver before looking for a BYE, so that reports in the same compound packet still reach
    // the source.
    if (m_pSource)
        m_pSource->InputRtcp(buf, static_cast<uint32_t>(n), m_bVideo);
    if (!rtspsession::RtcpHasBye(buf, static_cast<uint32_t>(n)))
        return 0;
    ORX_LOG_WARNING("[%p] BxnSessionID[%d] service rtcp bye", static_cast<void *>(m_pService),
                    static_cast<int>(m_nMediaSessionId));
    if (m_pService)
        m_pService->MediaSourceErrorProc(m_nMediaSessionId, true, 0);
    return 0;
}
