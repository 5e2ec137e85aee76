// CRtspUdpMediaSource: the media source of a stream whose RTP travels over UDP. It owns the
// RTP and RTCP socket handlers of up to two tracks; Start opens them (connect to the server's
// ports, register, RTCP reports), Release closes and releases them. Every datagram goes to
// the demuxer as video: the payload type tells the tracks apart.
//
// Runs on the service's task thread.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSP_UDP_MEDIA_SOURCE_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSP_UDP_MEDIA_SOURCE_H_

#include "qvf/lib/mediademux/media_source_demux.h"
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_export.h"
#include "qvf/plugin/media_source/rtspsrc/rtp_media_handler.h"

class RTSPSRC_API CRtspUdpMediaSource : public CMediaSourceDemuxer {
public:
    CRtspUdpMediaSource(CRtpMediaHandler *rtp, CSourceRtcpMediaHandler *rtcp, bool video);
    ~CRtspUdpMediaSource() override;

    // A track's handlers (taken over; a track set twice releases the earlier pair).
    void AddTrack(CRtpMediaHandler *rtp, CSourceRtcpMediaHandler *rtcp, bool video);
    int Start() override;
    void Release() override;

    CRtpMediaHandler *RtpHandler(bool video) const { return video ? m_pVideoRtp : m_pAudioRtp; }
    CSourceRtcpMediaHandler *RtcpHandler(bool video) const { return video ? m_pVideoRtcp : m_pAudioRtcp; }

private:
    void ReleaseTrack(bool video);

    CRtpMediaHandler *m_pVideoRtp = nullptr;
    CSourceRtcpMediaHandler *m_pVideoRtcp = nullptr;
    CRtpMediaHandler *m_pAudioRtp = nullptr;
    CSourceRtcpMediaHandler *m_pAudioRtcp = nullptr;
};

#endif
