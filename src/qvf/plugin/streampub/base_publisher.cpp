#include "qvf/plugin/streampub/base_publisher.h"

#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/rtc_common/encoded_frame.h"

namespace {

const uint32_t kRtpFramingBytes = 8;  // the link's framing header in front of a cached packet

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

} // namespace

CPublisher::CPublisher() : m_pPacketizer(new CRtpPacketizerH264)
{
    m_pPacketizer->SetSink(this);
    ResetQosStatItems(tbasic_get_system_time_millis(), true);
}

CPublisher::~CPublisher()
{
    if (m_pPending)
        ORX::FreeOrxMsg(m_pPending);
    m_pPending = nullptr;
    SetClock(nullptr);
    m_pPacketizer->Release();
}

void CPublisher::SetClock(CMediaClock *clock)
{
    if (clock)
        clock->Retain();
    if (m_pClock)
        m_pClock->Release();
    m_pClock = clock;
}

COrxMsgAddr CPublisher::RecorderAddr() const
{
    COrxMsgAddr addr;
    addr.SetTaskType(RECORDER_TASK_TYPE);
    addr.SetTaskID(GetTaskID());
    return addr;
}

int CPublisher::OnInit()
{
    if (COrxReactorThreadTask::OnInit() != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%s], CPublisher init failed", static_cast<void *>(this), m_strSessionID.c_str());
        return -1;
    }
    return 0;
}

int CPublisher::OnExit()
{
    ORX_LOG_INFO("[%p] SessionID[%s], CPublisher OnExit", static_cast<void *>(this), m_strSessionID.c_str());
    CloseConnection(true);
    EnableQos(false);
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
    ORX_LOG_INFO("[%p] SessionID[%s], CSetMediaCodecInfoReq, addr(%s:%d)", self, m_strSessionID.c_str(),
                 req.m_strServerIP.c_str(), req.m_nServerPort);
    m_nCaptureType = req.m_nCaptureType;
    m_strServerIP = req.m_strServerIP;
    m_nServerPort = static_cast<uint16_t>(req.m_nServerPort);
    if ((m_nCaptureType & CAPTURE_OPEN_LINK) && !m_strServerIP.empty())
        OpenConnection();
    m_strSessionID = req.m_strUUID;
    m_pPacketizer->SetHevc(req.m_stLayer.m_nLayerParam5 == 10);
    bool known = false;
    const uint8_t pt = AudioPayloadFor(req.m_stSettings.m_nAudioCodec, known);
    if (known)
        m_pPacketizer->SetAudioPayloadType(pt);
    else
        ORX_LOG_ERROR("[%p] SessionID[%s], Error Audio Encode Type :%d", self, m_strSessionID.c_str(),
                      req.m_stSettings.m_nAudioCodec);
    if (m_nCaptureType & CAPTURE_OPEN_LINK)
        EnableQos(true);
    // The answer goes to whoever sent the settings (the chain), not to any task of the type.
    CSetMediaCodecInfoRsp rsp;
    rsp.m_nResultCode = 0;
    rsp.m_nPicType = 4;
    if (SendTypedMsg(this, rsp, from) != 0)
        ORX_LOG_ERROR("[%p] SessionID[%s], send CSetMediaCodecInfoRsp error", self, m_strSessionID.c_str());
    else
        ORX_LOG_INFO("[%p] SessionID[%s], send CSetMediaCodecInfoRsp success", self, m_strSessionID.c_str());
    return 0;
}

int CPublisher::OnOrxService(CSetCapPublishAddrReq &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("SetCapPublishAddrReq, addr(%s:%d)", req.m_strIP.c_str(), req.m_nPort);
    m_strServerIP = req.m_strIP;
    m_nServerPort = static_cast<uint16_t>(req.m_nPort);
    if (!m_strServerIP.empty())
        ResetConnection();
    return 0;
}

int CPublisher::OnOrxService(CPublishToLanViewerReq &, const COrxMsgAddr &) { return 0; }

int CPublisher::OnOrxService(CStopPublishToLanViewerReq &, const COrxMsgAddr &) { return 0; }

int CPublisher::OnOrxService(CMediaStateNotify &msg, const COrxMsgAddr &)
{
    ORX_LOG_INFO("Media State Notify.SessionID:%s", m_strSessionID.c_str());
    m_nAudioOn = (msg.m_nState & 0x1) ? 1 : 0;
    m_nVideoOn = (msg.m_nState & 0x2) ? 1 : 0;
    m_nAnnouncePending = 1;
    AnnounceIfNecessary();  // the cache is always empty here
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

void CPublisher::OnFrame(void *block, bool video)
{
    if (!block)
        return;
    const auto *frame = static_cast<const CEncodedFrame *>(block);
    // The payload must lie inside the block it came in.
    const bool inside = RcIsBlock(block) && frame->m_pData >= static_cast<const uint8_t *>(block) &&
                        static_cast<uint64_t>(frame->m_pData - static_cast<const uint8_t *>(block)) + frame->m_nOffset +
                                frame->m_nLength <=
                            RcGetSize(block);
    if (m_nDeactivated.load() == 0 && inside) {
        m_nFrameTimeStamp = frame->m_nTimeStamp;
        m_nFrameCaptureMs = frame->m_nCaptureMs;
        m_bFrameKey = frame->m_nFrameType <= 2 ? 1 : 0;
        m_bFrameVideo = video ? 1 : 0;
        if (video) {
            IncQosStatItemValue(2, 1);
            m_pPacketizer->PackVideo(frame->Payload(), frame->m_nLength, frame->m_nTimeStamp, m_bFrameKey != 0,
                                     block);
        } else {
            m_pPacketizer->PackAudio(frame->Payload(), frame->m_nLength, frame->m_nTimeStamp, block);
        }
    } else if (!inside) {
        ORX_LOG_ERROR("[%p] SessionID[%s], encoded frame outside its block, dropped", static_cast<void *>(this),
                      m_strSessionID.c_str());
    }
    RcRelease(block);
}

uint8_t *CPublisher::PacketSpace(size_t length)
{
    if (m_pPending) {
        ORX::FreeOrxMsg(m_pPending);
        m_pPending = nullptr;
    }
    if (!(m_nPublishFlags.load() & PUBLISH_TO_RECORDER))
        return nullptr;
    m_pPending = CQvfRtpPacket::NewMsg(static_cast<uint32_t>(length), CQvfRtpPacket::VIDEO, GetTaskType(),
                                       GetTaskID(), RecorderAddr(), &m_pPendingBytes);
    if (!m_pPending) {
        ORX_LOG_ERROR("[%p] SessionID[%s], send rtp pack failed", static_cast<void *>(this), m_strSessionID.c_str());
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
    if (!(m_nPublishFlags.load() & PUBLISH_TO_RECORDER) || !data) {
        if (m_pPending)
            ORX::FreeOrxMsg(m_pPending);
        m_pPending = nullptr;
        return;
    }
    if (!m_pPending || data != m_pPendingBytes) {
        // A packet built elsewhere: one copy into its message.
        if (m_pPending)
            ORX::FreeOrxMsg(m_pPending);
        m_pPending = CQvfRtpPacket::NewMsg(length, packetType, GetTaskType(), GetTaskID(), RecorderAddr(),
                                           &m_pPendingBytes);
        if (!m_pPending) {
            ORX_LOG_ERROR("[%p] SessionID[%s], send rtp pack failed", static_cast<void *>(this),
                          m_strSessionID.c_str());
            return;
        }
        std::memcpy(m_pPendingBytes, data, length);
    }
    SendPending(length, packetType);
}

void CPublisher::SendPending(uint32_t length, uint32_t packetType)
{
    COrxMsg *msg = m_pPending;
    m_pPending = nullptr;
    uint8_t *head = m_pPendingBytes - CQvfRtpPacket::HEAD_BYTES;
    PutBe32(head, length);
    PutBe32(head + 4, packetType);
    if (SendOrxMessage(msg, true) != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%s], send rtp pack failed", static_cast<void *>(this), m_strSessionID.c_str());
        ORX::FreeOrxMsg(msg);
    }
}

void CPublisher::FreeLeftBlock(const COrxMsgBlock &block)
{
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
    if (!rtp || length < 13)
        return 0;
    uint32_t head = 12;
    if (rtp[0] & 0x10) {
        if (length < 16)
            return 0;
        head = 16 + 4 * (static_cast<uint32_t>(rtp[14]) << 8 | rtp[15]);
    }
    if (head >= length)
        return 0;
    const uint8_t *p = rtp + head;
    const uint32_t left = length - head;
    if (m_pPacketizer->IsHevc()) {
        const uint8_t type = (p[0] >> 1) & 0x3F;
        if (type != 49)
            return type;
        if (left < 3)
            return 0;
        isFragment = 1;
        isStart = (p[2] & 0x80) ? 1 : 0;
        return p[2] & 0x3F;
    }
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
    return m_pPacketizer->IsHevc() ? nalType >= 16 && nalType <= 40 : nalType >= 5 && nalType <= 23;
}

bool CPublisher::IsPacketTooLater(const CRtpPkt &pkt, int64_t limitMs) const
{
    return tbasic_get_system_time_millis() - pkt.m_nCaptureMs > limitMs;
}

// ---------------------------------------------------------------- statistics

void CPublisher::EnableQos(bool enable)
{
    if (enable && !m_bQos)
        ResetQosStatItems(tbasic_get_system_time_millis(), false);
    m_bQos = enable;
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
    m_qos[6] = m_qos[3];
    m_qos[5] = m_qos[4];
    m_qos[7] = now;
    m_qos[8] = QOS_RESET_RATE;
    m_qos[0] = m_qos[1] = m_qos[2] = 0;
}

int64_t CPublisher::CalcQosStatConsumedSize()
{
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    return m_qos[6] - m_qos[3] - m_qos[1] + m_qos[0];
}

int64_t CPublisher::CalcResendDataSize()
{
    std::lock_guard<std::recursive_mutex> g(m_statLock);
    return m_qos[4] - m_qos[5];
}
