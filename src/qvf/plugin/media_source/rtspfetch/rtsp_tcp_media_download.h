// CRtspTcpMediaDownload: the media object of a download service. The connection handler hands
// it every interleaved RTP packet; it counts the received bytes for the service's one-second
// size notice and sends RTCP receiver reports on the connection every 10 seconds once the
// service turns them on.
//
// One object per service, made at the first SETUP and reused by later downloads: Init starts
// the media path of a download, Release ends it (harmless twice), ClearHandler forgets a
// connection that is gone. The object does not own its handler or service.
//
// Threads: everything runs on the service's reactor thread; nothing here locks.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTSPFETCH_RTSP_TCP_MEDIA_DOWNLOAD_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTSPFETCH_RTSP_TCP_MEDIA_DOWNLOAD_H_

#include <cstdint>

#include "orx/msg/orx_msg.h"
#include "orx/service/orx_timer.h"
#include "platform/mediautil/mediautil.h"
#include "qvf/plugin/media_source/rtspfetch/rtspfetch_export.h"

class COrxRtspHandler;
class CRtspfetchService;

class RTSPFETCH_API CRtspTcpMediaDownload : public COrxServiceTimerHandler {
public:
    enum { NO_CHANNEL = 0xFF, RECEIVER_REPORT_BYTES = 64, REPORT_TICKS = 10 };

    CRtspTcpMediaDownload(CRtspfetchService *service, COrxRtspHandler *handler);
    ~CRtspTcpMediaDownload() override;
    CRtspTcpMediaDownload(const CRtspTcpMediaDownload &) = delete;
    CRtspTcpMediaDownload &operator=(const CRtspTcpMediaDownload &) = delete;

    // Receiver reports, when they are on.
    int OnTimeOut() override;
    // The connection is gone: no more reports.
    virtual void ClearHandler() { m_pHandler = nullptr; }
    void SetHandler(COrxRtspHandler *handler) { m_pHandler = handler; }
    COrxRtspHandler *GetHandler() const { return m_pHandler; }

    // Copies the session description's tracks.
    void SetMediaInfo(const CVideoMediaInfo &video, const CAudioMediaInfo &audio);
    // Starts the media path of one download: 0, or -1.
    int Init();
    // Ends the media path: cancels the report timer and drops what the download held.
    void Release();

    // One RTP packet of the video or the audio track (a view into the receive buffer).
    void OnRtpPacket(const char *packet, uint32_t length, bool video);

    // Bytes of RTP since the last call; the count starts again at 0.
    uint32_t TakeReceivedBytes()
    {
        uint32_t n = m_nReceivedBytes;
        m_nReceivedBytes = 0;
        return n;
    }

    // Builds the 64-byte interleaved receiver report (with its SDES CNAME) of a track.
    static void BuildReceiverReport(uint8_t channel, uint32_t ssrc, unsigned char out[RECEIVER_REPORT_BYTES]);

    const CVideoMediaInfo &GetVideoInfo() const { return m_videoInfo; }
    const CAudioMediaInfo &GetAudioInfo() const { return m_audioInfo; }

    uint8_t m_nVideoRtcpChannel;
    uint8_t m_nAudioRtcpChannel;
    uint32_t m_nVideoSsrc;
    uint32_t m_nAudioSsrc;
    uint8_t m_bReportsOn;  // set by the service after the first PLAY answer
    uint32_t m_nSessionId;
    uint32_t m_nCryptoSession;  // non-zero: frames go through the crypto module

private:
    void SendReport(uint8_t channel, uint32_t ssrc);

    CVideoMediaInfo m_videoInfo;
    CAudioMediaInfo m_audioInfo;
    uint32_t m_nReceivedBytes;
    COrxRtspHandler *m_pHandler;
    CRtspfetchService *m_pService;
};

#endif
