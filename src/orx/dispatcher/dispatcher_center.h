// The process-wide registry and router of tasks. Tasks are registered under (task type,
// task id); the dispatcher finds them by that pair, keeps each type's tasks in a list, binds
// message types to the tasks that handle them and picks among candidates round robin with an
// index the sender keeps. It tells listeners when message types are announced, keeps detached
// tasks that must still be stopped, and stops every task when the node exits.
//
// One read-write lock (not recursive) guards it all. The public operations take it
// themselves (EXCLUDES); the inner operations expect the caller to hold it for reading
// (REQUIRES_SHARED) or writing (REQUIRES), as the thread task, the service base and the
// connection services do around them with COrxDispatcherReadGuard/WriteGuard on GetRWLock().
// The clang thread-safety build checks these contracts.
// A task's PostOrxMessage runs under the read lock and must not take the dispatcher's lock.
#ifndef ORX_DISPATCHER_DISPATCHER_CENTER_H_
#define ORX_DISPATCHER_DISPATCHER_CENTER_H_

#include "orx/base/orx_export.h"

#include <ace/Guard_T.h>
#include <ace/RW_Thread_Mutex.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "orx/base/orx_thread_annotations.h"
#include "orx/codec/orx_codec/orx_list.h"
#include "orx/dispatcher/orx_chain_table.h"
#include "orx/msg/orx_task.h"

class CAsyncCtrlMsg;
class COrxMsg;

// Guards of the dispatcher's lock for platform code that calls the inner operations; the
// clang thread-safety build checks that the inner operations run under them.
typedef COrxReadGuard COrxDispatcherReadGuard;
typedef COrxWriteGuard COrxDispatcherWriteGuard;

// The tasks of one task type or of one message type, in the order they were added.
class ORX_API CTypeTask {
public:
    // Round robin: an index that is negative or past the end restarts at 0; the task at the
    // index is chosen and the index moves on. Null (index unchanged) when empty.
    IOrxTask *GetTask(int16_t &index);
    // Removes the first task whose task id is id: 0, or -1 when none.
    int RemoveTask(int16_t id);
    // Removes the first task whose own (type, id) is the pair: true when one was removed.
    bool RemoveTaskByPair(const COrxTypeIDPair &pair);
    // Removes the task itself: true when it was there.
    bool RemoveTask(const IOrxTask *task);
    bool Contains(const IOrxTask *task) const;
    // false when memory is short.
    bool Append(IOrxTask *task);

    size_t size() const { return m_tasks.size(); }
    bool empty() const { return m_tasks.empty(); }
    IOrxTask *at(size_t i) const { return m_tasks[i]; }
    const std::vector<IOrxTask *> &tasks() const { return m_tasks; }

private:
    std::vector<IOrxTask *> m_tasks;
};

class ORX_API CDispatcherCenter {
public:
    // Message type of the registered-message-type notice.
    enum { REG_MSG_TYPE_NOTICE = 30 };

    static CDispatcherCenter *instance();
    static void instance(CDispatcherCenter *dispatcher);
    // A new dispatcher (not made the singleton); null when memory is short.
    static CDispatcherCenter *create();
    // The singleton, made on first use under the global singleton mutex.
    static CDispatcherCenter *LazyInstance();

    CDispatcherCenter();
    ~CDispatcherCenter();
    CDispatcherCenter(const CDispatcherCenter &) = delete;
    CDispatcherCenter &operator=(const CDispatcherCenter &) = delete;

    COrxRWLock &GetRWLock() RETURN_CAPABILITY(m_rwLock) { return m_rwLock; }

    // Public operations: each takes the lock itself.

    // Registers task under (type, id); id 0 takes the next free id of the type. With init the
    // task's Init runs first. 0, or -1: the task stays the caller's.
    int RegistOrxTask(IOrxTask *task, short type, short id, bool init) EXCLUDES(m_rwLock);
    // Removes the task of (type, id) from every table; with exit its Exit runs after the lock
    // is released, while the task's thread cannot delete it (see LeaveBeforeDelete). The task,
    // or null; after an exit the caller must not use it.
    IOrxTask *UnRegistOrxTask(short type, short id, bool exit) EXCLUDES(m_rwLock);
    // Exits task only while the table still holds it (found by the pointer, never read before),
    // and leaves it registered until it has handled the exit: for a holder of a raw task pointer
    // whose task may have left (and been deleted) on its own, as when the node's exit stopped it
    // first. Linear in the number of tasks.
    // The task's thread does not delete it while the call runs. The Exit result, or
    // NOT_REGISTERED when the task was no longer registered (it is not touched).
    enum { NOT_REGISTERED = -2 };
    int ExitRegisteredTask(IOrxTask *task) EXCLUDES(m_rwLock);
    // Called by a task's own thread right before the task is deleted: takes it out of every
    // table (also while the node exits) and waits until no Exit call on it that the dispatcher
    // started is still running. After it returns nobody reaches the task through the dispatcher.
    void LeaveBeforeDelete(IOrxTask *task) EXCLUDES(m_rwLock);
    // Task threads waiting in LeaveBeforeDelete for an Exit call to end.
    int GetTasksWaitingToLeave();
    IOrxTask *GetOrxTask(short type, short id) EXCLUDES(m_rwLock);
    void GetOrxTaskList(std::vector<IOrxTask *> &tasks) EXCLUDES(m_rwLock);
    void GetOrxTaskListByType(std::vector<IOrxTask *> &tasks, short type) EXCLUDES(m_rwLock);
    // Posts msg to a task bound to its message type (announced first, then local), round
    // robin with the caller's index. -1 when none is bound or the post failed.
    int SendOrxMessageByMsgType(COrxMsg *msg, int16_t &index, bool append) EXCLUDES(m_rwLock);
    // Posts msg to the first task bound to its message type that is not except (announced, then
    // local, then remote bindings): for an answer whose sender is itself bound to the type. -1
    // when there is none or the post failed.
    int SendOrxMessageByMsgTypeExcept(COrxMsg *msg, const IOrxTask *except, bool append) EXCLUDES(m_rwLock);
    // The router: the one place that turns a destination address into a task. In order:
    //   node id -1         broadcast: a copy to every task of the node type (msg is freed; 0);
    //   node type 0        by message type (SendOrxMessageByMsgType);
    //   full address       to the task: (task type, task id) on this node, else the
    //                      connection task (node type, node id) that leads to that node;
    //   otherwise          round robin with the caller's index over the task type (this
    //                      node) or the node type (another node).
    // "This node" is COrxNodeState::IsOwnNode. 0 when delivered (the receiver owns msg), -1
    // otherwise (msg stays the caller's). from only names the sender in the log.
    int RouteOrxMessage(COrxMsg *msg, int16_t &index, bool append, const void *from = nullptr) EXCLUDES(m_rwLock);
    // The broadcast branch of RouteOrxMessage.
    int BroadcastOrxMessage(COrxMsg *msg, bool append, const void *from = nullptr) EXCLUDES(m_rwLock);
    // Binds each type of the list to task; with announce, tells every listener.
    void RegMsgType(ORX_CODEC::COrxList<int> &types, IOrxTask *task, bool announce) EXCLUDES(m_rwLock);
    // Stops every task (registered and detached). 0.
    int Exit() EXCLUDES(m_rwLock);

    // Inner operations: the caller holds the lock (read or write as noted).

    int PostCtrlMsgToTask(CAsyncCtrlMsg *msg, short type, short id, bool append) REQUIRES_SHARED(m_rwLock);            // read
    int PostCtrlMsgToTypeTask(CAsyncCtrlMsg *msg, short type, int16_t &index, bool append) REQUIRES_SHARED(m_rwLock);  // read
    int PostOrxMsgToTask(COrxMsg *msg, short type, short id, bool append) REQUIRES_SHARED(m_rwLock);                   // read
    int PostOrxMsgToTypeTask(COrxMsg *msg, short type, int16_t &index, bool append) REQUIRES_SHARED(m_rwLock);         // read
    IOrxTask *FindOrxTask(short type, short id) REQUIRES_SHARED(m_rwLock);                                             // read
    // Every registered task in table order (as GetOrxTaskList, for a caller holding the lock).
    void GetOrxTaskList_i(std::vector<IOrxTask *> &tasks) REQUIRES_SHARED(m_rwLock);                                   // read
    int RegistOrxTask_i(IOrxTask *task, short type, short id, bool init) REQUIRES(m_rwLock);                    // write
    IOrxTask *UnRegistOrxTask_i(short type, short id) REQUIRES(m_rwLock);                                       // write
    void UnRegMsgType(const COrxTypeIDPair &pair) REQUIRES(m_rwLock);                                           // write
    void AddRegMsgTypeListener(IOrxTask *task) REQUIRES(m_rwLock);                                              // write
    void RemoveRegMsgTypeListener(IOrxTask *task) REQUIRES(m_rwLock);                                           // write
    int AddDetachedTask(IOrxTask *task) REQUIRES(m_rwLock);                                                     // write
    int RemoveDetachedTask(const COrxTypeIDPair &pair) REQUIRES(m_rwLock);                                      // write
    IOrxTask *FindDetachedTask(const COrxTypeIDPair &pair) REQUIRES_SHARED(m_rwLock);                           // read
    // Takes the read lock itself: every message type of the announced table, in table order.
    void GetRegMsgTypeList(ORX_CODEC::COrxList<int> &types) EXCLUDES(m_rwLock);
    // Types a peer node announced, served through its long-connection service: a send by type
    // finds them after every local binding. -1 when a local task serves the type (a peer never
    // takes one over); 0 when bound (already bound counts).
    int BindRemoteMsgType_i(int32_t msgType, IOrxTask *task) REQUIRES(m_rwLock);                               // write
    // Unbinds every remote type bound to the task, in time proportional to its own list; the
    // number unbound.
    size_t UnBindRemoteMsgTypes_i(const IOrxTask *task) REQUIRES(m_rwLock);                                     // write
    // Remote bindings of all peers together (a caller bounds what peers may add).
    size_t GetRemoteBindingCount_i() const REQUIRES_SHARED(m_rwLock) { return m_nRemoteBindings; }              // read

    // The id the next registration with id 0 tries first (1 to 32765).
    int16_t GetNextTaskID() EXCLUDES(m_rwLock)
    {
        COrxReadGuard g(m_rwLock);
        return m_nNextTaskID;
    }
    void SetNextTaskID(int16_t id) EXCLUDES(m_rwLock)
    {
        COrxWriteGuard g(m_rwLock);
        m_nNextTaskID = (id >= 1 && id <= 32765) ? id : 1;
    }

private:
    typedef COrxChainTable<COrxTypeIDPair, IOrxTask *, COrxTypeIDPairBucket> TaskTable;
    typedef COrxChainTable<int32_t, CTypeTask *, COrxIntKeyBucket> TypeTable;

    int16_t TakeTaskID(short type) REQUIRES(m_rwLock);
    // Posts to the task of the full address: local or through the node's connection task.
    int PostOrxMsgToAddress_i(COrxMsg *msg, bool append) REQUIRES_SHARED(m_rwLock);
    CTypeTask *FindMsgTypeTasks(int32_t msgType) REQUIRES_SHARED(m_rwLock);
    // An Exit call on a task found in the table: marked under the write lock, so the task's
    // thread (which leaves under that lock before it deletes the task) sees it; ended after
    // the call.
    void BeginExitCall_i(const IOrxTask *task) REQUIRES(m_rwLock);
    void EndExitCall(const IOrxTask *task);

    static CDispatcherCenter *m_pDispatcher;

    COrxRWLock m_rwLock;
    // State below is guarded by m_rwLock.
    TaskTable m_taskTable GUARDED_BY(m_rwLock);
    TypeTable m_typeTable GUARDED_BY(m_rwLock);
    TypeTable m_announcedMsgTable GUARDED_BY(m_rwLock);
    TypeTable m_localMsgTable GUARDED_BY(m_rwLock);
    TypeTable m_remoteMsgTable GUARDED_BY(m_rwLock);
    // Each peer task's own remote types, so unbinding it does not scan the whole table.
    std::unordered_map<const IOrxTask *, std::vector<int32_t>> m_remoteByTask GUARDED_BY(m_rwLock);
    size_t m_nRemoteBindings GUARDED_BY(m_rwLock) = 0;
    std::set<IOrxTask *> m_listeners GUARDED_BY(m_rwLock);
    TaskTable m_detachedTable GUARDED_BY(m_rwLock);
    int16_t m_nNextTaskID GUARDED_BY(m_rwLock);

    // Exit calls in flight, by task, and the threads waiting for them; guarded by
    // m_exitCallMutex, which ranks below m_rwLock (never held while m_rwLock is taken).
    std::mutex m_exitCallMutex;
    std::condition_variable m_exitCallEnded;
    std::multiset<const IOrxTask *> m_exitCalls;
    int m_nLeaveWaiters = 0;
};

// errno when it is not 0, else the system's last error (the value logged after "errno:").
ORX_API int OrxGetLastError();

#endif
