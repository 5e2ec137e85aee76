// The module process thread: one thread runs registered modules, each when it asks to be run.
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

#endif
