// The facade's hold on the running node: booting it with the SDK task, the capture chains it
// finds in the dispatcher, and the capture notice sent in a chain's name. Kept apart so that the
// facade's message handling builds without a node (the fuzz target links its own stand-ins).
#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/common/sdk_db_operator.h"
#include "qvf/message/qvf_sdk_requests.h"
#include "qvf/plugin/capturechain/capturechain.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_internal.h"
#include "qvf/sdk/kvplayer_sdk/play_app_manager.h"
#include "qvf/sdk/kvplayer_sdk/sdk_media.h"
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"
#include "qvf/sdk/kvplayer_sdk/syscaller_win32.h"

#include <new>

namespace {

// How long instance() waits for the node to come up.
const int kBootWaitMs = 30000;

// A task of the dispatcher as the sender of a message in its own name: the router delivers.
class CTaskAsSender {
public:
    explicit CTaskAsSender(IOrxTask *task) : m_pTask(task) {}
    short GetTaskType() const { return m_pTask->GetTaskType(); }
    short GetTaskID() const { return m_pTask->GetTaskID(); }
    int SendOrxMessage(COrxMsg *msg, bool append)
    {
        int16_t index = 0;
        return CDispatcherCenter::LazyInstance()->RouteOrxMessage(msg, index, append, m_pTask);
    }

private:
    IOrxTask *m_pTask;
};

IOrxTask *ChainTask(int captureId)
{
    return CDispatcherCenter::LazyInstance()->GetOrxTask(CCapturechain::TASK_TYPE, static_cast<short>(captureId));
}

} // namespace

namespace kvsdk {

bool CaptureChainRuns(int captureId)
{
    return CDispatcherCenter::LazyInstance()->GetOrxTask(CCapturechain::TASK_TYPE, static_cast<short>(captureId)) != nullptr;
}

// A running chain came from the media module, so the module is loaded whenever a task is found.
bool StopCaptureChain(int captureId)
{
    IOrxTask *task = ChainTask(captureId);
    if (!task)
        return true;
    const SKvSdkMedia *media = MediaModule();
    return media && media->stopChain(task);
}

bool SetCaptureChainProperty(int captureId, uint32_t property, uint32_t value, uint32_t parameter)
{
    IOrxTask *task = ChainTask(captureId);
    const SKvSdkMedia *media = task ? MediaModule() : nullptr;
    return media && media->setChainProperty(task, property, value, parameter);
}

bool RegisterCaptureChain(const CStartAVCaptureReq &req, short replyTask)
{
    const SKvSdkMedia *media = MediaModule();
    return media && media->registerChain(req, replyTask);
}

void SendCaptureNotice(void *pointer, int chainId)
{
    IOrxTask *chain = CDispatcherCenter::LazyInstance()->GetOrxTask(QVF_TASK_CAPTURE_CHAIN, static_cast<short>(chainId));
    if (!chain)
        return;
    CCaptureNotifyReq notice;
    notice.m_nFlag = 1;
    notice.m_nParam.m_ptr = pointer;
    notice.m_nExtra = 0;
    CTaskAsSender sender(chain);
    SendTypedMsgAsService(&sender, notice, QVF_MSG::ByTypeAddr());
}

void StopSdkTask(CTTask *task) { task->SyncExit(); }

} // namespace kvsdk

int CKvPlayerSdk::StopNode(int waitMs) { return SdkStopNode(waitMs); }

// The node first, then the task that every request leaves by; no SDK runs without either.
// settled: false while the node is still booting (a later call may make the SDK).
CKvPlayerSdk *CKvPlayerSdk::Create(bool &settled)
{
    const int boot = SdkBootNode(kBootWaitMs);
    settled = boot != 1;
    if (boot != 0)
        return nullptr;
    CTTask *task = new (std::nothrow) CTTask;
    if (!task) {
        ORX_LOG_ERROR("%p, new CTTask failed", static_cast<void *>(nullptr));
        return nullptr;
    }
    std::unique_ptr<IKvSdkSender> sender(new CKvSdkSenderOf<CTTask>(task));
    CKvPlayerSdk *sdk = new CKvPlayerSdk(sender.get());
    sdk->m_pTaskSender = std::move(sender);
    task->SetSdk(sdk);
    if (task->RegistTask(CTTask::SDK_TASK_TYPE, CTTask::SDK_TASK_ID) != 0) {
        ORX_LOG_ERROR("%p, regist CTTask failed", static_cast<void *>(task));
        task->SetSdk(nullptr);
        delete task;
        delete sdk;
        return nullptr;
    }
    sdk->m_pTask = task;
    sdk->AttachHelpers(std::unique_ptr<CSysCaller>(new CSysCaller(task)),
                       std::unique_ptr<CSdkDbOperator>(new CSdkDbOperator));
    return sdk;
}


