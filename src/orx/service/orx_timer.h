// Task timers counted in ticks of the timer driver (about one a second), and one-off timers
// on the node's main reactor.
//
// A timer handler belongs to one task and is scheduled on that task's timer manager; the
// manager, its handlers and their OnTimeOut all run on the task's own thread without locks.
// The manager keeps its handlers in a heap ordered by the tick each is due, so a tick
// looks only at the handlers that fire in it; a handler's slot index is its heap position.
#ifndef ORX_SERVICE_ORX_TIMER_H_
#define ORX_SERVICE_ORX_TIMER_H_

#include "orx/base/orx_export.h"

#include <atomic>
#include <cstdint>
#include <memory>

class ACE_Event_Handler;
class COrxServiceTimerManager;

class ORX_API COrxServiceTimerHandler {
public:
    COrxServiceTimerHandler()
        : m_nSlotIndex(-1), m_nInterval(0), m_nElapsed(0), m_bRepeat(false), m_pManager(nullptr), m_nArmedAt(0)
    {
    }
    COrxServiceTimerHandler(const COrxServiceTimerHandler &other) = default;
    COrxServiceTimerHandler &operator=(const COrxServiceTimerHandler &other) = default;
    virtual ~COrxServiceTimerHandler() {}

    // Runs on the owning task's thread when the handler fires.
    virtual int OnTimeOut() = 0;

    uint32_t GetTimerInterval() const { return m_nInterval; }
    // New interval, the count kept; a scheduled handler is due when the count reaches it (on
    // the next tick at the earliest).
    void SetTimerInterval(uint32_t ticks);
    bool IsTimerRepeat() const { return m_bRepeat; }
    void SetTimerRepeat(bool repeat) { m_bRepeat = repeat; }
    int32_t GetSlotIndex() const { return m_nSlotIndex; }
    void SetSlotIndex(int32_t slot) { m_nSlotIndex = slot; }
    // Ticks counted since the last firing or since scheduling.
    uint32_t GetElapsed() const;
    bool IsValidTimerHandler() const { return m_nSlotIndex != -1; }
    bool IsInValidTimerHandler() const { return m_nSlotIndex == -1; }

    // New interval; the count starts again.
    void ResetTimerInterval(uint32_t ticks);
    // Back to the constructed state (a scheduled handler leaves its manager).
    void ResetTimerHandler();
    // Counts one tick on a handler that no manager holds: true when the interval is reached
    // (a one-shot handler is then unscheduled and the count starts again). Managers count
    // their handlers themselves.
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
    uint32_t m_nElapsed;  // held by a manager: the count at m_nArmedAt
    bool m_bRepeat;
    COrxServiceTimerManager *m_pManager;  // the manager that scheduled it, while scheduled
    uint64_t m_nArmedAt;                  // that manager's tick when the count was last set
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

// The scheduled handlers of one task. Each handler is due on a tick (the manager's tick count
// when its count was set, plus its interval); handlers due on the same tick fire in the order
// they were scheduled. A handler's OnTimeOut may schedule, reset and cancel handlers, itself
// included: a handler scheduled or reset during a tick is first counted by the next one, and
// a cancelled one never fires after its cancel. A tick costs a look at the heap's top plus
// O(log n) per handler that fires.
//
// The manager must outlive its scheduled handlers' use of SetTimerInterval, ResetTimerInterval,
// ResetTimerHandler and GetElapsed (they reach it); dropping a manager with handlers scheduled
// leaves them marked scheduled, as before.
class ORX_API COrxServiceTimerManager {
public:
    enum { GROW_STEP = 256 };

    COrxServiceTimerManager();
    ~COrxServiceTimerManager();
    COrxServiceTimerManager(const COrxServiceTimerManager &) = delete;
    COrxServiceTimerManager &operator=(const COrxServiceTimerManager &) = delete;

    // Schedules the handler; one already scheduled keeps its interval and repeat flag. 0, or -1
    // when no room can be made.
    int SetTimer(COrxServiceTimerHandler *handler, unsigned int ticks, bool repeat);
    // Unschedules the handler and resets it; -1 when it was not scheduled here.
    int CancelTimer(COrxServiceTimerHandler *handler);
    // An unscheduled handler is scheduled one-shot; a scheduled one gets the new interval
    // and starts counting again.
    void ResetInterval(COrxServiceTimerHandler *handler, unsigned int ticks);
    // One tick: fires the handlers due on it.
    void Expire();

    uint32_t GetUsedCount() const { return m_nUsed; }
    // Whether any handler is scheduled; safe from any thread (the timer driver asks it to
    // pass over tasks with nothing to count).
    bool HasTimers() const { return m_nArmed.load(std::memory_order_relaxed) != 0; }
    uint32_t GetCapacity() const { return m_nCapacity; }
    COrxServiceTimerHandler *GetHandler(uint32_t slot) const { return slot < m_nUsed ? m_pHeap[slot].handler : nullptr; }
    // Ticks counted so far.
    uint64_t GetTickCount() const { return m_nNow; }

private:
    friend class COrxServiceTimerHandler;

    struct Entry {
        uint64_t due;  // the tick it fires on; NEVER for interval 0
        uint64_t seq;  // scheduling order, which settles ties
        COrxServiceTimerHandler *handler;
    };
    static constexpr uint64_t NEVER = ~static_cast<uint64_t>(0);

    bool Holds(const COrxServiceTimerHandler *handler) const;
    uint64_t DueOf(const COrxServiceTimerHandler *handler) const;
    // The handler's count or interval changed: its due tick again, and its place.
    void Reschedule(COrxServiceTimerHandler *handler);
    void RemoveAt(uint32_t index);
    void Place(uint32_t index, const Entry &entry);
    void SiftUp(uint32_t index);
    void SiftDown(uint32_t index);
    void Fix(uint32_t index);
    bool Grow();
    void Publish() { m_nArmed.store(m_nUsed, std::memory_order_relaxed); }

    std::unique_ptr<Entry[]> m_pHeap;
    uint32_t m_nCapacity;
    uint32_t m_nUsed;
    uint64_t m_nNow;
    uint64_t m_nSeq;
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
