// view_panel_demo: the panel library's demo program. One main window with its settings file
// beside the program; the process ends when the window closes, or on SIGTERM or SIGINT, which
// close it the same way (the panel's node only stops its own tasks on them), once the panel's
// node is down.
#include "qvf/win32/view_panel/view_panel.h"
#include "qvf/win32/view_panel_demo/demo_dialog.h"

#include <QApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

int g_stopPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    ssize_t n = ::write(g_stopPipe[1], &byte, 1);  // a full pipe: a stop is on its way already
    (void)n;
    errno = saved;
}

// SIGTERM and SIGINT quit the event loop on the GUI thread; a stop that hangs ends the process
// after ten seconds. Installed after the panel booted its node, whose handlers it replaces.
void QuitOnStopSignals(QApplication &app)
{
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char bytes[16];
        while (::read(g_stopPipe[0], bytes, sizeof bytes) > 0) {
        }
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(10));
            std::_Exit(0);
        }).detach();
        app.closeAllWindows();
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace

namespace {

const int kNodeStopWaitMs = 30000;

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int rc = 1;
    {
        CViewPanelDemoDlg dialog(QCoreApplication::applicationDirPath());
        if (dialog.Start()) {
            QuitOnStopSignals(app);
            QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
            rc = app.exec();
        }
    }
    // The node's thread takes the node down (ACE's objects, the log daemon) before main returns.
    CViewPanel::StopOrx(kNodeStopWaitMs);
    return rc;
}
