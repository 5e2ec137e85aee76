/*
 * Turns encoded frames into RTP packets, wraps them in messages for the recorder task, and keeps a
 * TCP link to the media server. CSetMediaCodecInfoReq prepares the stream-init record and the
 * target before the link opens, and that record is the first thing written on a new link. Connect
 * timeouts, read errors and send errors all end in ResetConnection, which closes, rewinds a
 * half-written packet and connects again until it gives up. Packets the link could not take wait
 * in a linked cache, whose unsent bytes are counted in item 3 of m_qos and feed the periodic speed
 * reports.
 */
#include "qvf/plugin/streampub/base_publisher.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "orx/protocol/kvp/kvp_frame.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/streampub/publisher_link.h"
#include "qvf/rtc_common/encoded_frame.h"

namespace {

const uint32_t kRtpFramingBytes = 8;  // the link's framing header in front of a cached packet

// Payload type 0 is a valid answer (PCMU), so an unsupported codec is reported through known and
// not through the return value.
uint8_t AudioPayloadFor(int32_t audioType, bool &known)
{
    known = true;
    switch (audioType) {
    case 1:
    case 12:
        return 97;
    case 2:
        return 8;
    case 3:
        return 0;
    default:
        known = false;
        return 0;
    }
}

void PutBe32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// A short hash of the session id for log lines (FNV-1a, 32 bits).
COrxString SessionTagOf(const COrxString &id)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < id.length(); ++i) {
        h ^= static_cast<uint8_t>(id.c_str()[i]);
        h *= 16777619u;
    }
    // The '#', eight hex digits and the terminator take 10 of these 12 bytes.
    char text[12];
    std::snprintf(text, sizeof text, "#%08x", h);
    return COrxString(text);
}

// Writes all of bytes on a non-blocking socket, waiting for room up to waitMs in all.
bool WriteAll(int socket, const char *bytes, size_t length, int waitMs)
{
    // The deadline is fixed once, so a peer that reads slowly cannot stretch the wait with each
    // partial write.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (length > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE
        // would by default end the process.
        const ssize_t n = ::send(socket, bytes, length, MSG_NOSIGNAL);
        if (n > 0) {
            bytes += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{socket, POLLOUT, 0};
        // A timeout or an interrupted poll simply goes round again: send is tried once more, and
        // the check of the remaining time ends the loop.
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

// One non-blocking write: bytes written (0 when it would block), -1 on error.
ssize_t WriteSome(int socket, const uint8_t *bytes, size_t length)
{
    for (;;) {
        const ssize_t n = ::send(socket, bytes, length, MSG_NOSIGNAL);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

} // namespace

CPublisher::CPublisher()
    : m_pPacketizer(new CRtpPacketizerH264), m_strSessionTag(SessionTagOf(COrxString())),
      m_pConnector(new CPublisherConnector(this)), m_pQosTimer(new CPublisherTimer(this))
{
    // The packetizer hands finished packets back to this object, so it must not outlive it with
    // this sink in use.
    m_pPacketizer->SetSink(this);
    ResetQosStatItems(tbasic_get_system_time_millis(), true);
}

CPublisher::~CPublisher()
{
    if (m_pPending)
        ORX::FreeOrxMsg(m_pPending);
    m_pPending = nullptr;
    // The handler is detached from the connector before it is closed, so GetLinkHandler no longer
    // returns it while it is being torn down.
    if (CPublisherHandler *handler = m_pConnector->GetHandler()) {
        m_pConnector->SetHandler(nullptr);
        handler->Close();
        handler->ReleaseServiceHandler();
    }
    m_pConnector->ReleaseServiceHandler();
    ClearCache();
    SetClock(nullptr);
    m_pPacketizer->Release();
}

CPublisherHandler *CPublisher::GetLinkHandler() const { return m_pConnector->GetHandler(); }

void CPublisher::SetClock(CMediaClock *clock)
{
    // The new clock is retained before the old one is released, so setting the same clock again
    // cannot drop its last reference.
    if (clock)
        clock->Retain();
    if (m_pClock)
        m_pClock->Release();
    m_pClock = clock;
}

COrxMsgAddr CPublisher::RecorderAddr() const
{
    // The recorder is addressed by this task's own ID, so a recorder receives these packets only
    // when it runs under the same ID as its publisher.
    COrxMsgAddr addr;
    addr.SetTaskType(RECORDER_TASK_TYPE);
    addr.SetTaskID(GetTaskID());
    return addr;
}

int CPublisher::OnInit()
{
    if (COrxReactorThreadTask::OnInit() != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%s], CPublisher init failed", static_cast<void *>(this), SessionTag());
        return -1;
    }
    return 0;
}

int CPublisher::OnExit()
{
    ORX_LOG_INFO("[%p] SessionID[%s], CPublisher OnExit", static_cast<void *>(this), SessionTag());
    // This comes first because the stop record still needs the open link and the session id. The
    // base class exit comes last, after the handlers and timers are gone.
    CloseConnection(true);
    EnableQos(false);
    m_bHaveStreamInit = false;
    ClearCache();
    COrxReactorThreadTask::OnExit();
    return 0;
}

// ---------------------------------------------------------------- messages

int CPublisher::OnOrxServiceMessage(COrxMsg *msg)
{
    if (!msg)
        return 0;
    return QVF_MSG::ServeOrxMsg<CSetMediaCodecInfoReq, CSetCapPublishAddrReq, CPublishToLanViewerReq,
                                CStopPublishToLanViewerReq, CMediaStateNotify>(
        msg, [&](auto &rec) { return OnOrxService(rec, msg->GetSrcMsgAddr()); });
}

int CPublisher::OnOrxService(CSetMediaCodecInfoReq &req, const COrxMsgAddr &from)
{
    const void *self = static_cast<void *>(this);
    ORX_LOG_INFO("[%p] SessionID[%s], CSetMediaCodecInfoReq, addr(%s:%d)", self, SessionTagOf(req.m_strUUID).c_str(),
                 req.m_strServerIP.c_str(), req.m_nServerPort);
    m_nCaptureType = req.m_nCaptureType;
    // With a link already up the request is refused with -1 and gets no answer; only
    // m_nCaptureType has been taken from it by then.
    if (GetLinkHandler()) {
        ORX_LOG_ERROR("[%p] SessionID[%s], Duplicated publisher handler", self, SessionTag());
        return -1;
    }
    m_pConnector->SetTarget(req.m_strServerIP, static_cast<uint16_t>(req.m_nServerPort));
    // The stream-init record is ready before the link opens: a connect that completes at once
    // sends it.
    ApplyCodecInfo(req);
    // Without a server address the link stays closed until CSetCapPublishAddrReq brings one, but
    // the statistics timer starts all the same.
    if ((m_nCaptureType & CAPTURE_OPEN_LINK) && !req.m_strServerIP.empty())
        OpenConnection();
    if (m_nCaptureType & CAPTURE_OPEN_LINK)
        EnableQos(true);
    AnswerCodecInfo(from);
    return 0;
}

void CPublisher::ApplyCodecInfo(const CSetMediaCodecInfoReq &req)
{
    m_strSessionID = req.m_strUUID;
    m_strSessionTag = SessionTagOf(m_strSessionID);
    // The value 10 selects HEVC packing and, through isIFrame and GetNalType, the HEVC rules for
    // reading cached packets. The same number goes to the server as the video type.
    m_pPacketizer->SetHevc(req.m_stLayer.m_nLayerParam5 == 10);
    bool known = false;
    const uint8_t pt = AudioPayloadFor(req.m_stSettings.m_nAudioCodec, known);
    // An unknown codec is only logged: the packetizer keeps its earlier payload type and the rest
    // of the settings still apply.
    if (known)
        m_pPacketizer->SetAudioPayloadType(pt);
    else
        ORX_LOG_ERROR("[%p] SessionID[%s], Error Audio Encode Type :%d", static_cast<void *>(this), SessionTag(),
                      req.m_stSettings.m_nAudioCodec);
    // These rates convert time stamps in AudioAfterVideo, so they must not be 0, hence the
    // fallbacks. Codec 12 runs at 48000 whatever sample rate the request names. The stream-init
    // record below carries the request's own figures, not the fallbacks.
    m_nVideoClockRate = req.m_stLayer.m_nClockRate > 0 ? static_cast<uint32_t>(req.m_stLayer.m_nClockRate) : 90000;
    m_nAudioClockRate = req.m_stSettings.m_nAudioCodec == 12 ? 48000
                        : req.m_stSettings.m_nSampleRate > 0 ? static_cast<uint32_t>(req.m_stSettings.m_nSampleRate)
                                                             : 8000;
    const uint32_t flags = m_nPublishFlags.load();
    CQvfStreamValues &v = m_stStreamInit.m_stValues;
    m_stStreamInit.m_strSessionID = m_strSessionID;
    v.m_nFrameRate = req.m_stLayer.m_nFrameRate;
    v.m_nWidth = req.m_stLayer.m_nWidth;
    v.m_nHeight = req.m_stLayer.m_nHeight;
    v.m_nVideoBitRate = req.m_stLayer.m_nBitRate;
    v.m_nVideoType = req.m_stLayer.m_nLayerParam5;
    v.m_nVideoClockRate = req.m_stLayer.m_nClockRate;
    v.m_nAudioType = req.m_stSettings.m_nAudioCodec;
    v.m_nAudioBitsPerSample = req.m_stSettings.m_nAudioParam1;
    v.m_nChannels = req.m_stSettings.m_nAudioParam2;
    v.m_nAudioSampleRate = req.m_stSettings.m_nSampleRate;
    // Any of the three flags selects the extended record in OnConnected. Kind 4 wins over kind 3,
    // so both together give 4; KIND0 alone gives the extended record with kind 0, and no flag at
    // all gives the plain record.
    m_bStreamInitEx = (flags & (PUBLISH_INIT_KIND0 | PUBLISH_INIT_KIND3 | PUBLISH_INIT_KIND4)) != 0;
    m_stStreamInit.m_nStreamKind = (flags & PUBLISH_INIT_KIND4) ? 4 : (flags & PUBLISH_INIT_KIND3) ? 3 : 0;
    m_stStreamInit.m_strServerAddr = req.m_strServerIP;
    m_bHaveStreamInit = true;
}

void CPublisher::AnswerCodecInfo(const COrxMsgAddr &to)
{
    // The answer goes to whoever sent the settings (the chain), not to any task of the type.
    CSetMediaCodecInfoRsp rsp;
    rsp.m_nResultCode = 0;
    rsp.m_nPicType = 4;
    if (SendTypedMsg(this, rsp, to) != 0)
        ORX_LOG_ERROR("[%p] SessionID[%s], send CSetMediaCodecInfoRsp error", static_cast<void *>(this), SessionTag());
    else
        ORX_LOG_INFO("[%p] SessionID[%s], send CSetMediaCodecInfoRsp success", static_cast<void *>(this), SessionTag());
}

int CPublisher::OnOrxService(CSetCapPublishAddrReq &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("SetCapPublishAddrReq, addr(%s:%d)", req.m_strIP.c_str(), req.m_nPort);
    m_pConnector->SetTarget(req.m_strIP, static_cast<uint16_t>(req.m_nPort));
    // ResetConnection closes the present link and connects to the target just set; under
    // CAPTURE_NO_RECONNECT it only closes.
    if (!req.m_strIP.empty())
        ResetConnection();
    return 0;
}

int CPublisher::OnOrxService(CPublishToLanViewerReq &, const COrxMsgAddr &) { return 0; }

int CPublisher::OnOrxService(CStopPublishToLanViewerReq &, const COrxMsgAddr &) { return 0; }

int CPublisher::OnOrxService(CMediaStateNotify &msg, const COrxMsgAddr &)
{
    ORX_LOG_INFO("Media State Notify.SessionID:%s", SessionTag());
    // Bit 0 is audio and bit 1 is video: a state of 2 means audio off and video on, 3 means both
    // on.
    m_nAudioOn = (msg.m_nState & 0x1) ? 1 : 0;
    m_nVideoOn = (msg.m_nState & 0x2) ? 1 : 0;
    // Set before the attempt, so that without a link, or after a failed send, the announcement
    // stays due and goes out with the next connect or packet.
    m_nAnnouncePending = 1;
    // With packets cached the announcement goes in front of the next one written.
    if (!m_pCacheOldest)
        AnnounceIfNecessary();
    return 0;
}

// ---------------------------------------------------------------- frames

int CPublisher::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    if (!msg || (msg->GetMsgType() != MSG_ENCODED_VIDEO && msg->GetMsgType() != MSG_ENCODED_AUDIO))
        return COrxReactorThreadTask::OnCtrlMsg(msg);
    OnFrame(msg->GetData(), msg->GetMsgType() == MSG_ENCODED_VIDEO);
    return 0;
}

// Takes over one reference to the block and gives it back at the end, whether the frame was
// packed, skipped or refused; an early return added here would leak it.
void CPublisher::OnFrame(void *block, bool video)
{
    if (!block)
        return;
    // The test below checks RcIsBlock first, so the frame header is read only from a real block.
    // The sum is done in 64 bits and cannot wrap: in a block of 1000 bytes, data at 100 with
    // offset 20 may be 880 bytes long, but not 881.
    const auto *frame = static_cast<const CEncodedFrame *>(block);
    // The payload must lie inside the block it came in.
    const bool inside = RcIsBlock(block) && frame->m_pData >= static_cast<const uint8_t *>(block) &&
                        static_cast<uint64_t>(frame->m_pData - static_cast<const uint8_t *>(block)) + frame->m_nOffset +
                                frame->m_nLength <=
                            RcGetSize(block);
    if (m_nDeactivated.load() == 0 && inside) {
        // Kept in members because CacheData stamps its packets with them; they must be set before
        // the packetizer runs.
        m_nFrameTimeStamp = frame->m_nTimeStamp;
        m_nFrameCaptureMs = frame->m_nCaptureMs;
        m_bFrameKey = frame->m_nFrameType <= 2 ? 1 : 0;
        m_bFrameVideo = video ? 1 : 0;
        if (video) {
            // Item 2 counts video frames, from which SendQosNotify works out the frame rate.
            IncQosStatItemValue(2, 1);
            m_pPacketizer->PackVideo(frame->Payload(), frame->m_nLength, frame->m_nTimeStamp, m_bFrameKey != 0,
                                     block);
        } else {
            m_pPacketizer->PackAudio(frame->Payload(), frame->m_nLength, frame->m_nTimeStamp, block);
        }
    } else if (!inside) {
        ORX_LOG_ERROR("[%p] SessionID[%s], encoded frame outside its block, dropped", static_cast<void *>(this),
                      SessionTag());
    }
    RcRelease(block);
}

uint8_t *CPublisher::PacketSpace(size_t length)
{
    // A message still pending here was lent out but never sent, so it is dropped before a new one
    // is made.
    if (m_pPending) {
        ORX::FreeOrxMsg(m_pPending);
        m_pPending = nullptr;
    }
    if (!(m_nPublishFlags.load() & PUBLISH_TO_RECORDER))
        return nullptr;
    // The packetizer writes straight into the body of the recorder message, which saves a copy.
    // Length and type are provisional here; SendPending writes the real ones into the head.
    m_pPending = CQvfRtpPacket::NewMsg(static_cast<uint32_t>(length), CQvfRtpPacket::VIDEO, GetTaskType(),
                                       GetTaskID(), RecorderAddr(), &m_pPendingBytes);
    if (!m_pPending) {
        ORX_LOG_ERROR("[%p] SessionID[%s], send rtp pack failed", static_cast<void *>(this), SessionTag());
        return nullptr;
    }
    return m_pPendingBytes;
}

void CPublisher::OnRtpCallback(const uint8_t *packet, uint32_t length, uint16_t seq, uint32_t, uint32_t flags, void *)
{
    SendRtpPacket(packet, length, seq, (flags & RTP_FLAG_AUDIO) ? CQvfRtpPacket::AUDIO : CQvfRtpPacket::VIDEO);
}

void CPublisher::OnVideoRtpCallback(const uint8_t *data, uint32_t length, uint16_t seq)
{
    SendRtpPacket(data, length, seq, CQvfRtpPacket::VIDEO);
}

void CPublisher::OnAudioRtpCallback(const uint8_t *data, uint32_t length, uint16_t seq)
{
    SendRtpPacket(data, length, seq, CQvfRtpPacket::AUDIO);
}

void CPublisher::SendRtpPacket(const uint8_t *data, uint32_t length, uint16_t, uint32_t packetType)
{
    // Without the recorder flag the packet goes nowhere, and a buffer lent before the flag was
    // cleared is freed.
    if (!(m_nPublishFlags.load() & PUBLISH_TO_RECORDER) || !data) {
        if (m_pPending)
            ORX::FreeOrxMsg(m_pPending);
        m_pPending = nullptr;
        return;
    }
    // The pointer shows where the packet was built: if it equals m_pPendingBytes, it already lies
    // in the pending message and needs no copy.
    if (!m_pPending || data != m_pPendingBytes) {
        // A packet built elsewhere: one copy into its message.
        if (m_pPending)
            ORX::FreeOrxMsg(m_pPending);
        m_pPending = CQvfRtpPacket::NewMsg(length, packetType, GetTaskType(), GetTaskID(), RecorderAddr(),
                                           &m_pPendingBytes);
        if (!m_pPending) {
            ORX_LOG_ERROR("[%p] SessionID[%s], send rtp pack failed", static_cast<void *>(this),
                          SessionTag());
            return;
        }
        std::memcpy(m_pPendingBytes, data, length);
    }
    SendPending(length, packetType);
}

void CPublisher::SendPending(uint32_t length, uint32_t packetType)
{
    // Precondition: a message is pending. The member is cleared before the send, since the message
    // is no longer ours after success and is freed here after failure; a stale pointer would be
    // freed twice.
    COrxMsg *msg = m_pPending;
    m_pPending = nullptr;
    // The head lies directly in front of the packet bytes: length, then type, both big-endian. A
    // length of 1200 is written as 00 00 04 B0.
    uint8_t *head = m_pPendingBytes - CQvfRtpPacket::HEAD_BYTES;
    PutBe32(head, length);
    PutBe32(head + 4, packetType);
    if (SendOrxMessage(msg, true) != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%s], send rtp pack failed", static_cast<void *>(this), SessionTag());
        ORX::FreeOrxMsg(msg);
    }
}

void CPublisher::FreeLeftBlock(const COrxMsgBlock &block)
{
    // Frames left in the queue never reach OnFrame, so the reference it would have released is
    // released here.
    if (block.GetBlockType() == EN_ASYNC_CTRL_MSG_BLOCK &&
        (block.GetMsgType() == MSG_ENCODED_VIDEO || block.GetMsgType() == MSG_ENCODED_AUDIO)) {
        if (block.GetData())
            RcRelease(block.GetData());
        return;
    }
    COrxReactorThreadTask::FreeLeftBlock(block);
}

// ---------------------------------------------------------------- NAL tests

uint8_t CPublisher::GetNalType(const CRtpPkt &pkt, uint8_t &isFragment, uint8_t &isStart) const
{
    isFragment = isStart = 0;
    if (!pkt.m_pData || pkt.m_nLength < kRtpFramingBytes)
        return 0;
    return GetNalType(pkt.m_pData + kRtpFramingBytes, pkt.m_nLength - kRtpFramingBytes, isFragment, isStart);
}

uint8_t CPublisher::GetNalType(const uint8_t *rtp, uint32_t length, uint8_t &isFragment, uint8_t &isStart) const
{
    isFragment = isStart = 0;
    // A fixed RTP header of 12 bytes plus at least one payload byte. Type 0 is returned for
    // whatever cannot be read, and isIFrame takes 0 as not key for both codecs.
    if (!rtp || length < 13)
        return 0;
    uint32_t head = 12;
    if (rtp[0] & 0x10) {
        if (length < 16)
            return 0;
        // The extension length counts 32-bit words after its own 4 bytes: a value of 2 puts the
        // payload at 16 + 8 = 24. CSRC entries are not counted, so packets must carry none.
        head = 16 + 4 * (static_cast<uint32_t>(rtp[14]) << 8 | rtp[15]);
    }
    if (head >= length)
        return 0;
    const uint8_t *p = rtp + head;
    const uint32_t left = length - head;
    if (m_pPacketizer->IsHevc()) {
        // The HEVC type sits in bits 1 to 6 of the first byte, and 49 marks a fragmentation unit.
        // Its third byte holds the start bit and the real type: 62 01 93 (hex) is the first
        // fragment of a unit of type 19.
        const uint8_t type = (p[0] >> 1) & 0x3F;
        if (type != 49)
            return type;
        if (left < 3)
            return 0;
        isFragment = 1;
        isStart = (p[2] & 0x80) ? 1 : 0;
        return p[2] & 0x3F;
    }
    // In H.264, 28 is FU-A, with the start bit and the real type in the second byte: 7C 85 (hex)
    // is the first fragment of an IDR slice, type 5.
    const uint8_t type = p[0] & 0x1F;
    if (type != 28)
        return type;
    if (left < 2)
        return 0;
    isFragment = 1;
    isStart = (p[1] & 0x80) ? 1 : 0;
    return p[1] & 0x1F;
}

bool CPublisher::isIFrame(uint8_t nalType) const
{
    // The ranges are wider than key slices alone: they take in the parameter sets as well (7 and 8
    // in H.264, 32 to 34 in HEVC), so the cache treats these as key data too.
    return m_pPacketizer->IsHevc() ? nalType >= 16 && nalType <= 40 : nalType >= 5 && nalType <= 23;
}

bool CPublisher::IsPacketTooLater(const CRtpPkt &pkt, int64_t limitMs) const
{
    return tbasic_get_system_time_millis() - pkt.m_nCaptureMs > limitMs;
}

// ---------------------------------------------------------------- statistics

bool CPublisher::IsQosEnabled() const { return m_pQosTimer->IsValidTimerHandler(); }

void CPublisher::EnableQos(bool enable)
{
    if (!enable) {
        if (m_pQosTimer->IsValidTimerHandler())
            CancelTimer(m_pQosTimer.get());
        return;
    }
    // A running timer is left alone, so a repeated call does not cut the current interval short.
    if (m_pQosTimer->IsValidTimerHandler())
        return;
    ResetQosStatItems(tbasic_get_system_time_millis(), false);
    SetTimer(m_pQosTimer.get(), PUBLISHER_QOS_TICKS, true);
}

void CPublisher::SetQosStatItemValue(uint32_t index, int64_t value)
{
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    if (index < QOS_ITEMS)
        m_qos[index] = value;
}

void CPublisher::IncQosStatItemValue(uint32_t index, int64_t value)
{
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    if (index < QOS_ITEMS)
        m_qos[index] += value;
}

void CPublisher::DecQosStatItemValue(uint32_t index, int64_t value)
{
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    if (index < QOS_ITEMS)
        m_qos[index] -= value;
}

int64_t CPublisher::GetQosStatItemValue(uint32_t index)
{
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    return index < QOS_ITEMS ? m_qos[index] : 0;
}

void CPublisher::ResetQosStatItems(int64_t now, bool all)
{
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    if (all)
        for (int64_t &item : m_qos)
            item = 0;
    // Starts a new interval. Item 6 keeps the bytes pending at its start, item 5 the value of item
    // 4 and item 7 the time; items 0 to 2 count from zero again. Item 3 survives unless all is
    // set, because those bytes are still in the cache.
    m_qos[6] = m_qos[3];
    m_qos[5] = m_qos[4];
    m_qos[7] = now;
    m_qos[8] = QOS_RESET_RATE;
    m_qos[0] = m_qos[1] = m_qos[2] = 0;
}

int64_t CPublisher::CalcQosStatConsumedSize()
{
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    // Bytes that left by the link: pending at the start, plus item 0, minus dropped, minus still
    // pending. With 5000 at the start, 20000 in, 1000 dropped and 4000 left, 20000 were consumed.
    return m_qos[6] - m_qos[3] - m_qos[1] + m_qos[0];
}

int64_t CPublisher::CalcResendDataSize()
{
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    return m_qos[4] - m_qos[5];
}

// ---------------------------------------------------------------- the media-server link

bool CPublisher::OpenConnection()
{
    // A result of 0 means connected at once, 1 means in progress, and the rest is failure. While
    // in progress the connect event finishes the job, and the timer acts as the timeout.
    const int rc = m_pConnector->ConnectTarget();
    if (rc == 0) {
        OnConnected();
        return true;
    }
    CPublisherTimer &timer = m_pConnector->GetTimer();
    if (rc == 1 && RegistHandler(m_pConnector, ORX_CONNECT_MASK) == 0) {
        if (timer.IsInValidTimerHandler())
            SetTimer(&timer, PUBLISHER_CONNECT_TICKS, true);
        return true;
    }
    // After a failure the same timer drives the next attempt through OnTimer and ResetConnection.
    // It is started only when it is not already running.
    m_pConnector->CloseSocket();
    if (timer.IsInValidTimerHandler())
        SetTimer(&timer, PUBLISHER_CONNECT_TICKS, true);
    ORX_LOG_ERROR("[%p] SessionID[%s], Failed to register handler when connecting to %s:%d.",
                  static_cast<void *>(this), SessionTag(), m_pConnector->GetServerIP().c_str(),
                  m_pConnector->GetServerPort());
    return false;
}

void CPublisher::OnConnected()
{
    // The connector gives up the socket and the handler made below takes it over, so a later
    // CloseSocket on the connector does not touch the live link.
    const int socket = m_pConnector->TakeSocket();
    if (m_pConnector->GetSlotIndex() >= 0)
        UnRegistHandler(m_pConnector, ORX_ALL_EVENTS_MASK);
    if (m_pConnector->GetTimer().IsValidTimerHandler())
        CancelTimer(&m_pConnector->GetTimer());
    if (socket < 0)
        return;
    const int sendBuffer = PUBLISHER_SEND_BUFFER;
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    if (CPublisherHandler *old = m_pConnector->GetHandler()) {
        m_pConnector->SetHandler(nullptr);
        old->Close();
        old->ReleaseServiceHandler();
    }
    auto *handler = new CPublisherHandler(this, socket);
    m_pConnector->SetHandler(handler);
    if (RegistHandler(handler, ORX_READ_MASK) != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%s], failed to register the link handler", static_cast<void *>(this),
                      SessionTag());
        ResetConnection();
        return;
    }
    // The link is up, so the give-up period starts afresh with the next failure.
    m_nFirstFailTick = 0;
    bool sent = true;
    if (m_bHaveStreamInit) {
        // The plain record has no stream kind or server address, so only the session id and the
        // values are copied. It must go out before an announcement or cached media.
        if (m_bStreamInitEx) {
            sent = SendLinkRecord(m_stStreamInit);
        } else {
            CQvfStreamInitReq plain;
            plain.m_strSessionID = m_stStreamInit.m_strSessionID;
            plain.m_stValues = m_stStreamInit.m_stValues;
            sent = SendLinkRecord(plain);
        }
    }
    if (sent) {
        AnnounceIfNecessary();
        if (CPublisherHandler *h = m_pConnector->GetHandler())
            OnSendReady(h);
        return;
    }
    ORX_LOG_ERROR("[%p] SessionID[%s], failed to connect to %s:%d", static_cast<void *>(this), SessionTag(),
                  m_pConnector->GetServerIP().c_str(), m_pConnector->GetServerPort());
    ResetConnection();
}

void CPublisher::CloseConnection(bool notify)
{
    ORX_LOG_INFO("[%p] SessionID[%s], Close Connection", static_cast<void *>(this), SessionTag());
    // Copes with each state of the link: a live handler, a connect still in progress in the
    // connector, or nothing open at all. The stop record is sent first, while the handler is still
    // attached.
    CPublisherHandler *handler = m_pConnector->GetHandler();
    if (notify && handler) {
        CQvfStreamStopReq stop;
        stop.m_strSessionID = m_strSessionID;
        SendLinkRecord(stop);
    }
    if (handler) {
        m_pConnector->SetHandler(nullptr);
        handler->Close();
        handler->ReleaseServiceHandler();
    }
    if (m_pConnector->GetSlotIndex() >= 0)
        UnRegistHandler(m_pConnector, ORX_ALL_EVENTS_MASK);
    m_pConnector->CloseSocket();
    if (m_pConnector->GetTimer().IsValidTimerHandler())
        CancelTimer(&m_pConnector->GetTimer());
}

bool CPublisher::ResetConnection()
{
    if (m_nCaptureType & CAPTURE_NO_RECONNECT) {
        // Never reopened; a broken socket is not left in the reactor.
        CloseConnection(false);
        return true;
    }
    m_nZeroSpeedCount = 0;
    const uint32_t now = TuGetTickCount();
    // Zero stands for no failure so far, so the low bit is set to keep a stored tick from being 0:
    // a tick of 5000 is kept as 5001.
    if (m_nFirstFailTick == 0) {
        m_nFirstFailTick = now | 1;
    } else if (TuTickDiff(now, m_nFirstFailTick) >= static_cast<int32_t>(LINK_GIVE_UP_MS)) {
        // Signed: the stored tick carries its low bit set and may lie 1 ms after now.
        CDisconnectReq req;
        if (SendByType(req) != 0)
            ORX_LOG_ERROR("[%p] SessionID[%s], send CDisconnectReq", static_cast<void *>(this), SessionTag());
        m_nFirstFailTick = 0;
        return false;
    }
    CloseConnection(false);
    // A new connection knows nothing of the bytes already written on the old one, so the cut
    // packet must start again from its first byte before the link reopens.
    FlushCache();
    return OpenConnection();
}

void CPublisher::OnTimer(COrxServiceTimerHandler *timer)
{
    if (timer == &m_pConnector->GetTimer()) {
        ORX_LOG_INFO("[%p] SessionID[%s], %s", static_cast<void *>(this), SessionTag(), "CPublisher::OnTimer");
        ResetConnection();
    } else if (timer == m_pQosTimer.get()) {
        OnQosTimer();
    }
}

void CPublisher::OnSendReady(CServiceHandler *)
{
    ORX_LOG_FINE("[%p] SessionID[%s], %s", static_cast<void *>(this), SessionTag(), "CPublisher::OnSendReady");
}

void CPublisher::OnReadError(CServiceHandler *)
{
    ORX_LOG_INFO("[%p] SessionID[%s], %s", static_cast<void *>(this), SessionTag(), "CPublisher::OnReadError");
    ResetConnection();
}

void CPublisher::OnSendError(CServiceHandler *)
{
    ORX_LOG_INFO("[%p] SessionID[%s], %s", static_cast<void *>(this), SessionTag(), "CPublisher::OnSendError");
    ResetConnection();
}

void CPublisher::FlushCache()
{
    // Looks only at the oldest packet, the one DrainCacheViaTCP writes from. With 400 of 1000
    // bytes sent, item 3 counted 600 for it and counts 1000 again afterwards.
    if (!m_pCacheOldest || m_pCacheOldest->m_nSent == 0)
        return;
    // The bytes already written count as pending again.
    IncQosStatItemValue(3, m_pCacheOldest->m_nSent);
    m_pCacheOldest->m_nSent = 0;
}

bool CPublisher::SendLinkFrame(uint32_t type, const std::string &body)
{
    CPublisherHandler *handler = m_pConnector->GetHandler();
    if (!handler || handler->get_handle() < 0)
        return false;
    std::string frame;
    if (KvpAppendFrame(frame, type, body.data(), static_cast<uint32_t>(body.size())) != 0)
        return false;
    // Writes straight to the socket, past the cache, and may hold this thread for up to
    // PUBLISHER_SEND_WAIT_MS. It must run only between whole packets, or the record would land in
    // the middle of one.
    return WriteAll(handler->get_handle(), frame.data(), frame.size(), PUBLISHER_SEND_WAIT_MS);
}

void CPublisher::AnnounceIfNecessary()
{
    if (!m_nAnnouncePending || !m_pConnector->GetHandler())
        return;
    CQvfAnnounceMediaState msg;
    msg.m_strSessionID = m_strSessionID;
    msg.m_nVideoOn = m_nVideoOn;
    msg.m_nAudioOn = m_nAudioOn;
    // A failed send leaves the flag at 1 for a later try, so the result logged below is 0 on
    // success.
    m_nAnnouncePending = SendLinkRecord(msg) ? 0 : 1;
    ORX_LOG_INFO("AnnounceMediaState:<%d-%d>, result:%d", m_nVideoOn, m_nAudioOn, m_nAnnouncePending);
}

int CPublisher::OnKvpMessage(int msgType, const char *body, uint32_t length, uint32_t unused)
{
    if (msgType == KVP_HEARTBEAT_TYPE)
        return 0;
    const int rc = ReadServerMessage(msgType, body, length, [&](auto &rec) { return OnKvpService(rec, unused); });
    if (rc == -1)
        ORX_LOG_ERROR("decode error, message type:%d", msgType);
    else if (rc == -2)
        ORX_LOG_ERROR("cann't process, may be message type error, message type:%d", msgType);
    // An unknown message type is logged but not passed on as a failure; a decode error still
    // reaches the caller as -1.
    return rc == -2 ? 0 : rc;
}

int CPublisher::OnKvpService(CQvfSetSynPoint &msg, uint32_t)
{
    ORX_LOG_INFO("[%p] SessionID[%s], Receive CQvfSetSynPoint", static_cast<void *>(this), SessionTag());
    if (SendByType(msg) != 0)
        ORX_LOG_ERROR("[%p] SessionID[%s], send CQvfSetSynPoint failed", static_cast<void *>(this), SessionTag());
    return 0;
}

void CPublisher::AnswerStreamInit(const char *what)
{
    // All four kinds of init answer end in this one message, which carries none of the server's
    // fields; what changes only the log line.
    CAVPublisherStreamInitRsp rsp;
    const bool ok = SendByType(rsp) == 0;
    if (what)
        ORX_LOG_INFO("[%p] SessionID[%s], receive %s, send CAVPublisherStreamInitRsp %s", static_cast<void *>(this),
                     SessionTag(), what, ok ? "success!" : "failed!");
    else
        ORX_LOG_INFO("[%p] SessionID[%s], send CAVPublisherStreamInitRsp %s", static_cast<void *>(this), SessionTag(),
                     ok ? "success!" : "failed!");
}

int CPublisher::OnKvpService(CQvfStreamInitRsp &, uint32_t)
{
    AnswerStreamInit("CQvfStreamInitRsp");
    return 0;
}

int CPublisher::OnKvpService(CQvfStreamInitExRsp &, uint32_t)
{
    AnswerStreamInit("CQvfStreamInitExRsp");
    return 0;
}

int CPublisher::OnKvpService(CQvfDualStreamInitRsp &, uint32_t)
{
    AnswerStreamInit(nullptr);
    return 0;
}

int CPublisher::OnKvpService(CBBRStreamInitRsp &, uint32_t)
{
    AnswerStreamInit(nullptr);
    return 0;
}

// ---------------------------------------------------------------- cache

bool CPublisher::CacheData(const uint8_t *data, uint32_t sent, uint32_t length, uint16_t seq)
{
    // On false nothing was stored and the caller still owns the data. The limit below counts
    // unsent bytes only, and a cache filled exactly to CACHE_MAX_BYTES is allowed.
    if (!data || sent > length || length > CQvfRtpPacket::MAX_PACKET + kRtpFramingBytes)
        return false;
    if (GetQosStatItemValue(3) + (length - sent) > static_cast<int64_t>(CACHE_MAX_BYTES))
        return false;
    // Header and bytes share one malloc block, which is why DiscardPacket calls the destructor
    // itself and then uses free.
    void *block = std::malloc(sizeof(CRtpPkt) + length);
    if (!block)
        return false;
    auto *pkt = new (block) CRtpPkt;
    pkt->m_nSeq = seq;
    pkt->m_nTimeStamp = m_nFrameTimeStamp;
    pkt->m_nCaptureMs = m_nFrameCaptureMs;
    pkt->m_bVideo = m_bFrameVideo;
    pkt->m_nLength = length;
    // The whole packet is kept even when part of it is already written, so that FlushCache can
    // rewind it for a new link. With 500 of 1200 bytes sent, item 3 grows by 700.
    pkt->m_nSent = sent;
    pkt->m_pData = reinterpret_cast<uint8_t *>(pkt + 1);
    std::memcpy(pkt->m_pData, data, length);
    pkt->m_pOlder = m_pCacheNewest;
    if (m_pCacheNewest)
        m_pCacheNewest->m_pNewer = pkt;
    else
        m_pCacheOldest = pkt;
    m_pCacheNewest = pkt;
    ++m_nCacheCount;
    IncQosStatItemValue(3, length - sent);
    return true;
}

void CPublisher::DiscardPacket(CRtpPkt *pkt)
{
    // Unlinks from any place in the list; where a neighbour is missing, the matching end of the
    // list is moved instead. The packet is freed, so a loop must read its neighbour first. Only
    // its unsent bytes leave item 3.
    if (!pkt)
        return;
    (pkt->m_pOlder ? pkt->m_pOlder->m_pNewer : m_pCacheOldest) = pkt->m_pNewer;
    (pkt->m_pNewer ? pkt->m_pNewer->m_pOlder : m_pCacheNewest) = pkt->m_pOlder;
    --m_nCacheCount;
    DecQosStatItemValue(3, pkt->m_nLength - pkt->m_nSent);
    pkt->~CRtpPkt();
    std::free(pkt);
}

void CPublisher::ClearCache()
{
    while (m_pCacheOldest)
        DiscardPacket(m_pCacheOldest);
}

bool CPublisher::AudioAfterVideo(uint32_t audioTs, uint32_t videoTs) const
{
    // Each time stamp in microseconds by its own clock; the margin is the old 200 units of
    // 1/360000 s.
    const int64_t audioUs = static_cast<int64_t>(audioTs) * 1000000 / (m_nAudioClockRate ? m_nAudioClockRate : 8000);
    // Multiplied in 64 bits before dividing, to keep precision. Against video 90000 at 90 kHz
    // (1000000 us), audio 8004 at 8 kHz gives 1000500 and is not later, while 8005 gives 1000625
    // and is.
    const int64_t videoUs = static_cast<int64_t>(videoTs) * 1000000 / (m_nVideoClockRate ? m_nVideoClockRate : 90000);
    return audioUs > videoUs + 555;
}

// Makes room by dropping old video frame by frame, with the audio that belongs to it. With P(100),
// key start(200), key rest(200), P(300) and a fresh key(400), the first phase drops 100 and the
// start at 200; the second drops the rest of 200 and 300, then stops at 400.
void CPublisher::DropCachedPackets()
{
    const int64_t before = GetQosStatItemValue(3);
    // Sent before anything is dropped, so the report shows the full backlog, and only once per
    // congestion: DrainCacheViaTCP clears the flag when the cache runs empty.
    if (!m_bCongestionNotified) {
        SendQosNotify(true);
        m_bCongestionNotified = 1;
    }
    bool droppedVideo = false;
    bool stopped = false;
    uint32_t current = 0;
    CRtpPkt *pkt = m_pCacheOldest;
    // First phase: up to the oldest key packet that can go.
    bool keyFound = false;
    while (pkt && !keyFound) {
        // Read now, because DiscardPacket may free pkt.
        CRtpPkt *next = pkt->m_pNewer;
        if (pkt->m_nSent > 0) {
            // Partly written: its rest must follow.
        } else if (!pkt->m_bVideo) {
            if (IsPacketTooLater(*pkt, CACHE_MAX_AGE_MS))
                DiscardPacket(pkt);
        } else {
            uint8_t fragment = 0, start = 0;
            const uint8_t nal = GetNalType(*pkt, fragment, start);
            // The loop ends at the first key start it can drop, so a later fragment met here has
            // no such start before it in the cache.
            if (isIFrame(nal) && fragment && !start) {
                // A middle or last fragment of a key unit stays.
            } else {
                if (isIFrame(nal)) {
                    keyFound = true;
                    // The time stamp names the frame being dropped; the second phase uses it to
                    // remove the remaining packets of that frame.
                    current = pkt->m_nTimeStamp;
                }
                DiscardPacket(pkt);
                droppedVideo = true;
            }
        }
        pkt = next;
    }
    // Second phase: up to a key frame that is still fresh.
    while (pkt) {
        CRtpPkt *next = pkt->m_pNewer;
        if (!pkt->m_bVideo) {
            // Audio up to the time of the dropped video goes with it; later audio stays for the
            // video that follows.
            if (!AudioAfterVideo(pkt->m_nTimeStamp, current))
                DiscardPacket(pkt);
        } else if (pkt->m_nTimeStamp == current) {
            DiscardPacket(pkt);
            droppedVideo = true;
        } else {
            uint8_t fragment = 0, start = 0;
            if (isIFrame(GetNalType(*pkt, fragment, start)) && !IsPacketTooLater(*pkt, CACHE_MAX_AGE_MS)) {
                stopped = true;
                break;
            }
            // Neither part of the current frame nor a fresh key: the next frame is now the one to
            // drop.
            current = pkt->m_nTimeStamp;
            DiscardPacket(pkt);
            droppedVideo = true;
        }
        pkt = next;
    }
    // Video was dropped and no fresh key remains in the cache, so what follows would refer to
    // missing frames until a new key frame comes.
    if (!stopped && droppedVideo)
        m_bWaitKeyFrame = 1;
    IncQosStatItemValue(1, before - GetQosStatItemValue(3));
}

void CPublisher::SendQosNotify(bool immediate)
{
    const int64_t now = tbasic_get_system_time_millis();
    const int64_t elapsed = now - GetQosStatItemValue(7);
    // A timed report needs a full second. An immediate one needs only a non-zero interval, which
    // also keeps the divisions by elapsed valid.
    if (!(elapsed >= 1000 || (immediate && elapsed > 0)))
        return;
    int64_t consumed = CalcQosStatConsumedSize();
    if (consumed < 0)
        consumed = 0;
    int64_t connSpeed = consumed * 1000 / elapsed;
    // With no backlog now or at the start of the interval, the figure would show only how much was
    // offered, not what the link can carry, so a fixed speed is reported.
    if (!m_pCacheOldest && GetQosStatItemValue(6) == 0)
        connSpeed = EMPTY_LINK_SPEED;
    if (!immediate) {
        // Two timed intervals in a row below 1024 bytes per second count as a stalled link.
        // Immediate reports are left out, as their intervals may be very short.
        if (connSpeed < 1024) {
            if (++m_nZeroSpeedCount >= 2) {
                ORX_LOG_WARNING("[%p] SessionID[%s], 0 KB/s lasts for a long time, reconnecting",
                                static_cast<void *>(this), SessionTag());
                ResetConnection();
            }
        } else {
            m_nZeroSpeedCount = 0;
        }
    }
    const int64_t recvSpeed = GetQosStatItemValue(0) * 1000 / elapsed;
    if (!immediate)
        SetQosStatItemValue(8, recvSpeed);
    CPublisherQosNotify notify;
    notify.m_nRecvSpeed = static_cast<int32_t>(recvSpeed);
    notify.m_nConnSpeed = static_cast<int32_t>(connSpeed);
    notify.m_nPending = static_cast<int32_t>(GetQosStatItemValue(3));
    notify.m_nDropped = static_cast<int32_t>(GetQosStatItemValue(1));
    notify.m_bImmediate = immediate;
    notify.m_nFrameRate = static_cast<int32_t>(GetQosStatItemValue(2) * 1000 / elapsed);
    SendByType(notify);
    ORX_LOG_INFO("[%p] SessionID[%s], connection speed: %d KB/s, recv speed %d KB/s, pending %d, dropped bytes: %d, "
                 "time interval %lu ms",
                 static_cast<void *>(this), SessionTag(), static_cast<int>(connSpeed / 1024),
                 static_cast<int>(recvSpeed / 1024), notify.m_nPending, notify.m_nDropped,
                 static_cast<unsigned long>(elapsed));
    // An immediate report leaves the interval running, so the next timed one still covers all of
    // it.
    if (!immediate)
        ResetQosStatItems(now, false);
}

// ---------------------------------------------------------------- sending over the TCP link

int CPublisher::SendDataViaTCP(CRtpPkt *pkt)
{
    // Returns 0 when the packet is fully written, 1 when the socket is full and -1 without a link
    // or on an error. Progress stays in m_nSent, so a later call resumes where this one stopped.
    CPublisherHandler *handler = GetLinkHandler();
    if (!handler || !pkt)
        return -1;
    // Only in front of an untouched packet: a record written after its first bytes would corrupt
    // the stream.
    if (pkt->m_nSent == 0)
        AnnounceIfNecessary();
    handler = GetLinkHandler();  // a failed announcement may have reset the link
    if (!handler)
        return -1;
    while (pkt->m_nSent < pkt->m_nLength) {
        const ssize_t n = WriteSome(handler->get_handle(), pkt->m_pData + pkt->m_nSent, pkt->m_nLength - pkt->m_nSent);
        if (n < 0)
            return -1;
        if (n == 0)
            return 1;
        pkt->m_nSent += static_cast<uint32_t>(n);
        // Item 3 shrinks with each partial write, so the DiscardPacket that follows a complete
        // send subtracts nothing more.
        DecQosStatItemValue(3, n);
    }
    return 0;
}

void CPublisher::DrainCacheViaTCP(CServiceHandler *handler)
{
    int rc = 0;
    while (m_pCacheOldest) {
        rc = SendDataViaTCP(m_pCacheOldest);
        if (rc != 0)
            break;
        DiscardPacket(m_pCacheOldest);
    }
    CPublisherHandler *link = GetLinkHandler();
    if (!m_pCacheOldest) {
        SetQosStatItemValue(3, 0);
        // With nothing left to write the event must go, or the reactor would keep reporting a
        // writable socket. It is registered again once the socket fills up.
        if (link)
            UnRegistHandler(link, ORX_WRITE_MASK);
        m_bCongestionNotified = 0;
        return;
    }
    // Without a link the packets simply stay cached for the next connection.
    if (!link)
        return;
    if (rc == 1) {
        RegistHandler(link, ORX_WRITE_MASK);
        return;
    }
    ORX_LOG_ERROR("[%p] SessionID[%s], Failed to send message", static_cast<void *>(this), SessionTag());
    UnRegistHandler(link, ORX_WRITE_MASK);
    // Leads to ResetConnection, which may release the handler, so nothing here may use it
    // afterwards.
    OnSendError(handler ? handler : link);
}

void CPublisher::TrimCacheToNewestKey()
{
    // From the newest packet back to the first that begins a key unit; older ones go.
    const int64_t before = GetQosStatItemValue(3);
    CRtpPkt *pkt = m_pCacheNewest;
    while (pkt) {
        CRtpPkt *older = pkt->m_pOlder;
        // Unlike in the first phase of DropCachedPackets, a partly written packet goes too, which
        // suits only a link that starts afresh.
        if (pkt->m_nSent > 0) {
            DiscardPacket(pkt);
        } else if (pkt->m_bVideo) {
            uint8_t fragment = 0, start = 0;
            const uint8_t nal = GetNalType(*pkt, fragment, start);
            // A whole key unit or its first fragment is a point where decoding can begin, so
            // everything older goes, audio included. If no such packet is found, the other packets
            // all stay.
            if (isIFrame(nal) && (!fragment || start)) {
                while (m_pCacheOldest && m_pCacheOldest != pkt)
                    DiscardPacket(m_pCacheOldest);
                break;
            }
        }
        pkt = older;
    }
    IncQosStatItemValue(1, before - GetQosStatItemValue(3));
}

void CPublisher::WriteFrameViaTCP(CPublisherHandler *handler, const uint8_t *frame, uint32_t framed, uint16_t seq)
{
    // Precondition: the cache is empty, or this frame would overtake the packets waiting in it.
    const ssize_t n = WriteSome(handler->get_handle(), frame, framed);
    if (n < 0) {
        // Cached from byte 0 and before the error is raised, so that the reconnect started by
        // OnSendError finds the whole frame waiting.
        CacheData(frame, 0, framed, seq);
        OnSendError(handler);
        return;
    }
    if (static_cast<uint32_t>(n) < framed) {
        CacheData(frame, static_cast<uint32_t>(n), framed, seq);
        RegistHandler(handler, ORX_WRITE_MASK);
        return;
    }
    // The frame went out whole, so the stream is at a packet boundary and a pending announcement
    // may follow.
    AnnounceIfNecessary();
}
