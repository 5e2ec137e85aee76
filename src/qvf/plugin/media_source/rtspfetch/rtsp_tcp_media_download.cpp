#include "qvf/plugin/media_source/rtspfetch/rtsp_tcp_media_download.h"

#include <cstring>

#include "orx/log/orx_log.h"
#include "orx/protocol/rtsp/orx_rtsp_handler.h"
#include "qvf/plugin/media_source/rtspfetch/rtspfetch_service.h"

namespace {

void PutU16(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

void PutU32(unsigned char *p, uint32_t v)
{
    PutU16(p, v >> 16);
    PutU16(p + 2, v);
}

const char kCname[] = "kv@20130729_123";

} // namespace

CRtspTcpMediaDownload::CRtspTcpMediaDownload(CRtspfetchService *service, COrxRtspHandler *handler)
    : m_nVideoRtcpChannel(NO_CHANNEL), m_nAudioRtcpChannel(NO_CHANNEL), m_nVideoSsrc(0), m_nAudioSsrc(0),
      m_bReportsOn(0), m_nSessionId(0), m_nCryptoSession(0), m_nReceivedBytes(0), m_pHandler(handler),
      m_pService(service)
{
}

CRtspTcpMediaDownload::~CRtspTcpMediaDownload() { Release(); }

void CRtspTcpMediaDownload::SetMediaInfo(const CVideoMediaInfo &video, const CAudioMediaInfo &audio)
{
    m_videoInfo = video;
    m_audioInfo = audio;
}

int CRtspTcpMediaDownload::Init() { return 0; }

void CRtspTcpMediaDownload::Release()
{
    ORX_LOG_INFO("[%p] SessionID[%d] CRtspTcpMediaSource::Release rtsp service[%p] CancelTimer", this, m_nSessionId,
                 static_cast<void *>(m_pService));
    if (m_pService && IsValidTimerHandler())
        m_pService->CancelTimer(this);
    m_bReportsOn = 0;
}

void CRtspTcpMediaDownload::OnRtpPacket(const char *packet, uint32_t length, bool video)
{
    (void)packet;
    (void)video;
    m_nReceivedBytes += length;
}

void CRtspTcpMediaDownload::BuildReceiverReport(uint8_t channel, uint32_t ssrc, unsigned char out[RECEIVER_REPORT_BYTES])
{
    std::memset(out, 0, RECEIVER_REPORT_BYTES);
    out[0] = '$';
    out[1] = channel;
    PutU16(out + 2, RECEIVER_REPORT_BYTES - 4);
    out[4] = 0x81;  // version 2, one report block
    out[5] = 201;   // receiver report
    PutU16(out + 6, 7);
    PutU32(out + 8, ssrc + 1);
    PutU32(out + 12, ssrc);
    out[17] = out[18] = out[19] = 0xFF;  // cumulative lost unknown
    out[36] = 0x81;                      // version 2, one chunk
    out[37] = 202;                       // source description
    PutU16(out + 38, 6);
    PutU32(out + 40, ssrc + 1);
    out[44] = 1;  // CNAME
    out[45] = sizeof kCname - 1;
    std::memcpy(out + 46, kCname, sizeof kCname - 1);
}

void CRtspTcpMediaDownload::SendReport(uint8_t channel, uint32_t ssrc)
{
    if (!m_pHandler)
        return;
    unsigned char report[RECEIVER_REPORT_BYTES];
    BuildReceiverReport(channel, ssrc, report);
    m_pHandler->SendOrxRtspHandlerMessage(reinterpret_cast<const char *>(report), RECEIVER_REPORT_BYTES);
}

int CRtspTcpMediaDownload::OnTimeOut()
{
    if (!m_bReportsOn)
        return 0;
    if (m_nVideoRtcpChannel != NO_CHANNEL)
        SendReport(m_nVideoRtcpChannel, m_nVideoSsrc);
    if (m_nAudioRtcpChannel != NO_CHANNEL)
        SendReport(m_nAudioRtcpChannel, m_nAudioSsrc);
    return 0;
}
