// The service chain in a node booted in the test process (message-queue and reactor service
// containers): per stream kind the services it registers at their addresses and that
// ReleaseAllService leaves none; an unknown kind; a registration refused at each step (the pair
// taken first) leaving nothing behind and freeing nothing twice (the sanitizer builds watch);
// a video decoder gone by itself not exited again.
#include "qvf/plugin/playchain/play_service_chain.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orx/boot_test_util.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/lib/render/render_audio_service.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_noderunner.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_chain.h"

namespace {

// Builds play service chains on one shared node and compares what the dispatcher then holds with
// sets of pairs, task type first and task id second. Create makes the chain, Present takes the
// snapshot, and WaitGone polls that snapshot until only the permitted pairs remain. The node and
// its work directory live for the whole suite, so the tests keep apart by chain id: 301 to 306,
// 320, 331 to 338 and 340. Log lines captured around a call show which branch the chain took.
typedef std::pair<short, short> Pair;

class ServiceChainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The directory and its configuration database must exist before the node is made, because
        // the node gets this path through -h when it boots.
        s_root.reset(new boot_test::CTempWorkRoot);
        ASSERT_TRUE(boot_test::MakeConfigDb(
            *s_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);\n"
                     "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);\n"
                     "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"
                     "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);\n"));
        s_node.reset(new orxtest::NodeRunner({"-t", "1831", "-n", "1", "-h", s_root->Path()}));
        ASSERT_EQ(0, s_node->InitResult());
    }
    static void TearDownTestSuite()
    {
        // Reverse order of setup: the node goes first, while the directory it was booted on still
        // exists.
        s_node.reset();
        s_root.reset();
    }

    static bool Registered(const Pair &p)
    {
        return CDispatcherCenter::LazyInstance()->GetOrxTask(p.first, p.second) != nullptr;
    }
    // The chain's pairs that the dispatcher holds now.
    static std::set<Pair> Present(short chain)
    {
        std::set<Pair> out;
        // Id 1 is looked up as well because kind 2 takes its source from (15281, 1), outside the
        // chain's own id. The condition below drops id 1 for the other types, so services that
        // share the node under that id don't count as the chain's.
        for (short type : {15274, 15277, 15281, 15283, 15287, 15290, 15266, 15267, 15268, 15269})
            for (short id : {chain, short(1)})
                if (Registered({type, id}) && !(id == 1 && chain != 1 && type != 15281))
                    out.insert({type, id});
        return out;
    }
    static bool WaitGone(short chain, const std::set<Pair> &keep = {})
    {
        // Polls because a task may leave the dispatcher only after the release call has returned.
        // The sets must be equal, so a pair in keep that disappears fails the wait just as a
        // leftover does.
        return orx_test::WaitFor([&] { return Present(chain) == keep; });
    }
    int Create(CPlayServiceChain &chain, int type)
    {
        return chain.CreateServiceChain(type, m_decoders, m_drawers, m_players, 1);
    }

    static std::unique_ptr<boot_test::CTempWorkRoot> s_root;
    static std::unique_ptr<orxtest::NodeRunner> s_node;
    // These three maps stay empty: the tests check registration and release, and play nothing.
    CVdecodeAllocatorMap m_decoders;
    std::map<int32_t, IDrawAllocator *> m_drawers;
    std::map<int32_t, IAudioRenderAllocator *> m_players;
};

std::unique_ptr<boot_test::CTempWorkRoot> ServiceChainTest::s_root;
std::unique_ptr<orxtest::NodeRunner> ServiceChainTest::s_node;

TEST_F(ServiceChainTest, EachStreamKindRegistersItsServicesAndReleaseLeavesNone)
{
    // The RTC service the meeting source needs, as the rtcsvc plug-in registers it.
    qvftest::CChainPeer rtcsvc(15286, 1);
    const short rest[] = {15266, 15267, 15268, 15269};
    struct Case {
        int type;
        short sourceType;  // 0: none of the chain's own
        // An id of 0 stands for the chain's own id, which is known only inside the loop; {15281,
        // 1} is taken as it is.
        Pair sourceAddr;
        bool decoders;
        bool rtcAudio;
    };
    short chain = 300;
    const Case cases[] = {
        {0, 15274, {15274, 0}, true, false}, {1, 15277, {15277, 0}, true, false},
        {2, 0, {15281, 1}, true, false},     {3, 15283, {15283, 0}, false, false},
        {4, 15287, {15287, 0}, true, true},  {5, 0, {15290, 0}, true, true},
    };
    for (const Case &c : cases) {
        // A fresh id for each kind, so a leftover of one case cannot pass for a service of the
        // next.
        ++chain;
        SCOPED_TRACE("product type " + std::to_string(c.type));
        // Kind 0 on chain 301 expects five pairs, 15274 and 15266 to 15269. Kind 3 on chain 304
        // expects only (15283, 304), and kind 2 only the four of rest, as its source is not
        // registered by the chain.
        std::set<Pair> expected;
        if (c.sourceType)
            expected.insert({c.sourceType, chain});
        if (c.decoders)
            for (short t : rest)
                expected.insert({t, chain});
        auto *ch = new CPlayServiceChain(chain);
        ASSERT_EQ(0, Create(*ch, c.type));
        EXPECT_EQ(expected, Present(chain));
        const Pair source = {c.sourceAddr.first, c.sourceAddr.second ? c.sourceAddr.second : chain};
        EXPECT_EQ(source, Pair(ch->m_addrSource.GetTaskType(), ch->m_addrSource.GetTaskID()));
        // Holds for kind 3 too, where no video renderer is registered: the address is filled in
        // regardless.
        EXPECT_EQ(Pair(15268, chain), Pair(ch->m_addrVideoRender.GetTaskType(), ch->m_addrVideoRender.GetTaskID()));
        // A dynamic_cast of a null pointer gives null, so a kind without an audio renderer also
        // counts as false here.
        EXPECT_EQ(c.rtcAudio, dynamic_cast<CRtcAudioService *>(ch->m_pRenderAudioService) != nullptr);
        EXPECT_EQ(c.decoders, ch->m_pAudioRenderCallback != nullptr);
        ch->ReleaseAllService();
        EXPECT_EQ(nullptr, ch->m_pVdecodeService);
        EXPECT_TRUE(WaitGone(chain)) << Present(chain).size();
        delete ch;  // a second release finds nothing
    }
}

TEST_F(ServiceChainTest, AnUnknownKindIsRefusedBeforeAnyServiceIsBuilt)
{
    orxtest::LogCapture log;
    CPlayServiceChain chain(320);
    // The table of the test above covers kinds 0 to 5, so 6 is the first number past them.
    EXPECT_EQ(-1, Create(chain, 6));
    EXPECT_NE(std::string::npos, log.Lines().find("UNKnow Stream ProductType:6")) << log.Lines();
    EXPECT_TRUE(Present(320).empty());
    EXPECT_EQ(nullptr, chain.m_pStreamProduct);
}

TEST_F(ServiceChainTest, ARefusedRegistrationAtAnyStepLeavesNothingBehind)
{
    struct Case {
        int type;
        short taken;  // the task type registered first at (type, chain id)
        const char *line;
    };
    // Rows are picked so that each service is refused once. Type 15269 appears twice because kind
    // 0 registers CRenderAudioService there and kind 5 CRtcAudioService, each with its own log
    // line.
    const Case cases[] = {
        {0, 15274, "RegistOneReactorOrxService CRtspsrcService failed"},
        {1, 15277, "RegistOrxTask CFileplay failed"},
        {3, 15283, "RegistOneReactorOrxService CRtspfetchService failed"},
        {1, 15266, "RegistOrxTask CVdecodeService failed"},
        {0, 15267, "RegistOrxTask CAdecodeService failed"},
        {2, 15268, "RegistOrxTask CRenderVideoService failed"},
        {0, 15269, "RegistOrxTask CRenderAudioService failed"},
        {5, 15269, "RegistOrxTask CRtcAudioService failed"},
    };
    short chain = 330;
    for (const Case &c : cases) {
        ++chain;
        SCOPED_TRACE(c.line);
        // Occupies the address before the chain asks for it, which makes that one registration
        // fail. Declared outside the inner block, it outlives the chain and must still be
        // registered at the end.
        qvftest::CChainPeer taken(c.taken, chain);
        ASSERT_TRUE(taken.registered);
        orxtest::LogCapture log;
        {
            // The inner block runs the chain's destructor before the final check, so a second exit
            // of services already dropped by the failed creation would happen here.
            CPlayServiceChain ch(chain);
            EXPECT_EQ(-1, Create(ch, c.type));
            EXPECT_NE(std::string::npos, log.Lines().find(c.line)) << log.Lines();
            // Whatever was built before the refusal is exited already.
            EXPECT_EQ(nullptr, ch.m_pStreamProduct);
            EXPECT_EQ(nullptr, ch.m_pVdecodeService);
            EXPECT_EQ(nullptr, ch.m_pAdecodeService);
            EXPECT_EQ(nullptr, ch.m_pRenderVideoService);
            EXPECT_EQ(nullptr, ch.m_pRenderAudioService);
        }
        // For the first row only (15274, 331) may remain: the chain must take back its own
        // services and leave the pair that belongs to the peer.
        EXPECT_TRUE(WaitGone(chain, {{c.taken, chain}})) << Present(chain).size();
    }
}

TEST_F(ServiceChainTest, AVideoDecoderGoneByItselfIsNotExitedAgain)
{
    CPlayServiceChain chain(340);
    ASSERT_EQ(0, Create(chain, 2));
    IOrxTask *decoder = chain.m_pVdecodeService;
    ASSERT_NE(nullptr, decoder);
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(15266, 340, true);
    // The decoder has to be out of the dispatcher before the release starts; otherwise the release
    // could still find it and the branch under test would not be reached.
    ASSERT_TRUE(orx_test::WaitFor([] { return !Registered({15266, 340}); }));
    orxtest::LogCapture log;
    chain.ReleaseAllService();
    // The chain still held its decoder pointer from creation, so this line shows that the release
    // noticed the missing task and did not rely on the pointer.
    EXPECT_NE(std::string::npos, log.Lines().find("ChainID[340] can't get VdecodeService, already deleted!!!"))
        << log.Lines();
    EXPECT_TRUE(WaitGone(340));
}

}  // namespace
