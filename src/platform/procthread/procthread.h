// The module process thread: one thread runs registered modules, each when it asks to be run;
// and the sliding-window rate statistics with the rate limiter of the paced senders (below).
//
// A Module reports the time in ms until it next wants Process; the thread sleeps until the
// earliest such deadline or until WakeUp, then runs every module that is due (a module that
// was woken is due at once). Register, DeRegister and WakeUp may be called from any thread;
// DeRegister waits until the module is not running. TimeUntilNextProcess and Process run only
// on the process thread. Stop joins the thread; modules still registered stay registered.
#ifndef PLATFORM_PROCTHREAD_PROCTHREAD_H_
#define PLATFORM_PROCTHREAD_PROCTHREAD_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ProcessThread;

class Module {
public:
    virtual ~Module() {}
    // ms until Process should run; 0 or less = now.
    virtual int64_t TimeUntilNextProcess() = 0;
    virtual void Process() = 0;
    // Called on register (with the thread) and on deregister (with null).
    virtual void ProcessThreadAttached(ProcessThread *thread) { (void)thread; }
};

class ProcessThread {
public:
    static std::unique_ptr<ProcessThread> Create(const char *name);
    explicit ProcessThread(const char *name);
    ~ProcessThread();
    ProcessThread(const ProcessThread &) = delete;
    ProcessThread &operator=(const ProcessThread &) = delete;

    void Start();
    void Stop();
    void RegisterModule(Module *module);
    void DeRegisterModule(Module *module);
    void WakeUp(Module *module);

    // Runs one round on the caller's thread (for a stopped thread; tests).
    void ProcessDue();

private:
    struct Entry {
        Module *module;
        int64_t nextRun;  // steady ms; -1 = ask the module
        bool woken;
    };
    void Run();
    // Runs due modules; returns ms to sleep.
    int64_t RunRound();
    static int64_t NowMs();

    std::string m_strName;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<Entry> m_modules;  // guarded by m_lock
    Module *m_pRunning = nullptr;  // guarded by m_lock
    bool m_bStop = false;          // guarded by m_lock
    bool m_bWoken = false;         // guarded by m_lock
    std::thread m_thread;
};

// Sliding-window rate: counts added at millisecond times, the rate over the last window (at most
// the maximum window given at construction) in count × scale per second (scale 8000 turns bytes
// into bits per second). No rate while nothing was counted in the window, or while the first
// sample is younger than the window. Not thread-safe.
class RateStatistics {
public:
    RateStatistics(int64_t maxWindowMs, float scale);
    void Reset();
    void Update(uint32_t count, int64_t nowMs);
    // True with the rate set; false when there is none yet.
    bool Rate(int64_t nowMs, uint32_t &rate);
    // A shorter window (1..the maximum); false otherwise.
    bool SetWindowSize(int64_t windowMs, int64_t nowMs);

private:
    void EraseOld(int64_t nowMs);

    struct Bucket {
        uint64_t sum = 0;
        uint32_t samples = 0;
    };
    std::vector<Bucket> m_buckets;  // one per millisecond, a ring
    uint64_t m_nAccumulated = 0;
    uint32_t m_nSamples = 0;
    int64_t m_nOldestTime = -1;    // -1: nothing counted
    int64_t m_nOldestIndex = 0;
    float m_fScale;
    const int64_t m_nMaxWindowMs;
    int64_t m_nWindowMs;
};

// A send budget over a sliding window: TryUseRate refuses bytes that would lift the measured
// rate above the maximum (never without a measurement) and counts those it allows. The window
// starts at 40 ms and may follow the round-trip time up to that; the maximum starts unlimited.
class RateLimiter {
public:
    enum { WINDOW_MS = 40 };
    RateLimiter() : m_stats(WINDOW_MS, 8000.0f) {}
    bool TryUseRate(uint32_t bytes, int64_t nowMs);
    void SetMaxRate(uint32_t maxRateBps) { m_nMaxRate = maxRateBps; }
    bool SetWindowSize(int64_t windowMs, int64_t nowMs);

private:
    RateStatistics m_stats;
    uint32_t m_nMaxRate = UINT32_MAX;
    int64_t m_nWindowMs = WINDOW_MS;
};

#endif
