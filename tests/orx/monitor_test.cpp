// The monitor with ticks driven by hand: heartbeats, the stop on the 18th unanswered check,
// and the watch-dog file beside the executable.
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/orx_appmanager.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/orx_monitor.h"
#include "orx/msg/orx_task.h"
#include "orx/orx_thread_task.h"
#include "orx/service/task_timer_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

namespace {

std::string ExeFolder()
{
    char buf[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    std::string path(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1);
}

std::string ExeName()
{
    char buf[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    std::string path(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(path.rfind('/') + 1);
}

// Waits until the task has handled everything queued before this call: an unknown code
// posted at the end of its queue, synchronously.
void Drain(IOrxTask *task)
{
    CSynchCtrlMsg barrier(45999, nullptr, nullptr, 10);
    ASSERT_EQ(task->PostOrxMessage(&barrier, true), 0);
}

// Sends code 26 for a (type, id) that never answers a heartbeat.
void RegisterSilentTask(IOrxTask *monitor, short type, short id)
{
    COrxTypeIDPair *pair = new COrxTypeIDPair(type, id);
    CAsyncCtrlMsg msg(EN_MINITOR_REG_MSG, pair);
    ASSERT_EQ(monitor->PostOrxMessage(&msg, true), 0);
}

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_driver = new CTaskTimerDriver(CTaskTimerDriver::MANUAL_TICKS);
        CTaskTimerDriver::Instance(m_driver);
        COrxAppManager::Instance(&m_app);
        m_app.SetNodeType(1831);
        m_app.SetNodeID(1);
    }
    void TearDown() override
    {
        CDispatcherCenter *disp = CDispatcherCenter::LazyInstance();
        IOrxTask *monitor = disp->GetOrxTask(10, 1);
        if (monitor)
            monitor->Exit();
        // Every task thread ends before the next test (or the program) goes on.
        for (int i = 0; i < 500 && COrxThreadTask::GetLiveThreadCount() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        COrxAppManager::Instance(nullptr);
    }

    IOrxTask *StartMonitor()
    {
        EXPECT_EQ(RegistOrxMonitor(), 0);
        IOrxTask *monitor = CDispatcherCenter::LazyInstance()->GetOrxTask(10, 1);
        EXPECT_NE(monitor, nullptr);
        return monitor;
    }

    void Ticks(IOrxTask *monitor, int n)
    {
        for (int i = 0; i < n; ++i) {
            m_driver->Tick();
            Drain(monitor);
        }
    }

    CTaskTimerDriver *m_driver;
    COrxAppManager m_app;
};

} // namespace

TEST_F(MonitorTest, SilentTaskStopsTheNodeOnThe18thCheck)
{
    IOrxTask *monitor = StartMonitor();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(RegistOrxMonitor(), -1); // one monitor per node
    RegisterSilentTask(monitor, 4711, 1);
    RegisterSilentTask(monitor, 4711, 1); // twice: one entry
    Drain(monitor);

    Ticks(monitor, 17 * COrxMonitor::CHECK_INTERVAL_TICKS);
    EXPECT_FALSE(m_app.IsAppExited());
    Ticks(monitor, COrxMonitor::CHECK_INTERVAL_TICKS - 1);
    EXPECT_FALSE(m_app.IsAppExited());
    Ticks(monitor, 1);
    EXPECT_TRUE(m_app.IsAppExited());
}

TEST_F(MonitorTest, AnsweringTaskKeepsTheNodeUp)
{
    IOrxTask *monitor = StartMonitor();
    ASSERT_NE(monitor, nullptr);
    // A real task registers itself with the monitor and answers every heartbeat request.
    class CQuietTask : public COrxMqThreadTask {};
    CQuietTask *task = new CQuietTask;
    ASSERT_EQ(CDispatcherCenter::LazyInstance()->RegistOrxTask(task, 4712, 1, true), 0);
    for (int i = 0; i < 30 * COrxMonitor::CHECK_INTERVAL_TICKS; ++i) {
        m_driver->Tick();
        Drain(monitor);
        Drain(task);
    }
    EXPECT_FALSE(m_app.IsAppExited());

    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(4712, 1, true);
}

// The watch-dog folder is beside the executable, shared by every process of this program that
// ctest runs at once: the case runs in a copy of the program in a temporary folder of its own.
// 0 when that run passed.
static int RunInOwnFolder(const std::string &testName)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orxmonXXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return -1;
    const std::string folder = pattern;
    const std::string copy = folder + "/" + ExeName();
    std::error_code ec;
    std::filesystem::copy_file("/proc/self/exe", copy, ec);
    int rc = -1;
    if (!ec && ::chmod(copy.c_str(), 0755) == 0)
        rc = std::system(("ORX_MONITOR_OWN_FOLDER=1 '" + copy + "' --gtest_filter=" + testName).c_str());
    std::filesystem::remove_all(folder, ec);
    return rc;
}

TEST_F(MonitorTest, WatchDogFileIsRewrittenEveryTenTicks)
{
    if (!std::getenv("ORX_MONITOR_OWN_FOLDER")) {
        EXPECT_EQ(RunInOwnFolder("MonitorTest.WatchDogFileIsRewrittenEveryTenTicks"), 0);
        return;
    }
    const std::string folder = ExeFolder() + "WatchDog";
    const bool made = ::mkdir(folder.c_str(), 0755) == 0;
    const std::string file = folder + "/" + ExeName().substr(0, ExeName().rfind('.'));
    ::unlink(file.c_str());

    IOrxTask *monitor = StartMonitor();
    ASSERT_NE(monitor, nullptr);
    Drain(monitor);
    Ticks(monitor, COrxMonitor::CHECK_INTERVAL_TICKS);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1);

    utimbuf old{1000, 1000};
    ASSERT_EQ(::utime(file.c_str(), &old), 0);
    Ticks(monitor, COrxMonitor::CHECK_INTERVAL_TICKS - 1);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000);
    Ticks(monitor, 1);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_GT(st.st_mtime, 1000);
    FILE *f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[8] = {0};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 1u);
    std::fclose(f);
    EXPECT_EQ(std::string(buf), "0");
    ::unlink(file.c_str());
    if (made)
        ::rmdir(folder.c_str());
}

TEST(MonitorPaths, WatchDogNamesBesideTheExecutable)
{
    EXPECT_EQ(std::string(COrxMonitor::WatchDogFolder("/opt/app/node.bin").c_str()), "/opt/app/WatchDog");
    EXPECT_EQ(std::string(COrxMonitor::WatchDogFile("/opt/app/node.bin").c_str()), "/opt/app/WatchDog/node");
    EXPECT_EQ(std::string(COrxMonitor::WatchDogFile("/opt/app/node").c_str()), "/opt/app/WatchDog/node");
    EXPECT_EQ(std::string(COrxMonitor::WatchDogFile("/opt/app/a.b.c").c_str()), "/opt/app/WatchDog/a.b");
    EXPECT_TRUE(COrxMonitor::WatchDogFile("node").empty());
}
