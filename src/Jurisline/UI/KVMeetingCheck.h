// KVMeetingCheck: the device check before a meeting. Stand-in of the check code: a child dialog
// that shows itself when made, remembers whether it checks for a start and says startMeeting()
// when a start check is confirmed (confirmCheck, also its "OK" button). GUI thread.
#ifndef JURISLINE_UI_KVMEETINGCHECK_H_
#define JURISLINE_UI_KVMEETINGCHECK_H_

#include <QWidget>

class KVMeetingCheck : public QWidget {
    Q_OBJECT
public:
    KVMeetingCheck(QWidget *parent, bool startMode);

    bool isStartMode() const { return m_bStartMode; }
    // How often the check was (re)started, the first showing included.
    int checkRuns() const { return m_nCheckRuns; }
    // Resets the check and shows it again.
    void restartCheck(bool startMode);
    // The user ends the check: in start mode the meeting starts.
    void confirmCheck();

signals:
    void startMeeting();

private:
    bool m_bStartMode;
    int m_nCheckRuns = 0;
};

#endif // JURISLINE_UI_KVMEETINGCHECK_H_
