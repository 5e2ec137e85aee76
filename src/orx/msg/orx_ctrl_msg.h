// Control messages between tasks of one process, and the registry through which a task
// finds the waiting sender of a synchronous one.
//
// Synchronous round trip (sender S, receiving task T on another thread):
//   S: id = mng->RegSyncMsg(msg); queue a kind-3 block {id, reserved}; msg.wait();
//      return mng->FinishSyncMsg(id, msg);           // 0 processed, -1 not
//   T: CSynchCtrlMsg *m = mng->AcquireCtrlMsg(id);   // null: S gave up, drop the block
//      OnCtrlMsg(code, data, block's reserved); mng->ReleaseCtrlMsg(id);
// Once UnregSyncMsg (or FinishSyncMsg) has returned, no receiver touches the message any
// more: a receiver that acquired it first is waited for, a later one gets null. So S may
// destroy its message right after, whatever the time-out did.
#ifndef ORX_MSG_ORX_CTRL_MSG_H_
#define ORX_MSG_ORX_CTRL_MSG_H_

#include "orx/base/orx_export.h"

#include <ace/Condition_Thread_Mutex.h>
#include <ace/Manual_Event.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstdint>
#include <map>

// Control codes of the kernel. Codes from 45000 on (200705 excepted) belong to services.
enum {
    EN_TASK_EXIT_MSG = 4,
    EN_TIMER_TICK_MSG = 5,
    EN_CREATE_SERVICE_MSG = 8,
    EN_GARBAGE_RECLAIM_MSG = 12,
    EN_LOG_PARA_CHANGE_MSG = 13,
    EN_RELOAD_LOG_CONFIG_MSG = 14,
    EN_LOG_TEXT_MSG = 16,
    EN_CONNECTED_MSG = 17,
    EN_DISCONNECTED_MSG = 18,
    EN_CONFIGURE_CHANGE_MSG = 24,
    EN_MINITOR_REG_MSG = 26,
    EN_MINITOR_REG_ACK_MSG = 27,
    EN_MINITOR_HB_REQ_MSG = 28,
    EN_MINITOR_HB_RSP_MSG = 29,
    EN_SERVICE_EXIT_MSG = 32,
    EN_MINITOR_UNREG_MSG = 34,
    EN_SERVICE_CTRL_MSG_BASE = 45000,
    EN_LOG_DAEMON_PARA_CHANGE_MSG = 200705
};

// Posted and forgotten; copied into the queue block.
class ORX_API CAsyncCtrlMsg {
public:
    CAsyncCtrlMsg(uint32_t type, void *data = nullptr, void *reserved = nullptr)
        : m_nMsgType(type), m_pData(data), m_pReserved(reserved)
    {
    }

    uint32_t GetMsgType() const { return m_nMsgType; }
    void *GetData() const { return m_pData; }
    void *&GetDataRef() { return m_pData; }
    void *GetReservedPtr() const { return m_pReserved; }
    void SetData(void *data) { m_pData = data; }
    void SetReservedPtr(void *reserved) { m_pReserved = reserved; }

private:
    uint32_t m_nMsgType;
    void *m_pData;
    void *m_pReserved;
};

// Owned by its sender (normally on the sender's stack) for the whole call.
class ORX_API CSynchCtrlMsg {
public:
    // time_out in seconds; -1 waits without limit.
    CSynchCtrlMsg(uint32_t type, void *data = nullptr, void *reserved = nullptr, int time_out = -1)
        : m_nMsgType(type), m_bProcessed(false), m_event(0), m_pData(data), m_pReserved(reserved),
          m_nTimeOut(time_out)
    {
    }
    CSynchCtrlMsg(const CSynchCtrlMsg &) = delete;
    CSynchCtrlMsg &operator=(const CSynchCtrlMsg &) = delete;

    uint32_t GetMsgType() const { return m_nMsgType; }
    void *GetData() const { return m_pData; }
    void *GetReservedPtr() const { return m_pReserved; }
    void SetReservedPtr(void *reserved) { m_pReserved = reserved; }
    int GetTimeOut() const { return m_nTimeOut; }

    // Waits for the receiver's signal (at most the time-out), then resets the event.
    // 0 when signalled, -1 on time-out.
    int wait();
    // The processed flag, read under the message's mutex: blocks while a receiver is
    // handling the message.
    bool IsProcessed();

private:
    friend class CSyncMsgMng;

    uint32_t m_nMsgType;
    bool m_bProcessed;
    ACE_Thread_Mutex m_mutex;
    ACE_Manual_Event m_event;
    void *m_pData;
    void *m_pReserved;
    int m_nTimeOut;
};

// The process's registry of synchronous messages waiting for their receivers. Lock order:
// a task's queue mutex, then this registry's mutex; a message's own mutex is never taken
// while the registry's mutex is held, nor the other way round.
class ORX_API CSyncMsgMng {
public:
    static CSyncMsgMng *create();
    static CSyncMsgMng *instance();
    static void instance(CSyncMsgMng *mng);
    // The process's registry, created on first use under the global singleton mutex.
    static CSyncMsgMng *LazyInstance();

    CSyncMsgMng();
    ~CSyncMsgMng();
    CSyncMsgMng(const CSyncMsgMng &) = delete;
    CSyncMsgMng &operator=(const CSyncMsgMng &) = delete;

    // Registers the message under a new id (1, 2, ...) and returns the id.
    uint32_t RegSyncMsg(CSynchCtrlMsg &msg);
    // The receiver's hand-over: the message with its mutex held, or null when the id is
    // not registered (the sender gave up). Pair with ReleaseCtrlMsg on the same thread.
    CSynchCtrlMsg *AcquireCtrlMsg(uint32_t id);
    // Marks the acquired message processed, wakes its sender and unlocks it. An id that
    // is not registered or not acquired does nothing.
    void ReleaseCtrlMsg(uint32_t id);
    // Removes the id: 0, or -1 when it was not registered. Waits while a receiver is
    // handling the message, so the sender may destroy it once this returns.
    int UnregSyncMsg(uint32_t id);
    // The sender's last step after wait: unregister, then read the processed flag.
    // 0 when the receiver handled the message, -1 otherwise.
    int FinishSyncMsg(uint32_t id, CSynchCtrlMsg &msg);

    // Messages currently registered (for diagnostics and tests).
    size_t GetRegisteredCount();

private:
    struct Entry {
        CSynchCtrlMsg *msg;
        bool acquired;
    };

    ACE_Thread_Mutex m_mutex;
    ACE_Condition_Thread_Mutex m_released;
    std::map<uint32_t, Entry> m_msgs;
    uint32_t m_nLastID;

    static std::atomic<CSyncMsgMng *> s_instance;
};

#endif
