#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

#include "orx/codec/orx_codec/orx_list.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

CTTask::CTTask() : m_pSdk(nullptr) {}

CTTask::~CTTask() {}

int CTTask::RegistTask(short type, short id)
{
    SetTaskType(type);
    return CDispatcherCenter::LazyInstance()->RegistOrxTask(this, type, id, true);
}

void CTTask::LeaveTaskTable()
{
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    COrxDispatcherWriteGuard g(d->GetRWLock());
    if (d->FindOrxTask(GetTaskType(), GetTaskID()) == this)
        d->UnRegistOrxTask_i(GetTaskType(), GetTaskID());
}

// The SDK that goes after Exit must not be called from messages still queued, and the thread
// must not outlive the node: both are stopped here, not only the registration.
int CTTask::Exit()
{
    SetSdk(nullptr);
    LeaveTaskTable();
    return CServiceBase::Exit();
}

int CTTask::Exit_i()
{
    // The caller holds the dispatcher's write lock and removes the task itself.
    SetSdk(nullptr);
    return CServiceBase::Exit_i();
}

int CTTask::SyncExit()
{
    SetSdk(nullptr);
    LeaveTaskTable();
    return CServiceBase::SyncExit();
}

int CTTask::RegistHandler(CServiceHandler *, unsigned long) { return -1; }

int CTTask::UnRegistHandler(CServiceHandler *, unsigned long) { return -1; }

int CTTask::OnOrxServiceMessage(COrxMsg *msg)
{
    if (!msg)
        return -1;
    if (void *local = msg->GetLocalPtr()) {
        // The platform asks which types to bind to this task; 35 and 31 come by full address.
        auto *types = static_cast<ORX_CODEC::COrxList<int> *>(local);
        for (int type : QVF_MSG::SdkBoundMsgTypes())
            types->push_back(type);
        return 0;
    }
    return QVF_MSG::HandleSdkTaskMessage(msg, GetTaskID(), this);
}

int CTTask::OnInit()
{
    if (CServiceBase::OnInit() == -1)
        return -1;
    ORX_LOG_INFO("[%p] CTTask OnInit, Type[%d] ID[%d]", static_cast<void *>(this), GetTaskType(), GetTaskID());
    return 0;
}

int CTTask::OnExit()
{
    ORX_LOG_INFO("[%p] CTTask::OnExit, Type[%d] ID[%d]", static_cast<void *>(this), GetTaskType(), GetTaskID());
    return CServiceBase::OnExit();
}

void CTTask::SetPlaybackItems(const std::list<CPlayBackPara> &items)
{
    std::lock_guard<std::mutex> g(m_playbackMutex);
    m_lstPlayback = items;
}

std::list<CPlayBackPara> CTTask::GetPlaybackItems() const
{
    std::lock_guard<std::mutex> g(m_playbackMutex);
    return m_lstPlayback;
}

void CTTask::OnMsgCallBack(long msgType, long seqNo, const char *json)
{
    if (CKvPlayerSdk *sdk = GetSdk())
        sdk->OnMsgCallBack(msgType, seqNo, json);
}

bool CTTask::ConsumeCarrier(const CKvCommonMsg &msg)
{
    if (msg.m_nMsgType != CPlaybackSTCRsp::kMsgType)
        return false;
    std::lock_guard<std::mutex> g(m_playbackMutex);
    for (CPlayBackPara &item : m_lstPlayback) {
        if (item.m_nUrlSeqNo != msg.m_nSeqNo)
            continue;
        // The part's own address reply: its URL waits for the playback's scheduler.
        CPlaybackSTCRsp rsp;
        if (DecodeJsonToMsg(rsp, msg.m_strBody) == 0 && rsp.nResultCode == 0)
            item.m_strUrl = rsp.playbackUrlInfo.strPlaybackUrl.c_str();
        return true;
    }
    return false;
}

bool CTTask::ConsumeStopPlay(const CStopPlayRsp &rsp)
{
    if (rsp.m_nServiceSessionID < 0)
        return false; // -1 marks a stopped part, never a session
    std::lock_guard<std::mutex> g(m_playbackMutex);
    for (CPlayBackPara &item : m_lstPlayback) {
        if (item.m_nSessionID == rsp.m_nServiceSessionID) {
            item.m_nSessionID = -1;
            return true;
        }
    }
    return false;
}
