/*
 * Frames RTP packets and carries them to the media server in KCP conversations, each over its own
 * connected UDP socket. The stream-init responses open the conversations. A repeating timer per
 * conversation then runs ikcp_update, which sends datagrams through OnKcpOutput, while received
 * datagrams pass from handle_input through OnReceiveData into ikcp_input. SendRtpPacket hands a
 * packet over at once or puts it in the send cache, which OnSendReady empties from the timer as
 * the backlog shrinks. Code that closes a context must also clear or replace m_pVideo or m_pAudio,
 * because the timer and receive paths look contexts up through them.
 */
#include "qvf/plugin/streampub/udp_publisher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_types.h"
#include "qvf/rtc_common/ikcp.h"

namespace {

// Two big-endian words precede each packet: the total length with these 8 bytes included, then the
// packet type.
const uint32_t kFramingBytes = 8;

void PutBe32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

} // namespace

// ---------------------------------------------------------------- socket handler

CUDPPublisherHandler::CUDPPublisherHandler(CPublisher *owner, int socket)
    : m_pOwner(owner), m_nSocket(socket), m_timer(owner), m_buffer(RECEIVE_BYTES)
{
}

CUDPPublisherHandler::~CUDPPublisherHandler()
{
    // The handler owns the descriptor from construction on, so deleting the handler is what closes
    // the socket.
    if (m_nSocket >= 0)
        ::close(m_nSocket);
}

void CUDPPublisherHandler::Destroy()
{
    // A slot index of 0 or more is taken to mean the reactor still holds this handler, so it is
    // dropped there before the delete; otherwise the reactor would keep a dangling pointer.
    if (GetSlotIndex() >= 0 && m_pOwner)
        m_pOwner->DropFromReactor(this);
    delete this;
}

int CUDPPublisherHandler::handle_input()
{
    // Takes one datagram per call; the loop repeats only when a signal interrupts recv.
    for (;;) {
        const ssize_t n = ::recv(m_nSocket, m_buffer.data(), m_buffer.size(), 0);
        if (n > 0) {
            m_pOwner->OnReceiveData(this, m_buffer.data(), static_cast<uint32_t>(n));
            return 0;
        }
        // On a datagram socket a result of 0 is an empty datagram, not the end of a stream, so it
        // is ignored just like "nothing to read".
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno == EINTR)
            continue;
        ORX_LOG_INFO("Socket closed");
        // Other errors end up here, for example ECONNREFUSED, which a connected UDP socket reports
        // after an ICMP port-unreachable answer. This object is not touched after the call.
        m_pOwner->OnReadError(this);
        return 0;
    }
}

int CUDPPublisherHandler::handle_output()
{
    m_pOwner->OnSendReady(this);
    return 0;
}

int CUDPPublisherHandler::handle_exception()
{
    m_pOwner->OnReadError(this);
    return 0;
}

int CUDPPublisherHandler::handle_close() { return 0; }

// ---------------------------------------------------------------- conversations

CUDPPublisher::~CUDPPublisher()
{
    // Left open only by a publisher that never ran its exit.
    CloseKcpConnection(m_pAudio);
    CloseKcpConnection(m_pVideo);
}

// Returns a registered handler, or null on any failure. The address must be dotted IPv4 text,
// since inet_pton resolves no host names.
CUDPPublisherHandler *CPublisher::CreateUDPSocket(const COrxString &address, int32_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // The cast above keeps only 16 bits, so port 70000 would turn into 4464; the range test
    // rejects such values before the address is used.
    if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
        return nullptr;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    // Connecting a UDP socket sends nothing. It fixes the peer, so plain send and recv work and
    // the kernel passes up only datagrams from that address.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto *handler = new CUDPPublisherHandler(this, fd);
    if (RegistHandler(handler, ORX_READ_MASK) != 0) {
        // The descriptor already belongs to the handler, so it is not closed here as well; a
        // second close could hit a number that has since been reused.
        handler->ReleaseServiceHandler();
        return nullptr;
    }
    return handler;
}

void CPublisher::ReleaseUDPSocket(CUDPPublisherHandler *handler)
{
    if (handler)
        handler->ReleaseServiceHandler();
}

// Builds a context with its socket, KCP state and running timer, or returns null with everything
// undone. The caller owns the result and gives it back to CloseKcpConnection. A segmentSize of 0
// keeps KCP's default MTU of 1400; 512 leaves 488 bytes of payload after KCP's 24-byte header.
CUDPPublisherContext *CUDPPublisher::OpenKcpConnection(const COrxString &address, int32_t port, uint32_t conv,
                                                       uint32_t segmentSize)
{
    auto *context = new CUDPPublisherContext;
    context->m_nPort = port;
    context->m_nConv = conv;
    context->m_pHandler = CreateUDPSocket(address, port);
    // The context is KCP's user pointer, which OnKcpOutput gets back to find the socket.
    if (context->m_pHandler)
        context->m_pKcp = ikcp_create(conv, context);
    // Without a handler m_pKcp is still null, so this one test covers a failed socket, a failed
    // ikcp_create and a refused MTU. CloseKcpConnection copes with a half-filled context.
    if (!context->m_pKcp || (segmentSize != 0 && ikcp_setmtu(context->m_pKcp, static_cast<int>(segmentSize)) != 0)) {
        ORX_LOG_ERROR("[%p], SessionID[%u], Open KCP Connnection failed!", static_cast<void *>(this), conv);
        CloseKcpConnection(context);
        return nullptr;
    }
    ikcp_setoutput(context->m_pKcp, &CUDPPublisher::OnKcpOutput);
    context->m_pKcp->writelog = &CUDPPublisher::OnKcpWriteLog;
    // No-delay mode, a 20 ms internal interval to match the timer, a fast resend once two later
    // segments are acknowledged, and no congestion window. The backlog limit in this class does
    // the throttling instead.
    ikcp_nodelay(context->m_pKcp, 1, UPDATE_MS, 2, 1);
    // Must follow ikcp_nodelay, which writes rx_minrto itself.
    context->m_pKcp->rx_minrto = 30;
    SetMsecTimer(&context->m_pHandler->GetTimer(), UPDATE_TICKS, true);
    ORX_LOG_INFO("[%p], SessionID[%u], Open KCP Connnection success!", static_cast<void *>(this), conv);
    return context;
}

// Accepts null and partly built contexts. Data still queued in KCP is lost, and the pointer is
// invalid afterwards.
void CUDPPublisher::CloseKcpConnection(CUDPPublisherContext *context)
{
    if (!context)
        return;
    if (context->m_pHandler) {
        // The timer is a member of the handler, so it is cancelled before the handler is released.
        if (context->m_pHandler->GetTimer().IsValidTimerHandler())
            CancelMsecTimer(&context->m_pHandler->GetTimer());
        ReleaseUDPSocket(context->m_pHandler);
    }
    if (context->m_pKcp)
        ikcp_release(context->m_pKcp);
    delete context;
}

CUDPPublisherContext *CUDPPublisher::GetContextByHandler(CServiceHandler *handler) const
{
    if (!handler)
        return nullptr;
    if (m_pAudio && m_pAudio->m_pHandler == handler)
        return m_pAudio;
    if (m_pVideo && m_pVideo->m_pHandler == handler)
        return m_pVideo;
    return nullptr;
}

int CUDPPublisher::OnKcpOutput(const char *data, int length, IKCPCB *, int, void *user)
{
    auto *context = static_cast<CUDPPublisherContext *>(user);
    if (!context || !context->m_pHandler || context->m_pHandler->get_handle() < 0)
        return -1;
    // Setting the lowest bit keeps a real tick apart from 0, which means "none yet": tick 0 is
    // stored as 1 and 1000 as 1001.
    context->m_nLastOutputTick = TuGetTickCount() | 1;
    // KCP ignores this result. A data segment the socket refuses is treated like one lost on the
    // way and is resent when no acknowledgement comes.
    return static_cast<int>(::send(context->m_pHandler->get_handle(), data, static_cast<size_t>(length), MSG_NOSIGNAL));
}

void CUDPPublisher::OnKcpWriteLog(const char *text, IKCPCB *, void *) { ORX_LOG_FINE("%s", text ? text : ""); }

int CUDPPublisher::PendingSegments(const CUDPPublisherContext *context)
{
    // ikcp_waitsnd counts segments not yet sent and also those sent but not yet acknowledged, so
    // the number falls only as the peer answers.
    return context && context->m_pKcp ? ikcp_waitsnd(context->m_pKcp) : 0;
}

// The context must have its m_pKcp. KCP copies the frame, so the caller's buffer is free again on
// return; a frame that KCP refuses is counted as dropped bytes in item 1.
void CUDPPublisher::SendViaKcp(CUDPPublisherContext *context, const uint8_t *frame, uint32_t length)
{
    if (ikcp_send(context->m_pKcp, reinterpret_cast<const char *>(frame), static_cast<int>(length)) != 0)
        IncQosStatItemValue(1, length);
}

void CUDPPublisher::OnReceiveData(CServiceHandler *handler, const char *data, uint32_t length)
{
    CUDPPublisherContext *context = GetContextByHandler(handler);
    if (!context || !context->m_pKcp)
        return;
    // Acknowledgements in the datagram remove segments from the send buffer, which is what lets
    // the next timer run move more cached packets.
    ikcp_input(context->m_pKcp, data, static_cast<long>(length));
    context->m_nLastRecvTick = TuGetTickCount() | 1;
}

void CUDPPublisher::OnTimer(COrxServiceTimerHandler *timer)
{
    CUDPPublisherContext *context = nullptr;
    if (m_pAudio && m_pAudio->m_pHandler && timer == &m_pAudio->m_pHandler->GetTimer())
        context = m_pAudio;
    else if (m_pVideo && m_pVideo->m_pHandler && timer == &m_pVideo->m_pHandler->GetTimer())
        context = m_pVideo;
    if (!context) {
        CPublisher::OnTimer(timer);
        return;
    }
    // The update comes first, so that due segments and resends go out before the cache adds new
    // ones.
    ikcp_update(context->m_pKcp, TuGetTickCount());
    if (PendingSegments(context) < static_cast<int>(MAX_PENDING_SEGMENTS))
        OnSendReady(context->m_pHandler);
    // OnSendReady may have reset the link and closed the conversation.
    if (context != m_pAudio && context != m_pVideo)
        return;
    // Needs one output and one answer on record, so a peer that never answered does not trigger
    // this. With the last answer at tick 10001 and the last output at 13001, the silence is 3000
    // and the link is reset. A conversation that stops sending does not age.
    if (context->m_nLastRecvTick != 0 && context->m_nLastOutputTick != 0) {
        const int32_t silent = TuTickDiff(context->m_nLastOutputTick, context->m_nLastRecvTick);
        if (silent >= static_cast<int32_t>(NO_ACK_MS)) {
            ORX_LOG_WARNING("Kcp No Ack:%d", silent);
            ResetConnection();
        }
    }
}

// ---------------------------------------------------------------- the link

int CUDPPublisher::OnKvpService(CQvfDualStreamInitRsp &msg, uint32_t unused)
{
    if (CPublisher::OnKvpService(msg, unused) != 0)
        return -1;
    // A non-empty media address is also what SendRtpPacket requires before it sends anything to
    // the server.
    m_strMediaAddr = msg.m_strMediaAddr;
    // A repeated response replaces the conversations. The member is cleared before the new one
    // opens, so a failure leaves no pointer to the freed context.
    CloseKcpConnection(m_pVideo);
    m_pVideo = nullptr;
    if (msg.m_nVideoPort != 0) {
        m_pVideo = OpenKcpConnection(m_strMediaAddr, msg.m_nVideoPort, static_cast<uint32_t>(msg.m_nVideoStreamID), 0);
        if (!m_pVideo)
            return -1;
    }
    CloseKcpConnection(m_pAudio);
    m_pAudio = nullptr;
    // With port 0 m_pAudio stays null, and SendRtpPacket then puts audio on the video
    // conversation.
    if (msg.m_nAudioPort != 0) {
        m_pAudio = OpenKcpConnection(m_strMediaAddr, msg.m_nAudioPort, static_cast<uint32_t>(msg.m_nAudioStreamID),
                                     AUDIO_SEGMENT);
        if (!m_pAudio)
            return -1;
    }
    ORX_LOG_INFO("UdpPublishFlag:%d, VideoContext:%p, AudioContext:%p", static_cast<int>(GetPublishFlags()),
                 static_cast<void *>(m_pVideo), static_cast<void *>(m_pAudio));
    return 0;
}

int CUDPPublisher::OnKvpService(CQvfStreamInitExRsp &msg, uint32_t unused)
{
    if (CPublisher::OnKvpService(msg, unused) != 0)
        return -1;
    CloseKcpConnection(m_pAudio);
    CloseKcpConnection(m_pVideo);
    // This response names a single port, so m_pAudio stays null and both media share m_pVideo.
    m_pAudio = m_pVideo = nullptr;
    m_strMediaAddr = msg.m_strMediaAddr;
    m_pVideo = OpenKcpConnection(m_strMediaAddr, msg.m_nPort, static_cast<uint32_t>(msg.m_nStreamID), 0);
    return m_pVideo ? 0 : -1;
}

int CUDPPublisher::OnOrxService(CSetMediaCodecInfoReq &req, const COrxMsgAddr &from)
{
    // Stored before the branch because CloseConnection later reads the capture type to decide
    // whether to announce the stop.
    SetCaptureType(req.m_nCaptureType);
    if (!(req.m_nCaptureType & CAPTURE_LAN_MODE))
        return CPublisher::OnOrxService(req, from);
    // LAN mode: no link; the stream counts as initialised at once.
    ORX_LOG_INFO("[%p] SessionID[%s], CSetMediaCodecInfoReq, addr(%s:%d)", static_cast<void *>(this), SessionTag(),
                 req.m_strServerIP.c_str(), req.m_nServerPort);
    // The base handler is bypassed in this mode, so the codec settings and the answer to the
    // sender are handled here. A failed notification is only logged; the request still returns 0.
    ApplyCodecInfo(req);
    AnswerCodecInfo(from);
    CAVPublisherStreamInitRsp rsp;
    if (SendByType(rsp) == 0)
        ORX_LOG_INFO("[%p] SessionID[%s], send CAVPublisherStreamInitRsp success!", static_cast<void *>(this),
                     SessionTag());
    else
        ORX_LOG_ERROR("[%p] SessionID[%s], send CAVPublisherStreamInitRsp failed!", static_cast<void *>(this),
                      SessionTag());
    return 0;
}

void CUDPPublisher::CloseConnection(bool notify)
{
    if ((GetCaptureType() & CAPTURE_LAN_MODE) && !m_strMediaAddr.empty()) {
        // On this path the record's text carries the UDP media address, its flag stays false.
        CQvfLanUDPStreamStopped stopped;
        stopped.m_strSessionID = m_strMediaAddr;
        const int ret = SendTypedMsg(this, stopped, QVF_MSG::ServiceAddr(QVF_TASK_LAN_CLIENT, 1));
        ORX_LOG_INFO("CUDPPublisher send CQvfLanUDPStreamStopped to local, ret[%d]", ret);
    }
    CloseKcpConnection(m_pAudio);
    CloseKcpConnection(m_pVideo);
    // OnTimer compares its context with these members after OnSendReady, so clearing them tells it
    // that the context is gone.
    m_pAudio = m_pVideo = nullptr;
    CPublisher::CloseConnection(notify);
}

int CUDPPublisher::OnExit()
{
    ORX_LOG_INFO("[%p] SessionID[%s], CUDPPublisher::OnExit", static_cast<void *>(this), SessionTag());
    // The timer task stops its tick thread and joins it (no fixed wait), then the publisher ends.
    return CMsecTimerTask<CPublisher>::OnExit();
}

void CUDPPublisher::OnConnected()
{
    // Only matters when the media uses this link; otherwise a TCP reconnection leaves the packets
    // waiting for the conversation untouched.
    if (GetPublishFlags() & PUBLISH_VIA_TCP)
        TrimCacheToNewestKey();
    CPublisher::OnConnected();
}

// ---------------------------------------------------------------- sending

void CUDPPublisher::SendRtpPacket(const uint8_t *data, uint32_t length, uint16_t seq, uint32_t packetType)
{
    const bool video = packetType == CQvfRtpPacket::VIDEO;
    // Audio falls back to the video conversation when it has none of its own.
    CUDPPublisherContext *context = video ? m_pVideo : (m_pAudio ? m_pAudio : m_pVideo);
    const uint32_t flags = GetPublishFlags();
    const bool toServer = (flags & PUBLISH_TO_SERVER) && !m_strMediaAddr.empty() && data &&
                          length <= CQvfRtpPacket::MAX_PACKET;
    if (toServer) {
        m_frame.resize(kFramingBytes + length);
        // A 1200-byte packet gives a length word of 1208, stored as 00 00 04 B8.
        PutBe32(m_frame.data(), length + kFramingBytes);
        PutBe32(m_frame.data() + 4, packetType);
        std::memcpy(m_frame.data() + kFramingBytes, data, length);
    }
    CPublisher::SendRtpPacket(data, length, seq, packetType);
    if (!toServer)
        return;
    if (video) {
        // After a gap, video is held back until a key frame, as the frames between could not be
        // decoded. These packets are not counted in item 0.
        if (m_bWaitKeyFrame && !m_bFrameKey)
            return;
        m_bWaitKeyFrame = 0;
    }
    const uint32_t framed = length + kFramingBytes;
    IncQosStatItemValue(0, framed);
    const bool viaTcp = (flags & PUBLISH_VIA_TCP) != 0;
    CPublisherHandler *link = GetLinkHandler();
    const bool usable = (context && context->m_pKcp) || (viaTcp && link);
    if (!usable) {
        // Audio is dropped while nothing can carry it; only video is worth keeping for a later
        // connection.
        if (!video)
            return;
        ORX_LOG_FINE("[%p] SessionID[%s], not connected, caching", static_cast<void *>(this), SessionTag());
        CacheData(m_frame.data(), 0, framed, seq);
        if (m_pCacheOldest && IsPacketTooLater(*m_pCacheOldest, CACHE_MAX_AGE_MS)) {
            // Only the unsent rest counts as dropped: 708 bytes for a 1208-byte packet with 500
            // already written.
            IncQosStatItemValue(1, m_pCacheOldest->m_nLength - m_pCacheOldest->m_nSent);
            DiscardPacket(m_pCacheOldest);
        }
        return;
    }
    // Audio with its own conversation skips both the cache and the backlog limit, so it never
    // waits behind video.
    if (!viaTcp && !video && context == m_pAudio) {
        AnnounceIfNecessary();
        SendViaKcp(context, m_frame.data(), framed);
        return;
    }
    // Sending directly is allowed only with an empty cache; otherwise this packet would overtake
    // older ones. Audio that shares the video conversation takes this path too and may be cached.
    if (!m_pCacheOldest) {
        if (viaTcp && link) {
            WriteFrameViaTCP(link, m_frame.data(), framed, seq);
            return;
        }
        if (!viaTcp && PendingSegments(context) < static_cast<int>(MAX_PENDING_SEGMENTS)) {
            AnnounceIfNecessary();
            SendViaKcp(context, m_frame.data(), framed);
            return;
        }
    }
    if (!CacheData(m_frame.data(), 0, framed, seq))
        IncQosStatItemValue(1, framed);
    if (m_pCacheOldest && IsPacketTooLater(*m_pCacheOldest, CACHE_MAX_AGE_MS))
        DropCachedPackets();
}

void CUDPPublisher::OnSendReady(CServiceHandler *handler)
{
    CPublisherHandler *link = GetLinkHandler();
    if ((GetPublishFlags() & PUBLISH_VIA_TCP) && link && handler == link) {
        DrainCacheViaTCP(handler);
        return;
    }
    if (m_pVideo && handler == m_pVideo->m_pHandler) {
        if (!m_pCacheOldest)
            return;
        // The limit is tested before each packet, not each segment. At 14 pending, a 1400-byte
        // frame still goes in and, split into segments of at most 1376 bytes, brings the count to
        // 16.
        while (m_pCacheOldest && PendingSegments(m_pVideo) < static_cast<int>(MAX_PENDING_SEGMENTS)) {
            CRtpPkt *pkt = m_pCacheOldest;
            if (pkt->m_nSent == 0)
                AnnounceIfNecessary();
            SendViaKcp(m_pVideo, pkt->m_pData + pkt->m_nSent, pkt->m_nLength - pkt->m_nSent);
            // Discarded even if KCP refused it, so one bad packet cannot block the cache.
            DiscardPacket(pkt);
        }
        if (!m_pCacheOldest) {
            // The congestion state is cleared only once the cache is completely empty, not when it
            // merely shrinks.
            SetQosStatItemValue(3, 0);
            m_bCongestionNotified = 0;
        }
        return;
    }
    CPublisher::OnSendReady(handler);
}
