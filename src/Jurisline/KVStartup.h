// The client's start-up and run loop (main is kvClientMain with the real main window).
//
// kvClientMain: the crash dumps, process-wide Qt settings, the application object and its
// single-instance knock ("Wake up!": a second start of the same identity leaves with 0 before
// any window, callback or database), fonts, web-engine flags, codec and palette, the SDK's boot
// and callback on a thread of its own, the start-up tags of ":/InitConfig.ini", the shared
// database, then the run loop; the stop signals (KVStopSignals.h) are installed once the first
// window is made and the boot is over; afterwards the callback is removed and the SDK's node
// stopped (at most KVInterval::NodeStopWait) before the application object goes.
//
// kvRunWindowLoop: a fresh window from the factory for every round while the event loop ends
// with a code above 0 and no stop signal came; after every round the window is deleted and the
// per-login state cleaned up (kvCleanUpAfterRound, Jurisline/KVRoundCleanUp.h). GUI thread.
#ifndef JURISLINE_KVSTARTUP_H_
#define JURISLINE_KVSTARTUP_H_

#include <functional>

class QSettings;
class QWidget;
class QtSingleApplication;

using KVWindowFactory = std::function<QWidget *()>;

int kvClientMain(int argc, char **argv, const KVWindowFactory &makeWindow);
// firstWindowMade runs once, after the first window is made and before it shows.
int kvRunWindowLoop(QtSingleApplication &app, const KVWindowFactory &makeWindow,
                    const std::function<void()> &firstWindowMade = {});
// "Tag/PfTag" and "Tag/TqTag" of an InitConfig.ini into the log, when present.
void kvLogInitConfigTags(QSettings &init);
// The font the client asks for and what stands in for it here.
void kvSetApplicationFont();
// Appends the client's switch to QTWEBENGINE_CHROMIUM_FLAGS, keeping what is there.
void kvAppendChromiumFlags();

#endif // JURISLINE_KVSTARTUP_H_
