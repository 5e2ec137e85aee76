// Multi-record playback with the real play chain: a node booted in the test process loads the
// real gateway plug-in and has the play-chain manager with the real decoder and drawer; the SDK
// logs in to a Kvp server on loopback, the two recordings' URL replies name two GStreamer RTSP
// test servers (an orange and a blue clip), and on the common library's clock moved by hand the
// first recording plays at once, the second opens at 30 and the first ends at 60, each start
// answered by the chain with code 0 and each stop leaving no chain task. Each item draws into a
// memory window of its own, whose middle pixel shows which recording plays there: the orange one
// in the first window from the start, nothing in the second before 30 and the blue one after,
// and the first window cleared once its recording ended. The renderers pace their pictures by the
// same hand-moved clock, so the test moves it until the picture it waits for is due.
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "multiplay_fixture.h"
#include "platform/window/orx_window.h"
#include "sdk_play_node.h"
#include "support/orx_test_media.h"
#include "support/qvf_test_draw.h"

namespace {

using sdktest::Host;

class MultiChain : public sdktest::MultiPlayFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BootNode(
            "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
            "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"));
        m_play.reset(new sdktest::PlayNode);
        ASSERT_TRUE(m_play->Start());
        StartSdk();
    }
    void TearDown() override
    {
        StopSdk();
        if (m_play)
            m_play->Stop();
        EndNode();
        // The manager was handed the factory and allocators: they stay for the process's life,
        // reachable, as the other play tests keep theirs.
        static auto *s_kept = new std::vector<sdktest::PlayNode *>;
        if (m_play)
            s_kept->push_back(m_play.release());
    }

    // The middle pixel of a 160 x 120 memory window (0x00RRGGBB).
    static uint32_t Middle(OrxHwnd window) { return orxwin::MemoryWindowPixels(window).at(60 * 160 + 80); }
    // Waits until window shows colour, moving the timeline on by half seconds (up to limit) so
    // that the pictures that came meanwhile fall due; a second of real time between steps for
    // the chain to receive and draw them.
    bool ShowsBy(OrxHwnd window, uint32_t colour, int limit)
    {
        for (;;) {
            if (orx_test::WaitFor([&] { return qvftest::ColourNear(Middle(window), colour, 24); }, 1000))
                return true;
            if (m_task->GetMultiPlaybackPosition() >= limit || !Step())
                return false;
        }
    }

    std::unique_ptr<sdktest::PlayNode> m_play;
};

constexpr uint32_t kOrange = 0xF08020, kBlue = 0x2040E0;

// The start reply the host heard for the session (code -100: none yet).
int StartCode(Host &host, int session)
{
    for (const sdktest::HostCall &c : host.Of(45005)) {
        CStartPlayRsp r;
        if (orxtest::Decode(r, c.json) == 0 && r.m_nServiceSessionID == session)
            return r.m_nCode;
    }
    return -100;
}

// The timeline ranges (session 0) the host heard. The chain's own range of a recording's session
// reaches the host as well, under that session, before or after the timeline's.
size_t TimelineRanges(Host &host)
{
    size_t n = 0;
    for (const sdktest::HostCall &c : host.Of(45017)) {
        CPlayBackRange r;
        if (orxtest::Decode(r, c.json) == 0 && r.m_nServiceSessionID == 0)
            ++n;
    }
    return n;
}

TEST_F(MultiChain, RecordingsFromRtspServersPlayAndEndAtTheirBoundaries)
{
    ASSERT_TRUE(orxtest::HaveProgram("ffmpeg"));
    std::vector<std::unique_ptr<orxtest::GstRtspTestServer>> servers;
    for (const char *colour : {"0xF08020", "0x2040E0"}) {
        const std::string clip = m_root.Path() + "/" + colour + ".mp4";
        ASSERT_EQ(0, orxtest::RunCommand("ffmpeg -v error -y -f lavfi -i color=c=" + std::string(colour) +
                                         ":s=160x120:r=25:d=60 -c:v libx264 -g 25 -bf 0 -pix_fmt yuv420p '" + clip + "'"));
        servers.emplace_back(new orxtest::GstRtspTestServer("( filesrc location=" + clip +
                                                            " ! qtdemux name=d d.video_0 ! queue ! h264parse ! "
                                                            "rtph264pay config-interval=-1 name=pay0 pt=96 )"));
        if (servers.back()->Port() <= 0)
            GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
    }
    const OrxHwnd first = orxwin::CreateMemoryWindow(160, 120, 0), second = orxwin::CreateMemoryWindow(160, 120, 0);

    ASSERT_NO_FATAL_FAILURE(LogIn("tok-mc"));

    ASSERT_EQ(0, m_task->StartMultiPlayback({Item(0, 11, first), Item(30, 12, second)}));
    CKvCommonMsg a, b;
    ASSERT_TRUE(ReadCarrierOfType(418, a));
    ASSERT_TRUE(ReadCarrierOfType(418, b));
    ASSERT_TRUE(Reply(419, a.m_nSeqNo, UrlReply(servers[0]->Url().c_str(), 60)));
    ASSERT_TRUE(Reply(419, b.m_nSeqNo, UrlReply(servers[1]->Url().c_str(), 60)));
    ASSERT_TRUE(orx_test::WaitFor([&] { return TimelineRanges(m_host) > 0; }));
    EXPECT_EQ(TimelineRanges(m_host), 1u);

    // The first recording plays at once: the chain answers its start with code 0.
    std::list<CPlayBackPara> items = m_task->GetPlaybackItems();
    ASSERT_EQ(items.size(), 2u);
    const int s1 = items.front().m_nSessionID;
    ASSERT_GT(s1, 0);
    ASSERT_TRUE(orx_test::WaitFor([&] { return StartCode(m_host, s1) != -100; }, 20000));
    EXPECT_EQ(StartCode(m_host, s1), 0);
    EXPECT_EQ(m_host.Count(45005), 1u);
    // Its pictures show in the first window; the second window stays dark.
    EXPECT_TRUE(ShowsBy(first, kOrange, 28)) << std::hex << Middle(first);
    EXPECT_EQ(Middle(second), 0u) << std::hex << Middle(second);

    // At 30 the second opens through the chain as well and shows in its own window.
    ASSERT_TRUE(RunTo(31));
    items = m_task->GetPlaybackItems();
    const int s2 = items.back().m_nSessionID;
    ASSERT_GT(s2, 0);
    EXPECT_NE(s2, s1);
    ASSERT_TRUE(orx_test::WaitFor([&] { return StartCode(m_host, s2) != -100; }, 20000));
    EXPECT_EQ(StartCode(m_host, s2), 0);
    EXPECT_TRUE(ShowsBy(second, kBlue, 58)) << std::hex << Middle(second);
    EXPECT_TRUE(qvftest::ColourNear(Middle(first), kOrange, 24)) << std::hex << Middle(first);

    // At 60 the first ends: its chain goes and its window is cleared, the second plays on.
    ASSERT_TRUE(RunTo(61));
    EXPECT_TRUE(orx_test::WaitFor([&] { return sdktest::ChainTasksGone(s1); }, 20000));
    EXPECT_FALSE(sdktest::ChainTasksGone(s2));
    EXPECT_TRUE(orx_test::WaitFor([&] { return Middle(first) == 0; })) << std::hex << Middle(first);
    EXPECT_TRUE(qvftest::ColourNear(Middle(second), kBlue, 24)) << std::hex << Middle(second);

    EXPECT_EQ(m_task->StopMultiPlayback(), 0);
    EXPECT_TRUE(orx_test::WaitFor([&] { return sdktest::ChainTasksGone(s2); }, 20000));
}

} // namespace
