/*
 * Applies the T_LOG_CONFIG rows to the running log and passes configuration changes on to the
 * registered tasks. An arriving change message is decoded, then HandleConfigChange reloads the log
 * settings if the message concerns them and posts a copy to the tasks. ApplyLogConfig does the
 * reload: it selects the rows through COrxConfigure, turns them into a change list, and hands that
 * to the log daemon first and the tasks second. The same reload runs at start and on a reload
 * control code. A queued copy belongs to its receiver once the post succeeds, and to this code
 * when it fails.
 */
#include "orx/configure/orx_configure_manager.h"

#include "orx/configure/orx_configure.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/base/orx_node_state.h"
#include "orx/orx_comm_func.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_file.h"
#include "orx/log/orx_log_impl.h"
#include "orx/msg/orx_msg.h"
#include "orx/orx_thread_task.h"

#include <ace/Guard_T.h>

#include <cstring>
#include <vector>

namespace {

const uint32_t kDefaultMaxFileSize = 20971520u; // 20 MiB

} // namespace

// ---------------------------------------------------------------------------------------
// CConfigureChangeMessage

bool CConfigureChangeMessage::Names(const char *table) const
{
    // An empty list gives false here although it stands for every table, so a receiver has to test
    // m_names.empty() as well.
    unsigned len = static_cast<unsigned>(std::strlen(table));
    for (const COrxString &name : m_names)
        if (ORX::OrxNCaseIsStringEqual(name.c_str(), name.length(), table, len))
            return true;
    return false;
}

void OrxFreeConfigureChange(CConfigureChangeMessage *change)
{
    delete change;
}

// ---------------------------------------------------------------------------------------
// COrxConfigureManager

COrxConfigureManager::CLogConfigPara::CLogConfigPara()
    : CPerRecord<CLogConfigPara>("T_LOG_CONFIG"), m_strLogTypeName("LOG_TYPE_NAME"), m_nMaxFileSize("MAX_FILE_SIZE"),
      m_nMaxBackupIndex("MAX_BACKUP_INDEX"), m_nBufferedIoGrade("BUFFERED_IO_GRADE"), m_nBufferSize("BUFFER_SIZE"),
      m_nLogGrade("LOG_GRADE")
{
}

int COrxConfigureManager::CLogConfigPara::BindSelect(CPerSelect &helper)
{
    // Must name the same columns as PerBind: this method puts them into the query, the other takes
    // them out of a row.
    return PerBindSelectFields(helper, m_strLogTypeName, m_nMaxFileSize, m_nMaxBackupIndex, m_nBufferedIoGrade,
                               m_nBufferSize, m_nLogGrade);
}

int COrxConfigureManager::CLogConfigPara::PerBind(CDBReader &reader)
{
    return PerBindFields(reader, m_strLogTypeName, m_nMaxFileSize, m_nMaxBackupIndex, m_nBufferedIoGrade,
                         m_nBufferSize, m_nLogGrade);
}

// m_nEvery is a member so that the 0 can be passed by address like the two node values.
COrxConfigureManager::CLogConfigParaCriterion::CLogConfigParaCriterion()
    : m_nNodeType(COrxNodeState::NodeType()), m_nNodeID(COrxNodeState::NodeID()),
      m_nEvery(0)
{
}

void COrxConfigureManager::CLogConfigParaCriterion::ApplyTo(CPerSelect &helper)
{
    CDBCriterion criterion = (helper["NODE_TYPE"] == &m_nNodeType);
    criterion || (helper["NODE_TYPE"] == &m_nEvery);
    CDBCriterion byId = (helper["NODE_ID"] == &m_nNodeID);
    byId || (helper["NODE_ID"] == &m_nEvery);
    criterion & byId;
    // Unlike COrxConfigCriterion this sets no order: the collection takes all matching rows, both
    // those for this node and the general ones.
    helper.Selector().Where(criterion);
}

COrxConfigureManager::COrxConfigureManager() : m_pLogConfigs(nullptr)
{
    // Both values are non-zero, which is what makes the container register this service with the
    // dispatcher.
    SetTaskType(CONFIGURE_MANAGER_TASK_TYPE);
    SetTaskID(CONFIGURE_MANAGER_TASK_ID);
}

COrxConfigureManager::~COrxConfigureManager()
{
    // Does nothing after OnExit, which leaves the pointer null; it matters when the service is
    // destroyed without that call.
    delete m_pLogConfigs;
}

uint32_t COrxConfigureManager::MaxFileSizeBytes(int mib)
{
    // Multiplies unsigned so that an overflow wraps. 10 gives 10485760; 2048 gives 2147483648,
    // negative as int32_t, so the default is used; 4097 wraps round to 1048576, which is 1 MiB.
    int32_t bytes = static_cast<int32_t>(static_cast<uint32_t>(mib) * 1048576u);
    return bytes <= 0 ? kDefaultMaxFileSize : static_cast<uint32_t>(bytes);
}

int COrxConfigureManager::OnInit()
{
    m_pLogConfigs = new (std::nothrow) CPerCollection<CLogConfigPara>("T_LOG_CONFIG");
    if (!m_pLogConfigs)
        return -1;
    // Its outcome is not tested: the service starts even when T_LOG_CONFIG cannot be read, and the
    // log keeps its present settings.
    ApplyLogConfig();
    return 0;
}

int COrxConfigureManager::OnExit()
{
    delete m_pLogConfigs;
    m_pLogConfigs = nullptr;
    return COrxService::OnExit();
}

void COrxConfigureManager::ApplyLogConfig()
{
    // Null before OnInit and after OnExit; a reload arriving then is ignored.
    if (!m_pLogConfigs)
        return;
    // Drops the rows of the previous reload, which would otherwise be applied again together with
    // the new ones.
    m_pLogConfigs->Clear();
    CLogConfigParaCriterion criterion;
    // When the read fails nothing is posted, so daemon and tasks go on with the settings they
    // have.
    if (COrxConfigure::LazyInstance()->PerSelect(*m_pLogConfigs, &criterion) != 0)
        return;

    CLogConfigChangeList changes;
    for (CLogConfigPara *row = m_pLogConfigs->GetFirst(); row; row = row->m_pNext) {
        CLogConfigChangeInfo info;
        info.m_strLogTypeName = row->m_strLogTypeName.m_value.c_str();
        info.m_nMaxFileSize = MaxFileSizeBytes(row->m_nMaxFileSize.m_value);
        info.m_nMaxBackupIndex = row->m_nMaxBackupIndex.m_value;
        info.m_nBufferedIoGrade = row->m_nBufferedIoGrade.m_value;
        info.m_nBufferSize = row->m_nBufferSize.m_value;
        info.m_nLogGrade = row->m_nLogGrade.m_value;
        changes.push_back(info);
    }

    // The daemon first, so that the agents copy the new grades when code 13 reaches them.
    {
        COrxLogImpl::Use use(true);
        COrxLogImpl *daemon = use.Get();
        if (daemon && daemon->IsThreadStarted()) { // a log that never started has nobody to wait for
            // Passes the address of the local list, without a copy, in a synchronous message; the
            // last argument limits the wait in seconds.
            CSynchCtrlMsg sync(EN_LOG_DAEMON_PARA_CHANGE_MSG, &changes, nullptr, 6);
            daemon->PostOrxMessage(&sync, false);
        }
    }

    CDispatcherCenter *disp = CDispatcherCenter::LazyInstance();
    // Held over both the listing and the posts: unregistering a task takes the write lock, so no
    // listed task can leave the dispatcher before its message is queued.
    COrxDispatcherReadGuard guard(disp->GetRWLock());
    std::vector<IOrxTask *> tasks;
    disp->GetOrxTaskList_i(tasks);
    for (IOrxTask *task : tasks) {
        // One copy per task, since each receiver frees its own. A task whose copy cannot be
        // allocated is passed over and the others still get theirs.
        CLogConfigChangeList *copy = new (std::nothrow) CLogConfigChangeList(changes);
        if (!copy)
            continue;
        CAsyncCtrlMsg msg(EN_LOG_PARA_CHANGE_MSG, copy);
        // A refused message has no receiver to free the copy, so it is freed here.
        if (task->PostOrxMessage(&msg, false) != 0)
            delete copy;
    }
}

int COrxConfigureManager::OnOrxServiceMessage(COrxMsg *msg)
{
    if (msg->GetLocalPtr())
        return 0; // the container's start-up query
    if (msg->GetMsgType() != ORX_CONFIGURE_CHANGE_MSG_TYPE) {
        const COrxMsgAddr &src = msg->GetSrcMsgAddr();
        ORX_LOG_WARNING("unknow msg type:%d, src[%d:%d:%d:%d]", msg->GetMsgType(), src.m_nNodeType, src.m_nNodeID,
                        src.m_nTaskType, src.m_nTaskID);
        // An unknown type is logged and then counts as handled.
        return 0;
    }
    CConfigureChangeMessage *change = new (std::nothrow) CConfigureChangeMessage;
    // The null test comes first, so Decode is not reached without an object; the delete below
    // accepts null.
    if (!change || change->Decode(msg->GetMessageBodyPtr(), msg->GetBodyLen()) != 0) {
        ORX_LOG_WARNING("decode msg error,  msg type:%d", msg->GetMsgType());
        delete change;
        return -1;
    }
    HandleConfigChange(change);
    // The tasks were given copies, so the decoded message can go at once.
    delete change;
    return 0;
}

int COrxConfigureManager::HandleConfigChange(CConfigureChangeMessage *change)
{
    ORX_LOG_FINE("COrxConfigureManager handle config change message.");
    // No names means that every table may have changed, T_LOG_CONFIG included. The reload comes
    // before the posts below, so a task learns of the change after the new log settings have been
    // handed out.
    if (change->m_names.empty()) {
        ApplyLogConfig();
    } else {
        for (const COrxString &name : change->m_names)
            if (ORX::OrxNCaseIsStringEqual(name.c_str(), name.length(), "T_LOG_CONFIG", 12))
                ApplyLogConfig();
    }

    CDispatcherCenter *disp = CDispatcherCenter::LazyInstance();
    COrxDispatcherReadGuard guard(disp->GetRWLock());
    std::vector<IOrxTask *> tasks;
    disp->GetOrxTaskList_i(tasks);
    for (IOrxTask *task : tasks) {
        CConfigureChangeMessage *copy = new (std::nothrow) CConfigureChangeMessage;
        if (!copy)
            continue;
        copy->m_names = change->m_names;
        // A shortened list would hide a changed table, and an empty one would tell the receiver
        // that every table changed.
        if (copy->m_names.size() != change->m_names.size()) { // no memory for the names
            delete copy;
            continue;
        }
        CAsyncCtrlMsg msg(EN_CONFIGURE_CHANGE_MSG, copy);
        if (task->PostOrxMessage(&msg, false) != 0)
            delete copy;
    }
    return 0;
}

int COrxConfigureManager::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    if (msg->GetMsgType() == EN_RELOAD_LOG_CONFIG_MSG) {
        ApplyLogConfig();
        return 0;
    }
    return COrxService::OnCtrlMsg(msg);
}

COrxService *COrxConfigureManagerFactory::CreateOrxService()
{
    // Set before the allocation, so it is true even when this returns null.
    m_bCreated = true;
    return new (std::nothrow) COrxConfigureManager;
}
