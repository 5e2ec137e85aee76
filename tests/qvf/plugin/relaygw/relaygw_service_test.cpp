// The gateway task: its start, the local and server dispatch tables, the broadcast push and the
// subscriber list.
#include "relaygw_test_fixture.h"

#include "orx/codec/orx_codec/orx_list.h"
#include "orx/orx_thread_task.h"
#include "support/orx_test_logcapture.h"
#include "support/qvf_test_json.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

using namespace gwtest;

namespace {

std::vector<short> TaskIds(const std::list<COrxMsgAddr> &list)
{
    std::vector<short> ids;
    for (const COrxMsgAddr &a : list)
        ids.push_back(a.GetTaskID());
    return ids;
}

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(RelaygwStart, AppliesItsKvpSettingsAndStartsTheKeepAliveTimer)
{
    CRunningGw gw(CRelaygw::RELAYGW_TASK_TYPE, CRelaygw::RELAYGW_TASK_ID);
    ASSERT_TRUE(gw.Started());
    gw.On([&] {
        const CRelaygw::SKvpSettings &s = gw->GetKvpSettings();
        EXPECT_EQ(s.hbInterval, 5);
        EXPECT_EQ(s.maxLostHB, 4);
        EXPECT_EQ(s.maxReconnect, 1);
        EXPECT_EQ(s.reconnectInterval, 5);
        EXPECT_EQ(s.connectTimeout, 4);
        EXPECT_EQ(gw->GetHBInterval(), 5);
        EXPECT_EQ(gw->GetMaxLostHB(), 4);
        const COrxServiceTimerHandler *timer = gw->GetWaitRegisterTimer();
        ASSERT_NE(timer, nullptr);
        EXPECT_TRUE(timer->IsValidTimerHandler());
        EXPECT_TRUE(timer->IsTimerRepeat());
        EXPECT_EQ(timer->GetTimerInterval(), 5u);
        EXPECT_EQ(gw->GetKeepAliveTimeOut(), 1800);
        EXPECT_FALSE(gw->IsRegistered());
    });
}

TEST(RelaygwDispatch, AdvertisesTheLocalTypesInTableOrderWithoutTheCarrier)
{
    CRunningGw gw(CRelaygw::RELAYGW_TASK_TYPE, CRelaygw::RELAYGW_TASK_ID);
    ASSERT_TRUE(gw.Started());
    ORX_CODEC::COrxList<int> types;
    COrxMsg *query = ORX::NewOrxMsg(0);
    query->SetMsgType(ORX_MSG_TYPE_QUERY);
    query->SetLocalPtr(&types);
    EXPECT_EQ(Deliver(gw, query), 0);
    std::vector<int> got(types.begin(), types.end());
    EXPECT_EQ(got, (std::vector<int>{45033, 45034, 45356, 45357, 45004, 45369, 45399, 45054, 45409, 55013, 55043,
                                     55021, 55029, 54262, 45436, 45441, 45451, 45443}));
}

TEST(RelaygwDispatch, BadAndUnknownMessagesAreLoggedAndDropped)
{
    CRunningGw gw(CRelaygw::RELAYGW_TASK_TYPE, CRelaygw::RELAYGW_TASK_ID);
    ASSERT_TRUE(gw.Started());
    CSink sdk(1);
    QVF_GW::CStartRecordByUrlReq record;
    record.strUrl = "rtsp://x";
    std::string recordBody(QVF_MSG::BinarySize(record), '\0');
    QVF_MSG::EncodeBinary(record, &recordBody[0]);
    struct Row {
        const char *name;
        bool local;
        int type;
        std::string body;
        int rc;
        std::string logText;
    } rows[] = {
        {"45409 shorter than 4 bytes", true, 45409, std::string("\0\0\0", 3), -1, "decode msg error,  msg type:45409"},
        {"45033 cut inside nDuration", true, 45033, recordBody.substr(0, 4 + 4 + 8 + 2), -1,
         "decode msg error,  msg type:45033"},
        {"45356 without its port", true, 45356, std::string("\0\0\0\x01" "a", 5), -1,
         "decode msg error,  msg type:45356"},
        {"unknown local type", true, 45999, "", 0, "unknow msg type:45999, src[1831:1:15257:1]"},
        {"server type 100", false, 100, "", 0, "cann't process, may be message type error, message type:100"},
        {"server 4726 of 4 bytes", false, 4726, std::string("\0\0\0\x01", 4), 0, "decode error, message type:4726"},
        {"server 35 cut short", false, 35, std::string("\0\0\0\x09" "{}", 6), 0, "decode error, message type:35"},
    };
    for (const Row &r : rows) {
        orxtest::LogCapture log;
        orxtest::RunLogInfo info;
        int rc = -9;
        if (r.local) {
            rc = Deliver(gw, RawMsg(r.type, r.body, sdk.Addr()));
        } else {
            gw.On([&] {
                rc = gw->OnKvpMessage(static_cast<uint32_t>(r.type), r.body.data(),
                                      static_cast<uint32_t>(r.body.size()), 1);
            });
        }
        EXPECT_EQ(rc, r.rc) << r.name;
        EXPECT_NE(log.Lines().find(r.logText), std::string::npos) << r.name << ": " << log.Lines();
    }
    gw.Ticks(1);
    EXPECT_TRUE(sdk.Msgs().empty()); // nothing was answered
}

TEST(RelaygwPush, ReachesEverySubscriberThatTakesItAndDropsTheOneThatRefuses)
{
    CRunningGw gw(CRelaygw::RELAYGW_TASK_TYPE, CRelaygw::RELAYGW_TASK_ID);
    ASSERT_TRUE(gw.Started());
    CSink a(1), c(3);
    const COrxMsgAddr gone = QVF_MSG::ServiceAddr(QVF_TASK_SDK, 2); // no task there
    CKvCommonMsg notice;
    notice.m_strBody = "{\"n\":1}";
    notice.m_nMsgType = 54021;

    orxtest::LogCapture log;
    orxtest::RunLogInfo info;
    gw.On([&] { EXPECT_EQ(gw->BroadcastPushMessage(notice), 0); }); // nobody subscribed yet
    gw.On([&] {
        gw->AddOcxService(a.Addr());
        gw->AddOcxService(gone);
        gw->AddOcxService(c.Addr());
        EXPECT_EQ(gw->BroadcastPushMessage(notice), 0);
        EXPECT_EQ(TaskIds(gw->GetOcxAddrList()), (std::vector<short>{1, 3}));
    });
    ASSERT_TRUE(a.WaitCount(1));
    ASSERT_TRUE(c.WaitCount(1));
    for (CSink *s : {&a, &c}) {
        std::vector<Got> got = s->Msgs();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, 35);
        EXPECT_EQ(got[0].src.GetTaskType(), 15275);
        EXPECT_EQ(got[0].src.GetTaskID(), 1);
        ASSERT_EQ(s->Carriers().size(), 1u);
        EXPECT_STREQ(s->Carriers()[0].m_strBody.c_str(), "{\"n\":1}");
        EXPECT_EQ(s->Carriers()[0].m_nMsgType, 54021);
    }
    const std::string lines = log.Lines();
    EXPECT_NE(lines.find("BroadcastPushMessage failed, msg type: 35"), std::string::npos);
    EXPECT_NE(lines.find("gateway remove ocx ServiceID 2"), std::string::npos);
    EXPECT_EQ(Count(lines, "Push broadcast msg,Addr:"), 3u);
}

TEST(RelaygwSubscribers, AddOnceRemoveInPlace)
{
    CRunningGw gw(CRelaygw::RELAYGW_TASK_TYPE, CRelaygw::RELAYGW_TASK_ID);
    ASSERT_TRUE(gw.Started());
    const COrxMsgAddr a = QVF_MSG::ServiceAddr(QVF_TASK_SDK, 1), b = QVF_MSG::ServiceAddr(QVF_TASK_SDK, 2),
                      c = QVF_MSG::ServiceAddr(QVF_TASK_SDK, 3), d = QVF_MSG::ServiceAddr(QVF_TASK_SDK, 4);
    QVF_GW::CQvfRegistOcx on, off;
    off.nRegist = 0;

    orxtest::LogCapture log;
    orxtest::RunLogInfo info;
    EXPECT_EQ(DeliverRec(gw, on, a), 0);
    EXPECT_EQ(DeliverRec(gw, on, a), 0);
    EXPECT_EQ(Count(log.Lines(), "gateway add ocx ServiceID 1"), 1u);
    EXPECT_EQ(DeliverRec(gw, off, d), 0); // not a subscriber: nothing changes
    EXPECT_EQ(DeliverRec(gw, on, b), 0);
    EXPECT_EQ(DeliverRec(gw, on, c), 0);
    EXPECT_EQ(DeliverRec(gw, off, b), 0);
    gw.On([&] {
        EXPECT_EQ(TaskIds(gw->GetOcxAddrList()), (std::vector<short>{1, 3}));
        EXPECT_EQ(gw->GetOcxAddr().GetTaskID(), 3); // an unsubscription leaves the latest one
    });
    EXPECT_EQ(DeliverRec(gw, off, a), 0);
    EXPECT_EQ(DeliverRec(gw, off, c), 0);
    gw.On([&] {
        EXPECT_TRUE(gw->GetOcxAddrList().empty());
        EXPECT_EQ(gw->GetOcxAddr().GetTaskID(), 3);
    });
}
