// CAudioEncService at (15261, chain) driven on the test's thread, with a fake chain manager,
// a fake crypto module at (15289, 1) and subscribers that keep the blocks posted to them: the
// codec settings as one table, the encoded-frame block and its time stamps, the fan-out to
// subscribers of which one refuses, deactivation, and the round trip through the crypto module
// with a refusal and forged answers.
#include <gtest/gtest.h>

#include <ace/OS_NS_stdlib.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "qvf/lib/common/g711.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/audio_capture_data.h"
#include "qvf/plugin/aencode/aencode_service.h"
#include "qvf/plugin/aencode/aencode_test_util.h"
#include "qvf/plugin/aencode/audio_encoder/audio_encoder_opus.h"
#include "qvf/rtc_common/encoded_frame.h"
#include "support/orx_test_logcapture.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_chain.h"

using qvftest::CChainPeer;

namespace {

// Runs the encode service through its two entry points, OnOrxServiceMessage for records and
// OnCtrlMsg for PCM, and reads the results at fake peers and subscribers. EncodeChain calls both
// directly, so an effect can be checked as soon as the call returns; the last test registers the
// service on its own thread instead. Settings has to come before Pcm, because it makes the
// encoder. With a non-zero session a frame first goes through TakeRequest, EncryptedBlock and
// Answer before subscribers see it. Ownership is followed by reference counts, so the tests hold
// extra references to blocks they still want to look at.
const short kChainType = 15258;

// A subscriber: keeps the block of every 45326 it accepts (their references are the test's).
class CSubscriber : public IOrxTask {
public:
    ~CSubscriber() override { ReleaseAll(); }
    // A return of 0 takes over one reference to the block; -1 leaves it with the sender. A post
    // with append false is refused too, so a service that changed how it posts would show up as
    // missing blocks.
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool append) override
    {
        if (refuse || msg->GetMsgType() != CAudioEncService::MSG_ENCODED_AUDIO || !append)
            return -1;
        // In the threaded test the service's thread pushes here while the test's thread looks at
        // the list.
        std::lock_guard<std::mutex> g(mutex);
        blocks.push_back(static_cast<char *>(msg->GetData()));
        return 0;
    }
    // Timers are accepted and never fire; the subscriber only has to satisfy the interface.
    int SetTimer(COrxServiceTimerHandler *, unsigned int, bool) override { return 0; }
    int CancelTimer(COrxServiceTimerHandler *) override { return 0; }
    void ResetTimerInterval(COrxServiceTimerHandler *, unsigned int) override {}
    // Takes no lock, so call it once nothing can post any more. A block kept by two subscribers
    // loses one reference per list and dies with the second.
    void ReleaseAll()
    {
        for (char *b : blocks)
            RcRelease(b);
        blocks.clear();
    }

    std::mutex mutex;
    std::vector<char *> blocks;
    // Read on each post, so a test can switch it between two chunks.
    bool refuse = false;
};

// The head lies at the very start of the block, so the reference is good only while the block
// lives.
const CEncodedFrame &Head(const char *block) { return *reinterpret_cast<const CEncodedFrame *>(block); }

// One capture chain around a service without a thread: the test is its thread.
class EncodeChain {
public:
    explicit EncodeChain(short chain = 4) : chainId(chain), manager(kChainType, chain), crypto(15289, 1)
    {
        orx_test::TestNode();
        // The service is not registered with the dispatcher here, so its type and id are set by
        // hand and the destructor deletes it.
        svc = new CAudioEncService;
        svc->SetTaskType(CAudioEncService::TASK_TYPE);
        svc->SetTaskID(chain);
        for (CSubscriber &s : subs)
            svc->AddSubscriber(&s);
    }
    // The service goes in the body, before the members, so subscribers and peers are still there
    // while OnExit runs.
    ~EncodeChain()
    {
        svc->OnExit();
        delete svc;
    }

    template <class T>
    int Send(const T &rec, short srcType = kChainType, short srcId = 0)
    {
        // A srcId of 0 stands for the chain's own id, so passing 0 cannot forge a sender with id
        // 0.
        COrxMsg *msg = qvftest::ChainRecordMsg(rec, srcType, srcId ? srcId : chainId, CAudioEncService::TASK_TYPE, chainId);
        const int rc = svc->OnOrxServiceMessage(msg);
        // The message is freed here whatever the handler returned; the handler does not own it.
        ORX::FreeOrxMsg(msg);
        return rc;
    }
    // Codec settings; returns the answer the manager got.
    CSetMediaCodecInfoRsp Settings(int codec, int rate = 8000, int channels = 1, uint32_t session = 0)
    {
        CSetMediaCodecInfoReq req;
        // Some values travel in numbered fields: m_nAudioParam2 carries the channels,
        // m_nAudioParam5 comes back as nComplexity and m_nAudioParam9 as nInbandFec, which the
        // first test checks with 7 and 1.
        req.m_stSettings.m_nAudioCodec = codec;
        req.m_stSettings.m_nSampleRate = rate;
        req.m_stSettings.m_nAudioParam2 = channels;
        req.m_stSettings.m_nAudioBitRate = 32000;
        req.m_stSettings.m_nAudioParam5 = 7;
        req.m_stSettings.m_nAudioParam9 = 1;
        // With session 0 frames go straight to the subscribers; any other value used here sends
        // them to the crypto module first.
        req.m_nEncryptSessionID = session;
        lastResult = Send(req);
        auto got = manager.Take<CSetMediaCodecInfoRsp>();
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value; the next line therefore covers an empty list.
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? CSetMediaCodecInfoRsp() : got[0];
    }
    // Posts a PCM chunk as the audio capture service does; the block is returned with one extra
    // reference held by the test when keep is set.
    void *Pcm(const std::string &bytes, uint32_t ms, uint32_t energy = 9, bool keep = false)
    {
        void *block = RcAllocWithContext(nullptr, bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        // The extra reference must be taken before the message is handled, since the handler gives
        // back the message's own one and the block could be gone by then.
        if (keep)
            RcRetain(block);
        // The record passes to the service with the message, so it comes from ACE_OS::malloc, the
        // partner of the ACE_OS::free used when a post fails in the threaded test.
        auto *rec = static_cast<CAudioCaptureData *>(ACE_OS::malloc(sizeof(CAudioCaptureData)));
        *rec = CAudioCaptureData{block, static_cast<uint32_t>(bytes.size()), ms, 0, 0, energy};
        CAsyncCtrlMsg msg(CAudioEncService::MSG_PCM, rec);
        // The answer is 0 even when there is no encoder or the service is deactivated; dropped PCM
        // is not reported as an error.
        EXPECT_EQ(svc->OnCtrlMsg(&msg), 0);
        // Without keep the block may already be freed, so no pointer to it is handed out.
        return keep ? block : nullptr;
    }

    short chainId;
    CChainPeer manager, crypto;
    CSubscriber subs[3];
    CAudioEncService *svc = nullptr;
    // What the handler returned for the last settings, kept apart from the result code in the
    // answer so that both can be compared.
    int lastResult = 0;
};

// 8000 Hz for 0.04 s is 320 samples of 2 bytes; G.711 makes one byte of each sample, hence the
// 320-byte payloads below.
const std::string kChunk = aenctest::Bytes(aenctest::Tone(8000, 1, 0.04));  // 640 bytes

TEST(AudioEncService, CodecSettingsMakeOneEncoderAndAreAnswered)
{
    struct Case {
        int codec, rate, result;
        const char *text;
        const char *logLine;
    };
    // The last two rows fail at different points: codec 5 has no encoder at all, while 12 has one
    // but libopus does not accept 44100 Hz.
    const Case cases[] = {
        {1, 16000, 0, "Init Media Success.", ""},
        {2, 8000, 0, "Init Media Success.", ""},
        {3, 8000, 0, "Init Media Success.", ""},
        {12, 16000, 0, "Init Media Success.", ""},
        {5, 8000, -1, "Init Media Fail.", "Error Audio Encode Type or We have not support yet,Current is :5"},
        {12, 44100, -1, "Init Media Fail.", "opus_encoder_create failed: invalid argument, sample 44100"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.codec) + " at " + std::to_string(c.rate));
        // Declared before the chain, so it also outlives it and catches what the service logs from
        // its construction on.
        orxtest::LogCapture log;
        EncodeChain ch;
        const CSetMediaCodecInfoRsp rsp = ch.Settings(c.codec, c.rate, 1, 3);
        EXPECT_EQ(rsp.m_nResultCode, c.result);
        EXPECT_EQ(std::string(rsp.m_strResultDsc.c_str()), c.text);
        EXPECT_EQ(rsp.m_nPicType, 4u);
        EXPECT_EQ(rsp.m_nHardwareEncoder, 0u);
        EXPECT_FALSE(rsp.m_bHardwareOpenFailed);
        EXPECT_EQ(ch.lastResult, c.result);
        EXPECT_EQ(ch.svc->IsReady(), c.result == 0);
        EXPECT_EQ(ch.svc->GetEncoder() != nullptr, c.result == 0);
        // The parameters and the session are checked for the failing rows too: the service stores
        // them whether or not an encoder could be made.
        const CAudioEncParams &p = ch.svc->GetParams();
        EXPECT_EQ(p.nSampleRate, c.rate);
        // The encoder is told to leave this many bytes free in front of its output, so the service
        // can write the head without copying the payload.
        EXPECT_EQ(p.nHeaderReserve, static_cast<int>(ENCODED_FRAME_RESERVE));
        EXPECT_EQ(p.nBitRate, 32000);
        EXPECT_EQ(p.nComplexity, 7);
        EXPECT_EQ(p.nInbandFec, 1);
        EXPECT_EQ(ch.svc->GetEncryptSession(), 3u);
        if (*c.logLine)
            EXPECT_NE(log.Lines().find(c.logLine), std::string::npos);
        if (c.result != 0) {
            // PCM after a failure is released unencoded.
            void *pcm = ch.Pcm(std::string(19200, '\1'), 100, 9, true);
            EXPECT_EQ(RcGetRetainCount(pcm), 1);
            RcRelease(pcm);
            // Session 3 is stored even after a failure, so a frame made by mistake would turn up
            // as a crypto request and not at a subscriber; both places are looked at.
            EXPECT_EQ(ch.crypto.Count(), 0u);
            EXPECT_TRUE(ch.subs[0].blocks.empty());
        }
    }
}

TEST(AudioEncService, SecondSettingsReplaceTheEncoder)
{
    EncodeChain ch;
    EXPECT_EQ(ch.Settings(12, 16000).m_nResultCode, 0);
    EXPECT_NE(dynamic_cast<CAudioEncOpus *>(ch.svc->GetEncoder()), nullptr);
    // Half an Opus frame waits in the first encoder and goes with it.
    ch.Pcm(std::string(960, '\0'), 10);
    EXPECT_EQ(ch.Settings(2, 8000).m_nResultCode, 0);
    EXPECT_EQ(ch.svc->GetCodecType(), 2);
    ch.Pcm(kChunk, 20);
    // One 640-byte chunk gives exactly one frame of 320 bytes, so none of the 960 silent bytes
    // from before has reached the new encoder.
    ASSERT_EQ(ch.subs[0].blocks.size(), 1u);
    EXPECT_EQ(Head(ch.subs[0].blocks[0]).m_nLength, 320u);
}

TEST(AudioEncService, EncodedBlockHeadAndTimeStamps)
{
    struct Case {
        int rate;
        uint32_t ms;
        uint32_t stamp;
    };
    // The stamp is ms x rate / 1000, cut to 32 bits only at the end. For 4294967295 ms at 8000 Hz
    // that is 34359738360, which leaves 4294967288; a product cut before the division would give
    // 4294959.
    const Case cases[] = {
        {16000, 1000, 16000},
        {44100, 1000, 44100},  // not 44000: the whole rate counts
        {11025, 1000, 11025},
        {8000, 4294967295u, 4294967288u},  // wraps at 2^32
        {8000, 536870912u, 0u},            // 2^29 ms x 8 = 2^32
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.ms));
        EncodeChain ch;
        ASSERT_EQ(ch.Settings(3, c.rate).m_nResultCode, 0);
        // The capture time is read from the clock during the call, so it can only be bracketed by
        // a reading before and one after.
        const int64_t before = tbasic_get_system_time_millis();
        ch.Pcm(kChunk, c.ms, 4321);
        ASSERT_EQ(ch.subs[2].blocks.size(), 1u);
        const char *block = ch.subs[2].blocks[0];
        const CEncodedFrame &h = Head(block);
        EXPECT_EQ(h.m_nTimeStamp, c.stamp);
        EXPECT_EQ(h.m_nLength, 320u);
        EXPECT_EQ(h.m_nOffset, 32u);
        EXPECT_EQ(h.m_nEncrypted, 0u);
        // The data pointer starts right behind the head, while Payload() lies at the full reserve
        // from the start of the block.
        EXPECT_EQ(h.m_pData, reinterpret_cast<const uint8_t *>(block) + sizeof(CEncodedFrame));
        EXPECT_EQ(h.m_nFrameType, 0);
        EXPECT_EQ(h.m_nChannelKey, 0u);
        // The chunk's energy value travels to the subscriber in this field.
        EXPECT_EQ(h.m_nAudioExt, 4321u);
        EXPECT_GE(h.m_nCaptureMs, before);
        EXPECT_LE(h.m_nCaptureMs, tbasic_get_system_time_millis());
        int16_t first;
        // Sample 0 of the sine is 0 and would prove little, so sample 1 is taken: bytes 2 and 3 of
        // the chunk, byte 1 of the payload. It is copied out because a string gives no int16_t to
        // point at.
        std::memcpy(&first, kChunk.data() + 2, 2);
        EXPECT_EQ(h.Payload()[1], G711Transcode::linear2ulaw(first));
        EXPECT_EQ(h.Payload(), reinterpret_cast<const uint8_t *>(block) + ENCODED_FRAME_RESERVE);
    }
}

TEST(AudioEncService, EveryAcceptingSubscriberGetsOneReferenceAndNothingAfterDeactivation)
{
    EncodeChain ch;
    ASSERT_EQ(ch.Settings(2).m_nResultCode, 0);
    // The middle subscriber refuses, so the third one shows that a refusal does not end the
    // fan-out.
    ch.subs[1].refuse = true;
    void *pcm = ch.Pcm(kChunk, 40, 9, true);
    EXPECT_EQ(RcGetRetainCount(pcm), 1);  // the message's reference is gone
    RcRelease(pcm);
    ASSERT_EQ(ch.subs[0].blocks.size(), 1u);
    ASSERT_EQ(ch.subs[2].blocks.size(), 1u);
    EXPECT_TRUE(ch.subs[1].blocks.empty());
    char *block = ch.subs[0].blocks[0];
    EXPECT_EQ(ch.subs[2].blocks[0], block);
    // Two subscribers share one block with one reference each; neither the service's own reference
    // nor the one meant for the refusing subscriber is left over.
    EXPECT_EQ(RcGetRetainCount(block), 2);
    ch.subs[0].ReleaseAll();
    ch.subs[2].ReleaseAll();
    EXPECT_FALSE(RcIsBlock(block));

    // The refusal is lifted first, so that empty lists afterwards can only come from the
    // deactivation.
    ch.subs[1].refuse = false;
    ch.svc->ServiceDeactive();
    pcm = ch.Pcm(kChunk, 80, 9, true);
    EXPECT_EQ(RcGetRetainCount(pcm), 1);
    RcRelease(pcm);
    for (CSubscriber &s : ch.subs)
        EXPECT_TRUE(s.blocks.empty());
}

// The crypto module's side: the request it got, the plain block it holds.
CCmMsgEncryptReq TakeRequest(EncodeChain &ch)
{
    // Take empties the peer's list, so each call expects just the one request made since the last.
    auto reqs = ch.crypto.Take<CCmMsgEncryptReq>();
    EXPECT_EQ(reqs.size(), 1u);
    return reqs.empty() ? CCmMsgEncryptReq() : reqs[0];
}

// A new block holding the "encrypted" payload (the plain one with every byte inverted).
void *EncryptedBlock(const CCmMsgEncryptReq &req, uint32_t extra = 4)
{
    // The default of 4 extra bytes makes the encrypted payload longer than the plain one, 324
    // against 320, so a length copied from the old head would be noticed.
    const uint32_t len = req.m_nDataLen + extra;
    // The head room is left unfilled for the service, which writes the frame's head there. The
    // block is returned with one reference, which goes to the service with an accepted answer.
    char *enc = static_cast<char *>(RcAllocWithContext(nullptr, req.m_nHeadRoom + len));
    const char *plain = static_cast<const char *>(req.m_pData.m_ptr);
    for (uint32_t i = 0; i < len; ++i)
        enc[req.m_nHeadRoom + i] = static_cast<char>(i < req.m_nDataLen ? ~plain[i] : 0x5A);
    return enc;
}

CCmMsgEncryptRsp Answer(const CCmMsgEncryptReq &req, void *enc, uint32_t len)
{
    CCmMsgEncryptRsp rsp;
    rsp.m_nDataKind = req.m_nDataKind;
    rsp.m_pData.m_ptr = enc;
    // The length is given separately from the block, so an answer can claim more bytes than the
    // block holds.
    rsp.m_nDataLen = len;
    rsp.m_nSessionID = req.m_nCryptoSessionID;
    rsp.m_pUserData = req.m_pUserData;
    return rsp;
}

TEST(AudioEncService, EncryptedSessionsPostOnlyWhatTheCryptoModuleAnswers)
{
    EncodeChain ch;
    ASSERT_EQ(ch.Settings(2, 16000, 1, 7).m_nResultCode, 0);
    ch.Pcm(kChunk, 1000, 55);
    for (CSubscriber &s : ch.subs)
        EXPECT_TRUE(s.blocks.empty());
    const CCmMsgEncryptReq req = TakeRequest(ch);
    // The context sent along is the plain block itself; it is how the service finds the frame
    // again when the answer arrives.
    char *plain = static_cast<char *>(req.m_pUserData.m_ptr);
    ASSERT_TRUE(RcIsBlock(plain));
    EXPECT_EQ(req.m_nDataKind, 1u);
    // Only the payload is handed over for encryption, not the head in front of it.
    EXPECT_EQ(req.m_pData.m_ptr, plain + ENCODED_FRAME_RESERVE);
    EXPECT_EQ(req.m_nDataLen, 320u);
    EXPECT_EQ(req.m_nCryptoSessionID, 7u);
    // The crypto module is asked to keep the same reserve free in its own block, so the encrypted
    // block can be posted as it is.
    EXPECT_EQ(req.m_nHeadRoom, static_cast<uint32_t>(ENCODED_FRAME_RESERVE));
    EXPECT_EQ(req.m_pfnRelease.m_ptr, reinterpret_cast<void *>(&RcRelease));

    void *enc = EncryptedBlock(req);
    // Stamp and capture time are copied now, because the plain block is freed while the answer is
    // handled.
    const uint32_t stamp = Head(plain).m_nTimeStamp;
    const int64_t captured = Head(plain).m_nCaptureMs;
    EXPECT_EQ(ch.Send(Answer(req, enc, 324), 15289, 1), 0);
    EXPECT_FALSE(RcIsBlock(plain));  // released once, by the service
    for (int i : {0, 1, 2}) {
        ASSERT_EQ(ch.subs[i].blocks.size(), 1u);
        EXPECT_EQ(ch.subs[i].blocks[0], enc);
    }
    const CEncodedFrame &h = Head(static_cast<char *>(enc));
    EXPECT_EQ(h.m_nEncrypted, 1u);
    EXPECT_EQ(h.m_nLength, 324u);
    EXPECT_EQ(h.m_nTimeStamp, stamp);
    EXPECT_EQ(stamp, 16000u);
    EXPECT_EQ(h.m_nCaptureMs, captured);
    EXPECT_EQ(h.m_nOffset, 32u);
    EXPECT_EQ(h.m_nAudioExt, 55u);
    EXPECT_EQ(h.m_pData, static_cast<uint8_t *>(enc) + sizeof(CEncodedFrame));
    // Index 323 is the last of the 324 bytes, one of the four added ones, so the payload is
    // complete to its end.
    EXPECT_EQ(h.Payload()[323], 0x5A);
    // One reference per subscriber; the one that came with the answer is gone.
    EXPECT_EQ(RcGetRetainCount(enc), 3);
}

TEST(AudioEncService, RefusedAndForgedEncryptionAnswersCostOneReleaseAtMost)
{
    orxtest::LogCapture log;
    EncodeChain ch;
    ASSERT_EQ(ch.Settings(2, 8000, 1, 7).m_nResultCode, 0);

    // The crypto module refuses: it calls the release function with the context, once.
    ch.Pcm(kChunk, 40);
    CCmMsgEncryptReq req = TakeRequest(ch);
    auto release = reinterpret_cast<RcDeallocFn>(req.m_pfnRelease.m_ptr);
    // The context doubles as the argument of the release function, so a refusal frees the frame
    // without any message to the service.
    EXPECT_EQ(release(req.m_pUserData.m_ptr), 0);
    EXPECT_FALSE(RcIsBlock(req.m_pUserData.m_ptr));

    // A context that is no live block, and an answer from another task: dropped untouched.
    ch.Pcm(kChunk, 80);
    req = TakeRequest(ch);
    char *plain = static_cast<char *>(req.m_pUserData.m_ptr);
    // Readable memory that was never allocated as a block: only a check of the pointer itself can
    // tell it from a frame.
    char stackBytes[128] = {};
    void *enc = EncryptedBlock(req);
    CCmMsgEncryptRsp forged = Answer(req, enc, 320);
    forged.m_pUserData.m_ptr = stackBytes;
    EXPECT_EQ(ch.Send(forged, 15289, 1), -1);
    EXPECT_EQ(ch.Send(Answer(req, enc, 320), 15262, 4), -1);
    // Neither drop touched a count, so the genuine answer can still be given for the same request
    // below.
    EXPECT_EQ(RcGetRetainCount(plain), 1);
    EXPECT_EQ(RcGetRetainCount(enc), 1);
    EXPECT_NE(log.Lines().find("CCmMsgEncryptRsp from [15262:4] with no live frame, dropped"), std::string::npos);

    // An encrypted length past its block: both blocks go back once, nothing is posted.
    RcRetain(plain);
    // The block has room for 320 + 4 = 324 bytes behind its head room, so 325 is one too many. The
    // handler still returns 0, as the frame was found and dealt with.
    EXPECT_EQ(ch.Send(Answer(req, enc, 325), 15289, 1), 0);
    EXPECT_FALSE(RcIsBlock(enc));
    EXPECT_EQ(RcGetRetainCount(plain), 1);
    RcRelease(plain);
    for (CSubscriber &s : ch.subs)
        EXPECT_TRUE(s.blocks.empty());
    EXPECT_NE(log.Lines().find("325 encrypted bytes do not fit their block"), std::string::npos);

    // An answer without an encrypted block only gives the plain one back.
    ch.Pcm(kChunk, 120);
    req = TakeRequest(ch);
    // A null block with length 0 is how a failed encryption looks here; there is nothing to post,
    // yet the plain block must not stay behind.
    EXPECT_EQ(ch.Send(Answer(req, nullptr, 0), 15289, 1), 0);
    EXPECT_FALSE(RcIsBlock(req.m_pUserData.m_ptr));
}

TEST(AudioEncService, UndecodableAndUnknownMessagesAreLogged)
{
    orxtest::LogCapture log;
    EncodeChain ch;
    COrxMsgAddr dest;
    dest.SetTaskType(CAudioEncService::TASK_TYPE);
    dest.SetTaskID(ch.chainId);
    // Six bytes are too few for a settings request, so decoding fails before any codec is chosen
    // and the manager gets no answer.
    COrxMsg *shortBody = QVF_MSG::NewRecordMsg(6, CSetMediaCodecInfoReq::kMsgType, kChainType, ch.chainId, dest);
    std::memset(shortBody->GetMessageBodyPtr(), 0, 6);
    EXPECT_EQ(ch.svc->OnOrxServiceMessage(shortBody), -1);
    ORX::FreeOrxMsg(shortBody);
    EXPECT_NE(log.Lines().find("decode msg error,  msg type:45303"), std::string::npos);
    EXPECT_EQ(ch.manager.Count(), 0u);
    COrxMsg *other = QVF_MSG::NewRecordMsg(0, 45999, kChainType, ch.chainId, dest);
    // An unknown type is logged but counts as handled, unlike the record that could not be
    // decoded.
    EXPECT_EQ(ch.svc->OnOrxServiceMessage(other), 0);
    ORX::FreeOrxMsg(other);
    EXPECT_NE(log.Lines().find("unknow msg type:45999"), std::string::npos);
    // A PCM message without its record is ignored.
    CAsyncCtrlMsg empty(CAudioEncService::MSG_PCM, nullptr);
    EXPECT_EQ(ch.svc->OnCtrlMsg(&empty), 0);
}

// The service on its own thread, with the closures of the test support.
class CThreadedEncService : public CAudioEncService {
public:
    explicit CThreadedEncService(std::atomic<bool> *destroyed) : m_pDestroyed(destroyed) {}
    // The service is deleted after its exit and not by the test, so a flag that belongs to the
    // test tells when this happens.
    ~CThreadedEncService() override { m_pDestroyed->store(true); }
    // Closures sent by the test helpers run on the service's thread; whatever is not a closure
    // goes on to the real handler.
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override { return orx_test::RunClosure(msg) ? 0 : CAudioEncService::OnCtrlMsg(msg); }

private:
    std::atomic<bool> *m_pDestroyed;
};

// The chain manager's calls from its own thread while PCM flows, then the exit with chunks still
// queued: every PCM reference comes back and every encoded block ends with its subscriber.
TEST(AudioEncService, ManagerCallsWhilePcmFlowsAndExitWithChunksQueued)
{
    orx_test::ManualDriver();
    orx_test::TestNode();
    const short chainId = 21;
    CChainPeer manager(kChainType, chainId);
    // Declared before the service starts, so both outlive its thread.
    CSubscriber first, late;
    std::atomic<bool> destroyed(false);
    auto *svc = new CThreadedEncService(&destroyed);
    svc->AddSubscriber(&first);
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(svc, CAudioEncService::TASK_TYPE, chainId, true));
    EXPECT_EQ((std::vector<int>{45303, 45438}), orx_test::QueryServiceTypes(svc, svc));

    CSetMediaCodecInfoReq req;
    req.m_stSettings.m_nAudioCodec = 2;
    COrxMsg *msg = qvftest::ChainRecordMsg(req, kChainType, chainId, CAudioEncService::TASK_TYPE, chainId);
    // Settings are handled on the service's thread and waited for, so the answer is there on the
    // next check and the first chunk meets a ready encoder.
    EXPECT_EQ(0, orx_test::DeliverOn(svc, svc, msg));
    ORX::FreeOrxMsg(msg);
    ASSERT_EQ(manager.Take<CSetMediaCodecInfoRsp>().size(), 1u);

    std::vector<void *> chunks;
    for (int i = 0; i < 300; ++i) {
        void *block = RcAllocWithContext(nullptr, kChunk.size());
        std::memcpy(block, kChunk.data(), kChunk.size());
        // The test's own reference is taken before posting, because the service may release the
        // other one at once.
        RcRetain(block);
        chunks.push_back(block);
        auto *rec = static_cast<CAudioCaptureData *>(ACE_OS::malloc(sizeof(CAudioCaptureData)));
        *rec = CAudioCaptureData{block, static_cast<uint32_t>(kChunk.size()), static_cast<uint32_t>(40 * i), 0, 0, 1};
        CAsyncCtrlMsg pcm(CAudioEncService::MSG_PCM, rec);
        // A refused post leaves block reference and record with the sender, so both are given back
        // here.
        if (svc->PostOrxMessage(&pcm, true) != 0) {
            RcRelease(block);
            ACE_OS::free(rec);
        }
        if (i == 100) {
            // Frames are flowing when the manager adds a subscriber.
            ASSERT_TRUE(orx_test::WaitFor([&] {
                std::lock_guard<std::mutex> g(first.mutex);
                return !first.blocks.empty();
            }));
            svc->AddSubscriber(&late);
        }
        // Chunks 0 to 200 are posted before this call, which is where the limit of 201 blocks
        // below comes from; each chunk makes one frame at most.
        if (i == 200)
            svc->ServiceDeactive();
    }
    EXPECT_EQ(0, svc->SyncExit());
    // Counts are read only after the service is gone, since until then it may still hold
    // references to queued chunks.
    ASSERT_TRUE(orx_test::WaitFor([&] { return destroyed.load(); }));
    for (void *block : chunks) {
        EXPECT_EQ(RcGetRetainCount(block), 1);
        RcRelease(block);
    }
    EXPECT_GT(first.blocks.size(), 0u);
    EXPECT_LE(first.blocks.size(), 201u);
    // The second subscriber joined later and is offered the same blocks, so it cannot have more.
    EXPECT_LE(late.blocks.size(), first.blocks.size());
    for (char *b : late.blocks)
        EXPECT_EQ(RcGetRetainCount(b), 2);  // the same block as the first subscriber's
}

}  // namespace
