// A node's boot object and the holder of its identity, which it publishes to the node-state
// face (orx/base/orx_node_state.h) for the rest of the node. A host makes one object of a subclass,
// calls Init with a command line on the thread that is to run the node, then Run_Loop on the
// same thread, which waits in the node's reactor until the node is told to stop and then
// shuts it down.
#ifndef ORX_ORX_APPMANAGER_H_
#define ORX_ORX_APPMANAGER_H_

#include "orx/base/orx_export.h"
#include "orx/base/orx_global_lock.h"

#include <ace/Reactor.h>
#include <ace/Semaphore.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "orx/service/orx_signal_handler.h"

class CDispatcherCenter;

class ORX_API COrxAppManager {
public:
    COrxAppManager();
    virtual ~COrxAppManager();
    COrxAppManager(const COrxAppManager &) = delete;
    COrxAppManager &operator=(const COrxAppManager &) = delete;

    // The process's application manager; null until Init (or the setter) runs.
    static COrxAppManager *Instance();
    static void Instance(COrxAppManager *app);

    // Brings the node up: 0, or -1 (the host then calls Exit; GetBootError says why).
    int Init(int argc, char **argv);
    // Why Init refused to bring the node up (also in the run log at ERROR); empty otherwise.
    const std::string &GetBootError() const { return m_strBootError; }
    // Waits until the node is told to stop, then Exit. 0.
    int Run_Loop();
    // Takes the node down; tolerates a node that is only partly up. 0.
    int Exit();
    // A node inside a host program (the player SDK, the panel library, the host starter), run
    // on the calling thread, which it keeps: Init with the command line
    // "<program> -t <nodeType> -n <nodeId> -h <root>" (Exit after a failed one), booted(0 or -1)
    // once with Init's answer, then Run_Loop. -1 when Init failed, 0 once the loop is through.
    int RunHosted(const char *program, int nodeType, int nodeId, const std::string &root,
                  const std::function<void(int answer)> &booted);
    // From another thread: tells the node RunHosted runs to stop and waits at most waitMs for
    // its loop to be through. 0 when it is, -1 when the wait ran out.
    int StopHosted(int waitMs);

    int16_t GetNodeType() const { return m_nNodeType; }
    int16_t GetNodeID() const { return m_nNodeID; }
    void SetNodeType(short type);
    void SetNodeID(short id);
    int32_t GetHBInterval() const { return m_nHBInterval; }
    int32_t GetMaxLostHB() const { return m_nMaxLostHB; }

    bool IsAppExited() const { return m_bAppExited.load(std::memory_order_acquire); }
    // Sets the flag only (safe in a signal handler); whoever calls it also wakes the main loop
    // (GetReactor().notify()).
    void SetAppExited();
    // Tells the node to stop from any thread (not from a signal handler): the flag, then a
    // wake-up of the main loop, unless Exit has already closed the reactor.
    void RequestStop();

    ACE_Reactor &GetReactor() { return m_reactor; }
    CSignalHandler &GetSignalHandler() { return m_signalHandler; }
    ACE_Semaphore &GetInitSemaphoreRef() { return m_initSemaphore; }

    // The work root, or null while it is empty.
    const char *GetWorkRoot() const { return m_strWorkRoot.empty() ? nullptr : m_strWorkRoot.c_str(); }
    void SetWorkRoot(const char *root);

    // A decimal 16-bit number as the command line reads it: a leading '-' negates the rest,
    // digits accumulate up to the first non-digit, anything else gives 0; values wrap.
    static int16_t ReadDecimal(const char *text);

protected:
    virtual int OnInit() { return 0; }
    virtual int OnExit() { return 0; }

    int GetHeatBeatConfig();
    // Reads -h/-H (work root), -n/-N (node id), -t/-T (node type), each with a value in the
    // same or the next argument; anything else is skipped. 0, or -1 for -h without a value
    // when WORK_ROOT is unset too.
    int ParseArgs(int argc, char **argv);

    int16_t m_nNodeType;
    int16_t m_nNodeID;
    int32_t m_nMaxLostHB;
    int32_t m_nHBInterval;

private:
    // Records why the boot stops and writes it at ERROR (the first reason only). -1.
    int Refuse(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // The command line named a node type, a node id and a work root that exists.
    int CheckArgs();
    // The current application manager publishes its identity, exiting flag and work root to
    // the node-state face (orx/base/orx_node_state.h), which the lower layers read.
    void PublishNodeState() const;

    // Steps of the boot that other parts of the node provide (log, monitor, listen and
    // connect, plug-ins, configuration manager).
    int InitLog();
    int StartMonitor();
    int Listen();
    int InitPluginManager();
    int Connect();
    int LoadConfigureManager();
    // Stops every loaded plug-in (OnExit) before the node's tasks exit.
    void ExitPlugIns();
    void ExitLog();
    // Waits (at most 6 seconds) until no more than left task threads run; tasks that still
    // turn up in the dispatcher meanwhile are told to exit too.
    void WaitForTaskThreads(int left, CDispatcherCenter *dispatcher);

    static std::atomic<COrxAppManager *> m_pAppManager;

    std::atomic<bool> m_bAppExited;
    // Orders a stop request's wake-up before Exit closes the reactor, which another thread must
    // not be inside then.
    std::mutex m_stopMutex;
    bool m_bReactorClosed;  // guarded by m_stopMutex
    CSignalHandler m_signalHandler;
    ACE_Reactor m_reactor;
    std::string m_strWorkRoot;
    std::string m_strBootError;
    ACE_Semaphore m_initSemaphore;

    // Whether the loop RunHosted ran is through.
    std::mutex m_hostedLock;
    std::condition_variable m_hostedCv;
    bool m_bHostedEnded = false;  // guarded by m_hostedLock
};

// The process's one object of a host's application manager App, made on first use under the
// global singleton lock; it lives as long as the process (its loop may never end). A free
// template, so that it stays inside the host library that makes it.
template <class App>
App *OrxLazyHostApp()
{
    static std::atomic<App *> s_app{nullptr};
    App *app = s_app.load(std::memory_order_acquire);
    if (!app) {
        Lock();
        app = s_app.load(std::memory_order_relaxed);
        if (!app) {
            app = new App;
            s_app.store(app, std::memory_order_release);
        }
        UnLock();
    }
    return app;
}

#endif
