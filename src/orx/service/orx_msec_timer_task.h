// A task or service with a second timer manager whose ticks come every 4 ms.
//
// CMsecTimerTask<T> (T a reactor-hosted service or a reactor task) owns one extra thread that
// only writes one byte per tick into a pipe; the pipe's handler, on the task's own thread,
// runs one expiry of the millisecond timer manager per byte (MsecTimeOut). Timer counts are
// in these ticks, nominally 4 ms each, not in milliseconds.
//
// Tests may switch the tick thread off before OnInit and drive ticks by hand with MsecTimeOut
// (on the task's thread) or InjectMsecTicks (from anywhere).
#ifndef ORX_SERVICE_ORX_MSEC_TIMER_TASK_H_
#define ORX_SERVICE_ORX_MSEC_TIMER_TASK_H_

#include <ace/Pipe.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "orx/log/orx_log.h"
#include "orx/service/orx_service_handler.h"
#include "orx/service/orx_timer.h"

template <class T>
class CMsecTimerTask : public T {
public:
    enum { MSEC_TICK = 4, PIPE_BUFFER = 65535 };

    CMsecTimerTask() : m_pipeHandler(this), m_bPipeOpen(false), m_bTickThread(true), m_bStop(false) {}
    ~CMsecTimerTask() override
    {
        StopTickThread();
        ClosePipe();
    }

    // Starts T, opens the pipe, starts the tick thread and watches the pipe. 0 or -1.
    int OnInit() override
    {
        if (T::OnInit() != 0)
            return -1;
        if (m_pipe.open(PIPE_BUFFER) != 0) {
            int err = errno;
            ORX_LOG_ERROR("cann't open pipe, last error code:%d, last error reason:%s.", err, std::strerror(err));
            return -1;
        }
        m_bPipeOpen = true;
        // A tick thread that runs ahead of a busy task drops ticks rather than block.
        int fl = ::fcntl(m_pipe.write_handle(), F_GETFL);
        if (fl >= 0)
            ::fcntl(m_pipe.write_handle(), F_SETFL, fl | O_NONBLOCK);
        if (m_bTickThread) {
            m_bStop.store(false);
            try {
                m_thread = std::thread(&CMsecTimerTask::TickThread, this);
            } catch (const std::exception &) {
                ORX_LOG_ERROR("%p cann't start the millisecond tick thread", static_cast<void *>(this));
                ClosePipe();
                return -1;
            }
        }
        this->RegistHandler(&m_pipeHandler, ORX_READ_MASK);
        return 0;
    }

    // Stops watching the pipe, ends the tick thread, closes the pipe, then T's OnExit.
    int OnExit() override
    {
        if (m_bPipeOpen)
            this->UnRegistHandler(&m_pipeHandler, ORX_ALL_EVENTS_MASK);
        StopTickThread();
        ClosePipe();
        return T::OnExit();
    }

    int SetMsecTimer(COrxServiceTimerHandler *handler, unsigned int ticks, bool repeat)
    {
        return m_msecTimers.SetTimer(handler, ticks, repeat);
    }
    int CancelMsecTimer(COrxServiceTimerHandler *handler) { return m_msecTimers.CancelTimer(handler); }
    void ResetMsecInterval(COrxServiceTimerHandler *handler, unsigned int ticks)
    {
        m_msecTimers.ResetInterval(handler, ticks);
    }

    // One millisecond tick: expires the millisecond timers. On the task's own thread.
    void MsecTimeOut() { m_msecTimers.Expire(); }

    // Before OnInit: false leaves the tick thread out (ticks then come by hand).
    void EnableMsecTickThread(bool enable) { m_bTickThread = enable; }
    // Writes n ticks into the pipe as the tick thread would; false when the pipe is closed.
    bool InjectMsecTicks(unsigned int n)
    {
        if (!m_bPipeOpen)
            return false;
        char bytes[64] = {};
        while (n > 0) {
            unsigned int chunk = n < sizeof bytes ? n : static_cast<unsigned int>(sizeof bytes);
            if (::write(m_pipe.write_handle(), bytes, chunk) != static_cast<ssize_t>(chunk))
                return false;
            n -= chunk;
        }
        return true;
    }

protected:
    COrxServiceTimerManager &GetMsecTimerManager() { return m_msecTimers; }

private:
    class CPipeHandler : public CServiceHandler {
    public:
        explicit CPipeHandler(CMsecTimerTask *owner) : m_pOwner(owner) {}
        int handle_input() override
        {
            char buf[256];
            ssize_t n;
            while ((n = ::read(m_pOwner->m_pipe.read_handle(), buf, sizeof buf)) > 0) {
                for (ssize_t i = 0; i < n; ++i)
                    m_pOwner->MsecTimeOut();
            }
            return 0;
        }
        int handle_output() override { return 0; }
        int handle_exception() override { return 0; }
        int handle_close() override { return 0; }
        int get_handle() const override { return m_pOwner->m_bPipeOpen ? m_pOwner->m_pipe.read_handle() : -1; }

    private:
        void Destroy() override {}  // a member of its task

        CMsecTimerTask *m_pOwner;
    };

    void TickThread()
    {
        using Clock = std::chrono::steady_clock;
        const auto tick = std::chrono::milliseconds(MSEC_TICK);
        const auto least = std::chrono::milliseconds(1);
        auto next = Clock::now();
        const char byte = 1;
        while (!m_bStop.load(std::memory_order_acquire)) {
            next += tick;
            ssize_t w = ::write(m_pipe.write_handle(), &byte, 1);
            (void)w;
            auto now = Clock::now();
            auto wait = next - now;
            if (wait < least) {
                wait = least;
                if (now - next > tick * 10)
                    next = now;  // far behind: start counting again instead of bursting
            }
            std::this_thread::sleep_for(wait);
        }
    }

    void StopTickThread()
    {
        m_bStop.store(true, std::memory_order_release);
        if (m_thread.joinable())
            m_thread.join();
    }

    void ClosePipe()
    {
        if (m_bPipeOpen) {
            m_bPipeOpen = false;
            m_pipe.close();
        }
    }

    COrxServiceTimerManager m_msecTimers;
    ACE_Pipe m_pipe;
    CPipeHandler m_pipeHandler;
    bool m_bPipeOpen;
    bool m_bTickThread;
    std::atomic<bool> m_bStop;
    std::thread m_thread;
};

#endif
