// The file play service on a scripted reader, driven on the test's thread with a hand clock:
// the start handshake and its check, the order and pacing of what goes to the decoders, the
// wait for a key frame, seek, pause and resume, the end of the file, and odd items.
#include "qvf/plugin/fileplay/fileplay.h"

#include <gtest/gtest.h>

#include "support/orx_test_logcapture.h"
#include "support/qvf_test_fileplay.h"

using namespace fileplaytest;

namespace {

const uint32_t kAudioRate = 8000;  // 8 ticks a millisecond
const uint32_t kVideoRate = 90000;

uint32_t V(uint32_t ms) { return ms * 90; }
uint32_t A(uint32_t ms) { return ms * 8; }

// H.264 at 90 kHz, AAC at 8 kHz mono, a minute long.
void PlainScript(ReaderScript &script)
{
    script.info.m_nVideoType = 1;
    script.info.m_nVideoClockRate = kVideoRate;
    script.info.m_nAudioType = 1;
    script.info.m_nAudioSampleRate = kAudioRate;
    script.info.m_nChannels = 1;
    script.info.m_dFrameRate = 25.0;
    script.duration = 60;
}

class FileplayPacing : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlainScript(script);
        chain.svc->script = &script;
    }
    // Started and answered by all four.
    void Play(int startSeconds = 0)
    {
        ASSERT_EQ(0, chain.Start("/nowhere/clip.rec", startSeconds));
        chain.AnswerAll();
    }

    ReaderScript script;
    FileplayChain chain;
};

} // namespace

TEST(FileplayFileType, ExtensionPicksTheReader)
{
    struct Case {
        const char *name;
        int kind;
    } cases[] = {
        {"/a/rec.mp4", 0},  {"/a/REC.MP4", 0},   {"/a/rec.Mp4", 0},       {"/a/cap.pcap", 2}, {"/a/cap.PCAP", 2},
        {"/a/rec", 1},      {"/a/rec.dat", 1},   {"/a.mp4/rec", 1},       {"rec.mp4.bak", 1}, {"", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.kind, CFileplay::GetFileType(COrxString(c.name))) << c.name;
}

TEST_F(FileplayPacing, StartAsksTheFourServicesAndStartsPlayingWhenAllHaveAnswered)
{
    ASSERT_EQ(0, chain.Start("/nowhere/clip.rec"));
    EXPECT_EQ(1, script.opens);
    for (qvftest::CChainPeer *p : {&chain.vdec, &chain.adec, &chain.vrender, &chain.arender}) {
        auto init = chain.TakeInit(*p);
        ASSERT_EQ(1u, init.size());
        EXPECT_EQ(907, init[0].m_nServiceSessionID);
        EXPECT_EQ(1, init[0].m_nVideoType);
        EXPECT_EQ(90000, init[0].m_nVideoSampleRate);
        EXPECT_EQ(8000, init[0].m_nAudioSampleRate);
        EXPECT_EQ(25, init[0].m_nFrameRate);
        EXPECT_EQ(2048, init[0].m_nBufferSize);
        EXPECT_EQ(nullptr, init[0].m_pCodecContext.m_ptr);  // only an MP4 reader has one
    }
    // Answers from three: nothing yet, and pacing ticks do nothing.
    chain.Answer(chain.vdec);
    chain.Answer(chain.adec);
    chain.Answer(chain.vrender);
    chain.Tick(3);
    EXPECT_EQ(0, script.reads_done);
    EXPECT_EQ(0u, chain.manager.Count());
    chain.Answer(chain.arender);
    auto range = chain.manager.Take<CPlayBackRange>();
    ASSERT_EQ(1u, range.size());
    EXPECT_EQ(60u, range[0].m_nEndTime);
    auto started = chain.manager.Take<CStartPlayRsp>();
    ASSERT_EQ(1u, started.size());
    EXPECT_EQ(0, std::string("Start play success.").compare(started[0].m_strResult.c_str()));
    EXPECT_TRUE(script.seeks.empty());  // a start position of 0 seeks nowhere
    script.reads.push_back({{1, V(0), 10}});
    chain.Tick();
    EXPECT_EQ(1u, chain.TakeVideo().size());
    // The init check later finds nothing owed.
    for (int i = 0; i < 10; ++i)
        chain.svc->Second();
    EXPECT_TRUE(chain.manager.Take<CStopPlayRsp>().empty());
}

TEST_F(FileplayPacing, StartPositionSeeksAndTellsTheDecoderAndRenderer)
{
    Play(42);
    ASSERT_EQ(1u, script.seeks.size());
    EXPECT_EQ(42u, script.seeks[0]);
    for (qvftest::CChainPeer *p : {&chain.vdec, &chain.arender}) {
        auto t = p->Take<CSetPlayTimeReq>();
        ASSERT_EQ(1u, t.size());
        EXPECT_EQ(42u, t[0].m_nPlayTime);
    }
}

TEST_F(FileplayPacing, InitFailuresReachTheManager)
{
    // No answer at all: the manager hears after ten one-second ticks, not before.
    {
        ASSERT_EQ(0, chain.Start("/nowhere/clip.rec"));
        for (int i = 0; i < 9; ++i)
            chain.svc->Second();
        EXPECT_TRUE(chain.manager.Take<CStopPlayRsp>().empty());
        chain.svc->Second();
        auto stop = chain.manager.Take<CStopPlayRsp>();
        ASSERT_EQ(1u, stop.size());
        EXPECT_EQ(907, stop[0].m_nServiceSessionID);
        EXPECT_EQ(-1, stop[0].m_nBxnSessionID);
        chain.Answer(chain.vdec);  // late: nothing owed any more
        EXPECT_TRUE(chain.manager.Take<CPlayBackRange>().empty());
    }
    // A failed answer: the manager hears at once, and only once.
    {
        ASSERT_EQ(0, chain.Start("/nowhere/clip.rec"));
        chain.Answer(chain.vdec);
        chain.Answer(chain.adec, -1);
        EXPECT_EQ(1u, chain.manager.Take<CStopPlayRsp>().size());
        EXPECT_TRUE(chain.vdec.Take<CStopPlayRsp>().empty());
        chain.Answer(chain.vrender);
        chain.Answer(chain.arender);
        for (int i = 0; i < 10; ++i)
            chain.svc->Second();
        EXPECT_TRUE(chain.manager.Take<CStopPlayRsp>().empty());
        EXPECT_TRUE(chain.manager.Take<CStartPlayRsp>().empty());
    }
}

TEST_F(FileplayPacing, AServiceThatCannotBeReachedFailsTheStartAtOnce)
{
    chain.svc->m_audioRenderAddr.SetTaskID(static_cast<short>(chain.chainId + 100));  // nobody there
    EXPECT_EQ(-1, chain.Start("/nowhere/clip.rec"));
    EXPECT_EQ(1u, chain.manager.Take<CStopPlayRsp>().size());  // the manager sent the start
    EXPECT_EQ(0u, chain.svc->GetPendingInitCount());
}

TEST_F(FileplayPacing, AudioGoesFirstAtEqualTimesAndDueItemsFollowTheClock)
{
    chain.svc->m_audioDecoderAddr = chain.svc->m_videoDecoderAddr;  // one peer sees the order
    Play();
    script.reads.push_back({{1, V(100), 10}, {0, A(100), 7}, {3, V(140), 10}, {0, A(110), 7}});
    chain.Tick();
    // The first item (audio at 100) starts the clock; video at 100 follows in the same tick.
    std::vector<int> order;
    {
        std::lock_guard<std::mutex> g(chain.vdec.task.mutex);
        for (COrxMsg *m : chain.vdec.task.msgs)
            order.push_back(m->GetMsgType());
    }
    EXPECT_EQ((std::vector<int>{CInitMediaReq::kMsgType, CInitMediaReq::kMsgType, CRawAudioFrameMsg::kMsgType,
                                CRawVideoFrameMsg::kMsgType}),
              order);
    EXPECT_EQ(100u, chain.svc->GetPlayClock());
    chain.TakeVideo(&chain.vdec);
    chain.TakeAudio(&chain.vdec);
    chain.Tick(2);  // clock 108: nothing due
    EXPECT_TRUE(chain.TakeAudio(&chain.vdec).empty());
    chain.Tick();  // clock 112: audio at 110
    EXPECT_EQ(1u, chain.TakeAudio(&chain.vdec).size());
    EXPECT_TRUE(chain.TakeVideo(&chain.vdec).empty());
    chain.Tick(7);  // clock 140: video at 140
    auto video = chain.TakeVideo(&chain.vdec);
    ASSERT_EQ(1u, video.size());
    EXPECT_EQ(V(140), video[0].head.ullTimeStamp);  // the item's own time stamp goes on
    EXPECT_EQ(3u, video[0].head.nFrameType);
    EXPECT_EQ(10u, video[0].head.nSize);
    EXPECT_EQ(CRawVideoFrameHead::RELEASE_FREE, video[0].head.nReleaseKind);
}

TEST(FileplayFarAhead, ItemsFarBeyondTheClockGoAtOnce)
{
    struct Case {
        uint32_t aheadMs;
        bool atOnce;
    } cases[] = {{46800000, false}, {46800001, true}, {46799999, false}, {47000000, true}};
    for (const Case &c : cases) {
        ReaderScript script;
        PlainScript(script);
        FileplayChain chain;
        chain.svc->script = &script;
        ASSERT_EQ(0, chain.Start("/nowhere/clip.rec"));
        chain.AnswerAll();
        script.reads.push_back({{0, 0, 4}, {1, static_cast<uint32_t>(static_cast<uint64_t>(c.aheadMs) * 90), 4}});
        chain.Tick();
        EXPECT_EQ(c.atOnce ? 1u : 0u, chain.TakeVideo().size()) << c.aheadMs;
        EXPECT_EQ(1u, chain.TakeAudio().size());
    }
}

TEST_F(FileplayPacing, PFramesBeforeTheFirstKeyFrameAreDroppedAgainAfterASeek)
{
    Play();
    script.reads.push_back({{3, V(0), 5}, {0, A(0), 5}, {3, V(40), 5}, {1, V(80), 5}, {3, V(120), 5}});
    chain.Tick(40);
    auto video = chain.TakeVideo();
    ASSERT_EQ(2u, video.size());
    EXPECT_EQ(1u, video[0].head.nFrameType);
    EXPECT_EQ(V(80), video[0].head.ullTimeStamp);
    EXPECT_EQ(3u, video[1].head.nFrameType);
    EXPECT_EQ(1u, chain.TakeAudio().size());
    // Seek: the buffer goes, the reader seeks, the decoder and renderer hear, the wait is back.
    script.reads.push_back({{3, V(300), 5}, {3, V(340), 5}});
    script.reads.push_back({{3, V(360), 5}, {1, V(380), 5}, {3, V(420), 5}});
    ASSERT_EQ(0, chain.Control(CFileplayControlReq::SEEK, 12));
    EXPECT_EQ(1u, chain.manager.Take<CPlayControlRsp>().size());
    ASSERT_EQ(1u, script.seeks.size());
    EXPECT_EQ(12u, script.seeks[0]);
    EXPECT_EQ(1u, chain.vdec.Take<CSetPlayTimeReq>().size());
    EXPECT_EQ(1u, chain.arender.Take<CSetPlayTimeReq>().size());
    chain.Tick(40);
    video = chain.TakeVideo();
    ASSERT_EQ(2u, video.size());
    EXPECT_EQ(V(380), video[0].head.ullTimeStamp);
}

TEST_F(FileplayPacing, PauseAndResumeGoOnFromTheNextItemWithoutCatchingUp)
{
    Play();
    script.reads.push_back({{1, V(0), 5}, {1, V(40), 5}, {1, V(80), 5}, {1, V(120), 5}});
    chain.Tick();
    EXPECT_EQ(1u, chain.TakeVideo().size());
    chain.Tick(10);
    EXPECT_EQ(1u, chain.TakeVideo().size());  // 40
    ASSERT_EQ(0, chain.Control(CFileplayControlReq::PAUSE, 1));
    chain.Tick(2500);  // ten seconds paused: nothing moves, nothing is read
    EXPECT_TRUE(chain.TakeVideo().empty());
    const int reads = script.reads_done;
    EXPECT_EQ(2u, chain.svc->GetBufferedItems());
    ASSERT_EQ(0, chain.Control(CFileplayControlReq::PAUSE, 0));
    chain.Tick();
    auto video = chain.TakeVideo();
    ASSERT_EQ(1u, video.size());  // 80 at once, 120 still waits its 40 ms
    EXPECT_EQ(V(80), video[0].head.ullTimeStamp);
    EXPECT_EQ(80u, chain.svc->GetPlayClock());
    chain.Tick(9);
    EXPECT_TRUE(chain.TakeVideo().empty());
    chain.Tick();
    EXPECT_EQ(1u, chain.TakeVideo().size());
    EXPECT_GT(script.reads_done, reads);
    // Speed requests change nothing; unknown types are answered and ignored.
    ASSERT_EQ(0, chain.Control(CFileplayControlReq::SPEED, 2));
    ASSERT_EQ(0, chain.Control(9, 0));
    EXPECT_EQ(4u, chain.manager.Take<CPlayControlRsp>().size());
}

TEST_F(FileplayPacing, AnEmptyReadWithAnEmptyBufferEndsThePlayOnce)
{
    Play();
    script.reads.push_back({{1, V(0), 5}});
    chain.Tick();
    EXPECT_EQ(1u, chain.TakeVideo().size());
    chain.Tick();  // the next read hands over nothing
    auto stop = chain.manager.Take<CStopPlayRsp>();
    ASSERT_EQ(1u, stop.size());
    EXPECT_EQ(907, stop[0].m_nServiceSessionID);
    EXPECT_EQ(1, script.closes);
    chain.Tick(10);  // the tick is off
    EXPECT_TRUE(chain.manager.Take<CStopPlayRsp>().empty());
    // A seek afterwards plays on.
    script.reads.push_back({{1, V(5000), 5}});
    chain.Control(CFileplayControlReq::SEEK, 5);
    chain.Tick();
    EXPECT_EQ(1u, chain.TakeVideo().size());
}

TEST_F(FileplayPacing, AFullBufferIsNotReadAndABigItemPassesWhole)
{
    Play();
    const uint32_t big = 6 * 1024 * 1024;
    script.reads.push_back({{1, V(0), big}, {1, V(40), 8}});
    script.reads.push_back({{1, V(80), 8}});
    chain.Tick();  // reads both, sends the first at once
    auto video = chain.TakeVideo();
    ASSERT_EQ(1u, video.size());
    EXPECT_EQ(big, video[0].payload.size());
    EXPECT_EQ(1, script.reads_done);
    EXPECT_EQ(8u, chain.svc->GetBufferedBytes());
    chain.Tick(20);
    EXPECT_EQ(2u, chain.TakeVideo().size());
    // With 2 MiB or more buffered no tick reads, so the end cannot be seen.
    script.reads.push_back({{1, V(1000), 3 * 1024 * 1024}});
    chain.Tick();
    const int reads = script.reads_done;
    chain.Tick(10);
    EXPECT_EQ(reads, script.reads_done);
    EXPECT_TRUE(chain.manager.Take<CStopPlayRsp>().empty());
}

TEST_F(FileplayPacing, ItemsOfRateZeroAreDroppedWithALine)
{
    script.info.m_nAudioSampleRate = 0;
    script.info.m_nVideoClockRate = 500;  // below 1000 Hz: milliseconds still come out right
    orxtest::LogCapture log;
    Play();
    script.reads.push_back({{0, 0, 5}, {1, 20, 5}, {1, 40, 5}});  // video at 40 and 80 ms
    chain.Tick();
    EXPECT_NE(std::string::npos, log.Lines().find("audio item dropped: the clock rate is 0"));
    EXPECT_EQ(1u, chain.TakeVideo().size());
    chain.Tick(10);
    EXPECT_EQ(1u, chain.TakeVideo().size());
    EXPECT_TRUE(chain.TakeAudio().empty());
}

TEST_F(FileplayPacing, AudioFramesAreBuiltInTheirBlock)
{
    Play();
    script.reads.push_back({{0, A(0), 100}});
    chain.Tick();
    auto audio = chain.TakeAudio();
    ASSERT_EQ(1u, audio.size());
    EXPECT_EQ(0u, audio[0].ts);
    EXPECT_EQ(8000u, audio[0].rate);
    EXPECT_EQ(1, audio[0].channels);
    EXPECT_EQ(16, audio[0].bits);
    EXPECT_EQ(0, audio[0].format);
    EXPECT_EQ(-1, audio[0].extension);
    EXPECT_EQ(std::string(100, '\0'), audio[0].payload);
}

TEST_F(FileplayPacing, ASecondStartReleasesTheFirstReaderAndStartsAfresh)
{
    Play();
    script.reads.push_back({{1, V(0), 5}, {1, V(4000), 5}});
    chain.Tick();
    chain.TakeVideo();
    EXPECT_EQ(1u, chain.svc->GetBufferedItems());
    ASSERT_EQ(0, chain.Start("/nowhere/other.rec"));
    EXPECT_EQ(1, script.deleted);
    EXPECT_EQ(2, script.opens);
    EXPECT_EQ(0u, chain.svc->GetBufferedItems());
    EXPECT_EQ(4u, chain.svc->GetPendingInitCount());
    chain.Tick(5);  // not playing until all four answer again
    EXPECT_TRUE(chain.TakeVideo().empty());
    chain.AnswerAll();
    script.reads.push_back({{1, V(0), 5}});
    chain.Tick();
    EXPECT_EQ(1u, chain.TakeVideo().size());
}

TEST_F(FileplayPacing, TheServiceAnswersItsThreeTypesAndRefusesBadBodies)
{
    orx_test::TestNode();
    std::vector<int> types;
    {
        ORX_CODEC::COrxList<int> list;
        COrxMsg *msg = ORX::NewOrxMsg(0);
        msg->SetMsgType(ORX_MSG_TYPE_QUERY);
        msg->SetLocalPtr(&list);
        chain.svc->OnOrxServiceMessage(msg);
        ORX::FreeOrxMsg(msg);
        types.assign(list.begin(), list.end());
    }
    EXPECT_EQ((std::vector<int>{45004, 45264, 45367}), types);
    COrxMsgAddr dest;
    COrxMsg *shortBody = QVF_MSG::NewRecordMsg(2, CFileplayControlReq::kMsgType, 15264, 1, dest);
    EXPECT_EQ(-1, chain.svc->Deliver(shortBody));
    COrxMsg *other = QVF_MSG::NewRecordMsg(4, 45999, 15264, 1, dest);
    EXPECT_EQ(0, chain.svc->Deliver(other));
}
