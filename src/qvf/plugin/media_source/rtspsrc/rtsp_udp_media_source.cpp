/*
 * Ties the lifetime of the UDP socket handlers to the media source they feed. AddTrack links a
 * pair to this object, Start opens the pairs, and ReleaseTrack undoes both for one track. Add
 * tracks before Start, since a second Start does nothing until Release clears the flag.
 */
#include "qvf/plugin/media_source/rtspsrc/rtsp_udp_media_source.h"

CRtspUdpMediaSource::CRtspUdpMediaSource(CRtpMediaHandler *rtp, CSourceRtcpMediaHandler *rtcp, bool video)
{
    AddTrack(rtp, rtcp, video);
}

CRtspUdpMediaSource::~CRtspUdpMediaSource()
{
    // Does nothing after Release, which leaves the pointers null.
    ReleaseTrack(true);
    ReleaseTrack(false);
}

void CRtspUdpMediaSource::AddTrack(CRtpMediaHandler *rtp, CSourceRtcpMediaHandler *rtcp, bool video)
{
    ReleaseTrack(video);
    (video ? m_pVideoRtp : m_pAudioRtp) = rtp;
    (video ? m_pVideoRtcp : m_pAudioRtcp) = rtcp;
    if (rtp)
        rtp->SetMediaSource(this);
    if (rtcp)
        rtcp->SetMediaSource(this, video);
}

int CRtspUdpMediaSource::Start()
{
    if (m_bReportStarted)
        return 0;
    // A handler that does not open receives nothing; the start goes on with the others.
    if (m_pVideoRtp)
        m_pVideoRtp->Open();
    if (m_pVideoRtcp)
        m_pVideoRtcp->Open();
    if (m_pAudioRtp)
        m_pAudioRtp->Open();
    if (m_pAudioRtcp)
        m_pAudioRtcp->Open();
    m_bReportStarted = true;
    return 0;
}

void CRtspUdpMediaSource::ReleaseTrack(bool video)
{
    // References to the members, so that setting them to null below clears the track itself.
    CRtpMediaHandler *&rtp = video ? m_pVideoRtp : m_pAudioRtp;
    CSourceRtcpMediaHandler *&rtcp = video ? m_pVideoRtcp : m_pAudioRtcp;
    if (rtp) {
        // The source is unlinked first, so no datagram can reach it while the handler closes. The
        // handler may be gone after ReleaseServiceHandler, so that call comes last.
        rtp->SetMediaSource(nullptr);
        rtp->Close();
        rtp->ReleaseServiceHandler();
        rtp = nullptr;
    }
    if (rtcp) {
        rtcp->SetMediaSource(nullptr, video);
        // Stop rather than Close, because the report timer must end before the handler is freed.
        rtcp->Stop();
        rtcp->ReleaseServiceHandler();
        rtcp = nullptr;
    }
}

void CRtspUdpMediaSource::Release()
{
    ReleaseTrack(true);
    ReleaseTrack(false);
    m_bReportStarted = false;
    CMediaSourceDemuxer::Release();
}
