#include "qvf/plugin/broadcast/udp_source_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <vector>

#include <ace/OS_NS_stdlib.h>

#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/rtc_common/encoded_frame.h"

namespace {

const int kTraceLevel = 48;

// The same line to the trace and to the platform log at INFO.
#define USS_TRACE_LOG(fmt, ...)                         \
    do {                                                \
        tbaisc_printf(kTraceLevel, fmt, ##__VA_ARGS__); \
        ORX_LOG_INFO(fmt, ##__VA_ARGS__);               \
    } while (0)

// A packetizer that builds every packet 8 bytes into its own buffer, so the link header goes in
// front of the packet without a copy.
template <class Base> class CHeadRoomPacketizer : public Base {
public:
    CHeadRoomPacketizer(uint32_t videoType, uint32_t audioType) : Base(0, videoType, audioType) {}

protected:
    ~CHeadRoomPacketizer() override {}
    uint8_t *PacketSpace(size_t length) override
    {
        if (m_room.size() < length + CUDPSourceHandler::HEADER_BYTES)
            m_room.resize(length + CUDPSourceHandler::HEADER_BYTES);
        return m_room.data() + CUDPSourceHandler::HEADER_BYTES;
    }

private:
    std::vector<uint8_t> m_room = std::vector<uint8_t>(RTP_MAX_PACKET + 64 + CUDPSourceHandler::HEADER_BYTES);
};

// The audio types whose payload type the packetizer knows; others keep its default.
uint32_t PacketizerAudioType(uint32_t audioType)
{
    switch (audioType) {
    case 1:
    case 12:
    case 2:
    case 3:
        return audioType;
    default:
        return 0;
    }
}

// The frame's payload lies inside the block it came in.
bool FrameInsideBlock(const void *block)
{
    if (!RcIsBlock(block) || RcGetSize(const_cast<void *>(block)) < sizeof(CEncodedFrame))
        return false;
    const auto *frame = static_cast<const CEncodedFrame *>(block);
    const auto *base = static_cast<const uint8_t *>(block);
    return frame->m_pData >= base &&
           static_cast<uint64_t>(frame->m_pData - base) + frame->m_nOffset + frame->m_nLength <=
               RcGetSize(const_cast<void *>(block));
}

} // namespace

CUDPSourceService::CUDPSourceService()
    : m_strLocalIP("0.0.0.0"),
      m_nPort(DEFAULT_PORT),
      m_nKcpConv(0),
      m_nEncrypt(0),
      m_nAudioFrameLogTick(0),
      m_nVideoFrameLogTick(0),
      m_bVideoKeyFrame(false),
      m_uiAddr(0, 0, 0, 0),
      m_nDemuxCheckTick(0),
      m_nQosTick(0),
      m_pPacketizer(nullptr),
      m_bPacketizerEncrypted(false),
      m_bTimerRunning(false)
{
    if (COrxConfigure *conf = COrxConfigure::LazyInstance()) {
        int value = 0;
        if (conf->GetOrxProfileInt("QVF_BROADCAST_LISTEN_PORT", value) == 0)
            m_nPort = value;
    }
}

CUDPSourceService::~CUDPSourceService()
{
    CloseAllSenders();
    if (m_pPacketizer)
        m_pPacketizer->Release();
}

int CUDPSourceService::OnInit()
{
    ORX_LOG_WARNING("CUDPSourceService::OnInit tick[%u]", TuGetTickCount());
    const int rc = CMsecTimerTask<COrxService>::OnInit();
    m_cryptoAddr = Here(CRYPTO_TASK_TYPE, 1);
    return rc;
}

int CUDPSourceService::OnExit()
{
    StopTimer();
    m_mapPlaySource.clear();
    CloseAllSenders();
    return CMsecTimerTask<COrxService>::OnExit();
}

COrxMsgAddr CUDPSourceService::Here(short taskType, short taskId) const
{
    const COrxMsgAddr self;
    return COrxMsgAddr(self.GetNodeType(), self.GetNodeID(), taskType, taskId);
}

template <class T> int CUDPSourceService::Send(const T &rec, const COrxMsgAddr &to)
{
    const int rc = SendTypedMsg(this, rec, to);
    if (rc != 0)
        ORX_LOG_WARNING("%p send orx message failed, task type:%d, task id:%d, msg type:%d", static_cast<void *>(this),
                        to.GetTaskType(), to.GetTaskID(), static_cast<int>(T::kMsgType));
    return rc;
}

int CUDPSourceService::OnOrxServiceMessage(COrxMsg *msg)
{
    const int type = msg->GetMsgType();
    const COrxMsgAddr from = msg->GetSrcMsgAddr();
    bool known = false;
    const int rc = QVF_MSG::ServeOrxMsg<CCmMsgDecryptRsp, CInitMediaRsp, CResetStreamReq, CStopPlayRsp,
                                        CPlayLanUDPStreamReq, CQvfPublishInitNotify, CQvfLanUDPPublishStopped,
                                        CQvfStartStreamReq, CStopPublishToLanViewerReq, CPublishToLanViewerReq>(
        msg, [&](auto &rec) {
            known = true;
            return OnOrxService(rec, from);
        });
    // A type of none of them, or a body that did not decode.
    if (!known && type != ORX_MSG_TYPE_QUERY)
        return -1;
    return rc;
}

// ---------------------------------------------------------------- viewing side (not built yet)

int CUDPSourceService::OnOrxService(CCmMsgDecryptRsp &, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CUDPSourceService: decrypted media without a play session");
    return 0;
}

int CUDPSourceService::OnOrxService(CInitMediaRsp &, const COrxMsgAddr &) { return 0; }

int CUDPSourceService::OnOrxService(CResetStreamReq &, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CUDPSourceService: stream reset without a play session");
    return 0;
}

int CUDPSourceService::OnOrxService(CStopPlayRsp &, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CUDPSourceService: play stop without a play session");
    return 0;
}

int CUDPSourceService::OnOrxService(CPlayLanUDPStreamReq &, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CUDPSourceService: LAN play sessions are not served here");
    return 0;
}

int CUDPSourceService::OnOrxService(CQvfPublishInitNotify &rec, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CUDPSourceService: announcement of %s not played", rec.m_strIP.c_str());
    return 0;
}

int CUDPSourceService::OnUDPMediaMsg(uint32_t, const uint8_t *, uint32_t, uintptr_t) { return 0; }

// ---------------------------------------------------------------- publishing side

int CUDPSourceService::OnOrxService(CQvfStartStreamReq &rec, const COrxMsgAddr &from)
{
    m_streamParams = rec.m_rtcStreamParams;
    m_nEncrypt = rec.m_nEncrypt;
    Send(CQvfStartStreamRsp(), from);
    if (m_pPacketizer)
        m_pPacketizer->Release();
    const uint32_t audioType = PacketizerAudioType(m_streamParams.m_nAudioType);
    if (m_nEncrypt != 0)
        m_pPacketizer = new CHeadRoomPacketizer<CCMPacketizer>(m_streamParams.m_nVideoType, audioType);
    else
        m_pPacketizer = new CHeadRoomPacketizer<CRtpPacketizer>(m_streamParams.m_nVideoType, audioType);
    m_bPacketizerEncrypted = m_pPacketizer && m_nEncrypt != 0;
    return 0;
}

int CUDPSourceService::CreateSocket() { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

CUDPSourceHandler *CUDPSourceService::OpenSendHandler(const COrxString &ip, int32_t port, int32_t conv)
{
    // The address and port come from a peer: a conversation goes nowhere else than a real one.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1)
        return nullptr;
    const int sock = CreateSocket();
    if (sock < 0)
        return nullptr;
    CUDPSourceHandler *handler =
        CUDPSourceHandler::Create(this, sock, static_cast<uint32_t>(conv), 0, CUDPSourceHandler::SEND_BUFFER);
    if (!handler)
        return nullptr;
    handler->SetServer(false);
    handler->SetContext(reinterpret_cast<uintptr_t>(handler));
    // The result is not checked: an unreachable viewer shows as unacknowledged data.
    ::connect(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    if (RegistHandler(handler, ORX_READ_MASK) != 0) {
        // No conversation runs without its input.
        ORX_LOG_ERROR("CUDPSourceService cannot watch the socket to %s:%d", ip.c_str(), port);
        handler->ReleaseServiceHandler();
        return nullptr;
    }
    return handler;
}

void CUDPSourceService::CloseHandler(CUDPSourceHandler *&handler)
{
    if (!handler)
        return;
    UnRegistHandler(handler, ORX_ALL_EVENTS_MASK);
    handler->ReleaseServiceHandler();
    handler = nullptr;
}

void CUDPSourceService::CloseSender(SenderInfo &sender)
{
    CloseHandler(sender.m_pAudioHandler);
    CloseHandler(sender.m_pVideoHandler);
}

void CUDPSourceService::CloseAllSenders()
{
    for (auto &entry : m_mapSender)
        CloseSender(entry.second);
    m_mapSender.clear();
}

void CUDPSourceService::RestartTimer()
{
    CancelMsecTimer(this);
    SetMsecTimer(this, TIMER_TICKS, true);
    m_bTimerRunning = true;
}

void CUDPSourceService::StopTimer()
{
    CancelMsecTimer(this);
    m_bTimerRunning = false;
}

int CUDPSourceService::OnOrxService(CPublishToLanViewerReq &rec, const COrxMsgAddr &)
{
    auto old = m_mapSender.find(rec.m_strViewerIP);
    if (old != m_mapSender.end()) {
        CloseSender(old->second);
        m_mapSender.erase(old);
    }
    CUDPSourceHandler *audio = OpenSendHandler(rec.m_strViewerIP, rec.m_nAudioPort, rec.m_nAudioConv);
    if (audio)
        USS_TRACE_LOG("CUDPSourceService connect audio %s:%d, handler %p, kcp id %d, tick[%u]",
                      rec.m_strViewerIP.c_str(), rec.m_nAudioPort, static_cast<void *>(audio), rec.m_nAudioConv,
                      TuGetTickCount());
    CUDPSourceHandler *video = OpenSendHandler(rec.m_strViewerIP, rec.m_nVideoPort, rec.m_nVideoConv);
    if (video) {
        m_nQosTick = TuGetTickCount();
        USS_TRACE_LOG("CUDPSourceService connect %s:%d, handler %p, kcp id %d, tick[%u]", rec.m_strViewerIP.c_str(),
                      rec.m_nVideoPort, static_cast<void *>(video), rec.m_nVideoConv, TuGetTickCount());
    }
    if (!audio || !video) {
        CloseHandler(audio);
        CloseHandler(video);
        ORX_LOG_ERROR("cannot create send handler to viewer %s:%d:%d, kcp %d,%d", rec.m_strViewerIP.c_str(),
                      rec.m_nAudioPort, rec.m_nVideoPort, rec.m_nAudioConv, rec.m_nVideoConv);
        return 0;
    }
    SenderInfo &sender = m_mapSender[rec.m_strViewerIP];
    sender.m_pAudioHandler = audio;
    sender.m_pVideoHandler = video;
    RestartTimer();

    CQvfPublishInitNotify notify;
    notify.m_nFps = m_streamParams.m_nFps;
    notify.m_nSrcWidth = m_streamParams.m_nSrcWidth;
    notify.m_nSrcHeight = m_streamParams.m_nSrcHeight;
    notify.m_nBitRate = m_streamParams.m_nBitRate;
    notify.m_nVideoType = m_nEncrypt != 0 ? static_cast<uint32_t>(VIDEO_TYPE_ENCRYPTED) : m_streamParams.m_nVideoType;
    notify.m_nVideoSample = m_streamParams.m_nVideoSample;
    notify.m_nAudioType = m_streamParams.m_nAudioType;
    notify.m_nBitsPerSample = m_streamParams.m_nBitsPerSample;
    notify.m_nChannel = m_streamParams.m_nChannel;
    notify.m_nAudioSample = m_streamParams.m_nAudioSample;
    notify.m_strIP = rec.m_strViewerIP;
    notify.m_nAudioPort = rec.m_nAudioPort;
    notify.m_nVideoPort = rec.m_nVideoPort;
    notify.m_nEncryptSessionID = m_nEncrypt;
    Send(notify, Here(CLIENT_TASK_TYPE, 1));
    Send(CQvfSetSynPoint(), Here(CAPTURE_TASK_TYPE, 1));
    USS_TRACE_LOG("Send CQvfPublishInitNotify to client, then send to viewer %s:%d:%d, kcp %d,%d, encrypt %d",
                  rec.m_strViewerIP.c_str(), rec.m_nAudioPort, rec.m_nVideoPort, rec.m_nAudioConv, rec.m_nVideoConv,
                  static_cast<int>(m_nEncrypt));
    return 0;
}

int CUDPSourceService::OnOrxService(CStopPublishToLanViewerReq &rec, const COrxMsgAddr &)
{
    auto it = m_mapSender.find(rec.m_strViewerIP);
    if (it != m_mapSender.end()) {
        CloseSender(it->second);
        m_mapSender.erase(it);
    }
    if (m_mapSender.empty() && m_mapPlaySource.empty())
        StopTimer();
    return 0;
}

int CUDPSourceService::OnOrxService(CQvfLanUDPPublishStopped &rec, const COrxMsgAddr &)
{
    if (rec.m_bActive) {
        // A remote publisher stopped: the viewing side's.
        ORX_LOG_INFO("CUDPSourceService: remote publisher %s stopped", rec.m_strSessionID.c_str());
        return 0;
    }
    USS_TRACE_LOG("CUDPSourceService receive CQvfLanUDPPublishStopped from capture, ip: %s, tick[%u]",
                  rec.m_strSessionID.c_str(), TuGetTickCount());
    Send(rec, Here(SERVER_TASK_TYPE, 1));
    CQvfLanUDPPublishStopped notice = rec;
    for (auto &entry : m_mapSender) {
        notice.m_strSessionID = entry.first;
        Send(notice, Here(CLIENT_TASK_TYPE, 1));
        CloseSender(entry.second);
    }
    m_mapSender.clear();
    return 0;
}

// ---------------------------------------------------------------- frames and packets

int CUDPSourceService::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    if (!msg || (msg->GetMsgType() != static_cast<int>(CTRL_VIDEO_FRAME) &&
                 msg->GetMsgType() != static_cast<int>(CTRL_AUDIO_FRAME)))
        return CMsecTimerTask<COrxService>::OnCtrlMsg(msg);
    OnFrame(msg->GetData(), msg->GetMsgType() == static_cast<int>(CTRL_VIDEO_FRAME));
    return 0;
}

void CUDPSourceService::OnFrame(void *block, bool video)
{
    if (!block)
        return;
    auto *frame = static_cast<CEncodedFrame *>(block);
    const uint32_t now = TuGetTickCount();
    uint32_t &logTick = video ? m_nVideoFrameLogTick : m_nAudioFrameLogTick;
    if (now - logTick > FRAME_LOG_MS) {
        USS_TRACE_LOG("receve CEncodedFrame %s TimeStamp %u, viewer size %u", video ? "video" : "audio",
                      frame->m_nTimeStamp, static_cast<unsigned>(m_mapSender.size()));
        logTick = now;
    }
    if (!m_mapSender.empty() && FrameInsideBlock(block)) {
        if (video)
            for (auto &entry : m_mapSender)
                entry.second.m_sendStat.AddEncoded(static_cast<int>(frame->m_nLength));
        PackFrame(frame);
    }
    RcRelease(block);
}

void CUDPSourceService::PackFrame(CEncodedFrame *frame)
{
    if (!m_pPacketizer)
        return;
    if (frame->m_nFrameType != 0) {
        m_bVideoKeyFrame = frame->m_nFrameType == 1 || frame->m_nFrameType == 2;
        m_pPacketizer->PackVideoFrame(frame->Payload(), frame->m_nLength, frame->m_nTimeStamp, m_bVideoKeyFrame, this,
                                      frame);
    } else {
        m_pPacketizer->PackAudioFrame(frame->Payload(), frame->m_nLength, frame->m_nTimeStamp, m_bVideoKeyFrame, this,
                                      frame, frame->m_nAudioExt);
    }
}

void CUDPSourceService::OnRtpCallback(const uint8_t *packet, uint32_t length, uint16_t seq, uint32_t, uint32_t,
                                      void *frame)
{
    const auto *f = static_cast<const CEncodedFrame *>(frame);
    const bool video = f && f->m_nFrameType != 0;
    const uint32_t type = video ? CUDPSourceHandler::MSG_VIDEO_RTP : CUDPSourceHandler::MSG_AUDIO_RTP;
    // The packetizer built the packet HEADER_BYTES into its own buffer.
    uint8_t *message = const_cast<uint8_t *>(packet) - CUDPSourceHandler::HEADER_BYTES;
    const uint32_t total = length + CUDPSourceHandler::HEADER_BYTES;
    CUDPSourceHandler::WriteHeader(message, total, type);
    const uint32_t now = TuGetTickCount();
    for (auto &entry : m_mapSender) {
        SenderInfo &s = entry.second;
        uint32_t &logTick = video ? s.m_nVideoLogTick : s.m_nAudioLogTick;
        CUDPSourceHandler *handler = video ? s.m_pVideoHandler : s.m_pAudioHandler;
        if (now - logTick > FRAME_LOG_MS) {
            ORX_LOG_INFO("Send %s rtp to %s, seq %u, len %u, kcp %d", video ? "video" : "audio", entry.first.c_str(),
                         seq, total, static_cast<int>(handler->GetConv()));
            logTick = now;
        }
        handler->Send(message, total);
    }
}

// ---------------------------------------------------------------- link statistics and reports

CUDPSourceService::SenderInfo *CUDPSourceService::FindByVideoHandler(const CUDPSourceHandler *handler)
{
    for (auto &entry : m_mapSender)
        if (entry.second.m_pVideoHandler == handler)
            return &entry.second;
    return nullptr;
}

void CUDPSourceService::OnLinkOutput(CUDPSourceHandler *handler, int length, int xmit)
{
    if (SenderInfo *s = FindByVideoHandler(handler))
        s->m_sendStat.OnOutput(length, xmit);
}

void CUDPSourceService::OnLinkAcked(CUDPSourceHandler *handler, int length)
{
    if (SenderInfo *s = FindByVideoHandler(handler))
        s->m_sendStat.OnAcked(length);
}

void CUDPSourceService::OnLinkBlocked(CUDPSourceHandler *handler, int flag)
{
    if (flag < 0)
        return;
    if (SenderInfo *s = FindByVideoHandler(handler))
        s->m_sendStat.OnBacklog(flag != 0, TuGetTickCount());
}

int CUDPSourceService::OnUDPReportMsg(uint32_t type, const uint8_t *body, uint32_t length, uintptr_t context)
{
    const COrxString *ip = nullptr;
    SenderInfo *sender = nullptr;
    for (auto &entry : m_mapSender) {
        if (reinterpret_cast<uintptr_t>(entry.second.m_pAudioHandler) == context ||
            reinterpret_cast<uintptr_t>(entry.second.m_pVideoHandler) == context) {
            ip = &entry.first;
            sender = &entry.second;
            break;
        }
    }
    if (!sender)
        return -1;
    const uint32_t now = TuGetTickCount();
    tbaisc_printf(kTraceLevel, "tick %u, client receive from server %s, msg type %d, len %u", now, ip->c_str(),
                  static_cast<int>(type), length);
    if (type != CUDPSourceHandler::MSG_RECEIVER_REPORT) {
        tbaisc_printf(kTraceLevel, "client receive unknown type %d", static_cast<int>(type));
        return -1;
    }
    CRtcStreamStat stat;
    if (RtcDecodeStreamStat(body, length, stat)) {
        tbaisc_printf(kTraceLevel, "recv CRtcStreamStat tick %u, seq %u, ts %u, UpLinkReceived %u", now,
                      static_cast<uint32_t>(stat.number), static_cast<uint32_t>(stat.time),
                      static_cast<uint32_t>(stat.upR));
        sender->m_remoteStat.Push(stat, now);
    }
    return 0;
}

// ---------------------------------------------------------------- timer

int CUDPSourceService::OnTimeOut()
{
    const uint32_t now = TuGetTickCount();
    for (auto &entry : m_mapSender) {
        entry.second.m_pAudioHandler->Poll();
        entry.second.m_pVideoHandler->Poll();
    }
    // Strictly later: the sending statistics take a sample only when more than 2 s passed, so a
    // timer on time to the millisecond would never see one.
    if (now - m_nQosTick > QOS_MS) {
        if (!m_mapSender.empty())
            PostQos(now);
        m_nQosTick = now;
    }
    return 0;
}

void CUDPSourceService::PostQos(uint32_t now)
{
    auto *record = static_cast<uint32_t *>(ACE_OS::malloc(RTC_QOS_NOTICE_WORDS * sizeof(uint32_t)));
    if (!record)
        return;
    std::fill(record, record + RTC_QOS_NOTICE_WORDS, 0u);
    // The viewer with the lowest acknowledged rate: the stream must still reach it.
    const SenderInfo *slowest = nullptr;
    for (auto &entry : m_mapSender) {
        SenderInfo &s = entry.second;
        s.m_sendStat.Compute(now);
        const RtcQosEntry *e = s.m_sendStat.Latest();
        uint32_t diff[6] = {0, 0, 0, 0, 0, 0};
        s.m_remoteStat.Differences(now, 1.0f, diff);
        const uint32_t acked = e ? static_cast<uint32_t>(e->v[RTC_QOS_ACKED_RATE]) : 0;
        tbaisc_printf(kTraceLevel,
                      "qos tick %u, EncoderBitrate %u, AckedBitrate %u, LocalEstimated %u, plr %u, fps %u, "
                      "remote recvd %u, interval %u",
                      now, e ? static_cast<uint32_t>(e->v[RTC_QOS_ENCODED_RATE]) : 0, acked,
                      e ? static_cast<uint32_t>(e->v[RTC_QOS_SEND_RATE]) : 0,
                      e ? static_cast<uint32_t>(e->v[RTC_QOS_RETRANS_BYTES]) : 0,
                      e ? static_cast<uint32_t>(e->v[RTC_QOS_FRAME_RATE]) : 0, diff[1], diff[0]);
        const RtcQosEntry *chosen = slowest ? slowest->m_sendStat.Latest() : nullptr;
        if (!slowest || (e && (!chosen || acked < static_cast<uint32_t>(chosen->v[RTC_QOS_ACKED_RATE]))))
            slowest = &s;
    }
    if (const RtcQosEntry *e = slowest->m_sendStat.Latest()) {
        record[0] = static_cast<uint32_t>(e->v[RTC_QOS_ENCODED_RATE]);
        record[1] = static_cast<uint32_t>(e->v[RTC_QOS_ACKED_RATE]);
        record[2] = static_cast<uint32_t>(e->v[RTC_QOS_SEND_RATE]);
        record[3] = static_cast<uint32_t>(e->v[RTC_QOS_RETRANS_BYTES]);
        record[4] = static_cast<uint32_t>(e->v[RTC_QOS_FRAME_RATE]);
        record[6] = static_cast<uint32_t>(e->v[RTC_QOS_IDLE]);
    }
    slowest->m_remoteStat.Differences(now, 1.0f, record + 8);
    CAsyncCtrlMsg msg(CTRL_QOS_NOTICE, record);
    if (SendOrxMessage(&msg, COrxTypeIDPair(CAPTURE_TASK_TYPE, 1), true) != 0)
        ACE_OS::free(record);
}

// ---------------------------------------------------------------- factory

COrxService *CUDPServiceFactory::CreateOrxService()
{
    auto *service = new (std::nothrow) CUDPSourceService;
    if (!service)
        return nullptr;
    service->SetTaskType(15281);
    service->SetTaskID(++m_nCount);
    return service;
}
