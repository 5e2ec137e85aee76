// A stand-in play-chain manager plug-in for the play plug-in tests: two manager tasks (15264, 1)
// and (15264, 2) that keep the three allocator maps, and write each registration they take as
// a line "manager <task id> code <code> id <allocator id>" to the file named by
// QVF_TEST_PLAYMGR_EVENTS.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/orx_thread_task.h"
#include "orx/plugin/orx_plugin.h"
#include "qvf/plugin_api/vdecode_interface.h"

namespace {

class CTestManagerTask : public COrxMqThreadTask {
public:
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        uint32_t code = msg->GetMsgType();
        if (code < EN_REGISTER_DECODER_ALLOCATOR || code > EN_REGISTER_SOUND_ALLOCATOR)
            return COrxMqThreadTask::OnCtrlMsg(msg);
        auto *rec = static_cast<CAllocatorRegistration *>(msg->GetData());
        m_maps[code][rec->nAllocatorId] = rec->pAllocator;
        if (const char *path = std::getenv("QVF_TEST_PLAYMGR_EVENTS")) {
            if (FILE *f = std::fopen(path, "a")) {
                std::fprintf(f, "manager %d code %u id %d\n", GetTaskID(), code, rec->nAllocatorId);
                std::fclose(f);
            }
        }
        return 0;
    }

private:
    std::map<uint32_t, std::map<int32_t, void *>> m_maps;
};

class CTestPlayManagerPlugin : public IOrxPlugIn {
public:
    int OnInit() override
    {
        for (short id : {1, 2}) {
            auto *task = new (std::nothrow) CTestManagerTask;
            if (!task || CDispatcherCenter::LazyInstance()->RegistOrxTask(task, 15264, id, true) != 0) {
                delete task;
                return -1;
            }
        }
        return 0;
    }
};

}  // namespace

extern "C" ORX_PLUGIN_EXPORT IOrxPlugIn *CreateOrxPlugIn() { return new (std::nothrow) CTestPlayManagerPlugin(); }
