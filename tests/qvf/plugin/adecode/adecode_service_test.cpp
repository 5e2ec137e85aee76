// CAdecodeService at (15267, chain) with fake renderer, manager and source tasks, driven on the
// test's thread: AAC access units through the service equal ffmpeg's decoding; the service
// rules as one table (PCM pass-through, vendor video forcing PCM, no decoder for video type 6,
// channels -1, fast play, the G.711 law switch, LATM offsets, frames before initialisation);
// what goes on to the renderer and the manager; and what bad messages cost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qvf/lib/common/g711.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/adecode/adecode_service.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_opus.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_audio.h"
#include "support/qvf_test_chain.h"

using qvftest::Bytes;
using qvftest::CChainPeer;
using qvftest::MakeAudioFrame;

namespace {

// Drives one decode service by direct calls and checks what reaches the tasks around it.
// AdecodeChain builds the service, hands it records and collects what arrived at the fake
// renderer, source and manager; the call is synchronous, so results can be read as soon as it
// returns. Frames are reference-counted: sending one gives up the caller's reference, and
// collecting decoded frames hands the test references it must release. A test that watches a
// frame's fate retains it first and then reads the count. The clock source and the debug
// properties are process-wide, so the chain's destructor resets them.
const short kSourceType = 15277;

// One chain around a service without a thread: the test is its thread.
class AdecodeChain {
public:
    // The service learns its peers' addresses here, before the first message, and starts without a
    // session until Init is called. Session ids are 800 plus the chain number: the default chain 3
    // gives 803, the number the tests look for in answers, log lines and file names.
    explicit AdecodeChain(short chain = 3)
        : chainId(chain), render(CAdecodeService::AUDIO_RENDER_TASK_TYPE, chain), requester(15210, chain),
          source(kSourceType, chain), manager(15264, 1), clock(0)
    {
        orx_test::TestNode();
        // The clock is pinned before the service is created, so time read from this source stands
        // still from the constructor on. The source it replaces is kept for the destructor.
        clock.SetTickMs(5000000);
        previousClock = TuSetClockSource(&clock);
        svc = new CAdecodeService;
        svc->SetTaskType(CAdecodeService::TASK_TYPE);
        svc->SetTaskID(chain);
        svc->SetRenderAddr(render.Addr());
        svc->SetRequesterAddr(requester.Addr());
        svc->SetManagerAddr(manager.Addr());
    }
    // The order matters: the service exits and is deleted while the peers and the clock, members
    // of this object, still exist, and the former clock comes back after that. When a test holds
    // two chains, the later one is destroyed first and puts back the earlier one's clock, so the
    // saved pointers nest.
    ~AdecodeChain()
    {
        svc->OnExit();
        delete svc;
        TuSetClockSource(previousClock);
        // Zeroed so that a debug session chosen by one test does not reach the next chain in the
        // same process.
        tbasic_set_system_property(129, 0);
        tbasic_set_system_property(132, 0);
    }

    // Delivers a record as the platform does: the handler's result, then the message is freed.
    template <class T>
    int Send(const T &rec)
    {
        COrxMsg *msg = qvftest::ChainRecordMsg(rec, kSourceType, chainId, CAdecodeService::TASK_TYPE, chainId);
        // The handler runs on this thread. The message stays the caller's whatever the result is,
        // so it is freed after a failure too.
        int rc = svc->OnOrxServiceMessage(msg);
        ORX::FreeOrxMsg(msg);
        return rc;
    }
    // The return value is the handler's own result; the answer to the request travels to the
    // source as CInitMediaRsp. It may be called again on the same chain, which sets the session up
    // anew.
    int Init(int audioType, int rate = 8000, int channels = 1, int videoType = 1, bool latmConfig = false)
    {
        CInitMediaReq req;
        req.m_nServiceSessionID = 800 + chainId;
        req.m_nMediaSessionID = 41;
        req.m_nVideoType = videoType;
        req.m_nAudioType = audioType;
        req.m_nAudioSampleRate = rate;
        req.m_nChannels = channels;
        req.m_bLatmInBand = latmConfig;
        return Send(req);
    }
    // The caller's reference goes along with the message, and the tests expect it to be gone even
    // when the result is -1. Whoever wants to look at the frame afterwards must retain it before
    // the call.
    int Frame(CAudioFrame *frame)
    {
        CRawAudioFrameMsg msg;
        msg.m_nServiceSessionID = 800 + chainId;
        msg.m_pFrame.m_ptr = frame;
        return Send(msg);
    }
    int Speed(float speed)
    {
        CSetPlaybackSpeedReq req;
        req.m_nServiceSessionID = 800 + chainId;
        req.m_fSpeed = speed;
        return Send(req);
    }
    // The frames the renderer received (the test now holds their references).
    std::vector<CAudioFrame *> Decoded()
    {
        std::vector<CAudioFrame *> out;
        for (auto &m : render.Take<CDecodedAudioFrameMsg>()) {
            EXPECT_EQ(800 + chainId, m.m_nServiceSessionID);
            out.push_back(static_cast<CAudioFrame *>(m.m_pFrame.m_ptr));
        }
        return out;
    }
    CGetMediaInfoRsp MediaInfo()
    {
        // An empty answer goes in, the service fills in its audio fields and sends it on to the
        // manager, where it is picked up. If nothing arrives, the default record lets the caller's
        // checks fail without indexing an empty vector.
        CGetMediaInfoRsp rsp;
        Send(rsp);
        auto got = manager.Take<CGetMediaInfoRsp>();
        EXPECT_EQ(1u, got.size());
        return got.empty() ? CGetMediaInfoRsp() : got[0];
    }

    short chainId;
    CChainPeer render, requester, source, manager;
    CManualClockSource clock;
    ITuClockSource *previousClock = nullptr;
    CAdecodeService *svc = nullptr;
};

std::string Pcm(const std::vector<CAudioFrame *> &frames)
{
    // Reads the payloads through the frames, so it has to run before ReleaseAll.
    std::string out;
    for (CAudioFrame *f : frames)
        out.append(reinterpret_cast<const char *>(f->m_pData), f->m_nDataLen);
    return out;
}

void ReleaseAll(const std::vector<CAudioFrame *> &frames)
{
    for (CAudioFrame *f : frames)
        f->Release();
}

TEST(AdecodeService, AacAccessUnitsBecomePcmFramesEqualToFfmpegs)
{
    if (!orxtest::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed (bash scripts/deps.sh)";
    orxtest::TempDir dir("adecsvc");
    const std::string file = dir / "tone.aac";
    ASSERT_TRUE(qvftest::AacToneFile(file, 16000, 2, 0.4));
    const std::string reference = qvftest::FfmpegPcm(file);
    const auto adts = qvftest::SplitAdts(orxtest::ReadFileBytes(file));
    // Guards against an encoder run that produced next to nothing, on which the comparisons below
    // would pass too easily.
    ASSERT_GE(adts.size(), 5u);

    // Type 1 carries access units; type 11 the same behind an LATM length prefix (0xFF runs).
    for (int type : {AUDIO_TYPE_AAC, AUDIO_TYPE_AAC_LATM}) {
        SCOPED_TRACE(type);
        AdecodeChain ch;
        EXPECT_EQ(0, ch.Init(type, 16000, 2));
        auto rsp = ch.source.Take<CInitMediaRsp>();
        ASSERT_EQ(1u, rsp.size());
        EXPECT_EQ(803, rsp[0].m_nServiceSessionID);
        EXPECT_EQ(41, rsp[0].m_nMediaSessionID);
        EXPECT_EQ(0, rsp[0].m_nResult);
        for (size_t i = 0; i < adts.size(); ++i) {
            Bytes payload = qvftest::AdtsPayload(adts[i]);
            if (type == AUDIO_TYPE_AAC_LATM) {
                // The length is written as a run of 0xFF bytes worth 255 each and a last byte with
                // the rest. 600 bytes give 0xFF 0xFF 0x5A (2 * 255 + 90); exactly 510 give 0xFF
                // 0xFF 0x00, so the closing byte is there even when the rest is zero.
                Bytes prefix(payload.size() / 255, 0xFF);
                prefix.push_back(static_cast<uint8_t>(payload.size() % 255));
                payload.insert(payload.begin(), prefix.begin(), prefix.end());
            }
            // An AAC frame holds 1024 samples, which last 64 ms at 16000 Hz, so the pts grows by
            // 64 and the timestamp by 1024. Frame 2 carries 7128 and 2048. As the values differ
            // per frame, the checks below notice a swapped or repeated one.
            CAudioFrame *raw = MakeAudioFrame(payload, type, 2, 7000 + 64 * static_cast<uint32_t>(i), 1024 * i, 16,
                                              16000);
            raw->m_nExtension = 5;
            raw->Retain();  // to watch it go
            EXPECT_EQ(0, ch.Frame(raw));
            // The reference left is the test's own: the service dropped the one it was sent before
            // the call returned.
            EXPECT_EQ(1, raw->GetRetainCount());
            raw->Release();
        }
        const auto frames = ch.Decoded();
        ASSERT_EQ(adts.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(7000 + 64 * i, frames[i]->m_nPts);
            EXPECT_EQ(1024 * i, frames[i]->m_ullTimeStamp);
            EXPECT_EQ(2, frames[i]->m_nChannels);
            EXPECT_EQ(16, frames[i]->m_nBitsPerSample);
            EXPECT_EQ(16000u, frames[i]->m_nClockRate);
            EXPECT_EQ(5, frames[i]->m_nExtension);
            // Decoding makes a new frame, and the one reference to it is the renderer's, now held
            // by the test. A higher count would mean that somebody upstream still keeps the frame.
            EXPECT_EQ(1, frames[i]->GetRetainCount());
        }
        const std::string pcm = Pcm(frames);
        // The sizes are compared separately because the sample check covers just the shorter of
        // the two. A difference of 1 leaves room for rounding to 16 bits.
        EXPECT_EQ(reference.size(), pcm.size());
        EXPECT_LE(qvftest::MaxSampleDifference(reinterpret_cast<const int16_t *>(reference.data()),
                                               reinterpret_cast<const int16_t *>(pcm.data()),
                                               std::min(reference.size(), pcm.size()) / 2),
                  1);
        EXPECT_EQ(2, ch.svc->GetChannels());
        ReleaseAll(frames);
    }
}

// One row of the service's rules: a session set up, frames sent, what comes out.
struct Rule {
    const char *name;
    std::function<void(AdecodeChain &)> run;
};

TEST(AdecodeService, RulesOfTheSession)
{
    // 160 A-law bytes are 20 ms at 8000 Hz and decode to 320 bytes of PCM, the size expected
    // further down.
    const Bytes alaw160(160, 0xD5);
    const Rule rules[] = {
        {"PCM passes as the same object",
         [&](AdecodeChain &ch) {
             ch.Init(AUDIO_TYPE_PCM);
             EXPECT_EQ(nullptr, ch.svc->GetDecoder());
             CAudioFrame *f = MakeAudioFrame(Bytes(320, 7), 0);
             EXPECT_EQ(0, ch.Frame(f));
             auto out = ch.Decoded();
             ASSERT_EQ(1u, out.size());
             // Compares pointers, not contents: the reference that was sent in travels on to the
             // renderer, with no copy made.
             EXPECT_EQ(f, out[0]);
             ReleaseAll(out);
         }},
        {"video types 3, 4 and 8 force PCM while the media information says AAC",
         [&](AdecodeChain &ch) {
             // The three types share one chain, so each Init also has to override the session of
             // the round before.
             for (int video : {3, 4, 8}) {
                 ch.Init(AUDIO_TYPE_AAC, 16000, 1, video);
                 EXPECT_EQ(AUDIO_TYPE_PCM, ch.svc->GetAudioType());
                 EXPECT_EQ(nullptr, ch.svc->GetDecoder());
                 CAudioFrame *f = MakeAudioFrame(Bytes(64, 1), AUDIO_TYPE_AAC);
                 EXPECT_EQ(0, ch.Frame(f));
                 auto out = ch.Decoded();
                 ASSERT_EQ(1u, out.size());
                 EXPECT_EQ(f, out[0]);
                 ReleaseAll(out);
                 EXPECT_STREQ("AAC", ch.MediaInfo().m_strAudioType.c_str());
             }
         }},
        {"video type 6 makes no decoder",
         [&](AdecodeChain &ch) {
             orxtest::LogCapture log;
             ch.Init(AUDIO_TYPE_AAC, 16000, 1, 6);
             EXPECT_EQ(nullptr, ch.svc->GetDecoder());
             // The source is answered although no decoder was made; the lack shows when the first
             // frame comes.
             EXPECT_EQ(1u, ch.source.Take<CInitMediaRsp>().size());
             EXPECT_EQ(-1, ch.Frame(MakeAudioFrame(Bytes(64, 1), AUDIO_TYPE_AAC)));
             EXPECT_NE(std::string::npos, log.Lines().find("SessionID[803] audio type 1 Decoder is null."));
         }},
        {"channels -1 gives the decoder 1",
         [&](AdecodeChain &ch) {
             ch.Init(AUDIO_TYPE_OPUS, 48000, -1);
             // The request's -1 is reported unchanged, read here as an unsigned number.
             EXPECT_EQ(0xFFFFFFFFu, ch.MediaInfo().m_nChannels);  // until the first decoded frame
             const unsigned char silence[] = {0xF8, 0xFF, 0xFE};  // 20 ms CELT, mono
             EXPECT_EQ(0, ch.Frame(MakeAudioFrame(Bytes(silence, silence + 3), AUDIO_TYPE_OPUS, -1)));
             auto out = ch.Decoded();
             ASSERT_EQ(1u, out.size());
             // 20 ms at 48000 Hz are 960 samples of 2 bytes for one channel; stereo output would
             // be twice as long.
             EXPECT_EQ(960u * 2, out[0]->m_nDataLen);
             EXPECT_EQ(1, out[0]->m_nChannels);
             EXPECT_EQ(1u, ch.MediaInfo().m_nChannels);
             ReleaseAll(out);
         }},
        {"at speed 2.0 frames drop and CResetStreamReq stays; at 0.5 both go on",
         [&](AdecodeChain &ch) {
             ch.Init(AUDIO_TYPE_G711A);
             ch.Speed(2.0f);
             CAudioFrame *f = MakeAudioFrame(alaw160, AUDIO_TYPE_G711A);
             f->Retain();
             // Dropping a frame counts as success, so the result is 0 and only the reference count
             // and the empty renderer show it.
             EXPECT_EQ(0, ch.Frame(f));
             EXPECT_EQ(1, f->GetRetainCount());  // released unprocessed
             f->Release();
             CResetStreamReq reset;
             reset.m_nNewCacheTime = 900;
             EXPECT_EQ(0, ch.Send(reset));
             EXPECT_TRUE(ch.Decoded().empty());
             EXPECT_TRUE(ch.render.Take<CResetStreamReq>().empty());
             // The speed alone decides here: frames and resets flow again without another Init.
             ch.Speed(0.5f);
             EXPECT_EQ(0, ch.Frame(MakeAudioFrame(alaw160, AUDIO_TYPE_G711A)));
             EXPECT_EQ(0, ch.Send(reset));
             auto out = ch.Decoded();
             ASSERT_EQ(1u, out.size());
             EXPECT_EQ(320u, out[0]->m_nDataLen);
             ReleaseAll(out);
             auto resets = ch.render.Take<CResetStreamReq>();
             ASSERT_EQ(1u, resets.size());
             EXPECT_EQ(900u, resets[0].m_nNewCacheTime);
         }},
        {"a law switch from 2 to 3; format 1 changes nothing",
         [&](AdecodeChain &ch) {
             ch.Init(AUDIO_TYPE_G711A);
             // One byte that the two laws read differently: by G.711, 0x12 is -3008 in A-law and
             // -14972 in µ-law. The third frame claims to be AAC and must still come out as µ-law,
             // so the law of the second frame has stuck.
             const Bytes code(1, 0x12);
             for (int format : {AUDIO_TYPE_G711A, AUDIO_TYPE_G711U, AUDIO_TYPE_AAC}) {
                 EXPECT_EQ(0, ch.Frame(MakeAudioFrame(code, format)));
                 auto out = ch.Decoded();
                 ASSERT_EQ(1u, out.size());
                 const int16_t want = format == AUDIO_TYPE_G711A ? G711Transcode::alaw2linear(0x12)
                                                                 : G711Transcode::ulaw2linear(0x12);
                 EXPECT_EQ(want, *reinterpret_cast<const int16_t *>(out[0]->m_pData)) << format;
                 ReleaseAll(out);
             }
             EXPECT_EQ(AUDIO_TYPE_G711U, ch.svc->GetAudioType());
             EXPECT_STREQ("G711U", ch.MediaInfo().m_strAudioType.c_str());
         }},
        {"LATM offsets 1, 4 and the all-0xFF line; config in band is refused",
         [&](AdecodeChain &ch) {
             const uint8_t plain[] = {0x20, 0x01};
             const uint8_t three[] = {0xFF, 0xFF, 0xFF, 0x07, 0x01};
             const uint8_t ones[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
             // The offset is the number of leading 0xFF bytes plus the closing length byte: no
             // 0xFF gives 1, three give 4. Five 0xFF bytes without a closing byte give 6, one past
             // the 5 bytes there are, which is how a cut-off length shows.
             EXPECT_EQ(1, CAdecodeService::GetLatmDataOffset(plain, sizeof plain));
             EXPECT_EQ(4, CAdecodeService::GetLatmDataOffset(three, sizeof three));
             EXPECT_EQ(6, CAdecodeService::GetLatmDataOffset(ones, sizeof ones));
             orxtest::LogCapture log;
             ch.Init(AUDIO_TYPE_AAC_LATM, 16000, 1);
             EXPECT_EQ(-1, ch.Frame(MakeAudioFrame(Bytes(ones, ones + 5), AUDIO_TYPE_AAC_LATM)));
             EXPECT_NE(std::string::npos, log.Take().find("pAudioFrame->m_pFrame is NULL or framesize 5 < offset 6."));
             ch.Init(AUDIO_TYPE_AAC_LATM, 16000, 1, 1, true);
             // This frame's offset of 4 fits into its 5 bytes, so the refusal comes from the
             // in-band flag given to Init and not from the length check.
             EXPECT_EQ(-1, ch.Frame(MakeAudioFrame(Bytes(three, three + 5), AUDIO_TYPE_AAC_LATM)));
             EXPECT_NE(std::string::npos, log.Take().find("AAC-LATM: cpresent = 1,wo do not supported yet."));
             EXPECT_TRUE(ch.Decoded().empty());
         }},
        {"a frame before initialisation",
         [&](AdecodeChain &ch) {
             orxtest::LogCapture log;
             CAudioFrame *f = MakeAudioFrame(Bytes(64, 1), AUDIO_TYPE_AAC);
             f->Retain();
             EXPECT_EQ(-1, ch.Frame(f));
             // The failure path also releases the frame it was sent.
             EXPECT_EQ(1, f->GetRetainCount());
             f->Release();
             // Session and audio type are still 0 because they come with the Init that has not
             // happened.
             EXPECT_NE(std::string::npos, log.Lines().find("SessionID[0] audio type 0 Decoder is null."));
             EXPECT_STREQ("INIT", ch.MediaInfo().m_strAudioType.c_str());
         }},
        {"type 13 is AAC out of a transport stream",
         [&](AdecodeChain &ch) {
             ch.Init(AUDIO_TYPE_AAC_TS, 16000, 1);
             ASSERT_NE(nullptr, ch.svc->GetDecoder());
             EXPECT_STREQ("AAC", ch.MediaInfo().m_strAudioType.c_str());
             // The number is libavcodec's AV_CODEC_ID_AAC, the same codec as for type 1.
             EXPECT_EQ(86018, ch.svc->GetMediaTypeInfo().codecId);
         }},
        {"a second init replaces the decoder",
         [&](AdecodeChain &ch) {
             ch.Init(AUDIO_TYPE_G711A);
             // Checked for null and not compared with the later decoder: an allocator may hand out
             // the same address again. The Opus output below is the proof of the change.
             IAdecode *first = ch.svc->GetDecoder();
             ASSERT_NE(nullptr, first);
             ch.Init(AUDIO_TYPE_OPUS, 16000, 1);
             const unsigned char silence[] = {0xF8, 0xFF, 0xFE};  // 20 ms CELT, mono
             EXPECT_EQ(0, ch.Frame(MakeAudioFrame(Bytes(silence, silence + 3), AUDIO_TYPE_OPUS)));
             auto out = ch.Decoded();
             ASSERT_EQ(1u, out.size());
             // The former A-law decoder would turn these 3 bytes into 6, so 640 bytes can only
             // come from the new one.
             EXPECT_EQ(320u * 2, out[0]->m_nDataLen);  // 20 ms at 16 kHz
             ReleaseAll(out);
             ch.Init(AUDIO_TYPE_G726);  // no decoder of ours
             EXPECT_EQ(nullptr, ch.svc->GetDecoder());
             EXPECT_EQ(3u, ch.source.Take<CInitMediaRsp>().size());
         }},
    };
    for (const Rule &r : rules) {
        SCOPED_TRACE(r.name);
        // A fresh chain per row keeps decoder, speed and queued messages from leaking into the
        // next. A failed ASSERT leaves just that row's lambda, so the other rows still run, and
        // the trace names the row.
        AdecodeChain ch;
        r.run(ch);
    }
}

TEST(AdecodeService, PassesPlayTimeAndCompletesTheMediaInformation)
{
    AdecodeChain ch;
    ch.Init(AUDIO_TYPE_G711U, 8000, 2);
    CSetPlayTimeReq time;
    time.m_nServiceSessionID = 803;
    EXPECT_EQ(0, ch.Send(time));
    EXPECT_EQ(1u, ch.render.Take<CSetPlayTimeReq>().size());
    CGetMediaInfoRsp info = ch.MediaInfo();
    EXPECT_STREQ("G711U", info.m_strAudioType.c_str());
    // Until a frame has been decoded, the channel count is the one of the request.
    EXPECT_EQ(2u, info.m_nChannels);
    // G.711 is mono whatever the request said; the first frame tells.
    EXPECT_EQ(0, ch.Frame(MakeAudioFrame(Bytes(80, 0xFF), AUDIO_TYPE_G711U, 2)));
    ReleaseAll(ch.Decoded());
    EXPECT_EQ(1u, ch.MediaInfo().m_nChannels);
}

TEST(AdecodeService, BadMessagesCostALineAndLoseNoFrame)
{
    AdecodeChain ch;
    orxtest::LogCapture log;
    // A body too short for its record.
    COrxMsgAddr dest;
    COrxMsg *shortMsg = QVF_MSG::NewRecordMsg(2, CInitMediaReq::kMsgType, kSourceType, 3, dest);
    EXPECT_EQ(-1, ch.svc->OnOrxServiceMessage(shortMsg));
    ORX::FreeOrxMsg(shortMsg);
    EXPECT_NE(std::string::npos, log.Take().find("decode msg error,  msg type:45263"));
    // A type the service does not know.
    CPauseReq pause;
    // An unknown type is logged but is no error to the caller, unlike the undecodable body above.
    EXPECT_EQ(0, ch.Send(pause));
    EXPECT_NE(std::string::npos, log.Take().find("unknow msg type:45008, src[1831:1:15277:3]"));
    // A renderer that takes nothing: the decoded frame is released, and so is a PCM frame.
    ch.render.task.refuse = true;
    ch.Init(AUDIO_TYPE_PCM);
    CAudioFrame *f = MakeAudioFrame(Bytes(32, 1), 0);
    f->Retain();
    // The handler reports success although the renderer refused the frame; the loss is seen in the
    // log, and the count of 1 shows that the reference did not leak.
    EXPECT_EQ(0, ch.Frame(f));
    EXPECT_EQ(1, f->GetRetainCount());
    f->Release();
    EXPECT_NE(std::string::npos, log.Take().find("SendDecodedAudioFrame to render failed,session id:803"));
    // An answer that cannot go is only logged.
    ch.source.task.refuse = true;
    EXPECT_EQ(0, ch.Init(AUDIO_TYPE_PCM));
    EXPECT_NE(std::string::npos, log.Take().find("Send CInitDecoderRsp to ts failed, SessionID[803]"));
}

TEST(AdecodeService, DebugBitFourDumpsThePcmOfTheSession)
{
    orxtest::TempDir dir("adecdump");
    ASSERT_EQ(0, ::chdir(dir.Path().c_str()));  // this test case runs in a process of its own
    AdecodeChain ch;
    // Property 129 selects the session and 132 the debug flags. Both are set before Init, after
    // which the dump is expected to be open.
    tbasic_set_system_property(129, 803);
    tbasic_set_system_property(132, CAdecodeService::ADEC_DEBUG_PCM_DUMP);
    ch.Init(AUDIO_TYPE_G711A, 8000, 1);
    EXPECT_TRUE(ch.svc->IsDumping());
    ch.Frame(MakeAudioFrame(Bytes(160, 0xD5), AUDIO_TYPE_G711A));
    ch.Frame(MakeAudioFrame(Bytes(80, 0x55), AUDIO_TYPE_G711A));
    const auto frames = ch.Decoded();
    const std::string pcm = Pcm(frames);
    ReleaseAll(frames);
    // The file is read below, so the dump has to be closed first. The chain's destructor calls
    // OnExit again, which therefore must bear a second call.
    ch.svc->OnExit();  // closes the dump
    char name[160];
    // The name is built from the session id, the service's address in upper-case hex, the rate and
    // the channels, so the test must format the pointer the same way.
    std::snprintf(name, sizeof name, "audio/decoded_803_0x%" PRIXPTR "_8000_1.pcm",
                  reinterpret_cast<uintptr_t>(ch.svc));
    // 160 and 80 A-law bytes make 240 samples of 2 bytes, joined in the order sent.
    EXPECT_EQ(480u, pcm.size());
    EXPECT_EQ(pcm, orxtest::ReadFileBytes(dir / name));
    // Another session under debug: no dump.
    AdecodeChain other(4);
    other.Init(AUDIO_TYPE_G711A);
    EXPECT_FALSE(other.svc->IsDumping());
    EXPECT_EQ(0u, other.svc->GetDebugFlags());
}

}  // namespace
