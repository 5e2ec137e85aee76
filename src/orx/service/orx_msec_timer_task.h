// A task or service with a second timer manager whose ticks come every 4 ms.
//
// CMsecTimerTask<T> (T a reactor-hosted service or a reactor task) owns one extra thread that
// only writes one byte per tick into a pipe; the pipe's handler, on the task's own thread,
// runs one expiry of the millisecond timer manager per byte (MsecTimeOut). Timer counts are
// in these ticks, nominally 4 ms each, not in milliseconds.
//
// The tick thread keeps a schedule anchored to its start on the monotonic clock (a wall clock
// stepped back would stall every timer): the k-th byte is due at start + 4(k + 1) ms. Behind
// schedule it writes 1 ms apart until it has caught up, so no tick is skipped; bytes that pile
// up while the task is busy are expired one by one afterwards. OnExit stops and joins it.
//
// Tests may switch the tick thread off before OnInit and drive ticks by hand with MsecTimeOut
// (on the task's thread) or InjectMsecTicks (from anywhere).
#ifndef ORX_SERVICE_ORX_MSEC_TIMER_TASK_H_
#define ORX_SERVICE_ORX_MSEC_TIMER_TASK_H_

#include <ace/Pipe.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "orx/log/orx_log.h"
#include "orx/service/orx_service_handler.h"
#include "orx/service/orx_timer.h"

// The tick thread's schedule, in microseconds of a monotonic clock.
class CMsecTickSchedule {
public:
    static constexpr int64_t TICK_US = 4000;
    static constexpr int64_t LEAST_WAIT_US = 1000;
    explicit CMsecTickSchedule(int64_t startUs) : m_nDueUs(startUs + TICK_US) {}
    // When the first byte is due.
    int64_t FirstDueUs() const { return m_nDueUs; }
    // After a byte written at nowUs: how long to wait before the next one (at least 1 ms).
    int64_t WaitAfterTickUs(int64_t nowUs)
    {
        m_nDueUs += TICK_US;
        int64_t wait = m_nDueUs - nowUs;
        return wait < LEAST_WAIT_US ? LEAST_WAIT_US : wait;
    }

private:
    int64_t m_nDueUs;
};

// The pipe's read end as a handler of the owner's reactor: every byte read is one
// MsecTimeOut of the owner, on the owner's thread. A member of its owner, never freed alone.
template <class Owner>
class CMsecTimerHandler : public CServiceHandler {
public:
    explicit CMsecTimerHandler(Owner *owner) : m_pOwner(owner), m_nHandle(-1) {}
    void SetHandle(int handle) { m_nHandle = handle; }
    int handle_input() override
    {
        char buf[256];
        ssize_t n;
        while (m_nHandle >= 0 && (n = ::read(m_nHandle, buf, sizeof buf)) > 0) {
            for (ssize_t i = 0; i < n; ++i)
                m_pOwner->MsecTimeOut();
        }
        return 0;
    }
    int handle_output() override { return 0; }
    int handle_exception() override { return 0; }
    int handle_close() override { return 0; }
    int get_handle() const override { return m_nHandle; }

private:
    void Destroy() override {}

    Owner *m_pOwner;
    int m_nHandle;
};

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
        if (OpenNotifyPipe(m_pipe) != 0) {
            int err = errno;
            ORX_LOG_ERROR("cann't open pipe, last error code:%d, last error reason:%s.", err, std::strerror(err));
            return -1;
        }
        m_bPipeOpen = true;
        // A pipe full after minutes of a stalled task drops ticks rather than block the thread;
        // the reader drains what is there and returns.
        for (ACE_HANDLE h : {m_pipe.write_handle(), m_pipe.read_handle()}) {
            int fl = ::fcntl(h, F_GETFL);
            if (fl >= 0)
                ::fcntl(h, F_SETFL, fl | O_NONBLOCK);
        }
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
        m_pipeHandler.SetHandle(m_pipe.read_handle());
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
    ACE_Pipe &GetNotifyPipe() { return m_pipe; }
    bool IsMsecTickThreadRunning() const { return m_thread.joinable(); }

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
    // Opens the notify pipe (0 or -1 with errno); tests replace it to see a failure.
    virtual int OpenNotifyPipe(ACE_Pipe &pipe) { return pipe.open(PIPE_BUFFER); }

private:
    static int64_t NowUs()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void TickThread()
    {
        CMsecTickSchedule schedule(NowUs());
        std::this_thread::sleep_for(std::chrono::microseconds(schedule.FirstDueUs() - NowUs()));
        const char byte = 1;
        while (!m_bStop.load(std::memory_order_acquire)) {
            ssize_t w = ::write(m_pipe.write_handle(), &byte, 1);
            (void)w;
            std::this_thread::sleep_for(std::chrono::microseconds(schedule.WaitAfterTickUs(NowUs())));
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
            m_pipeHandler.SetHandle(-1);
            m_pipe.close();
        }
    }

    COrxServiceTimerManager m_msecTimers;
    ACE_Pipe m_pipe;
    CMsecTimerHandler<CMsecTimerTask> m_pipeHandler;
    bool m_bPipeOpen;
    bool m_bTickThread;
    std::atomic<bool> m_bStop;
    std::thread m_thread;
};

#endif
