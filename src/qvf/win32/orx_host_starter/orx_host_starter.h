// The host starter (liborx_host_starter.so): lets a host process that is not built on the
// platform run one platform node inside itself. The host calls, in this order:
//   COrxHostStarter *s = COrxHostStarter::create();
//   COrxHostStarter::instance(s);        // register it as the singleton
//   COrxHostStarter::SetNodeType(1401);  // optional; 800 otherwise
//   s->ActiveOrxThread();                // boots the node once
// ActiveOrxThread starts a thread of its own that boots the node with the command line
// "kv_ocx -t <type> -n 1 -h <this library's folder>" (the folder is the node's work root),
// installs the crash handler (unless "DUMP_SIZE_FLAG" is negative) and then stays in the
// node's main loop for the life of the process. The node is booted once per process: later
// calls, on any starter, answer at once with the result of that boot.
//
// Threads: every export may be called from any thread; the first start is serialised by the
// starter's lock. The starter offers no stop: the node runs until its own loop ends.
#ifndef QVF_WIN32_ORX_HOST_STARTER_ORX_HOST_STARTER_H_
#define QVF_WIN32_ORX_HOST_STARTER_ORX_HOST_STARTER_H_

#include <ace/Event.h>
#include <ace/Thread_Mutex.h>

#include <atomic>

#define ORX_HOST_STARTER_API __attribute__((visibility("default")))

class ORX_HOST_STARTER_API COrxHostStarter {
public:
    // A new starter, not registered as the singleton; the host owns it.
    static COrxHostStarter *create();
    // The registered singleton, or null.
    static COrxHostStarter *instance();
    // Registers the singleton (the host keeps ownership).
    static void instance(COrxHostStarter *starter);
    // The node type of the boot (the "-t" argument); 800 unless set before the boot.
    static void SetNodeType(int nodeType);

    // Boots the node once and waits until it is up: 1 when the node runs, 0 when its boot
    // failed. A later call answers at once and boots nothing.
    int ActiveOrxThread();

    ~COrxHostStarter();
    COrxHostStarter(const COrxHostStarter &) = delete;
    COrxHostStarter &operator=(const COrxHostStarter &) = delete;

private:
    COrxHostStarter();
    static void *BootThread(void *starter);

    ACE_Thread_Mutex m_lock;
    std::atomic<bool> m_bStarted;  // set under m_lock once m_nResult holds the answer
    int m_nResult;                 // 1 or 0, written before m_bStarted
    int m_nBootResult;             // written by the boot thread before it signals m_readyEvent
    ACE_Event m_readyEvent;  // auto-reset, signalled by the boot thread, booted or not

    static int m_nNodeType;
    static COrxHostStarter *m_pOrxHostStarter;
};

#endif // QVF_WIN32_ORX_HOST_STARTER_ORX_HOST_STARTER_H_
