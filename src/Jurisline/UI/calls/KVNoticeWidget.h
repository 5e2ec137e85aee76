// KVNoticeWidget: the ringing notice of a hearing invitation (meeting kind, made by the meeting
// centre for a 54405) or of a talk-back call (call kind). It stacks up from the bottom-right
// corner of the default screen (eight rows; a further notice overlaps the lowest row), stays on
// top, rings in a loop, shakes every three seconds and closes itself after thirty.
//
// Accept hands a meeting invitation to the meeting centre and asks the page to join it (100101
// through KVMeetingCenter::mainDataMsg_c2j), after asking to leave a running hearing; HangUp
// and the title bar's close button refuse it through CKvPlayerSdk::JoinMeeting (agreement 0).
// A call notice answers by its signals instead (after the same question). A notice also closes
// when its hearing or call ends and when the program quits; it emits noticeClose() as it closes.
//
// Made without parent, it deletes itself when closed. The question box runs a nested event
// loop in which the notice can be closed and deleted; the steps after it re-check. The rows
// taken are process-wide state. GUI thread only.
#ifndef JURISLINE_UI_CALLS_KVNOTICEWIDGET_H_
#define JURISLINE_UI_CALLS_KVNOTICEWIDGET_H_

#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/SDK/KVTalkBackInfo.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTime>

#include <memory>

class KVMessageBox;
class KVRingTone;

namespace Ui {
class KVNoticeWidget;
}

class KVNoticeWidget : public QDialog {
    Q_OBJECT
    // The meeting a meeting notice shows, as the meeting centre finds its notices.
    Q_PROPERTY(QString meetingID READ meetingID)
    Q_PROPERTY(QString meetingDomainCode READ meetingDomainCode)
public:
    // Meeting kind.
    explicit KVNoticeWidget(const KVMeetingInviteNotify &inviteNotify, QWidget *parent = nullptr);
    // Call kind.
    explicit KVNoticeWidget(const KVTalkBackInfo &talkBackInfo, QWidget *parent = nullptr);
    ~KVNoticeWidget() override;

    KVMeetingInviteNotify inviteNotify() const { return m_inviteNotify; }
    QString meetingID() const { return m_inviteNotify.strMeetingID; }
    QString meetingDomainCode() const { return m_inviteNotify.strMeetingDomainCode; }

signals:
    void talkbackInviteAcceptNotify(KVTalkBackInfo talkBackInfo);
    void talkbackInviteHangupNotify(KVTalkBackInfo talkBackInfo);
    void noticeClose();

public slots:
    void onHangupClicked();
    void onAcceptClicked();
    void talkbackStatusNotify(KVTalkBackDetailInfo talkBackInfo);
    // An invitation's notice closes when its meeting ends.
    void meetingStatusChanged(const KVMeetingStatusNotify &status);
    void onSureCloseAction(int nAnswer);

protected:
    void timerEvent(QTimerEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    enum Kind { Unset = -1, Call = 0, Meeting = 1 };

    // The form, window kind, shape, ring and connections both kinds share; then the row.
    void build();
    void placeInFreeRow();
    void releaseRow();
    // The modal "leave the running hearing?" question; the clicked standard button, 0 for none.
    int askToLeave();
    void acceptMeeting();
    void refuseMeeting();
    void startShake();
    void stopTimers();

    std::unique_ptr<Ui::KVNoticeWidget> ui;
    int m_nNoticeType = Unset;
    KVMeetingInviteNotify m_inviteNotify;
    KVTalkBackInfo m_talkBackInfo;
    std::unique_ptr<KVRingTone> m_pSound;
    QPointer<KVMessageBox> m_pMessageBox;
    int m_nSecondTimerId = 0;
    int m_nShakeTimerId = 0;
    int m_nShakeStep = 0;
    QPoint m_ptHome;
    QTime m_elapsed;
    int m_nPosY = 0;
    // m_nPosY is in s_lstUsedPosY (not when every row was taken).
    bool m_bPosRegistered = false;
    // closeEvent ran: nothing is answered or started after it.
    bool m_bClosed = false;

    static QList<int> s_lstUsedPosY;
};

#endif // JURISLINE_UI_CALLS_KVNOTICEWIDGET_H_
