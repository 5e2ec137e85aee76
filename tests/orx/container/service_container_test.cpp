// Service containers on real task threads, with the configuration in a temporary work root
// and ticks driven by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "orx/configure/orx_configure.h"
#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/orx_appmanager.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_workroot.h"
#include "orx/service/task_timer_driver.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Waits (bounded) until cond holds; the container threads work asynchronously.
bool WaitFor(const std::function<bool()> &cond)
{
    // 5000 rounds with a sleep of 1 ms allow at least five seconds. The condition runs on the
    // calling thread without a lock, so it has to lock any shared record it reads itself.
    for (int i = 0; i < 5000; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

// What the test services saw, shared between the container threads and the test.
struct CRecord {
    // Guards all the fields below. It is not recursive, so a caller that holds it must not call
    // the methods of this struct.
    std::mutex mutex;
    std::vector<short> initContainers; // container id per successful OnInit, in order
    std::vector<int> messages;         // message types handled
    std::vector<unsigned long> messageThreads;
    int queries = 0;
    std::set<void *> alive;
    std::set<void *> exited; // OnExit ran
    int exits = 0;           // OnExit calls
    int destroyed = 0;

    // The set of living services is left alone: it follows real objects, which add and remove
    // themselves, and is not a count per test.
    void Reset()
    {
        std::lock_guard<std::mutex> g(mutex);
        initContainers.clear();
        messages.clear();
        messageThreads.clear();
        queries = 0;
        exits = 0;
        destroyed = 0;
        exited.clear();
    }
    bool HasExited(void *service)
    {
        std::lock_guard<std::mutex> g(mutex);
        return exited.count(service) != 0;
    }
    size_t AliveCount()
    {
        std::lock_guard<std::mutex> g(mutex);
        return alive.size();
    }
};
CRecord g_record;

// Reports its whole life to g_record: creation, start, messages, exit and destruction. The factory
// decides which message types it claims and whether its OnInit succeeds.
class CTestService : public COrxService {
public:
    CTestService(short type, short id, std::vector<int> msgTypes, int initResult)
        : m_msgTypes(std::move(msgTypes)), m_nInitResult(initResult)
    {
        // Type and id are set on creation, so the registration code finds them ready. An id of 0
        // means the service is hosted but not registered with the dispatcher.
        SetTaskType(type);
        SetTaskID(id);
        std::lock_guard<std::mutex> g(g_record.mutex);
        g_record.alive.insert(this);
    }
    ~CTestService() override
    {
        std::lock_guard<std::mutex> g(g_record.mutex);
        g_record.alive.erase(this);
        // The address may be given to a later service, which would then look as if it had already
        // exited.
        g_record.exited.erase(this);
        ++g_record.destroyed;
    }

    int OnExit() override
    {
        {
            // The inner block releases the lock before the base class runs its own exit work.
            std::lock_guard<std::mutex> g(g_record.mutex);
            g_record.exited.insert(this);
            ++g_record.exits;
        }
        return COrxService::OnExit();
    }

    int OnInit() override
    {
        // A start that is told to fail leaves no entry, so the list counts successful starts only.
        if (m_nInitResult == 0) {
            std::lock_guard<std::mutex> g(g_record.mutex);
            g_record.initContainers.push_back(GetServiceContainer()->GetServiceContainerID());
        }
        return m_nInitResult;
    }
    int OnOrxServiceMessage(COrxMsg *msg) override
    {
        std::lock_guard<std::mutex> g(g_record.mutex);
        // A query asks which message types the service wants. Its local pointer is a list to fill
        // in, and it returns early so that the query is not counted among the handled messages.
        if (msg->GetMsgType() == ORX_MSG_TYPE_QUERY) {
            ++g_record.queries;
            auto *types = static_cast<ORX_CODEC::COrxList<int> *>(msg->GetLocalPtr());
            for (int t : m_msgTypes)
                types->push_back(t);
            return 0;
        }
        g_record.messages.push_back(msg->GetMsgType());
        g_record.messageThreads.push_back(OrxCurrentThread());
        return 0;
    }
    static unsigned long OrxCurrentThread() { return static_cast<unsigned long>(ACE_OS::thr_self()); }

private:
    std::vector<int> m_msgTypes;
    int m_nInitResult;
};

// Makes services that all share one type and id. With a non-zero id the second one registered
// therefore clashes with the first, which some tests use on purpose.
class CTestServiceFactory : public IOrxServiceFactory {
public:
    CTestServiceFactory(short type, short id, std::vector<int> msgTypes = {}, int initResult = 0)
        : m_nType(type), m_nID(id), m_msgTypes(std::move(msgTypes)), m_nInitResult(initResult)
    {
    }
    COrxService *CreateOrxService() override
    {
        // The counter is atomic so that the test thread may read it whichever thread calls this
        // method.
        ++m_nMade;
        return new CTestService(m_nType, m_nID, m_msgTypes, m_nInitResult);
    }
    int Made() const { return m_nMade.load(); }

private:
    short m_nType, m_nID;
    std::vector<int> m_msgTypes;
    int m_nInitResult;
    std::atomic<int> m_nMade{0};
};

class CNullServiceFactory : public IOrxServiceFactory {
public:
    COrxService *CreateOrxService() override { return nullptr; }
};

std::atomic<int> g_containersDestroyed{0};

class CCountedContainer : public COrxMqServiceContainer {
public:
    // Containers may be destroyed on their own threads, hence the atomic counter that tests wait
    // on.
    ~CCountedContainer() override { ++g_containersDestroyed; }
};

// Makes counted containers and fails from the n-th call on (0: never).
class CFailingContainerFactory : public IOrxServiceContainerFactory {
public:
    explicit CFailingContainerFactory(int failAt) : m_nFailAt(failAt) {}
    IOrxTask *CreateOrxServiceContainer() override
    {
        ++m_nCalls;
        // With 3 given, calls 1 and 2 make containers and every call from the third on returns
        // null.
        if (m_nFailAt != 0 && m_nCalls >= m_nFailAt)
            return nullptr;
        return new CCountedContainer;
    }

private:
    int m_nFailAt;
    int m_nCalls = 0;
};

// The dispatcher is asked for the tasks of one type; containers are tasks too, so this lists the
// containers registered under that type.
std::vector<IOrxTask *> TasksOf(short type)
{
    std::vector<IOrxTask *> tasks;
    CDispatcherCenter::LazyInstance()->GetOrxTaskListByType(tasks, type);
    return tasks;
}

class ServiceContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The record and the counter are process-wide and still hold what the previous test left.
        g_record.Reset();
        g_containersDestroyed = 0;
        m_app.SetNodeType(1831);
        m_app.SetNodeID(1);
        m_app.SetWorkRoot(m_root.Path().c_str());
        COrxAppManager::Instance(&m_app);
        // Installed before a test makes containers, which join this driver when they start. It
        // ticks only by hand, so a service that has quit stays in memory until the test lets time
        // pass.
        CTaskTimerDriver::Instance(&m_driver);
        // A configuration object of this work root (the previous test's file is gone).
        delete COrxConfigure::instance();
        COrxConfigure::instance(COrxConfigure::create());
        // Starts with empty tables; SetParam adds keys later. The file may be made after the
        // configuration object because that opens it at the first read.
        ASSERT_TRUE(orxtest::RunSqlite(m_root / "conf/orx.db", orxtest::ConfigSchema()));
    }

    void TearDown() override
    {
        // Services quit, then are destroyed ten ticks later on their containers' threads.
        std::vector<void *> services;
        {
            // The addresses are copied out and the lock released, because Exit leads to OnExit and
            // HasExited, which both take the same mutex.
            std::lock_guard<std::mutex> g(g_record.mutex);
            services.assign(g_record.alive.begin(), g_record.alive.end());
        }
        for (void *s : services) {
            // A service that has quit within the test must not be told to quit twice. The pointers
            // remain valid here since no tick has run that could free them.
            if (!g_record.HasExited(s))
                static_cast<CTestService *>(s)->Exit();
        }
        EXPECT_TRUE(WaitFor([&] {
            return std::all_of(services.begin(), services.end(), [](void *s) { return g_record.HasExited(s); });
        }));
        // All services have exited by now, so their ten ticks of delay start from here at the
        // latest; the eleventh is a spare.
        TickTimes(11);
        EXPECT_TRUE(WaitFor([] { return g_record.AliveCount() == 0; }));

        // Every container leaves the dispatcher and ends its thread.
        std::vector<IOrxTask *> all;
        CDispatcherCenter::LazyInstance()->GetOrxTaskList(all);
        for (IOrxTask *task : all)
            CDispatcherCenter::LazyInstance()->UnRegistOrxTask(task->GetTaskType(), task->GetTaskID(), true);
        EXPECT_TRUE(WaitFor([] { return OrxLiveServiceContainerCount() == 0; }));
        // Containers leave the driver as they end. This has to be complete before the driver is
        // taken away and destroyed with the fixture.
        EXPECT_TRUE(WaitFor([&] { return m_driver.GetTaskCount() == 0; }));
        CTaskTimerDriver::Instance(nullptr);
        COrxAppManager::Instance(nullptr);
    }

    void SetParam(const char *key, const char *value)
    {
        // The zeros at the end make the row apply to every node type and id.
        ASSERT_TRUE(orxtest::RunSqlite(m_root / "conf/orx.db",
                                       std::string("INSERT INTO T_ORX_PARAM_CONFIG VALUES('") + key + "','" +
                                           value + "',0,0);"));
    }

    // Ticks every container that has started; a quitting service goes on the tenth.
    void TickTimes(int n)
    {
        for (int i = 0; i < n; ++i)
            m_driver.Tick();
    }

    void WaitForTicked(uint32_t containers)
    {
        // A container joins the driver on its own thread some time after it was registered. Ticks
        // given before that would miss it, and its services would not be freed after the expected
        // number.
        ASSERT_TRUE(WaitFor([&] { return m_driver.GetTaskCount() >= containers; }));
    }

    orxtest::TempDir m_root;
    COrxAppManager m_app;
    CTaskTimerDriver m_driver{CTaskTimerDriver::MANUAL_TICKS};
};

TEST_F(ServiceContainerTest, MqContainersAreMadeOnceAndServicesSpreadRoundRobin)
{
    SetParam("ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM", "3");
    // Task id 0: hosted and started, but neither registered nor asked for message types.
    CTestServiceFactory unregistered(500, 0, {9100});
    // The first call finds no container and makes the configured three; the later ones only pick
    // the next of them.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(0, RegistOneOrxMqOrxService(&unregistered));

    std::vector<IOrxTask *> containers = TasksOf(ORX_MQ_SERVICE_CONTAINER_TYPE);
    ASSERT_EQ(3u, containers.size());
    for (short id = 1; id <= 3; ++id)
        EXPECT_NE(nullptr, CDispatcherCenter::LazyInstance()->GetOrxTask(1, id)) << id;
    {
        // Round robin over ids 1..3 from wherever the process-wide position stood.
        std::lock_guard<std::mutex> g(g_record.mutex);
        // Registration returns after OnInit has run, so all four entries are present without a
        // wait. The lock is taken only now, as OnInit needs it on the container's thread.
        ASSERT_EQ(4u, g_record.initContainers.size());
        const short start = g_record.initContainers[0];
        // For a start of 2 the expected ids are 2, 3, 1, 2: at i = 2 the sum 2 - 1 + 2 is 3, which
        // leaves 0 and so gives id 1.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ((start - 1 + i) % 3 + 1, static_cast<size_t>(g_record.initContainers[i])) << i;
        EXPECT_EQ(0, g_record.queries);
    }
    EXPECT_EQ(nullptr, CDispatcherCenter::LazyInstance()->GetOrxTask(500, 0));

    // One more in every container; no container is added.
    ASSERT_EQ(0, RegistOrxMqOrxService(&unregistered));
    EXPECT_EQ(3u, TasksOf(ORX_MQ_SERVICE_CONTAINER_TYPE).size());
    std::lock_guard<std::mutex> g(g_record.mutex);
    ASSERT_EQ(7u, g_record.initContainers.size());
    EXPECT_EQ((std::vector<short>{1, 2, 3}), std::vector<short>(g_record.initContainers.begin() + 4,
                                                                g_record.initContainers.end()));
}

TEST_F(ServiceContainerTest, ContainerCountKeysMissingOrNotPositive)
{
    orxtest::LogCapture capture;
    CTestServiceFactory factory(501, 0);
    capture.Take();
    // The message-queue and the reactor form read different keys. Neither key is in the table yet,
    // so each call fails with its own message and makes no container.
    EXPECT_EQ(-1, RegistOrxMqOrxService(&factory));
    EXPECT_EQ(-1, RegistOneReactorOrxService(&factory, 41));
    std::string log = capture.Take();
    EXPECT_THAT(log, HasSubstr("Failed to read T_ORX_PARAM_CONFIG table and CONFIGNAME = "
                               "ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM"));
    EXPECT_THAT(log, HasSubstr("Failed to read T_ORX_PARAM_CONFIG table and CONFIGNAME = "
                               "ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM"));
    EXPECT_TRUE(TasksOf(ORX_MQ_SERVICE_CONTAINER_TYPE).empty());

    // A key that is present with 0 or a negative count fails as well, but with another message
    // than a missing key.
    SetParam("ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM", "0");
    SetParam("ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM", "-2");
    capture.Take();
    EXPECT_EQ(-1, RegistOneOrxMqOrxService(&factory));
    EXPECT_EQ(-1, RegistReactorOrxService(&factory, 41));
    log = capture.Take();
    EXPECT_THAT(log, HasSubstr("There is lack of 'ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM' configuration  "
                               "item at T_ORX_PARAM_CONFIG"));
    EXPECT_THAT(log, HasSubstr("There is lack of 'SERVICE_CONTAINER_NUM' configuration  item at T_ORX_PARAM_CONFIG"));
    EXPECT_TRUE(TasksOf(ORX_MQ_SERVICE_CONTAINER_TYPE).empty());
    EXPECT_TRUE(TasksOf(41).empty());
    // The count is checked before the factory is used, so no service was made and none has to be
    // freed.
    EXPECT_EQ(0, factory.Made());
}

TEST_F(ServiceContainerTest, ReactorContainersByCountOrByKey)
{
    orxtest::LogCapture capture;
    // A count given: the configuration is not read (it holds no key).
    capture.Take();
    // The null factory asks for the default containers, and the count of 4 is used as given.
    EXPECT_EQ(0, RegistOrxReactorServiceContainer(nullptr, 40, 4));
    EXPECT_THAT(capture.Take(), Not(HasSubstr("Failed to read")));
    EXPECT_EQ(4u, TasksOf(40).size());
    EXPECT_EQ(0, RegistOrxReactorServiceContainer(nullptr, 40, 2)); // the type has tasks already
    EXPECT_EQ(4u, TasksOf(40).size());

    SetParam("ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM", "2");
    CTestServiceFactory factory(502, 0);
    ASSERT_EQ(0, RegistReactorOrxService(&factory, 42));
    EXPECT_EQ(2u, TasksOf(42).size());
    // One service per container, so two containers need two calls of the factory.
    EXPECT_EQ(2, factory.Made());

    // A reactor container watches sockets for its services; a message-queue one does not.
    auto *reactor = dynamic_cast<COrxReactorServiceContainer *>(TasksOf(42)[0]);
    ASSERT_NE(nullptr, reactor);
    COrxMqServiceContainer mq;
    // A plain message-queue container refuses both calls; it was not started, so this needs no
    // thread.
    EXPECT_EQ(-1, mq.OrxServiceRegistHandler(nullptr, 1));
    EXPECT_EQ(-1, mq.OrxServiceUnRegistHandler(nullptr, 1));

    // The container's own address: node id and task id 0 are wildcards, task type 0 is not.
    struct Case {
        short nodeType, nodeId, taskType, taskId;
        bool expected;
    } cases[] = {
        {1831, 1, 42, 1, true}, {1831, 0, 42, 0, true}, {1831, 2, 42, 1, false},
        {1832, 1, 42, 1, false}, {1831, 1, 0, 1, false}, {1831, 1, 42, 2, false},
    };
    for (const Case &c : cases) {
        COrxMsg::COrxMsgAddr addr(c.nodeType, c.nodeId, c.taskType, c.taskId);
        EXPECT_EQ(c.expected, reactor->IsSendToThisContainer(addr))
            << c.nodeType << "/" << c.nodeId << "/" << c.taskType << "/" << c.taskId;
    }
}

TEST_F(ServiceContainerTest, FailedContainerMakingRollsBack)
{
    orxtest::LogCapture capture;
    CFailingContainerFactory never(0);
    // Asking for no containers is a success that does nothing. A missing factory combined with a
    // count of 2 is an error.
    EXPECT_EQ(0, RegistOrxServiceContainer(&never, 43, 0));
    EXPECT_TRUE(TasksOf(43).empty());
    EXPECT_EQ(-1, RegistOrxServiceContainer(nullptr, 43, 2));

    CFailingContainerFactory third(3);
    capture.Take();
    // Containers 1 and 2 are made and registered before the third call returns null. Both are
    // taken out again and destroyed, and calls 4 and 5 do not take place.
    EXPECT_EQ(-1, RegistOrxServiceContainer(&third, 43, 5));
    EXPECT_THAT(capture.Take(), HasSubstr("cann't create container."));
    EXPECT_TRUE(TasksOf(43).empty());
    EXPECT_EQ(nullptr, CDispatcherCenter::LazyInstance()->GetOrxTask(43, 1));
    // The dispatcher forgets the containers at once, but they are destroyed on their own threads,
    // so the counter has to be waited for.
    EXPECT_TRUE(WaitFor([] { return g_containersDestroyed.load() == 2; }));

    // A taken (type, id): the holder stays, the refused container is freed, the first rolls back.
    CCountedContainer *holder = new CCountedContainer;
    // Occupies id 2 beforehand. Of the three containers asked for below, id 1 registers and id 2
    // is refused, and the work stops there.
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(holder, 44, 2, true));
    CFailingContainerFactory fine(0);
    capture.Take();
    EXPECT_EQ(-1, RegistOrxServiceContainer(&fine, 44, 3));
    EXPECT_THAT(capture.Take(),
                HasSubstr("regist forwarder container error, type:44, id:2."));
    EXPECT_EQ(holder, CDispatcherCenter::LazyInstance()->GetOrxTask(44, 2));
    EXPECT_EQ(nullptr, CDispatcherCenter::LazyInstance()->GetOrxTask(44, 1));
    // Two from the first half plus the refused container and the rolled-back id 1 make four. The
    // holder is not among them.
    EXPECT_TRUE(WaitFor([] { return g_containersDestroyed.load() == 4; }));
}

TEST_F(ServiceContainerTest, RegistrationFailuresReachTheCaller)
{
    orxtest::LogCapture capture;
    capture.Take();
    CTestServiceFactory early(503, 1);
    // A service needs a container to run on; without one of type 45 the call fails, and it does
    // not make any.
    EXPECT_EQ(-1, RegistOrxService(&early, 45));
    const std::string noContainer = capture.Take();
    EXPECT_THAT(noContainer, HasSubstr("container still not start"));

    ASSERT_EQ(0, RegistOrxReactorServiceContainer(nullptr, 45, 1));
    // The null factory gives the default container, which registers under task type 8 with id 1.
    ASSERT_EQ(0, RegistOamServiceContainer(nullptr));
    EXPECT_NE(nullptr, CDispatcherCenter::LazyInstance()->GetOrxTask(8, 1));

    CTestServiceFactory first(504, 1);
    CTestServiceFactory taken(504, 1);
    CTestServiceFactory failing(505, 1, {}, -1);
    CNullServiceFactory makesNothing;
    capture.Take();
    // Only the first registration succeeds. The others fail on a taken type and id, on OnInit, on
    // a factory that returns null, and twice on a missing factory.
    EXPECT_EQ(0, RegistOneOrxService(&first, 45));
    EXPECT_EQ(-1, RegistOneOrxService(&taken, 45));
    EXPECT_EQ(-1, RegistOamOrxService(&failing));
    EXPECT_EQ(-1, RegistOrxService(&makesNothing, 45));
    EXPECT_EQ(-1, RegistOrxService(nullptr, 45));
    EXPECT_EQ(-1, RegistOneOrxService(nullptr, 45));
    const std::string log = capture.Take();
    EXPECT_THAT(log, HasSubstr("repeat service, type:504, id:1."));
    EXPECT_THAT(log, HasSubstr("initialize service(type:505, version:1) failed."));
    EXPECT_THAT(log, HasSubstr("create service failed."));
    EXPECT_THAT(log, HasSubstr("service factory cann't be null."));

    // The first (504, 1) stays registered; the refused one was destroyed at once; the one
    // whose OnInit failed left the dispatcher and goes ten ticks later.
    CDispatcherCenter *dispatcher = CDispatcherCenter::LazyInstance();
    IOrxTask *kept = dispatcher->GetOrxTask(504, 1);
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ(nullptr, dispatcher->GetOrxTask(505, 1));
    // Three services were made: first, taken and failing. The refused one is gone already and the
    // failed one waits for its ticks, so two are alive.
    EXPECT_TRUE(WaitFor([] { return g_record.AliveCount() == 2; }));
    // Both containers must be ticking, because the failed service sits in the other one, not in
    // type 45.
    WaitForTicked(2);
    TickTimes(11);
    EXPECT_TRUE(WaitFor([] { return g_record.AliveCount() == 1; }));
    std::lock_guard<std::mutex> g(g_record.mutex);
    // The set holds the address of the service as a whole. Converting from IOrxTask to COrxService
    // first makes the two addresses comparable.
    EXPECT_EQ(1u, g_record.alive.count(static_cast<COrxService *>(kept)));
}

TEST_F(ServiceContainerTest, ServiceBoundToMessageTypeGetsRoutedMessagesUntilItQuits)
{
    // With two containers it is open which one hosts the service, so the test asks the service for
    // its container id and looks the container up by it.
    ASSERT_EQ(0, RegistOrxReactorServiceContainer(nullptr, 46, 2));
    CTestServiceFactory bound(506, 1, {9001, 9002});
    ASSERT_EQ(0, RegistOneOrxService(&bound, 46));
    {
        std::lock_guard<std::mutex> g(g_record.mutex);
        // The types were asked for once, during registration, and the answer is what routes 9001
        // and 9002 to this service.
        EXPECT_EQ(1, g_record.queries);
    }
    CDispatcherCenter *dispatcher = CDispatcherCenter::LazyInstance();
    IOrxTask *service = dispatcher->GetOrxTask(506, 1);
    ASSERT_NE(nullptr, service);
    const short containerId = static_cast<COrxService *>(service)->GetServiceContainer()->GetServiceContainerID();
    auto *container = dynamic_cast<COrxReactorServiceContainer *>(dispatcher->GetOrxTask(46, containerId));
    ASSERT_NE(nullptr, container);
    EXPECT_EQ(service, container->GetOrxService(506));

    int16_t index = 0;
    for (int type : {9002, 9001}) {
        COrxMsg *msg = ORX::NewOrxMsg(4);
        ASSERT_NE(nullptr, msg);
        msg->SetMsgType(type);
        // After a successful send the message is no longer the test's to free.
        ASSERT_EQ(0, dispatcher->SendOrxMessageByMsgType(msg, index, true));
    }
    // A message without a service in its local word, and a type query, are only freed.
    COrxMsg *stray = ORX::NewOrxMsg(0);
    stray->SetMsgType(9003);
    ASSERT_EQ(0, container->PostOrxMessage(stray, true));
    COrxMsg *query = ORX::NewOrxMsg(1);
    query->SetMsgType(ORX_MSG_TYPE_QUERY);
    ASSERT_EQ(0, static_cast<COrxService *>(service)->PostOrxMessage(query, true));

    ASSERT_TRUE(WaitFor([] {
        std::lock_guard<std::mutex> g(g_record.mutex);
        return g_record.messages.size() == 2;
    }));
    {
        std::lock_guard<std::mutex> g(g_record.mutex);
        // The order of sending is kept, 9002 before 9001, because both wait in the queue of one
        // container.
        EXPECT_EQ((std::vector<int>{9002, 9001}), g_record.messages);
        EXPECT_EQ(1, g_record.queries); // the queued query was not handed to the service
        EXPECT_EQ(g_record.messageThreads[0], g_record.messageThreads[1]);
        // Both messages ran on one thread, and it was not the test's: the service is called on its
        // container's thread.
        EXPECT_NE(CTestService::OrxCurrentThread(), g_record.messageThreads[0]);
    }

    // Quitting unbinds it at once and leaves the container's table; it is freed ten ticks later.
    ASSERT_EQ(0, service->Exit());
    // Exit only asks the service to quit. The container carries it out on its own thread, so the
    // test waits for the registration to vanish.
    ASSERT_TRUE(WaitFor([&] { return dispatcher->GetOrxTask(506, 1) == nullptr; }));
    EXPECT_EQ(nullptr, container->GetOrxService(506));
    COrxMsg *late = ORX::NewOrxMsg(0);
    late->SetMsgType(9001);
    EXPECT_EQ(-1, dispatcher->SendOrxMessageByMsgType(late, index, true));
    // A send that fails leaves the message with the caller, who has to free it.
    ORX::FreeOrxMsg(late);
    WaitForTicked(2);
    TickTimes(11);
    EXPECT_TRUE(WaitFor([] { return g_record.AliveCount() == 0; }));
}

TEST_F(ServiceContainerTest, ServiceTableKeepsTheFirstOfAType)
{
    CFailingContainerFactory one(0);
    ASSERT_EQ(0, RegistOrxServiceContainer(&one, 47, 1));
    CTestServiceFactory a(507, 0);
    // With id 0 the service is not registered with the dispatcher, so any number of this type can
    // be hosted in one container.
    ASSERT_EQ(0, RegistOrxService(&a, 47));
    auto *container = dynamic_cast<COrxMqServiceContainer *>(CDispatcherCenter::LazyInstance()->GetOrxTask(47, 1));
    ASSERT_NE(nullptr, container);
    COrxService *first = container->GetOrxService(507);
    ASSERT_NE(nullptr, first);
    // The second service is started and hosted, but the container's table has one entry per type
    // and keeps the first, so the count stays at 1.
    ASSERT_EQ(0, RegistOrxService(&a, 47));
    EXPECT_EQ(first, container->GetOrxService(507));
    EXPECT_EQ(1u, container->GetServiceCount());

    // The second quitting leaves the first's entry alone.
    COrxService *second = nullptr;
    {
        // The table does not know the second service, so it is found as the living one that is not
        // the first.
        std::lock_guard<std::mutex> g(g_record.mutex);
        for (void *s : g_record.alive)
            if (s != first)
                second = static_cast<COrxService *>(s);
    }
    ASSERT_NE(nullptr, second);
    ASSERT_EQ(0, second->Exit());
    // OnExit of the second has run by then, so an entry wrongly removed would show in the next
    // line. The entry goes only when its owner quits.
    ASSERT_TRUE(WaitFor([&] { return g_record.HasExited(second); }));
    EXPECT_EQ(first, container->GetOrxService(507));
    ASSERT_EQ(0, first->Exit());
    ASSERT_TRUE(WaitFor([&] { return container->GetOrxService(507) == nullptr; }));
}

TEST_F(ServiceContainerTest, ContainerExitStopsAndFreesEveryServiceItStillHostsOnce)
{
    CFailingContainerFactory one(0);
    ASSERT_EQ(0, RegistOrxServiceContainer(&one, 48, 1));
    auto *container = dynamic_cast<COrxMqServiceContainer *>(CDispatcherCenter::LazyInstance()->GetOrxTask(48, 1));
    ASSERT_NE(nullptr, container);
    // A registered service, and two of one type of which only the first is in the table.
    CTestServiceFactory registered(508, 1), untabled(509, 0);
    ASSERT_EQ(0, RegistOrxService(&registered, 48));
    ASSERT_EQ(0, RegistOrxService(&untabled, 48));
    ASSERT_EQ(0, RegistOrxService(&untabled, 48));
    // Three services in three different states: one known to the dispatcher, one in the table
    // only, and one that is merely hosted.
    ASSERT_EQ(3u, g_record.AliveCount());
    // The tabled one quits: its delete is pending (no tick comes) when the container ends.
    COrxService *quitting = container->GetOrxService(509);
    ASSERT_NE(nullptr, quitting);
    ASSERT_EQ(0, quitting->Exit());
    ASSERT_TRUE(WaitFor([&] { return g_record.HasExited(quitting); }));

    // Ends the container while one service has exited but is not yet freed and two are still
    // running. All of them have to be stopped and freed by the container itself, since no tick
    // will come.
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(48, 1, true);
    // The services are gone before the container's destructor has counted, so the record can be
    // read right after this without another wait.
    ASSERT_TRUE(WaitFor([] { return g_containersDestroyed.load() == 1; }));
    std::lock_guard<std::mutex> g(g_record.mutex);
    EXPECT_TRUE(g_record.alive.empty());
    EXPECT_EQ(3, g_record.destroyed);
    EXPECT_EQ(3, g_record.exits); // each stopped once, the quitting one not again
    EXPECT_EQ(nullptr, CDispatcherCenter::LazyInstance()->GetOrxTask(508, 1));
}

} // namespace
