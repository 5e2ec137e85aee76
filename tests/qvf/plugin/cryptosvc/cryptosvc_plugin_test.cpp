// The crypto-module plug-in in a node booted inside the test process: lib/plugin/cryptosvc.so
// registers one task at (15289, 1) that answers a request; a node where (15289, 1) is already
// taken keeps its task and the plug-in still starts; a start over the TCP link to cmdevice_sim
// completes on the task's own reactor thread.
#include "orx/boot_test_util.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "platform/vdcs_intf/vdcs_intf.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "support/orx_test_child.h"
#include "support/orx_test_workroot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

using namespace boot_test;

namespace {

// Streams the whole file through its buffer. A missing or empty source puts no characters into the
// output, which sets its fail bit, so either case returns false just as an unwritable target does.
bool CopyPlugin(const std::string &to)
{
    std::ifstream in(CRYPTOSVC_PLUGIN_PATH, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in && out;
}

// The steps are chained with && so that the first failure ends the preparation. The folder has to
// exist before the copy, because an ofstream creates a file but not its parent directories. The
// T_PLUGIN row carries the same 1831 that the tests pass to the node with -t.
bool PrepareRoot(CTempWorkRoot &root)
{
    return MakeConfigDb(root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                              "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                              "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 2, 0, 4, 0, 0);\n"
                              "INSERT INTO T_PLUGIN VALUES ('cryptosvc', 1, 1831, 1, 1);\n") &&
           orxtest::MakeDirs(root / "lib/plugin") && CopyPlugin(root / "lib/plugin/cryptosvc.so");
}

} // namespace

TEST(CryptosvcPlugin, LoadsIntoANodeAsOneTaskThatAnswers)
{
    CTempWorkRoot root;
    ASSERT_TRUE(PrepareRoot(root));
    orx_test::ManualDriver();
    // Installed before the node boots, since the line looked for below is written while the
    // plug-in starts.
    orxtest::LogCapture log(LOG_GRADE_FINE);
    orxtest::NodeRunner node({"-t", "1831", "-n", "1", "-h", root.Path()}, [] {
        if (COrxLogGate *gate = OrxLogGateGet())
            gate->SetGrade(ORX_LOG_RUN, LOG_GRADE_FINE);
    });
    ASSERT_EQ(node.InitResult(), 0);
    IOrxTask *task = CDispatcherCenter::LazyInstance()->GetOrxTask(15289, 1);
    ASSERT_NE(nullptr, task);
    EXPECT_TRUE(orx_test::WaitFor(
        [&] { return log.Lines().find("CCryptosvc init succeed. Type[15289] ID[1]") != std::string::npos; }))
        << log.Lines();

    // A stop-session request from a probe task is answered to it (45435).
    orx_test::ProbeHooks hooks;
    // Atomic because the test thread polls the count while the hook may run on the probe's own
    // thread.
    std::atomic<int> answers{0};
    hooks.onMsg = [&](COrxMsg *m) {
        if (m->GetMsgType() == 45435)
            ++answers;
        return 0;
    };
    auto *probe = new orx_test::CProbeMqTask(&hooks);
    // The probe is registered before the request is posted, and under the same pair that the
    // request gives as its source, so the answer has a task to go to.
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(probe, 15257, 93, true));
    COrxMsg *req = ORX::NewOrxMsg(4);
    req->SetMsgType(45434);
    std::memset(req->GetMessageBodyPtr(), 0, 4);
    req->SetSrcMsgAddr(COrxMsgAddr(1831, 1, 15257, 93));
    req->SetDesMsgAddr(COrxMsgAddr(1831, 1, 15289, 1));
    // Ownership passes with a successful post. Only when the post is refused is the message still
    // the sender's to free.
    if (task->PostOrxMessage(req, true) != 0)
        ORX::FreeOrxMsg(req);
    EXPECT_TRUE(orx_test::WaitFor([&] { return answers.load() == 1; }));
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(15257, 93, false);
    // The hook captures locals of this test by reference, so the probe is ended before they go out
    // of scope.
    orx_test::EndTask(probe, hooks);
}

TEST(CryptosvcPlugin, ATakenTaskPairLeavesThePlugInWithoutATask)
{
    CTempWorkRoot root;
    ASSERT_TRUE(PrepareRoot(root));
    orx_test::ManualDriver();
    orx_test::ProbeHooks hooks;
    auto *holder = new orx_test::CProbeMqTask(&hooks);
    // Takes the pair before the node exists, so the plug-in's own registration at (15289, 1) is
    // the one that fails.
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(holder, 15289, 1, true));
    orxtest::LogCapture log;
    {
        // The inner scope destroys the runner at its closing brace, so the wait for the holder's
        // end starts only after the node has been torn down.
        orxtest::NodeRunner node({"-t", "1831", "-n", "1", "-h", root.Path()});
        EXPECT_EQ(node.InitResult(), 0);  // the plug-in's OnInit gave 0
        EXPECT_EQ(holder, CDispatcherCenter::LazyInstance()->GetOrxTask(15289, 1));
        EXPECT_NE(std::string::npos, log.Lines().find("RegistOrxTask(15289, 1) failed")) << log.Lines();
    }
    // The node's stop ended every registered task, the holder among them.
    EXPECT_TRUE(orx_test::WaitFor([&] { return hooks.gone.load(); }));
}

TEST(CryptosvcPlugin, AStartOverTheLinkCompletesOnTheTasksReactor)
{
    CTempWorkRoot root;
    ASSERT_TRUE(PrepareRoot(root));
    const std::string state = root / "device.state";
    // The user and the network-authentication answer are put into the state file before the
    // simulator is started on it.
    ASSERT_EQ(0, cmsim_enrol_user(state.c_str(), "alice", "pass-1234"));
    ASSERT_EQ(0, cmsim_answer_net_auth(state.c_str(), 1));
    orxtest::ChildProcess sim({CMDEVICE_SIM_PATH, "--state", state, "--port", "0"});
    std::string line;
    ASSERT_TRUE(sim.ReadLine(line));
    // A search limited to position 0 is a prefix test. The prefix is ten characters long, so
    // substr(10) below leaves the port: "listening 40123" gives 40123.
    ASSERT_EQ(0u, line.rfind("listening ", 0));
    orx_test::ManualDriver();
    orxtest::NodeRunner node({"-t", "1831", "-n", "1", "-h", root.Path()});
    ASSERT_EQ(node.InitResult(), 0);
    IOrxTask *task = CDispatcherCenter::LazyInstance()->GetOrxTask(15289, 1);
    ASSERT_NE(nullptr, task);

    orx_test::ProbeHooks hooks;
    std::mutex lock;
    std::vector<CCmMsgInitRsp> replies;
    // Decodes into a record of its own and stores that under the lock, so the test thread reads
    // the replies without touching the message.
    hooks.onMsg = [&](COrxMsg *m) {
        if (m->GetMsgType() == CCmMsgInitRsp::kMsgType) {
            CCmMsgInitRsp r;
            QVF_MSG::DecodeBinary(r, reinterpret_cast<const char *>(m->GetMessageBodyPtr()), m->GetBodyLen());
            std::lock_guard<std::mutex> g(lock);
            replies.push_back(r);
        }
        return 0;
    };
    auto *probe = new orx_test::CProbeMqTask(&hooks);
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(probe, 15257, 94, true));
    CCmMsgInitReq start;
    start.m_nDevType = 1;
    start.m_strUserId = "alice";
    start.m_strText = "pass-1234";
    start.m_strDcmServer = "127.0.0.1";
    start.m_nDcmPort = std::stoi(line.substr(10));
    // The body is sized for exactly this record by BinarySize, so any change to the fields of
    // start has to come before this call.
    COrxMsg *req = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(start), CCmMsgInitReq::kMsgType, 15257, 94,
                                         COrxMsgAddr(1831, 1, 15289, 1));
    ASSERT_NE(nullptr, req);
    QVF_MSG::EncodeBinary(start, req->GetMessageBodyPtr());
    req->SetSrcMsgAddr(COrxMsgAddr(1831, 1, 15257, 94));
    if (task->PostOrxMessage(req, true) != 0)
        ORX::FreeOrxMsg(req);
    // Connect, login and network authentication, each an event of the task's reactor.
    EXPECT_TRUE(orx_test::WaitFor([&] {
        // The lock is held for one check only. Holding it across the whole wait would keep the
        // hook from storing the reply.
        std::lock_guard<std::mutex> g(lock);
        return !replies.empty();
    }));
    {
        std::lock_guard<std::mutex> g(lock);
        ASSERT_EQ(1u, replies.size());
        EXPECT_EQ(0, replies[0].m_nResultCode);
        EXPECT_EQ(1, replies[0].m_nDevType);
        EXPECT_STREQ("network auth rsp success", replies[0].m_strResultDescribe.c_str());
    }
    std::string seen;
    // Skips other output until the wanted frame shows up or a read fails, with 5000 as the limit
    // for each read and not for the whole loop. On a match the loop ends before appending, so line
    // still holds the frame for the check, while the skipped lines go into the failure message.
    while (sim.ReadLine(line, 5000) && line.rfind("frame ce01", 0) != 0)
        seen += line + "\n";
    EXPECT_EQ(0u, line.rfind("frame ce01", 0)) << seen;  // the wake-up that follows
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(15257, 94, false);
    orx_test::EndTask(probe, hooks);
}
