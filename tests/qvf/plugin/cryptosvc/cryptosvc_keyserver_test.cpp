// An online start and an online session key through the real gateway: a node booted in the
// test process with the crypto-module and gateway plug-ins, a software device whose user has a
// key with the key server, and the key server's host played by python3
// (tests/support/key_server_peer.py, which runs the device library's key-server stand-in over
// ctypes). The device's 0xBB16 data leaves as 5080 and the answer 5082 comes back into the
// device as 0xBB06. A key server that never answers ends in the gateway's error report; one
// that answers garbage in a failed start.
#include "orx/boot_test_util.h"
#include "support/orx_test_child.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"
#include "support/orx_test_workroot.h"

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "platform/vdcs_intf/vdcs_intf.h"
#include "qvf/message/qvf_gateway_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace boot_test;

namespace {

const unsigned char kAuthKey[32] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                                    0xcc, 0xdd, 0xee, 0xf0, 0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67,
                                    0x78, 0x89, 0x9a, 0xab, 0xbc, 0xcd, 0xde, 0xef, 0xf1, 0x02};

std::string Hex(const unsigned char *p, size_t n)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

bool Copy(const char *from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in && out;
}

// The key server's host in the given mode, and its port (0 when it did not start).
struct KeyServer {
    explicit KeyServer(const std::string &mode)
    {
        std::vector<std::string> argv;
#ifdef ORX_SANITIZER_RUNTIME
        // The device library is built with a sanitizer whose runtime must come first.
        argv = {"env", "LD_PRELOAD=" ORX_SANITIZER_RUNTIME, "ASAN_OPTIONS=detect_leaks=0"};
        const std::string python = ORX_PYTHON3;
#else
        const std::string python = "python3";
#endif
        for (const std::string &a : {python, std::string(std::string(ORX_TEST_SUPPORT_DIR) + "/key_server_peer.py"),
                                     std::string(VDCS_INTF_PATH), mode, "alice:" + Hex(kAuthKey, 32)})
            argv.push_back(a);
        process.reset(new orxtest::ChildProcess(argv));
        std::string line;
        // Slow to start where every process of python3's launcher loads a sanitizer runtime.
        if (process->Started() && process->WaitLine("port ", line, 60000))
            port = std::stoi(line.substr(5));
    }
    std::unique_ptr<orxtest::ChildProcess> process;
    int port = 0;
};

// Replies that reach the requester (15257, 93): type and body.
class Requester {
public:
    Requester()
    {
        hooks.onMsg = [this](COrxMsg *m) {
            std::lock_guard<std::mutex> g(lock);
            got.push_back({m->GetMsgType(), std::string(m->GetMessageBodyPtr(), m->GetBodyLen())});
            return 0;
        };
        task = new orx_test::CProbeMqTask(&hooks);
        started = CDispatcherCenter::LazyInstance()->RegistOrxTask(task, 15257, 93, true) == 0;
    }
    ~Requester()
    {
        CDispatcherCenter::LazyInstance()->UnRegistOrxTask(15257, 93, false);
        if (started)
            orx_test::EndTask(task, hooks);
    }
    template <class R>
    void Send(const R &rec)
    {
        COrxMsg *msg = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(rec), R::kMsgType, 15257, 93,
                                             COrxMsgAddr(1831, 1, 15289, 1));
        QVF_MSG::EncodeBinary(rec, msg->GetMessageBodyPtr());
        IOrxTask *crypto = CDispatcherCenter::LazyInstance()->GetOrxTask(15289, 1);
        if (!crypto || crypto->PostOrxMessage(msg, true) != 0)
            ORX::FreeOrxMsg(msg);
    }
    // The first reply of type R, decoded; false when none came in time.
    template <class R>
    bool Wait(R &out, int ms = 15000)
    {
        std::string body;
        const bool found = orx_test::WaitFor(
            [&] {
                std::lock_guard<std::mutex> g(lock);
                for (const auto &r : got)
                    if (r.first == R::kMsgType) {
                        body = r.second;
                        return true;
                    }
                return false;
            },
            ms);
        return found && QVF_MSG::DecodeBinary(out, body.data(), static_cast<uint32_t>(body.size())) == 0;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(lock);
        return got.size();
    }

    orx_test::ProbeHooks hooks;
    orx_test::CProbeMqTask *task;
    bool started = false;
    std::mutex lock;
    std::vector<std::pair<int, std::string>> got;
};

class KeyServerThroughGateway : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MakeConfigDb(root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                                       "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                                       "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 2, 0, 4, 0, 0);\n"
                                       "INSERT INTO T_PLUGIN VALUES ('relaygw', 1, 1831, 1, 1);\n"
                                       "INSERT INTO T_PLUGIN VALUES ('cryptosvc', 1, 1831, 1, 2);\n"));
        ASSERT_TRUE(orxtest::MakeDirs(root / "lib/plugin"));
        ASSERT_TRUE(Copy(CRYPTOSVC_PLUGIN_PATH, root / "lib/plugin/cryptosvc.so"));
        ASSERT_TRUE(Copy(RELAYGW_PLUGIN_PATH, root / "lib/plugin/relaygw.so"));
        state = root / "device.state";
        ASSERT_EQ(0, cmsim_enrol_user(state.c_str(), "alice", "pass-1234"));
        ASSERT_EQ(0, cmsim_set_auth_key(state.c_str(), "alice", kAuthKey, 32));
        orx_test::ManualDriver();
    }
    // Boots the node and asks for an online start against the key server at port.
    void BootAndStart(int port)
    {
        node.reset(new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", root.Path()}, [] {
            if (COrxLogGate *gate = OrxLogGateGet())
                gate->SetGrade(ORX_LOG_RUN, LOG_GRADE_INFO);
        }));
        ASSERT_EQ(0, node->InitResult());
        ASSERT_NE(nullptr, CDispatcherCenter::LazyInstance()->GetOrxTask(15289, 1));
        ASSERT_NE(nullptr, CDispatcherCenter::LazyInstance()->GetOrxTask(15275, 1));
        requester.reset(new Requester);
        ASSERT_TRUE(requester->started);
        CCmMsgInitReq init;
        init.m_nDevType = 2;
        init.m_strUserId = "alice";
        init.m_strText = "pass-1234";
        init.m_strDevPath = state.c_str();
        init.m_strKdcServer = "127.0.0.1";
        init.m_nKdcPort = port;
        init.m_nParam = 0;  // online
        requester->Send(init);
    }
    void TearDown() override
    {
        requester.reset();
        node.reset();
        // Neither the key server's bytes nor the password reach the log.
        EXPECT_EQ(std::string::npos, log.Lines().find("pass-1234"));
    }

    CTempWorkRoot root;
    std::string state;
    orxtest::LogCapture log{LOG_GRADE_INFO};
    std::unique_ptr<orxtest::NodeRunner> node;
    std::unique_ptr<Requester> requester;
};

TEST_F(KeyServerThroughGateway, AnOnlineStartAuthenticatesAndASessionGetsItsKey)
{
    KeyServer server("answer");
    ASSERT_NE(0, server.port);
    ASSERT_NO_FATAL_FAILURE(BootAndStart(server.port));
    CCmMsgInitRsp init;
    ASSERT_TRUE(requester->Wait(init)) << log.Lines();
    EXPECT_EQ(0, init.m_nResultCode);
    EXPECT_EQ(std::string("network auth rsp success"), init.m_strResultDescribe.c_str());
    std::string line;
    EXPECT_TRUE(server.process->WaitLine("request 1 ", line));
    EXPECT_TRUE(server.process->WaitLine("answer 1 ", line));
    EXPECT_NE(std::string::npos, log.Lines().find("OnReceiveServerCmd raw data size 50"));

    CCmMsgStartSessionReq session;
    session.m_nSessionId = 5;
    session.m_strUserId = "alice";
    session.m_strPeerId = "bob";
    session.m_nNetworkMode = 1;
    session.m_nCallType = 1;
    requester->Send(session);
    CCmMsgStartSessionRsp rsp;
    ASSERT_TRUE(requester->Wait(rsp)) << log.Lines();
    EXPECT_EQ(5u, rsp.m_nCallId);
    EXPECT_EQ(0, rsp.m_nResultCode);
    EXPECT_EQ(std::string("apply key success"), rsp.m_strResultDescribe.c_str());
    EXPECT_TRUE(server.process->WaitLine("answer ", line));
}

TEST_F(KeyServerThroughGateway, AKeyServerThatNeverAnswersEndsInTheGatewaysErrorReport)
{
    KeyServer server("silent");
    ASSERT_NE(0, server.port);
    ASSERT_NO_FATAL_FAILURE(BootAndStart(server.port));
    std::string line;
    ASSERT_TRUE(server.process->WaitLine("request 1 ", line));
    // The gateway gives up on its 15th tick and reports to the waiting start.
    QVF_GW::CCmErrorReportMsg report;
    const bool reported = orx_test::WaitFor([&] {
        orx_test::ManualDriver()->Tick();
        return requester->Wait(report, 50);
    });
    ASSERT_TRUE(reported) << log.Lines();
    EXPECT_EQ(-1, report.nResult);  // the gateway's error code, passed on
    EXPECT_EQ(std::string("connection error"), report.strDescribe.c_str());
    CCmMsgInitRsp init;
    EXPECT_FALSE(requester->Wait(init, 100));
}

TEST_F(KeyServerThroughGateway, AKeyServerThatAnswersGarbageFailsTheStart)
{
    KeyServer server("garbage");
    ASSERT_NE(0, server.port);
    ASSERT_NO_FATAL_FAILURE(BootAndStart(server.port));
    CCmMsgInitRsp init;
    ASSERT_TRUE(requester->Wait(init)) << log.Lines();
    // The device's result byte (6) would read as a started module: a failure goes instead.
    EXPECT_EQ(-5, init.m_nResultCode);
    EXPECT_EQ(std::string("network auth rsp authentication failed"), init.m_strResultDescribe.c_str());
}

} // namespace
