// ffdecd's entry: loaded from its module, it makes its allocator once and registers it as
// decoder allocator id 0 with every play-chain manager task (15264), each a test manager that
// keeps the three allocator maps; the failures of OnInit; and a replaced registration.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/plugin/orx_plugin.h"
#include "qvf/plugin_api/play_plugin_entry.h"
#include "qvf/plugin_api/vdecode_interface.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"

using namespace orx_test;

namespace {

// A play-chain manager as far as the plug-ins see it: the three allocator maps.
struct TestManager {
    ProbeHooks hooks;
    std::mutex mutex;
    std::map<uint32_t, std::map<int32_t, void *>> maps;  // by registration code
    CProbeMqTask *task = nullptr;

    explicit TestManager(short id)
    {
        hooks.onCtrl = [this](CAsyncCtrlMsg *msg) {
            uint32_t code = msg->GetMsgType();
            if (code < EN_REGISTER_DECODER_ALLOCATOR || code > EN_REGISTER_SOUND_ALLOCATOR)
                return -2;
            auto *rec = static_cast<CAllocatorRegistration *>(msg->GetData());
            std::lock_guard<std::mutex> g(mutex);
            maps[code][rec->nAllocatorId] = rec->pAllocator;
            return 0;
        };
        auto ready = std::make_shared<std::atomic<bool>>(false);
        hooks.onInit = [ready] {
            ready->store(true);
            return 0;
        };
        task = new CProbeMqTask(&hooks);
        if (CDispatcherCenter::LazyInstance()->RegistOrxTask(task, QVF_PLAY_CHAIN_MANAGER_TASK_TYPE, id, true) != 0) {
            delete task;
            task = nullptr;
            return;
        }
        WaitFor([&] { return ready->load(); });
    }
    ~TestManager()
    {
        if (task)
            EndTask(task, hooks);
    }
    void *Decoder(int32_t id)
    {
        std::lock_guard<std::mutex> g(mutex);
        auto &m = maps[EN_REGISTER_DECODER_ALLOCATOR];
        auto it = m.find(id);
        return it == m.end() ? nullptr : it->second;
    }
};

// Plug-in objects live as long as the program, as in a node that never deletes them.
std::vector<IOrxPlugIn *> *const g_plugins = new std::vector<IOrxPlugIn *>;

class FfdecdModule {
public:
    FfdecdModule() : m_handle(dlopen(FFDECD_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL))
    {
        if (m_handle)
            create = reinterpret_cast<PFN_CreateOrxPlugIn>(dlsym(m_handle, "CreateOrxPlugIn"));
    }
    IOrxPlugIn *Create()
    {
        IOrxPlugIn *plugin = create ? create() : nullptr;
        if (plugin)
            g_plugins->push_back(plugin);
        return plugin;
    }
    // The module stays loaded: objects it made may outlive a test.
    PFN_CreateOrxPlugIn create = nullptr;

private:
    void *m_handle;
};

}  // namespace

TEST(FfdecdEntry, RegistersOneAllocatorWithEveryManagerOnceOneRuns)
{
    ManualDriver();
    TestNode();
    FfdecdModule module;
    ASSERT_NE(nullptr, module.create) << dlerror();
    IOrxPlugIn *plugin = module.Create();
    ASSERT_NE(nullptr, plugin);
    {
        orxtest::LogCapture log;
        EXPECT_EQ(-1, plugin->OnInit());  // no manager yet
        EXPECT_NE(std::string::npos, log.Lines().find("QVF_PLAY_SERVICE_MANAGER_TYPE still not start"));
    }
    void *firstAllocator;
    {
        TestManager one(1), two(2);
        ASSERT_NE(nullptr, one.task);
        ASSERT_NE(nullptr, two.task);
        EXPECT_EQ(0, plugin->OnInit());
        firstAllocator = one.Decoder(0);
        ASSERT_NE(nullptr, firstAllocator);
        EXPECT_EQ(firstAllocator, two.Decoder(0));
        EXPECT_EQ(nullptr, one.Decoder(1));
        EXPECT_TRUE(one.maps[EN_REGISTER_DRAW_ALLOCATOR].empty());

        // The allocator makes working decoders.
        IVdecode *decoder = static_cast<IVdecodeAllocator *>(firstAllocator)->NewDecoder();
        ASSERT_NE(nullptr, decoder);
        EXPECT_TRUE(decoder->Init(AV_CODEC_ID_H264, nullptr, 0, 0, nullptr));
        decoder->UnInit();
        delete decoder;

        // OnInit again: the same allocator, registered again; OnExit changes nothing.
        EXPECT_EQ(0, plugin->OnInit());
        EXPECT_EQ(firstAllocator, one.Decoder(0));
        EXPECT_EQ(0, plugin->OnExit());

        // A second plug-in object with id 0 replaces the first in the maps.
        IOrxPlugIn *second = module.Create();
        EXPECT_EQ(0, second->OnInit());
        EXPECT_NE(firstAllocator, one.Decoder(0));
        EXPECT_NE(nullptr, one.Decoder(0));
        EXPECT_EQ(one.Decoder(0), two.Decoder(0));
    }
}

TEST(FfdecdEntry, AManagerThatCannotTakeTheMessageLeavesTheEarlierOnesRegistered)
{
    ManualDriver();
    TestNode();
    FfdecdModule module;
    ASSERT_NE(nullptr, module.create);
    IOrxPlugIn *plugin = module.Create();
    TestManager one(1);
    ASSERT_NE(nullptr, one.task);
    // The second manager's queue takes nothing (as one that never answers within 6 s).
    CFakeTask refusing;
    refusing.refuse = true;
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(&refusing, QVF_PLAY_CHAIN_MANAGER_TASK_TYPE, 2,
                                                                  false));
    orxtest::LogCapture log;
    EXPECT_EQ(-1, plugin->OnInit());
    EXPECT_NE(std::string::npos, log.Lines().find("Failed to push queue at EN_REGISTER_DECODER_ALLOCATOR."));
    EXPECT_NE(nullptr, one.Decoder(0));
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(QVF_PLAY_CHAIN_MANAGER_TASK_TYPE, 2, false);
}
