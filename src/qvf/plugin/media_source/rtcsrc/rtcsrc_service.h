// CRtcsrcService: the stream source of a play chain whose stream comes over the RTC transport,
// task (15287, chain id).
//
// The play-chain manager constructs it, writes the six chain addresses and the task address,
// registers it and sends CStartPlayReq. The service asks the RTC service (15286, 1) for the
// stream with CQvfStartStreamReq carrying its two packet queues; on CQvfStartStreamRsp it makes
// the clock, the timing object and the video splicer, picks the audio path (the renderer's
// NetEq jitter buffer, or frames to the audio decoder) and sends CInitMediaReq to the four
// decode and render services; when all four answered it reports CStartPlayRsp. From then on
// OnIdle drains the queues, woken by each push (CQvfQueue::SetWake) instead of polling, and
// otherwise sleeps until the next media-information report: video through the splicer into
// OnFrameCallback, which waits for a key frame, times the frame from the jitter estimate (or the
// audio reference) and sends it to the video decoder; audio to NetEq or as CAudioFrame to the
// audio decoder.
// Encrypted media make a round trip through the crypto module (CCmMsgDecryptReq/Rsp).
//
// Threads: every handler, OnIdle, the splicer and its callback run on the service thread. The
// RTC service only pushes into the queues and reads the audio queue's value.
//
// Ownership: the service holds one reference on each queue and owns every element it takes
// (released with RcRelease). A splicer frame buffer (ACE_OS::malloc) or a decrypted block (Rc)
// passes to the video decoder with CRawVideoFrameMsg; a CAudioFrame (one Rc block) passes with
// CRawAudioFrameMsg. While at the crypto module, the frame buffer or queue element travels as the
// request's user data and comes back in the answer.
#ifndef QVF_PLUGIN_MEDIA_SOURCE_RTCSRC_RTCSRC_SERVICE_H_
#define QVF_PLUGIN_MEDIA_SOURCE_RTCSRC_RTCSRC_SERVICE_H_

#include <cstdint>
#include <cstdio>
#include <list>

#include "qvf/lib/common/service_base.h"
#include "qvf/lib/common/stream_clock.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_crypto_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_rtc_msg.h"
#include "qvf/plugin/media_source/rtcsrc/jitter_estimator.h"
#include "qvf/plugin/media_source/rtcsrc/rtcsrc_export.h"
#include "qvf/plugin/media_source/rtcsrc/rtcsrc_neteq.h"
#include "splicer/splice.h"

class CQvfQueue;

enum {
    QVF_RTCSRC_TASK_TYPE = 15287,
    QVF_RTCSRC_RTC_TASK_TYPE = 15286,
    QVF_RTCSRC_CRYPTO_TASK_TYPE = 15289,
    QVF_RTCSRC_VDECODE_TYPE = 15266,
    QVF_RTCSRC_ADECODE_TYPE = 15267,
    QVF_RTCSRC_VRENDER_TYPE = 15268,
    QVF_RTCSRC_ARENDER_TYPE = 15269
};

// Packet kinds of the queue elements.
enum { QVF_RTCSRC_PKT_VIDEO = 4738, QVF_RTCSRC_PKT_AUDIO = 4739 };

// Audio type codes of the start-stream answer.
enum { QVF_RTC_AUDIO_AAC = 1, QVF_RTC_AUDIO_G711A = 2, QVF_RTC_AUDIO_G711U = 3, QVF_RTC_AUDIO_OPUS = 12 };
enum { QVF_RTC_VIDEO_H264_ENCRYPTED = 18 };

// Per-session debug bits (system property 131).
enum {
    RTCSRC_DEBUG_SEND_LOG = 0x01,
    RTCSRC_DEBUG_RECV_LOG = 0x02,
    RTCSRC_DEBUG_AUDIO_DUMP = 0x04,
    RTCSRC_DEBUG_VIDEO_DUMP = 0x08,
    RTCSRC_DEBUG_CACHE_LOG = 0x20
};

// The record at the front of every queue element (the RTC service fills it): the packet (the
// element + 64: u32 big-endian total length, u32 kind, the RTP packet) and what came with it.
struct RtcsrcQueueRecord {
    const uint8_t *packet;
    uint32_t size;  // 8 + RTP length
    uint32_t type;  // QVF_RTCSRC_PKT_*
    int32_t session;
    uint32_t rttMs;
    uint32_t tick;  // TuGetTickCount at receipt
};

// The audio path of a start-stream answer: NetEq use and the payload type for the decoders.
struct RtcsrcAudioChoice {
    bool netEq;
    int payloadType;
    const char *extension;  // of the audio dump name
};
RTCSRC_API RtcsrcAudioChoice RtcsrcChooseAudioPath(uint32_t audioType, uint32_t sampleRate, int payloadType);
// Bytes the splicer reserves in front of each frame for a video type.
RTCSRC_API uint32_t RtcsrcMediaHead(uint32_t videoType);
// Whether the splicer runs in mobile mode for the stream URL ("GzrType=" other than 2337: no).
RTCSRC_API bool RtcsrcIsMobileUrl(const char *url);

class RTCSRC_API CRtcsrcService : public CServiceBase, public IFrameHandler {
public:
    CRtcsrcService();
    ~CRtcsrcService() override;

    int Exit_i() override { return 0; }
    int RegistHandler() { return -1; }
    int UnRegistHandler() { return -1; }

    int OnOrxServiceMessage(COrxMsg *msg) override;
    int OnInit() override;
    int OnExit() override;
    void OnIdle() override;

    int OnFrameCallback(uint32_t timestamp, unsigned char *data, uint32_t length, uint32_t kind) override;
    void SetDropFlag(bool drop) override { m_bWaitKeyFrame = drop; }

    // The six chain addresses, written by the play-chain manager before registration.
    COrxMsgAddr m_addrAudioDecoder;
    COrxMsgAddr m_addrVideoDecoder;
    COrxMsgAddr m_addrVideoRender;
    COrxMsgAddr m_addrAudioRender;
    COrxMsgAddr m_addrRequester;
    COrxMsgAddr m_addrChainManager;

    // For tests and the chain: the queues the RTC service fills.
    CQvfQueue *GetAudioQueue() const { return m_pAudioQueue; }
    CQvfQueue *GetVideoQueue() const { return m_pVideoQueue; }
    bool IsNetEq() const { return m_bNetEq; }
    bool IsWaitingKeyFrame() const { return m_bWaitKeyFrame; }
    int GetCacheOffset() const { return m_nCacheOffset; }
    CRtcStreamClock &StreamClock() { return m_clock; }
    CSharedTimingInfo *TimingInfo() const { return m_pTimingInfo; }
    void SetLastPeriodKbits(uint32_t kbits) { m_nLastPeriodKbits = kbits; }
    // Drains both queues and reports media information when due (the idle step without its pause).
    void DrainOnce();

protected:
    // A configuration key: 0 when found. Tests replace it.
    virtual int ReadConfigInt(const char *key, int &value);
    // The jitter estimate in ms; tests replace it to script the delay control.
    virtual int JitterEstimateMs(uint32_t timestamp, uint32_t length);

private:
    int OnOrxService(const CStartPlayReq &req, const COrxMsgAddr &src);
    int OnOrxService(const CStopPlayReq &req, const COrxMsgAddr &src);
    int OnOrxService(const CQvfStartStreamRsp &rsp, const COrxMsgAddr &src);
    int OnOrxService(const CInitMediaRsp &rsp, const COrxMsgAddr &src);
    int OnOrxService(const CQvfStreamNotify &notify, const COrxMsgAddr &src);
    int OnOrxService(const CEnableBGPlayReq &req, const COrxMsgAddr &src);
    int OnOrxService(const CAddPlayPreviewReq &req, const COrxMsgAddr &src);
    int OnOrxService(const CCmMsgDecryptRsp &rsp, const COrxMsgAddr &src);
    int OnOrxService(const CQvfStreamCtrlReq &req, const COrxMsgAddr &src);

    template <class T>
    int SendRecord(const T &rec, const COrxMsgAddr &dest);
    COrxMsgAddr RtcServiceAddr() const;
    int SessionId() const { return m_startPlayReq.m_nServiceSessionID; }
    uint32_t CryptoSession() const { return static_cast<uint32_t>(m_startPlayReq.m_nDecryptSessionID); }

    void SendStartPlayRsp(int result, const char *description);
    void QueryMediaInfo();
    void ClearQueue();
    // Before the service goes: the RTC service may still hold and push into the queues.
    void StopQueueWakes();
    void DrainRtpQueue(CQvfQueue *queue, uint32_t now);
    void TakeAudioElement(uint8_t *element, const RtcsrcQueueRecord &rec);
    void TakeVideoElement(const RtcsrcQueueRecord &rec, uint32_t now);
    bool PrepareSplice();
    void OpenDumps();

    void SendVideoFrame(unsigned char *buffer, int length, uint32_t timestamp, uint32_t kind, bool fromCrypto);
    int PlayCache(int estimate, uint32_t timestamp, uint32_t now);
    void SendResetStream(int cache, uint32_t timestamp, uint32_t now);
    void RequestKeyFrame(uint32_t now);

    void ProcessAudioPacket(const uint8_t *packet, uint32_t length, uint32_t recvTick, uint32_t timestamp, uint16_t seq);
    void SendAudioFrame(const uint8_t *data, int length, uint32_t timestamp);

    CStartPlayReq m_startPlayReq;
    bool m_bWaitInitRsp;
    CQvfStartStreamRsp m_startStreamRsp;
    std::list<COrxMsgAddr> m_lstPendingInit;
    bool m_bNetEq;
    INetEqInterface *m_pNetEq;
    CSharedTimingInfo *m_pTimingInfo;
    CSplice *m_pSplice;
    bool m_bWaitKeyFrame;
    uint32_t m_nLastIFrameReqTick;
    int32_t m_nTsCache;
    int32_t m_nTsMaxCache;
    uint32_t m_nDebugFlags;
    int32_t m_nStatSeconds;
    bool m_bVideoSent;
    uint32_t m_nLastVideoRecvTick;
    uint32_t m_nLastVideoTs;
    int32_t m_nMaxAudioLate;
    int32_t m_nMaxVideoLate;
    uint32_t m_nAudioRecvLogTick, m_nVideoRecvLogTick, m_nAudioSendLogTick, m_nVideoSendLogTick;
    int32_t m_nCacheOffset;
    int32_t m_nLastResetCache;
    uint32_t m_nLastStatTick;
    uint32_t m_nRecvBytes;
    uint64_t m_nTotalKBytes;
    SystemClock *m_pClock;
    VCMJitterEstimator *m_pJitterEstimator;
    FrameDelayMeter *m_pFrameDelay;
    CQvfQueue *m_pAudioQueue;
    CQvfQueue *m_pVideoQueue;
    CRtcStreamClock m_clock;
    FILE *m_fpAudioDump;
    FILE *m_fpVideoDump;
    uint32_t m_nSizeLength, m_nIndexLength, m_nIndexDeltaLength;
    uint32_t m_nLastIdleTick;  // when the idle step is next due (0 before the first)
    uint32_t m_nLastResetLogTick;
    uint32_t m_nLastPeriodKbits;
    COrxMsgAddr m_addrCrypto;
    CStreamStatNotify m_streamStat;
    bool m_bStatPending;
    int32_t m_nDropStream;
};

#endif  // QVF_PLUGIN_MEDIA_SOURCE_RTCSRC_RTCSRC_SERVICE_H_
