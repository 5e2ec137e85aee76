// A host program of the SDK for the boot tests: it asks for the SDK twice and prints what the
// node inside it became, one "key value" line each, then leaves at once (the node runs until
// the process ends).
#include "orx/base/orx_node_state.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

#include <unistd.h>

#include <cstdio>

int main()
{
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    std::printf("sdk %s\n", sdk ? "made" : "null");
    if (!sdk) {
        std::printf("again %s\n", CKvPlayerSdk::instance() ? "made" : "null");
        std::fflush(stdout);
        _exit(0);
    }
    std::printf("same %d\n", CKvPlayerSdk::instance() == sdk ? 1 : 0);
    std::printf("node %d/%d\n", COrxNodeState::NodeType(), COrxNodeState::NodeID());
    std::printf("root %s\n", COrxNodeState::WorkRoot().c_str());
    IOrxTask *task = CDispatcherCenter::LazyInstance()->GetOrxTask(CTTask::SDK_TASK_TYPE, CTTask::SDK_TASK_ID);
    std::printf("task %d\n", task && task == sdk->GetTask() ? 1 : 0);
    std::printf("helpers %d\n", sdk->GetSysCaller() ? 1 : 0);
    for (int id = 129; id <= 133; ++id)
        std::printf("property %d %d\n", id, tbasic_get_system_property(id));
    const int first = sdk->GetSeqNo();
    const int second = sdk->GetSeqNo();
    std::printf("seq %d %d\n", first, second);
    sdk->SetAudioProcessSamplerate(48000);
    std::printf("end\n");
    std::fflush(stdout);
    _exit(0);
}
