// CRtspTcpMediaSource: the media source of a stream whose RTP travels inside the RTSP
// connection. The demuxer does the media; this adds the receiver reports: once started, every
// 10 ticks one 64-byte '$' frame (RR + SDES, sender SSRC = the server's SSRC + 1) per track
// that has an RTCP channel, video first, through the connection handler while there is one.
//
// The service and the connection handler are not owned; DetachHandler forgets a handler that
// is gone. Runs on the service's task thread.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSP_TCP_MEDIA_SOURCE_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSP_TCP_MEDIA_SOURCE_H_

#include <cstdint>

#include "orx/service/orx_timer.h"
#include "qvf/lib/mediademux/media_source_demux.h"
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_export.h"

class COrxRtspHandler;
class CRtspsrcService;

class RTSPSRC_API CRtspTcpMediaSource : public CMediaSourceDemuxer {
public:
    enum { NO_CHANNEL = 0xFF, REPORT_TICKS = 10 };

    CRtspTcpMediaSource(CRtspsrcService *service, COrxRtspHandler *handler);
    ~CRtspTcpMediaSource() override;

    void Release() override;
    int Start() override;
    void DetachHandler() override { m_pHandler = nullptr; }
    void SetHandler(COrxRtspHandler *handler) { m_pHandler = handler; }
    COrxRtspHandler *GetHandler() const { return m_pHandler; }

    // One report per track with a channel (the timer's work).
    void SendReports();

    uint8_t m_nVideoRtcpChannel = NO_CHANNEL;
    uint8_t m_nAudioRtcpChannel = NO_CHANNEL;
    uint32_t m_nVideoSsrc = 0;
    uint32_t m_nAudioSsrc = 0;

private:
    class ReportTimer : public COrxServiceTimerHandler {
    public:
        explicit ReportTimer(CRtspTcpMediaSource *owner) : m_pOwner(owner) {}
        int OnTimeOut() override
        {
            m_pOwner->SendReports();
            return 0;
        }

    private:
        CRtspTcpMediaSource *m_pOwner;
    };

    void CancelReports();

    ReportTimer m_timer;
    COrxRtspHandler *m_pHandler;
    CRtspsrcService *m_pRtspService;
};

#endif
