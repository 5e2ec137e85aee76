// A task that owns one thread, one message queue (its subclass's), a timer manager driven by
// the timer driver's ticks, a cached current time and the watchdog monitor protocol.
//
// Life: registered with the dispatcher (type and id set) -> Init starts the thread -> on the
// thread: message-type query, OnInit, OnRun until the exit message -> OnExit -> the thread
// unregisters from the timer driver and deletes the task. Whoever calls Exit or SyncExit must
// not use the task afterwards.
//
// Everything but posting, sending and Exit runs on the task's own thread.
#ifndef ORX_ORX_THREAD_TASK_H_
#define ORX_ORX_THREAD_TASK_H_

#include "orx/base/orx_export.h"

#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstdint>

#include "orx/log/orx_log_rate.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/msg/orx_msg.h"
#include "orx/msg/orx_msg_queue.h"
#include "orx/msg/orx_task.h"
#include "orx/service/orx_timer.h"

class CConfigureChangeMessage;
class COrxConnectInfo;

// Task types and ids the kernel itself uses.
enum {
    ORX_LOG_TASK_TYPE = 0,
    ORX_MONITOR_TASK_TYPE = 10,
    ORX_MONITOR_TASK_ID = 1
};

// The message-type query a task answers when its thread starts.
enum { ORX_MSG_TYPE_QUERY = 7 };

class ORX_API COrxThreadTask : public IOrxTask {
public:
    COrxThreadTask();
    ~COrxThreadTask() override;

    // Starts the thread (detached) and returns without waiting for its OnInit. 0 or -1.
    int Init() override;
    // Tells the task to exit (asynchronously; while the node exits, synchronously for at most
    // 6 seconds) and deactivates its queue.
    int Exit() override;
    int Exit_i() override;

    int PostOrxMessage(CSynchCtrlMsg *msg, bool append) override;
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool append) override;
    int PostOrxMessage(COrxMsg *msg, bool append) override;

    int SetTimer(COrxServiceTimerHandler *handler, unsigned int ticks, bool repeat) override;
    // Ticks go only to a task with a timer scheduled or lines waiting in its thread's log
    // agent; one that sleeps through ticks reads the clock for each block it handles instead.
    bool WantsTimerTick() override;
    int CancelTimer(COrxServiceTimerHandler *handler) override;
    void ResetTimerInterval(COrxServiceTimerHandler *handler, unsigned int ticks) override;

    // Exit and wait (at most 6 seconds) until the task has handled it.
    virtual int SyncExit();

    // The task's cached time: kept by the ticks, or read from the clock the first time it is
    // asked for in a block handled without ticks.
    int64_t GetCurTime() const;
    unsigned long GetTaskThreadID();
    void SetTaskThreadID(unsigned long id);
    uint32_t GetTickCount() const { return m_nTickCount; }

    // Task threads started and not yet ended (the node's Exit waits for them).
    static int GetLiveThreadCount() { return s_nLiveThreads.load(std::memory_order_acquire); }

    // Sends to other tasks by the destination address through the dispatcher's router
    // (CDispatcherCenter::RouteOrxMessage). 0 when delivered (the receiver owns the message),
    // -1 otherwise.
    int SendOrxMessage(COrxMsg *msg, bool append = true);
    // A copy to every task of the destination node type; msg is always freed. 0.
    int SendBroadcastOrxMessage(COrxMsg *msg, bool append = true);
    // A control message to the task (type, id); -1 when there is none.
    int SendOrxMessage(CAsyncCtrlMsg *msg, const COrxTypeIDPair &pair, bool append = true);
    // A control message to one task of the type, round robin with the caller's index.
    int SendOrxMessage(CAsyncCtrlMsg *msg, short type, int16_t &index, bool append = true);

    // Waits up to timeoutMsec until every task thread that has handled its exit message has
    // finished (its last log line written, the task deleted). true when none is left.
    static bool WaitForExitingThreads(unsigned int timeoutMsec);

    // The registration retry timer fired: register with the monitor again.
    int OnTimeOut(COrxServiceTimerHandlerUpCaller<COrxThreadTask> *timer);

    // Hooks, run on the task's own thread. An OnCtrlMsg override passes the codes it does not
    // handle on to this class's; -1 ends the run loop.
    virtual int OnInit();
    virtual int OnExit();
    virtual int OnCtrlMsg(CAsyncCtrlMsg *msg);
    virtual int OnRun() { return 0; }
    virtual int OnOrxServiceMessage(COrxMsg *msg)
    {
        (void)msg;
        return 0;
    }
    virtual int ProcessMessage(COrxMsgBlock &block);
    virtual void OnConfigureChange(CConfigureChangeMessage *change) { (void)change; }
    virtual void OnConnected(const COrxConnectInfo &info) { (void)info; }
    virtual void OnDisConnected(const COrxConnectInfo &info) { (void)info; }
    virtual unsigned int OnGetThreadSatckSize() { return 2097152; }

protected:
    // Queue operations of the subclass; the _i forms are for a caller holding the queue mutex.
    virtual void Deactivate() = 0;
    virtual void Deactivate_i() = 0;
    virtual void MsgQueMutexAcquire() = 0;
    virtual void MsgQueMutexRelease() = 0;
    virtual int EncodeMessage(COrxMsgBlock &block, bool append) = 0;
    virtual int EncodeMessage_i(COrxMsgBlock &block, bool append) = 0;

    // The monitor protocol, for subclasses that replace OnInit or OnExit.
    void RegistedToMinitor();
    void UnRegistedToMinitor();
    void OnMinitorHBReq();
    void CancelRegistTimer() { m_timerManager.CancelTimer(&m_registTimer); }
    // Removes the task from the dispatcher unless the node exits (the monitor always leaves).
    void LeaveDispatcher();

    COrxServiceTimerManager &GetTimerManager() { return m_timerManager; }
    int16_t &GetRoundRobinIndex() { return m_nRoundRobinIndex; }
    // True when the caller runs on the task's own thread.
    bool IsOwnThread();
    // Once the loop has ended and the queue is deactivated: the blocks still queued, one at a
    // time, without waiting; false when none is left.
    virtual bool TakeLeftBlock(COrxMsgBlock &block)
    {
        (void)block;
        return false;
    }
    // Frees what a block left in the queue holds, as its receiver would have: the message, a
    // control message's data by its code, a synchronous sender let go.
    virtual void FreeLeftBlock(const COrxMsgBlock &block);
    // Set when the task handled its own exit inline (Exit or SyncExit from its own thread):
    // the run loop ends after the block being handled.
    bool IsExitRequested() const { return m_bExitRequested; }

private:
    int PostOrxMessage_i(CAsyncCtrlMsg *msg);
    int PostOrxMessage_i(CSynchCtrlMsg *msg);
    int PostOrxMessageImpl(CSynchCtrlMsg *msg, bool append, bool locked, bool *pReleased = nullptr);
    int ExitImpl();
    void HandleOwnExit();
    void SendToMinitor(uint32_t code, bool append, const char *failText, bool warning);
    // The queue refused a post: one line a second per task.
    void LogRefusedPost(const char *what, int code);
    void GarbageReclaim();
    void FreeLeftBlocks();

    static void *ThreadFunction(void *arg);

    static std::atomic<int> s_nLiveThreads;

    COrxServiceTimerHandlerUpCaller<COrxThreadTask> m_registTimer;
    COrxServiceTimerManager m_timerManager;
    ACE_Thread_Mutex m_threadIdMutex;
    unsigned long m_nThreadID;
    uint32_t m_nTickCount;
    int16_t m_nRoundRobinIndex;
    mutable int64_t m_nCurTime;
    mutable bool m_bCurTimeStale;  // a block began without a tick: read the clock when asked
    bool m_bExitRequested;
    bool m_bExitCounted;  // counted among the exiting threads
    std::atomic<bool> m_bLogPending;  // the thread's log agent holds lines to hand over
    COrxLogRateLimit m_refusedLines;  // any poster's thread

    static std::atomic<int> s_nExitingThreads;
};

// The plain message-queue task: its thread sleeps on a condition queue and handles one block
// after another until a handler returns non-zero.
class ORX_API COrxMqThreadTask : public COrxThreadTask {
public:
    COrxMqThreadTask() : m_nItemsInMQ(-1) {}
    ~COrxMqThreadTask() override {}

    // Blocks the last take reported as still waiting in the read ring.
    int GetItemsInMQ() const { return m_nItemsInMQ.load(std::memory_order_relaxed); }

protected:
    int OnRun() override;
    // Runs on the task's thread once before each block; must not block.
    virtual void OnIdle() {}

    void Deactivate() override { m_queue.Deactivate(); }
    void Deactivate_i() override { m_queue.Deactivate_i(); }
    void MsgQueMutexAcquire() override { m_queue.Acquire(); }
    void MsgQueMutexRelease() override { m_queue.Release(); }
    int EncodeMessage(COrxMsgBlock &block, bool append) override { return m_queue.EncodeMessage(block, append); }
    int EncodeMessage_i(COrxMsgBlock &block, bool append) override { return m_queue.EncodeMessage_i(block, append); }
    bool TakeLeftBlock(COrxMsgBlock &block) override { return m_queue.TryDecodeMessage(block); }
    // For a subclass with a run loop of its own: the queue's post count, a wait for a post
    // (the producer wakes only a sleeping consumer) and its interruption.
    uint64_t QueuePostCount() const { return m_queue.PostCount(); }
    // Own thread: blocks left of the batch the last take came from.
    int32_t QueueBatchLeft() const { return m_queue.BatchLeft(); }
    bool WaitForPost(uint64_t since, unsigned ms, bool interruptible)
    {
        return m_queue.WaitForPost(since, ms, interruptible);
    }
    void InterruptWait() { m_queue.Interrupt(); }
    // Any thread: ends the consumer's current or next WaitForPost as a post would.
    void WakeWait() { m_queue.Wake(); }

private:
    COrxCondiMessageQueue m_queue;
    std::atomic<int32_t> m_nItemsInMQ;
};

// Frees a configuration change delivered with control code 24 (the configuration manager's
// module defines it).
ORX_API void OrxFreeConfigureChange(CConfigureChangeMessage *change);

#endif
