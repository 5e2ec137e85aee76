// The gateway under test: a CRelaygw started as task (15275, 1) with ticks by hand, local
// subscriber tasks that record what reaches them, messages built from records, a Kvp server
// peer on 127.0.0.1 that the test drives frame by frame, and the fixture of the relay tests
// (gateway, requester, server, logs and trace that must never show the token).
#ifndef TESTS_QVF_PLUGIN_RELAYGW_RELAYGW_TEST_FIXTURE_H_
#define TESTS_QVF_PLUGIN_RELAYGW_RELAYGW_TEST_FIXTURE_H_

#include "orx/protocol/kvp/kvp_test_services.h"
#include "support/orx_test_loopback.h"
#include "support/orx_test_tasks.h"

#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/lib/common/tbasic.h"
#include "support/orx_test_logcapture.h"
#include "support/qvf_test_json.h"
#include "support/qvf_test_server_peer.h"
#include "qvf/message/qvf_msg_types.h"
#include "qvf/plugin/relaygw/relaygw.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <cstring>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gwtest {

class CTestGw : public CRelaygw {
public:
    explicit CTestGw(std::atomic<bool> *gone) : m_pGone(gone) {}
    ~CTestGw() override { m_pGone->store(true); }
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (orx_test::RunClosure(msg))
            return 0;
        return CRelaygw::OnCtrlMsg(msg);
    }

private:
    std::atomic<bool> *m_pGone;
};

typedef kvptest::CRunning<CTestGw> CRunningGw;

struct Got {
    int type;
    std::string body;
    COrxMsgAddr src;
};

// A local task at (type, id) that keeps what reaches it.
class CSink {
public:
    explicit CSink(short id, short type = QVF_TASK_SDK) : m_nId(id), m_nType(type)
    {
        m_hooks.onMsg = [this](COrxMsg *msg) {
            std::lock_guard<std::mutex> g(m_mutex);
            m_got.push_back({msg->GetMsgType(), std::string(msg->GetMessageBodyPtr(), msg->GetBodyLen()),
                             msg->GetSrcMsgAddr()});
            return 0;
        };
        m_pTask = new orx_test::CProbeMqTask(&m_hooks);
        m_nStarted = CDispatcherCenter::LazyInstance()->RegistOrxTask(m_pTask, type, id, true);
    }
    ~CSink()
    {
        if (m_nStarted == 0)
            orx_test::EndTask(m_pTask, m_hooks);
        else
            delete m_pTask;
    }
    COrxMsgAddr Addr() const { return QVF_MSG::ServiceAddr(m_nType, m_nId); }
    std::vector<Got> Msgs()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_got;
    }
    // Waits until n messages arrived; false after a few seconds.
    bool WaitCount(size_t n)
    {
        return orx_test::WaitFor([&] { return Msgs().size() >= n; }, 15000);
    }
    // The carriers received (type 35), decoded.
    std::vector<CKvCommonMsg> Carriers()
    {
        std::vector<CKvCommonMsg> out;
        for (const Got &g : Msgs()) {
            if (g.type != QVF_MSG_KV_COMMON)
                continue;
            CKvCommonMsg m;
            QVF_MSG::DecodeBinary(m, g.body.data(), static_cast<uint32_t>(g.body.size()));
            out.push_back(m);
        }
        return out;
    }

    // The bodies of type received, decoded.
    template <class R>
    std::vector<R> Records(int type)
    {
        std::vector<R> out;
        for (const Got &g : Msgs()) {
            if (g.type != type)
                continue;
            R r;
            EXPECT_EQ(QVF_MSG::DecodeBinary(r, g.body.data(), static_cast<uint32_t>(g.body.size())), 0);
            out.push_back(r);
        }
        return out;
    }

private:
    short m_nId;
    short m_nType;
    orx_test::ProbeHooks m_hooks;
    orx_test::CProbeMqTask *m_pTask;
    int m_nStarted = -1;
    std::mutex m_mutex;
    std::vector<Got> m_got;
};

// A local message of the record from src to the gateway.
template <class R>
COrxMsg *LocalMsg(const R &rec, const COrxMsgAddr &src, int type = R::kMsgType)
{
    COrxMsg *msg = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(rec), type, src.GetTaskType(), src.GetTaskID(),
                                         QVF_MSG::ServiceAddr(QVF_TASK_SERVER_GATEWAY));
    QVF_MSG::EncodeBinary(rec, msg->GetMessageBodyPtr());
    return msg;
}

// A local message with raw body bytes.
inline COrxMsg *RawMsg(int type, const std::string &body, const COrxMsgAddr &src)
{
    COrxMsg *msg = QVF_MSG::NewRecordMsg(body.size(), type, src.GetTaskType(), src.GetTaskID(),
                                         QVF_MSG::ServiceAddr(QVF_TASK_SERVER_GATEWAY));
    if (!body.empty())
        std::memcpy(msg->GetMessageBodyPtr(), body.data(), body.size());
    return msg;
}

// Hands the message to the gateway's local dispatch on its thread; its result.
inline int Deliver(CRunningGw &gw, COrxMsg *msg)
{
    int rc = -9;
    gw.On([&] {
        rc = gw->OnOrxServiceMessage(msg);
        ORX::FreeOrxMsg(msg);
    });
    return rc;
}

template <class R>
int DeliverRec(CRunningGw &gw, const R &rec, const COrxMsgAddr &src)
{
    return Deliver(gw, LocalMsg(rec, src));
}

using orxtest::CServerPeer;
using orxtest::Frame;

const char *const kToken = "tok-SECRET-4711";
const char *const kPassword = "pw-SECRET-0815";

// Trace lines of the common library, kept while alive.
class TraceCapture {
public:
    TraceCapture() { m_prev = tbasic_set_log_callback(&Hook); }
    ~TraceCapture() { tbasic_set_log_callback(m_prev); }
    static std::string Lines()
    {
        std::lock_guard<std::mutex> g(Mutex());
        return Text();
    }

private:
    static void Hook(int, const char *line)
    {
        std::lock_guard<std::mutex> g(Mutex());
        Text() += line;
        Text() += '\n';
    }
    static std::mutex &Mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::string &Text()
    {
        static std::string t;
        return t;
    }
    TBasicLogCallback m_prev = nullptr;
};

inline CKvCommonMsg Carrier(int type, int seq, const std::string &body, int sender = 1, bool notify = false)
{
    CKvCommonMsg m;
    m.m_strBody = COrxString(body.c_str());
    m.m_nMsgType = type;
    m.m_nSeqNo = seq;
    m.m_nSender = sender;
    m.m_bNotify = notify;
    return m;
}

inline std::string Text(const COrxString &s) { return std::string(s.c_str(), s.length()); }

// The gateway with a requester (15257, 1) and a server peer; ticks counted from the start.
class RelayTest : public ::testing::Test {
protected:
    RelayTest() : gw(CRelaygw::RELAYGW_TASK_TYPE, CRelaygw::RELAYGW_TASK_ID), sdk(1) {}

    void SetUp() override { ASSERT_TRUE(gw.Started()); }
    // No line of the log or the trace shows the token or the password, whatever the test did.
    void TearDown() override
    {
        const std::string all = log.Lines() + TraceCapture::Lines();
        EXPECT_EQ(all.find(kToken), std::string::npos);
        EXPECT_EQ(all.find(kPassword), std::string::npos);
    }

    // n ticks, the server sending a heartbeat before each.
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            if (server.Fd() >= 0)
                server.SendHeartbeat();
            gw.Ticks(1);
            ++ticks;
        }
    }
    // Up to the next keep-alive tick (every 5 from the start).
    void NextKeepAliveTick() { Tick(5 - ticks % 5); }

    // Hand-driven ticks outrun the socket reads of the gateway's reactor, so the server's
    // heartbeats would count as lost: the connection tolerates any number here.
    void ConnectServer()
    {
        QVF_GW::CQvfConfigServerConnection config;
        config.nMaxLostHB = 10000;
        config.nMaxReconnectNum = 1;
        ASSERT_EQ(DeliverRec(gw, config, sdk.Addr()), 0);
        CQvfConnectServer req;
        req.m_strServerIP = "127.0.0.1";
        req.m_nServerPort = server.Port();
        ASSERT_EQ(DeliverRec(gw, req, sdk.Addr()), 0);
    }
    void Control(int code, const std::string &text, int param = 0)
    {
        CQvfConnectionControl c;
        c.m_nControl = code;
        c.nParam = param;
        c.strParam = COrxString(text.c_str());
        ASSERT_EQ(DeliverRec(gw, c, sdk.Addr()), 0);
    }
    // Login relayed and answered (T = timeout + 120 when given), then the token handed over.
    void Register(int timeout = 600)
    {
        ConnectServer();
        const std::string login = std::string("{\"strUserID\":\"u\",\"strPassword\":\"") + kPassword + "\"}";
        ASSERT_EQ(DeliverRec(gw, Carrier(54001, 7, login), sdk.Addr()), 0);
        ASSERT_TRUE(server.Accept());
        CKvCommonMsg req;
        ASSERT_TRUE(server.ReadCarrier(req));
        EXPECT_EQ(req.m_nMsgType, 54001);
        std::string answer = std::string("{\"nResultCode\":0,\"strResultDescribe\":\"\",\"strUserDomainCode\":\"d\","
                                         "\"strUserDomainName\":\"n\",\"strUserTokenID\":\"") +
                             kToken + "\"";
        if (timeout >= 0)
            answer += ",\"nUserTimeout\":" + std::to_string(timeout);
        answer += "}";
        ASSERT_TRUE(server.Send(Carrier(54003, req.m_nSeqNo, answer, req.m_nSender), 35));
        ASSERT_TRUE(sdk.WaitCount(1));
        Control(0, kToken);
        gw.On([&] { ASSERT_TRUE(gw->IsRegistered()); });
    }
    // Statuses pushed to the requester so far.
    std::vector<int> Statuses()
    {
        std::vector<int> out;
        for (const CKvCommonMsg &m : sdk.Carriers()) {
            if (m.m_nMsgType != 45035)
                continue;
            QVF_GW::CQvfNotifyConnectStatus s;
            EXPECT_EQ(DecodeJsonToMsg(s, m.m_strBody), 0);
            out.push_back(s.m_nConnectStatus);
        }
        return out;
    }
    size_t CarriersOfType(int type)
    {
        size_t n = 0;
        for (const CKvCommonMsg &m : sdk.Carriers())
            n += m.m_nMsgType == type;
        return n;
    }
    // Lets the gateway handle what the server sent (and the requester take what it got).
    void Settle() { orx_test::WaitFor([] { return false; }, 100); gw.On([] {}); }

    orxtest::LogCapture log;
    orxtest::RunLogInfo info;
    TraceCapture trace;
    CServerPeer server;
    CRunningGw gw;
    CSink sdk;
    int ticks = 0;
};

} // namespace gwtest

#endif // TESTS_QVF_PLUGIN_RELAYGW_RELAYGW_TEST_FIXTURE_H_
