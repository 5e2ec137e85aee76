// The rtcsvc plug-in module: it loads, its CreateOrxPlugIn/OnInit make the service task
// (15286, 1), and CRtcsvc::GetInstance from a chain (this program) finds that same task.
#include "qvf/plugin/rtcsvc/rtcsvc.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/plugin/orx_plugin.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"

namespace {

TEST(RtcsvcPlugIn, LoadsAndGetInstanceFindsTheTaskItMade)
{
    orx_test::TestNode();
    orx_test::ManualDriver();
    void *module = ::dlopen(RTCSVC_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto create = reinterpret_cast<PFN_CreateOrxPlugIn>(::dlsym(module, "CreateOrxPlugIn"));
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(::dlsym(module, "_ZN7CRtcsvc11GetInstanceEv"), nullptr);  // only the entry is exported
    IOrxPlugIn *plugin = create();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->OnInit(), 0);
    IOrxTask *task = CDispatcherCenter::LazyInstance()->GetOrxTask(RTCSVC_TASK_TYPE, RTCSVC_TASK_ID);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(static_cast<IOrxTask *>(CRtcsvc::GetInstance()), task);
    EXPECT_EQ(static_cast<IOrxTask *>(CRtcsvc::GetInstance()), task);
    EXPECT_EQ(plugin->OnExit(), 0);
    static_cast<COrxThreadTask *>(task)->SyncExit();
    // The module stays loaded: the task's code ran from it until its thread ended.
}

TEST(RtcsvcPlugIn, GetInstanceFirstMakesTheTaskAndThePlugInKeepsIt)
{
    orx_test::TestNode();
    orx_test::ManualDriver();
    CRtcsvc *svc = CRtcsvc::GetInstance();
    ASSERT_NE(svc, nullptr);
    void *module = ::dlopen(RTCSVC_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto create = reinterpret_cast<PFN_CreateOrxPlugIn>(::dlsym(module, "CreateOrxPlugIn"));
    IOrxPlugIn *plugin = create();
    EXPECT_EQ(plugin->OnInit(), 0);
    EXPECT_EQ(CDispatcherCenter::LazyInstance()->GetOrxTask(RTCSVC_TASK_TYPE, RTCSVC_TASK_ID),
              static_cast<IOrxTask *>(svc));
    plugin->OnExit();
    svc->SyncExit();
}

} // namespace
