// The settings dialog's Audio Config page: microphone, speaker, encoder, echo cancelling, gain
// and noise suppression, filled once from the stored configuration and written back by OK; a
// speaker test (a looping ring) and a microphone test (the shared microphone loop-back, its level
// shown). The tests take Qt's devices by the SDK entries' names (the default device when Qt lists
// no such name). Stopping the tests closes every audio device they opened.
// GUI thread only.
#ifndef JURISLINE_UI_SETTINGS_KVAUDIOSETTINGSPAGE_H_
#define JURISLINE_UI_SETTINGS_KVAUDIOSETTINGSPAGE_H_

#include <QWidget>

#include <memory>

class KVMicrophoneLoopback;
class QSoundEffect;

namespace Ui {
class KVAudioSettingsPage;
}

class KVAudioSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit KVAudioSettingsPage(QWidget *parent = nullptr);
    ~KVAudioSettingsPage() override;

    // Stops both tests and closes their devices.
    void stopAudioTests();
    // stopAudioTests, and the test buttons read "test" again.
    void stopTests();

signals:
    void closeRequested();

private slots:
    void onTestAudioDev();
    void onTestMicro();
    void on_pushButtonAudioOK_clicked();

private:
    void initAudioConfig();
    void resetTestButtons();

    std::unique_ptr<Ui::KVAudioSettingsPage> ui;

    QSoundEffect *m_pSoundEffect = nullptr;
    KVMicrophoneLoopback *m_pLoopback = nullptr;
};

#endif // JURISLINE_UI_SETTINGS_KVAUDIOSETTINGSPAGE_H_
