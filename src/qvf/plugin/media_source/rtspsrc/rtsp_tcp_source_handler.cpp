#include "qvf/plugin/media_source/rtspsrc/rtsp_tcp_source_handler.h"

#include "orx/log/orx_log.h"
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_media_source.h"

CRtspTcpSourceHanler::CRtspTcpSourceHanler(COrxClientRtspService *service, ACE_HANDLE socket)
    : COrxClientRtspHandler(service, socket), m_nVideoRtpChannel(0), m_nVideoRtcpChannel(1), m_nAudioRtpChannel(2),
      m_nAudioRtcpChannel(3), m_pSource(nullptr)
{
}

int CRtspTcpSourceHanler::ProcessRtp(uint8_t channel, const char *data, uint16_t length)
{
    if (!m_pSource)
        return 0;  // media before the SETUP or after the session ended
    if (channel == m_nVideoRtpChannel || channel == m_nAudioRtpChannel)
        m_pSource->OnRtpPacket(data, length, channel == m_nVideoRtpChannel);
    else if (channel == m_nVideoRtcpChannel || channel == m_nAudioRtcpChannel)
        m_pSource->OnRtcpPacket(data, length, channel == m_nVideoRtcpChannel);
    else
        ORX_LOG_WARNING("nChannelID is wrong,id:%d", channel);
    return 0;
}
