// KVCheckMicroWidget: the microphone page of the pre-meeting check (KVMeetingCheck). checkMicro
// loops 16 kHz mono from the stored microphone (a position in Qt's input list) straight back
// through the stored speaker (a position in the output list, 0 = the system's default) with the
// shared microphone loop-back, and lights a ring of 24 dots clockwise by its sound level,
// repainted every CheckMicroRepaint interval; unCheckMicro closes everything. Its answer buttons
// are wired to the parent dialog, which must be a KVMeetingCheck. Owned by that dialog; GUI
// thread only (the loop-back and its audio objects are children of the page).
#ifndef JURISLINE_UI_KVCHECKMICROWIDGET_H_
#define JURISLINE_UI_KVCHECKMICROWIDGET_H_

#include <QIODevice>
#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWidget>

class KVMeetingCheck;
class KVMicrophoneLoopback;
class QAudioInput;
class QAudioOutput;
class QIODevice;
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

    quint16 level() const;
    // For tests: what runs (capture, loop-back, repaint timer id or -1).
    QAudioInput *audioInput() const;
    QAudioOutput *audioOutput() const;
    QIODevice *inputDevice() const;
    QIODevice *outputDevice() const;
    int repaintTimerId() const { return m_nTimerId; }

public slots:
    void checkMicro();
    void unCheckMicro();

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void buildForm();

    QPushButton *m_pOkButton = nullptr;
    QPushButton *m_pNoButton = nullptr;
    KVMicrophoneLoopback *m_pLoopback;
    QVector<QRect> m_dots;
    int m_nTimerId = -1;
};

#endif // JURISLINE_UI_KVCHECKMICROWIDGET_H_
