// dsplayd's entry: loaded from its module, it registers its allocator as sound allocator id 0
// with a play-chain manager task (15264), and the allocator makes players.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/plugin/orx_plugin.h"
#include "qvf/plugin_api/audio_render_interface.h"
#include "qvf/plugin_api/play_plugin_entry.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"

namespace {

// A manager that handles the synchronous registration inline and keeps the maps.
class CRegistrationManager : public orx_test::CFakeTask {
public:
    int PostOrxMessage(CSynchCtrlMsg *msg, bool) override
    {
        auto *rec = static_cast<CAllocatorRegistration *>(msg->GetData());
        maps[msg->GetMsgType()][rec->nAllocatorId] = rec->pAllocator;
        return 0;
    }
    using orx_test::CFakeTask::PostOrxMessage;
    std::map<uint32_t, std::map<int32_t, void *>> maps;
};

TEST(DsplaydEntry, RegistersSoundAllocatorZero)
{
    orx_test::TestNode();
    void *module = dlopen(DSPLAYD_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module) << dlerror();
    auto create = reinterpret_cast<PFN_CreateOrxPlugIn>(dlsym(module, "CreateOrxPlugIn"));
    ASSERT_NE(nullptr, create);
    // Lives as long as the program, as in a node: kept reachable for the leak checker.
    static IOrxPlugIn *const plugin = create();
    ASSERT_NE(nullptr, plugin);
    {
        orxtest::LogCapture log;
        EXPECT_EQ(-1, plugin->OnInit());
        EXPECT_NE(std::string::npos, log.Lines().find("QVF_PLAY_SERVICE_MANAGER_TYPE still not start"));
    }
    CRegistrationManager manager;
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(&manager, QVF_PLAY_CHAIN_MANAGER_TASK_TYPE, 1,
                                                                  false));
    EXPECT_EQ(0, plugin->OnInit());
    ASSERT_EQ(1u, manager.maps.size());
    ASSERT_EQ(1u, manager.maps[EN_REGISTER_SOUND_ALLOCATOR].count(0));
    auto *allocator = static_cast<IAudioRenderAllocator *>(manager.maps[EN_REGISTER_SOUND_ALLOCATOR][0]);
    IAudioRender *player = allocator->CreateAudioRender();
    ASSERT_NE(nullptr, player);
    EXPECT_FALSE(player->IsPlaying());
    delete player;
    EXPECT_EQ(0, plugin->OnExit());
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(QVF_PLAY_CHAIN_MANAGER_TASK_TYPE, 1, false);
}

}  // namespace
