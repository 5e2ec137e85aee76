// A node booted inside the test process (on a node thread of its own, as a host runs it):
// configuration-change messages reach the log and every task, and a T_PLUGIN change loads
// only the plug-ins added since.
#include "orx/boot_test_util.h"
#include "support/orx_test_loopback.h"
#include "support/orx_test_noderunner.h"

#include "orx/configure/orx_configure_manager.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/orx_appmanager.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_agent.h"
#include "orx/msg/orx_msg.h"
#include "orx/orx_thread_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using namespace boot_test;

namespace {

const int kWaitMs = 10000;

using CNodeRunner = orxtest::NodeRunner;

// A task that tells the test what its own thread's log agent holds and which
// configuration changes reached it.
class CProbeTask : public COrxMqThreadTask {
public:
    enum { PROBE_TYPE = 4711, QUERY_GRADE = 45001 };

    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (msg->GetMsgType() == QUERY_GRADE) {
            CLogAgent *agent = GetLogAgent();
            LOG_GRADE buffered = LOG_GRADE_ERROR;
            *static_cast<int *>(msg->GetData()) = agent ? agent->GetBothGrade(ORX_LOG_RUN, buffered) : -1;
            return 0;
        }
        return COrxMqThreadTask::OnCtrlMsg(msg);
    }
    void OnConfigureChange(CConfigureChangeMessage *change) override
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        std::string names;
        for (const COrxString &n : change->m_names)
            names += std::string(n.c_str()) + ";";
        s_changes.push_back(names);
    }

    static std::vector<std::string> Changes()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_changes;
    }

    static std::mutex s_mutex;
    static std::vector<std::string> s_changes;
};
std::mutex CProbeTask::s_mutex;
std::vector<std::string> CProbeTask::s_changes;

IOrxTask *StartProbe()
{
    CProbeTask *probe = new CProbeTask;
    if (CDispatcherCenter::LazyInstance()->RegistOrxTask(probe, CProbeTask::PROBE_TYPE, 1, true) != 0)
        return nullptr;
    return probe;
}

int ProbeAgentGrade()
{
    int grade = -2;
    IOrxTask *probe = CDispatcherCenter::LazyInstance()->GetOrxTask(CProbeTask::PROBE_TYPE, 1);
    if (!probe)
        return -3;
    CSynchCtrlMsg msg(CProbeTask::QUERY_GRADE, &grade, nullptr, 6);
    probe->PostOrxMessage(&msg, true);
    return grade;
}

int DaemonGrade()
{
    COrxLogGate *gate = OrxLogGateGet();
    return gate ? gate->GetGrade(ORX_LOG_RUN) : -1;
}

// Sends a configuration change to the configuration manager (7, 1) with a raw body.
int SendChangeBody(const std::string &body)
{
    COrxMsg *msg = ORX::NewOrxMsg(static_cast<unsigned>(body.size()));
    if (!msg)
        return -1;
    msg->SetMsgType(COrxConfigureManager::ORX_CONFIGURE_CHANGE_MSG_TYPE);
    std::memcpy(msg->GetMessageBodyPtr(), body.data(), body.size());
    CDispatcherCenter *disp = CDispatcherCenter::LazyInstance();
    int ret;
    {
        COrxDispatcherReadGuard guard(disp->GetRWLock());
        ret = disp->PostOrxMsgToTask(msg, COrxConfigureManager::CONFIGURE_MANAGER_TASK_TYPE,
                                     COrxConfigureManager::CONFIGURE_MANAGER_TASK_ID, true);
    }
    if (ret != 0)
        ORX::FreeOrxMsg(msg);
    return ret;
}

int SendChange(const std::vector<std::string> &tables)
{
    ORX_CODEC::COrxList<COrxString> names;
    for (const std::string &t : tables)
        names.push_back(COrxString(t.c_str()));
    std::string body(CConfigureChangeMessage::EncodedSize(names), '\0');
    CConfigureChangeMessage::Encode(0, names, &body[0], static_cast<unsigned>(body.size()));
    return SendChangeBody(body);
}

bool WaitUntil(const std::function<bool()> &done, int timeoutMs = kWaitMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string BaseRows()
{
    return "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '5', 0, 0);\n"
           "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '0', 0, 0);\n"
           "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
           "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
           "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 5, 20, 2, 0, 4, 1831, 0);\n"
           "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 5, 20, 2, 0, 1, 1831, 2);\n";
}

std::vector<std::string> Args(const CTempWorkRoot &root)
{
    return {"-t", "1831", "-n", "1", "-h", root.Path()};
}

} // namespace

TEST(NodeBoot, HeartbeatSettingsAndIdentity)
{
    CTempWorkRoot root;
    ASSERT_TRUE(MakeConfigDb(root, BaseRows()));
    CNodeRunner node(Args(root));
    ASSERT_EQ(node.InitResult(), 0);
    COrxAppManager *app = COrxAppManager::Instance();
    EXPECT_EQ(app->GetNodeType(), 1831);
    EXPECT_EQ(app->GetNodeID(), 1);
    EXPECT_STREQ(app->GetWorkRoot(), root.Path().c_str());
    EXPECT_EQ(app->GetHBInterval(), 10); // 5 is raised to the lower bound
    EXPECT_EQ(app->GetMaxLostHB(), 0);
    // T_LOG_CONFIG of this node type applies; the row of node id 2 does not.
    EXPECT_EQ(DaemonGrade(), 4);
}

TEST(NodeBoot, ConnectsToThePeersOfItsConnectRows)
{
    CTempWorkRoot root;
    orx_test::CLoopbackListener peer1(8, "127.0.0.11"), peer2(8, "127.0.0.12"), other(8, "127.0.0.13");
    std::string sql = BaseRows();
    // Peers' listening addresses.
    sql += "INSERT INTO T_LISTEN VALUES (1832, 1, '127.0.0.11', " + std::to_string(peer1.Port()) + ");\n"
           "INSERT INTO T_LISTEN VALUES (1832, 2, '127.0.0.12', " + std::to_string(peer2.Port()) + ");\n"
           "INSERT INTO T_LISTEN VALUES (1833, 1, '127.0.0.13', " + std::to_string(other.Port()) + ");\n"
           // node type, node id, peer type, peer id, local address, local port
           "INSERT INTO T_CONNECT VALUES (1831, 0, 1832, 1, 'x', -1);\n"          // every node, unbound
           "INSERT INTO T_CONNECT VALUES (1831, 1, 1832, 2, '127.0.0.1', 0);\n"   // this node, bound
           "INSERT INTO T_CONNECT VALUES (1831, 2, 1833, 1, '127.0.0.1', 0);\n"   // another node
           "INSERT INTO T_CONNECT VALUES (1831, 1, 1899, 1, '127.0.0.1', 0);\n";  // peer without a listener
    ASSERT_TRUE(MakeConfigDb(root, sql));
    CNodeRunner node(Args(root));
    ASSERT_EQ(node.InitResult(), 0);
    // Each configured peer receives this node's shake-hand request (type 19 from 1831:1); the
    // bound row connects from 127.0.0.1.
    for (orx_test::CLoopbackListener *peer : {&peer1, &peer2}) {
        int fd = peer->Accept();
        ASSERT_GE(fd, 0) << ReadFile(root / "log/1831-1/run/log-1831-1-run.log");
        timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buf[28];
        ASSERT_EQ(28, ::recv(fd, buf, sizeof buf, MSG_WAITALL));
        const std::string req(buf, sizeof buf);
        EXPECT_EQ(std::string("\0\0\0\x1c\0\0\0\x13\x07\x27\0\x01", 12), req.substr(0, 12));
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ::getpeername(fd, reinterpret_cast<sockaddr *>(&from), &len);
        if (peer == &peer2) {
            EXPECT_EQ(htonl(INADDR_LOOPBACK), from.sin_addr.s_addr);
        }
        ::close(fd);
    }
    // Another node's row gives nothing.
    EXPECT_LT(other.Accept(200), 0);
}

TEST(ConfigureManager, LogConfigChangeReachesDaemonAndEveryAgent)
{
    CTempWorkRoot root;
    ASSERT_TRUE(MakeConfigDb(root, BaseRows()));
    CNodeRunner node(Args(root));
    ASSERT_EQ(node.InitResult(), 0);
    ASSERT_NE(StartProbe(), nullptr);
    ASSERT_TRUE(WaitUntil([] { return ProbeAgentGrade() == 4; }));

    ASSERT_TRUE(RunSqlite(root / "conf/orx.db", "UPDATE T_LOG_CONFIG SET LOG_GRADE = 2 WHERE NODE_ID = 0;"));
    // Only T_PLUGIN named: the log parameters are not read again, the tasks still hear of it.
    ASSERT_EQ(SendChange({"T_PLUGIN"}), 0);
    ASSERT_TRUE(WaitUntil([] { return CProbeTask::Changes().size() == 1; }));
    EXPECT_EQ(CProbeTask::Changes()[0], "T_PLUGIN;");
    EXPECT_EQ(DaemonGrade(), 4);
    EXPECT_EQ(ProbeAgentGrade(), 4);

    // Named in lower case: read again, in the daemon and in every task's agent.
    ASSERT_EQ(SendChange({"t_log_config"}), 0);
    ASSERT_TRUE(WaitUntil([] { return CProbeTask::Changes().size() == 2; }));
    EXPECT_EQ(DaemonGrade(), 2);
    EXPECT_TRUE(WaitUntil([] { return ProbeAgentGrade() == 2; }));
}

TEST(ConfigureManager, MalformedChangesAreRefused)
{
    CTempWorkRoot root;
    ASSERT_TRUE(MakeConfigDb(root, BaseRows()));
    CNodeRunner node(Args(root));
    ASSERT_EQ(node.InitResult(), 0);
    ASSERT_NE(StartProbe(), nullptr);
    ASSERT_TRUE(WaitUntil([] { return ProbeAgentGrade() == 4; }));

    // A body of 3 bytes, a count of 2 with one name, a length past the end, a negative
    // count: none reaches the tasks. Then a body with only the value: every table.
    ASSERT_EQ(SendChangeBody(std::string("\0\0\0", 3)), 0);
    ASSERT_EQ(SendChangeBody(std::string("\0\0\0\0\0\0\0\2\0\0\0\1A", 13)), 0);
    ASSERT_EQ(SendChangeBody(std::string("\0\0\0\0\0\0\0\1\0\0\0\x09" "AB", 14)), 0);
    ASSERT_EQ(SendChangeBody(std::string("\0\0\0\0\xff\xff\xff\xff", 8)), 0);
    ASSERT_EQ(SendChangeBody(std::string("\0\0\0\7", 4)), 0);
    ASSERT_TRUE(WaitUntil([] { return !CProbeTask::Changes().empty(); }));
    EXPECT_EQ(CProbeTask::Changes(), std::vector<std::string>{""});
    const std::string runLog = root / "log/1831-1/run/log-1831-1-run.log";
    EXPECT_TRUE(WaitForFileText(runLog, "decode msg error,  msg type:24", 5000));
}

TEST(PlugInManager, PluginChangeLoadsOnlyTheAddedPlugIn)
{
    CTempWorkRoot root;
    ASSERT_TRUE(MakeConfigDb(root, BaseRows() + "INSERT INTO T_PLUGIN VALUES ('boot_a', 1, 1831, 1, 0);\n"));
    ASSERT_TRUE(InstallPlugin(root, "boot_a"));
    ASSERT_TRUE(InstallPlugin(root, "boot_late"));
    const std::string events = root / "events.txt";
    ::setenv("ORX_TEST_PLUGIN_EVENTS", events.c_str(), 1);
    {
        CNodeRunner node(Args(root));
        ASSERT_EQ(node.InitResult(), 0);
        EXPECT_EQ(ReadLines(events), std::vector<std::string>{"A init"});

        ASSERT_TRUE(RunSqlite(root / "conf/orx.db", "INSERT INTO T_PLUGIN VALUES ('boot_late', 1, 1831, 0, 0);"));
        ASSERT_EQ(SendChange({"t_plugin"}), 0);
        ASSERT_TRUE(WaitForFileText(events, "LATE init", kWaitMs));
        ASSERT_EQ(SendChange({"T_PLUGIN"}), 0); // nothing new: nothing loads again
        ASSERT_EQ(SendChange({}), 0);           // every table
        ASSERT_EQ(SendChange({"T_LOG_CONFIG"}), 0);
        ASSERT_TRUE(WaitForFileText(root / "log/1831-1/run/log-1831-1-run.log", "Load plugin:boot_late", 5000));
    }
    EXPECT_EQ(ReadLines(events), (std::vector<std::string>{"A init", "LATE init", "LATE exit", "A exit"}));
}
