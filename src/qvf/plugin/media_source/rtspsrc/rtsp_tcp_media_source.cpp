/*
 * Adds periodic RTCP receiver reports to a demuxer whose media shares the RTSP connection. Start
 * sets a repeating service timer, each tick runs SendReports, and that writes one frame per track
 * through the connection handler. Release or the destructor cancels the timer, which points back
 * at this object and must not outlive it.
 */
#include "qvf/plugin/media_source/rtspsrc/rtsp_tcp_media_source.h"

#include "orx/log/orx_log.h"
#include "orx/protocol/rtsp/orx_rtsp_handler.h"
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_service.h"
#include "qvf/rtsp_session/rtsp_session_parse.h"

CRtspTcpMediaSource::CRtspTcpMediaSource(CRtspsrcService *service, COrxRtspHandler *handler)
    : m_timer(this), m_pHandler(handler), m_pRtspService(service)
{
    SetService(service);
}

CRtspTcpMediaSource::~CRtspTcpMediaSource() { CancelReports(); }

void CRtspTcpMediaSource::CancelReports()
{
    if (m_pRtspService && m_timer.IsValidTimerHandler())
        m_pRtspService->CancelTimer(&m_timer);
}

int CRtspTcpMediaSource::Start()
{
    // The flag keeps a repeated Start from restarting the report interval; Release clears it.
    if (m_bReportStarted)
        return 0;
    m_bReportStarted = true;
    CancelReports();
    if (m_pRtspService)
        m_pRtspService->SetTimer(&m_timer, REPORT_TICKS, true);
    return 0;
}

void CRtspTcpMediaSource::SendReports()
{
    // Without a handler the tick does nothing but the timer runs on, so reports resume after
    // SetHandler.
    if (!m_bReportStarted || !m_pHandler)
        return;
    unsigned char report[rtspsession::RECEIVER_REPORT_BYTES];
    if (m_nVideoRtcpChannel != NO_CHANNEL) {
        rtspsession::BuildReceiverReport(m_nVideoRtcpChannel, m_nVideoSsrc, report);
        m_pHandler->SendOrxRtspHandlerMessage(reinterpret_cast<const char *>(report), sizeof report);
    }
    // The handler is tested again in case the video send led to DetachHandler.
    if (m_nAudioRtcpChannel != NO_CHANNEL && m_pHandler) {
        rtspsession::BuildReceiverReport(m_nAudioRtcpChannel, m_nAudioSsrc, report);
        m_pHandler->SendOrxRtspHandlerMessage(reinterpret_cast<const char *>(report), sizeof report);
    }
}

void CRtspTcpMediaSource::Release()
{
    ORX_LOG_INFO("[%p] SessionID[%d] CRtspTcpMediaSource::Release rtsp service[%p] CancelTimer",
                 static_cast<void *>(this), static_cast<int>(m_nSessionId), static_cast<void *>(m_pRtspService));
    CancelReports();
    m_bReportStarted = false;
    // The base runs last, once no tick can reach this object.
    CMediaSourceDemuxer::Release();
}
