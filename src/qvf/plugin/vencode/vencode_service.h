// CVideoEncService: the video encoder of one capture chain, task (15262 publish, 15263 record or
// 15291 sub-stream, chain id).
//
// The chain manager sends the codec settings (CSetMediaCodecInfoReq); settings that change the
// rate, size, GOP or codec make a new encoder, which answers CSetMediaCodecInfoRsp to the chain
// (15258, own id). The video capture service posts captured pictures (control message 45307):
// they are thinned to the encode rate (CDropFrameRate), parked while all five blocks of the
// output pool are held, scaled to the encode size and encoded. Each encoded frame is held to a
// byte budget per second (with a key-frame wait after an overrun) and posted as control message
// 45325 (data: a CEncodedFrame block) to every subscriber in the order they were added, or first
// through the crypto module (15289, 1) when the settings carry an encryption session. A change
// of the picture size resets the encoder and is told to the chain (45404). QoS changes (45343),
// sync points (4765) and snapshots (45020, result posted to the chain manager as 45021) come as
// platform messages.
//
// Threads: messages, frames and the encoder's callbacks run on the service's own thread. The
// chain manager calls AddSubscriber, SetCaptureServiceChainMgr and ServiceDeactive from its own
// thread (subscribers under their mutex, the rest atomic). OnBufferReleased runs on whichever
// thread frees a pool block: it reads one flag and posts 45425 to the service. Releases reach
// the service through a process-wide table that it leaves at OnExit (or destruction), so a block freed
// while the service is destroyed never calls into a dead object.
//
// Ownership: a 45307 frame reference is the service's (released whether or not it is encoded;
// one parked frame at most). An encoded block's reference goes with each post (one per
// subscriber, released here when a post fails) or with the encryption request. A 45021 record
// is made with new and deleted by its receiver. Subscribers and the chain manager are not owned.
#ifndef QVF_PLUGIN_VENCODE_VENCODE_SERVICE_H_
#define QVF_PLUGIN_VENCODE_VENCODE_SERVICE_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "orx/orx_thread_task.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/message/qvf_capture_msg.h"
#include "qvf/message/qvf_crypto_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin/vencode/drop_frame_rate.h"
#include "qvf/plugin/vencode/vencode_export.h"
#include "qvf/plugin/vencode/video_encoder/video_enc_base.h"

class CYUVFrame;
struct CEncodedFrame;

class QVF_VENCODE_API CVideoEncService : public COrxMqThreadTask,
                                         public IVideoFrameHandler,
                                         public CMemoryMgrCallback {
public:
    enum { TASK_TYPE_PUBLISH = 15262, TASK_TYPE_RECORD = 15263, TASK_TYPE_SUBSTREAM = 15291 };
    enum { CHAIN_TASK_TYPE = 15258, CRYPTO_TASK_TYPE = 15289, CRYPTO_TASK_ID = 1 };
    enum {
        MSG_FRAME = CAPTURED_VIDEO_FRAME_MSG,
        MSG_BUFFER_RELEASED = 45425,
        MSG_ENCODED_VIDEO = 45325,
        MSG_SNAPSHOT_RESULT = 45021
    };
    enum { POOL_BUFFERS = 5 };
    // System properties read: 7 posts over-budget frames anyway, 72 asks for the pass-through
    // encoder, 130 bit value 8 dumps the encoded frames.
    enum { PROP_IGNORE_BUDGET = 7, PROP_PASS_THROUGH = 72, PROP_CAPTURE_DEBUG = 130, DEBUG_DUMP_ENCODED = 8 };
    enum {
        RESET_AFTER_SILENCE_MS = 3000,  // an encoder silent this long after output is reset
        LATE_INPUT_MS = 383,
        SYNC_MIN_GAP_MS = 1000,
        STATS_PERIOD_MS = 5000
    };

    CVideoEncService();
    ~CVideoEncService() override;
    CVideoEncService(const CVideoEncService &) = delete;
    CVideoEncService &operator=(const CVideoEncService &) = delete;

    // From the chain manager's thread.
    void AddSubscriber(IOrxTask *task);
    void SetCaptureServiceChainMgr(IOrxTask *manager) { m_pChainMgr.store(manager); }
    void ServiceDeactive() { m_bDeactivated.store(true); }

    // Makes and opens the encoder with the current settings: 0, or -1 (answered as a failure).
    int InitMedia();
    void Release();
    // Takes the block's values when they differ from the current ones: true when they did.
    bool CheckResetEncoder(CSetMediaCodecInfoReq &req);
    void EncodeFrame(CYUVFrame *frame);
    // The frame at width x height (a new reference either way), or null.
    CYUVFrame *ScaleYUV(CYUVFrame *frame, int width, int height);
    void AutoResolution(int srcWidth, int srcHeight, int keep);
    bool IsFrameAcceptable(bool key);
    void UpdateBitrate(unsigned length, bool key);
    void ResetBitrateStat();
    void SaveEncodedFrame(const CEncodedFrame *frame);

    int RegistHandler(CServiceHandler *, unsigned long) override { return -1; }
    int UnRegistHandler(CServiceHandler *, unsigned long) override { return -1; }
    int OnInit() override;
    int OnExit() override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;
    int OnOrxServiceMessage(COrxMsg *msg) override;

    int OnOrxService(CSetMediaCodecInfoReq &req, const COrxMsgAddr &from);
    int OnOrxService(CQosStreamAdapt &req, const COrxMsgAddr &from);
    int OnOrxService(CQvfSetSynPoint &req, const COrxMsgAddr &from);
    int OnOrxService(CSnapShotReq &req, const COrxMsgAddr &from);
    int OnOrxService(CCmMsgEncryptRsp &rsp, const COrxMsgAddr &from);

    int OnVideoEncDataCB(char *block, unsigned length, unsigned timeStampMs, bool key) override;
    int OnVideoEncMsgCB(int flag, int result, int pictureType) override;
    void OnBufferReleased(CMemoryMgr *pool) override;

    // State, for the chain's diagnostics and tests (service thread only).
    CVideoEncBase *GetEncoder() const { return m_pEncoder; }
    bool IsInitialised() const { return m_bInitialised; }
    const CVideoEncParams &GetParams() const { return m_params; }
    uint32_t GetTargetWidth() const { return m_nTargetWidth; }
    uint32_t GetTargetHeight() const { return m_nTargetHeight; }
    uint32_t GetSizeRatio() const { return m_nSizeRatio; }
    int32_t GetStreamId() const { return m_nStreamId; }
    // Whether a pre-encoded frame of that stream is passed on here: the frames of the service's
    // own stream, and at the main publish stream also the recorded file's.
    bool TakesPreEncoded(int32_t streamId) const;
    uint32_t GetEncryptSession() const { return m_nEncryptSession; }
    bool IsKeyFramesOnly() const { return m_bKeyFramesOnly; }
    bool IsWaitingForKeyFrame() const { return m_bWaitKeyFrame; }
    bool HasParkedFrame() const { return m_pParkedFrame != nullptr; }
    size_t PendingSnapshots() const { return m_snapshots.size(); }
    CDropFrameRate &GetLimiter() { return m_limiter; }
    CMemoryMgr *GetPool() const { return m_pPool; }

private:
    void OnFrame(CYUVFrame *frame);
    void OnParkedFrame();
    void TakeSnapshot(CYUVFrame *frame);
    bool ResetForFrame(CYUVFrame *frame);
    void SendCodecInfoRsp(int result, int pictureType);
    void FillHead(char *block, unsigned length, unsigned timeStampMs, bool key);
    void LogStatistics(unsigned length, unsigned timeStampMs);
    void SendEncryptReq(char *block);
    // Posts the block to every subscriber, one reference each; the caller keeps its own.
    void PostToSubscribers(void *block);
    COrxMsgAddr ChainAddr() const;
    uint32_t StreamNumber() const;
    void FreeLeftBlock(const COrxMsgBlock &block) override;

    std::mutex m_subscriberLock;
    std::vector<IOrxTask *> m_subscribers;  // guarded by m_subscriberLock
    std::atomic<IOrxTask *> m_pChainMgr{nullptr};
    std::atomic<bool> m_bDeactivated{false};
    std::atomic<bool> m_bNoFreeBuffer{false};

    // Service thread only.
    CVideoEncBase *m_pEncoder = nullptr;
    bool m_bUseHardware = false;
    bool m_bInitialised = false;
    bool m_bUseCBR = false;
    CVideoEncParams m_params;
    CDropFrameRate m_limiter;
    uint32_t m_nLastResetWidth = 0;
    uint32_t m_nLastResetHeight = 0;
    uint32_t m_nLastOutputTick = 0;  // bit 0 set; 0: none since InitMedia
    uint32_t m_nSizeRatio = 1;
    uint32_t m_nTargetWidth = 0;
    uint32_t m_nTargetHeight = 0;
    int32_t m_nSettingsWidth = 0;  // the size the last accepted settings asked for
    int32_t m_nSettingsHeight = 0;
    uint32_t m_nLastInputTick = 0;  // bit 0 set; 0: no frame given to the encoder yet
    uint32_t m_nWindowStart = 0;
    uint32_t m_nWindowBytes = 0;
    uint32_t m_nWindowFrames = 0;
    uint32_t m_nLastKeyTick = 0;
    bool m_bForceKeyFrame = false;
    bool m_bWaitKeyFrame = false;
    bool m_bPendingReset = false;
    bool m_bKeyFramesOnly = false;
    uint32_t m_nStatBytes = 0;
    uint32_t m_nStatFrames = 0;
    uint32_t m_nStatStart = 0;
    CYUVFrame *m_pParkedFrame = nullptr;
    CMemoryMgr *m_pPool = nullptr;
    int32_t m_nCaptureDebugFlags = 0;
    std::list<COrxString> m_snapshots;
    uint32_t m_nEncryptSession = 0;
    COrxMsgAddr m_addrCrypto;
    int32_t m_nStreamId = 0;
    int32_t m_nFirstWord = 1;
    uint32_t m_nLastSyncTick = 0;
    bool m_bKeySinceSync = false;
};

#endif  // QVF_PLUGIN_VENCODE_VENCODE_SERVICE_H_
