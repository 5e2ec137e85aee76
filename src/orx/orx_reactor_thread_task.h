// The socket task: its thread waits on event objects, one per registered socket handler plus
// the one through which its message queue wakes it, and dispatches socket events to the
// handlers and queued blocks to the task. The table grows as handlers come: the 64-object
// limit of a Windows wait does not apply to the event layer here (poll has none), so a crowd
// of idle sockets cannot lock a task's services out; listeners bound their own connections.
//
// The event table and the handlers belong to the task's thread: RegistHandler and
// UnRegistHandler are called there (normally by the handlers and services the task hosts).
// Other threads reach the task only through its queue.
#ifndef ORX_ORX_REACTOR_THREAD_TASK_H_
#define ORX_ORX_REACTOR_THREAD_TASK_H_

#include <vector>

#include "orx/base/orx_export.h"

#include "orx/orx_thread_task.h"
#include "orx/service/orx_service_handler.h"
#include "platform/wsa_event/wsa_event.h"

class ORX_API COrxReactorThreadTaskBase : public COrxThreadTask {
public:
    // The handler of the queue's wake-up event: it has no socket.
    class CPipeServiceHandler : public CServiceHandler {
    public:
        explicit CPipeServiceHandler(COrxReactorThreadTaskBase *owner) : m_nHandle(-1), m_pOwner(owner) {}

        int handle_input() override;
        int handle_output() override { return 0; }
        int handle_exception() override { return 0; }
        int handle_close() override { return 0; }
        int get_handle() const override { return m_nHandle; }

    private:
        void Destroy() override { delete this; }

        int m_nHandle;
        COrxReactorThreadTaskBase *m_pOwner;
    };

    COrxReactorThreadTaskBase();
    ~COrxReactorThreadTaskBase() override;

    int Init() override;

protected:
    virtual void OnIdle() {}

    void Deactivate() override { m_queue.Deactivate(); }
    void Deactivate_i() override { m_queue.Deactivate_i(); }
    void MsgQueMutexAcquire() override { m_queue.Acquire(); }
    void MsgQueMutexRelease() override { m_queue.Release(); }
    int EncodeMessage(COrxMsgBlock &block, bool append) override { return m_queue.EncodeMessage(block, append); }
    int EncodeMessage_i(COrxMsgBlock &block, bool append) override { return m_queue.EncodeMessage_i(block, append); }
    bool TakeLeftBlock(COrxMsgBlock &block) override { return m_queue.DecodeMessage(block) != -1; }

    // Handles the whole backlog of the queue (it signals only when it goes from empty to one).
    int DecodeMessage();
    // Makes the pipe handler once; false when memory is short.
    bool CreatePipeHandler();

    COrxPipeMessageQueue m_queue;
    CPipeServiceHandler *m_pPipeHandler;
    bool m_bExit;
    int m_nRemain;
};

class ORX_API COrxReactorThreadTask : public COrxReactorThreadTaskBase {
public:
    COrxReactorThreadTask();
    ~COrxReactorThreadTask() override;

    // Registers the queue's wake-up handler, then starts the thread. 0 or -1.
    int Init() override;
    // Adds mask bits to the handler and watches its socket for them: 0 (also when nothing
    // changed), -1 when no event object can be made or the socket cannot be watched.
    int RegistHandler(CServiceHandler *handler, unsigned long mask) override;
    // Removes mask bits; a handler left without bits leaves the table and gets handle_close
    // unless bit 512 is set. -1 when the handler is not in this table or nothing changed.
    int UnRegistHandler(CServiceHandler *handler, unsigned long mask) override;

    // Positions in use (the queue's handler included).
    int GetHandlerCount() const { return static_cast<int>(m_handlers.size()); }
    CServiceHandler *GetHandlerAt(int slot) const
    {
        return slot >= 0 && slot < GetHandlerCount() ? m_handlers[static_cast<size_t>(slot)] : nullptr;
    }

    // Network events (FD_*) that a handler's mask asks for.
    static long GetNetworkEvents(unsigned long mask);

    // Runs on the task's thread after every wake-up; must not block.
    void OnIdle() override {}

protected:
    int OnExit() override;
    int OnRun() override;

private:
    void RemoveEvent(CServiceHandler *handler);
    void CloseAllEvents();
    // Calls one handler for its events; true when the handler was destroyed.
    bool Dispatch(CServiceHandler *handler, const WSANETWORKEVENTS &events);

    // Parallel: slot i is m_handlers[i] waiting on m_events[i].
    std::vector<WSAEVENT> m_events;
    std::vector<CServiceHandler *> m_handlers;
};

#endif
