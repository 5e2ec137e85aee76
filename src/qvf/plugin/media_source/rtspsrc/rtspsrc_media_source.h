// CRtspsrcMediaSource: the media source of an RTSP source service until the demuxer of the
// media path takes its place. It keeps the calls the service makes (Init, Start, Release,
// ResetResource, DetachHandler, CheckStream, the UDP track handlers and remote addresses,
// decrypted audio) and counts the RTP and RTCP packets it gets per track, so a running stream
// can be seen without frames.
//
// Over TCP the connection handler hands it every interleaved packet; over UDP it owns the
// track's RTP and RTCP sockets and drains them on each stream check (one second).
//
// One object per service, made by the first SETUP; it does not own the service or a handler.
// Runs on the service's task thread only.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSPSRC_MEDIA_SOURCE_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTSPSRC_RTSPSRC_MEDIA_SOURCE_H_

#include <ace/config-lite.h>

#include <cstdint>

#include "orx/base/orx_string.h"
#include "platform/mediautil/mediautil.h"
#include "qvf/plugin/media_source/rtspsrc/rtspsrc_export.h"

class COrxRtspHandler;
class IRtspsrcService;

class RTSPSRC_API CRtspsrcMediaSource {
public:
    enum { TRACK_AUDIO = 0, TRACK_VIDEO = 1, MAX_DATAGRAM = 65536 };

    // One track's packets and, over UDP, its sockets and the server's ports.
    struct Track {
        ACE_HANDLE m_hRtp = ACE_INVALID_HANDLE;
        ACE_HANDLE m_hRtcp = ACE_INVALID_HANDLE;
        unsigned short m_nLocalRtpPort = 0;
        unsigned short m_nLocalRtcpPort = 0;
        COrxString m_strRemoteIp;
        unsigned short m_nRemoteRtpPort = 0;
        unsigned short m_nRemoteRtcpPort = 0;
        uint32_t m_nSsrc = 0;
        uint8_t m_nRtcpChannel = 0xFF;
        uint32_t m_nRtpPackets = 0;
        uint32_t m_nRtcpPackets = 0;
        bool m_bPresent = false;
    };

    CRtspsrcMediaSource(IRtspsrcService *service, bool tcp, COrxRtspHandler *handler);
    ~CRtspsrcMediaSource();
    CRtspsrcMediaSource(const CRtspsrcMediaSource &) = delete;
    CRtspsrcMediaSource &operator=(const CRtspsrcMediaSource &) = delete;

    // Set-up before Init.
    void SetDecryptSessionId(uint32_t id) { m_nDecryptSessionId = id; }
    void SetMobileStream(bool mobile) { m_bMobile = mobile; }
    void SetMediaInfo(const CVideoMediaInfo &video, const CAudioMediaInfo &audio);
    void SetSessionId(uint32_t id) { m_nSessionId = id; }
    void SetUseNetEq(bool on) { m_bNetEq = on; }
    void SetDebug(int level) { m_nDebug = level; }
    // The UDP track's sockets (taken over) and local ports.
    void AddUdpTrack(bool video, ACE_HANDLE rtp, unsigned short rtpPort, ACE_HANDLE rtcp, unsigned short rtcpPort);
    // The server's address of a UDP track, from its SETUP answer.
    void SetUdpRemote(bool video, const COrxString &ip, unsigned short rtpPort, unsigned short rtcpPort, uint32_t ssrc);

    // 0 once; a second call changes nothing.
    int Init();
    void Start() { m_bPlaying = true; }
    // Ends the media path: the UDP sockets close, counts stay.
    void Release();
    // The RTSP session that used the source is gone.
    void ResetResource(bool full);
    // The connection is gone (over TCP).
    void DetachHandler(COrxRtspHandler *handler);
    void SetHandler(COrxRtspHandler *handler) { m_pHandler = handler; }
    COrxRtspHandler *GetHandler() const { return m_pHandler; }
    // Once a second: reads what the UDP sockets hold.
    void CheckStream();
    void SetScale(float scale) { m_fScale = scale; }
    // The three reset values of CResetStreamReq, for the stream clock.
    void SetNetEqResetStream(uint32_t a, uint32_t b, uint32_t c);

    // One packet of a TCP track (a view into the receive buffer).
    void OnRtpPacket(const char *packet, uint32_t length, bool video);
    void OnRtcpPacket(const char *packet, uint32_t length, bool video);
    // Decrypted audio: a whole RTP packet in an Rc block (taken over) or bare payload bytes.
    void DeliverRtpAudio(char *block, uint32_t length);
    void DeliverAudio(const char *data, uint32_t length, uint32_t rtpTimeStamp);

    bool IsTcp() const { return m_bTcp; }
    bool UsesNetEq() const { return m_bNetEq; }
    bool IsPlaying() const { return m_bPlaying; }
    bool IsInitialised() const { return m_bInit; }
    bool IsMobile() const { return m_bMobile; }
    float GetScale() const { return m_fScale; }
    uint32_t GetDecryptSessionId() const { return m_nDecryptSessionId; }
    uint32_t GetSessionId() const { return m_nSessionId; }
    const Track &GetTrack(bool video) const { return m_tracks[video ? TRACK_VIDEO : TRACK_AUDIO]; }
    Track &TrackOf(bool video) { return m_tracks[video ? TRACK_VIDEO : TRACK_AUDIO]; }
    uint32_t GetDeliveredAudio() const { return m_nDeliveredAudio; }
    uint32_t GetResetCount() const { return m_nResets; }
    const uint32_t *GetLastReset() const { return m_lastReset; }

private:
    void Drain(ACE_HANDLE socket, uint32_t &count);
    void CloseSockets();

    IRtspsrcService *m_pService;
    COrxRtspHandler *m_pHandler;
    bool m_bTcp;
    bool m_bInit = false;
    bool m_bPlaying = false;
    bool m_bMobile = false;
    bool m_bNetEq = false;
    int m_nDebug = 0;
    float m_fScale = 1.0f;
    uint32_t m_nDecryptSessionId = 0;
    uint32_t m_nSessionId = 0;
    uint32_t m_nDeliveredAudio = 0;
    uint32_t m_nResets = 0;
    uint32_t m_lastReset[3] = {0, 0, 0};
    CVideoMediaInfo m_videoInfo;
    CAudioMediaInfo m_audioInfo;
    Track m_tracks[2];
};

#endif
