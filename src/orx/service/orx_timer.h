// Task timers counted in ticks of the timer driver (about one a second), and one-off timers
// on the node's main reactor.
//
// A timer handler belongs to one task and is scheduled on that task's timer manager; the
// manager, its handlers and their OnTimeOut all run on the task's own thread without locks.
#ifndef ORX_SERVICE_ORX_TIMER_H_
#define ORX_SERVICE_ORX_TIMER_H_

#include "orx/base/orx_export.h"

#include <atomic>
#include <cstdint>

class ACE_Event_Handler;

class ORX_API COrxServiceTimerHandler {
public:
    COrxServiceTimerHandler() : m_nSlotIndex(-1), m_nInterval(0), m_nElapsed(0), m_bRepeat(false) {}
    COrxServiceTimerHandler(const COrxServiceTimerHandler &other) = default;
    COrxServiceTimerHandler &operator=(const COrxServiceTimerHandler &other) = default;
    virtual ~COrxServiceTimerHandler() {}

    // Runs on the owning task's thread when the handler fires.
    virtual int OnTimeOut() = 0;

    uint32_t GetTimerInterval() const { return m_nInterval; }
    void SetTimerInterval(uint32_t ticks) { m_nInterval = ticks; }
    bool IsTimerRepeat() const { return m_bRepeat; }
    void SetTimerRepeat(bool repeat) { m_bRepeat = repeat; }
    int32_t GetSlotIndex() const { return m_nSlotIndex; }
    void SetSlotIndex(int32_t slot) { m_nSlotIndex = slot; }
    uint32_t GetElapsed() const { return m_nElapsed; }
    bool IsValidTimerHandler() const { return m_nSlotIndex != -1; }
    bool IsInValidTimerHandler() const { return m_nSlotIndex == -1; }

    // New interval; the count starts again.
    void ResetTimerInterval(uint32_t ticks)
    {
        m_nInterval = ticks;
        m_nElapsed = 0;
    }
    // Back to the constructed state.
    void ResetTimerHandler()
    {
        m_nSlotIndex = -1;
        m_nInterval = 0;
        m_nElapsed = 0;
        m_bRepeat = false;
    }
    // Counts one tick: true when the interval is reached (a one-shot handler is then
    // unscheduled and the count starts again).
    bool Expire()
    {
        if (++m_nElapsed != m_nInterval)
            return false;
        if (!m_bRepeat)
            m_nSlotIndex = -1;
        m_nElapsed = 0;
        return true;
    }

private:
    friend class COrxServiceTimerManager;

    int32_t m_nSlotIndex;
    uint32_t m_nInterval;
    uint32_t m_nElapsed;
    bool m_bRepeat;
};

// Forwards OnTimeOut to a target object: target->OnTimeOut(this).
template <class T>
class COrxServiceTimerHandlerUpCaller : public COrxServiceTimerHandler {
public:
    explicit COrxServiceTimerHandlerUpCaller(T *target = nullptr) : m_pTarget(target) {}

    int OnTimeOut() override { return m_pTarget ? m_pTarget->OnTimeOut(this) : 0; }

    T *GetTarget() const { return m_pTarget; }
    void SetTarget(T *target) { m_pTarget = target; }

private:
    T *m_pTarget;
};

// The scheduled handlers of one task, walked once per tick. A handler's OnTimeOut may schedule
// and cancel handlers, itself included, while the pass runs: a handler scheduled during a pass
// is first visited by the next one, and a removal never makes the pass skip a handler.
class ORX_API COrxServiceTimerManager {
public:
    enum { GROW_STEP = 256 };

    COrxServiceTimerManager();
    ~COrxServiceTimerManager();
    COrxServiceTimerManager(const COrxServiceTimerManager &) = delete;
    COrxServiceTimerManager &operator=(const COrxServiceTimerManager &) = delete;

    // Schedules the handler; one already scheduled keeps its interval and repeat flag. 0.
    int SetTimer(COrxServiceTimerHandler *handler, unsigned int ticks, bool repeat);
    // Unschedules the handler and resets it; -1 when it was not scheduled.
    int CancelTimer(COrxServiceTimerHandler *handler);
    // An unscheduled handler is scheduled one-shot; a scheduled one gets the new interval
    // and starts counting again.
    void ResetInterval(COrxServiceTimerHandler *handler, unsigned int ticks);
    // One tick.
    void Expire();

    uint32_t GetUsedCount() const { return m_nUsed; }
    // Whether any handler is scheduled; safe from any thread (the timer driver asks it to
    // pass over tasks with nothing to count).
    bool HasTimers() const { return m_nArmed.load(std::memory_order_relaxed) != 0; }
    uint32_t GetCapacity() const { return m_nCapacity; }
    COrxServiceTimerHandler *GetHandler(uint32_t slot) const { return slot < m_nUsed ? m_ppHandlers[slot] : nullptr; }

private:
    void RemoveSlot(uint32_t index);
    void RemoveSlotInPass(uint32_t index);
    void Place(uint32_t index, COrxServiceTimerHandler *handler);
    bool Grow();

    COrxServiceTimerHandler **m_ppHandlers;
    uint32_t m_nCapacity;
    uint32_t m_nUsed;
    uint32_t m_nPassEnd;
    uint32_t m_nPassPos;
    uint32_t m_nFrontHoles;
    bool m_bExpiring;
    std::atomic<uint32_t> m_nArmed;  // m_nUsed as other threads see it
};

// Timers of the node's main reactor, in whole seconds.
class ORX_API COrxTimer {
public:
    // Schedules handler on the application manager's reactor after delay seconds, then every
    // interval seconds (0: once). The reactor's timer id, or -1 (also without a node).
    static long SetTimer(ACE_Event_Handler *handler, const void *arg, unsigned int delay, unsigned int interval);
};

#endif
