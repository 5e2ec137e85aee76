// A microphone played straight back through a speaker, its sound level measured: the microphone
// test of the settings page and of the device check. Which devices and which format are the
// caller's rule; start opens the input in the format, or the nearest it offers, and the output in
// the input's, or the nearest the output offers, then passes what the input captures on to the output in whole
// periods while there is room, and keeps the level (kvPcmLevel) of each capture. More than 2 s of
// pending capture (the GUI thread stalled) is dropped rather than played late.
//
// The loop-back owns both Qt audio objects (its children) from start until stop or its end, and
// the devices their start() returned: Qt's PulseAudio back end deletes those with the audio
// object, its ALSA back end leaves them (no parent) to the caller, so stop deletes whichever is
// left. Nothing stays open or leaks. GUI thread only.
#ifndef JURISLINE_UI_CHECKS_KVMICROPHONELOOPBACK_H_
#define JURISLINE_UI_CHECKS_KVMICROPHONELOOPBACK_H_

#include <QAudioFormat>
#include <QIODevice>
#include <QObject>
#include <QPointer>

class QAudioDeviceInfo;
class QAudioInput;
class QAudioOutput;

class KVMicrophoneLoopback : public QObject {
    Q_OBJECT
public:
    explicit KVMicrophoneLoopback(QObject *parent = nullptr);
    ~KVMicrophoneLoopback() override;

    // 16-bit little-endian signed PCM at 16 kHz over channels.
    static QAudioFormat pcmFormat(int channels);

    // Stops what runs, then opens both devices; false, logged and with nothing left open, when
    // either does not start.
    bool start(const QAudioDeviceInfo &input, const QAudioDeviceInfo &output, QAudioFormat format);
    // Closes both devices; the level drops to 0.
    void stop();
    bool isRunning() const { return m_pAudioInput != nullptr; }
    quint16 level() const { return m_nLevel; }
    QAudioInput *audioInput() const { return m_pAudioInput; }
    QAudioOutput *audioOutput() const { return m_pAudioOutput; }
    QIODevice *inputDevice() const { return m_pInputDevice; }
    QIODevice *outputDevice() const { return m_pOutputDevice; }

signals:
    // A capture was measured.
    void levelChanged(quint16 level);

private slots:
    void onReadyRead();

private:
    QAudioInput *m_pAudioInput = nullptr;
    QAudioOutput *m_pAudioOutput = nullptr;
    QPointer<QIODevice> m_pInputDevice;
    QPointer<QIODevice> m_pOutputDevice;
    quint16 m_nLevel = 0;
};

#endif // JURISLINE_UI_CHECKS_KVMICROPHONELOOPBACK_H_
