// CRtcsvc: the RTC connections, received packets and NAT traversal.
#include "qvf/plugin/rtcsvc/rtcsvc.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/rtcsvc/rtc_connection.h"
#include "qvf/plugin/rtcsvc/rtc_tcp_handler.h"
#include "qvf/plugin/rtcsvc/rtc_udp_handler.h"
#include "splicer/qvf_queue.h"

using PROT_COMM::COrxIpAddr;

namespace {

// An address counts as set only with both a host and a port, so an empty slot can never pass for a
// known peer.
bool Valid(const COrxIpAddr &addr) { return addr.GetAddr().length() != 0 && addr.GetPort() != 0; }

// Compares the address text exactly, so two spellings of one host would count as different.
bool SameAddr(const COrxIpAddr &a, const COrxIpAddr &b)
{
    return a.GetPort() == b.GetPort() && std::strcmp(a.GetAddr().c_str(), b.GetAddr().c_str()) == 0;
}

} // namespace


// ---------------------------------------------------------------- RTC connections

bool CRtcsvc::IsRtcReInitNeeded(const CRtcStreamInitRsp *answer)
{
    // Without both sockets there is nothing to compare, so in UDP mode any answer calls for
    // set-up. With no answer, or when media run over TCP, the result is false.
    if (!IsUdpMode() || !answer || !m_pAudioSocket || !m_pVideoSocket)
        return IsUdpMode() && answer;
    COrxIpAddr audio(answer->m_strServerIP, static_cast<uint16_t>(answer->m_nAudioPort));
    COrxIpAddr video(answer->m_strServerIP, static_cast<uint16_t>(answer->m_nVideoPort));
    // A change in either peer address or in the video conversation number is enough. If only the
    // video port moves from 5000 to 5002, the second comparison fails and the result is true.
    return !(SameAddr(m_pAudioSocket->Slot(CRtcUdpHandler::SLOT_PEER), audio) &&
             SameAddr(m_pVideoSocket->Slot(CRtcUdpHandler::SLOT_PEER), video) && m_nVideoConv == answer->m_nVideoParam);
}

// Called without an answer to prepare sockets and connections (INITED), and with the server's
// answer to set the peers and activate both channels (ACTIVE). On failure everything is closed,
// including what an earlier call had built, so the caller never keeps a half-open set.
bool CRtcsvc::OpenRtcConnection(const CRtcStreamInitRsp *answer)
{
    // Only ACTIVE and ACKED are above PUNCHING. From INITED or PUNCHING the steps below always
    // run, which is how an answer reaches connections prepared earlier.
    if (m_nRtcState.load() > RTC_STATE_PUNCHING) {
        if (!IsRtcReInitNeeded(answer)) {
            ORX_LOG_INFO("RtcConnection is already initialized!");
            return true;
        }
        ORX_LOG_INFO("RtcConnection is updated!");
    }
    if (!OpenRtcConnectionSteps(answer)) {
        ORX_LOG_ERROR("RtcConnection is inited failed!");
        CloseRtcConnection();
        return false;
    }
    ORX_LOG_INFO("RtcConnection is %s success!", answer ? "Actived" : "Inited");
    SetRtcState(answer ? RTC_STATE_ACTIVE : RTC_STATE_INITED);
    return true;
}

// Makes only what is missing, so a second call with an answer reuses the sockets, connections and
// thread of the first. It returns false without undoing all its work; OpenRtcConnection does that
// through CloseRtcConnection.
bool CRtcsvc::OpenRtcConnectionSteps(const CRtcStreamInitRsp *answer)
{
    bool udp = IsUdpMode();
    if (udp) {
        if (!m_pAudioSocket)
            m_pAudioSocket = CRtcUdpHandler::Create(this, RTC_UDP_AUDIO_RECV, RTC_UDP_AUDIO_POOL);
        if (!m_pVideoSocket)
            m_pVideoSocket = CRtcUdpHandler::Create(this, RTC_UDP_VIDEO_RECV, RTC_UDP_VIDEO_POOL);
        if (!m_pAudioSocket || !m_pVideoSocket) {
            // Both pointers are cleared after the release, because CloseRtcConnection runs next
            // and would otherwise release the same sockets again.
            CRtcUdpHandler::Release(m_pAudioSocket);
            CRtcUdpHandler::Release(m_pVideoSocket);
            m_pAudioSocket = m_pVideoSocket = nullptr;
            ORX_LOG_ERROR("allocate udp socket failed!");
            return false;
        }
        // The peer slots must be filled before the connections are activated below: SendToPeer
        // sends to this slot and OnUdpReceive drops datagrams from any source but it and the NAT
        // server.
        if (answer) {
            m_pAudioSocket->Slot(CRtcUdpHandler::SLOT_PEER) =
                COrxIpAddr(answer->m_strServerIP, static_cast<uint16_t>(answer->m_nAudioPort));
            m_pVideoSocket->Slot(CRtcUdpHandler::SLOT_PEER) =
                COrxIpAddr(answer->m_strServerIP, static_cast<uint16_t>(answer->m_nVideoPort));
            m_nVideoConv = answer->m_nVideoParam;
        }
    }
    // The history is what OnNackRequest resends from, so it is asked for only over UDP; over TCP
    // the audio connection gets no options.
    if (!m_pAudioConn)
        m_pAudioConn = new (std::nothrow) CRtcConnection(this, RTC_CHANNEL_AUDIO, udp ? static_cast<uint32_t>(RTC_OPT_HISTORY) : 0u);
    // RTC_OPT_THREAD is set in both modes, as the video connection's steps run on the process
    // thread. OnNatInput tests this option to decide whether a packet must go through the queue.
    if (!m_pVideoConn)
        m_pVideoConn = new (std::nothrow)
            CRtcConnection(this, RTC_CHANNEL_VIDEO, udp ? (RTC_OPT_KCP | RTC_OPT_THREAD) : RTC_OPT_THREAD);
    if (!m_pAudioConn || !m_pVideoConn) {
        ORX_LOG_ERROR("create udp connection failed!");
        return false;
    }
    // Both modules are registered before the thread starts. The thread keeps a raw pointer to the
    // video connection, so that connection must outlive its registration.
    if (!m_pThread) {
        m_pThread = ProcessThread::Create("rtcsvc");
        if (!m_pThread) {
            ORX_LOG_ERROR("create udp thread failed!");
            return false;
        }
        m_pThread->RegisterModule(this);
        m_pThread->RegisterModule(m_pVideoConn);
        m_pThread->Start();
    }
    // Activation comes last, when peers, connections and thread are all in place. Audio has no
    // conversation number and passes -1; video takes the one stored from the answer.
    if (answer) {
        m_pAudioConn->Activate(true, -1);
        m_pVideoConn->Activate(true, static_cast<int>(m_nVideoConv));
    }
    return true;
}

// Undoes the set-up in a fixed order: deactivate, stop the thread, deregister, delete the
// connections, release the sockets. It copes with any part being absent, so it also serves a
// failed open, and it may not be called from the process thread, which it stops.
void CRtcsvc::CloseRtcConnection()
{
    ORX_LOG_INFO("CloseRtcConnection");
    if (m_pAudioConn)
        m_pAudioConn->Activate(false, -1);
    if (m_pVideoConn)
        m_pVideoConn->Activate(false, -1);
    if (m_pThread) {
        // The thread has to be stopped before the connections are deleted, since it runs the video
        // connection and could otherwise be inside it.
        m_pThread->Stop();
        m_pThread->DeRegisterModule(this);
        if (m_pVideoConn)
            m_pThread->DeRegisterModule(m_pVideoConn);
        m_pThread.reset();
    }
    delete m_pAudioConn;
    delete m_pVideoConn;
    m_pAudioConn = m_pVideoConn = nullptr;
    CRtcUdpHandler::Release(m_pAudioSocket);
    CRtcUdpHandler::Release(m_pVideoSocket);
    m_pAudioSocket = m_pVideoSocket = nullptr;
    // The remaining state belongs to the closed session. A leftover m_nPeerAcked of 3, for
    // instance, would make the next session skip its probes on both channels.
    m_nVideoConv = 0;
    m_nLastNatTick = 0;
    m_nPeerAcked = 0;
    SetRtcState(RTC_STATE_CLOSED);
    ORX_LOG_INFO("CloseRtcConnection end");
}

CRtcUdpHandler *CRtcsvc::SocketOf(CRtcConnection *conn)
{
    // The null test matters because the member is null too while closed; without it a null
    // connection would match and be given a socket.
    if (conn && conn == m_pAudioConn)
        return m_pAudioSocket;
    if (conn && conn == m_pVideoConn)
        return m_pVideoSocket;
    return nullptr;
}

// ---------------------------------------------------------------- bytes in and out

int CRtcsvc::OnRtcOutput(CRtcConnection *conn, const uint8_t *bytes, int len, int xmit)
{
    // Sends one packet by the current transport and returns 0 on success. It is reached from the
    // reactor thread for audio and from the process thread for video, hence the locks around the
    // shared counters and the TCP socket.
    bool audio = conn != nullptr && conn == m_pAudioConn;
    // Only video output is counted here, and it goes to the record of every capture kind, because
    // a packet does not tell which capture it came from.
    if (conn != nullptr && conn == m_pVideoConn) {
        CSpinLockGuard guard(m_qosLock);
        for (auto &entry : m_qos)
            entry.second->OnOutput(len, xmit);
    }
    // The clock is read only when timing is switched on, and the same flag guards the record at
    // the end, so start is never used while it is 0.
    bool timing = tbasic_get_system_property(RTCSVC_PROP_TX_TIMING) >= 1;
    int64_t start = timing ? tbasic_get_system_time_micros() : 0;
    int rc;
    if (IsUdpMode()) {
        CRtcUdpHandler *socket = SocketOf(conn);
        rc = socket ? socket->SendToPeer(bytes, len) : -1;
    } else {
        // Taken before the lock, so the reported time includes waiting for another writer on the
        // same TCP socket as well as the send itself.
        uint32_t sendStart = TuGetTickCount();
        {
            // Signalling and both media channels share this socket; the lock keeps one packet's
            // bytes from being mixed with another's. The inner block ends before the QoS lock is
            // taken, as the two locks must not be nested.
            std::lock_guard<std::mutex> guard(m_sendLock);
            rc = !m_pTcpHandler || len <= 0
                     ? -1
                     : CRtcTcpHandler::SendTcpData(m_pTcpHandler->get_handle(), bytes, static_cast<uint32_t>(len));
        }
        if (rc == 0) {
            int ms = static_cast<int>(TuGetTickCount() - sendStart);
            CSpinLockGuard guard(m_qosLock);
            for (auto &entry : m_qos)
                entry.second->OnTcpSend(len, ms);
        }
    }
    if (timing)
        RecordTxStat(audio, static_cast<long>(tbasic_get_system_time_micros() - start));
    return rc;
}

// Port 0 in the record stands for the channel's peer; any other port is sent to the record's own
// address. The result is the packet length on success and -1 on failure, unlike OnRtcOutput, which
// gives 0.
int CRtcsvc::OnNatOutput(CRtcConnection *conn, RtcControlRecord *record)
{
    CRtcUdpHandler *socket = SocketOf(conn);
    if (!socket || !record)
        return -1;
    int rc;
    if (record->port == 0) {
        const COrxIpAddr &peer = socket->Slot(CRtcUdpHandler::SLOT_PEER);
        tbaisc_printf(TBASIC_TRACE_LEVEL, "NatOutput[%u]:%u-<%s:%d>", record->channel, record->type,
                      peer.GetAddr().c_str(), peer.GetPort());
        rc = socket->SendToPeer(record->packet, static_cast<int>(record->length));
    } else {
        rc = socket->SendTo(record->packet, static_cast<int>(record->length), COrxIpAddr(record->ip, record->port));
    }
    return rc == 0 ? static_cast<int>(record->length) : -1;
}

void CRtcsvc::OnUdpReceive(CRtcUdpHandler *handler, uint8_t *buffer, const COrxIpAddr &source)
{
    // Owns the buffer from here on: each path either releases it or hands it to the connection. A
    // handler that is neither current socket has no connection, and its datagram is discarded.
    CRtcConnection *conn = handler == m_pAudioSocket ? m_pAudioConn : handler == m_pVideoSocket ? m_pVideoConn : nullptr;
    if (!conn) {
        RcRelease(buffer);
        return;
    }
    // Valid is tested first so that an address not yet learned cannot match a source.
    bool fromNat = Valid(m_natServer) && SameAddr(source, m_natServer);
    bool fromPeer = Valid(handler->Slot(CRtcUdpHandler::SLOT_PEER)) &&
                    SameAddr(source, handler->Slot(CRtcUdpHandler::SLOT_PEER));
    if (!fromNat && !fromPeer) {
        // Only the channel's peer and the NAT server may speak to these sockets.
        uint32_t dropped = m_nDropped.fetch_add(1) + 1;
        tbaisc_printf(TBASIC_TRACE_LEVEL, "datagram from <%s:%d> dropped (%u so far)", source.GetAddr().c_str(),
                      source.GetPort(), dropped);
        RcRelease(buffer);
        return;
    }
    // Bit 0 is forced on because 0 means nothing received: a tick of 0 is stored as 1, and 4000 as
    // 4001. Dropped datagrams return earlier and so do not count as a sign of life.
    m_nLastReceive.store(TuGetTickCount() | 1);
    if (fromNat) {
        // Never reliable-UDP data: handled here with its true source.
        const uint8_t *packet = RtcPacketOf(buffer);
        uint32_t len = RtcCheckPacket(packet, RcGetSize(buffer));
        // A length of 0 from the check means a malformed packet. Anything else from the NAT server
        // that is not a NAT type is discarded too.
        if (len != 0 && RtcIsNatType(RtcGet32(packet + 4))) {
            NatMessage msg;
            msg.type = RtcGet32(packet + 4);
            msg.channel = conn->GetChannel();
            msg.source = source;
            // The body is copied without its header, so the buffer can be released right after the
            // call. OnNatMessage can be called directly, even for the video channel, because
            // socket events already run on the reactor thread.
            msg.body.assign(packet + RTC_PACKET_HEADER, packet + len);
            OnNatMessage(msg);
        }
        RcRelease(buffer);
        return;
    }
    // Input takes the buffer over when it returns true; after false it is still ours to release.
    if (!conn->Input(buffer, source))
        RcRelease(buffer);
}

void CRtcsvc::OnTcpReceive(uint32_t type, uint8_t *buffer, uint32_t)
{
    m_nLastReceive.store(TuGetTickCount() | 1);
    // The packet type alone picks the channel, as both share one TCP link. A type that is neither,
    // or a channel not open, ends in the release below.
    CRtcConnection *conn = type == RTC_PKT_AUDIO ? m_pAudioConn : type == RTC_PKT_VIDEO ? m_pVideoConn : nullptr;
    if (!conn || !conn->Input(buffer, COrxIpAddr("", 0)))
        RcRelease(buffer);
}

int CRtcsvc::OnRtcInput(CRtcConnection *conn, uint8_t *buffer, uint32_t size, uint32_t rttMs)
{
    // Sorts a received packet by kind, on the thread of its connection: the reactor thread for
    // audio, the process thread for video. The size must cover the packet header, because body
    // lengths are computed as an unsigned size minus RTC_PACKET_HEADER. The buffer is not released
    // here.
    const uint8_t *packet = RtcPacketOf(buffer);
    uint32_t type = RtcGet32(packet + 4);
    bool video = conn == m_pVideoConn;
    const char *channel = video ? "video" : "audio";
    switch (RtcInputKindOf(type)) {
    case RTC_INPUT_STREAM_CTRL:
        if (video)
            tbaisc_printf(TBASIC_TRACE_LEVEL, "Discard control message from new task");
        else
            OnStreamCtrl(conn, packet, size);
        return 0;
    case RTC_INPUT_NACK:
        OnNackRequest(conn, packet + RTC_PACKET_HEADER, size - RTC_PACKET_HEADER);
        return 0;
    case RTC_INPUT_PING: {
        ORX_LOG_FINE("recv PING message of %s channel", channel);
        RtcNatBody ping;
        if (!RtcDecodeNatBody(type, packet + RTC_PACKET_HEADER, size - RTC_PACKET_HEADER, ping))
            return 0;
        RtcNatBody pong;
        // The value and tick go back unchanged, so the sender can pair the PONG with its PING. A
        // PING that does not decode gets no reply.
        pong.value = ping.value;
        pong.tick = ping.tick;
        std::vector<uint8_t> body = RtcEncodeNatBody(RTC_PKT_PONG, pong);
        uint8_t *reply = RtcNewControlBuffer(RTC_PKT_PONG, body.data(), body.size(), conn->GetChannel(), nullptr, 0);
        if (!reply)
            return 0;
        if (video) {
            // This runs on the process thread: the reply is queued by the reactor thread.
            CAsyncCtrlMsg msg(RTCSVC_CTRL_VIDEO_SEND, reply);
            // When the post fails nobody else holds the reply, so it is released here; once queued
            // it belongs to the message.
            if (PostOrxMessage(&msg, true) != 0)
                RtcReleaseBuffer(reply);
        } else if (!conn->SendControl(reply)) {
            RtcReleaseBuffer(reply);
        }
        return 0;
    }
    // Nothing needs doing: OnUdpReceive or OnTcpReceive has already refreshed the last-receive
    // tick, which is what keeps the link from looking silent.
    case RTC_INPUT_PONG:
        ORX_LOG_FINE("recv PONG message of %s channel", channel);
        return 0;
    case RTC_INPUT_MEDIA:
    default:
        DispatchMedia(conn, buffer, size, rttMs);
        return 0;
    }
}

void CRtcsvc::DispatchMedia(CRtcConnection *conn, uint8_t *buffer, uint32_t size, uint32_t rttMs)
{
    bool video = conn == m_pVideoConn;
    const char *kind = video ? "video" : "audio";
    uint32_t ssrc = 0;
    if (!RtcMediaSsrc(RtcPacketOf(buffer), size, ssrc)) {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "%s packet of %u bytes too short", kind, size);
        return;
    }
    // May be null for an unknown SSRC. Otherwise the stream comes retained, which keeps it alive
    // if another thread stops it meanwhile, and the reference is given back at the end.
    CRtcStream *stream = FindStreamBySsrc(ssrc);
    std::vector<uint16_t> nack;
    bool pushed = RtcPushMedia(stream, video, buffer, size, rttMs, TuGetTickCount(), nack);
    // The stream is used unchecked here, so RtcPushMedia must leave the list empty when it is
    // given a null stream.
    if (!nack.empty())
        SendNack(static_cast<uint32_t>(stream->SessionId()), nack);
    if (!pushed) {
        if (stream)
            ORX_LOG_FINE("[%p] ClientId[%u], SessionId[%d], dispatch %s packet failed, StreamState[%p]=[%d], "
                         "StreamFlags=%d",
                         static_cast<void *>(this), m_nClientId, stream->SessionId(), kind, static_cast<void *>(stream),
                         stream->m_nState.load(), stream->m_nStreamFlags);
        else
            ORX_LOG_FINE("[%p] ClientId[%u], SessionId[%d], dispatch %s packet failed, StreamState[%p]=[%d]",
                         static_cast<void *>(this), m_nClientId, -1, kind, static_cast<void *>(nullptr), 0);
    }
    if (stream)
        stream->Release();
}

void CRtcsvc::OnNackRequest(CRtcConnection *conn, const uint8_t *body, uint32_t len)
{
    RtcNackRequest req;
    RtcDecodeNackBody(body, len, req);  // the numbers before a short end are still served
    CRtcPacketHistory *history = conn->GetHistory();
    if (!history)
        return;
    // The minimum passed to the history is 40 ms for audio and 100 ms for video. A null result
    // just skips that number: for 10, 11, 12 with 11 unavailable, 10 and 12 are resent.
    int32_t minMs = conn == m_pAudioConn ? 40 : 100;
    for (uint16_t seq : req.seqs) {
        uint8_t *buffer = history->Get(seq, minMs);
        if (!buffer)
            continue;
        RtcMediaRecord *record = RtcRecordOf<RtcMediaRecord>(buffer);
        // The raised count is passed on as the transmit number, which lets the QoS records tell a
        // resend from a first send.
        record->sendCount++;
        if (OnRtcOutput(conn, RtcPacketOf(buffer) + record->dataOffset, static_cast<int>(record->length),
                        record->sendCount) != 0)
            break;
    }
}

// Builds the NACK by hand as a raw packet and sends it on the audio connection. The buffer stays
// ours until SendRaw accepts it.
void CRtcsvc::SendNack(uint32_t session, const std::vector<uint16_t> &seqs)
{
    RtcNackRequest req;
    req.uuid = m_strClientUUID;
    req.session = session;
    req.seqs = seqs;
    std::vector<uint8_t> body = RtcEncodeNackBody(req);
    uint8_t *buffer = RtcNewBuffer(RTC_BUF_RAW, RTC_PACKET_HEADER + body.size());
    if (!buffer || !m_pAudioConn) {
        RtcReleaseBuffer(buffer);
        return;
    }
    uint8_t *packet = RtcPacketOf(buffer);
    // The length field counts the header as well as the body, and the type follows it at offset 4.
    RtcPut32(packet, static_cast<uint32_t>(RTC_PACKET_HEADER + body.size()));
    RtcPut32(packet + 4, RTC_PKT_NACK);
    std::copy(body.begin(), body.end(), packet + RTC_PACKET_HEADER);
    if (!m_pAudioConn->SendRaw(buffer))
        RtcReleaseBuffer(buffer);
}

void CRtcsvc::OnRtcPacketAcked(CRtcConnection *, int len)
{
    // An acknowledgement does not name its capture either, so every record is credited with it,
    // matching the count made in OnRtcOutput.
    CSpinLockGuard guard(m_qosLock);
    for (auto &entry : m_qos)
        entry.second->OnAcked(len);
}

void CRtcsvc::OnRtcQueueMonitor(CRtcConnection *, int value)
{
    if (value < 0)
        return;  // an output failure, not a backlog change
    int64_t now = static_cast<int64_t>(TuGetTickCount());
    CSpinLockGuard guard(m_qosLock);
    for (auto &entry : m_qos)
        entry.second->OnBacklog(value != 0, now);
}

void CRtcsvc::OnRtcConnectionError(CRtcConnection *)
{
    // The error is only posted. Closing from here would delete the connection that is still inside
    // this call, and for video would stop the very thread it runs on.
    CAsyncCtrlMsg msg(RTCSVC_CTRL_CONN_ERROR);
    PostOrxMessage(&msg, true);
}

// ---------------------------------------------------------------- NAT traversal

int CRtcsvc::OnNatInput(CRtcConnection *conn, RtcControlRecord *record)
{
    tbaisc_printf(TBASIC_TRACE_LEVEL, "NatInput[%u]:%u-<%s:%d>", record->channel, record->type, record->ip,
                  record->port);
    // The record lives in the connection's buffer, so type, address and body are copied into a
    // message of their own that can outlast this call.
    auto *msg = new (std::nothrow) NatMessage;
    if (!msg)
        return -1;
    msg->type = record->type;
    msg->channel = record->channel;
    msg->source = COrxIpAddr(record->ip, record->port);
    msg->body.assign(record->packet, record->packet + record->length);
    // A connection with RTC_OPT_THREAD calls from the process thread, while NAT state belongs to
    // the reactor thread, so the message is queued. Its pointer travels with the control message
    // and is deleted here only if the post fails.
    if (conn && (conn->GetOptions() & RTC_OPT_THREAD)) {
        CAsyncCtrlMsg ctrl(RTCSVC_CTRL_NAT_MESSAGE, msg);
        if (PostOrxMessage(&ctrl, true) != 0)
            delete msg;
        return 0;
    }
    OnNatMessage(*msg);
    delete msg;
    return 0;
}

// The address announced to the peer: the one learned from the NAT server when NAT is enabled,
// otherwise the local one.
const COrxIpAddr &CRtcsvc::SelfAddr(CRtcUdpHandler *socket)
{
    return socket->Slot(m_bNatEnabled ? CRtcUdpHandler::SLOT_PUBLIC : CRtcUdpHandler::SLOT_LOCAL);
}

// A null target is encoded as port 0, which OnNatOutput later turns into the channel's peer. The
// buffer is released here if the connection refuses it.
void CRtcsvc::SendNatPacket(CRtcConnection *conn, uint32_t type, const RtcNatBody &body, const COrxIpAddr *to)
{
    std::vector<uint8_t> bytes = RtcEncodeNatBody(type, body);
    uint8_t *buffer = RtcNewControlBuffer(type, bytes.data(), bytes.size(), conn->GetChannel(),
                                          to ? to->GetAddr().c_str() : nullptr, to ? to->GetPort() : 0);
    if (buffer && !conn->SendControl(buffer))
        RtcReleaseBuffer(buffer);
}

// One round of NAT work for both channels, with the RTC state passed as kind: requests while
// PUNCHING, probes while ACTIVE, PINGs once ACKED. Other states send nothing.
void CRtcsvc::NatTick(int32_t kind)
{
    struct Channel {
        CRtcConnection *conn;
        CRtcUdpHandler *socket;
        int bit;
        const char *name;
    };
    // The bits 1 and 2 are the same ones OnNatMessage sets in m_nPeerAcked; the two places must
    // agree.
    Channel channels[] = {{m_pAudioConn, m_pAudioSocket, 1, "audio"}, {m_pVideoConn, m_pVideoSocket, 2, "video"}};
    uint32_t now = TuGetTickCount();
    for (Channel &c : channels) {
        if (!c.conn || !c.socket)
            continue;
        RtcNatBody body;
        switch (kind) {
        case RTC_STATE_PUNCHING: {
            // The break leaves only the switch, so the loop still serves the other channel. A
            // channel whose public address is known stops asking, while the other goes on each
            // tick.
            if (!m_bNatEnabled || Valid(c.socket->Slot(CRtcUdpHandler::SLOT_PUBLIC)))
                break;
            // Straight out of the socket: the video connection sends nothing before it is active.
            body.ip = c.socket->Slot(CRtcUdpHandler::SLOT_LOCAL).GetAddr().c_str();
            body.port = c.socket->Slot(CRtcUdpHandler::SLOT_LOCAL).GetPort();
            std::vector<uint8_t> bytes = RtcEncodeNatBody(RTC_PKT_NAT_REQ, body);
            std::vector<uint8_t> packet(RTC_PACKET_HEADER);
            // Same framing as any other packet: total length first, then the type, then the body.
            RtcPut32(packet.data(), static_cast<uint32_t>(RTC_PACKET_HEADER + bytes.size()));
            RtcPut32(packet.data() + 4, RTC_PKT_NAT_REQ);
            packet.insert(packet.end(), bytes.begin(), bytes.end());
            c.socket->SendTo(packet.data(), static_cast<int>(packet.size()), m_natServer);
            m_nNatSent.fetch_add(1);
            break;
        }
        case RTC_STATE_ACTIVE:
        case RTC_STATE_ACKED: {
            // A channel already proved is not probed again: with m_nPeerAcked at 1, audio is
            // skipped and only video still sends.
            if (kind == RTC_STATE_ACTIVE && (m_nPeerAcked & c.bit))
                break;
            const COrxIpAddr &self = SelfAddr(c.socket);
            body.ip = self.GetAddr().c_str();
            body.port = self.GetPort();
            body.value = 0;
            body.tick = now;
            if (kind == RTC_STATE_ACKED) {
                ORX_LOG_FINE("send PING %s of %s channel, addr:%s:%d", c.bit == 1 ? "Message" : "message", c.name,
                             body.ip.c_str(), body.port);
            }
            SendNatPacket(c.conn, kind == RTC_STATE_ACTIVE ? RTC_PKT_NAT_PROBE : RTC_PKT_PING, body, nullptr);
            m_nNatSent.fetch_add(1);
            break;
        }
        default:
            break;
        }
    }
}

// Handles NAT packets on the reactor thread, whether they come straight from a socket or through
// the queue. It moves the traversal on: answers fill the public addresses, and probe replies
// complete the acknowledgement.
void CRtcsvc::OnNatMessage(const NatMessage &msg)
{
    bool audio = msg.channel == RTC_CHANNEL_AUDIO;
    CRtcConnection *conn = audio ? m_pAudioConn : m_pVideoConn;
    CRtcUdpHandler *socket = audio ? m_pAudioSocket : m_pVideoSocket;
    // A queued message can arrive after CloseRtcConnection has run, so the connection and socket
    // are looked up again by channel instead of being carried in the message.
    if (!conn || !socket)
        return;
    RtcNatBody body;
    if (!RtcDecodeNatBody(msg.type, msg.body.data(), static_cast<uint32_t>(msg.body.size()), body)) {
        tbaisc_printf(TBASIC_TRACE_LEVEL, "malformed NAT packet %u dropped", msg.type);
        return;
    }
    switch (msg.type) {
    case RTC_PKT_NAT_RSP: {
        // Only the NAT server answers, and only a request still waiting for it.
        if (!SameAddr(msg.source, m_natServer)) {
            m_nDropped.fetch_add(1);
            ORX_LOG_WARNING("NAT answer from <%s:%d> refused", msg.source.GetAddr().c_str(), msg.source.GetPort());
            return;
        }
        // Requests are repeated, so several answers may arrive; the first one is kept and later
        // ones are ignored.
        if (m_nRtcState.load() != RTC_STATE_PUNCHING || Valid(socket->Slot(CRtcUdpHandler::SLOT_PUBLIC)))
            return;
        // The range is checked before the cast to 16 bits, where 65536 would turn into 0 and 65537
        // into 1.
        if (body.publicIp.empty() || body.publicPort == 0 || body.publicPort > 65535)
            return;
        socket->Slot(CRtcUdpHandler::SLOT_PUBLIC) =
            COrxIpAddr(body.publicIp.c_str(), static_cast<uint16_t>(body.publicPort));
        ORX_LOG_INFO("public address of %s channel <%s:%u>", audio ? "audio" : "video", body.publicIp.c_str(),
                     body.publicPort);
        // Streams wait for the addresses, so the answer that completes them starts the streams;
        // null stands for no particular one.
        if (IsNatReady())
            StartStream(nullptr);
        return;
    }
    case RTC_PKT_NAT_PROBE: {
        RtcNatBody answer;
        const COrxIpAddr &pub = socket->Slot(CRtcUdpHandler::SLOT_PUBLIC);
        answer.ip = pub.GetAddr().c_str();
        answer.port = pub.GetPort();
        // Value and tick are echoed to let the peer match the reply to its probe. The reply goes
        // to the channel's peer slot, not to the packet's source.
        answer.value = body.value;
        answer.tick = body.tick;
        SendNatPacket(conn, RTC_PKT_NAT_PROBE_RSP, answer, nullptr);
        return;
    }
    case RTC_PKT_NAT_PROBE_RSP:
        // A late reply outside ACTIVE is ignored, so it can neither repeat the change to ACKED nor
        // mark a channel in a closed or new session.
        if (m_nRtcState.load() != RTC_STATE_ACTIVE)
            return;
        // Each channel sets its own bit, so duplicates change nothing. Audio first gives 1, then
        // video gives 1 | 2 = 3, and only then does the state become ACKED and NatTick turn from
        // probes to PINGs.
        m_nPeerAcked |= audio ? 1 : 2;
        if (m_nPeerAcked == 3)
            SetRtcState(RTC_STATE_ACKED);
        return;
    default:
        return;
    }
}
