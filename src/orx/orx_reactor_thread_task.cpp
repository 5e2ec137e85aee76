/*
 * Runs a task whose messages and sockets wake the same wait. Each registered handler owns a slot
 * in two parallel tables, one of events and one of handlers; OnRun waits on the events and passes
 * what happened to Dispatch. Posted messages take the same path: the queue signals the pipe
 * handler's event, and its handle_input runs DecodeMessage. The slot index kept in a handler must
 * match the tables, so registering, removing and closing change them together.
 */
#include "orx/orx_reactor_thread_task.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

#include <unistd.h>

#include "orx/base/orx_node_state.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_rate.h"

// ---------------------------------------------------------------- base

int COrxReactorThreadTaskBase::CPipeServiceHandler::handle_input() { return m_pOwner->DecodeMessage(); }

COrxReactorThreadTaskBase::COrxReactorThreadTaskBase() : m_pPipeHandler(nullptr), m_bExit(false), m_nRemain(0) {}

COrxReactorThreadTaskBase::~COrxReactorThreadTaskBase()
{
    m_queue.SetEventHandle(nullptr);
    delete m_pPipeHandler;
}

// Keeps a handler that exists already, so repeated Init calls do not create a second one.
bool COrxReactorThreadTaskBase::CreatePipeHandler()
{
    if (!m_pPipeHandler)
        m_pPipeHandler = new (std::nothrow) CPipeServiceHandler(this);
    return m_pPipeHandler != nullptr;
}

int COrxReactorThreadTaskBase::Init()
{
    if (!CreatePipeHandler())
        return -1;
    return COrxThreadTask::Init();
}

// The queue gives -1 when there was no block to take and 0 when the block taken was the last. A -1
// from ProcessMessage only sets m_bExit: the backlog is still worked off, and OnRun leaves after
// the dispatch.
int COrxReactorThreadTaskBase::DecodeMessage()
{
    for (;;) {
        COrxMsgBlock block;
        int left = m_queue.DecodeMessage(block);
        if (left == -1)
            break;
        // Set before ProcessMessage, so that the processing code can see how much is still
        // waiting.
        m_nRemain = left;
        if (ProcessMessage(block) == -1)
            m_bExit = true;
        if (left == 0)
            break;
    }
    // Reset only once the backlog is handled: while the event stays set, senders need not
    // signal it again (for an edge-watched event a set that finds it set writes nothing).
    ORX_EVENT event = m_queue.GetEventHandle();
    if (OrxResetEvent(event) != 0) {
        std::printf("ResetEvent failed (%d)\n", errno);
        std::fflush(stdout);
    }
    // A block that came after the backlog was taken may have found the event still set: it is
    // handled now, and the event set again so that what follows it wakes the next wait.
    COrxMsgBlock block;
    int left = m_queue.DecodeMessage(block);
    if (left == -1)
        return 0;
    OrxSetEvent(event);
    m_nRemain = left;
    if (ProcessMessage(block) == -1)
        m_bExit = true;
    return 0;
}

// ---------------------------------------------------------------- reactor

COrxReactorThreadTask::COrxReactorThreadTask() {}

COrxReactorThreadTask::~COrxReactorThreadTask() { CloseAllEvents(); }

// Handlers still in the table must be alive, since their slot index is reset here. No handle_close
// is called from this loop.
void COrxReactorThreadTask::CloseAllEvents()
{
    // The queue must not signal an event that is about to close.
    m_queue.SetEventHandle(nullptr);
    for (size_t i = 0; i < m_events.size(); ++i) {
        WSACloseEvent(m_events[i]);
        if (m_handlers[i])
            m_handlers[i]->ResetSlotIndex();
    }
    m_events.clear();
    m_handlers.clear();
}

int COrxReactorThreadTask::Init()
{
    if (!CreatePipeHandler())
        return -1;
    // The wake-up handler is in the table and the queue signals its event before the thread
    // runs, so nothing posted early is missed and the table has one owner from the start.
    if (m_pPipeHandler->GetSlotIndex() == -1) {
        if (RegistHandler(m_pPipeHandler, ORX_READ_MASK) != 0)
            return -1;
        m_queue.SetEventHandle(WSAGetEventObject(m_events[m_pPipeHandler->GetSlotIndex()]));
    }
    if (COrxThreadTask::Init() != 0) {
        // Removing the handler also detaches the queue and closes the event, which undoes the
        // registration above.
        UnRegistHandler(m_pPipeHandler, ORX_ALL_EVENTS_MASK);
        return -1;
    }
    return 0;
}

// A new selection replaces the socket's earlier one, so callers pass the handler's complete mask.
// FD_CLOSE accompanies every other event, so a close by the peer is reported whichever was asked
// for: read and write together give FD_READ, FD_WRITE and FD_CLOSE.
long COrxReactorThreadTask::GetNetworkEvents(unsigned long mask)
{
    long events = 0;
    if (mask & ORX_WRITE_MASK) {
        events |= FD_WRITE | FD_CLOSE;
        if (mask & ORX_READ_MASK)
            events |= FD_READ;
    } else if (mask & ORX_READ_MASK) {
        events |= FD_READ | FD_CLOSE;
    }
    if (mask & ORX_ACCEPT_MASK)
        events |= FD_ACCEPT | FD_CLOSE;
    if (mask & ORX_CONNECT_MASK)
        events |= FD_CONNECT | FD_CLOSE;
    return events;
}

// A handler with slot -1 gets a new event and the next slot; one that has a slot only gets its
// mask extended. A nonzero SetServiceMask ends the call with 0 before anything is created or
// selected.
int COrxReactorThreadTask::RegistHandler(CServiceHandler *handler, unsigned long mask)
{
    if (!handler)
        return -1;
    int sock = handler->get_handle();
    int slot = handler->GetSlotIndex();
    WSAEVENT event;
    if (slot == -1) {
        if (handler->SetServiceMask(mask) != 0)
            return 0;
        event = WSACreateEvent();
        if (event == WSA_INVALID_EVENT) {
            handler->ClearServiceMask(mask);
            ORX_LOG_WARNING("type:%d id:%d cann't create event for handle:%d, errno:%d", GetTaskType(), GetTaskID(),
                            sock, errno);
            return -1;
        }
        try {
            m_events.push_back(event);
            m_handlers.push_back(handler);
        } catch (const std::bad_alloc &) {
            // When the second push_back threw, the events are one longer than the handlers;
            // dropping the extra one keeps the tables parallel.
            if (m_events.size() > m_handlers.size())
                m_events.pop_back();
            WSACloseEvent(event);
            handler->ClearServiceMask(mask);
            return -1;
        }
        handler->SetSlotIndex(GetHandlerCount() - 1);
        ORX_LOG_PEER(ORX_LOG_INFO, "type:%d id:%d regist handle:%d, num:%d", GetTaskType(), GetTaskID(), sock, GetHandlerCount());
    } else {
        // A handler carries one slot index, so the table entry is compared to catch an index that
        // does not belong to it here.
        if (slot >= GetHandlerCount() || m_handlers[slot] != handler) {
            ORX_LOG_WARNING("slot:%d be used by another handler.", slot);
            return -1;
        }
        if (handler->SetServiceMask(mask) != 0)
            return 0;
        event = m_events[slot];
    }
    // Without a socket there is nothing to select; the handler keeps its slot and is woken only by
    // its event being set.
    if (sock == -1)
        return 0;
    if (WSAEventSelect(sock, event, GetNetworkEvents(handler->GetServiceMask())) != 0) {
        // A failed selection drops the handler with its earlier masks too, not just the one being
        // added.
        UnRegistHandler(handler, ORX_ALL_EVENTS_MASK);
        return -1;
    }
    return 0;
}

// While mask bits remain, the slot stays and the socket is selected again for those; with none
// left, the slot is given up. handle_close comes after RemoveEvent, when the handler has no slot
// any more, and nothing here touches the handler after that call.
int COrxReactorThreadTask::UnRegistHandler(CServiceHandler *handler, unsigned long mask)
{
    if (!handler)
        return -1;
    int slot = handler->GetSlotIndex();
    if (slot < 0 || slot >= GetHandlerCount() || m_handlers[slot] != handler)
        return -1;
    if (handler->ClearServiceMask(mask) != 0)
        return -1;
    const bool callClose = !(mask & ORX_DONT_CALL_MASK);
    if (handler->GetServiceMask() == 0) {
        RemoveEvent(handler);
        if (callClose)
            handler->handle_close();
        return 0;
    }
    int sock = handler->get_handle();
    if (sock == -1 || WSAEventSelect(sock, m_events[slot], GetNetworkEvents(handler->GetServiceMask())) == 0)
        return 0;
    RemoveEvent(handler);
    if (callClose)
        handler->handle_close();
    return -1;
}

// Fills the gap with the last entry, because the wait needs one unbroken array. With slots 0 to 3,
// removing 1 moves entry 3 to slot 1 and tells its handler the new index. Slot order is therefore
// not registration order.
void COrxReactorThreadTask::RemoveEvent(CServiceHandler *handler)
{
    const size_t slot = static_cast<size_t>(handler->GetSlotIndex());
    const size_t last = m_handlers.size() - 1;
    ORX_LOG_PEER(ORX_LOG_INFO, "type:%d id:%d unregist handle:%d, num:%d", GetTaskType(), GetTaskID(), handler->get_handle(),
                 static_cast<int>(last));
    handler->ResetSlotIndex();
    // The queue lets go of the event before it is closed, or a post could signal a closed one.
    if (handler == m_pPipeHandler)
        m_queue.SetEventHandle(nullptr);
    WSACloseEvent(m_events[slot]);
    if (slot < last) {
        m_events[slot] = m_events[last];
        m_handlers[slot] = m_handlers[last];
        m_handlers[slot]->SetSlotIndex(static_cast<int32_t>(slot));
    }
    m_events.pop_back();
    m_handlers.pop_back();
}

int COrxReactorThreadTask::OnExit()
{
    if (m_pPipeHandler)
        UnRegistHandler(m_pPipeHandler, ORX_ALL_EVENTS_MASK);
    // The handlers themselves stay their owners' business.
    CloseAllEvents();
    CancelRegistTimer();
    UnRegistedToMinitor();
    LeaveDispatcher();
    return 0;
}

// Calls the handler for each reported event in the order of the table, with close last. The
// reference taken before each callback keeps the handler alive until the callback returns, even if
// it gives up its own. True means the handler is gone and must not be touched again.
bool COrxReactorThreadTask::Dispatch(CServiceHandler *handler, const WSANETWORKEVENTS &ne)
{
    struct Step {
        long bit;
        int index;
        bool input;  // handle_input when true, else handle_output
    };
    static const Step steps[] = {
        {FD_READ, FD_READ_BIT, true},
        {FD_WRITE, FD_WRITE_BIT, false},
        {FD_ACCEPT, FD_ACCEPT_BIT, true},
        {FD_CONNECT, FD_CONNECT_BIT, false},
    };
    for (const Step &s : steps) {
        if (!(ne.lNetworkEvents & s.bit))
            continue;
        handler->IncRef();
        if (ne.iErrorCode[s.index] != 0)
            handler->handle_close();
        else if (s.input)
            handler->handle_input();
        else
            handler->handle_output();
        if (handler->ReleaseServiceHandler())
            return true;
    }
    if (ne.lNetworkEvents & FD_CLOSE) {
        handler->IncRef();
        if (ne.iErrorCode[FD_CLOSE_BIT] == 0) {
            // Read what the peer sent before it closed.
            handler->IncRef();
            handler->handle_input();
            handler->ReleaseServiceHandler();
        }
        // Starting from one owner's reference, the two taken here make 3 and the inner release
        // leaves 2, so handle_close runs. If handle_input already gave up the owner's reference, 1
        // is left: handle_close is skipped and the release below destroys the handler.
        if (handler->GetRefNum() >= 2)
            handler->handle_close();
        if (handler->ReleaseServiceHandler())
            return true;
    }
    return false;
}

int COrxReactorThreadTask::OnRun()
{
    for (;;) {
        if (m_events.empty())
            return 0;  // nothing left that could wake the task
        const unsigned long count = static_cast<unsigned long>(m_events.size());
        // The wait has no timeout, so a request to exit takes effect only once some event wakes
        // the thread.
        unsigned long r = WaitForMultipleObjectsEx(count, m_events.data(), false, INFINITE, false);
        if (r == WAIT_FAILED || r >= count) {
            if (COrxNodeState::IsExiting())
                return 0;
            ::usleep(1000);  // a failing wait must not take a whole core
            continue;
        }
        // The wait's result is used directly as the slot of the signalled event.
        int index = static_cast<int>(r);
        CServiceHandler *handler = m_handlers[index];
        WSANETWORKEVENTS ne{};
        if (handler == m_pPipeHandler) {
            // The queue sets this event, not a socket, so there are no network events to ask for.
            // FD_READ with the zeroed error codes makes Dispatch call handle_input.
            ne.lNetworkEvents = FD_READ;
        } else if (WSAEnumNetworkEvents(handler->get_handle(), m_events[index], &ne) != 0) {
            WSAResetEvent(m_events[index]);  // nothing to tell; do not wake for it again
            continue;
        }
        bool destroyed;
        {
            // Lines the handler writes are limited per peer of its socket.
            COrxLogPeerScope peer(handler == m_pPipeHandler ? -1 : handler->get_handle());
            destroyed = Dispatch(handler, ne);
        }
        if (!destroyed)
            OnIdle();
        if (m_bExit || IsExitRequested())
            return 0;
    }
}
