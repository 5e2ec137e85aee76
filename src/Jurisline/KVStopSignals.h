// KVStopSignals: SIGTERM and SIGINT as a Qt signal on the GUI thread. The handlers only write
// the signal's number into a pipe; a socket notifier on the GUI thread reads it and emits
// stopRequested, in whatever event loop runs there (the nested loop of a message box, a
// blocking wait, the main loop). Installing replaces the handlers the SDK's node set, so a
// stop reaches the client rather than the node alone; the client stops its node itself.
//
// kvStopClient: what a stop does. Once, on the GUI thread: a deadline is armed (past
// KVInterval::StopSignalDeadline the process ends with 0 wherever it hangs), a meeting held is
// left as a quit leaves it (its answer awaited at most KVInterval::StopSignalLeaveWait), and
// every event loop ends with 0; the run loop then makes no new window (kvStopWasRequested).
#ifndef JURISLINE_KVSTOPSIGNALS_H_
#define JURISLINE_KVSTOPSIGNALS_H_

#include <QObject>

class QSocketNotifier;

class KVStopSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers once per process (later calls return the same object), on the
    // GUI thread; null when the pipe cannot be made.
    static KVStopSignals *install();

signals:
    void stopRequested(int signum);

private:
    KVStopSignals() = default;
    void onReadable();

    QSocketNotifier *m_pNotifier = nullptr;
};

// The stop itself (GUI thread); a second call while one runs does nothing.
void kvStopClient(int signum);
// True once a stop began.
bool kvStopWasRequested();

#endif // JURISLINE_KVSTOPSIGNALS_H_
