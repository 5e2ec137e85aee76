// CRtspTcpDownloadHanler: the connection handler of one download. Interleaved frames are
// sorted by channel: video and audio RTP go to the media object (the handler's media sink),
// RTCP is checked and walked for a BYE, which marks the download's stream as ended, detaches
// the media object and closes the connection.
//
// The service makes one handler per connection and writes its channels from each SETUP. The
// media object is not owned. Runs on the service's reactor thread only.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTSPFETCH_RTSP_TCP_DOWNLOAD_HANDLER_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTSPFETCH_RTSP_TCP_DOWNLOAD_HANDLER_H_

#include <cstdint>

#include "orx/protocol/rtsp/orx_rtsp_handler.h"
#include "qvf/plugin/media_source/rtspfetch/rtspfetch_export.h"

class CRtspfetchService;
class CRtspTcpMediaDownload;

class RTSPFETCH_API CRtspTcpDownloadHanler : public COrxClientRtspHandler {
public:
    enum { RTCP_HEAD = 8, RTCP_SR = 200, RTCP_LAST_TYPE = 204 };

    CRtspTcpDownloadHanler(CRtspfetchService *service, ACE_HANDLE socket);
    ~CRtspTcpDownloadHanler() override {}

    void SetMediaSink(CRtspTcpMediaDownload *media) { m_pMedia = media; }
    CRtspTcpMediaDownload *GetMediaSink() const { return m_pMedia; }

    uint8_t m_nVideoRtpChannel;
    uint8_t m_nVideoRtcpChannel;
    uint8_t m_nAudioRtpChannel;
    uint8_t m_nAudioRtcpChannel;

protected:
    int ProcessRtp(uint8_t channel, const char *data, uint16_t length) override;

private:
    void OnRtcp(uint8_t channel, const unsigned char *data, uint16_t length);

    CRtspfetchService *m_pFetch;
    CRtspTcpMediaDownload *m_pMedia;
};

#endif
