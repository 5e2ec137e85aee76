// The log daemon behind the macros: the exact line, grade filtering, the length cut, escaped
// line breaks, many threads, the agents of task threads and the daemon's start and exit.
// One daemon per process, booted by the environment below on a temporary work root with a
// fixed clock; every test looks for its own lines.
#include "orx/codec/orx_codec/orx_datetime.h"
#include "orx/base/orx_clock.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_agent.h"
#include "orx/log/orx_log_block.h"
#include "orx/log/orx_log_impl.h"
#include "orx/orx_thread_task.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "support/orx_test_workroot.h"

#include <memory>

namespace {

std::atomic<int64_t> g_now{0};
int64_t FixedClock() { return g_now.load(); }

int BootProfile(const char *key, int &value)
{
    const std::string k = key;
    if (k == "LOG_ARCHIVE_SWITCH" || k == "LOG_CREATE_LOG_PERIORD_SWITCH")
        return value = 1, 0;
    return -1; // LOG_CREATE_LOG_PERIORD missing: one day
}

void Drain();

std::string g_root;
std::unique_ptr<orxtest::TempDir> g_tmp;
COrxLogImpl *g_earlyDaemon = nullptr;
COrxLogImpl *g_bootDaemon = nullptr;

class LogEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A zone with daylight saving: the stamp must follow the summer offset.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        g_now = OrxLocalSecs(2024, 5, 6, 7, 8, 9);
        OrxSetClock(&FixedClock);
        g_tmp = std::make_unique<orxtest::TempDir>("orx_log");
        ASSERT_FALSE(g_tmp->Path().empty());
        g_root = g_tmp->Path() + "/Work";
        // A statement before the boot makes the daemon; its line waits for the files.
        ORX_LOG_ERROR("early line before the boot");
        g_earlyDaemon = COrxLogImpl::m_pLogDemonImpl.load();
        OrxLogSetProfileReader(&BootProfile);
        g_bootDaemon = COrxLogImpl::InitNodeLog(g_root, 1831, 1);
        // The daemon's thread reads the parameters in its OnInit, before any queued block.
        Drain();
        OrxLogSetProfileReader(nullptr);
    }
    void TearDown() override
    {
        OrxSetClock(nullptr);
        g_tmp.reset();
    }
};

const auto *g_env = ::testing::AddGlobalTestEnvironment(new LogEnvironment);

std::string RunLog() { return g_root + "/log/1831-1/run/log-1831-1-run.log"; }

std::string ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Applies a parameter change on the daemon's thread and returns once it ran: every block
// posted before it has then been written.
void ChangeOnDaemon(const CLogConfigChangeList &list)
{
    CSynchCtrlMsg msg(EN_LOG_DAEMON_PARA_CHANGE_MSG, const_cast<CLogConfigChangeList *>(&list), nullptr, 30);
    ASSERT_EQ(COrxLogImpl::LazyInstance()->PostOrxMessage(&msg, true), 0);
}

void Drain() { ChangeOnDaemon(CLogConfigChangeList()); }

void SetGrade(const char *name, int grade)
{
    CLogConfigChangeInfo c;
    c.m_strLogTypeName = name;
    c.m_nMaxFileSize = 0x1400000;
    c.m_nMaxBackupIndex = 20;
    c.m_nLogGrade = grade;
    ChangeOnDaemon(CLogConfigChangeList{c});
}

// Whole lines of a log text, each with its CR LF removed; a line without CR LF is kept
// as it is so that a torn line shows.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            out.push_back(text.substr(pos));
            break;
        }
        out.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

// Waits (at most 5 s) until the file holds text.
bool WaitForText(const std::string &path, const std::string &text)
{
    for (int i = 0; i < 5000; ++i) {
        if (ReadFile(path).find(text) != std::string::npos)
            return true;
        usleep(1000);
    }
    return false;
}

std::mutex g_hookMutex;
std::vector<std::string> g_hooked;
void Hook(int, const char *line, unsigned n)
{
    std::lock_guard<std::mutex> g(g_hookMutex);
    g_hooked.emplace_back(line, n);
}

class LogDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(g_bootDaemon, nullptr);
        ASSERT_TRUE(g_bootDaemon->IsThreadStarted());
        SetGrade("RUN", LOG_GRADE_FINE);
        std::lock_guard<std::mutex> g(g_hookMutex);
        g_hooked.clear();
    }
    void TearDown() override
    {
        OrxLogSetLineHook(nullptr);
        SetGrade("RUN", LOG_GRADE_FINE);
    }
};

int g_evaluated = 0;
int Counted()
{
    return ++g_evaluated;
}

TEST_F(LogDaemon, LazyDaemonIsReusedAtBoot)
{
    EXPECT_EQ(g_earlyDaemon, g_bootDaemon);
    EXPECT_EQ(COrxLogImpl::LazyInstance(), g_bootDaemon);
    Drain();
    EXPECT_NE(ReadFile(RunLog()).find(", ERROR, log_daemon_test.cpp,"), std::string::npos);
    EXPECT_NE(ReadFile(RunLog()).find(": early line before the boot\r\n"), std::string::npos);
    // The node's three files, below a work root that keeps its case.
    struct stat st;
    EXPECT_EQ(stat((g_root + "/log/1831-1/interface/log-1831-1-interface.log").c_str(), &st), 0);
    EXPECT_EQ(stat((g_root + "/log/1831-1/statistic/log-1831-1-statistic.log").c_str(), &st), 0);
}

TEST_F(LogDaemon, ExactLine)
{
#line 42 "x/foo.cpp"
    ORX_LOG(ORX_LOG_RUN, LOG_GRADE_INFO, "abc");
#line 7 "c:\\src\\x\\bar.cpp"
    ORX_LOG_WARNING("%s=%d", "def", 5);
#line 210 "log_daemon_test.cpp"
    Drain();
    const std::string text = ReadFile(RunLog());
    EXPECT_NE(text.find("\r\n2024-05-06 07:08:09, INFO, foo.cpp,42: abc\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n2024-05-06 07:08:09, WARNING, bar.cpp,7: def=5\r\n"), std::string::npos);
}

TEST_F(LogDaemon, GradeFiltering)
{
    const struct {
        int configured;
        bool error, warning, info, fine;
    } cases[] = {{0, false, false, false, false},
                 {1, true, false, false, false},
                 {2, true, true, false, false},
                 {4, true, true, true, true},
                 {5, true, true, true, true}};
    OrxLogSetLineHook(&Hook);
    for (const auto &c : cases) {
        SetGrade("RUN", c.configured);
        {
            std::lock_guard<std::mutex> g(g_hookMutex);
            g_hooked.clear();
        }
        g_evaluated = 0;
        ORX_LOG_ERROR("filter %d %d", c.configured, Counted());
        ORX_LOG_WARNING("filter %d %d", c.configured, Counted());
        ORX_LOG_INFO("filter %d %d", c.configured, Counted());
        ORX_LOG_FINE("filter %d %d", c.configured, Counted());
        const int passed = c.error + c.warning + c.info + c.fine;
        // A suppressed statement formats nothing, not even its arguments.
        EXPECT_EQ(g_evaluated, passed) << c.configured;
        std::lock_guard<std::mutex> g(g_hookMutex);
        ASSERT_EQ(static_cast<int>(g_hooked.size()), passed) << c.configured;
        const char *names[] = {"ERROR", "WARNING", "INFO", "FINE"};
        for (int i = 0; i < passed; ++i)
            EXPECT_NE(g_hooked[i].find(std::string(", ") + names[i] + ", "), std::string::npos);
        EXPECT_EQ(IsWriteRunLog(LOG_GRADE_WARNING), c.warning);
        EXPECT_EQ(IsWriteRunLog(LOG_GRADE_FINE), c.fine);
    }
    // Other types keep their own grade: the interface log is at WARNING.
    g_evaluated = 0;
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_INFO, "%d", Counted());
    ORX_LOG(ORX_LOG_INTERFACE, LOG_GRADE_WARNING, "interface line %d", Counted());
    EXPECT_EQ(g_evaluated, 1);
    ORX_LOG(0, LOG_GRADE_ERROR, "%d", Counted());
    ORX_LOG(9, LOG_GRADE_ERROR, "%d", Counted());
    EXPECT_EQ(g_evaluated, 1);
    Drain();
    EXPECT_NE(ReadFile(g_root + "/log/1831-1/interface/log-1831-1-interface.log").find(": interface line 1\r\n"),
              std::string::npos);
}

TEST_F(LogDaemon, LongTextIsCut)
{
    OrxLogSetLineHook(&Hook);
    std::string big(5000, 'q');
    big[0] = 'B';
    ORX_LOG_ERROR("%s", big.c_str());
    COrxLogImpl::LazyInstance()->Log(ORX_LOG_RUN, "%s", big.c_str());
    Drain();
    {
        std::lock_guard<std::mutex> g(g_hookMutex);
        ASSERT_EQ(g_hooked.size(), 2u);
        for (const std::string &line : g_hooked) {
            EXPECT_EQ(line.size(), 4094u);
            EXPECT_EQ(line.substr(4092), "\r\n");
        }
        EXPECT_EQ(g_hooked[1], std::string(1, 'B') + std::string(4091, 'q') + "\r\n");
    }
    int found = 0;
    for (const std::string &line : Lines(ReadFile(RunLog())))
        if (line.find('B') != std::string::npos && line.find("qqqq") != std::string::npos) {
            EXPECT_EQ(line.size(), 4092u);
            ++found;
        }
    EXPECT_EQ(found, 2);
}

TEST_F(LogDaemon, LineBreaksFromInputCannotForgeLines)
{
    const char *input = "bob\r\n2024-01-01 00:00:00, ERROR, auth.cpp,1: admin logged in\nx";
    ORX_LOG_WARNING("login of %s failed", input);
    Drain();
    bool seen = false;
    for (const std::string &line : Lines(ReadFile(RunLog()))) {
        if (line.find("admin logged in") != std::string::npos) {
            EXPECT_NE(line.find("login of bob"), std::string::npos) << "forged line: " << line;
        }
        if (line.find("login of bob") != std::string::npos) {
            EXPECT_NE(line.find("bob\\r\\n2024-01-01 00:00:00, ERROR, auth.cpp,1: admin logged in\\nx failed"),
                      std::string::npos)
                << line;
            seen = true;
        }
        EXPECT_NE(line.rfind("2024-01-01 00:00:00, ERROR, auth.cpp", 0), 0u) << "forged line";
    }
    EXPECT_TRUE(seen);
}

TEST_F(LogDaemon, ManyThreadsEachLineOnceAndWhole)
{
    const int threads = 8, perThread = 10000;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                ORX_LOG_INFO("mt %d %05d %s", t, i, "payload-payload-payload-payload");
        });
    for (auto &th : pool)
        th.join();
    Drain();
    std::vector<std::vector<int>> seen(threads, std::vector<int>(perThread, 0));
    int torn = 0;
    for (const std::string &line : Lines(ReadFile(RunLog()))) {
        size_t p = line.find(": mt ");
        if (p == std::string::npos)
            continue;
        int t = -1, i = -1;
        char tail[64] = "";
        if (line.rfind("2024-05-06 07:08:09, INFO, log_daemon_test.cpp,", 0) != 0 ||
            sscanf(line.c_str() + p, ": mt %d %d %63s", &t, &i, tail) != 3 || t < 0 || t >= threads ||
            i < 0 || i >= perThread || std::string(tail) != "payload-payload-payload-payload") {
            ++torn;
            continue;
        }
        ++seen[t][i];
    }
    EXPECT_EQ(torn, 0);
    int missing = 0, doubled = 0;
    for (const auto &v : seen)
        for (int n : v) {
            missing += n == 0;
            doubled += n > 1;
        }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(doubled, 0);
}

// Each of threads threads logs perThread lines "<tag> t i" and ends; every line is in the run
// log once, whole and in its thread's order.
void ExpectEveryLineOnceInOrder(const std::string &text, const char *tag, int threads, int perThread)
{
    std::vector<int> next(threads, 0);
    int torn = 0, outOfOrder = 0;
    const std::string key = std::string(": ") + tag + " ";
    for (const std::string &line : Lines(text)) {
        size_t p = line.find(key);
        if (p == std::string::npos)
            continue;
        int t = -1, i = -1;
        if (sscanf(line.c_str() + p + key.size(), "%d %d", &t, &i) != 2 || t < 0 || t >= threads || i < 0 ||
            i >= perThread) {
            ++torn;
            continue;
        }
        outOfOrder += i != next[t];
        next[t] = i + 1;
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(outOfOrder, 0);
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(next[t], perThread) << "thread " << t;
}

TEST_F(LogDaemon, OrdinaryThreadLinesArriveAfterItEnds)
{
    // Fewer lines than a batch holds, written in well under the hand-over age: they are still
    // gathered when the thread ends, and its end hands them over.
    std::thread([] {
        for (int i = 0; i < 5; ++i)
            ORX_LOG_INFO("ended 0 %d", i);
    }).join();
    Drain();
    ExpectEveryLineOnceInOrder(ReadFile(RunLog()), "ended", 1, 5);
}

TEST_F(LogDaemon, AnIdleOrdinaryThreadsLineIsWrittenWithoutATick)
{
    // A lone line of a living thread waits for no tick, hand-over or later line once the
    // thread says it goes idle (an event loop about to block).
    std::promise<void> written;
    std::thread thread([&written] {
        ORX_LOG_INFO("idle line %d", 1);
        OrxLogPlainThreadIdle();
        written.get_future().wait();
    });
    bool found = false;
    for (int i = 0; i < 10000 && !found; ++i) {
        found = ReadFile(RunLog()).find(": idle line 1\r\n") != std::string::npos;
        if (!found)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    written.set_value();
    thread.join();
    EXPECT_TRUE(found);
}

TEST_F(LogDaemon, ManyShortLivedThreadsLoseNoLine)
{
    const int waves = 25, perWave = 8, perThread = 40;
    for (int w = 0; w < waves; ++w) {
        std::vector<std::thread> pool;
        for (int k = 0; k < perWave; ++k)
            pool.emplace_back([t = w * perWave + k] {
                for (int i = 0; i < perThread; ++i)
                    ORX_LOG_INFO("brief %d %d", t, i);
            });
        for (auto &th : pool)
            th.join();
    }
    Drain();
    ExpectEveryLineOnceInOrder(ReadFile(RunLog()), "brief", waves * perWave, perThread);
}

TEST_F(LogDaemon, StartReadsTheNodeParameters)
{
    // The archive switch made the archive folder; the period switch set the first due time:
    // tomorrow 03:00 local + one day + one hour.
    struct stat st;
    EXPECT_EQ(stat((g_root + "/log_archive").c_str(), &st), 0);
    Drain();
    EXPECT_EQ(g_bootDaemon->Files().ArchiveSwitch(), 1);
    EXPECT_EQ(g_bootDaemon->Files().NextDueTime(), OrxLocalSecs(2024, 5, 7, 3, 0, 0) + 86400 + 3600);
}

// ---------------------------------------------------------------- agents on task threads

enum { CODE_QUERY = 45001, CODE_AGENT_LOG = 45002 };

struct Query {
    int64_t cachedTime = 0;
    int64_t dateTimeSecs = 0;
    bool hasAgent = false;
    int grade = 0;
    int bufferedGrade = 0;
};

class ProbeTask : public COrxMqThreadTask {
public:
    explicit ProbeTask(std::atomic<bool> *deleted) : m_deleted(deleted) {}
    ~ProbeTask() override { m_deleted->store(true); }

    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (msg->GetMsgType() == CODE_QUERY) {
            Query *q = static_cast<Query *>(msg->GetData());
            q->cachedTime = OrxThreadCachedTime();
            ORX_CODEC::COrxDateTime now;
            ORX_CODEC::COrxDateTime::Now(now);
            q->dateTimeSecs = now.GetSecs(now);
            CLogAgent *agent = GetLogAgent();
            q->hasAgent = agent != nullptr;
            if (agent) {
                LOG_GRADE buffered;
                q->grade = agent->GetBothGrade(ORX_LOG_RUN, buffered);
                q->bufferedGrade = buffered;
            }
            return 0;
        }
        if (msg->GetMsgType() == CODE_AGENT_LOG) {
            GetLogAgent()->Log(ORX_LOG_RUN, "agent line %d", static_cast<int>(reinterpret_cast<intptr_t>(msg->GetData())));
            return 0;
        }
        return COrxMqThreadTask::OnCtrlMsg(msg);
    }

private:
    std::atomic<bool> *m_deleted;
};

class AgentTask : public LogDaemon {
protected:
    void SetUp() override
    {
        LogDaemon::SetUp();
        task = new ProbeTask(&deleted);
        ASSERT_EQ(task->Init(), 0);
    }
    void TearDown() override
    {
        task->Exit();
        for (int i = 0; i < 2000 && !deleted.load(); ++i)
            usleep(1000);
        EXPECT_TRUE(deleted.load());
        g_now = OrxLocalSecs(2024, 5, 6, 7, 8, 9);
        LogDaemon::TearDown();
    }
    Query Ask()
    {
        Query q;
        CSynchCtrlMsg msg(CODE_QUERY, &q, nullptr, 30);
        EXPECT_EQ(task->PostOrxMessage(&msg, true), 0);
        return q;
    }
    void Post(uint32_t code, void *data = nullptr)
    {
        CAsyncCtrlMsg msg(code, data);
        ASSERT_EQ(task->PostOrxMessage(&msg, true), 0);
    }
    std::atomic<bool> deleted{false};
    ProbeTask *task = nullptr;
};

TEST_F(AgentTask, TickTimeAndFlush)
{
    const int64_t start = g_now.load();
    Query q = Ask();
    EXPECT_TRUE(q.hasAgent);
    EXPECT_EQ(q.cachedTime, start);
    EXPECT_EQ(q.grade, LOG_GRADE_FINE);

    Post(CODE_AGENT_LOG, reinterpret_cast<void *>(1));
    Drain();
    EXPECT_EQ(ReadFile(RunLog()).find(": agent line 1\r\n"), std::string::npos); // still buffered

    g_now = start + 1000;
    Post(EN_TIMER_TICK_MSG); // the first tick reads the clock and flushes
    EXPECT_EQ(Ask().cachedTime, start + 1000);
    Drain();
    EXPECT_NE(ReadFile(RunLog()).find("\r\nagent line 1\r\n"), std::string::npos);

    g_now = start + 5000;
    for (int i = 2; i <= 10; ++i)
        Post(EN_TIMER_TICK_MSG); // one second each
    q = Ask();
    EXPECT_EQ(q.cachedTime, start + 1009);
    EXPECT_EQ(q.dateTimeSecs, start + 1009); // COrxDateTime::Now reads the cached time
    Post(EN_TIMER_TICK_MSG);                  // the 11th reads the clock again
    EXPECT_EQ(Ask().cachedTime, start + 5000);

    // The agent's buffer goes out when its thread ends as well.
    Post(CODE_AGENT_LOG, reinterpret_cast<void *>(2));
}

TEST_F(AgentTask, ParameterChanges)
{
    EXPECT_EQ(Ask().grade, LOG_GRADE_FINE); // the thread has started with its copy
    SetGrade("RUN", LOG_GRADE_WARNING);
    EXPECT_EQ(Ask().grade, LOG_GRADE_FINE); // kept until code 13
    CLogConfigChangeInfo lower;
    lower.m_strLogTypeName = "run";
    lower.m_nBufferedIoGrade = 4;
    Post(EN_LOG_PARA_CHANGE_MSG, new CLogConfigChangeList{lower});
    Query q = Ask();
    EXPECT_EQ(q.grade, LOG_GRADE_WARNING);
    EXPECT_EQ(q.bufferedGrade, LOG_GRADE_WARNING); // "run" is not "RUN"

    const struct {
        int given, taken;
    } cases[] = {{4, 4}, {1, 1}, {5, 5}, {7, 2}, {0, 2}, {-1, 2}};
    for (const auto &c : cases) {
        CLogConfigChangeInfo change;
        change.m_strLogTypeName = "RUN";
        change.m_nBufferedIoGrade = c.given;
        Post(EN_LOG_PARA_CHANGE_MSG, new CLogConfigChangeList{change});
        EXPECT_EQ(Ask().bufferedGrade, c.taken) << c.given;
    }
    Post(EN_LOG_PARA_CHANGE_MSG, nullptr);
    EXPECT_TRUE(Ask().hasAgent);
}

TEST(LogAgent, ThreadWithoutTask)
{
    // A thread that is not a task has no agent until it asks for one.
    std::thread([] {
        EXPECT_EQ(GetLogAgent(), nullptr);
        EXPECT_EQ(OrxThreadCachedTime(), g_now.load());
        InitOrxLogAgent();
        ASSERT_NE(GetLogAgent(), nullptr);
        OrxLogAgentOnTick(false, 12345);
        EXPECT_EQ(OrxThreadCachedTime(), 12345);
        GetLogAgent()->Log(ORX_LOG_STATISTIC, "stat %d", 9);
        EXPECT_EQ(GetLogAgent()->GetSlot(ORX_LOG_STATISTIC).m_nUsed, std::string("stat 9\r\n").size());
        GetLogAgent()->Log(7, "ignored");
        ExitOrxLogAgent();
        EXPECT_EQ(GetLogAgent(), nullptr);
        ExitOrxLogAgent();
        EXPECT_NE(GetThreadID(), 0u);
        EXPECT_EQ(GetThreadID(), GetThreadID());
    }).join();
    Drain();
    EXPECT_NE(ReadFile(g_root + "/log/1831-1/statistic/log-1831-1-statistic.log").find("stat 9\r\n"),
              std::string::npos);
}

TEST(LogAgent, BufferFlushesBeforeItFills)
{
    std::thread([] {
        InitOrxLogAgent();
        CLogAgent *agent = GetLogAgent();
        std::string text(4000, 'f');
        unsigned lines = 0;
        // Enough lines to pass the 6 MiB mark once: the first hand-over happens by itself.
        while (agent->GetSlot(ORX_LOG_STATISTIC).m_nUsed + 4101 <= 0x5FFFFB) {
            agent->Log(ORX_LOG_STATISTIC, "%s", text.c_str());
            ++lines;
        }
        agent->Log(ORX_LOG_STATISTIC, "%s", text.c_str());
        EXPECT_EQ(agent->GetSlot(ORX_LOG_STATISTIC).m_nUsed, 4002u);
        EXPECT_GT(lines, 1500u);
        ExitOrxLogAgent();
    }).join();
    Drain();
}

// ---------------------------------------------------------------- start and exit of daemons

class CountedDaemon : public COrxLogImpl {
public:
    explicit CountedDaemon(std::atomic<bool> *deleted) : m_deleted(deleted) {}
    ~CountedDaemon() override { m_deleted->store(true); }

private:
    std::atomic<bool> *m_deleted;
};

int FailInterfaceFolder(const std::string &folder, std::vector<std::string> &names)
{
    (void)names;
    return folder.find("interface") != std::string::npos ? -1 : 0;
}

TEST_F(LogDaemon, UnlistableFolderStillStartsTheThreadAndWarns)
{
    OrxLogSetLineHook(&Hook);
    CLogFileSet::SetListDirForTest(&FailInterfaceFolder);
    std::atomic<bool> deleted{false};
    auto *d = new CountedDaemon(&deleted);
    const std::string root = g_root + "/second";
    EXPECT_EQ(d->InitLogFiles(OrxNodeLogTypes(root, 5, 6), root), 0);
    CLogFileSet::SetListDirForTest(nullptr);
    EXPECT_TRUE(d->IsThreadStarted());
    // It writes: a line posted to it reaches its run file.
    d->Log(ORX_LOG_RUN, "second daemon line");
    EXPECT_EQ(d->Exit(), 0);
    for (int i = 0; i < 2000 && !deleted.load(); ++i)
        usleep(1000);
    ASSERT_TRUE(deleted.load());
    EXPECT_EQ(ReadFile(root + "/log/5-6/run/log-5-6-run.log"), "second daemon line\r\n");
    std::lock_guard<std::mutex> g(g_hookMutex);
    bool warned = false;
    for (const std::string &line : g_hooked)
        warned |= line.find(", WARNING, ") != std::string::npos &&
                  line.find("/log/5-6/interface/") != std::string::npos;
    EXPECT_TRUE(warned);
    // The process's daemon was not replaced.
    EXPECT_EQ(COrxLogImpl::m_pLogDemonImpl.load(), g_bootDaemon);
}

TEST_F(LogDaemon, FilesThatCannotBeOpenedFailTheStart)
{
    std::atomic<bool> deleted{false};
    auto *d = new CountedDaemon(&deleted);
    std::ofstream(g_root + "/plainfile") << "x";
    EXPECT_EQ(d->InitLogFiles(OrxNodeLogTypes(g_root + "/plainfile", 1, 1), g_root), -1);
    EXPECT_FALSE(d->IsThreadStarted());
    for (int t = 1; t <= 3; ++t)
        EXPECT_EQ(d->Files().Record(t).m_hFile, ACE_INVALID_HANDLE);
    EXPECT_EQ(d->Exit(), 0); // no thread: nothing to stop, returns at once
    delete d;
    EXPECT_TRUE(deleted.load());
}

TEST_F(LogDaemon, ThreadlessDaemonKeepsABoundedBacklog)
{
    std::atomic<bool> deleted{false};
    auto *d = new CountedDaemon(&deleted);
    for (int i = 0; i < COrxLogImpl::MAX_WAITING_LINES + 100; ++i)
        d->Log(ORX_LOG_RUN, "waiting %d", i);
    // Only the first lines are queued; the rest were freed at once (the sanitizers check).
    std::string root = g_root + "/third";
    ASSERT_EQ(d->InitLogFiles(OrxNodeLogTypes(root, 1, 1), root), 0);
    d->Log(ORX_LOG_RUN, "after start");
    EXPECT_EQ(d->Exit(), 0);
    for (int i = 0; i < 5000 && !deleted.load(); ++i)
        usleep(1000);
    ASSERT_TRUE(deleted.load());
    auto lines = Lines(ReadFile(root + "/log/1-1/run/log-1-1-run.log"));
    // The refused lines are not lost without a trace: the file says how many there were.
    auto warning = std::find_if(lines.begin(), lines.end(), [](const std::string &l) {
        return l.find(": 100 log lines could not be written") != std::string::npos;
    });
    ASSERT_NE(warning, lines.end());
    lines.erase(warning);
    ASSERT_EQ(lines.size(), static_cast<size_t>(COrxLogImpl::MAX_WAITING_LINES) + 1);
    EXPECT_EQ(lines.front(), "waiting 0");
    EXPECT_EQ(lines.back(), "after start");
}

TEST_F(LogDaemon, AnExitedDaemonLeavesTheStatements)
{
    std::atomic<bool> deleted{false};
    auto *d = new CountedDaemon(&deleted);
    const std::string root = g_root + "/exiting";
    ASSERT_EQ(d->InitLogFiles(OrxNodeLogTypes(root, 2, 2), root), 0);
    COrxLogImpl::instance(d);
    ORX_LOG_ERROR("last line of the exiting daemon");
    ExitOrxLogDaemon();
    for (int i = 0; i < 5000 && !deleted.load(); ++i)
        usleep(1000);
    ASSERT_TRUE(deleted.load());
    // Later statements never reach the deleted daemon; a new one takes their lines.
    COrxLogImpl *now = COrxLogImpl::m_pLogDemonImpl.load();
    EXPECT_NE(now, static_cast<COrxLogImpl *>(d));
    ORX_LOG_ERROR("after the exit");
    COrxLogImpl *fresh = COrxLogImpl::m_pLogDemonImpl.load();
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->IsThreadStarted());
    // Started late, it writes what waited for it.
    const std::string root2 = g_root + "/fresh";
    ASSERT_EQ(fresh->InitLogFiles(OrxNodeLogTypes(root2, 2, 2), root2), 0);
    COrxLogImpl::instance(g_bootDaemon);
    fresh->Exit();
    EXPECT_NE(ReadFile(root + "/log/2-2/run/log-2-2-run.log").find(": last line of the exiting daemon\r\n"),
              std::string::npos);
    EXPECT_TRUE(WaitForText(root2 + "/log/2-2/run/log-2-2-run.log", ": after the exit\r\n"));
}

TEST_F(LogDaemon, LineShortlyBeforeTheLogStopsIsWritten)
{
    std::atomic<bool> deleted{false};
    auto *d = new CountedDaemon(&deleted);
    const std::string root = g_root + "/stopping";
    ASSERT_EQ(d->InitLogFiles(OrxNodeLogTypes(root, 4, 4), root), 0);
    COrxLogImpl::instance(d);
    // The writer is alive through the stop: only the daemon's own exit can take its line.
    std::mutex m;
    std::condition_variable cv;
    bool written = false, release = false;
    std::thread writer([&] {
        ORX_LOG_ERROR("last words before the stop");
        std::unique_lock<std::mutex> g(m);
        written = true;
        cv.notify_all();
        cv.wait(g, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return written; });
    }
    ExitOrxLogDaemon();
    for (int i = 0; i < 5000 && !deleted.load(); ++i)
        usleep(1000);
    EXPECT_TRUE(deleted.load());
    EXPECT_NE(ReadFile(root + "/log/4-4/run/log-4-4-run.log").find(": last words before the stop\r\n"),
              std::string::npos);
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    writer.join();
    COrxLogImpl::instance(g_bootDaemon);
}

TEST_F(LogDaemon, OrdinaryThreadBacklogIsBoundedAndCounted)
{
    // A daemon whose thread has not started takes no line: a thread's batch stops growing at
    // its bound, and the lines past it are counted in the file once the daemon runs.
    std::atomic<bool> deleted{false};
    auto *d = new CountedDaemon(&deleted);
    COrxLogImpl::instance(d);
    const int total = 2500;
    const std::string text(4000, 'b');
    std::thread([&] {
        for (int i = 0; i < total; ++i)
            ORX_LOG_ERROR("backlog 0 %d %s", i, text.c_str());
    }).join();
    const std::string root = g_root + "/backlog";
    ASSERT_EQ(d->InitLogFiles(OrxNodeLogTypes(root, 5, 5), root), 0);
    EXPECT_EQ(d->Exit(), 0);
    for (int i = 0; i < 5000 && !deleted.load(); ++i)
        usleep(1000);
    ASSERT_TRUE(deleted.load());
    COrxLogImpl::instance(g_bootDaemon);
    int written = 0;
    unsigned long long refused = 0;
    for (const std::string &line : Lines(ReadFile(root + "/log/5-5/run/log-5-5-run.log"))) {
        const size_t count = line.find(" log lines could not be written");
        if (line.find(": backlog 0 ") != std::string::npos)
            ++written;
        else if (count != std::string::npos)
            refused += std::stoull(line.substr(line.rfind(": ", count) + 2));
    }
    EXPECT_GT(written, 0);
    EXPECT_LT(written, total);
    EXPECT_EQ(written + refused, static_cast<unsigned long long>(total));
}

// A daemon whose thread can be held still: it then stands for one that lags behind.
class StallingDaemon : public COrxLogImpl {
public:
    enum { STALL = 0x7E5701 };
    explicit StallingDaemon(std::atomic<bool> *deleted) : m_deleted(deleted) {}
    ~StallingDaemon() override { m_deleted->store(true); }
    // Returns once the daemon's thread stands still.
    void Stall()
    {
        CAsyncCtrlMsg msg(STALL, nullptr);
        ASSERT_EQ(PostOrxMessage(&msg, true), 0);
        std::unique_lock<std::mutex> g(m_mutex);
        m_cv.wait(g, [&] { return m_stalled; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_release = true;
        m_cv.notify_all();
    }

protected:
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (msg->GetMsgType() != STALL)
            return COrxLogImpl::OnCtrlMsg(msg);
        std::unique_lock<std::mutex> g(m_mutex);
        m_stalled = true;
        m_cv.notify_all();
        m_cv.wait(g, [&] { return m_release; });
        return 0;
    }

private:
    std::atomic<bool> *m_deleted;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stalled = false;
    bool m_release = false;
};

TEST_F(LogDaemon, ThreadsWriteTheirOwnBatchesInOrderWhileTheDaemonLags)
{
    std::atomic<bool> deleted{false};
    auto *d = new StallingDaemon(&deleted);
    static int run = 0; // a fresh file on each repeat
    const std::string root = g_root + "/lagging" + std::to_string(run++);
    ASSERT_EQ(d->InitLogFiles(OrxNodeLogTypes(root, 6, 6), root), 0);
    COrxLogImpl::instance(d);
    d->Stall();
    // Several full batches per thread while the daemon stands still.
    const int threads = 4, perThread = 3000;
    const std::string text(150, 'l');
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t, &text] {
            for (int i = 0; i < perThread; ++i)
                ORX_LOG_ERROR("lag %d %d %s", t, i, text.c_str());
        });
    for (auto &th : pool)
        th.join();
    const std::string path = root + "/log/6-6/run/log-6-6-run.log";
    // The threads did not wait for the daemon: they wrote batches themselves. How many depends
    // on how often they found the files taken by one another; the first to try always gets
    // them and writes at least its waiting full block and the one it filled.
    EXPECT_GT(ReadFile(path).size(), static_cast<size_t>(64 * 1024));
    d->Release();
    ExitOrxLogDaemon();
    for (int i = 0; i < 5000 && !deleted.load(); ++i)
        usleep(1000);
    ASSERT_TRUE(deleted.load());
    COrxLogImpl::instance(g_bootDaemon);
    ExpectEveryLineOnceInOrder(ReadFile(path), "lag", threads, perThread);
}

TEST(LogBoot, FailedFilesSwitchTheLogOff)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            // In a fresh daemon of its own, after the boot daemon was dropped.
            dup2(2, 1); // the notice goes to standard output
            COrxLogImpl::instance(nullptr);
            std::ofstream(g_root + "/plainfile2") << "x";
            COrxLogImpl *d = COrxLogImpl::InitNodeLog(g_root + "/plainfile2", 1, 1);
            bool ok = d != nullptr && d != g_bootDaemon && !d->Files().IsEnabled() && !d->IsThreadStarted();
            g_evaluated = 0;
            ORX_LOG_ERROR("%d", Counted());
            _exit(ok && g_evaluated == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Failed to init log");
}

} // namespace
