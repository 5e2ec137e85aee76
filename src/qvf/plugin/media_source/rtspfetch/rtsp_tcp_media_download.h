// CRtspTcpMediaDownload: the media object of a download service. The connection handler hands
// it every interleaved RTP packet; it counts the received bytes for the service's one-second
// size notice, feeds video RTP to a splice, holds video back until the first key frame,
// unpacks program streams, takes audio out of its RTP packets, and hands every frame to the
// file writer (CMediaMuxer) or, for an encrypted stream, to the crypto module (45439). It
// sends RTCP receiver reports on the connection every 10 ticks once the service turns them on.
//
// One object per service, made at the first SETUP and reused by later downloads: Init starts
// the media path of a download, Release ends it (the splice's rest is flushed into the file
// first; harmless twice), ClearHandler forgets a connection that is gone. It owns its splice,
// unpacker and file writer, not its handler or service. Frames from the splice are its own
// (ACE_OS::malloc) until the writer takes them; frames from the unpacker stay the unpacker's
// and are copied.
//
// Threads: everything runs on the service's reactor thread; nothing here locks.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTSPFETCH_RTSP_TCP_MEDIA_DOWNLOAD_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTSPFETCH_RTSP_TCP_MEDIA_DOWNLOAD_H_

#include <cstdint>

#include <functional>
#include <memory>
#include <string>

#include "orx/msg/orx_msg.h"
#include "orx/service/orx_timer.h"
#include "qvf/lib/mediautil/mediautil.h"
#include "qvf/lib/psunpack/psunpack.h"
#include "qvf/plugin/media_source/rtspfetch/rtspfetch_export.h"
#include "splicer/splice.h"

class COrxRtspHandler;
class CRtspfetchService;
class CMediaMuxer;
struct CMuxerRecord;

class RTSPFETCH_API CRtspTcpMediaDownload : public COrxServiceTimerHandler, public IFrameHandler, public EsFrameHandler {
public:
    enum { NO_CHANNEL = 0xFF, RECEIVER_REPORT_BYTES = 64, REPORT_TICKS = 10, CRYPTO_HEAD = 40, DECRYPT_REQ_BYTES = 40 };

    CRtspTcpMediaDownload(CRtspfetchService *service, COrxRtspHandler *handler);
    ~CRtspTcpMediaDownload() override;
    CRtspTcpMediaDownload(const CRtspTcpMediaDownload &) = delete;
    CRtspTcpMediaDownload &operator=(const CRtspTcpMediaDownload &) = delete;

    // Receiver reports, when they are on.
    int OnTimeOut() override;
    // The connection is gone: no more reports.
    virtual void ClearHandler() { m_pHandler = nullptr; }
    void SetHandler(COrxRtspHandler *handler) { m_pHandler = handler; }
    COrxRtspHandler *GetHandler() const { return m_pHandler; }

    // Copies the session description's tracks.
    void SetMediaInfo(const CVideoMediaInfo &video, const CAudioMediaInfo &audio);
    // Starts the media path of one download: 0, or -1.
    int Init();
    // Ends the media path: cancels the report timer and drops what the download held.
    void Release();

    // One RTP packet of the video or the audio track (a view into the receive buffer).
    void OnRtpPacket(const char *packet, uint32_t length, bool video);

    // Frames of the splice (the buffer becomes this object's) and of the PS unpacker.
    int OnFrameCallback(uint32_t timestamp, unsigned char *data, uint32_t length, uint32_t kind) override;
    void SetDropFlag(bool drop) override { (void)drop; }
    int OnEsFrameCallback(uint32_t timeStamp, char *data, uint32_t length, uint32_t mediaType,
                          uint32_t reserved) override;
    // The file writer finished a file (code 0) or stopped with an error.
    void OnMuxerResult(const CMuxerRecord &record, int32_t code, const char *text);

    CRtspfetchService *GetService() const { return m_pService; }
    CMediaMuxer *GetMuxer() const { return m_pMuxer.get(); }
    // The download path of the files (from the start request).
    void SetDownloadPath(const std::string &path) { m_strPath = path; }
    // Segment size (0: the writer's own) and free-space reading (empty: the writer's own).
    void SetFileSettings(uint32_t segmentSize, std::function<int64_t(const std::string &)> freeSpace)
    {
        m_nSegmentSize = segmentSize;
        m_freeSpace = std::move(freeSpace);
    }

    // Bytes of RTP since the last call; the count starts again at 0.
    uint32_t TakeReceivedBytes()
    {
        uint32_t n = m_nReceivedBytes;
        m_nReceivedBytes = 0;
        return n;
    }

    // Builds the 64-byte interleaved receiver report (with its SDES CNAME) of a track.
    static void BuildReceiverReport(uint8_t channel, uint32_t ssrc, unsigned char out[RECEIVER_REPORT_BYTES]);

    const CVideoMediaInfo &GetVideoInfo() const { return m_videoInfo; }
    const CAudioMediaInfo &GetAudioInfo() const { return m_audioInfo; }

    uint8_t m_nVideoRtcpChannel;
    uint8_t m_nAudioRtcpChannel;
    uint32_t m_nVideoSsrc;
    uint32_t m_nAudioSsrc;
    uint8_t m_bReportsOn;  // set by the service after the first PLAY answer
    uint32_t m_nSessionId;
    uint32_t m_nCryptoSession;  // non-zero: frames go through the crypto module

    // AAC format parameters of the audio track.
    std::string m_strAacConfig;
    uint8_t m_bAacCpresent = 0;
    uint32_t m_nSizeLength = 0;
    uint32_t m_nIndexLength = 0;
    uint32_t m_nIndexDeltaLength = 0;
    int m_nRefusedAudioPayload = -1;  // payload type of an AAC track refused for its fmtp

private:
    void SendReport(uint8_t channel, uint32_t ssrc);
    bool ParseAacParams();
    void AudioPath(const unsigned char *payload, uint32_t length, uint32_t timestamp);
    void VideoPath(uint32_t timestamp, unsigned char *buffer, uint32_t length, uint32_t kind);
    // A 45439 to the crypto module; false when it could not be sent.
    bool SendDecrypt(uint32_t kind, void *owner, void *release, uint32_t headRoom, const void *data, uint32_t length);

    uint8_t m_bKeyFrameSeen = 0;
    int32_t m_nPlayPriority = 0;
    uint32_t m_nLastPsAudioTs = 0;
    uint32_t m_nRescaledAudioTs = 0;
    CSplice *m_pSplice = nullptr;
    std::unique_ptr<CPs2EsPackage> m_pPsUnpack;
    std::unique_ptr<CMediaMuxer> m_pMuxer;
    std::string m_strPath;
    uint32_t m_nSegmentSize = 0;
    std::function<int64_t(const std::string &)> m_freeSpace;
    COrxMsgAddr m_cryptoAddr;

    CVideoMediaInfo m_videoInfo;
    CAudioMediaInfo m_audioInfo;
    uint32_t m_nReceivedBytes;
    COrxRtspHandler *m_pHandler;
    CRtspfetchService *m_pService;
};

#endif
