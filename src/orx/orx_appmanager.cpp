#include "orx/orx_appmanager.h"

#include <ace/Get_Opt.h>
#include <ace/Guard_T.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Select_Reactor.h>
#include <ace/Thread.h>
#include <ace/Thread_Manager.h>

#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "orx/configure/orx_configure.h"
#include "orx/base/orx_node_state.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_impl.h"
#include "orx/orx_thread_task.h"
#include "orx/service/task_timer_driver.h"

std::atomic<COrxAppManager *> COrxAppManager::m_pAppManager(nullptr);

namespace {

// SIGINT and SIGTERM on the calling thread: blocked (a stop stays pending) or unblocked.
void MaskStopSignals(int how)
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(how, &stops, nullptr);
}

} // namespace

COrxAppManager::COrxAppManager()
    : m_nNodeType(-1), m_nNodeID(-1), m_nMaxLostHB(-1), m_nHBInterval(-1), m_bAppExited(false),
      m_bReactorClosed(false), m_reactor(new ACE_Select_Reactor, true),
      m_initSemaphore(1, USYNC_THREAD, nullptr, nullptr, 2147483647)
{
}

COrxAppManager::~COrxAppManager()
{
    if (Instance() == this)
        Instance(nullptr);
    ACE_Reactor::close_singleton();
    ACE_Thread_Manager::close_singleton();
}

COrxAppManager *COrxAppManager::Instance() { return m_pAppManager.load(std::memory_order_acquire); }

void COrxAppManager::Instance(COrxAppManager *app)
{
    m_pAppManager.store(app, std::memory_order_release);
    if (app)
        app->PublishNodeState();
    else
        COrxNodeState::Reset();
}

void COrxAppManager::PublishNodeState() const
{
    if (Instance() != this)
        return;
    COrxNodeState::SetIdentity(m_nNodeType, m_nNodeID);
    COrxNodeState::SetWorkRoot(m_strWorkRoot.c_str());
    COrxNodeState::SetExiting(IsAppExited());
    COrxNodeState::SetKnown(true);
}

void COrxAppManager::SetNodeType(short type)
{
    m_nNodeType = type;
    PublishNodeState();
}

void COrxAppManager::SetNodeID(short id)
{
    m_nNodeID = id;
    PublishNodeState();
}

void COrxAppManager::SetWorkRoot(const char *root)
{
    if (!root)
        return;
    m_strWorkRoot = root;
    PublishNodeState();
}

void COrxAppManager::SetAppExited()
{
    m_bAppExited.store(true, std::memory_order_release);
    if (Instance() == this)
        COrxNodeState::SetExiting(true);
}

void COrxAppManager::RequestStop()
{
    std::lock_guard<std::mutex> g(m_stopMutex);
    SetAppExited();
    if (m_bReactorClosed)
        return;
    // Without waiting: one wake-up is enough once the flag is set, and a full notify pipe
    // means the loop is awake already.
    ACE_Time_Value now(ACE_Time_Value::zero);
    m_reactor.notify(nullptr, ACE_Event_Handler::EXCEPT_MASK, &now);
}

int16_t COrxAppManager::ReadDecimal(const char *text)
{
    if (!text)
        return 0;
    if (*text == '-')
        return static_cast<int16_t>(-static_cast<uint16_t>(ReadDecimal(text + 1)));
    uint16_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = static_cast<uint16_t>(value * 10 + (*text - '0'));
    return static_cast<int16_t>(value);
}

int COrxAppManager::ParseArgs(int argc, char **argv)
{
    // Leading ':' keeps the parser quiet and reports a missing value as ':'.
    ACE_Get_Opt opts(argc, argv, ACE_TEXT(":h:H:n:N:t:T:"), 1, 0, ACE_Get_Opt::PERMUTE_ARGS);
    int c;
    while ((c = opts()) != EOF) {
        switch (c) {
        case 'h':
        case 'H':
            m_strWorkRoot = opts.opt_arg() ? opts.opt_arg() : "";
            break;
        case 'n':
        case 'N':
            m_nNodeID = ReadDecimal(opts.opt_arg());
            break;
        case 't':
        case 'T':
            m_nNodeType = ReadDecimal(opts.opt_arg());
            break;
        case ':':
            if (opts.opt_opt() == 'h' || opts.opt_opt() == 'H') {
                const char *env = std::getenv("WORK_ROOT");
                if (!env) {
                    std::printf("Please check the setting of 'WORK_ROOT' or '-h home path' !\n");
                    std::fflush(stdout);
                    return -1;
                }
                m_strWorkRoot = env;
            }
            break;
        default:
            break;  // other options and stray arguments are skipped
        }
    }
    PublishNodeState();
    return 0;
}

int COrxAppManager::Refuse(const char *fmt, ...)
{
    if (!m_strBootError.empty())
        return -1;  // the step that failed first said why
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    m_strBootError = text;
    // At ERROR: the run log's starting grade lets it through before any setting is read.
    ORX_LOG_ERROR("The node does not start: %s", text);
    return -1;
}

int COrxAppManager::CheckArgs()
{
    if (m_strWorkRoot.empty())
        return Refuse("no work root: give -h <work root> (or -h alone with WORK_ROOT set)");
    struct stat st;
    if (::stat(m_strWorkRoot.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Refuse("the work root %s does not exist or is not a folder", m_strWorkRoot.c_str());
    return 0;
}

int COrxAppManager::Init(int argc, char **argv)
{
    // A node boots once per process: a second Init would restart the running node's timer
    // driver and log files under it.
    static std::atomic<bool> s_bInitCalled(false);
    if (s_bInitCalled.exchange(true))
        return Refuse("the node is initialized already, Init can be called once per process");
    Instance(this);
    m_strBootError.clear();
    if (ParseArgs(argc, argv) != 0)
        return Refuse("-h has no value and WORK_ROOT is not set");
    if (CheckArgs() != 0)
        return -1;

    if (!CTaskTimerDriver::Instance()) {
        auto *driver = new (std::nothrow) CTaskTimerDriver;
        if (!driver)
            return Refuse("no memory for the timer driver");
        CTaskTimerDriver::Instance(driver);
        if (driver->Start() != 0)
            return Refuse("the timer driver did not start");
    }
    if (InitLog() != 0)
        return Refuse("the log did not start");
    const COrxString database = COrxConfigure::DatabasePath();
    if (database.empty() || ::access(database.c_str(), R_OK) != 0)
        return Refuse("no configuration database %s (nor conf/%d-%d.db) under the work root %s", database.c_str(),
                      m_nNodeType, m_nNodeID, m_strWorkRoot.c_str());
    if (StartMonitor() != 0)
        return Refuse("the monitor task did not start");
    if (Listen() != 0)
        return Refuse("the node could not listen as its T_LISTEN row says");
    if (!CDispatcherCenter::LazyInstance())
        return Refuse("no dispatcher");
    if (m_signalHandler.RegistSignals(&m_reactor) != 0)
        return Refuse("the stop signals could not be registered");
    // A host that blocked the stop signals from its start (so that a stop during the boot
    // waits for these handlers) gets them delivered from here on.
    MaskStopSignals(SIG_UNBLOCK);
    if (GetHeatBeatConfig() != 0)
        return Refuse("the heartbeat settings could not be read");
    const int onInit = OnInit();
    PublishNodeState();  // a host may set its identity in OnInit
    if (onInit == -1)
        return Refuse("the host's start-up failed");
    if (m_nNodeType == -1)
        return Refuse("no node type: give -t <node type>");
    if (m_nNodeID == -1)
        return Refuse("no node id: give -n <node id>");
    if (m_nMaxLostHB == -1 || m_nHBInterval == -1)
        return Refuse("the heartbeat settings are missing");
    if (InitPluginManager() != 0)
        return Refuse("the plug-in manager did not start");
    if (Connect() != 0)
        return Refuse("the peers of T_CONNECT could not be read");
    if (LoadConfigureManager() != 0)
        return Refuse("the configuration manager did not start");
    ORX_LOG_FINE("The Process %d, start up succeed! the module type is:%d, module id is:%d",
                 static_cast<int>(ACE_OS::getpid()), m_nNodeType, m_nNodeID);
    return 0;
}

int COrxAppManager::Run_Loop()
{
    // The select reactor serves only its owner: the thread that runs the node.
    m_reactor.owner(ACE_Thread::self());
    while (!IsAppExited()) {
        if (m_reactor.handle_events() == -1 && errno != EINTR && !IsAppExited())
            ACE_OS::sleep(ACE_Time_Value(0, 10000));  // a broken reactor must not spin
    }
    ORX_LOG_INFO("The node %d-%d was told to stop; it stops now.", m_nNodeType, m_nNodeID);
    Exit();
    return 0;
}

int COrxAppManager::Exit()
{
    // The node is exiting from here on, also when a host calls Exit after a failed Init:
    // tasks then finish their exit synchronously, so the log daemon writes every queued line
    // before the host's process ends.
    SetAppExited();
    // A stop request from here on stays pending on this thread, also after Exit returns
    // while the handlers are gone: it must not end the process half way or at its end.
    MaskStopSignals(SIG_BLOCK);

    // No signal may reach the handler once the reactor (and later this object) is gone.
    ACE_Sig_Set signals;
    signals.sig_add(SIGINT);
    signals.sig_add(SIGABRT);
    signals.sig_add(SIGTERM);
    m_reactor.remove_handler(signals);
    // A further stop request while the node stops changes nothing (other threads included):
    // ignore it until Exit returns rather than let it end the process half way.
    ACE_Sig_Action ignore(SIG_IGN);
    ignore.register_action(SIGINT);
    ignore.register_action(SIGTERM);
    {
        std::lock_guard<std::mutex> g(m_stopMutex);
        m_bReactorClosed = true;
        m_reactor.close();
    }

    CDispatcherCenter *dispatcher = CDispatcherCenter::LazyInstance();
    IOrxTask *monitor = nullptr;
    if (dispatcher) {
        COrxDispatcherReadGuard g(dispatcher->GetRWLock());
        monitor = dispatcher->FindOrxTask(ORX_MONITOR_TASK_TYPE, ORX_MONITOR_TASK_ID);
    }
    if (monitor)
        monitor->Exit();

    ExitPlugIns();
    OnExit();

    if (dispatcher)
        dispatcher->Exit();
    // Let the tasks finish their threads while their last lines can still be written, then
    // stop the log, then the tick source, so that no thread of the node outlives Exit.
    WaitForTaskThreads(COrxLogImpl::m_pLogDemonImpl.load() ? 1 : 0, dispatcher);
    ExitLog();
    WaitForTaskThreads(0, nullptr);
    if (CTaskTimerDriver *driver = CTaskTimerDriver::Instance())
        driver->Stop();
    ACE_Sig_Action byDefault(SIG_DFL);
    byDefault.register_action(SIGINT);
    byDefault.register_action(SIGTERM);
    return 0;
}

void COrxAppManager::WaitForTaskThreads(int left, CDispatcherCenter *dispatcher)
{
    // Bounded like every exit step of the node (6 seconds). A task that registered while the
    // dispatcher was stopping the others (a connection accepted at that moment starts its
    // containers) is told to exit by another round.
    for (int i = 0; i < 600 && COrxThreadTask::GetLiveThreadCount() > left; ++i) {
        if (dispatcher && i % 10 == 9)
            dispatcher->Exit();
        ACE_OS::sleep(ACE_Time_Value(0, 10000));
    }
}
