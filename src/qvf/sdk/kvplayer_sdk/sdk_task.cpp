#include "qvf/sdk/kvplayer_sdk/sdk_task.h"

#include "orx/codec/orx_codec/orx_list.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "platform/desklock/desk_lock.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <vector>

namespace {

const int kCaptureRestartProperty = 5;
const int kCaptureVideo = 2;

} // namespace

CTTask::CTTask() : m_pSdk(nullptr)
{
    SetIdleInterval(IDLE_WAIT_MS);
    m_utf8ToGbk.OpenUTF8ToGBKIconv();
    m_gbkToUtf8.OpenGBKToUTF8Iconv();
}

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
    ++m_nGeneration;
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

void CTTask::SetPlaybackState(bool playing, bool paused)
{
    m_bPlaying.store(playing);
    m_bPaused.store(paused);
}

std::string CTTask::Convert(CCharsetConvert &converter, const std::string &text)
{
    if (text.empty())
        return text;
    std::string in(text);
    // GBK takes at most two bytes where UTF-8 takes up to four, and the reverse: twice the
    // input is room enough either way.
    std::vector<char> out(text.size() * 2 + 1);
    unsigned inLeft = static_cast<unsigned>(in.size());
    unsigned outLeft = static_cast<unsigned>(out.size() - 1);
    std::lock_guard<std::mutex> g(m_charsetMutex);
    converter.Iconv(&in[0], inLeft, out.data(), outLeft);
    return std::string(out.data(), out.size() - 1 - outLeft);
}

std::string CTTask::GbkToUtf8(const std::string &gbk) { return Convert(m_gbkToUtf8, gbk); }

std::string CTTask::Utf8ToGbk(const std::string &utf8) { return Convert(m_utf8ToGbk, utf8); }

void CTTask::OnIdle()
{
    // Runs before every message: the coarse tick keeps a flood of messages cheap, and the
    // periods are 100 ms and more.
    const uint32_t now = TuGetCoarseTickCount();
    if (!m_bIdleStarted) {
        // The first pass checks the desktop at once; the other periods start here.
        m_bIdleStarted = true;
        m_nLockCheckTick = now - LOCK_CHECK_MS;
        m_nClockTick = m_nScheduleTick = m_nKeepAliveTick = now;
    }
    if (TuTickElapsed(now, m_nLockCheckTick) >= LOCK_CHECK_MS) {
        m_nLockCheckTick = now;
        CheckDesktopLock();
    }
    if (m_bPlaying.load() && !m_bPaused.load()) {
        if (TuTickElapsed(now, m_nClockTick) >= PLAYBACK_CLOCK_MS) {
            m_nClockTick = now;
            OnPlaybackClock();
        }
        if (TuTickElapsed(now, m_nScheduleTick) >= PLAYBACK_SCHEDULE_MS) {
            m_nScheduleTick = now;
            OnPlaybackSchedule();
        }
    } else {
        m_nClockTick = m_nScheduleTick = now;
    }
    CKvPlayerSdk *sdk = GetSdk();
    const SDK_OPERATION_TYPE op = sdk ? sdk->GetCurrentServiceType() : SDK_OPERATION_NONE;
    if (op != SDK_OPERATION_START_MEETING && op != SDK_OPERATION_JOIN_MEETING) {
        m_nKeepAliveTick = now;
    } else if (TuTickElapsed(now, m_nKeepAliveTick) >= KEEP_ALIVE_MS) {
        m_nKeepAliveTick = now;
        sdk->SendMeetingKeepAlive();
    }
}

void CTTask::CheckDesktopLock()
{
    const bool locked = DeskLockIsLocked() != 0;
    if (locked == m_bDesktopLocked)
        return;
    ORX_LOG_INFO("Desktop lock state %d", locked ? 1 : 0);
    CKvPlayerSdk *sdk = GetSdk();
    if (m_bDesktopLocked && sdk && (sdk->GetCurrentCaptureParams().m_nCaptureMedia & kCaptureVideo)) {
        // The camera may have been taken away while locked: restart the video capture.
        sdk->SetCaptureProperty(kCaptureRestartProperty, 0, 0, 1);
        sdk->SetCaptureProperty(kCaptureRestartProperty, 1, 0, 1);
    }
    m_bDesktopLocked = locked;
}
