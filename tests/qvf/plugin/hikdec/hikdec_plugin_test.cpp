// hikdecd's entry loaded from its module: without a play-chain manager task OnInit logs the
// text and fails.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "orx/plugin/orx_plugin.h"
#include "qvf/plugin_api/play_plugin_entry.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_tasks.h"

TEST(HikdecdEntry, WithoutAManagerOnInitLogsAndFails)
{
    orx_test::ManualDriver();
    orx_test::TestNode();
    void *module = dlopen(HIKDECD_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module) << dlerror();
    auto create = reinterpret_cast<PFN_CreateOrxPlugIn>(dlsym(module, "CreateOrxPlugIn"));
    ASSERT_NE(nullptr, create);
    // Lives as long as the program, as in a node: kept reachable for the leak checker.
    static IOrxPlugIn *const plugin = create();
    ASSERT_NE(nullptr, plugin);
    orxtest::LogCapture log;
    EXPECT_EQ(-1, plugin->OnInit());
    EXPECT_NE(std::string::npos, log.Lines().find("container still not start"));
}
