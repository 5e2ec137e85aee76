// The play-chain manager service: its type query and intake (decode errors, unknown types),
// the allocator registration, the release order on exit, and the error answers through a
// real message-queue container of a node booted in the test process.
#include "qvf/plugin/playchain/playchain.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "orx/boot_test_util.h"
#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/playchain/playchain_test_doubles.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_tasks.h"

namespace {

// The manager with its session table within reach, and a control code that runs a step on
// the service's own thread.
class CPlaychainProbe : public CPlaychain {
public:
    enum { RUN_ON_SERVICE_THREAD = 59001 };
    void Insert(int32_t id, CPlayServiceChain *chain) { m_mapSession[id] = chain; }
    size_t Sessions() const { return m_mapSession.size(); }
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (msg->GetMsgType() != RUN_ON_SERVICE_THREAD)
            return CPlaychain::OnCtrlMsg(msg);
        (*static_cast<std::function<void()> *>(msg->GetData()))();
        return 0;
    }
    int OnOrxServiceMessage(COrxMsg *msg) override
    {
        if (msg->GetMsgType() == CStartPlayRsp::kMsgType)
            ++startPlayRspSeen;
        return CPlaychain::OnOrxServiceMessage(msg);
    }
    std::atomic<int> startPlayRspSeen{0};
};

// Notes its release and deletion, with the mixer's source count at the release.
class CNotingChain : public CPlayServiceChain {
public:
    CNotingChain(int id, std::vector<std::string> &events, CRtcAudioMixer &mixer)
        : m_id(id), m_events(events), m_mixer(mixer)
    {
    }
    ~CNotingChain() override { m_events.push_back("delete " + std::to_string(m_id)); }
    void ReleaseAllService() override
    {
        m_events.push_back("release " + std::to_string(m_id) + " sources " + std::to_string(m_mixer.SourceCount()));
    }

private:
    int m_id;
    std::vector<std::string> &m_events;
    CRtcAudioMixer &m_mixer;
};

COrxMsg *Msg(int type, const std::string &body, const COrxMsgAddr &src = COrxMsgAddr(1831, 1, 15990, 2))
{
    COrxMsg *msg = ORX::NewOrxMsg(static_cast<unsigned>(body.size()));
    msg->SetMsgType(type);
    msg->SetSrcMsgAddr(src);
    msg->SetDesMsgAddr(COrxMsgAddr(0, 0, 15264, 0));
    if (!body.empty())
        std::memcpy(msg->GetMessageBodyPtr(), body.data(), body.size());
    return msg;
}

std::string Words(std::initializer_list<uint32_t> words)
{
    std::string b;
    for (uint32_t w : words)
        for (int k = 3; k >= 0; --k)
            b.push_back(static_cast<char>(w >> (8 * k)));
    return b;
}

TEST(PlaychainService, TypeQueryListsTheThirtyTypesInTableOrder)
{
    CPlaychain manager;
    ORX_CODEC::COrxList<int> types;
    COrxMsg *query = Msg(ORX_MSG_TYPE_QUERY, "x");
    query->SetLocalPtr(&types);
    EXPECT_EQ(0, manager.OnOrxServiceMessage(query));
    ORX::FreeOrxMsg(query);
    const std::vector<int> table = {45010, 45005, 45011, 45003, 45002, 45022, 45024, 45018, 4320,  45016,
                                    45419, 45020, 45278, 45280, 45008, 45004, 4242,  45350, 45017, 45395,
                                    45052, 45400, 45405, 45067, 45068, 45459, 45462, 45460, 45072, 45464};
    EXPECT_EQ(table, std::vector<int>(types.begin(), types.end()));
    EXPECT_EQ(table, std::vector<int>(std::begin(kPlaychainMsgTypes), std::end(kPlaychainMsgTypes)));
}

TEST(PlaychainService, IntakeDecodesEachTypeAndLogsBadBodiesAndUnknownTypes)
{
    CPlaychain manager;
    manager.SetTaskType(15264);
    manager.SetTaskID(1);
    struct Case {
        const char *name;
        int type;
        std::string body;
        int rc;
        const char *line;  // a WARNING line expected, or null for none
    };
    const Case cases[] = {
        {"start cut after the play type", 45004, Words({7, 3}), -1, "decode msg error,  msg type:45004"},
        {"unknown type", 45999, Words({1}), 0, "unknow msg type:45999, src[1831:1:15990:2]"},
        {"play time request", 45024, Words({7}), 0, nullptr},
        {"draw allocator list, empty body", 45405, "", 0, nullptr},
        {"pause read as the chain's record", 45008, Words({7, 1, 0}), 0, nullptr},
        {"prerolled cut", 45459, Words({7}), -1, "decode msg error,  msg type:45459"},
        {"vad notice", 45072, Words({7, 1}), 0, nullptr},
    };
    for (const Case &c : cases) {
        orxtest::LogCapture log;
        COrxMsg *msg = Msg(c.type, c.body);
        EXPECT_EQ(c.rc, manager.OnOrxServiceMessage(msg)) << c.name;
        EXPECT_EQ(1, msg->GetDesMsgAddr().GetTaskID()) << c.name;
        ORX::FreeOrxMsg(msg);
        if (c.line)
            EXPECT_NE(std::string::npos, log.Lines().find(c.line)) << c.name << ": " << log.Lines();
        else
            EXPECT_EQ(std::string::npos, log.Lines().find("WARNING")) << c.name << ": " << log.Lines();
    }
}

TEST(PlaychainService, AllocatorRegistrationFillsTheMapsAndASecondOfAnIdReplacesTheFirst)
{
    CPlaychain manager;
    int decoder = 0, drawA = 0, drawB = 0, sound = 0;
    struct Step {
        uint32_t code;
        int32_t id;
        void *allocator;
    };
    const Step steps[] = {{EN_REGISTER_DECODER_ALLOCATOR, 0, &decoder}, {EN_REGISTER_DRAW_ALLOCATOR, 0, &drawA},
                          {EN_REGISTER_DRAW_ALLOCATOR, 1, &drawA},      {EN_REGISTER_DRAW_ALLOCATOR, 0, &drawB},
                          {EN_REGISTER_SOUND_ALLOCATOR, 0, &sound}};
    for (const Step &s : steps) {
        CAllocatorRegistration rec{s.id, s.allocator};
        CAsyncCtrlMsg msg(s.code, &rec);
        EXPECT_EQ(0, manager.OnCtrlMsg(&msg));
    }
    ASSERT_EQ(1u, manager.GetDecoderAllocators().size());
    EXPECT_EQ(static_cast<void *>(&decoder), manager.GetDecoderAllocators().at(0));
    ASSERT_EQ(2u, manager.GetDrawAllocators().size());
    EXPECT_EQ(static_cast<void *>(&drawB), manager.GetDrawAllocators().at(0));
    EXPECT_EQ(static_cast<void *>(&drawA), manager.GetDrawAllocators().at(1));
    EXPECT_EQ(static_cast<void *>(&sound), manager.GetSoundAllocators().at(0));
    // Any other code goes to the service's own handling.
    orxtest::LogCapture log(LOG_GRADE_INFO);
    CAsyncCtrlMsg other(45261);
    EXPECT_EQ(0, manager.OnCtrlMsg(&other));
    EXPECT_NE(std::string::npos, log.Lines().find("unknow ctrl msg type:45261"));
}

TEST(PlaychainService, ExitReleasesEverySessionInAscendingOrderMixerSourceFirst)
{
    std::vector<std::string> events;
    auto *manager = new CPlaychainProbe;
    CRtcAudioMixer &mixer = manager->GetRtcAudioMixer();
    playchaintest::CToneProvider tone(440, 1000);
    for (int id : {7, 3, 5})
        manager->Insert(id, new CNotingChain(id, events, mixer));
    for (int id : {7, 3}) {
        auto *src = new CRtcAudioSrc(id, 16000);
        src->SetDataProvider(&tone);
        mixer.AddSource(src);
    }
    manager->Insert(9, nullptr);  // an entry without a chain goes too
    EXPECT_EQ(0, manager->OnExit());
    EXPECT_EQ(0u, manager->Sessions());
    EXPECT_EQ(0u, mixer.SourceCount());
    EXPECT_EQ((std::vector<std::string>{"release 3 sources 1", "delete 3", "release 5 sources 1", "delete 5",
                                        "release 7 sources 0", "delete 7"}),
              events);
    delete manager;
}

// ---------------------------------------------------------------- error answers

class CProbeFactory : public IOrxServiceFactory {
public:
    COrxService *CreateOrxService() override
    {
        probe = new CPlaychainProbe;
        probe->SetTaskType(15264);
        probe->SetTaskID(1);
        return probe;
    }
    CPlaychainProbe *probe = nullptr;
};

class ErrRetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(boot_test::MakeConfigDb(
            m_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"));
        orx_test::ManualDriver();
        m_node.reset(new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", m_root.Path()}));
        ASSERT_EQ(0, m_node->InitResult());
        ASSERT_EQ(0, RegistOneOrxMqOrxService(&m_factory));
        ASSERT_NE(nullptr, m_factory.probe);
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        ASSERT_EQ(0, d->RegistOrxTask(&m_bound, 15990, 1, false));
        ASSERT_EQ(0, d->RegistOrxTask(&m_requester, 15991, 1, false));
        ORX_CODEC::COrxList<int> types;
        types.push_back(CStartPlayRsp::kMsgType);
        d->RegMsgType(types, &m_bound, false);
    }
    void TearDown() override
    {
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        d->UnRegistOrxTask(15990, 1, false);
        d->UnRegistOrxTask(15991, 1, false);
        m_node.reset();
    }
    // Runs step on the manager's thread and waits for it.
    void OnManagerThread(std::function<void()> step)
    {
        CSynchCtrlMsg msg(CPlaychainProbe::RUN_ON_SERVICE_THREAD, &step, nullptr, 6);
        ASSERT_EQ(0, m_factory.probe->PostOrxMessage(&msg, false));
    }
    static std::string Answer(COrxMsg *msg)
    {
        CStartPlayRsp rsp;
        if (msg->GetMsgType() != CStartPlayRsp::kMsgType || QVF_MSG::DecodeOrxMsgBody(msg, rsp) != 0)
            return "<bad>";
        return std::to_string(rsp.m_nServiceSessionID) + " " + std::to_string(rsp.m_nCode) + " " +
               rsp.m_strResult.c_str() + " " + std::to_string(rsp.m_nEncrypt) + " from " +
               std::to_string(msg->GetSrcMsgAddr().GetTaskType()) + ":" +
               std::to_string(msg->GetSrcMsgAddr().GetTaskID());
    }

    boot_test::CTempWorkRoot m_root;
    std::unique_ptr<orxtest::NodeRunner> m_node;
    CProbeFactory m_factory;
    orx_test::CFakeTask m_bound;      // bound to 45005, like the SDK's task
    orx_test::CFakeTask m_requester;  // opened session 4
};

TEST_F(ErrRetTest, AnswersTheRequesterTheTypeBoundTaskOrNobody)
{
    CPlaychainProbe *manager = m_factory.probe;
    COrxMsgAddr requester;
    requester.SetTaskType(15991);
    requester.SetTaskID(1);
    auto *chain = new CPlayServiceChain;
    chain->SetRequesterAddr(requester);
    OnManagerThread([&] {
        manager->Insert(4, chain);
        manager->Insert(6, nullptr);
    });

    struct Case {
        int32_t session;
        int32_t code;
        const char *text;
        orx_test::CFakeTask *receiver;  // null: nobody
    };
    const Case cases[] = {
        {4, 5, "play failed, may be rtsp error", &m_requester},
        {9, 7, "PlayType not valid, should >= 0 and <= 8", &m_bound},
        {9, 3, "session has existed", &m_bound},
        {9, 1, "create service chain failed", &m_bound},
        {6, 2, "CPlaybackSTCRsp can't find session id", nullptr},
    };
    for (const Case &c : cases) {
        const size_t bound = m_bound.MsgCount(), requested = m_requester.MsgCount();
        orxtest::LogCapture log;
        OnManagerThread([&] { manager->ErrRet(c.session, c.code, c.text); });
        const std::string line = "ErrRet SessionID[" + std::to_string(c.session) + "] error[" +
                                 std::to_string(c.code) + "] " + c.text;
        EXPECT_NE(std::string::npos, log.Lines().find(line)) << log.Lines();
        orx_test::CFakeTask *other = c.receiver == &m_bound ? &m_requester : &m_bound;
        if (c.receiver) {
            ASSERT_TRUE(orx_test::WaitFor([&] { return c.receiver->MsgCount() > (c.receiver == &m_bound ? bound : requested); }));
            std::lock_guard<std::mutex> g(c.receiver->mutex);
            EXPECT_EQ(std::to_string(c.session) + " " + std::to_string(c.code) + " " + c.text + " 0 from 15264:1",
                      Answer(c.receiver->msgs.back()));
        }
        EXPECT_EQ(other == &m_bound ? bound : requested, other->MsgCount()) << c.session;
        if (!c.receiver)
            EXPECT_EQ(requested, m_requester.MsgCount());
    }
    // The manager binds 45005 too, and never hears its own answers.
    EXPECT_EQ(0, manager->startPlayRspSeen.load());

    // The second form answers the address it is given.
    const size_t before = m_requester.MsgCount();
    OnManagerThread([&] { manager->ErrRet(11, requester, 4, "send CRtspDescribeReq to qvf gateway failed"); });
    ASSERT_TRUE(orx_test::WaitFor([&] { return m_requester.MsgCount() > before; }));
    // Without any other task bound to 45005, the answer is only logged.
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(15990, 1, false);
    orxtest::LogCapture log(LOG_GRADE_INFO);
    OnManagerThread([&] { manager->ErrRet(12, 1, "new service chain failed"); });
    EXPECT_NE(std::string::npos, log.Lines().find("Send CStartPlayRsp failed"));
    EXPECT_EQ(0, manager->startPlayRspSeen.load());
    OnManagerThread([&] { manager->OnExit(); });
}

}  // namespace
