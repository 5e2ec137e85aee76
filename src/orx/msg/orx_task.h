// The interface through which the platform addresses every task and service: the dispatcher
// keeps tasks by (task type, task id), posts to them and tells them to exit; the timer driver
// ticks them.
#ifndef ORX_MSG_ORX_TASK_H_
#define ORX_MSG_ORX_TASK_H_

#include "orx/base/orx_export.h"

#include <cstdint>

class CAsyncCtrlMsg;
class CSynchCtrlMsg;
class COrxMsg;
class COrxServiceTimerHandler;
class CServiceHandler;

// (task type, task id): a task's address inside the node.
struct ORX_API COrxTypeIDPair {
    COrxTypeIDPair() : m_nTaskType(0), m_nTaskID(0) {}
    COrxTypeIDPair(int16_t type, int16_t id) : m_nTaskType(type), m_nTaskID(id) {}

    bool operator==(const COrxTypeIDPair &o) const { return m_nTaskType == o.m_nTaskType && m_nTaskID == o.m_nTaskID; }
    bool operator!=(const COrxTypeIDPair &o) const { return !(*this == o); }
    bool operator<(const COrxTypeIDPair &o) const
    {
        return m_nTaskType != o.m_nTaskType ? m_nTaskType < o.m_nTaskType : m_nTaskID < o.m_nTaskID;
    }

    int16_t m_nTaskType;
    int16_t m_nTaskID;
};

class ORX_API IOrxTask {
public:
    IOrxTask() : m_nTaskType(0), m_nTaskID(0), m_nTimerDriverSlot(-1) {}
    IOrxTask(const IOrxTask &) = delete;
    IOrxTask &operator=(const IOrxTask &) = delete;
    virtual ~IOrxTask() {}

    virtual int Init() { return 0; }
    virtual int Exit() { return 0; }
    // Exit for a caller that holds the dispatcher's write lock.
    virtual int Exit_i() { return 0; }
    // Posts into the task: true appends at the end of its queue, false puts it in front.
    // 0 when accepted; -1 leaves the message or payload with the caller.
    virtual int PostOrxMessage(CSynchCtrlMsg *msg, bool append) { (void)msg, (void)append; return -1; }
    virtual int PostOrxMessage(CAsyncCtrlMsg *msg, bool append) { (void)msg, (void)append; return -1; }
    virtual int PostOrxMessage(COrxMsg *msg, bool append) { (void)msg, (void)append; return -1; }
    // Timers in ticks of the timer driver, run on the task's own thread.
    virtual int SetTimer(COrxServiceTimerHandler *handler, unsigned int ticks, bool repeat) = 0;
    virtual int CancelTimer(COrxServiceTimerHandler *handler) = 0;
    virtual void ResetTimerInterval(COrxServiceTimerHandler *handler, unsigned int ticks) = 0;
    // Asked by the timer driver before each tick: false lets it pass the task over (a task
    // with nothing to count sleeps through the tick). Called from the driver's thread.
    virtual bool WantsTimerTick() { return true; }
    // Socket handlers of reactor tasks.
    virtual int RegistHandler(CServiceHandler *handler, unsigned long mask) { (void)handler, (void)mask; return -1; }
    virtual int UnRegistHandler(CServiceHandler *handler, unsigned long mask) { (void)handler, (void)mask; return -1; }

    int16_t GetTaskType() const { return m_nTaskType; }
    int16_t GetTaskID() const { return m_nTaskID; }
    void SetTaskType(int16_t type) { m_nTaskType = type; }
    void SetTaskID(int16_t id) { m_nTaskID = id; }
    COrxTypeIDPair GetTypeIDPair() const { return COrxTypeIDPair(m_nTaskType, m_nTaskID); }

    // The task's place in the timer driver's list; written by the driver only.
    int32_t GetTimerDriverSlot() const { return m_nTimerDriverSlot; }
    void SetTimerDriverSlot(int32_t slot) { m_nTimerDriverSlot = slot; }

protected:
    int16_t m_nTaskType;
    int16_t m_nTaskID;
    int32_t m_nTimerDriverSlot;
};

#endif
