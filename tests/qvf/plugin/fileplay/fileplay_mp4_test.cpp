// The file play service on MP4 files that ffmpeg makes: the start handshake with the codec
// context for the video decoder alone and the summed range, pictures decoded through the
// FFmpeg decoder equal to ffmpeg's own decode, and a whole play on the service's own thread
// with the real millisecond ticks.
#include "qvf/plugin/fileplay/fileplay.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/md5.h>
}

#include <cstdio>
#include <sstream>

#include "qvf/lib/common/public_function.h"
#include "qvf/plugin/ffdec/ffdec.h"
#include "support/orx_test_media.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_fileplay.h"
#include "support/qvf_test_picture.h"

using namespace fileplaytest;

namespace {

// Makes a test clip from ffmpeg's own picture and tone sources, true when the command exits with
// 0. At 25 pictures a second 2.0 seconds give 50 pictures and 0.6 give 15, the counts the tests
// below rely on. B frames are allowed, so decode order and display order can differ.
bool MakeClip(const std::string &path, double seconds)
{
    std::ostringstream cmd;
    cmd << "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100"
        << " -t " << seconds << " -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p -c:a aac " << path;
    return orxtest::RunCommand(cmd.str()) == 0;
}

// The decoder's picture callback: user is the vector of sums, filled in the order pictures come
// out. The frame is released here once its sum is taken.
void CollectMd5(CMediaFrame *frame, void *user)
{
    auto *pic = static_cast<CYUVFrame *>(frame);
    static_cast<std::vector<std::string> *>(user)->push_back(qvftest::PictureMd5(*pic));
    pic->Release();
}

} // namespace

// Only rec.mp4 is named in the start; rec_part1.mp4 beside it must be found by the play and
// counted in the range.
TEST(FileplayMp4, StartGivesTheVideoDecoderAloneTheCodecContextAndTheSummedRange)
{
    orxtest::TempDir dir("fileplaymp4");
    ASSERT_TRUE(MakeClip(dir / "rec.mp4", 2.0));
    ASSERT_TRUE(MakeClip(dir / "rec_part1.mp4", 1.5));
    FileplayChain chain;
    ASSERT_EQ(0, chain.Start(dir / "rec.mp4"));
    auto vinit = chain.TakeInit(chain.vdec, true);
    ASSERT_EQ(1u, vinit.size());
    auto *ctx = static_cast<AVCodecContext *>(vinit[0].m_pCodecContext.m_ptr);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(AV_CODEC_ID_H264, ctx->codec_id);
    EXPECT_EQ(160, ctx->width);
    EXPECT_GT(ctx->extradata_size, 0);
    EXPECT_NE(chain.svc->GetProduct()->GetCodecContext(), ctx);  // a copy of its own
    // The context is the test's to free once taken. The pointer in vinit[0] dangles from here on,
    // so only the plain fields are read below.
    avcodec_free_context(&ctx);
    EXPECT_EQ(1, vinit[0].m_nVideoType);
    EXPECT_EQ(90000, vinit[0].m_nVideoSampleRate);
    EXPECT_EQ(44100, vinit[0].m_nAudioSampleRate);
    EXPECT_EQ(25, vinit[0].m_nFrameRate);
    for (qvftest::CChainPeer *p : {&chain.adec, &chain.vrender, &chain.arender}) {
        auto init = chain.TakeInit(*p, true);
        ASSERT_EQ(1u, init.size());
        EXPECT_EQ(nullptr, init[0].m_pCodecContext.m_ptr);
    }
    // The range goes to the manager only when all four services have answered.
    chain.AnswerAll();
    auto range = chain.manager.Take<CPlayBackRange>();
    ASSERT_EQ(1u, range.size());
    // The lengths are added first and cut to whole seconds once: 1600 and 1700 give 3, where
    // cutting each alone would give 2.
    const int64_t total = CPublicFunction::GetMp4Duration((dir / "rec.mp4").c_str()) +
                          CPublicFunction::GetMp4Duration((dir / "rec_part1.mp4").c_str());
    EXPECT_EQ(static_cast<uint32_t>(total / 1000), range[0].m_nEndTime);
    EXPECT_EQ(0u, range[0].m_nStartTime);
}

TEST(FileplayMp4, PicturesDecodedFromWhatThePlaySendsEqualFfmpegsDecode)
{
    orxtest::TempDir dir("fileplaymd5");
    ASSERT_TRUE(MakeClip(dir / "clip.mp4", 2.0));
    // Passthrough keeps ffmpeg from repeating or dropping pictures to hold a rate, so there is one
    // sum for each decoded picture.
    std::vector<std::string> want = orxtest::FfmpegFrameMd5s(dir / "clip.mp4", dir / "clip.md5", "-map 0:v -fps_mode passthrough");
    ASSERT_EQ(50u, want.size());

    FileplayChain chain;
    ASSERT_EQ(0, chain.Start(dir / "clip.mp4"));
    auto vinit = chain.TakeInit(chain.vdec, true);
    ASSERT_EQ(1u, vinit.size());
    chain.AnswerAll();
    CFfdec dec;
    std::vector<std::string> got;
    dec.SetFrameHeadroom(96);
    dec.SetDecodedCallback(CollectMd5, &got);
    ASSERT_TRUE(dec.Init(AV_CODEC_ID_H264, static_cast<AVCodecContext *>(vinit[0].m_pCodecContext.m_ptr), 0, 0, nullptr));
    size_t frames = 0, audio = 0;
    uint64_t lastTs = 0;
    // The stop is looked for before each tick, so what the last tick sent has already been taken
    // and decoded. The bound ends the loop if no stop ever comes.
    for (int i = 0; i < 2000 && chain.manager.Take<CStopPlayRsp>().empty(); ++i) {
        chain.Tick();
        audio += chain.TakeAudio().size();
        for (auto &f : chain.TakeVideo()) {
            // The first picture has nothing before it, and its time stamp may be 0, which is not
            // greater than the initial lastTs.
            if (frames > 0) {
                EXPECT_GT(f.head.ullTimeStamp, lastTs);  // decode order
            }
            lastTs = f.head.ullTimeStamp;
            ++frames;
            ASSERT_TRUE(dec.Decode(reinterpret_cast<const uint8_t *>(f.payload.data()), f.head.nSize, f.head.ullTimeStamp,
                                   f.head.nPts, static_cast<int32_t>(f.head.nFrameType)));
        }
    }
    EXPECT_EQ(50u, frames);
    // An AAC frame holds 1024 samples, so two seconds at 44100 Hz make about 86 frames; 80 leaves
    // some room.
    EXPECT_GT(audio, 80u);
    // The decoder is not drained after the last frame and may still hold pictures back, so up to
    // four of the 50 may be missing at the end.
    ASSERT_GE(got.size(), want.size() - 4);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(want[i], got[i]) << "picture " << i;
}

namespace {

// The service with two hooks for the test: closures sent to it run on its own thread, and its
// destruction sets a flag. The flag belongs to the test and must outlive the service.
class CThreadedFileplay : public CFileplay {
public:
    explicit CThreadedFileplay(std::atomic<bool> *destroyed) : m_pDestroyed(destroyed) {}
    ~CThreadedFileplay() override { m_pDestroyed->store(true); }
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (orx_test::RunClosure(msg))
            return 0;
        return CFileplay::OnCtrlMsg(msg);
    }

private:
    std::atomic<bool> *m_pDestroyed;
};

} // namespace

// Nothing here calls Tick: the service paces itself on its thread, and the test only delivers
// messages and waits.
TEST(FileplayMp4, AWholePlayOnTheServicesThreadWithItsOwnTicks)
{
    orxtest::TempDir dir("fileplaythread");
    ASSERT_TRUE(MakeClip(dir / "clip.mp4", 0.6));
    orx_test::ManualDriver();
    orx_test::TestNode();
    const short chainId = 31;
    qvftest::CChainPeer vdec(FILEPLAY_VDECODE_TASK_TYPE, chainId), adec(FILEPLAY_ADECODE_TASK_TYPE, chainId),
        vrender(FILEPLAY_VRENDER_TASK_TYPE, chainId), arender(FILEPLAY_ARENDER_TASK_TYPE, chainId),
        manager(FILEPLAY_CHAIN_TASK_TYPE, 1);
    std::atomic<bool> destroyed(false);
    auto *svc = new CThreadedFileplay(&destroyed);
    // Set before the registration, while no other thread can be using the service.
    svc->SetChainAddresses(static_cast<uint16_t>(chainId));
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(svc, FILEPLAY_TASK_TYPE, chainId, true));
    EXPECT_EQ((std::vector<int>{45004, 45264, 45367}), orx_test::QueryServiceTypes(svc, svc));

    // Sends a record to the service as if from the given peer and returns the handler's result.
    // The record is taken by value, so decltype(rec) is a plain type whose kMsgType can be named.
    auto deliver = [&](auto rec, const qvftest::CChainPeer &from) {
        COrxMsgAddr a = from.Addr(), dest;
        dest.SetTaskType(FILEPLAY_TASK_TYPE);
        dest.SetTaskID(chainId);
        COrxMsg *msg = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(rec), decltype(rec)::kMsgType, a.GetTaskType(),
                                             a.GetTaskID(), dest);
        QVF_MSG::EncodeBinary(rec, msg->GetMessageBodyPtr());
        int rc = orx_test::DeliverOn(svc, svc, msg);
        ORX::FreeOrxMsg(msg);
        return rc;
    };
    CStartPlayReq start;
    start.m_nServiceSessionID = 77;
    start.m_strUrl = (dir / "clip.mp4").c_str();
    ASSERT_EQ(0, deliver(start, manager));
    // Playing starts only after the fourth good answer, each carrying the session id of the start.
    for (qvftest::CChainPeer *p : {&vdec, &adec, &vrender, &arender}) {
        CInitMediaRsp rsp;
        rsp.m_nServiceSessionID = 77;
        rsp.m_nResult = 0;
        deliver(rsp, *p);
    }
    // Frames are counted only after the stop, when no more are being queued.
    ASSERT_TRUE(orx_test::WaitFor([&] { return !manager.Take<CStopPlayRsp>().empty(); }, 20000));
    size_t video = 0;
    for (auto &m : vdec.Take<CRawVideoFrameMsg>()) {
        ReleaseRawVideoFrame(m.m_pFrame.m_ptr);
        ++video;
    }
    for (auto &m : adec.Take<CRawAudioFrameMsg>())
        static_cast<CMediaFrame *>(m.m_pFrame.m_ptr)->Release();
    // The frames and the codec context travel as bare pointers, so the test frees what the peers
    // received.
    for (auto &m : vdec.Take<CInitMediaReq>()) {
        auto *ctx = static_cast<AVCodecContext *>(m.m_pCodecContext.m_ptr);
        avcodec_free_context(&ctx);
    }
    EXPECT_EQ(15u, video);
    EXPECT_EQ(1u, manager.Take<CStartPlayRsp>().size());
    EXPECT_EQ(0, svc->SyncExit());
    // The flag lives on this stack, so the test may not return before the service's destructor has
    // written it.
    EXPECT_TRUE(orx_test::WaitFor([&] { return destroyed.load(); }));
}
