// KVCheckMicroWidget: the microphone page of the pre-meeting check (KVMeetingCheck). checkMicro
// captures 16 kHz mono from the stored microphone (a position in Qt's input list), plays it
// straight back through the stored speaker (a position in the output list, 0 = the system's
// default) and lights a ring of 24 dots clockwise by the input's sound level (kvPcmLevel),
// repainted every CheckMicroRepaint interval; unCheckMicro closes everything. Its answer buttons
// are wired to the parent dialog, which must be a KVMeetingCheck. Owned by that dialog; GUI
// thread only (Qt's audio objects are children of the page).
#ifndef JURISLINE_UI_KVCHECKMICROWIDGET_H_
#define JURISLINE_UI_KVCHECKMICROWIDGET_H_

#include <QIODevice>
#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWidget>

class KVMeetingCheck;
class QAudioInput;
class QAudioOutput;
class QPushButton;

class KVCheckMicroWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVCheckMicroWidget(KVMeetingCheck *parent);
    ~KVCheckMicroWidget() override;

    // The ring's dot rectangles, dot 0 straight above the centre, then clockwise.
    static QVector<QRect> makeLevelDots();
    // How many dots a level lights (the first ones clockwise).
    static int litDots(quint16 level);

    quint16 level() const { return m_nLevel; }
    // For tests: what runs (capture, loop-back, repaint timer id or -1).
    QAudioInput *audioInput() const { return m_pAudioInput; }
    QAudioOutput *audioOutput() const { return m_pAudioOutput; }
    QIODevice *inputDevice() const { return m_pInputDevice; }
    QIODevice *outputDevice() const { return m_pOutputDevice; }
    int repaintTimerId() const { return m_nTimerId; }

public slots:
    void checkMicro();
    void unCheckMicro();

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void onReadyRead();

private:
    void buildForm();
    void closeAudio();

    QPushButton *m_pOkButton = nullptr;
    QPushButton *m_pNoButton = nullptr;
    QAudioInput *m_pAudioInput = nullptr;
    QAudioOutput *m_pAudioOutput = nullptr;
    // What start() returned. Qt's PulseAudio back end deletes it when stopped, its ALSA back end
    // leaves it (no parent) to the caller: closeAudio deletes whichever is left.
    QPointer<QIODevice> m_pInputDevice;
    QPointer<QIODevice> m_pOutputDevice;
    QVector<QRect> m_dots;
    quint16 m_nLevel = 0;
    int m_nTimerId = -1;
};

#endif // JURISLINE_UI_KVCHECKMICROWIDGET_H_
