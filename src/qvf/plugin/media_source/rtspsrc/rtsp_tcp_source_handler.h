// CRtspTcpSourceHanler: the RTSP connection handler of an RTSP source. Interleaved frames are
// sorted by channel: video and audio RTP go to the media source's InputRtp, RTCP is checked and
// walked for a BYE, which ends the stream of the handler's media session (reported with that
// id, the one the service looks sessions up by), detaches the media source and closes the
// connection. The service writes the channels and the media session id from each SETUP.
//
// The media source is not owned. Runs on the service's thread.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSP_TCP_SOURCE_HANDLER_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSP_TCP_SOURCE_HANDLER_H_

#include <cstdint>

#include "orx/protocol/rtsp/orx_rtsp_handler.h"
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_export.h"

class CMediaSourceDemuxer;
class COrxClientRtspService;
class IRtspsrcService;

class RTSPSRC_API CRtspTcpSourceHanler : public COrxClientRtspHandler {
public:
    CRtspTcpSourceHanler(COrxClientRtspService *service, ACE_HANDLE socket);
    ~CRtspTcpSourceHanler() override {}

    void SetMediaSource(CMediaSourceDemuxer *source) { m_pSource = source; }
    CMediaSourceDemuxer *GetMediaSource() const { return m_pSource; }
    // Who hears of a BYE, and for which media session.
    void SetErrorSink(IRtspsrcService *sink, uint32_t mediaSessionId)
    {
        m_pSink = sink;
        m_nMediaSessionId = mediaSessionId;
    }

    uint8_t m_nVideoRtpChannel;
    uint8_t m_nVideoRtcpChannel;
    uint8_t m_nAudioRtpChannel;
    uint8_t m_nAudioRtcpChannel;

    // Public for the transport tests; the connection calls it per '$' frame.
    int ProcessRtp(uint8_t channel, const char *data, uint16_t length) override;

private:
    CMediaSourceDemuxer *m_pSource;
    IRtspsrcService *m_pSink = nullptr;
    uint32_t m_nMediaSessionId = 0;
};

#endif
