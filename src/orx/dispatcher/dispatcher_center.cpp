/*
 * Keeps tables of tasks by (type, id), by type and by message type, and picks from them the task a
 * message is posted to. Registration and removal change the tables under the write side of
 * m_rwLock; routing looks up and posts under the read side, and the helpers ending in _i leave
 * locking to their caller. A task is marked in m_exitCalls before its Exit runs outside that lock,
 * so LeaveBeforeDelete can hold back its destruction until the call ends. The center owns the
 * CTypeTask lists but not the tasks in them.
 */
#include "orx/dispatcher/dispatcher_center.h"

#include <ace/Guard_T.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "orx/msg/orx_ctrl_msg.h"
#include "orx/base/orx_global_lock.h"
#include "orx/base/orx_node_state.h"
#include "orx/log/orx_log.h"
#include "orx/msg/orx_msg.h"

typedef COrxReadGuard ReadGuard;
typedef COrxWriteGuard WriteGuard;

int OrxGetLastError()
{
    // On this system the last error of a failed call is errno itself.
    return errno;
}

// ---------------------------------------------------------------- CTypeTask

IOrxTask *CTypeTask::GetTask(int16_t &index)
{
    // The caller keeps index between calls, which gives a rotation. With three tasks, index 2
    // yields the last one and becomes 3; the next call finds 3 out of range and starts again at 0.
    // The range check also covers a list that shrank since the last call and a cursor that wrapped
    // to a negative value.
    if (m_tasks.empty())
        return nullptr;
    if (index < 0 || static_cast<size_t>(index) >= m_tasks.size())
        index = 0;
    IOrxTask *task = m_tasks[static_cast<size_t>(index)];
    index = static_cast<int16_t>(index + 1);
    return task;
}

// Matches on the id alone, which is enough in a per-type list, where ids are unique. The loop
// returns straight after erase because erase invalidates the iterator.
int CTypeTask::RemoveTask(int16_t id)
{
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if ((*it)->GetTaskID() == id) {
            m_tasks.erase(it);
            return 0;
        }
    }
    return -1;
}

// Reads the pair from each listed task, so the tasks in the list must still be alive.
bool CTypeTask::RemoveTaskByPair(const COrxTypeIDPair &pair)
{
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if ((*it)->GetTypeIDPair() == pair) {
            m_tasks.erase(it);
            return true;
        }
    }
    return false;
}

// Compares addresses and reads nothing from the task, so it finds the right entry even when
// another task now holds the same pair.
bool CTypeTask::RemoveTask(const IOrxTask *task)
{
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if (*it == task) {
            m_tasks.erase(it);
            return true;
        }
    }
    return false;
}

bool CTypeTask::Contains(const IOrxTask *task) const
{
    for (IOrxTask *t : m_tasks) {
        if (t == task)
            return true;
    }
    return false;
}

// Does not look for duplicates; callers check Contains first. Running out of memory becomes false
// here, so callers can undo their own table changes.
bool CTypeTask::Append(IOrxTask *task)
{
    try {
        m_tasks.push_back(task);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- singleton

CDispatcherCenter *CDispatcherCenter::m_pDispatcher = nullptr;

// The acquire load pairs with the release store in the setter: a thread that sees the pointer also
// sees the constructed object behind it.
CDispatcherCenter *CDispatcherCenter::instance() { return __atomic_load_n(&m_pDispatcher, __ATOMIC_ACQUIRE); }

void CDispatcherCenter::instance(CDispatcherCenter *dispatcher)
{
    __atomic_store_n(&m_pDispatcher, dispatcher, __ATOMIC_RELEASE);
}

CDispatcherCenter *CDispatcherCenter::create() { return new (std::nothrow) CDispatcherCenter; }

// The first check skips the lock once an instance exists. The second, under the lock, keeps two
// threads that both saw null from each creating one. If allocation fails, null is stored and
// returned, and the next call tries again.
CDispatcherCenter *CDispatcherCenter::LazyInstance()
{
    CDispatcherCenter *d = instance();
    if (d)
        return d;
    Lock();
    d = instance();
    if (!d) {
        d = create();
        instance(d);
    }
    UnLock();
    return d;
}

// Ids start at 1 because 0 means "choose one for me" in RegistOrxTask and "none free" from
// TakeTaskID.
CDispatcherCenter::CDispatcherCenter() : m_nNextTaskID(1) {}

CDispatcherCenter::~CDispatcherCenter()
{
    // Deletes the lists only; the tasks they point to are left alone.
    auto drop = [](const int32_t &, CTypeTask *&list) { delete list; };
    m_typeTable.ForEach(drop);
    m_announcedMsgTable.ForEach(drop);
    m_localMsgTable.ForEach(drop);
    m_remoteMsgTable.ForEach(drop);
}

// ---------------------------------------------------------------- registration

int16_t CDispatcherCenter::TakeTaskID(short type)
{
    // Ids come from one counter shared by all types; one that is taken for this type is
    // passed over, so a wrapped counter never hands out a live id.
    for (int tries = 0; tries < 32765; ++tries) {
        // Ids run from 1 to 32765: after 32765 the counter goes back to 1, since 32765 + 1 reaches
        // the limit. The loop makes as many tries as there are ids, so 0 is returned only when
        // each one is taken for this type.
        int16_t id = m_nNextTaskID;
        m_nNextTaskID = static_cast<int16_t>(id + 1 >= 32766 ? 1 : id + 1);
        if (!m_taskTable.Find(COrxTypeIDPair(type, id)))
            return id;
    }
    return 0;
}

// A caller-chosen id that is already in use for the type is refused before the task is touched. Id
// 0 skips the check, as TakeTaskID looks for a free one.
int CDispatcherCenter::RegistOrxTask(IOrxTask *task, short type, short id, bool init)
{
    if (type == 0 || !task)
        return -1;
    WriteGuard g(m_rwLock);
    if (id != 0 && m_taskTable.Find(COrxTypeIDPair(type, id))) {
        ORX_LOG_ERROR("repeat %d:%d task", type, id);
        return -1;
    }
    return RegistOrxTask_i(task, type, id, init);
}

int CDispatcherCenter::RegistOrxTask_i(IOrxTask *task, short type, short id, bool init)
{
    if (type == 0 || !task)
        return -1;
    if (id == 0) {
        id = TakeTaskID(type);
        if (id == 0) {
            ORX_LOG_ERROR("no free task id, task %p, type %d", static_cast<void *>(task), type);
            return -1;
        }
    }
    // A task registered again under the pair it holds (a parked long connection taken back by
    // another task's thread) is not written to: its own thread reads its pair without this lock.
    if (task->GetTaskType() != type)
        task->SetTaskType(type);
    if (task->GetTaskID() != id)
        task->SetTaskID(id);
    // Init runs after the pair is set, so it can read its type and id, and before the table
    // insert, so a failed Init leaves no entry behind. It runs with the caller's write lock held.
    if (init && task->Init() != 0) {
        ORX_LOG_ERROR("task init failed, task %p, type %d, id %d, errno:%d\n", static_cast<void *>(task), type, id,
                      OrxGetLastError());
        return -1;
    }
    if (m_taskTable.Insert(COrxTypeIDPair(type, id), task) != 0) {
        ORX_LOG_ERROR("find failed, task %p, type %d, id %d, errno:%d", static_cast<void *>(task), type, id,
                      OrxGetLastError());
        // Undoes Init, but only if this call ran it; a task registered with init false was started
        // elsewhere and stays as it is.
        if (init)
            task->Exit_i();
        return -1;
    }
    // Find returns a pointer to the table's slot, so the list is one step further. The list for a
    // type is created with its first task.
    CTypeTask **slot = m_typeTable.Find(type);
    CTypeTask *list = slot ? *slot : nullptr;
    if (!list) {
        list = new (std::nothrow) CTypeTask;
        if (!list || m_typeTable.Insert(type, list) != 0) {
            delete list;
            ORX_LOG_ERROR("bind failed, task %p, type %d, id %d, errno:%d", static_cast<void *>(task), type, id,
                          OrxGetLastError());
            if (init)
                task->Exit_i();
            return -1;
        }
    }
    if (list->Contains(task)) {
        ORX_LOG_ERROR("insert failed, task %p, type %d, id %d, errno:%d", static_cast<void *>(task), type, id,
                      OrxGetLastError());
        return -1;
    }
    if (!list->Append(task)) {
        ORX_LOG_ERROR("insert failed, task %p, type %d, id %d, errno:%d", static_cast<void *>(task), type, id,
                      OrxGetLastError());
        return -1;
    }
    return 0;
}

// Returns null when no task holds the pair. With exit set, the mark is made under the same lock as
// the removal, so a thread that later finds the task gone from the table also finds its Exit call
// marked. Exit itself runs after the lock is released, so it may use methods that take the lock.
IOrxTask *CDispatcherCenter::UnRegistOrxTask(short type, short id, bool exit)
{
    IOrxTask *task;
    {
        WriteGuard g(m_rwLock);
        task = UnRegistOrxTask_i(type, id);
        if (task && exit)
            BeginExitCall_i(task);
    }
    if (task && exit) {
        task->Exit();
        EndExitCall(task);
    }
    return task;
}

// Leaves the task in the table; only its Exit is called. Returns the result of Exit, or
// NOT_REGISTERED if the pointer is not found.
int CDispatcherCenter::ExitRegisteredTask(IOrxTask *task)
{
    {
        WriteGuard g(m_rwLock);
        // Found by the pointer alone: one that is no longer in the table may be gone already
        // and is not read. One that is stays there until it has handled its exit.
        bool found = false;
        m_taskTable.ForEach([&](const COrxTypeIDPair &, IOrxTask *&entry) { found = found || entry == task; });
        if (!task || !found)
            return NOT_REGISTERED;
        BeginExitCall_i(task);
    }
    const int rc = task->Exit();
    EndExitCall(task);
    return rc;
}

// Must be called with m_rwLock held for writing, so the mark and the table state change together.
// Lock order is m_rwLock first, then m_exitCallMutex.
void CDispatcherCenter::BeginExitCall_i(const IOrxTask *task)
{
    std::lock_guard<std::mutex> g(m_exitCallMutex);
    m_exitCalls.insert(task);
}

// Uses the pointer only as a key, because the task may no longer exist once its Exit has returned.
void CDispatcherCenter::EndExitCall(const IOrxTask *task)
{
    {
        std::lock_guard<std::mutex> g(m_exitCallMutex);
        auto it = m_exitCalls.find(task);
        if (it != m_exitCalls.end())
            m_exitCalls.erase(it);
    }
    // Wakes all waiters, since they share one condition and each waits for a different task; those
    // whose task is still marked go back to sleep.
    m_exitCallEnded.notify_all();
}

// Has to run while the task is still intact, because its type and id are read here. It must not be
// called from inside the task's own Exit call: the mark goes only after that call returns, so the
// wait would never end.
void CDispatcherCenter::LeaveBeforeDelete(IOrxTask *task)
{
    {
        WriteGuard g(m_rwLock);
        // Only our own entry: a task whose registration was refused must not remove the holder.
        if (FindOrxTask(task->GetTaskType(), task->GetTaskID()) == task)
            UnRegistOrxTask_i(task->GetTaskType(), task->GetTaskID());
        // A task that bound message types after it left the table (its thread still draining
        // the queue) is still in their lists: it goes from them by its address, not its pair,
        // which a newer task may hold.
        auto unbind = [task](const int32_t &, CTypeTask *&list) {
            // Returning true tells EraseIf to drop the table entry, so the list is deleted first
            // and only when its last task has gone.
            list->RemoveTask(task);
            if (!list->empty())
                return false;
            delete list;
            return true;
        };
        m_announcedMsgTable.EraseIf(unbind);
        m_localMsgTable.EraseIf(unbind);
    }
    // Whoever took the task out before us marked its Exit call under the same lock: wait for
    // that call to end before the task's memory goes.
    std::unique_lock<std::mutex> g(m_exitCallMutex);
    if (m_exitCalls.count(task) == 0)
        return;
    // Counts only callers that really have to wait. wait() gives up the mutex while asleep, which
    // lets EndExitCall remove the mark and GetTasksWaitingToLeave read the count.
    ++m_nLeaveWaiters;
    m_exitCallEnded.wait(g, [&] { return m_exitCalls.count(task) == 0; });
    --m_nLeaveWaiters;
}

int CDispatcherCenter::GetTasksWaitingToLeave()
{
    std::lock_guard<std::mutex> g(m_exitCallMutex);
    return m_nLeaveWaiters;
}

// Needs the write lock. The task must still be alive, since unbinding its message types reads
// pairs from the tasks themselves.
IOrxTask *CDispatcherCenter::UnRegistOrxTask_i(short type, short id)
{
    COrxTypeIDPair key(type, id);
    IOrxTask **found = m_taskTable.Find(key);
    if (!found)
        return nullptr;
    // Copies the pointer out first, because found points into the table and is no longer valid
    // after the Erase below.
    IOrxTask *task = *found;
    // An emptied per-type list stays in m_typeTable for the next task of that type; GetTask
    // returns null for it meanwhile.
    if (CTypeTask **list = m_typeTable.Find(type))
        (*list)->RemoveTask(id);
    UnRegMsgType(key);
    m_listeners.erase(task);
    m_taskTable.Erase(key);
    return task;
}

// Empty lists are removed, not kept: FindMsgTypeTasks stops at the first table that has the type,
// so an empty list there would hide tasks in the later tables.
void CDispatcherCenter::UnRegMsgType(const COrxTypeIDPair &pair)
{
    auto unbind = [&pair](const int32_t &, CTypeTask *&list) {
        list->RemoveTaskByPair(pair);
        if (!list->empty())
            return false;
        delete list;
        return true;
    };
    m_announcedMsgTable.EraseIf(unbind);
    m_localMsgTable.EraseIf(unbind);
    // Remote types go by the peer task's own list (peers are few, their lists may be long).
    for (const auto &entry : m_remoteByTask) {
        if (entry.first->GetTypeIDPair() == pair) {
            // This erases the entry the loop stands on, so the loop has to end right after it.
            UnBindRemoteMsgTypes_i(entry.first);
            break;
        }
    }
}

// A type bound by one of this node's own tasks is refused, so peers serve only what is not handled
// here at the time of binding. Binding the same task twice returns 0 and adds nothing, which keeps
// m_nRemoteBindings exact.
int CDispatcherCenter::BindRemoteMsgType_i(int32_t msgType, IOrxTask *task)
{
    if (!task || m_announcedMsgTable.Find(msgType) || m_localMsgTable.Find(msgType))
        return -1;
    CTypeTask **slot = m_remoteMsgTable.Find(msgType);
    CTypeTask *list = slot ? *slot : nullptr;
    if (!list) {
        list = new (std::nothrow) CTypeTask;
        if (!list || m_remoteMsgTable.Insert(msgType, list) != 0) {
            delete list;
            return -1;
        }
    }
    if (list->Contains(task))
        return 0;
    if (list->Append(task)) {
        // m_remoteByTask is the reverse index used for unbinding. If it cannot grow, the task is
        // taken back out of the list, so the two never disagree, and a list left empty is dropped
        // below.
        try {
            m_remoteByTask[task].push_back(msgType);
            ++m_nRemoteBindings;
            return 0;
        } catch (const std::bad_alloc &) {
            list->RemoveTask(task);
        }
    }
    if (list->empty()) {
        m_remoteMsgTable.Erase(msgType);
        delete list;
    }
    return -1;
}

// Walks the task's own type list instead of the whole remote table. A task bound to three types
// gives count 3, and the total falls by 3. The task is only a key here and is not read.
size_t CDispatcherCenter::UnBindRemoteMsgTypes_i(const IOrxTask *task)
{
    auto it = m_remoteByTask.find(task);
    if (it == m_remoteByTask.end())
        return 0;
    const size_t count = it->second.size();
    for (int32_t msgType : it->second) {
        CTypeTask **slot = m_remoteMsgTable.Find(msgType);
        if (!slot)
            continue;
        CTypeTask *list = *slot;
        list->RemoveTask(task);
        if (list->empty()) {
            m_remoteMsgTable.Erase(msgType);
            delete list;
        }
    }
    m_nRemoteBindings -= count;
    m_remoteByTask.erase(it);  // the list's memory goes with it
    return count;
}

// Listeners get a notice each time RegMsgType announces types. UnRegistOrxTask_i drops a task from
// the set by itself.
void CDispatcherCenter::AddRegMsgTypeListener(IOrxTask *task)
{
    if (task)
        m_listeners.insert(task);
}

void CDispatcherCenter::RemoveRegMsgTypeListener(IOrxTask *task) { m_listeners.erase(task); }

// The key is the task's pair at this moment. Detached tasks are outside m_taskTable, so rotation
// and the task lists pass them over; only PostOrxMsgToTask falls back to them.
int CDispatcherCenter::AddDetachedTask(IOrxTask *task)
{
    if (!task)
        return -1;
    return m_detachedTable.Insert(task->GetTypeIDPair(), task);
}

int CDispatcherCenter::RemoveDetachedTask(const COrxTypeIDPair &pair) { return m_detachedTable.Erase(pair) ? 0 : -1; }

IOrxTask *CDispatcherCenter::FindDetachedTask(const COrxTypeIDPair &pair)
{
    IOrxTask **found = m_detachedTable.Find(pair);
    return found ? *found : nullptr;
}

// ---------------------------------------------------------------- lookups

IOrxTask *CDispatcherCenter::FindOrxTask(short type, short id)
{
    // Takes no lock, so that callers already holding either side of m_rwLock can use it.
    IOrxTask **found = m_taskTable.Find(COrxTypeIDPair(type, id));
    return found ? *found : nullptr;
}

// The lock covers the lookup only; it does not keep the returned task registered or alive.
IOrxTask *CDispatcherCenter::GetOrxTask(short type, short id)
{
    ReadGuard g(m_rwLock);
    return FindOrxTask(type, id);
}

void CDispatcherCenter::GetOrxTaskList(std::vector<IOrxTask *> &tasks)
{
    tasks.clear();
    ReadGuard g(m_rwLock);
    m_taskTable.ForEach([&tasks](const COrxTypeIDPair &, IOrxTask *&task) { tasks.push_back(task); });
}

// Same snapshot as GetOrxTaskList, for callers that already hold the lock.
void CDispatcherCenter::GetOrxTaskList_i(std::vector<IOrxTask *> &tasks)
{
    tasks.clear();
    m_taskTable.ForEach([&tasks](const COrxTypeIDPair &, IOrxTask *&task) { tasks.push_back(task); });
}

// Copies the list, so the caller can go through it without the lock. An unknown type gives an
// empty result.
void CDispatcherCenter::GetOrxTaskListByType(std::vector<IOrxTask *> &tasks, short type)
{
    tasks.clear();
    ReadGuard g(m_rwLock);
    if (CTypeTask **list = m_typeTable.Find(type))
        tasks = (*list)->tasks();
}

// Lists announced types only; those registered with announce false stay out of it.
void CDispatcherCenter::GetRegMsgTypeList(ORX_CODEC::COrxList<int> &types)
{
    types.clear();
    ReadGuard g(m_rwLock);
    m_announcedMsgTable.ForEach([&types](const int32_t &msgType, CTypeTask *&) { types.push_back(msgType); });
}

// ---------------------------------------------------------------- posting

int CDispatcherCenter::PostCtrlMsgToTask(CAsyncCtrlMsg *msg, short type, short id, bool append)
{
    IOrxTask *task = FindOrxTask(type, id);
    return task ? task->PostOrxMessage(msg, append) : -1;
}

// Takes the next task in the type's rotation and moves index on, even if the post then fails.
int CDispatcherCenter::PostCtrlMsgToTypeTask(CAsyncCtrlMsg *msg, short type, int16_t &index, bool append)
{
    CTypeTask **list = m_typeTable.Find(type);
    IOrxTask *task = list ? (*list)->GetTask(index) : nullptr;
    return task ? task->PostOrxMessage(msg, append) : -1;
}

int CDispatcherCenter::PostOrxMsgToTask(COrxMsg *msg, short type, short id, bool append)
{
    // A registered task wins over a parked one with the same pair.
    IOrxTask *task = FindOrxTask(type, id);
    if (!task) {
        // A node whose long connection is down: its parked service queues until it is back.
        IOrxTask **parked = m_detachedTable.Find(COrxTypeIDPair(type, id));
        task = parked ? *parked : nullptr;
    }
    return task ? task->PostOrxMessage(msg, append) : -1;
}

int CDispatcherCenter::PostOrxMsgToTypeTask(COrxMsg *msg, short type, int16_t &index, bool append)
{
    CTypeTask **list = m_typeTable.Find(type);
    IOrxTask *task = list ? (*list)->GetTask(index) : nullptr;
    return task ? task->PostOrxMessage(msg, append) : -1;
}

// The first table that has the type decides, so a peer gets the message only when none of this
// node's tasks binds it. A remote binding made before a local one stays in its table but is passed
// over.
CTypeTask *CDispatcherCenter::FindMsgTypeTasks(int32_t msgType)
{
    if (CTypeTask **list = m_announcedMsgTable.Find(msgType))
        return *list;
    if (CTypeTask **list = m_localMsgTable.Find(msgType))
        return *list;
    if (CTypeTask **list = m_remoteMsgTable.Find(msgType))
        return *list;
    return nullptr;
}

// The read lock is held through the post, so the chosen task cannot be unregistered between lookup
// and delivery.
int CDispatcherCenter::SendOrxMessageByMsgType(COrxMsg *msg, int16_t &index, bool append)
{
    if (!msg)
        return -1;
    ReadGuard g(m_rwLock);
    CTypeTask *list = FindMsgTypeTasks(msg->GetMsgType());
    IOrxTask *task = list ? list->GetTask(index) : nullptr;
    return task ? task->PostOrxMessage(msg, append) : -1;
}

// Takes the first task other than the excluded one, without rotation. If A alone announces the
// type and B binds it locally, a message excluding A goes to B. A failed post ends the search; no
// second task is tried.
int CDispatcherCenter::SendOrxMessageByMsgTypeExcept(COrxMsg *msg, const IOrxTask *except, bool append)
{
    if (!msg)
        return -1;
    ReadGuard g(m_rwLock);
    // The tables in FindMsgTypeTasks' order, each looked through: the sender may be the only
    // task of the first one that binds the type.
    const int32_t type = msg->GetMsgType();
    CTypeTask **lists[] = {m_announcedMsgTable.Find(type), m_localMsgTable.Find(type), m_remoteMsgTable.Find(type)};
    for (CTypeTask **list : lists) {
        if (!list)
            continue;
        for (IOrxTask *task : (*list)->tasks())
            if (task != except)
                return task->PostOrxMessage(msg, append) == 0 ? 0 : -1;
    }
    return -1;
}

// ---------------------------------------------------------------- routing

namespace {

// A full copy: length, type, local word, both addresses and body.
COrxMsg *CopyOrxMsg(const COrxMsg *msg)
{
    // Returns null if no message can be allocated. The caller owns the copy.
    unsigned body = msg->GetBodyLen();
    COrxMsg *copy = ORX::NewOrxMsg(body);
    if (!copy)
        return nullptr;
    copy->SetMsgType(msg->GetMsgType());
    copy->SetLocalPtr(msg->GetLocalPtr());
    copy->SetSrcMsgAddr(msg->GetSrcMsgAddr());
    copy->SetDesMsgAddr(msg->GetDesMsgAddr());
    if (body)
        std::memcpy(copy->GetMessageBodyPtr(), msg->GetMessageBodyPtr(), body);
    return copy;
}

} // namespace

// A task on this node is addressed by the task pair. For another node the node pair serves as the
// key instead, finding the task registered here under that node's type and id; the task part stays
// in the message.
int CDispatcherCenter::PostOrxMsgToAddress_i(COrxMsg *msg, bool append)
{
    const COrxMsg::COrxMsgAddr &dest = msg->GetDesMsgAddr();
    if (COrxNodeState::IsOwnNode(dest.m_nNodeType, dest.m_nNodeID))
        return PostOrxMsgToTask(msg, dest.m_nTaskType, dest.m_nTaskID, append);
    return PostOrxMsgToTask(msg, dest.m_nNodeType, dest.m_nNodeID, append);
}

// Node id -1 broadcasts, node type 0 goes by message type, and a complete address goes to one
// exact task. Otherwise the message rotates over a type: with node (5, 0) not our own, index picks
// among the tasks of type 5. Results are reduced to 0 or -1.
int CDispatcherCenter::RouteOrxMessage(COrxMsg *msg, int16_t &index, bool append, const void *from)
{
    if (!msg)
        return -1;
    const COrxMsg::COrxMsgAddr &dest = msg->GetDesMsgAddr();
    if (dest.m_nNodeID == -1)
        return BroadcastOrxMessage(msg, append, from);
    if (dest.m_nNodeType == 0)
        return SendOrxMessageByMsgType(msg, index, append) == 0 ? 0 : -1;
    const bool local = COrxNodeState::IsOwnNode(dest.m_nNodeType, dest.m_nNodeID);
    // Taken only here because the two branches above call methods that take the lock themselves.
    ReadGuard g(m_rwLock);
    if (dest.m_nNodeID != 0 && dest.m_nTaskType != 0 && dest.m_nTaskID != 0) {
        // PostOrxMsgToAddress_i with the node already told apart.
        const int rc = local ? PostOrxMsgToTask(msg, dest.m_nTaskType, dest.m_nTaskID, append)
                             : PostOrxMsgToTask(msg, dest.m_nNodeType, dest.m_nNodeID, append);
        return rc == 0 ? 0 : -1;
    }
    const short type = local ? dest.m_nTaskType : dest.m_nNodeType;
    return PostOrxMsgToTypeTask(msg, type, index, append) == 0 ? 0 : -1;
}

// Returns 0 even if some or all receivers were missed; failures are only logged. The caller must
// not use msg afterwards.
int CDispatcherCenter::BroadcastOrxMessage(COrxMsg *msg, bool append, const void *from)
{
    if (!msg)
        return 0;
    const ORX::COrxMsgOwner original(msg);  // a broadcast always consumes the message
    std::vector<IOrxTask *> tasks;
    GetOrxTaskListByType(tasks, msg->GetDesMsgAddr().m_nNodeType);
    for (IOrxTask *task : tasks) {
        ORX::COrxMsgOwner copy(CopyOrxMsg(msg));
        // A failed copy costs only this receiver its message; the rest are still served.
        if (!copy)
            continue;
        // Replaces the broadcast id -1 with the receiver's own. For tasks 3 and 8 of the node
        // type, two copies go out, addressed to node ids 3 and 8.
        copy->GetDesMsgAddr().m_nNodeID = task->GetTaskID();
        int rc;
        {
            // Locked for each post separately, so registrations can get in between receivers. The
            // task is looked up again by address, and one removed since the snapshot ends in the
            // warning below.
            ReadGuard g(m_rwLock);
            rc = PostOrxMsgToAddress_i(copy.get(), append);
        }
        if (rc == 0) {
            copy.release();  // the receiver owns it now
            continue;
        }
        ORX_LOG_WARNING("%p Failed to send mm2 broadcast message(0x%08x) to Node(%d_%d)", from,
                        static_cast<unsigned>(copy->GetMsgType()), copy->GetDesMsgAddr().m_nNodeType,
                        copy->GetDesMsgAddr().m_nNodeID);
    }
    return 0;
}

// ---------------------------------------------------------------- message types

namespace {

// The registered-message-type notice: a count and the types, each 32-bit big-endian.
COrxMsg *MakeRegMsgTypeNotice(const ORX_CODEC::COrxList<int> &types)
{
    // Types 1 and 256 give a 12-byte body: 00 00 00 02, 00 00 00 01, 00 00 01 00. An empty list
    // gives the four count bytes alone.
    unsigned n = types.size();
    COrxMsg *msg = ORX::NewOrxMsg(4 + 4 * n);
    if (!msg)
        return nullptr;
    msg->SetMsgType(CDispatcherCenter::REG_MSG_TYPE_NOTICE);
    char *p = msg->GetMessageBodyPtr();
    uint32_t be = htonl(n);
    std::memcpy(p, &be, 4);
    p += 4;
    for (int t : types) {
        be = htonl(static_cast<uint32_t>(t));
        std::memcpy(p, &be, 4);
        p += 4;
    }
    return msg;
}

} // namespace

// The announce flag chooses both the table and whether listeners are told. One type that cannot be
// bound is logged and skipped, and the others are still bound. Binding a type again for the same
// task changes nothing.
void CDispatcherCenter::RegMsgType(ORX_CODEC::COrxList<int> &types, IOrxTask *task, bool announce)
{
    if (!task)
        return;
    WriteGuard g(m_rwLock);
    TypeTable &table = announce ? m_announcedMsgTable : m_localMsgTable;
    for (int msgType : types) {
        CTypeTask **slot = table.Find(msgType);
        CTypeTask *list = slot ? *slot : nullptr;
        if (!list) {
            list = new (std::nothrow) CTypeTask;
            if (!list || table.Insert(msgType, list) != 0) {
                delete list;
                ORX_LOG_ERROR("bind msg type %d failed, task %p, errno:%d", msgType, static_cast<void *>(task),
                              OrxGetLastError());
                continue;
            }
        }
        if (!list->Contains(task) && !list->Append(task)) {
            ORX_LOG_ERROR("bind msg type %d failed, task %p, errno:%d", msgType, static_cast<void *>(task),
                          OrxGetLastError());
            // True only if the list was created just now; left in place, it would hide the tables
            // searched after this one.
            if (list->empty()) {
                table.Erase(msgType);
                delete list;
            }
        }
    }
    if (!announce)
        return;
    for (IOrxTask *listener : m_listeners) {
        // Each listener needs its own message, because a successful post hands it over. The notice
        // carries the types of this call, not the whole table. A refused one is still ours and is
        // freed.
        COrxMsg *notice = MakeRegMsgTypeNotice(types);
        if (notice && listener->PostOrxMessage(notice, true) != 0)
            ORX::FreeOrxMsg(notice);
    }
}

// ---------------------------------------------------------------- exit

int CDispatcherCenter::Exit()
{
    ORX_LOG_FINE("Enter dispatcher::Exit()!");
    std::vector<COrxTypeIDPair> pairs;
    {
        ReadGuard g(m_rwLock);
        // Collects the pairs first, since UnRegistOrxTask takes the write lock and erases from the
        // table being walked. A pair that has gone by its turn is simply not found.
        m_taskTable.ForEach([&pairs](const COrxTypeIDPair &, IOrxTask *&task) { pairs.push_back(task->GetTypeIDPair()); });
    }
    for (const COrxTypeIDPair &pair : pairs)
        UnRegistOrxTask(pair.m_nTaskType, pair.m_nTaskID, true);
    WriteGuard g(m_rwLock);
    // Parked tasks are not in m_taskTable, so the loop above misses them. They get Exit_i
    // directly, under the lock and without an exit mark.
    m_detachedTable.ForEach([](const COrxTypeIDPair &, IOrxTask *&task) { task->Exit_i(); });
    m_detachedTable.Clear();
    return 0;
}
