/*
 * Fires task timers from a heap kept in due order, on ticks that Expire counts. Handlers are not
 * counted one by one: each keeps the count it had at a given tick, and its elapsed count and due
 * tick are worked out from that. A new interval or count therefore means a new due tick and a move
 * in the heap. A handler's slot index must match its heap position, because cancelling and
 * rescheduling find the entry through it.
 */
#include "orx/service/orx_timer.h"

#include <ace/Reactor.h>
#include <ace/Time_Value.h>

#include <algorithm>
#include <new>

#include "orx/orx_appmanager.h"

// ---------------------------------------------------------------- handler

void COrxServiceTimerHandler::SetTimerInterval(uint32_t ticks)
{
    m_nInterval = ticks;
    // Count and arming tick stay as they are. A handler armed at tick 100 with interval 10 and cut
    // to 3 at tick 104 would be due at 103, which has passed, so DueOf gives 105.
    if (m_pManager && m_pManager->Holds(this))
        m_pManager->Reschedule(this);
}

uint32_t COrxServiceTimerHandler::GetElapsed() const
{
    if (m_pManager && m_pManager->Holds(this))
        return m_nElapsed + static_cast<uint32_t>(m_pManager->m_nNow - m_nArmedAt);
    return m_nElapsed;
}

void COrxServiceTimerHandler::ResetTimerInterval(uint32_t ticks)
{
    m_nInterval = ticks;
    m_nElapsed = 0;
    if (m_pManager && m_pManager->Holds(this)) {
        m_nArmedAt = m_pManager->m_nNow;
        m_pManager->Reschedule(this);
    }
}

void COrxServiceTimerHandler::ResetTimerHandler()
{
    if (m_pManager && m_pManager->Holds(this)) {
        m_pManager->CancelTimer(this);  // resets the handler
        return;
    }
    m_nSlotIndex = -1;
    m_nInterval = 0;
    m_nElapsed = 0;
    m_bRepeat = false;
    m_pManager = nullptr;
    m_nArmedAt = 0;
}

// ---------------------------------------------------------------- manager

COrxServiceTimerManager::COrxServiceTimerManager()
    : m_pHeap(new (std::nothrow) Entry[GROW_STEP]), m_nCapacity(m_pHeap ? GROW_STEP : 0), m_nUsed(0), m_nNow(0),
      m_nSeq(0), m_nArmed(0)
{
}

COrxServiceTimerManager::~COrxServiceTimerManager() {}

bool COrxServiceTimerManager::Grow()
{
    // By 256 while small, then by half again, so 100,000 timers do not copy the heap 400 times.
    uint32_t step = std::max<uint32_t>(GROW_STEP, (m_nCapacity / 2 + GROW_STEP - 1) / GROW_STEP * GROW_STEP);
    // From 256 the step is 256, giving 512; from 768 it is 384 rounded up to 512, giving 1280. If
    // the allocation fails, the old heap stays in use.
    uint32_t cap = m_nCapacity + step;
    std::unique_ptr<Entry[]> grown(new (std::nothrow) Entry[cap]);
    if (!grown)
        return false;
    std::copy(m_pHeap.get(), m_pHeap.get() + m_nUsed, grown.get());
    m_pHeap = std::move(grown);
    m_nCapacity = cap;
    return true;
}

bool COrxServiceTimerManager::Holds(const COrxServiceTimerHandler *handler) const
{
    int32_t slot = handler->m_nSlotIndex;
    // The pointer comparison matters for a copied handler, which carries the original's slot and
    // manager but has no entry of its own.
    return slot >= 0 && static_cast<uint32_t>(slot) < m_nUsed && m_pHeap[slot].handler == handler;
}

// The result is later than m_nNow, which lets the loop in Expire end. With interval 0 the handler
// stays scheduled but does not fire until it gets another interval.
uint64_t COrxServiceTimerManager::DueOf(const COrxServiceTimerHandler *handler) const
{
    if (handler->m_nInterval == 0)
        return NEVER;
    if (handler->m_nInterval > handler->m_nElapsed) {
        uint64_t due = handler->m_nArmedAt + (handler->m_nInterval - handler->m_nElapsed);
        if (due > m_nNow)
            return due;
    }
    return m_nNow + 1;  // the count already reached the interval: the next tick
}

void COrxServiceTimerManager::Place(uint32_t index, const Entry &entry)
{
    m_pHeap[index] = entry;
    entry.handler->m_nSlotIndex = static_cast<int32_t>(index);
}

static bool Before(uint64_t dueA, uint64_t seqA, uint64_t dueB, uint64_t seqB)
{
    return dueA != dueB ? dueA < dueB : seqA < seqB;
}

// A four-way heap: half the depth of a binary one, so a firing moves (and re-indexes) half as
// many handlers; the four children of a position sit side by side.
namespace {
// Children of i are 4i+1 to 4i+4 and its parent is (i-1)/4: position 2 has children 9 to 12, and
// both 8/4 and 11/4 give 2.
const uint32_t kWays = 4;
}

void COrxServiceTimerManager::SiftUp(uint32_t index)
{
    Entry e = m_pHeap[index];
    while (index > 0) {
        uint32_t parent = (index - 1) / kWays;
        const Entry &p = m_pHeap[parent];
        if (!Before(e.due, e.seq, p.due, p.seq))
            break;
        Place(index, p);
        index = parent;
    }
    Place(index, e);
}

void COrxServiceTimerManager::SiftDown(uint32_t index)
{
    Entry e = m_pHeap[index];
    for (;;) {
        uint32_t first = kWays * index + 1;
        if (first >= m_nUsed)
            break;
        uint32_t last = first + kWays < m_nUsed ? first + kWays : m_nUsed;
        uint32_t child = first;
        for (uint32_t k = first + 1; k < last; ++k)
            if (Before(m_pHeap[k].due, m_pHeap[k].seq, m_pHeap[child].due, m_pHeap[child].seq))
                child = k;
        const Entry &c = m_pHeap[child];
        if (!Before(c.due, c.seq, e.due, e.seq))
            break;
        Place(index, c);
        index = child;
    }
    Place(index, e);
}

void COrxServiceTimerManager::Fix(uint32_t index)
{
    if (index > 0) {
        const Entry &e = m_pHeap[index], &p = m_pHeap[(index - 1) / kWays];
        if (Before(e.due, e.seq, p.due, p.seq)) {
            SiftUp(index);
            return;
        }
    }
    SiftDown(index);
}

// Fills the gap with the last entry, which may belong higher or lower there, hence Fix. The
// removed handler's own fields are not touched, so callers must set its slot to -1.
void COrxServiceTimerManager::RemoveAt(uint32_t index)
{
    --m_nUsed;
    if (index < m_nUsed) {
        Place(index, m_pHeap[m_nUsed]);
        Fix(index);
    }
    m_pHeap[m_nUsed].handler = nullptr;
}

void COrxServiceTimerManager::Reschedule(COrxServiceTimerHandler *handler)
{
    uint32_t index = static_cast<uint32_t>(handler->m_nSlotIndex);
    // The handler must be held here. Its seq is kept, so a tie is still settled by when it was
    // first scheduled.
    m_pHeap[index].due = DueOf(handler);
    Fix(index);
}

int COrxServiceTimerManager::SetTimer(COrxServiceTimerHandler *handler, unsigned int ticks, bool repeat)
{
    if (!handler || handler->m_nSlotIndex != -1)
        return 0;
    // Fails before the handler is touched, so it stays unscheduled.
    if (m_nUsed == m_nCapacity && !Grow())
        return -1;
    // The count is kept: a constructed or cancelled handler starts from 0.
    handler->m_nInterval = ticks;
    handler->m_bRepeat = repeat;
    handler->m_pManager = this;
    handler->m_nArmedAt = m_nNow;
    uint32_t index = m_nUsed++;
    // DueOf reads the interval, count and arming tick, so they have to be set by now.
    Place(index, Entry{DueOf(handler), m_nSeq++, handler});
    SiftUp(index);
    Publish();
    return 0;
}

int COrxServiceTimerManager::CancelTimer(COrxServiceTimerHandler *handler)
{
    if (!handler || !Holds(handler))
        return -1;  // not scheduled, or scheduled on another task's manager
    RemoveAt(static_cast<uint32_t>(handler->m_nSlotIndex));
    handler->m_nSlotIndex = -1;
    handler->m_nInterval = 0;
    handler->m_nElapsed = 0;
    handler->m_bRepeat = false;
    handler->m_pManager = nullptr;
    handler->m_nArmedAt = 0;
    Publish();
    return 0;
}

void COrxServiceTimerManager::ResetInterval(COrxServiceTimerHandler *handler, unsigned int ticks)
{
    if (!handler)
        return;
    if (handler->m_nSlotIndex == -1)
        SetTimer(handler, ticks, false);
    else
        handler->ResetTimerInterval(ticks);
}

void COrxServiceTimerManager::Expire()
{
    ++m_nNow;
    // Whatever a callback schedules or resets is due on a later tick, so the loop ends.
    while (m_nUsed > 0 && m_pHeap[0].due <= m_nNow) {
        COrxServiceTimerHandler *handler = m_pHeap[0].handler;
        // A repeating handler counts on from this tick: with interval 5, firing on 20 makes it due
        // on 25. It is back in place before its callback, which can therefore cancel or change it.
        handler->m_nElapsed = 0;
        handler->m_nArmedAt = m_nNow;
        if (handler->m_bRepeat) {
            m_pHeap[0].due = DueOf(handler);
            SiftDown(0);
        } else {
            // Unscheduled before its callback, which may schedule it again.
            RemoveAt(0);
            handler->m_nSlotIndex = -1;
            handler->m_pManager = nullptr;
        }
        // The callback may destroy the handler, as a service's delete timer does, so it is not
        // used after this.
        handler->OnTimeOut();
    }
    // Covers the one-shot handlers removed above, since RemoveAt does not publish.
    Publish();
}

long COrxTimer::SetTimer(ACE_Event_Handler *handler, const void *arg, unsigned int delay, unsigned int interval)
{
    COrxAppManager *app = COrxAppManager::Instance();
    if (!app || !handler)
        return -1;
    return app->GetReactor().schedule_timer(handler, arg, ACE_Time_Value(delay), ACE_Time_Value(interval));
}
