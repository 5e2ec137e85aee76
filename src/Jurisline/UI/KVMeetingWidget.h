// Stand-in of the meeting window: what the meeting centre calls of it until the meeting UI
// lands. It is made without parent, shows itself and deletes itself when closed; it keeps the
// observer flag (watch mode) and what the centre hands it. It holds the meeting grid, which
// follows the centre's participants, and closes when the centre leaves or ends the meeting;
// closing it by hand leaves the meeting. GUI thread only.
#ifndef JURISLINE_UI_KVMEETINGWIDGET_H_
#define JURISLINE_UI_KVMEETINGWIDGET_H_

#include "Jurisline/Model/KVMeetingInterface.h"
// The participant panel and its list, which the meeting window holds.
#include "Jurisline/UI/KVMeetingCurrentUserWidget.h"

#include <QString>
#include <QWidget>

class KVMeetingLayoutWidget;

class KVMeetingWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVMeetingWidget(QWidget *parent = nullptr, bool observer = false);

    bool isObserver() const { return m_bObserver; }
    void setMeetingServiceInfo(const QString &serviceCode, const QString &meetingName);
    QString serviceCode() const { return m_strServiceCode; }
    QString meetingName() const { return m_strMeetingName; }
    void showMaximizedWindow();
    // Asks the meeting centre for the share authorisation; the mode is kept.
    void startDesktopShareMode(int mode);
    int desktopShareMode() const { return m_nDesktopShareMode; }
    KVMeetingLayoutWidget *layoutWidget() const { return m_pLayout; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The centre left or ended the meeting: the window goes without asking it again.
    void meetingGone();

    KVMeetingLayoutWidget *m_pLayout = nullptr;
    bool m_bGone = false;
    bool m_bObserver;
    QString m_strServiceCode;
    QString m_strMeetingName;
    int m_nDesktopShareMode = -1;
};

#endif // JURISLINE_UI_KVMEETINGWIDGET_H_
