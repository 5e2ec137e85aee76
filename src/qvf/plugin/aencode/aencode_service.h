// CAudioEncService: the audio encoder of one capture chain, task (15261, chain id).
//
// The chain manager sends the codec settings (CSetMediaCodecInfoReq): each makes a new encoder
// (AAC, G.711 A-law or u-law, Opus) and is answered with CSetMediaCodecInfoRsp. The audio
// capture service posts PCM chunks (control message 45308); every frame the encoder completes
// is posted as control message 45326 (data: a CEncodedFrame block) to each subscriber in the
// order they were added. With an encryption session the frame goes first to the crypto module
// (CCmMsgEncryptReq to (15289, 1)); the encrypted block that comes back in CCmMsgEncryptRsp is
// posted instead.
//
// Threads: messages, PCM and the encoder's callback run on the service's own thread. The chain
// manager calls AddSubscriber and ServiceDeactive from its thread: the subscriber list is
// guarded by its mutex and the deactivated flag is atomic.
//
// Ownership: a 45308 record and its PCM reference are the service's (freed and released
// whether or not the chunk is encoded). An encoded block's reference goes with each post (one
// per subscriber, released here when a post fails), or with the encryption request to the crypto
// module, which answers or calls the release function. Both blocks of an answer are the
// service's. Subscribers are not owned.
#ifndef QVF_PLUGIN_AENCODE_AENCODE_SERVICE_H_
#define QVF_PLUGIN_AENCODE_AENCODE_SERVICE_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "orx/orx_thread_task.h"
#include "qvf/message/qvf_crypto_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin/aencode/aencode_export.h"
#include "qvf/plugin/aencode/audio_encoder/audio_encoder_base.h"

class QVF_AENCODE_API CAudioEncService : public COrxMqThreadTask, public IAudioFrameHandler {
public:
    enum { TASK_TYPE = 15261, CRYPTO_TASK_TYPE = 15289, CRYPTO_TASK_ID = 1 };
    enum { MSG_PCM = 45308, MSG_ENCODED_AUDIO = 45326 };
    // Audio codec codes of the codec settings.
    enum { CODEC_AAC = 1, CODEC_G711A = 2, CODEC_G711U = 3, CODEC_OPUS = 12 };

    CAudioEncService();
    ~CAudioEncService() override;
    CAudioEncService(const CAudioEncService &) = delete;
    CAudioEncService &operator=(const CAudioEncService &) = delete;

    // From the chain manager's thread.
    void AddSubscriber(IOrxTask *task);
    void ServiceDeactive();

    // Makes the encoder of the current codec type: 0, or -1 (no encoder is kept).
    int InitMedia();
    // Uninitialises and deletes the encoder.
    void Release();

    int RegistHandler(CServiceHandler *, unsigned long) override { return -1; }
    int UnRegistHandler(CServiceHandler *, unsigned long) override { return -1; }
    int OnInit() override;
    int OnExit() override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;
    int OnOrxServiceMessage(COrxMsg *msg) override;

    int OnOrxService(CSetMediaCodecInfoReq &req, const COrxMsgAddr &from);
    int OnOrxService(CCmMsgEncryptRsp &rsp, const COrxMsgAddr &from);

    int OnAudioEncDataCB(char *block, unsigned length, unsigned timeStampMs, unsigned energy) override;

    // State, for the chain's diagnostics and tests (service thread only).
    CAudioEncBase *GetEncoder() const { return m_pEncoder; }
    bool IsReady() const { return m_bReady; }
    int32_t GetCodecType() const { return m_nCodecType; }
    const CAudioEncParams &GetParams() const { return m_params; }
    uint32_t GetEncryptSession() const { return m_nEncryptSession; }

private:
    void OnPcm(void *data);
    void SendEncryptReq(char *block);
    // Posts the block to every subscriber, one reference each; the caller keeps its own.
    void PostToSubscribers(void *block);
    void FreeLeftBlock(const COrxMsgBlock &block) override;

    std::mutex m_subscriberLock;
    std::vector<IOrxTask *> m_subscribers;  // guarded by m_subscriberLock

    CAudioEncBase *m_pEncoder = nullptr;
    int32_t m_nCodecType = 0;
    CAudioEncParams m_params;
    bool m_bReady = false;
    std::atomic<bool> m_bDeactivated{false};
    uint32_t m_nEncryptSession = 0;
    COrxMsgAddr m_addrCrypto;
};

#endif  // QVF_PLUGIN_AENCODE_AENCODE_SERVICE_H_
