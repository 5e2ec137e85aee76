/*
 * Sorts the interleaved packets of one RTSP connection by channel number: RTP goes to the media
 * object, RTCP is searched for the end of the stream. Without a media object, RTP is logged and
 * dropped.
 */
#include "qvf/plugin/media_source/rtspfetch/rtsp_tcp_download_handler.h"

#include "orx/log/orx_log.h"
#include "qvf/plugin/media_source/rtspfetch/rtsp_tcp_media_download.h"
#include "qvf/plugin/media_source/rtspfetch/rtspfetch_service.h"
#include "qvf/rtsp_session/rtsp_session_parse.h"

// Channels 0 to 3 are the starting values; the media object starts as null.
CRtspTcpDownloadHanler::CRtspTcpDownloadHanler(CRtspfetchService *service, ACE_HANDLE socket)
    : COrxClientRtspHandler(service, socket), m_nVideoRtpChannel(0), m_nVideoRtcpChannel(1), m_nAudioRtpChannel(2),
      m_nAudioRtcpChannel(3), m_pFetch(service), m_pMedia(nullptr)
{
}

int CRtspTcpDownloadHanler::ProcessRtp(uint8_t channel, const char *data, uint16_t length)
{
    if (channel == m_nVideoRtpChannel || channel == m_nAudioRtpChannel) {
        if (!m_pMedia) {
            ORX_LOG_ERROR("MediaSource is NULL");
            return 0;
        }
        m_pMedia->OnRtpPacket(data, length, channel == m_nVideoRtpChannel);
        return 0;
    }
    if (channel == m_nVideoRtcpChannel || channel == m_nAudioRtcpChannel) {
        OnRtcp(channel, reinterpret_cast<const unsigned char *>(data), length);
        return 0;
    }
    ORX_LOG_WARNING("nChannelID is wrong,id:%d", channel);
    return 0;
}

void CRtspTcpDownloadHanler::OnRtcp(uint8_t channel, const unsigned char *data, uint16_t length)
{
    if (!rtspsession::InterleavedRtcpBye(channel, data, length))
        return;
    if (m_pMedia) {
        if (m_pFetch)
            m_pFetch->OnStreamEnded(GetSessionID());
        // With the pointer cleared, a second BYE no longer notifies the service, though it still
        // reaches OnRtspHandlerError, and later RTP is dropped.
        m_pMedia = nullptr;
    }
    OnRtspHandlerError();
}
