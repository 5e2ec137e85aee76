// Services in a container: quitting, the delayed delete, messages that outlive their service,
// control codes; socket handler bookkeeping; the millisecond timer task.
#include "orx/service/orx_service.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "orx/msg/orx_connect_info.h"
#include "orx/service/orx_msec_timer_task.h"
#include "orx/service/test_container.h"

using namespace orx_test;

namespace {

// Services run on the thread of a container task, which hosts them, passes their messages on and
// deletes them after a countdown of ticks. The tests post from their own thread and use an empty
// closure as a barrier before they read what the service recorded. Ticks are given by hand, so the
// delayed delete can be checked to the exact tick. The later tests cover the mask and reference
// rules of a socket handler, and millisecond timers both in a task of their own and in a service
// inside a reactor container.
class CProbeService : public COrxService {
public:
    CProbeService(short type, short id, std::atomic<int> *destroyed) : m_pDestroyed(destroyed)
    {
        SetTaskType(type);
        SetTaskID(id);
    }
    ~CProbeService() override { ++*m_pDestroyed; }
    int OnOrxServiceMessage(COrxMsg *msg) override
    {
        (void)msg;
        ++msgs;
        return 0;
    }
    void OnConnected(const COrxConnectInfo &info) override { connectedPort = info.m_nRemotePort; }
    void OnConfigureChange(CConfigureChangeMessage *) override { ++changes; }

    std::atomic<int> msgs{0};
    int connectedPort = 0;
    int changes = 0;

private:
    std::atomic<int> *m_pDestroyed;
};

// The same container on two kinds of task. The reactor one is needed where a service brings a
// handler of its own, such as the tick pipe.
typedef CTestContainer<COrxMqThreadTask> CMqContainer;
typedef CTestContainer<COrxReactorThreadTask> CReactorContainer;

class ServiceTest : public ::testing::Test {
protected:
    // The container is the only task of the fixture, and the driver advances only when a test
    // calls Tick.
    void SetUp() override
    {
        m_pDriver = ManualDriver();
        m_pContainer = new CMqContainer;
        ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(m_pContainer, 21, 0, true));
    }
    void TearDown() override
    {
        m_pContainer->SyncExit();  // the container's thread deletes it
        // The container may already be deleted here, so the wait asks the driver for its task
        // count and leaves m_pContainer alone.
        ASSERT_TRUE(WaitFor([] { return ManualDriver()->GetTaskCount() == 0; }));
    }
    // Returns once the container's thread has run the empty closure, and so has dealt with what
    // was queued before it.
    void Barrier() { ASSERT_EQ(0, RunOn(m_pContainer, [] {})); }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            m_pDriver->Tick();
            // Each tick is handled before the next is given, so after Ticks(9) exactly nine have
            // been counted. The container's thread must be free, or this would hang.
            Barrier();
        }
    }
    int HostService(COrxService *service)
    {
        // The factory hands over a service that already exists. It may live on this stack because
        // RunOn waits until Host has returned.
        CHandOverFactory factory(service);
        int rc = -1;
        RunOn(m_pContainer, [&] { rc = m_pContainer->Host(&factory); });
        return rc;
    }

    CTaskTimerDriver *m_pDriver = nullptr;
    CMqContainer *m_pContainer = nullptr;
};

} // namespace

TEST_F(ServiceTest, QuitLeavesAtOnceAndIsDeletedTenTicksLaterOnce)
{
    // Ticks reach only tasks the driver knows, so the countdown would come out wrong if it began
    // before the container was listed.
    ASSERT_TRUE(WaitFor([&] { return m_pDriver->GetTaskCount() == 1; }));
    std::atomic<int> destroyed(0);
    auto *service = new CProbeService(600, 1, &destroyed);
    ASSERT_EQ(0, HostService(service));
    CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
    EXPECT_EQ(service, d->GetOrxTask(600, 1));
    EXPECT_EQ(service, m_pContainer->GetOrxService(600));

    EXPECT_EQ(0, service->Exit());  // code 32 through the container
    // Must neither fail nor start a second countdown; the delete count further down would show
    // that.
    EXPECT_EQ(0, service->Exit());  // a second one before the delete
    Barrier();
    EXPECT_EQ(nullptr, d->GetOrxTask(600, 1));
    EXPECT_EQ(nullptr, m_pContainer->GetOrxService(600));
    // The service can no longer be looked up but still exists, so the pointer stays usable until
    // the tenth tick.
    EXPECT_TRUE(service->IsDeletePending());
    Ticks(9);
    EXPECT_EQ(0, destroyed.load());
    Ticks(1);
    EXPECT_EQ(1, destroyed.load());
    // Twelve more ticks are longer than a whole countdown of ten, so a second scheduled delete
    // would have fired by now.
    Ticks(12);
    EXPECT_EQ(1, destroyed.load());
}

TEST_F(ServiceTest, MessagesQueuedForADeletedServiceAreDropped)
{
    std::atomic<int> destroyed(0);
    auto *service = new CProbeService(601, 1, &destroyed);
    ASSERT_EQ(0, HostService(service));
    ASSERT_EQ(0, service->Exit());
    Barrier();

    // Hold the container's thread while a message for the service waits behind the ten
    // ticks (which go to the front) that delete it.
    std::atomic<bool> release(false), holding(false);
    ASSERT_EQ(0, PostRun(m_pContainer, [&] {
        holding = true;
        WaitFor([&] { return release.load(); });
    }));
    // Without this wait the messages and ticks below could be queued before the thread is held,
    // and their order would be left to chance.
    ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
    COrxMsg *msg = MakeMsg(5000, COrxMsgAddr(0, 0, 601, 1));
    // Posting through the service is still possible: its ten ticks have not been given yet.
    ASSERT_EQ(0, service->PostOrxMessage(msg, true));
    CAsyncCtrlMsg late(45777);
    ASSERT_EQ(0, service->PostOrxMessage(&late, true));
    // Calls the driver directly, because Ticks would wait for a barrier that the held thread
    // cannot reach.
    for (int i = 0; i < 10; ++i)
        m_pDriver->Tick();
    release = true;
    Barrier();
    EXPECT_EQ(1, destroyed.load());
    // One data message and one control message, both addressed to the service after its delete.
    EXPECT_EQ(2, m_pContainer->dropped.load());
}

TEST_F(ServiceTest, ControlCodesOfAService)
{
    std::atomic<int> destroyed(0);
    auto *service = new CProbeService(602, 1, &destroyed);
    ASSERT_EQ(0, HostService(service));

    COrxConnectInfo info;
    info.m_nRemotePort = 4242;
    CAsyncCtrlMsg connected(EN_CONNECTED_MSG, ORX::OrxClone(&info));  // freed by the service
    ASSERT_EQ(0, service->PostOrxMessage(&connected, false));
    // Carries no change message, so the service accepts it without calling OnConfigureChange and
    // the count stays 0.
    CAsyncCtrlMsg noChange(EN_CONFIGURE_CHANGE_MSG);
    ASSERT_EQ(0, service->PostOrxMessage(&noChange, true));
    // Neither code may disturb the service: both posts return 0 and it is still alive after the
    // barrier.
    CAsyncCtrlMsg reclaim(EN_GARBAGE_RECLAIM_MSG), unknown(99);
    ASSERT_EQ(0, service->PostOrxMessage(&reclaim, true));
    ASSERT_EQ(0, service->PostOrxMessage(&unknown, true));
    CSynchCtrlMsg sync(99, nullptr, nullptr, 5);
    EXPECT_EQ(0, service->PostOrxMessage(&sync, true));  // handled by the service, via the container
    COrxMsg *msg = MakeMsg(5001, COrxMsgAddr(0, 0, 602, 1));
    ASSERT_EQ(0, service->PostOrxMessage(msg, true));
    // connectedPort and changes are plain ints written on the container's thread, so they are read
    // only after this.
    Barrier();
    EXPECT_EQ(4242, service->connectedPort);
    EXPECT_EQ(0, service->changes);
    EXPECT_EQ(1, service->msgs.load());
    EXPECT_EQ(0, destroyed.load());

    // While the node exits, Exit passes a synchronous message through the container's thread
    // and schedules no delete: the service is left to its owner.
    // One application manager for the program, never destroyed while task threads run.
    static COrxAppManager *app = new COrxAppManager;
    COrxAppManager::Instance(app);
    app->SetAppExited();
    EXPECT_EQ(0, service->Exit());
    EXPECT_FALSE(service->IsDeletePending());
    // Removed again so that neither the OnExit below nor a later test sees a node that is exiting.
    COrxAppManager::Instance(nullptr);
    // Called on the container's thread, as the container would do it. This time the delete is
    // scheduled and takes the usual ten ticks.
    RunOn(m_pContainer, [&] { service->OnExit(); });
    EXPECT_TRUE(service->IsDeletePending());
    Ticks(10);
    EXPECT_EQ(1, destroyed.load());
}

// ---------------------------------------------------------------- socket handlers

namespace {

// The using declarations make the mask methods public for the test. Destroy counts instead of
// deleting, since these handlers live on the stack.
class CBareHandler : public CServiceHandler {
public:
    explicit CBareHandler(int fd, int *destroyed) : m_fd(fd), m_pDestroyed(destroyed) {}
    int handle_input() override { return 0; }
    int handle_output() override { return 0; }
    int handle_exception() override { return 0; }
    int handle_close() override { return 0; }
    int get_handle() const override { return m_fd; }
    using CServiceHandler::ClearServiceMask;
    using CServiceHandler::GetServiceMask;
    using CServiceHandler::SetServiceMask;

private:
    void Destroy() override { ++*m_pDestroyed; }
    int m_fd;
    int *m_pDestroyed;
};

} // namespace

TEST(ServiceHandler, MaskBitsReferencesAndSocketCheck)
{
    int fds[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    int destroyed = 0;
    CBareHandler h(fds[0], &destroyed);
    EXPECT_EQ(-1, h.GetSlotIndex());
    EXPECT_EQ(1, h.GetRefNum());
    EXPECT_EQ(-1, h.SetServiceMask(4));  // not a handler bit
    // One usable bit is enough for success; bit 4 is dropped and the mask becomes 1.
    EXPECT_EQ(0, h.SetServiceMask(1 | 4));
    EXPECT_EQ(1u, h.GetServiceMask());
    // Setting a bit that is already there fails, just as clearing an absent one does on the next
    // line.
    EXPECT_EQ(-1, h.SetServiceMask(1));
    EXPECT_EQ(-1, h.ClearServiceMask(2));
    // Of the ten bits in 1023 only bit 1 is set, and clearing at least one set bit counts as
    // success.
    EXPECT_EQ(0, h.ClearServiceMask(1023));
    EXPECT_EQ(0u, h.GetServiceMask());
    EXPECT_TRUE(h.IsSocketValide());

    CBareHandler closed(fds[1], &destroyed);
    ::close(fds[1]);
    // The handler still holds the old number, so the check has to ask the system. It comes right
    // after the close, before a new descriptor can take that number.
    EXPECT_FALSE(closed.IsSocketValide());
    ::close(fds[0]);

    // The count starts at 1, so this release is the last one: it returns true and Destroy runs
    // once.
    EXPECT_TRUE(h.ReleaseServiceHandler());
    EXPECT_EQ(1, destroyed);
}

// ---------------------------------------------------------------- millisecond timers

namespace {

class CMsecReactor : public CMsecTimerTask<COrxReactorThreadTask> {
public:
    explicit CMsecReactor(std::atomic<bool> *destroyed) : m_pDestroyed(destroyed) {}
    ~CMsecReactor() override { m_pDestroyed->store(true); }
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        // Closures from RunOn arrive as control messages too, so they are picked out first and the
        // timer task gets the rest.
        if (RunClosure(msg))
            return 0;
        return CMsecTimerTask<COrxReactorThreadTask>::OnCtrlMsg(msg);
    }

private:
    std::atomic<bool> *m_pDestroyed;
};

class CAtomicTimer : public COrxServiceTimerHandler {
public:
    int OnTimeOut() override
    {
        ++fired;
        return 0;
    }
    std::atomic<int> fired{0};
};

class CMsecService : public CMsecTimerTask<COrxService> {
public:
    CMsecService()
    {
        SetTaskType(603);
        SetTaskID(1);
    }
    int OnInit() override
    {
        // Has to come before the base OnInit, so that start-up leaves the thread out and only
        // injected ticks count.
        EnableMsecTickThread(false);
        if (CMsecTimerTask<COrxService>::OnInit() != 0)
            return -1;
        // The timer is set once the base is ready. Its result is passed on, so a timer that cannot
        // be set fails the start of the service.
        return SetMsecTimer(&timer, 3, true);
    }
    CAtomicTimer timer;
};

} // namespace

TEST(MsecTimerTask, HandDrivenTicksExpireTheMillisecondTimers)
{
    ManualDriver();
    std::atomic<bool> destroyed(false);
    auto *task = new CMsecReactor(&destroyed);
    task->EnableMsecTickThread(false);
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(task, 22, 0, true));
    CAtomicTimer every5, once2;
    ASSERT_EQ(0, RunOn(task, [&] {
        task->SetMsecTimer(&every5, 5, true);
        task->SetMsecTimer(&once2, 2, false);
    }));
    // Twelve ticks hold two full intervals of 5, at ticks 5 and 10; the one-shot timer is done
    // after tick 2.
    ASSERT_TRUE(task->InjectMsecTicks(12));
    EXPECT_TRUE(WaitFor([&] { return every5.fired.load() == 2; }));
    RunOn(task, [&] {
        task->ResetMsecInterval(&every5, 1);
        EXPECT_EQ(-1, task->CancelMsecTimer(&once2));  // one-shot, already done
    });
    // With the interval now 1, each of the three ticks expires the timer, which takes the count
    // from 2 to 5.
    ASSERT_TRUE(task->InjectMsecTicks(3));
    EXPECT_TRUE(WaitFor([&] { return every5.fired.load() == 5; }));
    EXPECT_EQ(1, once2.fired.load());
    // The timers are locals of this test, so the repeating one is taken out before the task ends.
    RunOn(task, [&] { EXPECT_EQ(0, task->CancelMsecTimer(&every5)); });
    EXPECT_EQ(0, task->SyncExit());
    EXPECT_TRUE(WaitFor([&] { return destroyed.load(); }));
}

TEST(MsecTimerTask, TickThreadTicksEveryFewMilliseconds)
{
    ManualDriver();
    std::atomic<bool> destroyed(false);
    auto *task = new CMsecReactor(&destroyed);
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(task, 22, 0, true));
    // Five intervals of 4 ms make 20 ms, so five expiries need about 100 ms and the 5000 ms limit
    // only matters on a very slow machine.
    CAtomicTimer every5;
    ASSERT_EQ(0, RunOn(task, [&] { task->SetMsecTimer(&every5, 5, true); }));
    // About every 20 ms; only a generous bound is checked.
    EXPECT_TRUE(WaitFor([&] { return every5.fired.load() >= 5; }, 5000));
    RunOn(task, [&] { task->CancelMsecTimer(&every5); });
    EXPECT_EQ(0, task->SyncExit());  // joins the tick thread, no second of sleep
    EXPECT_TRUE(WaitFor([&] { return destroyed.load(); }));
}

TEST(MsecTimerTask, ServiceInAReactorContainer)
{
    ManualDriver();
    auto *container = new CReactorContainer;
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(container, 23, 0, true));
    auto *service = new CMsecService;
    CHandOverFactory factory(service);
    int rc = -1;
    RunOn(container, [&] { rc = container->Host(&factory); });
    ASSERT_EQ(0, rc);
    EXPECT_EQ(2, container->GetHandlerCount());  // the queue's and the tick pipe's
    // Nine ticks at an interval of 3 give three expiries, at ticks 3, 6 and 9.
    ASSERT_TRUE(service->InjectMsecTicks(9));
    EXPECT_TRUE(WaitFor([&] { return service->timer.fired.load() == 3; }));
    RunOn(container, [&] {
        service->CancelMsecTimer(&service->timer);
        // Takes the tick pipe's handler out of the container's table, which leaves the queue's
        // entry alone. This has to happen before the service is deleted.
        service->OnExit();
        EXPECT_EQ(1, container->GetHandlerCount());
    });
    // Destroyed now rather than after ten ticks: its destructor cancels the delete timer.
    RunOn(container, [&] { delete service; });
    container->SyncExit();
}
