// Test tasks shared by the task, dispatcher and service tests: message-queue and reactor tasks
// whose handlers are closures, a way to run code on a task's own thread, and the manual timer
// driver through which tests hand out ticks.
#ifndef TESTS_SUPPORT_ORX_TEST_TASKS_H_
#define TESTS_SUPPORT_ORX_TEST_TASKS_H_

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "orx/codec/orx_codec/orx_list.h"
#include "orx/orx_appmanager.h"
#include "orx/log/orx_log.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/msg/orx_msg.h"
#include "orx/orx_reactor_thread_task.h"
#include "orx/orx_thread_task.h"
#include "orx/service/task_timer_driver.h"

namespace orx_test {

// Control codes that run a std::function<void()> (the data) on the receiving task's thread:
// RUN_CODE waits for it (RunOn), RUN_ASYNC_CODE does not and frees the function (PostRun).
enum { RUN_CODE = 45901, RUN_ASYNC_CODE = 45902 };

// The cores this process may run on (its affinity, as taskset sets it), at least 1. Stress tests
// size their load by it, so a small CI machine gets a load it can carry.
inline int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return std::max(1, CPU_COUNT(&set));
}

inline bool WaitFor(const std::function<bool()> &pred, int ms = 10000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The process's timer driver for tests: ticks only when Tick() is called.
inline CTaskTimerDriver *ManualDriver()
{
    static CTaskTimerDriver *driver = [] {
        auto *d = new CTaskTimerDriver(CTaskTimerDriver::MANUAL_TICKS);
        CTaskTimerDriver::Instance(d);
        return d;
    }();
    return driver;
}

// This program's node: type 1831, id 1. One application manager for the whole program, never
// destroyed, because its destructor closes ACE's singletons under running task threads.
inline COrxAppManager *TestNode()
{
    static COrxAppManager *app = [] {
        auto *a = new COrxAppManager;
        a->SetNodeType(1831);
        a->SetNodeID(1);
        COrxAppManager::Instance(a);
        return a;
    }();
    COrxAppManager::Instance(app);
    return app;
}

// Runs fn on task's thread and waits until it has run (at most 30 s: a chain restarting a device
// under a sanitizer on a full machine can hold its thread for more than 10). 0, or -1 when it
// could not.
template <class Task>
int RunOn(Task *task, std::function<void()> fn)
{
    CSynchCtrlMsg msg(RUN_CODE, &fn, nullptr, 30);
    return task->PostOrxMessage(&msg, true);
}

// Hands msg to svc's message intake on task's thread: the intake's result, -2 when it could not
// run. The caller keeps msg.
template <class Task, class Service>
int DeliverOn(Task *task, Service *svc, COrxMsg *msg)
{
    int rc = -2;
    RunOn(task, [&] { rc = svc->OnOrxServiceMessage(msg); });
    return rc;
}

// The intake's answer to the type-registration query, asked on task's thread.
template <class Task, class Service>
std::vector<int> QueryServiceTypes(Task *task, Service *svc)
{
    ORX_CODEC::COrxList<int> list;
    COrxMsg *msg = ORX::NewOrxMsg(0);
    msg->SetMsgType(ORX_MSG_TYPE_QUERY);
    msg->SetLocalPtr(&list);
    DeliverOn(task, svc, msg);
    ORX::FreeOrxMsg(msg);
    return std::vector<int>(list.begin(), list.end());
}

// Queues fn for task's thread without waiting. 0, or -1 when it could not be queued.
template <class Task>
int PostRun(Task *task, std::function<void()> fn)
{
    auto *heap = new std::function<void()>(std::move(fn));
    CAsyncCtrlMsg msg(RUN_ASYNC_CODE, heap);
    if (task->PostOrxMessage(&msg, true) != 0) {
        delete heap;
        return -1;
    }
    return 0;
}

// Runs the closures of RunOn and PostRun; false for any other code.
inline bool RunClosure(CAsyncCtrlMsg *msg)
{
    if (msg->GetMsgType() == RUN_CODE) {
        (*static_cast<std::function<void()> *>(msg->GetData()))();
        return true;
    }
    if (msg->GetMsgType() == RUN_ASYNC_CODE) {
        auto *fn = static_cast<std::function<void()> *>(msg->GetData());
        (*fn)();
        delete fn;
        return true;
    }
    return false;
}

// Hooks shared by both probe tasks.
struct ProbeHooks {
    std::vector<int> types;                                 // answered to the type query
    std::function<int(COrxMsg *)> onMsg;                    // platform messages (not the query)
    std::function<int(CAsyncCtrlMsg *)> onCtrl;             // before the default; -2 passes on
    std::function<int()> onInit;                            // after the default OnInit
    std::function<void()> beforeExit;                       // first in Exit, on the caller's thread
    std::atomic<int> msgs{0};
    std::atomic<int> exits{0};
    std::atomic<int> idles{0};
    std::atomic<bool> gone{false};           // the task object was destroyed
    std::atomic<bool> *destroyed = nullptr;  // when set, wait on it rather than on gone
};

template <class Base>
class CProbeTask : public Base {
public:
    explicit CProbeTask(ProbeHooks *hooks) : m_pHooks(hooks) {}
    // Blocks posted into its queue so far (a thread task's only).
    uint64_t Posts() const { return this->QueuePostCount(); }
    ~CProbeTask() override
    {
        // The last store is what the test waits for; nothing of the hooks is touched after it.
        std::atomic<bool> *destroyed = m_pHooks->destroyed;
        m_pHooks->gone.store(true);
        if (destroyed)
            destroyed->store(true);
    }

    int OnInit() override
    {
        if (Base::OnInit() != 0)
            return -1;
        return m_pHooks->onInit ? m_pHooks->onInit() : 0;
    }
    int Exit() override
    {
        if (m_pHooks->beforeExit)
            m_pHooks->beforeExit();
        return Base::Exit();
    }
    int OnExit() override
    {
        ++m_pHooks->exits;
        return Base::OnExit();
    }
    int OnOrxServiceMessage(COrxMsg *msg) override
    {
        if (msg->GetMsgType() == ORX_MSG_TYPE_QUERY && msg->GetLocalPtr()) {
            auto *list = static_cast<ORX_CODEC::COrxList<int> *>(msg->GetLocalPtr());
            for (int t : m_pHooks->types)
                list->push_back(t);
            return 0;
        }
        ++m_pHooks->msgs;
        return m_pHooks->onMsg ? m_pHooks->onMsg(msg) : 0;
    }
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (RunClosure(msg))
            return 0;
        if (m_pHooks->onCtrl) {
            int rc = m_pHooks->onCtrl(msg);
            if (rc != -2)
                return rc;
        }
        return Base::OnCtrlMsg(msg);
    }
    void OnIdle() override { ++m_pHooks->idles; }

    using Base::GetTimerManager;

private:
    ProbeHooks *m_pHooks;
};

typedef CProbeTask<COrxMqThreadTask> CProbeMqTask;
typedef CProbeTask<COrxReactorThreadTask> CProbeReactorTask;

// Ends a started probe task and waits until its thread has destroyed it, so that no task
// outlives the hooks it points to. The SyncExit result.
template <class Task>
int EndTask(Task *task, ProbeHooks &hooks)
{
    int rc = task->SyncExit();
    WaitFor([&] { return hooks.gone.load(); });
    return rc;
}

// A task of the dispatcher without a thread: records what is posted to it.
class CFakeTask : public IOrxTask {
public:
    ~CFakeTask() override
    {
        for (COrxMsg *m : msgs)
            ORX::FreeOrxMsg(m);
    }
    int Init() override
    {
        ++inits;
        return initResult;
    }
    int Exit() override
    {
        ++exits;
        return 0;
    }
    int Exit_i() override
    {
        ++exitIs;
        return 0;
    }
    int PostOrxMessage(COrxMsg *msg, bool append) override
    {
        if (refuse)
            return -1;
        std::lock_guard<std::mutex> g(mutex);
        msgs.push_back(msg);
        appends.push_back(append);
        return 0;
    }
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool append) override
    {
        if (refuse)
            return -1;
        std::lock_guard<std::mutex> g(mutex);
        ctrls.push_back(msg->GetMsgType());
        appends.push_back(append);
        // The monitor's codes carry a (type, id) pair that the receiver owns.
        uint32_t code = msg->GetMsgType();
        if ((code == EN_MINITOR_REG_MSG || code == EN_MINITOR_HB_RSP_MSG || code == EN_MINITOR_UNREG_MSG) &&
            msg->GetData()) {
            auto *pair = static_cast<COrxTypeIDPair *>(msg->GetData());
            pairs.push_back(*pair);
            delete pair;
        }
        // A task that took the log settings' change owns its list (the node posts one to every
        // registered task when it boots).
        if (code == EN_LOG_PARA_CHANGE_MSG)
            OrxFreeLogConfigChangeList(msg->GetData());
        return 0;
    }
    std::vector<uint32_t> Ctrls()
    {
        std::lock_guard<std::mutex> g(mutex);
        return ctrls;
    }
    int SetTimer(COrxServiceTimerHandler *, unsigned int, bool) override { return 0; }
    int CancelTimer(COrxServiceTimerHandler *) override { return 0; }
    void ResetTimerInterval(COrxServiceTimerHandler *, unsigned int) override {}

    size_t MsgCount()
    {
        std::lock_guard<std::mutex> g(mutex);
        return msgs.size();
    }

    std::mutex mutex;
    std::vector<COrxMsg *> msgs;
    std::vector<uint32_t> ctrls;
    std::vector<COrxTypeIDPair> pairs;
    std::vector<bool> appends;
    int inits = 0, exits = 0, exitIs = 0;
    int initResult = 0;
    bool refuse = false;
};

// A platform message of the given type to dest with one int of body.
inline COrxMsg *MakeMsg(int type, const COrxMsgAddr &dest, int value = 0)
{
    COrxMsg *msg = ORX::NewOrxMsg(sizeof(int));
    msg->SetMsgType(type);
    msg->SetDesMsgAddr(dest);
    std::memcpy(msg->GetMessageBodyPtr(), &value, sizeof value);
    return msg;
}

inline int BodyInt(const COrxMsg *msg)
{
    int v;
    std::memcpy(&v, msg->GetMessageBodyPtr(), sizeof v);
    return v;
}

} // namespace orx_test

#endif
