// KVCheckAudioWidget: the speaker page of the pre-meeting check (KVMeetingCheck). checkAudio plays
// the call sound four times over (about 12 s) and walks a slider and an elapsed time through
// 12 s in 100 ticks of the CheckSpeakerTick interval, then starts again; unCheckAudio stops and
// drops the sound. Its two answer buttons are wired to the parent dialog, which must be a
// KVMeetingCheck. Owned by that dialog (a page of its stack); GUI thread only.
#ifndef JURISLINE_UI_CHECKS_KVCHECKAUDIOWIDGET_H_
#define JURISLINE_UI_CHECKS_KVCHECKAUDIOWIDGET_H_

#include <QWidget>

class KVMeetingCheck;
class QLabel;
class QPushButton;
class QSlider;
class QSoundEffect;

class KVCheckAudioWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVCheckAudioWidget(KVMeetingCheck *parent);
    ~KVCheckAudioWidget() override;

    // The sound of the running check, null when stopped (for tests).
    QSoundEffect *soundEffect() const { return m_pSoundEffect; }
    // The running progress timer's id, -1 when stopped (tests send its ticks by hand).
    int progressTimerId() const { return m_nTimerId; }

public slots:
    void checkAudio();
    void unCheckAudio();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct Form {
        QLabel *labAudioIcon, *labStartTime, *labTotalTime, *labelRep;
        QSlider *horizontalSlider;
        QPushButton *okTestAudioButton, *noTestAudioButton;
    };
    void buildForm();

    Form ui{};
    QSoundEffect *m_pSoundEffect = nullptr;
    int m_nTimerId = -1;
    int m_nElapsedMs = 0;
    int m_nDurationMs = 0;
    int m_nTicks = 0;
};

#endif // JURISLINE_UI_CHECKS_KVCHECKAUDIOWIDGET_H_
