// The multi-record playback's server steps through the real gateway plug-in, in a node booted in
// the test process, against a Kvp server on loopback: after the login, two recordings by id ask
// for their URLs (two 418 on the wire, consecutive numbers), the server's URL replies come back
// to the SDK task under the SDK's own numbers, and once both are in the host hears the timeline
// range (45017), while a URL reply to a request of the host's own reaches the host. On the
// common library's clock moved by hand (the SDK task idles on its own thread), the sessions open
// and close at the items' boundaries: their start and stop requests reach a probe task in the
// play-chain manager's place.
#include <gtest/gtest.h>

#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "multiplay_fixture.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_msg_build.h"

namespace {

// What reached the play-chain manager's address: type and, for starts, the URL; for stops the
// session.
struct ChainLog {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> msgs;
    size_t Count(int type)
    {
        std::lock_guard<std::mutex> g(mutex);
        size_t n = 0;
        for (const auto &m : msgs)
            n += m.first == type ? 1 : 0;
        return n;
    }
};

class MultiGateway : public sdktest::MultiPlayFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BootNode(""));
        m_hooks.onMsg = [this](COrxMsg *msg) {
            std::string text;
            if (msg->GetMsgType() == CStartPlayReq::kMsgType) {
                CStartPlayReq r;
                if (QVF_MSG::DecodeOrxMsgBody(msg, r) == 0)
                    text = r.m_strUrl.c_str();
            } else if (msg->GetMsgType() == CStopPlayReq::kMsgType) {
                CStopPlayReq r;
                if (QVF_MSG::DecodeOrxMsgBody(msg, r) == 0)
                    text = std::to_string(r.m_nServiceSessionID);
            }
            std::lock_guard<std::mutex> g(m_chain.mutex);
            m_chain.msgs.emplace_back(msg->GetMsgType(), text);
            return 0;
        };
        m_chainTask = new orx_test::CProbeMqTask(&m_hooks);
        ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(m_chainTask, QVF_TASK_PLAY_CHAIN, 1, true));
        StartSdk();
    }
    void TearDown() override
    {
        StopSdk();
        if (m_chainTask) {
            EXPECT_EQ(0, orx_test::EndTask(m_chainTask, m_hooks));
        }
        EndNode();
    }

    orx_test::ProbeHooks m_hooks;
    orx_test::CProbeMqTask *m_chainTask = nullptr;
    ChainLog m_chain;
};

TEST_F(MultiGateway, UrlRequestsAndRepliesCrossTheGatewayAndTheRangeReachesTheHost)
{
    ASSERT_NO_FATAL_FAILURE(LogIn("tok-mp"));

    ASSERT_EQ(0, m_task->StartMultiPlayback({Item(0, 11), Item(30, 12)}));
    CKvCommonMsg first, second;
    ASSERT_TRUE(ReadCarrierOfType(418, first));
    ASSERT_TRUE(ReadCarrierOfType(418, second));
    EXPECT_EQ(second.m_nSeqNo, first.m_nSeqNo + 1);
    CPlaybackCTSReq a, b;
    ASSERT_EQ(orxtest::Decode(a, std::string(first.m_strBody.c_str())), 0);
    ASSERT_EQ(orxtest::Decode(b, std::string(second.m_strBody.c_str())), 0);
    EXPECT_EQ(a.unRecordId, 11u);
    EXPECT_EQ(b.unRecordId, 12u);
    EXPECT_STREQ(a.strUserTokenID.c_str(), "tok-mp");

    // The gateway hands each reply back under the SDK's own number: the items take their URLs.
    ASSERT_TRUE(Reply(419, first.m_nSeqNo, UrlReply("rtsp://127.0.0.1:1/a", 60)));
    ASSERT_TRUE(Reply(419, second.m_nSeqNo, UrlReply("rtsp://127.0.0.1:1/b", 60)));
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_host.Count(45017) == 1; }));
    const auto range = m_host.Of(45017);
    EXPECT_EQ(range[0].json, "{\"m_nServiceSessionID\":0,\"m_nStartTime\":30,\"m_nEndTime\":90}");
    EXPECT_EQ(m_host.Count(419), 0u); // both replies were the items' own

    // A URL reply to a request of the host's own (no item's number) reaches the host as it came.
    ASSERT_EQ(0, m_sdk->SendNetworkMessage(418, 999, first.m_strBody.c_str()));
    CKvCommonMsg own;
    ASSERT_TRUE(ReadCarrierOfType(418, own));
    ASSERT_TRUE(Reply(419, own.m_nSeqNo, UrlReply("rtsp://127.0.0.1:1/c", 20)));
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_host.Count(419) == 1; }));
    EXPECT_EQ(m_host.Of(419)[0].seq, 999);
    EXPECT_NE(m_host.Of(419)[0].json.find("rtsp://127.0.0.1:1/c"), std::string::npos);
    // Every URL reply once all items have theirs brings the range again.
    EXPECT_EQ(m_host.Count(45017), 2u);

    // The first item opened at 0; the second opens at 30, and at 60 the first one stops.
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_chain.Count(CStartPlayReq::kMsgType) == 1; }));
    ASSERT_TRUE(RunTo(29));
    EXPECT_EQ(m_chain.Count(CStartPlayReq::kMsgType), 1u);
    ASSERT_TRUE(RunTo(31));
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_chain.Count(CStartPlayReq::kMsgType) == 2; }));
    EXPECT_EQ(m_chain.Count(CStopPlayReq::kMsgType), 0u);
    ASSERT_TRUE(RunTo(61));
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_chain.Count(CStopPlayReq::kMsgType) == 1; }));
    std::vector<std::pair<int, std::string>> msgs;
    {
        std::lock_guard<std::mutex> g(m_chain.mutex);
        msgs = m_chain.msgs;
    }
    std::vector<std::string> starts;
    std::string stopped;
    for (const auto &m : msgs) {
        if (m.first == CStartPlayReq::kMsgType)
            starts.push_back(m.second);
        if (m.first == CStopPlayReq::kMsgType)
            stopped = m.second;
    }
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], "rtsp://127.0.0.1:1/a");
    EXPECT_EQ(starts[1], "rtsp://127.0.0.1:1/b");
    const std::list<CPlayBackPara> items = m_task->GetPlaybackItems();
    EXPECT_EQ(stopped, std::to_string(items.front().m_nSessionID));
    EXPECT_EQ(m_task->StopMultiPlayback(), 0);
}

} // namespace
