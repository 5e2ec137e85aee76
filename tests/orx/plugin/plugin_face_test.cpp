// The plug-in face: a plug-in built against orxcore's exported interface alone loads, exports
// only its entry, and shares the host's orxcore (one node state per process).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "orx/base/orx_node_state.h"
#include "orx/plugin/orx_plugin.h"
#include "support/orx_test_paths.h"

namespace {

class PlugInFaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_handle = ::dlopen(ORX_FACE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << ::dlerror();
    }
    void TearDown() override
    {
        COrxNodeState::Reset();
        if (m_handle)
            ::dlclose(m_handle);
    }
    void *m_handle = nullptr;
};

TEST_F(PlugInFaceTest, ExportsOnlyItsEntry)
{
    EXPECT_NE(::dlsym(m_handle, "CreateOrxPlugIn"), nullptr);
    EXPECT_EQ(::dlsym(m_handle, "OrxFacePluginHidden"), nullptr);
}

TEST_F(PlugInFaceTest, SharesTheHostsNodeState)
{
    auto create = reinterpret_cast<PFN_CreateOrxPlugIn>(::dlsym(m_handle, "CreateOrxPlugIn"));
    ASSERT_NE(create, nullptr);
    COrxNodeState::SetKnown(true);
    COrxNodeState::SetIdentity(1831, 7);
    IOrxPlugIn *plugin = create();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->OnInit(), 0);
    plugin->OnExit();
}

} // namespace
