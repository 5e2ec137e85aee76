// The video decode service around scripted decoders: media initialisation and the choice of
// decoder, the decoder's set-up, raw frame buffers given back by their kind, the decoded
// audio, picture and stream-information paths, the play-position, stream-state, media-info,
// rotation and reset messages, the codec context of a played file across resets, and a live
// stream sent NAL unit by NAL unit through the FFmpeg decoder.
#include "qvf/plugin/vdecode/vdecode_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "qvf/plugin/ffdec/ffdec.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_picture.h"
#include "support/qvf_test_vdecode.h"

using namespace vdectest;

namespace {

std::atomic<int> g_released{0};
int CountingRelease(void *object)
{
    ++g_released;
    return RcRelease(object);
}

CVideoFrame *DecoderSideFrame(int32_t frameType, uint32_t w, uint32_t h, uint32_t payload)
{
    void *block = RcAllocWithContext(nullptr, sizeof(CVideoFrame) + payload);
    CVideoFrame *f = ConstructFrameInBlock<CVideoFrame>(block);
    f->SetDealloctor(CountingRelease);
    f->m_pData = static_cast<uint8_t *>(block) + sizeof(CVideoFrame);
    f->m_nDataLen = payload;
    for (uint32_t i = 0; i < payload; ++i)
        f->m_pData[i] = static_cast<uint8_t>(0xA0 + i);
    f->m_nWidth = w;
    f->m_nHeight = h;
    f->m_nFrameType = frameType;
    f->m_nPts = 1234;
    f->m_ullTimeStamp = 99;
    f->m_nClockRate = 8000;
    return f;
}

}  // namespace

TEST(VdecodeService, MediaInitialisationAnswersByTheVideoTypeTable)
{
    struct Case {
        int videoType;
        bool withVendor;
        int result;
        bool decoder;
    } cases[] = {
        {1, false, 0, true},  {2, false, 0, true},   {5, false, 0, true},   {7, false, 0, true},
        {10, false, 0, true}, {3, false, -1, false}, {3, true, 0, true},    {4, true, 0, true},
        {6, false, 0, false}, {0, false, 0, false},  {8, true, -1, false},  {9, true, -1, false},
        {11, true, 0, false}, {11, false, 0, false}, {18, true, -1, false},
    };
    short chain = 1;
    for (const Case &c : cases) {
        VdecodeChain ch(chain++, c.withVendor);
        EXPECT_EQ(c.result, ch.Init(c.videoType)) << c.videoType;
        EXPECT_EQ(c.decoder, ch.svc->GetDecoder() != nullptr) << c.videoType;
        auto rsps = ch.source.Take<CInitMediaRsp>();
        ASSERT_EQ(1u, rsps.size()) << c.videoType;
        EXPECT_EQ(c.result, rsps[0].m_nResult);
        EXPECT_EQ(9, rsps[0].m_nMediaSessionID);
        EXPECT_EQ(700 + ch.chainId, rsps[0].m_nServiceSessionID);
    }
}

TEST(VdecodeService, DecoderIsSetUpInOrderAndAFailedInitKeepsTheOldOne)
{
    VdecodeChain ch(20);
    CInitMediaReq req;
    req.m_nServiceSessionID = 720;
    req.m_nVideoType = 10;
    req.m_nFlags = 0x1;
    req.m_nParam1 = 11;
    req.m_nParam2 = 22;
    req.m_bParam3 = true;
    ASSERT_EQ(0, ch.Send(req));
    EXPECT_EQ((std::vector<std::string>{"SetSessionID", "SetFrameHeadroom", "SetDecodedCallback", "SetOption",
                                        "SetFlag", "SetUnitAligned", "Init"}),
              ch.ff.calls);
    EXPECT_EQ(AV_CODEC_ID_HEVC, ch.ff.codecId);
    EXPECT_EQ(11, ch.ff.initParam1);
    EXPECT_EQ(22, ch.ff.initParam2);
    EXPECT_TRUE(ch.ff.option);
    EXPECT_TRUE(ch.ff.flag);
    EXPECT_FALSE(ch.ff.unitAligned);  // the RTSP source's messages may end inside a unit
    EXPECT_EQ(CVdecodeService::kFrameHeadroom, ch.ff.headroom);
    EXPECT_GE(static_cast<size_t>(ch.ff.headroom), sizeof(CYUVFrame));
    EXPECT_EQ(0, ch.ff.headroom % 32);
    IVdecode *first = ch.svc->GetDecoder();

    // Init fails: that decoder is deleted without UnInit and the first stays.
    ch.ff.calls.clear();
    ch.ff.initResult = false;
    EXPECT_EQ(-1, ch.Init(1));
    EXPECT_EQ("Init", ch.ff.calls[ch.ff.calls.size() - 2]);
    EXPECT_EQ("delete", ch.ff.calls.back());
    EXPECT_EQ(first, ch.svc->GetDecoder());
    EXPECT_EQ(1, ch.ff.live);

    // An allocator without memory: answered -1, the first still kept.
    ch.ffAlloc.refuse = true;
    EXPECT_EQ(-1, ch.Init(1));
    EXPECT_EQ(first, ch.svc->GetDecoder());

    // A working second request replaces it: the old one is uninitialised, then deleted.
    ch.ffAlloc.refuse = false;
    ch.ff.initResult = true;
    ch.ff.calls.clear();
    EXPECT_EQ(0, ch.Init(1));
    EXPECT_EQ(3, ch.ff.made);
    EXPECT_EQ((std::vector<std::string>{"SetSessionID", "SetFrameHeadroom", "SetDecodedCallback", "SetOption",
                                        "SetFlag", "SetUnitAligned", "Init", "UnInit", "delete"}),
              ch.ff.calls);
    EXPECT_EQ(1, ch.ff.live);

    // The RTC source's splicer hands on whole units: its decoders are told so, also after a reset.
    ch.sourceType = QVF_RTC_SOURCE_TASK_TYPE;
    EXPECT_EQ(0, ch.Init(1));
    EXPECT_TRUE(ch.ff.unitAligned);
    ch.ff.unitAligned = false;
    ch.svc->ResetDecoder();
    EXPECT_TRUE(ch.ff.unitAligned);
}

TEST(VdecodeService, RawFramesAreGivenBackByTheirReleaseKind)
{
    VdecodeChain ch(21);
    ASSERT_EQ(0, ch.Init(1));
    uint32_t far = ch.Now() + 5000;
    ch.Frame(FRAME_TYPE_IDR, far, 1, 100, true);
    ch.Frame(FRAME_TYPE_P, far + 40, 2, 50, false);
    ch.Frame(FRAME_TYPE_P, far + 80, 3, 60, true);
    EXPECT_EQ(3u, ch.svc->GetQueueLength());
    EXPECT_EQ(210u, ch.svc->GetUndecodedBytes());
    // A new play position empties the queue (the sanitizers see a wrong free or a leak).
    CSetPlayTimeReq when;
    when.m_nServiceSessionID = 721;
    when.m_nPlayTime = 30;
    ch.Send(when);
    EXPECT_EQ(0u, ch.svc->GetQueueLength());
    EXPECT_EQ(0u, ch.svc->GetUndecodedBytes());
    // Frames left queued at the end go the same way.
    ch.Frame(FRAME_TYPE_I, far, 4, 10, true);
    ch.Frame(FRAME_TYPE_P, far, 5, 10, false);
}

TEST(VdecodeService, QueuedFramesReachTheDecoderAndPicturesTheRenderer)
{
    VdecodeChain ch(22);
    ASSERT_EQ(0, ch.Init(1));
    uint32_t now = ch.Now();
    ch.Frame(FRAME_TYPE_IDR, now, 9000, 100, true);
    ch.Frame(FRAME_TYPE_P, now + 40, 12600);
    ch.svc->OnTimer();
    ch.svc->OnTimer();
    EXPECT_EQ(2, ch.svc->Drain());
    EXPECT_EQ((std::vector<uint32_t>{now, now + 40}), ch.ff.decodedPts);
    auto pictures = ch.videoRender.Take<CDecodedVideoFrameMsg>();
    ASSERT_EQ(2u, pictures.size());
    auto *first = static_cast<CYUVFrame *>(pictures[0].m_pFrame.m_ptr);
    EXPECT_EQ(9000u, first->m_ullTimeStamp);  // restored from the time map
    EXPECT_EQ(722, pictures[0].m_nServiceSessionID);
    for (auto &p : pictures)
        static_cast<CYUVFrame *>(p.m_pFrame.m_ptr)->Release();
    // The first picture reported its size to the requester, once.
    auto sizes = ch.requester.Take<CPlayVideoSizeChange>();
    ASSERT_EQ(1u, sizes.size());
    EXPECT_EQ(16, sizes[0].m_nWidth);
    EXPECT_EQ(16, sizes[0].m_nHeight);
}

// A decoder drawing into its window keeps no time map: its pictures keep their own stamps and
// no picture is logged as one whose stamp was lost.
TEST(VdecodeService, WindowModePicturesKeepTheirStampsWithoutALookUpError)
{
    VdecodeChain ch(26);
    ASSERT_EQ(0, ch.Init(1, 0x11));
    ch.ff.emitTimeStamp = 4321;
    orxtest::LogCapture log;
    uint32_t now = ch.Now();
    ch.Frame(FRAME_TYPE_IDR, now, 9000, 100, true);
    ch.Frame(FRAME_TYPE_P, now + 40, 12600);
    ch.svc->OnTimer();
    ch.svc->OnTimer();
    ch.svc->Drain();
    EXPECT_EQ(2u, ch.ff.decodedPts.size());
    auto pictures = ch.videoRender.Take<CDecodedVideoFrameMsg>();
    for (auto &p : pictures) {
        EXPECT_EQ(4321u, static_cast<CYUVFrame *>(p.m_pFrame.m_ptr)->m_ullTimeStamp);
        static_cast<CYUVFrame *>(p.m_pFrame.m_ptr)->Release();
    }
    EXPECT_EQ(std::string::npos, log.Lines().find("can't find timestamp")) << log.Lines();
}

TEST(VdecodeService, AudioAndStreamInformationFromAForeignThreadTakeTheirPaths)
{
    VdecodeChain ch(23);
    ASSERT_EQ(0, ch.Init(1));
    g_released = 0;
    std::thread decoderThread([&] {
        g_DecodedCallback(DecoderSideFrame(FRAME_TYPE_NONE, 2, 16, 8), ch.svc);
        g_DecodedCallback(DecoderSideFrame(FRAME_TYPE_INFO, 1920, 1080, 0), ch.svc);
        g_DecodedCallback(DecoderSideFrame(FRAME_TYPE_I, 8, 8, 0), nullptr);  // no service: released
        g_DecodedCallback(nullptr, ch.svc);
    });
    decoderThread.join();
    EXPECT_EQ(1, g_released.load());
    EXPECT_EQ(2, ch.svc->Drain());
    EXPECT_EQ(3, g_released.load());  // the service released both incoming frames

    auto audio = ch.audioRender.Take<CDecodedAudioFrameMsg>();
    ASSERT_EQ(1u, audio.size());
    EXPECT_EQ(723, audio[0].m_nServiceSessionID);
    auto *a = static_cast<CAudioFrame *>(audio[0].m_pFrame.m_ptr);
    EXPECT_EQ(2, a->m_nChannels);
    EXPECT_EQ(16, a->m_nBitsPerSample);
    EXPECT_EQ(0, a->m_nFormat);
    EXPECT_EQ(-1, a->m_nExtension);
    EXPECT_EQ(8u, a->m_nDataLen);
    EXPECT_EQ(0xA0, a->m_pData[0]);
    EXPECT_EQ(0xA7, a->m_pData[7]);
    EXPECT_EQ(1234u, a->m_nPts);
    EXPECT_EQ(99u, a->m_ullTimeStamp);
    a->Release();

    auto info = ch.manager.Take<CStreamInfoNotify>();
    ASSERT_EQ(1u, info.size());
    EXPECT_EQ(1920, info[0].m_nWidth);
    EXPECT_EQ(1080, info[0].m_nHeight);
    EXPECT_EQ(0u, ch.videoRender.Take<CDecodedVideoFrameMsg>().size());
}

TEST(VdecodeService, AfterANewPlayPositionPicturesWaitForTheFirstKeyPicture)
{
    VdecodeChain ch(24);
    ASSERT_EQ(0, ch.Init(1));
    CSetPlayTimeReq when;
    when.m_nServiceSessionID = 724;
    when.m_nPlayTime = 3600;
    ch.Send(when);
    auto picture = [&](int32_t type) {
        g_DecodedCallback(CScriptedDecoder::MakePicture(ch.Now(), type, 1), ch.svc);
        ch.svc->Drain();
    };
    picture(FRAME_TYPE_P);
    EXPECT_EQ(0u, ch.videoRender.Count());
    picture(FRAME_TYPE_IDR);  // sends the play time, is dropped itself
    auto times = ch.videoRender.Take<CSetPlayTimeReq>();
    ASSERT_EQ(1u, times.size());
    EXPECT_EQ(3600u, times[0].m_nPlayTime);
    EXPECT_EQ(0u, ch.videoRender.Take<CDecodedVideoFrameMsg>().size());
    picture(FRAME_TYPE_P);
    auto sent = ch.videoRender.Take<CDecodedVideoFrameMsg>();
    ASSERT_EQ(1u, sent.size());
    static_cast<CYUVFrame *>(sent[0].m_pFrame.m_ptr)->Release();
}

TEST(VdecodeService, ABackgroundChangeEmptiesTheDecoderAndWaitsForAKeyFrame)
{
    VdecodeChain ch(25);
    ASSERT_EQ(0, ch.Init(1));
    CEnableBGPlayReq bg;
    bg.m_nServiceSessionID = 725;
    // A resume of a play that draws keeps its queue and decoder as they are.
    ch.Frame(FRAME_TYPE_IDR, ch.Now(), 1);
    ch.ff.calls.clear();
    ch.Send(bg);
    ch.svc->OnIdle();
    EXPECT_EQ((std::vector<std::string>{"Decode"}), ch.ff.calls);
    ch.svc->Drain();
    for (auto &sent : ch.videoRender.Take<CDecodedVideoFrameMsg>())
        static_cast<CYUVFrame *>(sent.m_pFrame.m_ptr)->Release();
    ch.ff.decodedPts.clear();
    for (bool background : {true, false}) {
        SCOPED_TRACE(background);
        ch.ff.calls.clear();
        bg.m_bEnableBGPlay = background;
        ch.Send(bg);
        EXPECT_EQ(std::vector<std::string>{"ResetBuffer"}, ch.ff.calls);
    }
    ch.Frame(FRAME_TYPE_P, ch.Now(), 1);
    ch.Frame(FRAME_TYPE_IDR, ch.Now(), 2);
    ch.svc->OnIdle();
    ch.svc->OnIdle();
    ch.svc->Drain();
    EXPECT_EQ(std::vector<uint32_t>{ch.Now()}, ch.ff.decodedPts);  // the P frame before it was dropped
    for (auto &sent : ch.videoRender.Take<CDecodedVideoFrameMsg>())
        static_cast<CYUVFrame *>(sent.m_pFrame.m_ptr)->Release();
}

TEST(VdecodeService, StreamStateIsReportedOnceAndMediaInfoCarriesTheOutputSize)
{
    VdecodeChain ch(25);
    ASSERT_EQ(0, ch.Init(10));
    // Before any picture: size 0 x 0 and the name of the last request's type.
    CGetMediaInfoRsp info;
    info.m_nServiceSessionID = 725;
    info.m_nBitRate = 5;
    ch.Send(info);
    auto got = ch.videoRender.Take<CGetMediaInfoRsp>();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0, got[0].m_nVideoWidth);
    EXPECT_EQ(0, got[0].m_nVideoHeight);
    EXPECT_EQ("H265", std::string(got[0].m_strVideoType.c_str()));
    EXPECT_EQ(5u, got[0].m_nBitRate);

    for (int i = 0; i < 3; ++i)
        g_DecodedCallback(CScriptedDecoder::MakePicture(ch.Now(), FRAME_TYPE_P, 1, 32, 24), ch.svc);
    ch.svc->Drain();
    auto states = ch.manager.Take<CStreamStatNotify>();
    ASSERT_EQ(1u, states.size());
    EXPECT_EQ(725, states[0].m_nSessionID);
    EXPECT_EQ(1u, states[0].m_nAudioStat);
    EXPECT_EQ(1u, states[0].m_nVideoStat);
    ch.videoRender.Clear();

    // The renderer is gone: the answer goes to the manager, with the picture size.
    ch.videoRender.task.refuse = true;
    ch.Send(info);
    got = ch.manager.Take<CGetMediaInfoRsp>();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(32, got[0].m_nVideoWidth);
    EXPECT_EQ(24, got[0].m_nVideoHeight);

    // A source's stream notice goes on to the renderer unchanged; video 0 empties the queue.
    ch.videoRender.task.refuse = false;
    ch.Frame(FRAME_TYPE_I, ch.Now() + 5000, 1);
    CStreamStatNotify note;
    note.m_nSessionID = 725;
    note.m_nAudioStat = 1;
    ch.Send(note);
    EXPECT_EQ(0u, ch.svc->GetQueueLength());
    EXPECT_EQ(1u, ch.videoRender.Take<CStreamStatNotify>().size());
    EXPECT_EQ(0u, ch.manager.Take<CStreamStatNotify>().size());
}

TEST(VdecodeService, FourRotationsComeBackToNone)
{
    VdecodeChain ch(26);
    CSetVideoRotateReq turn;
    for (int expected : {1, 2, 3, 0}) {
        ch.Send(turn);
        EXPECT_EQ(expected, ch.svc->GetRotation());
    }
}

TEST(VdecodeService, AResetGivesTheNextDecoderAValidContextOfThePlayedFile)
{
    VdecodeChain ch(27);
    AVCodecContext *ctx = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    ASSERT_NE(nullptr, ctx);
    ctx->width = 352;
    ctx->height = 288;
    ASSERT_EQ(0, ch.Init(1, 0, ctx));  // the service owns ctx from here
    ASSERT_EQ(1u, ch.ff.contexts.size());
    EXPECT_EQ(AV_CODEC_ID_H264, ch.ff.contexts[0].first);
    EXPECT_EQ(352, ch.ff.contexts[0].second);
    CReconnectServerRsp reconnect;
    reconnect.m_nServiceSessionID = 727;
    ch.Send(reconnect);
    EXPECT_EQ(2, ch.ff.made);
    EXPECT_EQ(1, ch.ff.live);
    ASSERT_EQ(2u, ch.ff.contexts.size());
    EXPECT_EQ(AV_CODEC_ID_H264, ch.ff.contexts[1].first);
    EXPECT_EQ(352, ch.ff.contexts[1].second);
    EXPECT_TRUE(ch.svc->IsWaitingKeyFrame());

    // No decoder for the type: the handed context is still freed (the leak sanitizer checks).
    VdecodeChain other(28);
    AVCodecContext *ctx2 = avcodec_alloc_context3(nullptr);
    EXPECT_EQ(-1, other.Init(3, 0, ctx2));
    EXPECT_TRUE(other.ff.contexts.empty());
}

TEST(VdecodeService, PointerSlotsAboveFourGibibytesRoundTrip)
{
    void *high = reinterpret_cast<void *>(uintptr_t{0x7f1234567898});
    CDecodedVideoFrameMsg out;
    out.m_pFrame.m_ptr = high;
    out.m_nServiceSessionID = 5;
    CInitMediaReq req;
    req.m_pCodecContext.m_ptr = high;
    req.m_hWnd.m_ptr = reinterpret_cast<void *>(uintptr_t{0x100000001});
    req.m_strSps = "\x67\x42";
    std::vector<char> body(QVF_MSG::BinarySize(out));
    QVF_MSG::EncodeBinary(out, body.data());
    CDecodedVideoFrameMsg back;
    ASSERT_EQ(0, QVF_MSG::DecodeBinary(back, body.data(), static_cast<uint32_t>(body.size())));
    EXPECT_EQ(high, back.m_pFrame.m_ptr);
    EXPECT_EQ(5, back.m_nServiceSessionID);

    body.assign(QVF_MSG::BinarySize(req), 0);
    QVF_MSG::EncodeBinary(req, body.data());
    CInitMediaReq reqBack;
    ASSERT_EQ(0, QVF_MSG::DecodeBinary(reqBack, body.data(), static_cast<uint32_t>(body.size())));
    EXPECT_EQ(high, reqBack.m_pCodecContext.m_ptr);
    EXPECT_EQ(req.m_hWnd.m_ptr, reqBack.m_hWnd.m_ptr);
    EXPECT_EQ(90000, reqBack.m_nVideoSampleRate);
    // A body cut short does not decode.
    EXPECT_EQ(-1, QVF_MSG::DecodeBinary(reqBack, body.data(), static_cast<uint32_t>(body.size() - 1)));
}

// A live H.264 stream sent the way the network sources send it, one NAL unit a message
// (parameter sets, SEI and each of a frame's slices apart), decodes through the service and the
// FFmpeg decoder to ffmpeg's own pictures: no message is taken for a whole frame. From the RTSP
// source a picture waits for the next frame's first unit; from the RTC source, whose messages end
// where units end, it leaves with its own last slice.
TEST(VdecodeService, ALiveStreamSentNalByNalDecodesToFfmpegsPictures)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    orxtest::TempDir dir;
    const std::string clip = dir / "live.h264";
    ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=10 -frames:v 12 -c:v "
                                     "libx264 -pix_fmt yuv420p -g 6 -bf 0 -x264-params slices=4 -f h264 " + clip));
    const std::vector<std::string> want = orxtest::FfmpegFrameMd5s(clip, dir / "live.md5");
    ASSERT_EQ(12u, want.size());
    const std::string bytes = orxtest::ReadFileBytes(clip);
    // Where each NAL unit's start code begins.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            starts.push_back(i > 0 && bytes[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    ASSERT_GT(starts.size(), 12u * 4u);
    starts.push_back(bytes.size());
    const auto unitType = [&](size_t k) {
        const size_t code = starts[k] + (bytes[starts[k] + 2] == 1 ? 3 : 4);
        return static_cast<uint8_t>(bytes[code]) & 0x1f;
    };
    // A slice whose first macroblock is 0 (its first bit after the header set) begins a picture.
    const auto beginsPicture = [&](size_t k) {
        const size_t code = starts[k] + (bytes[starts[k] + 2] == 1 ? 3 : 4);
        const int type = unitType(k);
        return type == 7 || type == 8 || type == 6 || ((type == 1 || type == 5) && (bytes[code + 1] & 0x80));
    };

    struct Sender {
        short type;
        size_t behind;  // pictures that may still be inside once a frame's last unit went
    } senders[] = {{15274, 1}, {QVF_RTC_SOURCE_TASK_TYPE, 0}};
    for (const Sender &sender : senders) {
        SCOPED_TRACE(sender.type);
        CFfdecAllocator ffmpeg;
        VdecodeChain ch(96, false, nullptr, &ffmpeg);
        ch.sourceType = sender.type;
        ASSERT_EQ(0, ch.Init(VIDEO_TYPE_H264));
        std::vector<std::string> got;
        size_t ended = 0;  // frames whose last unit went
        for (size_t k = 0; k + 1 < starts.size(); ++k) {
            const uint32_t size = static_cast<uint32_t>(starts[k + 1] - starts[k]);
            void *buf = ACE_OS::malloc(sizeof(CRawVideoFrameHead) + size);
            CRawVideoFrameHead *head = new (buf) CRawVideoFrameHead();
            head->nSize = size;
            // Parameter sets and IDR slices are marked key, as the sources mark them.
            const int nal = unitType(k);
            head->nFrameType = nal == 5 || nal == 7 || nal == 8 ? FRAME_TYPE_IDR : FRAME_TYPE_P;
            head->ullTimeStamp = k + 1;
            head->nPts = ch.Now();
            head->nReleaseKind = CRawVideoFrameHead::RELEASE_FREE;
            std::memcpy(CRawVideoFrameHead::Payload(buf), bytes.data() + starts[k], size);
            CRawVideoFrameMsg msg;
            msg.m_nServiceSessionID = 700 + ch.chainId;
            msg.m_pFrame.m_ptr = buf;
            ch.Send(msg);
            ch.svc->OnIdle();
            ch.svc->Drain();
            for (auto &sent : ch.videoRender.Take<CDecodedVideoFrameMsg>()) {
                auto *pic = static_cast<CYUVFrame *>(sent.m_pFrame.m_ptr);
                got.push_back(qvftest::PictureMd5(*pic));
                pic->Release();
            }
            const bool last = k + 2 == starts.size() || ((nal == 1 || nal == 5) && beginsPicture(k + 1));
            if (last && (nal == 1 || nal == 5)) {
                ++ended;
                EXPECT_GE(got.size() + sender.behind, ended) << "after unit " << k;
            }
        }
        EXPECT_EQ(want.size(), ended);
        ASSERT_GE(got.size() + sender.behind, want.size());
        ASSERT_LE(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(want[i], got[i]) << "picture " << i;
    }
}
