// KVCallWindowBase: what the voice and the video call window share, the life of one one-to-one
// call (a talk-back with one other user). A window starts a call (startTalkback, then the start
// result of its own session number) or answers an accepted invitation (joinTalkback), follows the
// peer's answer, the talk-back's status notice, the stop-all notice and the stop-play answer
// 45011 of the peer's stream, counts the duration a tick a second (KVInterval::CallDurationTick)
// and ends on the fifth count after the peer's stream stopped. Every window of the kind hears
// every result and notice; each compares it with its own session number or talk-back key, so
// several call windows can exist at once.
//
// States: Opened (nothing yet), Starting (own start pending), Ringing (key, role 1, no clock),
// Talking (clock running), Dropping (clock running, peer silent), Ended (cleanAndExit ran: the
// window closes and deletes itself later). cleanAndExit may run many times; it leaves the
// talk-back only once. Deleting a window leaves a talk-back it still owns and stops its ring.
//
// The subclasses give the look: where name, status line and duration go, the texts that differ,
// the preview and render windows of a video call. GUI thread only.
#ifndef JURISLINE_UI_CALLS_KVCALLWINDOWBASE_H_
#define JURISLINE_UI_CALLS_KVCALLWINDOWBASE_H_

#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/SDK/KVTalkBackInfo.h"

#include <QByteArray>
#include <QIcon>
#include <QString>
#include <QTime>
#include <QWidget>

#include <memory>

class KVRingTone;
class KVTalkBackSession;
class QPushButton;
class QToolButton;

class KVCallWindowBase : public QWidget {
    Q_OBJECT
public:
    ~KVCallWindowBase() override;

    // An outgoing call to user; nInviteStyle 1 for a new call, 2 for a video call turned voice.
    void startCall(const KVUserInfo &user, int nInviteStyle);
    // Answers an invitation the user accepted.
    void acceptCall(const KVTalkBackInfo &info);

    // The talk-back this window owns ("<id>@<domain>"), empty while none.
    QString talkbackKey() const { return m_strTalkbackKey; }
    // The duration clock's timer id (0 while it does not run), for whoever drives its ticks.
    int durationTimerId() const { return m_nTimerID; }

signals:
    void closeSignal(QWidget *self);

public slots:
    void cleanAndExit();
    void onHangupClicked();
    void onBanMicClicked();
    void onMuteClicked();
    void talkbackStartResult(int nSessionID, int resultCode, KVTalkBackInfo talkBackInfo);
    void talkbackPeerStatusNotify(KVNotifyPeerUserOption peerUserOption);
    void talkbackStatusNotify(KVTalkBackDetailInfo talkBackInfo);
    void stopAllScheduleNotify();
    // The peer's play stopping while talking starts the count to the call's end.
    void playStopped(int serviceSession);

protected:
    explicit KVCallWindowBase(QWidget *parent);

    // The texts the two windows word differently.
    enum class Text {
        Waiting,          // status while the peer has not answered
        InProgress,       // status once connected
        StartFailedStatus, // status when the start fails ("" leaves it), %1 the result
        StartFailed,      // message when the start fails
        OtherAnswer,      // message for an unknown answer of the peer, %1 the answer
        StoppedStatus,    // status when the talk-back stopped, %1 its id
        Stopped,          // message when the talk-back stopped, %1 its id
    };
    virtual QString text(Text which, int n) const = 0;
    virtual void showStatus(const QString &text) = 0;
    virtual void showPeerName(const QString &name) = 0;
    virtual void showDuration(const QString &text) = 0;
    // The duration row appears (the video overlay also hides name and status).
    virtual void durationStarted() = 0;
    // 1 voice only, 0 with video.
    virtual int voiceIntercom() const = 0;
    // Native id of the own preview window, 0 for none.
    virtual int previewWindow() { return 0; }
    // Hands the session the render windows: caller true for an own call, false for an answer.
    virtual void setRenderWindows(KVTalkBackSession *, bool /*caller*/) {}
    // The ring plays from startCall already (else from the accepted start).
    virtual bool ringsWhileStarting() const { return false; }

    // Connects the manager, the dispatch centre and the application's end; the subclass calls
    // it once its form exists.
    void connectCallSignals();
    void resetDuration();
    void startDuration();
    // A non-modal, parentless notice in the bottom-right corner.
    void showTip(const QString &text);
    // The session of the key when the engine holds one, else null.
    KVTalkBackSession *existingSession() const;
    // A source text in the subclass's translation context.
    QString trCall(const char *source) const;

    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    QString m_strTalkbackKey;
    int m_nSessionID = 0;
    int m_nDisconnectTicks = 0;
    QTime m_durationTime{0, 0, 0};
    int m_nTimerID = 0;
    KVUserInfo m_userInfo;
    std::unique_ptr<KVRingTone> m_pRingEffect;

private:
    void stopRing();
};

// Form pieces the call windows and the overlay share.
namespace kvcall {
// A button's four pictures: off and on (normal and disabled), off and on while hovered.
QIcon icon(const char *off, const char *on, const char *offHover, const char *onHover);
// A 30 x 30 title-row push button with its picture and hovered picture.
QPushButton *titleButton(QWidget *parent, const char *name, const char *picture, const char *hover,
                         const QString &toolTip);
QString titleButtonStyle(const char *picture, const char *hover);
// An 80 x 75 call button (text under a 40 px icon).
QToolButton *callButton(QWidget *parent, const char *name, const QString &text, const QString &toolTip,
                        bool checkable, const QIcon &icon);
// The red hang-up button.
QToolButton *hangUpButton(QWidget *parent, const QString &text);
} // namespace kvcall

#endif // JURISLINE_UI_CALLS_KVCALLWINDOWBASE_H_
