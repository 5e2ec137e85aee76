#include "qvf/plugin/media_source/rtspfetch/rtsp_tcp_download_handler.h"

#include "orx/log/orx_log.h"
#include "qvf/plugin/media_source/rtspfetch/rtsp_tcp_media_download.h"
#include "qvf/plugin/media_source/rtspfetch/rtspfetch_parse.h"
#include "qvf/plugin/media_source/rtspfetch/rtspfetch_service.h"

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
    if (length < RTCP_HEAD) {
        ORX_LOG_WARNING("len[%d] less than rtp head size", length);
        return;
    }
    if ((data[0] & 0xC0) != 0x80 || (data[0] & 0x20) != 0 || data[1] < RTCP_SR || data[1] > RTCP_LAST_TYPE) {
        ORX_LOG_WARNING("illegal rpcp head");
        return;
    }
    if (!rtspfetch::RtcpHasBye(data, length))
        return;
    ORX_LOG_WARNING("service rtcp bye, chan id:%d", channel);
    if (m_pMedia) {
        if (m_pFetch)
            m_pFetch->OnStreamEnded(GetSessionID());
        m_pMedia = nullptr;
    }
    OnRtspHandlerError();
}
