// The timing core of the video decode service, on scripted decoders and a clock moved by hand:
// when a queued frame is decoded, late frames skipped up to a key frame, the byte limits,
// force-play spacing, pause, reordering, the time map, stalled and refusing decoders, the
// retiming of CResetStreamReq and the idle hook's pauses.
#include "qvf/plugin/vdecode/vdecode_service.h"

#include <gtest/gtest.h>

#include "support/orx_test_logcapture.h"
#include "support/qvf_test_vdecode.h"

using namespace vdectest;

namespace {

// The queue's pts, front first.
std::vector<uint32_t> QueuedPts(CVdecodeService *svc)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < svc->GetQueueLength(); ++i)
        out.push_back(svc->GetQueuedPts(i));
    return out;
}

}  // namespace

TEST(VdecodePacing, AFrameIsDecodedOnceItIsAtMost300MillisecondsAheadButTheFirstOnArrival)
{
    struct Case {
        int32_t ahead;
        bool decoded;
    } cases[] = {{301, false}, {300, true}, {0, true}, {-50, true}};
    short chain = 40;
    for (const Case &c : cases) {
        VdecodeChain ch(chain++);
        ASSERT_EQ(0, ch.Init(1));
        // The first key frame of the play, a whole cache ahead: decoded at once.
        ch.Frame(FRAME_TYPE_IDR, ch.Now() + 1500, 1);
        ch.svc->OnTimer();
        ASSERT_EQ(1u, ch.ff.decodedPts.size());
        ch.Frame(FRAME_TYPE_P, ch.Now() + static_cast<uint32_t>(c.ahead), 2);
        ch.svc->OnTimer();
        EXPECT_EQ(c.decoded ? 2u : 1u, ch.ff.decodedPts.size()) << c.ahead;
        EXPECT_EQ(c.decoded ? 0u : 1u, ch.svc->GetQueueLength()) << c.ahead;
    }
    // After a reset the next key frame is a first again.
    VdecodeChain ch(chain);
    ASSERT_EQ(0, ch.Init(1));
    ch.svc->ResetDecoder();
    ch.Frame(FRAME_TYPE_I, ch.Now() + 1000, 1);
    ch.svc->OnTimer();
    EXPECT_EQ(1u, ch.ff.decodedPts.size());
}

TEST(VdecodePacing, ALateFrameSkipsToADueKeyFrameInTheSameStep)
{
    for (bool keyDue : {true, false}) {
        VdecodeChain ch(keyDue ? 50 : 51);
        ASSERT_EQ(0, ch.Init(1));
        uint32_t now = ch.Now();
        ch.Frame(FRAME_TYPE_IDR, now - 1100, 1);
        ch.svc->OnTimer();  // the IDR ends the wait for a key frame
        ch.Frame(FRAME_TYPE_P, now - 1001, 2);
        ch.Frame(FRAME_TYPE_P, now - 990, 3);
        ch.Frame(FRAME_TYPE_I, keyDue ? now - 5 : now + 200, 4);
        ch.Frame(FRAME_TYPE_P, now + 250, 5);
        ch.ff.decodedPts.clear();
        ch.svc->OnTimer();
        ASSERT_EQ(1u, ch.ff.decodedPts.size());
        if (keyDue) {
            EXPECT_EQ(now - 5, ch.ff.decodedPts[0]);
            EXPECT_EQ((std::vector<uint32_t>{now + 250}), QueuedPts(ch.svc));
        } else {
            EXPECT_EQ(now - 1001, ch.ff.decodedPts[0]);
            EXPECT_EQ(3u, ch.svc->GetQueueLength());
        }
    }
}

TEST(VdecodePacing, PFramesWaitForAKeyFrameAndAFailedDecodeWaitsAgain)
{
    VdecodeChain ch(52);
    ASSERT_EQ(0, ch.Init(1));
    uint32_t now = ch.Now();
    ch.Frame(FRAME_TYPE_P, now, 1);
    ch.svc->OnTimer();
    EXPECT_TRUE(ch.ff.decodedPts.empty());
    EXPECT_EQ(0u, ch.svc->GetQueueLength());
    ch.Frame(FRAME_TYPE_I, now, 2);
    ch.Frame(FRAME_TYPE_P, now, 3);
    ch.ff.decodeResult = false;
    ch.svc->OnTimer();
    EXPECT_TRUE(ch.svc->IsWaitingKeyFrame());
    ch.svc->OnTimer();  // the P frame behind the failed one is dropped undecoded
    EXPECT_EQ(1u, ch.ff.decodedPts.size());
    EXPECT_EQ(0u, ch.svc->GetQueueLength());
}

TEST(VdecodePacing, Above2MiBAKeyFrameReplacesTheStaleQueue)
{
    VdecodeChain ch(53);
    ASSERT_EQ(0, ch.Init(1));
    ch.ff.emitPicture = false;  // the fed frame's time map entry stays
    uint32_t now = ch.Now();
    uint32_t far = now + 10000;
    ch.Frame(FRAME_TYPE_IDR, now, 1);
    ch.svc->OnTimer();
    ASSERT_EQ(1u, ch.svc->GetTimeMapLength());
    ch.Frame(FRAME_TYPE_P, far, 2, 2097152, true);
    ch.Frame(FRAME_TYPE_P, far, 3, 10);  // at the limit, not above: queued
    EXPECT_EQ(2u, ch.svc->GetQueueLength());
    ch.Frame(FRAME_TYPE_P, far, 4, 10);  // above: dropped
    EXPECT_EQ(2u, ch.svc->GetQueueLength());
    EXPECT_TRUE(ch.svc->IsDroppingToKeyFrame());
    // The late key frame goes in place of the backlog, and decoding goes on from it.
    ch.Frame(FRAME_TYPE_IDR, now, 5, 100, true);
    ASSERT_EQ(1u, ch.svc->GetQueueLength());
    EXPECT_EQ(5u, ch.svc->GetQueuedTimeStamp(0));
    EXPECT_EQ(100u, ch.svc->GetUndecodedBytes());
    EXPECT_EQ(1u, ch.svc->GetTimeMapLength());
    EXPECT_FALSE(ch.svc->IsDroppingToKeyFrame());
    ch.svc->OnTimer();
    EXPECT_EQ((std::vector<uint32_t>{now, now}), ch.ff.decodedPts);
    EXPECT_EQ(0u, ch.svc->GetUndecodedBytes());
    EXPECT_EQ(2u, ch.svc->GetTimeMapLength());
}

TEST(VdecodePacing, AfterAPFrameIsDroppedItsGroupWaitsForTheNextKeyFrame)
{
    VdecodeChain ch(57);
    ASSERT_EQ(0, ch.Init(1));
    uint32_t now = ch.Now();
    ch.Frame(FRAME_TYPE_IDR, now, 1, 2097152);
    ch.Frame(FRAME_TYPE_P, now + 40, 2, 10);
    ch.Frame(FRAME_TYPE_P, now + 80, 3, 10);  // above 2 MiB: dropped
    EXPECT_EQ(2u, ch.svc->GetQueueLength());
    ch.svc->OnTimer();  // the key frame is decoded: the backlog is back under the limit
    EXPECT_EQ(10u, ch.svc->GetUndecodedBytes());
    // The next P frame refers to the dropped one: it goes too, and so does the rest of the group.
    ch.Frame(FRAME_TYPE_P, now + 120, 4, 10);
    ch.Frame(FRAME_TYPE_P, now + 160, 5, 10);
    ASSERT_EQ(1u, ch.svc->GetQueueLength());
    EXPECT_EQ(2u, ch.svc->GetQueuedTimeStamp(0));
    EXPECT_EQ(10u, ch.svc->GetUndecodedBytes());
    // The next key frame and its P frames queue behind what is left (under the limit: nothing flushed).
    ch.Frame(FRAME_TYPE_I, now + 200, 6, 10);
    ch.Frame(FRAME_TYPE_P, now + 240, 7, 10);
    ASSERT_EQ(3u, ch.svc->GetQueueLength());
    EXPECT_EQ(6u, ch.svc->GetQueuedTimeStamp(1));
    EXPECT_EQ(7u, ch.svc->GetQueuedTimeStamp(2));
    EXPECT_FALSE(ch.svc->IsDroppingToKeyFrame());
    for (int i = 0; i < 3; ++i)
        ch.svc->OnTimer();
    EXPECT_EQ((std::vector<uint32_t>{now, now + 40, now + 200, now + 240}), ch.ff.decodedPts);
    EXPECT_EQ(0u, ch.svc->GetUndecodedBytes());
}

TEST(VdecodePacing, TheHardCapDropsTheOldestGroupOfPictures)
{
    VdecodeChain ch(54);
    ASSERT_EQ(0, ch.Init(1));
    ch.svc->SetUndecodedCap(1000);
    CPauseReq pause;
    pause.m_nPause = 1;
    ch.Send(pause);
    uint32_t now = ch.Now();
    // Two groups: IDR P P, IDR P. Key frames queue whatever the size, and paused frames stay.
    ch.Frame(FRAME_TYPE_IDR, now, 1, 400);
    ch.Frame(FRAME_TYPE_P, now, 2, 100);
    ch.Frame(FRAME_TYPE_P, now, 3, 100);
    ch.Frame(FRAME_TYPE_IDR, now, 4, 300);
    EXPECT_EQ(4u, ch.svc->GetQueueLength());
    ch.Frame(FRAME_TYPE_P, now, 5, 200);  // 1100 bytes: the first group goes
    ASSERT_EQ(2u, ch.svc->GetQueueLength());
    EXPECT_EQ(4u, ch.svc->GetQueuedTimeStamp(0));
    EXPECT_EQ(500u, ch.svc->GetUndecodedBytes());
    // One key frame above the cap on its own leaves nothing to decode, and its P frames lack
    // their reference: they are dropped until the next key frame.
    ch.Frame(FRAME_TYPE_IDR, now, 6, 5000);
    EXPECT_EQ(0u, ch.svc->GetQueueLength());
    EXPECT_EQ(0u, ch.svc->GetUndecodedBytes());
    ch.Frame(FRAME_TYPE_P, now, 7, 100);
    EXPECT_EQ(0u, ch.svc->GetQueueLength());
    ch.Frame(FRAME_TYPE_IDR, now, 8, 300);
    ch.Frame(FRAME_TYPE_P, now, 9, 100);
    EXPECT_EQ(2u, ch.svc->GetQueueLength());
    EXPECT_EQ(400u, ch.svc->GetUndecodedBytes());
}

TEST(VdecodePacing, ForcePlaySpacesTheQueueEvenly)
{
    VdecodeChain ch(55);
    ASSERT_EQ(0, ch.Init(1));
    ch.svc->SetForcePlay(true, 1000);
    uint32_t now = ch.Now();
    ch.Frame(FRAME_TYPE_IDR, 7, 1);  // source pts ignored
    EXPECT_EQ((std::vector<uint32_t>{now + 1000}), QueuedPts(ch.svc));
    for (uint64_t ts = 2; ts <= 4; ++ts)
        ch.Frame(FRAME_TYPE_P, 7, ts);
    // Base B = now + 40 (nothing sent yet); span = now + 1000 - B = 960.
    uint32_t base = now + 40;
    EXPECT_EQ((std::vector<uint32_t>{base + 240, base + 480, base + 720, base + 960}), QueuedPts(ch.svc));
}

TEST(VdecodePacing, ResumeMovesTheQueueByThePauseAndClearingEmptiesIt)
{
    VdecodeChain ch(56);
    ASSERT_EQ(0, ch.Init(1));
    uint32_t now = ch.Now();
    ch.Frame(FRAME_TYPE_IDR, now + 10, 1);
    ch.Frame(FRAME_TYPE_P, now + 50, 2);
    CPauseReq pause;
    pause.m_nPause = 1;
    ch.Send(pause);
    EXPECT_TRUE(ch.svc->IsPaused());
    ch.clock.AdvanceMs(2000);
    ch.svc->OnIdle();  // paused: nothing decoded
    EXPECT_TRUE(ch.ff.decodedPts.empty());
    pause.m_nPause = 0;
    ch.Send(pause);
    EXPECT_EQ((std::vector<uint32_t>{now + 2010, now + 2050}), QueuedPts(ch.svc));
    pause.m_nClearCache = 1;
    ch.Send(pause);
    EXPECT_EQ(0u, ch.svc->GetQueueLength());
}

TEST(VdecodePacing, ReorderingRetimesOlderFramesFromTheNewest)
{
    // Three frames; the last arrives with an earlier pts. Time stamps within the cache time
    // plus 2 s place the older frames by their time stamps; a wider span spaces them 40 ms.
    struct Case {
        uint64_t tsStep;  // 90 kHz units between the frames
        uint32_t before[2];
    } cases[] = {{9000, {200, 100}}, {90000 * 2, {80, 40}}};
    short chain = 60;
    for (const Case &c : cases) {
        VdecodeChain ch(chain++);
        ASSERT_EQ(0, ch.Init(1));
        uint32_t now = ch.Now();
        ch.Frame(FRAME_TYPE_IDR, now + 5000, 90000);
        ch.Frame(FRAME_TYPE_P, now + 5040, 90000 + c.tsStep);
        ch.Frame(FRAME_TYPE_P, now + 1000, 90000 + 2 * c.tsStep);
        EXPECT_EQ((std::vector<uint32_t>{now + 1000 - c.before[0], now + 1000 - c.before[1], now + 1000}),
                  QueuedPts(ch.svc))
            << c.tsStep;
    }
}

TEST(VdecodePacing, AClockRateOfZeroLeavesTheTicksAlone)
{
    VdecodeChain ch(63);
    CInitMediaReq req;
    req.m_nVideoType = 1;
    req.m_nVideoSampleRate = 0;
    req.m_nAudioSampleRate = 0;
    ASSERT_EQ(0, ch.Send(req));
    uint32_t now = ch.Now();
    ch.Frame(FRAME_TYPE_IDR, now + 5000, 1000);
    ch.Frame(FRAME_TYPE_P, now + 1000, 2000);  // would reorder
    EXPECT_EQ((std::vector<uint32_t>{now + 5000, now + 1000}), QueuedPts(ch.svc));
    CResetStreamReq reset;
    reset.m_nNewCacheTime = 500;
    reset.m_nCacheStartPts = now + 400;
    ch.Send(reset);
    reset.m_bFlag1 = reset.m_bFlag2 = true;
    ch.Send(reset);
    EXPECT_EQ((std::vector<uint32_t>{now + 5000, now + 1000}), QueuedPts(ch.svc));
}

// A decoder that reorders (B frames) gives its pictures back in another order than it was fed,
// and a source may stamp its frames in decoding order: each picture takes its own stamp from the
// map wherever its entry stands; a picture of no entry keeps its own stamp and leaves the map;
// entries more than a reordering depth before a picture's are given up as undecoded.
TEST(VdecodePacing, PicturesTakeTheirOwnStampsInAnyOrderAndOnlyStaleEntriesAreGivenUp)
{
    VdecodeChain ch(64);
    ASSERT_EQ(0, ch.Init(1));
    ch.ff.emitPicture = false;
    const uint32_t now = ch.Now();
    // Fed I, P, B, B, each decoded as it comes; stamped in decoding order.
    for (uint32_t i = 0; i < 4; ++i) {
        ch.Frame(i == 0 ? FRAME_TYPE_IDR : FRAME_TYPE_P, now + 40 * i, 3600 * i);
        ch.svc->OnTimer();
    }
    ASSERT_EQ(4u, ch.svc->GetTimeMapLength());
    orxtest::LogCapture log(LOG_GRADE_INFO);
    auto out = [&](uint32_t pts, uint64_t own) {
        g_DecodedCallback(CScriptedDecoder::MakePicture(pts, FRAME_TYPE_P, own), ch.svc);
        ch.svc->Drain();
        auto sent = ch.videoRender.Take<CDecodedVideoFrameMsg>();
        EXPECT_EQ(1u, sent.size());
        uint64_t stamp = sent.empty() ? 0 : static_cast<CYUVFrame *>(sent[0].m_pFrame.m_ptr)->m_ullTimeStamp;
        for (auto &p : sent)
            static_cast<CYUVFrame *>(p.m_pFrame.m_ptr)->Release();
        return stamp;
    };
    // Shown I, B, B, P.
    EXPECT_EQ(0u, out(now, 1));
    EXPECT_EQ(7200u, out(now + 80, 1));
    EXPECT_EQ(10800u, out(now + 120, 1));
    EXPECT_EQ(3600u, out(now + 40, 1));
    EXPECT_EQ(0u, ch.svc->GetTimeMapLength());
    std::string lines = log.Take();
    EXPECT_EQ(std::string::npos, lines.find("can't find timestamp")) << lines;
    EXPECT_EQ(std::string::npos, lines.find("erase undecoded")) << lines;

    // A pts the map never held: the picture keeps its own stamp, the map keeps its entries.
    for (uint32_t i = 0; i < 20; ++i) {
        ch.Frame(FRAME_TYPE_P, now + 4 + i, 100000 + i);
        ch.svc->OnTimer();
    }
    ASSERT_EQ(20u, ch.svc->GetTimeMapLength());
    const uint32_t doneBefore = ch.svc->GetFramesDone();
    EXPECT_EQ(555u, out(now + 250, 555));
    EXPECT_EQ(20u, ch.svc->GetTimeMapLength());
    EXPECT_EQ(doneBefore, ch.svc->GetFramesDone());
    EXPECT_NE(std::string::npos, log.Take().find("can't find timestamp"));
    // The last entry's picture: the entries more than sixteen before it are given up.
    EXPECT_EQ(100019u, out(now + 4 + 19, 1));
    EXPECT_EQ(16u, ch.svc->GetTimeMapLength());
    EXPECT_EQ(ch.svc->GetFramesFed() - 16u, ch.svc->GetFramesDone());
}

TEST(VdecodePacing, PicturesWaitingInTheQueueAreABacklogNotAStoppedDecoder)
{
    // A burst: the decoder gives every picture, but they wait behind late raw frames in the
    // service's own queue for more than the stall age.
    VdecodeChain ch(70);
    ASSERT_EQ(0, ch.Init(1));
    uint32_t now = ch.Now();
    for (uint32_t i = 0; i < 30; ++i) {
        ch.Frame(i == 0 ? FRAME_TYPE_IDR : FRAME_TYPE_P, now + i, 100 + i);
        ch.svc->OnTimer();
    }
    EXPECT_EQ(30, ch.svc->GetQueuedPictures());
    ch.clock.AdvanceMs(2001);
    ch.Frame(FRAME_TYPE_P, ch.Now(), 200);
    EXPECT_EQ(1, ch.ff.made);
    EXPECT_FALSE(ch.svc->IsWaitingKeyFrame());
    // The queued pictures all find their entries; the arriving frame is decoded after them.
    EXPECT_EQ(30, ch.svc->Drain());
    EXPECT_EQ(0, ch.svc->GetQueuedPictures());
    EXPECT_EQ(0u, ch.svc->GetTimeMapLength());
    EXPECT_EQ(30u, ch.svc->GetFramesDone());
    auto sent = ch.videoRender.Take<CDecodedVideoFrameMsg>();
    ASSERT_EQ(30u, sent.size());
    for (uint32_t i = 0; i < 30; ++i) {
        auto *pic = static_cast<CYUVFrame *>(sent[i].m_pFrame.m_ptr);
        EXPECT_EQ(100u + i, pic->m_ullTimeStamp);
        pic->Release();
    }
    ch.svc->OnTimer();
    ch.svc->Drain();
    EXPECT_EQ(31u, ch.svc->GetFramesFed());
    EXPECT_EQ(31u, ch.svc->GetFramesDone());
    sent = ch.videoRender.Take<CDecodedVideoFrameMsg>();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(200u, static_cast<CYUVFrame *>(sent[0].m_pFrame.m_ptr)->m_ullTimeStamp);
    static_cast<CYUVFrame *>(sent[0].m_pFrame.m_ptr)->Release();
}

TEST(VdecodePacing, ADecoderThatStopsReturningPicturesIsResetByTheNextFrame)
{
    VdecodeChain ch(65);
    ASSERT_EQ(0, ch.Init(1));
    ch.ff.emitPicture = false;
    uint32_t now = ch.Now();
    for (uint32_t i = 0; i < 21; ++i) {
        ch.Frame(i == 0 ? FRAME_TYPE_IDR : FRAME_TYPE_P, now, i);
        ch.svc->OnTimer();
    }
    EXPECT_EQ(21u, ch.svc->GetTimeMapLength());
    ch.clock.AdvanceMs(2001);
    ch.Frame(FRAME_TYPE_P, ch.Now(), 99);
    EXPECT_EQ(2, ch.ff.made);
    EXPECT_EQ(1, ch.ff.live);
    EXPECT_EQ(0u, ch.svc->GetTimeMapLength());
    EXPECT_TRUE(ch.svc->IsWaitingKeyFrame());
    EXPECT_EQ(1u, ch.svc->GetQueueLength());  // the arriving frame is queued as usual
    // With 20 entries only, or a recent picture, nothing is reset: see the map cap instead.
    for (uint32_t i = 0; i < 60; ++i) {
        ch.Frame(i == 0 ? FRAME_TYPE_IDR : FRAME_TYPE_P, ch.Now(), 200 + i);
        ch.svc->OnTimer();
    }
    EXPECT_EQ(50u, ch.svc->GetTimeMapLength());
}

TEST(VdecodePacing, AHundredAndOneRefusalsResetTheDecoderAndAskForAKeyFrame)
{
    VdecodeChain ch(66);
    ASSERT_EQ(0, ch.Init(1));
    ch.ff.decodeResult = false;
    ch.ff.needRefeed = true;
    ch.Frame(FRAME_TYPE_IDR, ch.Now(), 1);
    for (int i = 0; i < 100; ++i)
        ch.svc->OnTimer();
    EXPECT_EQ(1, ch.ff.made);
    EXPECT_EQ(1u, ch.svc->GetQueueLength());  // offered again every step
    EXPECT_EQ(100u, ch.ff.decodedPts.size());
    EXPECT_EQ(std::vector<unsigned>(100, 5), ch.svc->sleeps);
    EXPECT_TRUE(ch.rtc.Take<CQvfStreamCtrlReq>().empty());
    ch.svc->OnTimer();
    EXPECT_EQ(2, ch.ff.made);
    EXPECT_EQ(0u, ch.svc->GetQueueLength());
    auto asks = ch.rtc.Take<CQvfStreamCtrlReq>();
    ASSERT_EQ(1u, asks.size());
    EXPECT_EQ(1, asks[0].m_nCtrlId);
    EXPECT_EQ(766, asks[0].m_nSessionId);
    EXPECT_EQ("UNKNOWN-UUID", std::string(asks[0].m_strUUID.c_str()));
    EXPECT_EQ(static_cast<int32_t>(ch.Now()), asks[0].m_wParam);
}

TEST(VdecodePacing, ResetStreamRetimesByTheCacheStartOrTheAudioReference)
{
    {
        // Re-basing: pts = reference pts + ms - reference, at most now + cache time.
        VdecodeChain ch(67);
        ASSERT_EQ(0, ch.Init(1));  // video 90000 Hz, audio 16000 Hz
        uint32_t now = ch.Now();
        ch.Frame(FRAME_TYPE_IDR, 1, 90000 * 10);
        ch.Frame(FRAME_TYPE_P, 2, 90000 * 10 + 3600);
        ch.Frame(FRAME_TYPE_P, 3, 90000 * 20);
        CResetStreamReq reset;
        reset.m_nNewCacheTime = 800;
        reset.m_nRefTimeStamp = 16000 * 10;  // 10 s
        reset.m_nRefPts = now + 100;
        reset.m_bFlag1 = reset.m_bFlag2 = true;
        ch.Send(reset);
        EXPECT_EQ(800u, ch.svc->GetCacheTime());
        EXPECT_EQ((std::vector<uint32_t>{now + 100, now + 140, now + 800}), QueuedPts(ch.svc));
    }
    {
        // Playing out by the cache start: 3 frames 40 ms apart, span 120, left = 600.
        VdecodeChain ch(68);
        ASSERT_EQ(0, ch.Init(1));
        uint32_t now = ch.Now();
        ch.Frame(FRAME_TYPE_IDR, now + 3000, 0);
        ch.Frame(FRAME_TYPE_P, now + 3040, 3600);
        ch.Frame(FRAME_TYPE_P, now + 3080, 7200);
        CResetStreamReq reset;
        reset.m_nNewCacheTime = 2000;
        reset.m_nCacheStartPts = now + 600;
        ch.Send(reset);
        // first = 600 - 120 = now + 480; steps 40 x 600 / 120 = 200.
        EXPECT_EQ((std::vector<uint32_t>{now + 480, now + 680, now + 880}), QueuedPts(ch.svc));
        // A cache start already past leaves the queue alone.
        reset.m_nCacheStartPts = now - 10;
        ch.Send(reset);
        EXPECT_EQ((std::vector<uint32_t>{now + 480, now + 680, now + 880}), QueuedPts(ch.svc));
        // Force play ignores it.
        ch.svc->SetForcePlay(true, 1000);
        reset.m_nCacheStartPts = now + 900;
        ch.Send(reset);
        EXPECT_EQ((std::vector<uint32_t>{now + 480, now + 680, now + 880}), QueuedPts(ch.svc));
    }
}

TEST(VdecodePacing, TheIdleStepWaitsUntilTheFrontFrameIsNearlyDue)
{
    VdecodeChain ch(69);
    ASSERT_EQ(0, ch.Init(1));
    ch.svc->OnIdle();
    EXPECT_EQ(1000u, ch.svc->GetWaitAfterIdle());  // nothing queued: until a message
    ch.Frame(FRAME_TYPE_IDR, ch.Now() + 1000, 1);
    ch.Frame(FRAME_TYPE_P, ch.Now() + 320, 2);
    ch.svc->OnIdle();
    EXPECT_EQ(1u, ch.ff.decodedPts.size());     // the first key frame at once
    EXPECT_EQ(20u, ch.svc->GetWaitAfterIdle());  // the next 300 ms ahead of its tick
    ch.clock.AdvanceMs(20);
    ch.Frame(FRAME_TYPE_P, ch.Now() + 100, 3);
    ch.svc->Drain();  // the thread takes the picture it posted before its next step
    ch.svc->OnIdle();
    EXPECT_EQ(2u, ch.ff.decodedPts.size());
    EXPECT_EQ(0u, ch.svc->GetWaitAfterIdle());  // the next one is due: no wait
    CPauseReq pause;
    pause.m_nPause = 1;
    ch.Send(pause);
    ch.svc->OnIdle();
    EXPECT_EQ(1000u, ch.svc->GetWaitAfterIdle());  // paused: until the resume
    EXPECT_TRUE(ch.svc->sleeps.empty());
}

// Decoding slower than the stream: the service's thread takes one message per idle step, so
// the pictures it posted to itself would wait behind the frames still arriving while it decoded
// on. The idle step decodes nothing while one of its pictures still waits.
TEST(VdecodePacing, TheIdleStepDecodesNothingWhileItsPicturesWaitInTheQueue)
{
    VdecodeChain ch(71);
    ASSERT_EQ(0, ch.Init(1));
    const uint32_t now = ch.Now();
    for (uint32_t i = 0; i < 4; ++i)
        ch.Frame(i == 0 ? FRAME_TYPE_IDR : FRAME_TYPE_P, now + 40 * i, 10 + i);
    ch.svc->OnIdle();
    ASSERT_EQ(1u, ch.ff.decodedPts.size());
    EXPECT_EQ(1, ch.svc->GetQueuedPictures());
    for (int step = 0; step < 3; ++step)
        ch.svc->OnIdle();
    EXPECT_EQ(1u, ch.ff.decodedPts.size());
    EXPECT_EQ(1, ch.svc->GetQueuedPictures());
    // Once the picture has gone on, the next frame is decoded.
    EXPECT_EQ(1, ch.svc->Drain());
    ch.svc->OnIdle();
    EXPECT_EQ(2u, ch.ff.decodedPts.size());
    ch.svc->Drain();
    for (const CDecodedVideoFrameMsg &m : ch.videoRender.Take<CDecodedVideoFrameMsg>())
        static_cast<CYUVFrame *>(m.m_pFrame.m_ptr)->Release();
}
