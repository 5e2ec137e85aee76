// The application manager: the command line, and a node loop that the interrupt or the
// termination signal stops.
#include "orx/orx_appmanager.h"

#include <gtest/gtest.h>

#include <ace/Thread.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log_impl.h"
#include "orx/orx_thread_task.h"
#include "orx/service/orx_timer.h"
#include "orx/service/task_timer_driver.h"
#include "support/orx_test_workroot.h"

namespace {

class CTestNode : public COrxAppManager {
public:
    int Parse(std::vector<std::string> args)
    {
        args.insert(args.begin(), "node");
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        return ParseArgs(static_cast<int>(args.size()), argv.data());
    }
    int Boot(std::vector<std::string> args)
    {
        args.insert(args.begin(), "node");
        m_args = args;
        m_argv.clear();
        for (auto &a : m_args)
            m_argv.push_back(&a[0]);
        m_argv.push_back(nullptr);
        return Init(static_cast<int>(m_args.size()), m_argv.data());
    }

    int inits = 0, exits = 0;

protected:
    int OnInit() override
    {
        ++inits;
        // The heartbeat settings come from the node configuration; a test node sets them.
        m_nHBInterval = 30;
        m_nMaxLostHB = 10;
        return 0;
    }
    int OnExit() override
    {
        ++exits;
        return 0;
    }

private:
    std::vector<std::string> m_args;
    std::vector<char *> m_argv;
};

// A work root whose configuration database (made with the sqlite3 tool) holds the
// heartbeat settings and the (empty) listen and connect tables that every node needs to boot;
// removed at the end.
class CNodeRoot : public orxtest::WorkRoot {
public:
    CNodeRoot() : orxtest::WorkRoot("orx_appmanager")
    {
        m_ok = !Path().empty() && MakeConfigDb(std::string(HeartbeatSql()) + ListenConnectSql());
    }
    bool Ok() const { return m_ok; }

private:
    bool m_ok = false;
};

// A task of the node, to see that the node's exit stops it.
class CNodeTask : public COrxMqThreadTask {
public:
    explicit CNodeTask(std::atomic<int> *exits) : m_pExits(exits) {}
    int OnExit() override
    {
        ++*m_pExits;
        return COrxMqThreadTask::OnExit();
    }

private:
    std::atomic<int> *m_pExits;
};

class CTimeoutCounter : public ACE_Event_Handler {
public:
    int handle_timeout(const ACE_Time_Value &, const void *arg) override
    {
        ++fired;
        lastArg = arg;
        return 0;
    }
    int fired = 0;
    const void *lastArg = nullptr;
};

// Sends sig to the process once, a little later, while the node thread waits in its loop.
// Once the node is down the signal's default action applies again, so only one is sent.
class CSignaller {
public:
    explicit CSignaller(int sig)
        : m_thread([sig] {
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              ::kill(::getpid(), sig);
          })
    {
    }
    ~CSignaller() { m_thread.join(); }

private:
    std::thread m_thread;
};

} // namespace

TEST(AppManagerArgs, CommandLineTable)
{
    struct Case {
        std::vector<std::string> args;
        int type, id;
        const char *root;  // null: none
    };
    const Case cases[] = {
        {{"-t", "1831", "-n", "1", "-h", "/srv/node"}, 1831, 1, "/srv/node"},
        {{"-T", "1831"}, 1831, -1, nullptr},
        {{"-n1"}, -1, 1, nullptr},
        {{"-N", "12", "-H/w"}, -1, 12, "/w"},
        {{"-n", "abc"}, -1, 0, nullptr},
        {{"-n", "-7"}, -1, -7, nullptr},
        {{"-n", "--3"}, -1, 3, nullptr},
        {{"-n", "70000"}, -1, 4464, nullptr},
        {{"-n", "12x"}, -1, 12, nullptr},
        {{"stray", "-q", "-t", "5", "more"}, 5, -1, nullptr},
        {{"-n", "1", "-n", "2"}, -1, 2, nullptr},
        {{"-h", ""}, -1, -1, nullptr},
        {{}, -1, -1, nullptr},
    };
    for (const Case &c : cases) {
        CTestNode node;
        std::string what;
        for (auto &a : c.args)
            what += a + " ";
        ASSERT_EQ(0, node.Parse(c.args)) << what;
        EXPECT_EQ(c.type, node.GetNodeType()) << what;
        EXPECT_EQ(c.id, node.GetNodeID()) << what;
        if (c.root)
            EXPECT_STREQ(c.root, node.GetWorkRoot()) << what;
        else
            EXPECT_EQ(nullptr, node.GetWorkRoot()) << what;
    }
}

TEST(AppManagerArgs, WorkRootFromTheEnvironmentOnlyForABareH)
{
    ::setenv("WORK_ROOT", "/from/env", 1);
    {
        CTestNode node;
        ASSERT_EQ(0, node.Parse({"-n", "1"}));
        EXPECT_EQ(nullptr, node.GetWorkRoot());  // no default without -h
        ASSERT_EQ(0, node.Parse({"-h"}));
        EXPECT_STREQ("/from/env", node.GetWorkRoot());
    }
    ::unsetenv("WORK_ROOT");
    CTestNode node;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, node.Parse({"-h"}));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find("Please check the setting of 'WORK_ROOT' or '-h home path' !"));
}

TEST(AppManagerArgs, DecimalReading)
{
    EXPECT_EQ(0, COrxAppManager::ReadDecimal(""));
    EXPECT_EQ(-32768, COrxAppManager::ReadDecimal("32768"));
    EXPECT_EQ(-1, COrxAppManager::ReadDecimal("-1"));
    EXPECT_EQ(0, COrxAppManager::ReadDecimal(" 5"));
}

TEST(AppManagerLoop, InterruptWakesTheLoopWhichStopsTheNode)
{
    CNodeRoot root;
    ASSERT_TRUE(root.Ok());
    CTestNode node;
    ASSERT_EQ(0, node.Boot({"-t", "1831", "-n", "1", "-h", root.Path()}));
    EXPECT_EQ(&node, COrxAppManager::Instance());
    EXPECT_NE(nullptr, CTaskTimerDriver::Instance());
    EXPECT_EQ(1, node.inits);
    std::atomic<int> taskExits(0);
    auto *task = new CNodeTask(&taskExits);
    ASSERT_EQ(0, CDispatcherCenter::LazyInstance()->RegistOrxTask(task, 60, 1, true));
    {
        CSignaller interrupt(SIGINT);
        EXPECT_EQ(0, node.Run_Loop());
    }
    EXPECT_TRUE(node.IsAppExited());
    EXPECT_EQ(1, node.exits);
    // The node's exit has stopped its tasks and emptied the dispatcher.
    EXPECT_EQ(1, taskExits.load());
    EXPECT_EQ(nullptr, CDispatcherCenter::LazyInstance()->GetOrxTask(60, 1));
}

TEST(AppManagerLoop, TimersOfTheNodeReactor)
{
    CTimeoutCounter handler;
    EXPECT_EQ(-1, COrxTimer::SetTimer(&handler, nullptr, 0, 0));  // no node yet
    CTestNode node;
    COrxAppManager::Instance(&node);
    int arg = 7;
    long id = COrxTimer::SetTimer(&handler, &arg, 0, 0);
    ASSERT_NE(-1, id);
    node.GetReactor().owner(ACE_Thread::self());
    ACE_Time_Value wait(1);
    node.GetReactor().handle_events(wait);
    EXPECT_EQ(1, handler.fired);
    EXPECT_EQ(&arg, handler.lastArg);
    long repeating = COrxTimer::SetTimer(&handler, nullptr, 5, 5);
    ASSERT_NE(-1, repeating);
    EXPECT_EQ(1, node.GetReactor().cancel_timer(repeating));
    COrxAppManager::Instance(nullptr);
}

TEST(AppManagerLoop, AbortIsIgnoredAndTerminateStops)
{
    CNodeRoot root;
    ASSERT_TRUE(root.Ok());
    CTestNode node;
    ASSERT_EQ(0, node.Boot({"-t", "1831", "-n", "2", "-h", root.Path()}));
    ::kill(::getpid(), SIGABRT);  // caught and ignored: the process lives on
    ASSERT_EQ(0, node.GetReactor().notify());
    node.GetReactor().owner(ACE_Thread::self());
    ACE_Time_Value wait(0, 200000);
    node.GetReactor().handle_events(wait);
    EXPECT_FALSE(node.IsAppExited());
    {
        CSignaller terminate(SIGTERM);
        EXPECT_EQ(0, node.Run_Loop());
    }
    EXPECT_TRUE(node.IsAppExited());
    EXPECT_EQ(1, node.exits);
}

TEST(AppManagerLoop, IncompleteIdentityFailsAfterOnInit)
{
    CNodeRoot root;
    ASSERT_TRUE(root.Ok());
    CTestNode node;
    EXPECT_EQ(-1, node.Boot({"-t", "1831", "-h", root.Path()}));
    EXPECT_EQ(1, node.inits);
    // The log daemon's start-up lines (no configuration here) go ahead of its exit: a
    // synchronous no-op returns once its thread is past start-up.
    if (COrxLogImpl *daemon = COrxLogImpl::LazyInstance()) {
        CSynchCtrlMsg settle(EN_GARBAGE_RECLAIM_MSG, nullptr, nullptr, 5);
        daemon->PostOrxMessage(&settle, true);
    }
    EXPECT_EQ(0, node.Exit());  // tolerates a node that is partly up
    EXPECT_EQ(1, node.exits);
}
