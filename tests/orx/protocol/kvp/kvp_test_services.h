// Kvp client and server services for the Kvp tests: they record what arrives and what the
// service tells its subclass, run closures on their own thread (RunOn), and a fixture part that
// starts them and hands out ticks by hand.
#ifndef TESTS_ORX_PROTOCOL_KVP_KVP_TEST_SERVICES_H_
#define TESTS_ORX_PROTOCOL_KVP_KVP_TEST_SERVICES_H_

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/protocol/kvp/kvp_service.h"
#include "support/orx_test_tasks.h"

namespace kvptest {

struct Received {
    uint32_t type;
    std::string body;
    uint32_t handleId;
};

// State below is touched on the service's thread; the test reads it through RunOn.
template <class Base>
class CRecorder : public Base {
public:
    explicit CRecorder(std::atomic<bool> *gone) : m_pGone(gone) {}
    ~CRecorder() override { m_pGone->store(true); }

    int OnKvpMessage(uint32_t type, const char *body, uint32_t length, uint32_t handleId) override
    {
        got.push_back({type, std::string(body, length), handleId});
        if (echo)
            this->SendMessageByHandle(std::string(body, length), type + 1, handleId);
        return 0;
    }
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (orx_test::RunClosure(msg))
            return 0;
        return Base::OnCtrlMsg(msg);
    }
    using Base::SetLastHandleID;

    std::vector<Received> got;
    bool echo = false;

private:
    std::atomic<bool> *m_pGone;
};

class CTestClient : public CRecorder<CKvpClientService> {
public:
    using CRecorder::CRecorder;
    using CKvpClientService::OnConnected;
    using CKvpClientService::OnConnectFailed;

    int OnConnected(const PROT_COMM::COrxIpAddr &addr) override
    {
        connected.push_back(addr);
        return connectedResult;
    }
    int OnConnectFailed(const PROT_COMM::COrxIpAddr &addr) override
    {
        failed.push_back(addr);
        return 0;
    }

    std::vector<PROT_COMM::COrxIpAddr> connected, failed;
    int connectedResult = 0;
};

typedef CRecorder<CKvpServerService> CTestServer;

// Flags raised once the storage of a watched object went back to the heap.
inline std::mutex &FreedMutex()
{
    static std::mutex m;
    return m;
}
inline std::map<void *, std::atomic<bool> *> &FreedFlags()
{
    static std::map<void *, std::atomic<bool> *> flags;
    return flags;
}

// T whose release is seen from outside: the task's thread runs every destructor (the most
// derived one first), so a flag set in T's own destructor comes while the bases are still
// logging and freeing. The class's operator delete runs after all of them.
template <class T>
class CFreeWatched final : public T {
public:
    using T::T;
    static void Watch(CFreeWatched *task, std::atomic<bool> *freed)
    {
        std::lock_guard<std::mutex> g(FreedMutex());
        FreedFlags()[static_cast<void *>(task)] = freed;
    }
    // Kept out of line: the compiler would otherwise pair the inlined global new with this delete.
    [[gnu::noinline]] static void *operator new(std::size_t n) { return ::operator new(n); }
    static void operator delete(void *p)
    {
        std::atomic<bool> *freed = nullptr;
        {
            std::lock_guard<std::mutex> g(FreedMutex());
            auto it = FreedFlags().find(p);
            if (it != FreedFlags().end()) {
                freed = it->second;
                FreedFlags().erase(it);
            }
        }
        ::operator delete(p);
        if (freed)
            freed->store(true);
    }
};

// Starts a service task under (type, id) and ends it (waiting until its thread ran every
// destructor of it and freed it, so nothing of it outlives the test).
template <class T>
class CRunning {
public:
    CRunning(short type, short id) : m_pTask(Prepare(new CFreeWatched<T>(&m_gone)))
    {
        CFreeWatched<T>::Watch(m_pTask, &m_freed);
        m_nStarted = CDispatcherCenter::LazyInstance()->RegistOrxTask(m_pTask, type, id, true);
        if (m_nStarted == 0)
            On([] {});  // its OnInit has run: it is ticked from now on
    }
    ~CRunning()
    {
        if (m_nStarted == 0) {
            m_pTask->SyncExit();
            orx_test::WaitFor([&] { return m_freed.load(); });
        } else {
            delete m_pTask;
        }
    }
    bool Started() const { return m_nStarted == 0; }
    T *operator->() const { return m_pTask; }
    T *get() const { return m_pTask; }

    // Runs fn on the task's thread and waits for it.
    template <class F>
    void On(F fn)
    {
        orx_test::RunOn(m_pTask, std::function<void()>(fn));
    }
    // n ticks of the manual driver, each handled by the task before the next.
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            orx_test::ManualDriver()->Tick();
            On([] {});
        }
    }

private:
    // The node and the manual tick source exist before the task starts, so it is ticked.
    static CFreeWatched<T> *Prepare(CFreeWatched<T> *task)
    {
        orx_test::TestNode();
        orx_test::ManualDriver();
        return task;
    }

    std::atomic<bool> m_gone{false};
    std::atomic<bool> m_freed{false};
    CFreeWatched<T> *m_pTask;
    int m_nStarted = -1;
};

} // namespace kvptest

#endif
