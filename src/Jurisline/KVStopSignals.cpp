#include "Jurisline/KVStopSignals.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVMeetingCenter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_stopRequested{false};

void OnStopSignal(int signum)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signum);
    // Full pipe: a stop is on its way already.
    ssize_t n = ::write(g_pipe[1], &byte, 1);
    (void)n;
    errno = saved;
}

// Whatever hangs (a nested loop that ignores the exit, a node that does not stop), the
// process ends with 0 at the deadline.
void ArmDeadline(int ms)
{
    std::thread([ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        std::_Exit(0);
    }).detach();
}

} // namespace

KVStopSignals *KVStopSignals::install()
{
    static KVStopSignals *s_installed = nullptr;
    if (s_installed)
        return s_installed;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    auto *stops = new KVStopSignals;  // lives as long as the process
    stops->m_pNotifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, stops);
    connect(stops->m_pNotifier, &QSocketNotifier::activated, stops, &KVStopSignals::onReadable);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A host that blocked them until now (as the node program does during its boot).
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    s_installed = stops;
    return stops;
}

void KVStopSignals::onReadable()
{
    unsigned char bytes[16];
    ssize_t n;
    int last = 0;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0)
        last = bytes[n - 1];
    if (last)
        emit stopRequested(last);
}

bool kvStopWasRequested() { return g_stopRequested.load(); }

void kvStopClient(int signum)
{
    if (g_stopRequested.exchange(true))
        return;
    ArmDeadline(kvIntervalMs(KVInterval::StopSignalDeadline));
    KV_LOG(KV_LOG_INFO, "stop signal %d: leaving the meeting, ending the client", signum);
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    if (centre->isInMeeting()) {
        // As a quit leaves it; a server that does not answer only costs the wait.
        QEventLoop wait;
        QObject::connect(centre, &KVMeetingCenter::quitMeetingReply, &wait, &QEventLoop::quit);
        QTimer::singleShot(kvIntervalMs(KVInterval::StopSignalLeaveWait), &wait, &QEventLoop::quit);
        centre->quitMeeting(false);
        wait.exec();
    }
    // Every loop ends, nested ones included; later nested loops return at once.
    QCoreApplication::exit(0);
}
