#include "orx/service/orx_timer.h"

#include <ace/Reactor.h>
#include <ace/Time_Value.h>

#include <cstring>
#include <new>

#include "orx/orx_appmanager.h"

COrxServiceTimerManager::COrxServiceTimerManager()
    : m_ppHandlers(new (std::nothrow) COrxServiceTimerHandler *[GROW_STEP]()), m_nCapacity(m_ppHandlers ? GROW_STEP : 0),
      m_nUsed(0), m_nPassEnd(0), m_nPassPos(0), m_nFrontHoles(0), m_bExpiring(false), m_nArmed(0)
{
}

COrxServiceTimerManager::~COrxServiceTimerManager() { delete[] m_ppHandlers; }

bool COrxServiceTimerManager::Grow()
{
    uint32_t cap = m_nCapacity + GROW_STEP;
    auto **grown = new (std::nothrow) COrxServiceTimerHandler *[cap]();
    if (!grown)
        return false;
    if (m_nUsed)
        std::memcpy(grown, m_ppHandlers, m_nUsed * sizeof *grown);
    delete[] m_ppHandlers;
    m_ppHandlers = grown;
    m_nCapacity = cap;
    return true;
}

void COrxServiceTimerManager::Place(uint32_t index, COrxServiceTimerHandler *handler)
{
    m_ppHandlers[index] = handler;
    if (handler)
        handler->m_nSlotIndex = static_cast<int32_t>(index);
}

int COrxServiceTimerManager::SetTimer(COrxServiceTimerHandler *handler, unsigned int ticks, bool repeat)
{
    if (!handler || handler->m_nSlotIndex != -1)
        return 0;
    uint32_t index;
    if (m_bExpiring && m_nFrontHoles > 0) {
        // A hole the running pass has already left behind: not visited before the next tick.
        index = --m_nFrontHoles;
    } else {
        if (m_nUsed == m_nCapacity && !Grow())
            return -1;
        index = m_nUsed++;
    }
    Place(index, handler);
    handler->m_nInterval = ticks;
    handler->m_bRepeat = repeat;
    m_nArmed.store(m_nUsed, std::memory_order_relaxed);
    return 0;
}

int COrxServiceTimerManager::CancelTimer(COrxServiceTimerHandler *handler)
{
    if (!handler || handler->m_nSlotIndex < 0)
        return -1;
    uint32_t index = static_cast<uint32_t>(handler->m_nSlotIndex);
    if (index >= m_nUsed || m_ppHandlers[index] != handler)
        return -1;  // scheduled on another task's manager
    if (m_bExpiring)
        RemoveSlotInPass(index);
    else
        RemoveSlot(index);
    handler->ResetTimerHandler();
    m_nArmed.store(m_nUsed - (m_bExpiring ? m_nFrontHoles : 0), std::memory_order_relaxed);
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

void COrxServiceTimerManager::RemoveSlot(uint32_t index)
{
    --m_nUsed;
    if (index < m_nUsed)
        Place(index, m_ppHandlers[m_nUsed]);
    m_ppHandlers[m_nUsed] = nullptr;
}

void COrxServiceTimerManager::RemoveSlotInPass(uint32_t index)
{
    if (index > m_nPassPos) {
        // Not visited yet: keep every unvisited handler inside the pass.
        if (index < m_nPassEnd) {
            --m_nPassEnd;
            if (index < m_nPassEnd)
                Place(index, m_ppHandlers[m_nPassEnd]);
            index = m_nPassEnd;
        }
        --m_nUsed;
        if (index < m_nUsed)
            Place(index, m_ppHandlers[m_nUsed]);
        m_ppHandlers[m_nUsed] = nullptr;
        return;
    }
    if (m_nPassEnd < m_nUsed) {
        // Fill with a handler scheduled during this pass; it is not visited before next tick.
        --m_nUsed;
        Place(index, m_ppHandlers[m_nUsed]);
        m_ppHandlers[m_nUsed] = nullptr;
        return;
    }
    if (m_nFrontHoles < index)
        Place(index, m_ppHandlers[m_nFrontHoles]);
    m_ppHandlers[m_nFrontHoles] = nullptr;
    ++m_nFrontHoles;
}

void COrxServiceTimerManager::Expire()
{
    m_bExpiring = true;
    m_nFrontHoles = 0;
    m_nPassEnd = m_nUsed;
    for (m_nPassPos = 0; m_nPassPos < m_nPassEnd; ++m_nPassPos) {
        COrxServiceTimerHandler *handler = m_ppHandlers[m_nPassPos];
        if (!handler)
            continue;
        if (!handler->Expire())
            continue;
        if (handler->m_nSlotIndex == -1)
            RemoveSlotInPass(m_nPassPos);
        handler->OnTimeOut();
    }
    while (m_nFrontHoles > 0) {
        --m_nUsed;
        --m_nFrontHoles;
        if (m_nFrontHoles < m_nUsed)
            Place(m_nFrontHoles, m_ppHandlers[m_nUsed]);
        m_ppHandlers[m_nUsed] = nullptr;
    }
    m_bExpiring = false;
    m_nArmed.store(m_nUsed, std::memory_order_relaxed);
}

long COrxTimer::SetTimer(ACE_Event_Handler *handler, const void *arg, unsigned int delay, unsigned int interval)
{
    COrxAppManager *app = COrxAppManager::Instance();
    if (!app || !handler)
        return -1;
    return app->GetReactor().schedule_timer(handler, arg, ACE_Time_Value(delay), ACE_Time_Value(interval));
}
