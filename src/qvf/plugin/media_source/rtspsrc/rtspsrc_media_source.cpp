/*
 * Counts a stream's packets and discards their contents. Over TCP the caller reports each packet
 * through OnRtpPacket or OnRtcpPacket; over UDP, CheckStream empties the sockets given to
 * AddUdpTrack. Both ways add to the same per-track counters, and delivered audio has one counter
 * of its own. Nothing is locked, so calls must stay on one thread.
 */
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_media_source.h"

#include <ace/OS_NS_unistd.h>
#include <sys/socket.h>

#include <vector>

#include "orx/log/orx_log.h"
#include "platform/common/rc_alloc.h"

CRtspsrcMediaSource::CRtspsrcMediaSource(IRtspsrcService *service, bool tcp, COrxRtspHandler *handler)
    : m_pService(service), m_pHandler(handler), m_bTcp(tcp)
{
    // The same RTCP channels that CRtspTcpSourceHanler starts with.
    m_tracks[TRACK_VIDEO].m_nRtcpChannel = 1;
    m_tracks[TRACK_AUDIO].m_nRtcpChannel = 3;
}

CRtspsrcMediaSource::~CRtspsrcMediaSource() { CloseSockets(); }

void CRtspsrcMediaSource::SetMediaInfo(const CVideoMediaInfo &video, const CAudioMediaInfo &audio)
{
    m_videoInfo = video;
    m_audioInfo = audio;
}

void CRtspsrcMediaSource::AddUdpTrack(bool video, ACE_HANDLE rtp, unsigned short rtpPort, ACE_HANDLE rtcp,
                                      unsigned short rtcpPort)
{
    Track &t = TrackOf(video);
    // A repeated SETUP replaces the sockets, and the earlier ones are closed so they do not leak.
    // Never pass a handle the track already holds: it would be closed and then stored.
    if (t.m_hRtp != ACE_INVALID_HANDLE)
        ACE_OS::close(t.m_hRtp);
    if (t.m_hRtcp != ACE_INVALID_HANDLE)
        ACE_OS::close(t.m_hRtcp);
    t.m_hRtp = rtp;
    t.m_hRtcp = rtcp;
    t.m_nLocalRtpPort = rtpPort;
    t.m_nLocalRtcpPort = rtcpPort;
    t.m_bPresent = true;
}

void CRtspsrcMediaSource::SetUdpRemote(bool video, const COrxString &ip, unsigned short rtpPort,
                                       unsigned short rtcpPort, uint32_t ssrc)
{
    Track &t = TrackOf(video);
    t.m_strRemoteIp = ip;
    t.m_nRemoteRtpPort = rtpPort;
    t.m_nRemoteRtcpPort = rtcpPort;
    t.m_nSsrc = ssrc;
}

int CRtspsrcMediaSource::Init()
{
    m_bInit = true;
    return 0;
}

// m_bInit and the track's ports and addresses stay as they were.
void CRtspsrcMediaSource::Release()
{
    m_bPlaying = false;
    CloseSockets();
}

void CRtspsrcMediaSource::ResetResource(bool full)
{
    (void)full;
    m_bPlaying = false;
}

void CRtspsrcMediaSource::DetachHandler(COrxRtspHandler *handler)
{
    // Only the current handler is forgotten, so a late call for an old connection does not detach
    // its successor.
    if (m_pHandler == handler)
        m_pHandler = nullptr;
}

void CRtspsrcMediaSource::CloseSockets()
{
    for (Track &t : m_tracks) {
        if (t.m_hRtp != ACE_INVALID_HANDLE)
            ACE_OS::close(t.m_hRtp);
        if (t.m_hRtcp != ACE_INVALID_HANDLE)
            ACE_OS::close(t.m_hRtcp);
        // Marking the handles invalid lets Release and then the destructor both run this without
        // closing a descriptor twice.
        t.m_hRtp = t.m_hRtcp = ACE_INVALID_HANDLE;
    }
}

// Reads datagrams only to count them.
void CRtspsrcMediaSource::Drain(ACE_HANDLE socket, uint32_t &count)
{
    if (socket == ACE_INVALID_HANDLE)
        return;
    std::vector<char> buf(MAX_DATAGRAM);
    // Bounded: at most what arrived in one second at a high rate.
    for (int i = 0; i < 4096; ++i) {
        const ssize_t n = ::recv(socket, buf.data(), buf.size(), MSG_DONTWAIT);
        // An empty datagram returns 0 and is counted. A negative result ends the loop, whether the
        // socket is empty or has failed. With 5000 waiting, 4096 are read now and 904 are left for
        // the next check.
        if (n < 0)
            break;
        ++count;
    }
}

void CRtspsrcMediaSource::CheckStream()
{
    // TCP packets are counted as they arrive, so there is no socket to read.
    if (m_bTcp)
        return;
    for (Track &t : m_tracks) {
        Drain(t.m_hRtp, t.m_nRtpPackets);
        Drain(t.m_hRtcp, t.m_nRtcpPackets);
    }
}

// Only the latest three values are kept; m_nResets tells how many resets came.
void CRtspsrcMediaSource::SetNetEqResetStream(uint32_t a, uint32_t b, uint32_t c)
{
    m_lastReset[0] = a;
    m_lastReset[1] = b;
    m_lastReset[2] = c;
    ++m_nResets;
}

void CRtspsrcMediaSource::OnRtpPacket(const char *, uint32_t, bool video) { ++TrackOf(video).m_nRtpPackets; }

void CRtspsrcMediaSource::OnRtcpPacket(const char *, uint32_t, bool video) { ++TrackOf(video).m_nRtcpPackets; }

void CRtspsrcMediaSource::DeliverRtpAudio(char *block, uint32_t)
{
    ++m_nDeliveredAudio;
    // The block's reference is given up here, so the caller must not release it again.
    RcRelease(block);
}

// Unlike DeliverRtpAudio, this leaves the data with the caller.
void CRtspsrcMediaSource::DeliverAudio(const char *, uint32_t, uint32_t) { ++m_nDeliveredAudio; }
