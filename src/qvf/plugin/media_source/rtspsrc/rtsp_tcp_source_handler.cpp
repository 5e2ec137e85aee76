/*
 * Routes interleaved frames of one RTSP connection by channel number to the media source, and
 * turns an RTCP BYE into an error report and a closed connection. SetMediaSource and SetErrorSink
 * come before the frames they concern.
 */
#include "qvf/plugin/media_source/rtspsrc/rtsp_tcp_source_handler.h"

#include "orx/log/orx_log.h"
#include "qvf/lib/mediademux/media_source_demux.h"
#include "qvf/rtsp_session/rtsp_session_parse.h"

// Channels start as 0 to 3, video pair first, until they are overwritten.
CRtspTcpSourceHanler::CRtspTcpSourceHanler(COrxClientRtspService *service, ACE_HANDLE socket)
    : COrxClientRtspHandler(service, socket), m_nVideoRtpChannel(0), m_nVideoRtcpChannel(1), m_nAudioRtpChannel(2),
      m_nAudioRtcpChannel(3), m_pSource(nullptr)
{
}

int CRtspTcpSourceHanler::ProcessRtp(uint8_t channel, const char *data, uint16_t length)
{
    const uint8_t ch = channel;
    if (ch == m_nVideoRtpChannel || ch == m_nAudioRtpChannel) {
        if (!m_pSource) {
            ORX_LOG_ERROR("MediaSource is NULL");
            return 0;
        }
        // Video is tested first, so a channel number shared by both tracks counts as video.
        m_pSource->InputRtp(data, length,
                            ch == m_nVideoRtpChannel ? CMediaSourceDemuxer::KIND_VIDEO : CMediaSourceDemuxer::KIND_AUDIO);
        return 0;
    }
    if (ch == m_nVideoRtcpChannel || ch == m_nAudioRtcpChannel) {
        if (m_pSource)
            m_pSource->InputRtcp(reinterpret_cast<const unsigned char *>(data), length, ch == m_nVideoRtcpChannel);
        if (!rtspsession::InterleavedRtcpBye(channel, reinterpret_cast<const unsigned char *>(data), length))
            return 0;
        if (m_pSource) {
            // Cleared before the sink is called, so a further BYE, even one handled during that
            // call, is not reported again.
            m_pSource = nullptr;
            if (m_pSink)
                m_pSink->MediaSourceErrorProc(m_nMediaSessionId, true, 0);
        }
        OnRtspHandlerError();
        return 0;
    }
    ORX_LOG_WARNING("nChannelID is wrong,id:%d", channel);
    return 0;
}
