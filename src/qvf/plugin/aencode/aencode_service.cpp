/*
 * Turns captured PCM into encoded frames and hands them to the subscribers. A settings message
 * rebuilds the encoder through InitMedia; after that OnPcm feeds it, and completed frames come
 * back through OnAudioEncDataCB. That callback either posts the frame at once or sends it for
 * encryption, in which case the handler of the answer does the posting. PCM that arrives before a
 * successful settings message is freed without being encoded.
 */
#include "qvf/plugin/aencode/aencode_service.h"

#include <ace/OS_NS_stdlib.h>

#include <cstring>
#include <new>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/audio_capture_data.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin_api/encoded_frame_crypto.h"
#include "qvf/plugin/aencode/audio_encoder/audio_encoder_aac.h"
#include "qvf/plugin/aencode/audio_encoder/audio_encoder_g711.h"
#include "qvf/plugin/aencode/audio_encoder/audio_encoder_opus.h"
#include "qvf/rtc_common/encoded_frame.h"

namespace {

const uint32_t kPictureType = 4;

// The answer's picture type and flags are the same for every result.
CSetMediaCodecInfoRsp CodecInfoRsp(int result)
{
    CSetMediaCodecInfoRsp rsp;
    rsp.m_nResultCode = result == 0 ? 0 : -1;
    rsp.m_strResultDsc = result == 0 ? "Init Media Success." : "Init Media Fail.";
    rsp.m_nPicType = kPictureType;
    rsp.m_nHardwareEncoder = 0;
    rsp.m_bHardwareOpenFailed = false;
    return rsp;
}

// The frame head sits at the very start of the block, so the block pointer and the head pointer
// are the same address.
CEncodedFrame *HeadOf(void *block) { return static_cast<CEncodedFrame *>(block); }

// Releases the PCM reference and frees the record of a 45308 message.
void FreePcmRecord(CAudioCaptureData *rec)
{
    if (!rec)
        return;
    // The PCM reference goes before the record that holds its pointer; a record without PCM is
    // still freed.
    if (rec->pPcm)
        RcRelease(rec->pPcm);
    ACE_OS::free(rec);
}

}  // namespace

CAudioEncService::CAudioEncService()
{
    m_addrCrypto.SetTaskType(CRYPTO_TASK_TYPE);
    m_addrCrypto.SetTaskID(CRYPTO_TASK_ID);
}

CAudioEncService::~CAudioEncService() { Release(); }

int CAudioEncService::OnInit()
{
    if (COrxMqThreadTask::OnInit() != 0) {
        ORX_LOG_ERROR("AudioEnc service init failed!");
        return -1;
    }
    m_addrCrypto = COrxMsgAddr();
    m_addrCrypto.SetTaskType(CRYPTO_TASK_TYPE);
    m_addrCrypto.SetTaskID(CRYPTO_TASK_ID);
    ORX_LOG_FINE("%p CAudioEncService init succeed. Type[%d] ID[%d]", static_cast<void *>(this), GetTaskType(),
                 GetTaskID());
    return 0;
}

int CAudioEncService::OnExit()
{
    Release();
    {
        std::lock_guard<std::mutex> g(m_subscriberLock);
        m_subscribers.clear();
    }
    COrxMqThreadTask::OnExit();
    return 0;
}

void CAudioEncService::AddSubscriber(IOrxTask *task)
{
    ORX_LOG_INFO("capture audio encode sevice receive subscibe info");
    std::lock_guard<std::mutex> g(m_subscriberLock);
    // There is no duplicate check: a task added twice gets each frame twice. A null is stored too
    // and is treated as a failed post in PostToSubscribers.
    m_subscribers.push_back(task);
}

// One-way, as nothing in this class sets the flag back. The encoder stays in place; OnPcm, the
// frame callback and the encryption answer test the flag and release what they hold instead of
// passing it on.
void CAudioEncService::ServiceDeactive() { m_bDeactivated.store(true); }

// ---------------------------------------------------------------- encoder

int CAudioEncService::InitMedia()
{
    Release();  // one encoder at a time
    switch (m_nCodecType) {
    case CODEC_AAC:
        m_pEncoder = new (std::nothrow) CAudioEncAAC();
        break;
    case CODEC_G711A:
        m_pEncoder = new (std::nothrow) CAudioEncG711A();
        break;
    case CODEC_G711U:
        m_pEncoder = new (std::nothrow) CAudioEncG711U();
        break;
    case CODEC_OPUS:
        m_pEncoder = new (std::nothrow) CAudioEncOpus();
        break;
    default:
        ORX_LOG_ERROR("Error Audio Encode Type or We have not support yet,Current is :%d", m_nCodecType);
        break;
    }
    // An unknown codec code and a failed allocation both land here, because Release left the
    // pointer null and the default case does not set it.
    if (!m_pEncoder) {
        ORX_LOG_ERROR("Orx malloc Audio Encode Base fail.");
        return -1;
    }
    m_pEncoder->SetHandler(this);
    if (m_pEncoder->Init(&m_params) != 0) {
        // An encoder without codec state must never see PCM: it goes, and the service stays
        // not ready until the next codec settings.
        ORX_LOG_ERROR("Init Audio Encoder Fail.");
        Release();
        return -1;
    }
    m_bReady = true;
    return 0;
}

void CAudioEncService::Release()
{
    // May be called repeatedly: settings, exit and the destructor all come here, and with no
    // encoder only the ready flag is cleared.
    if (m_pEncoder) {
        m_pEncoder->Uninit();
        delete m_pEncoder;
        m_pEncoder = nullptr;
    }
    m_bReady = false;
}

// ---------------------------------------------------------------- messages

int CAudioEncService::OnOrxServiceMessage(COrxMsg *msg)
{
    if (!msg)
        return 0;
    // The record type decoded from the message selects the OnOrxService overload; the source
    // address goes along, as the settings handler answers to it and the encryption handler checks
    // the answer with it.
    return QVF_MSG::ServeOrxMsg<CSetMediaCodecInfoReq, CCmMsgEncryptRsp>(
        msg, [&](auto &rec) { return OnOrxService(rec, msg->GetSrcMsgAddr()); });
}

int CAudioEncService::OnOrxService(CSetMediaCodecInfoReq &req, const COrxMsgAddr &from)
{
    Release();
    const CCaptureSettings &s = req.m_stSettings;
    m_nEncryptSession = req.m_nEncryptSessionID;
    m_nCodecType = s.m_nAudioCodec;
    m_params.nBitsPerSample = s.m_nAudioParam1;
    m_params.nChannels = s.m_nAudioParam2;
    m_params.nSampleRate = s.m_nSampleRate;
    m_params.nBitRate = s.m_nAudioBitRate;
    m_params.nComplexity = s.m_nAudioParam5;
    m_params.nInbandFec = s.m_nAudioParam9;
    // The encoder leaves this many bytes free in front of the payload, so OnAudioEncDataCB can
    // write the frame head there without moving encoded data.
    m_params.nHeaderReserve = ENCODED_FRAME_RESERVE;
    const int result = InitMedia();
    // The answer goes out after a failed InitMedia as well, then with result -1. A failed send is
    // only logged; the return value still reports the encoder's result.
    if (SendTypedMsg(this, CodecInfoRsp(result), from) == 0)
        ORX_LOG_INFO("encoder audio send media codec info rsp success");
    else
        ORX_LOG_ERROR("encoder audio send media codec info rsp error");
    return result;
}

int CAudioEncService::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    if (!msg || msg->GetMsgType() != MSG_PCM)
        return COrxMqThreadTask::OnCtrlMsg(msg);
    OnPcm(msg->GetData());
    return 0;
}

void CAudioEncService::OnPcm(void *data)
{
    auto *rec = static_cast<CAudioCaptureData *>(data);
    if (!rec)
        return;
    // Chunks are skipped silently while the service is deactivated or has no ready encoder.
    // RcIsBlock comes before RcGetSize, so the size is read only from a real block: with a
    // 640-byte block, 640 bytes are encoded and 641 are logged and dropped.
    if (!m_bDeactivated.load() && m_pEncoder && m_bReady && rec->pPcm) {
        // The chunk must lie inside its block.
        if (RcIsBlock(rec->pPcm) && rec->nBytes <= RcGetSize(rec->pPcm))
            m_pEncoder->Encode(static_cast<const char *>(rec->pPcm), rec->nBytes, rec->nTimeStamp, rec->nEnergy);
        else
            ORX_LOG_ERROR("audio encode: PCM chunk of %u bytes outside its block, dropped", rec->nBytes);
    }
    // Reached whether the chunk was encoded, skipped or refused, so no path above may free the
    // record itself.
    FreePcmRecord(rec);
}

// ---------------------------------------------------------------- frames

int CAudioEncService::OnAudioEncDataCB(char *block, unsigned length, unsigned timeStampMs, unsigned energy)
{
    if (!block)
        return 0;
    CEncodedFrame *head = HeadOf(block);
    // Clears the head alone; the payload further back in the block is already written and must
    // survive.
    std::memset(head, 0, sizeof *head);
    head->m_nTimeStamp = EncodedFrameTimeStamp(timeStampMs, static_cast<uint32_t>(m_params.nSampleRate));
    head->m_nLength = length;
    head->m_nOffset = ENCODED_FRAME_HEADROOM;
    head->m_nEncrypted = 0;
    head->m_pData = reinterpret_cast<uint8_t *>(block) + sizeof(CEncodedFrame);
    head->m_nFrameType = 0;
    head->m_nCaptureMs = tbasic_get_system_time_millis();
    head->m_nAudioExt = energy;
    // Tested again although OnPcm did so, because the flag can be set from another thread while a
    // chunk is being encoded.
    if (m_bDeactivated.load()) {
        RcRelease(block);
        return 0;
    }
    // Here the block's reference leaves with the request, so it must not be released as on the
    // direct path below.
    if (m_nEncryptSession != 0) {
        SendEncryptReq(block);
        return 0;
    }
    PostToSubscribers(block);
    RcRelease(block);
    return 0;
}

void CAudioEncService::SendEncryptReq(char *block)
{
    QvfSendEncryptReq(this, block, QVF_CRYPTO_MEDIA_AUDIO, m_nEncryptSession, m_addrCrypto);
}

void CAudioEncService::PostToSubscribers(void *block)
{
    std::lock_guard<std::mutex> g(m_subscriberLock);
    for (IOrxTask *task : m_subscribers) {
        // The extra reference is taken before the post, since a receiver may release its own as
        // soon as the message is queued. The caller's reference keeps the block alive through the
        // loop.
        RcRetain(block);
        CAsyncCtrlMsg msg(MSG_ENCODED_AUDIO, block);
        // A failed post leaves the reference just taken with this loop, which gives it back and
        // goes on to the next subscriber.
        if (!task || task->PostOrxMessage(&msg, true) != 0) {
            RcRelease(block);
            ORX_LOG_ERROR("post audio encode data to publish failed");
        }
    }
}

int CAudioEncService::OnOrxService(CCmMsgEncryptRsp &rsp, const COrxMsgAddr &from)
{
    void *encrypted = nullptr;
    void *plain = QvfTakeEncryptAnswer(rsp, from, m_addrCrypto, &encrypted);
    if (!plain)
        return -1;
    // Without an encrypted block the frame is dropped: the plain one is released below and never
    // posted in its place.
    if (encrypted) {
        // The energy value is carried over from the plain head, so subscribers see the same value
        // as on the unencrypted path.
        HeadOf(encrypted)->m_nAudioExt = HeadOf(plain)->m_nAudioExt;
        if (!m_bDeactivated.load())
            PostToSubscribers(encrypted);
        RcRelease(encrypted);
    }
    RcRelease(plain);
    return 0;
}

void CAudioEncService::FreeLeftBlock(const COrxMsgBlock &block)
{
    // What is still queued at exit is given back as its handler would have.
    if (block.GetBlockType() == EN_ASYNC_CTRL_MSG_BLOCK && block.GetMsgType() == MSG_PCM) {
        FreePcmRecord(static_cast<CAudioCaptureData *>(block.GetData()));
        return;
    }
    // A queued encryption answer carries pointers to two blocks whose references belong to this
    // service, so its body is decoded just to release them. The message block itself then goes on
    // to the base class.
    if (block.GetBlockType() == EN_ORX_MSG_BLOCK && block.GetOrxMsg() &&
        block.GetOrxMsg()->GetMsgType() == CCmMsgEncryptRsp::kMsgType) {
        CCmMsgEncryptRsp rsp;
        if (QVF_MSG::DecodeOrxMsgBody(block.GetOrxMsg(), rsp) == 0) {
            if (RcIsBlock(rsp.m_pData.m_ptr))
                RcRelease(rsp.m_pData.m_ptr);
            if (RcIsBlock(rsp.m_pUserData.m_ptr))
                RcRelease(rsp.m_pUserData.m_ptr);
        }
    }
    COrxMqThreadTask::FreeLeftBlock(block);
}
