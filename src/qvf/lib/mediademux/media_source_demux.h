// CMediaSourceDemuxer: RTP packets of one play session in, frames for the chain out. It is the
// base of the RTSP source's media sources (interleaved TCP, UDP) and, unchanged, of the LAN
// broadcast source, which is why it builds as a static library of its own (mediademux).
//
// A packet's road: the transport calls InputRtp. For the plain codecs (video codes 0, 1, 2,
// 10) audio is handled here (G.711 law switch, NetEq choice, decryption, AAC access units);
// everything else goes into a splicer of the video code. Whole frames come back through
// OnFrameCallback: before the first key frame only stream heads pass, on mobile streams a lost
// frame drops everything up to the next key frame, PS frames are unpacked (OnEsFrameCallback)
// and every frame gets its play tick from the session's stream clock. Once a second the service
// calls CheckStream: rate watch (ReGetStream on a live stream that stays too slow) and
// statistics.
//
// Ownership: frames from the splicer are this object's until SendVideoData takes them (or
// they are freed here); audio is copied once into an Rc block with room for a CAudioFrame;
// packets given to InputRtp stay the caller's. The service is not owned.
//
// Threads: everything runs on the owning service's task thread; nothing here locks.
#ifndef QVF_LIB_MEDIADEMUX_MEDIA_SOURCE_DEMUX_H_
#define QVF_LIB_MEDIADEMUX_MEDIA_SOURCE_DEMUX_H_

#include <cstdint>
#include <cstdio>
#include <memory>

#include "qvf/lib/common/stream_clock.h"
#include "qvf/lib/mediautil/mediautil.h"
#include "qvf/lib/psunpack/psunpack.h"
#include "qvf/lib/mediademux/media_lineup.h"
#include "qvf/lib/mediademux/rtspsrc_interface.h"
#include "splicer/splice.h"

class QVF_MEDIADEMUX_API CMediaSourceDemuxer : public IFrameHandler, public EsFrameHandler, public INotifyAdjustStream {
public:
    enum {
        MEDIA_HEAD = 40,
        DEFAULT_CACHE_MS = 400,
        DEFAULT_MAX_CACHE_MS = 2000,
        DEFAULT_STATISTICS_SECONDS = 5,
        LOG_PERIOD_MS = 5000,
        // Debug bits of system property 131.
        DEBUG_FRAME_LOG = 1,
        DEBUG_PACKET_LOG = 2,
        DEBUG_DUMP = 8,
        DEBUG_DROP_LOG = 16,
    };
    enum { KIND_AUDIO = 0, KIND_VIDEO = 1 };

    CMediaSourceDemuxer();
    ~CMediaSourceDemuxer() override;
    CMediaSourceDemuxer(const CMediaSourceDemuxer &) = delete;
    CMediaSourceDemuxer &operator=(const CMediaSourceDemuxer &) = delete;

    // IFrameHandler: a whole frame of the splicer (the block becomes this object's).
    int OnFrameCallback(uint32_t timestamp, unsigned char *block, uint32_t length, uint32_t type) override;
    void SetDropFlag(bool drop) override { m_bDropUntilKey = drop; }

    // 0, also when already initialised; -1 when no splicer could be made.
    virtual int Init();
    virtual void Release();
    virtual int Start() { return 0; }
    // The RTSP connection that carried the stream is gone.
    virtual void DetachHandler() {}

    // EsFrameHandler: one elementary frame of the PS unpacker (the data stays the unpacker's).
    int OnEsFrameCallback(uint32_t timeStamp, char *data, uint32_t length, uint32_t mediaType,
                          uint32_t reserved) override;
    // INotifyAdjustStream: the clock changed its cache time.
    void OnAdjustStream(int cacheTime, int second, int third) override;

    // Set-up, before Init.
    void SetMediaInfo(const CVideoMediaInfo &video, const CAudioMediaInfo &audio);
    void SetService(IRtspsrcService *service) { m_pService = service; }
    void SetSessionId(uint32_t id) { m_nSessionId = id; }
    void SetDecryptSessionId(uint32_t id) { m_nDecryptSessionId = id; }
    void SetMobileStream(bool mobile) { m_bMobile = mobile; }
    void SetUseNetEq(bool on) { m_bNetEq = on; }
    // The default of TQ_CHECK_RECONNECT_TIME_SEC (3 unless set); the key still overrides it.
    void SetReconnectSeconds(int seconds) { m_nReconnectSeconds = seconds; }

    // One RTP packet of the transport (kind 1 video, 0 audio; UDP always says 1).
    void InputRtp(const char *packet, uint32_t length, int kind);
    // Clear: back to waiting for a key frame with empty splicer buffers; else only the clock.
    void ResetResource(bool clear);
    void SetScale(double speed);
    // Once a second: rate watch and statistics.
    void CheckStream();
    void DeliverAudio(const char *payload, uint32_t length, uint32_t timestamp, int absoluteTime);
    // copy: packet is a bare RTP packet to copy; else an Rc block taken over as it is.
    void DeliverRtpAudio(char *packet, uint32_t length, bool copy);
    // The values of a CResetStreamReq that reached the service.
    void ResetStreamClock(int cacheMs, uint32_t refTimeStamp, uint32_t refTick);
    // The PLAY answer's RTP-Info time stamp of a medium at the range start (CMediaLineup).
    void SetRangeStart(bool video, uint32_t rtpTime);
    // An RTCP compound packet of a medium's track: its sender report feeds the lineup.
    void InputRtcp(const unsigned char *data, uint32_t length, bool video);
    CMediaLineup &Lineup() { return m_lineup; }

    void SetPlaying(bool on) { m_bPlaying = on; }
    bool IsPlaying() const { return m_bPlaying; }
    bool IsReportStarted() const { return m_bReportStarted; }
    bool IsInitialised() const { return m_bInit; }
    bool UsesNetEq() const { return m_bNetEq; }
    bool IsMobile() const { return m_bMobile; }
    double GetScale() const { return m_dScale; }
    int GetCacheTime() const { return m_nCacheTime; }
    uint32_t GetSessionId() const { return m_nSessionId; }
    uint32_t GetDecryptSessionId() const { return m_nDecryptSessionId; }
    const CVideoMediaInfo &GetVideoInfo() const { return m_videoInfo; }
    const CAudioMediaInfo &GetAudioInfo() const { return m_audioInfo; }
    uint32_t GetSizeLength() const { return m_nSizeLength; }
    uint32_t GetIndexLength() const { return m_nIndexLength; }
    uint32_t GetIndexDeltaLength() const { return m_nIndexDeltaLength; }
    bool IsKeyFrameSeen() const { return m_bKeyFrameSeen; }
    CSplice *GetSplice() const { return m_pSplice; }
    CStreamClock &Clock() { return m_clock; }
    uint64_t GetReceivedPackets() const { return m_nReceivedPackets; }

protected:
    void DeliverVideo(uint32_t timestamp, unsigned char *block, uint32_t length, uint32_t type);
    bool NormalSpeed() const;
    // The play tick of a frame at this speed; ts64 gets the widened time stamp.
    uint32_t PlayTick(bool video, uint32_t timestamp, uint32_t now, uint64_t &ts64, int &absLate, int &relLate);
    void SendAudioBlock(const char *data, uint32_t length, uint64_t ts64, uint32_t pts);
    void AudioPacket(const unsigned char *packet, uint32_t length, uint32_t headerLength, uint32_t payloadLength,
                     uint32_t timestamp);
    void NetEqDecision();
    void Dump(const char *packet, uint32_t length);

    bool m_bReportStarted = false;
    bool m_bPlaying = false;
    uint32_t m_nDebug = 0;
    uint32_t m_nSessionId = 0;
    CSplice *m_pSplice = nullptr;
    std::unique_ptr<CPs2EsPackage> m_pPsUnpack;
    int32_t m_nPlayPriority = 0;
    IRtspsrcService *m_pService = nullptr;
    CVideoMediaInfo m_videoInfo;
    CAudioMediaInfo m_audioInfo;
    bool m_bKeyFrameSeen = false;
    uint32_t m_nPsAudioPrevTs = 0;
    uint32_t m_nPsAudioTs = 0;
    uint32_t m_nSizeLength = 0;
    uint32_t m_nIndexLength = 0;
    uint32_t m_nIndexDeltaLength = 0;
    uint32_t m_nVideoCount = 0, m_nAudioCount = 0;
    uint32_t m_nVideoWindow = 0, m_nAudioWindow = 0;
    bool m_bVideoWindowOpen = false, m_bAudioWindowOpen = false;
    uint32_t m_nVideoRate = 0, m_nAudioRate = 0;
    uint32_t m_nVideoRecvLog = 0, m_nAudioRecvLog = 0;
    uint32_t m_nVideoSendLog = 0, m_nAudioSendLog = 0;
    bool m_bDropUntilKey = false;
    bool m_bNetEq = false;
    bool m_bMobile = false;
    int32_t m_nCacheTime = DEFAULT_CACHE_MS;
    CStreamClock m_clock;
    uint32_t m_nBytesThisSecond = 0;
    float m_fReceiveRate = 10.0f;
    int32_t m_nStatisticsPeriod = DEFAULT_STATISTICS_SECONDS;
    float m_fTotalReceived = 0.0f;
    uint32_t m_nSecondsSinceStats = 0;
    int32_t m_nLowRateSeconds = -2;
    double m_dScale = 1.0;
    int32_t m_nReconnectSeconds = 3;
    bool m_bInit = false;
    bool m_bSplicerFed = false;
    std::FILE *m_pDump = nullptr;
    uint32_t m_nDecryptSessionId = 0;
    uint64_t m_nReceivedPackets = 0;
    CMediaLineup m_lineup;
    int32_t m_nLoggedSkew = 0;
    int m_nLoggedBasis = CMediaLineup::BASIS_NONE;
};

#endif
