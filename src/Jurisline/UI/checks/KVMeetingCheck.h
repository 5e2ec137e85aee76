// KVMeetingCheck: the device check before a hearing. A frameless, always-on-top dialog of four
// pages in a fixed order (camera, speaker, microphone, network), the first started MeetingCheckStart
// after the dialog opens or when the previous one is confirmed, and stopped through the dialog's
// un-check signals. The head row marks confirmed steps; "jump" ends the check at any time.
// Passing all four stores IsAutoMeetingCheck set (the next start skips the check); a failing
// camera, speaker or microphone stores it cleared. In start mode (opened for a meeting) a pass
// or a skip emits startMeeting. The main window owns the dialog (its parent) and reopens it
// with restartCheck; a close deletes it. GUI thread only.
#ifndef JURISLINE_UI_CHECKS_KVMEETINGCHECK_H_
#define JURISLINE_UI_CHECKS_KVMEETINGCHECK_H_

#include <QDialog>
#include <QPixmap>
#include <QVector>

class KVCheckAudioWidget;
class KVCheckMicroWidget;
class KVCheckNetWidget;
class KVCheckVideoWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;

class KVMeetingCheck : public QDialog {
    Q_OBJECT
public:
    KVMeetingCheck(QWidget *parent, bool startMeeting);
    ~KVMeetingCheck() override;

    // Starts again on the camera page with every step unmarked; shows the dialog.
    void restartCheck(bool startMeeting);

    bool isStartMode() const { return m_bStartMeeting; }
    // The pending start timer's id, -1 when none (tests send its tick by hand).
    int startTimerId() const { return m_nStartTimer; }

signals:
    void startMeeting();
    void checkVideo();
    void unCheckVideo();
    void checkAudio();
    void unCheckAudio();
    void checkMicro();
    void unCheckMicro();
    void checkNet();
    void unCheckNet();
    void stopCheck();

public slots:
    void onJumpClick();
    void onOKCheckVideoButton();
    void onCancleCheckVideoButton();
    void onOKCheckAudioButton();
    void onCancleCheckAudioButton();
    void onOKCheckMicroButton();
    void onCancleCheckMicroButton();
    void onOKCheckNetButton();
    void onCheckNetStateResult(bool bState);
    void slotStopCheck();

protected:
    void timerEvent(QTimerEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    enum Step { CameraStep = 0, SpeakerStep, MicrophoneStep, NetworkStep, StepCount };
    void buildForm();
    void markDone(Step step);
    // Stops the start timer and every page still running.
    void stopPages();
    // A failing device: the switch stored cleared.
    void storeAutoCheck(bool on);

    QVector<QPixmap> m_donePictures;
    QVector<QPixmap> m_normalPictures;
    bool m_bActive[StepCount] = {false, false, false, false};
    bool m_bNetResult = false;
    bool m_bStartMeeting = false;
    int m_nStartTimer = -1;
    QToolButton *m_pSteps[StepCount] = {nullptr, nullptr, nullptr, nullptr};
    QPushButton *m_pJump = nullptr;
    QStackedWidget *m_pStack = nullptr;
    KVCheckVideoWidget *m_pVideoPage = nullptr;
    KVCheckAudioWidget *m_pAudioPage = nullptr;
    KVCheckMicroWidget *m_pMicroPage = nullptr;
    KVCheckNetWidget *m_pNetPage = nullptr;
};

// The pages' answer buttons: 171 x 45, 20px bold white text, blue (positive) or grey.
QPushButton *kvCheckAnswerButton(const QString &text, const QString &name, bool positive, QWidget *parent);
// The pages' bottom row (ctrlWidget, 82 high) with the two answer buttons centred.
QWidget *kvCheckAnswerRow(QPushButton *yes, QPushButton *no, QWidget *parent);

#endif // JURISLINE_UI_CHECKS_KVMEETINGCHECK_H_
