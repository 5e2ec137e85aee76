// A plug-in that uses orxcore only through its face: messages, strings, the node state, the
// dispatcher and the log. Its OnInit succeeds when it sees the node state the host set, which
// shows that host and plug-in share orxcore's singletons.
#include "orx/base/orx_node_state.h"
#include "orx/base/orx_string.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "orx/msg/orx_msg.h"
#include "orx/plugin/orx_plugin.h"

#include <vector>

namespace {

class CFacePlugIn final : public IOrxPlugIn {
public:
    int OnInit() override
    {
        COrxMsg *msg = ORX::NewOrxMsg(16);
        if (!msg)
            return -1;
        msg->SetMsgType(7);
        const bool sized = msg->GetBodyLen() == 16;
        ORX::FreeOrxMsg(msg);

        COrxString text("face");
        text += "-plugin";

        std::vector<IOrxTask *> tasks;
        if (CDispatcherCenter *dispatcher = CDispatcherCenter::LazyInstance())
            dispatcher->GetOrxTaskList(tasks);
        ORX_LOG_INFO("face plug-in sees node %d-%d.", COrxNodeState::NodeType(), COrxNodeState::NodeID());
        return sized && text == "face-plugin" && COrxNodeState::NodeType() == 1831 && COrxNodeState::NodeID() == 7
                   ? 0
                   : -1;
    }
    int OnExit() override
    {
        delete this;
        return 0;
    }
};

} // namespace

// Not marked for export: the host must not find it.
extern "C" int OrxFacePluginHidden() { return 1; }

extern "C" ORX_PLUGIN_EXPORT IOrxPlugIn *CreateOrxPlugIn()
{
    return new CFacePlugIn;
}
