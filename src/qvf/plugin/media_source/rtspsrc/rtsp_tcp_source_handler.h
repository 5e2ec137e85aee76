// CRtspTcpSourceHanler: the RTSP connection handler of an RTSP source. Interleaved packets are
// sorted by channel into the media source's video and audio RTP and RTCP; the service writes
// the channels from each SETUP. The media source is not owned. Runs on the service's thread.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSP_TCP_SOURCE_HANDLER_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSP_TCP_SOURCE_HANDLER_H_

#include <cstdint>

#include "orx/protocol/rtsp/orx_rtsp_handler.h"
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_export.h"

class CRtspsrcMediaSource;
class COrxClientRtspService;

class RTSPSRC_API CRtspTcpSourceHanler : public COrxClientRtspHandler {
public:
    CRtspTcpSourceHanler(COrxClientRtspService *service, ACE_HANDLE socket);
    ~CRtspTcpSourceHanler() override {}

    void SetMediaSource(CRtspsrcMediaSource *source) { m_pSource = source; }
    CRtspsrcMediaSource *GetMediaSource() const { return m_pSource; }

    uint8_t m_nVideoRtpChannel;
    uint8_t m_nVideoRtcpChannel;
    uint8_t m_nAudioRtpChannel;
    uint8_t m_nAudioRtcpChannel;

protected:
    int ProcessRtp(uint8_t channel, const char *data, uint16_t length) override;

private:
    CRtspsrcMediaSource *m_pSource;
};

#endif
