// KVDeviceSelecter: the popup over one of the meeting window's device buttons. One selector
// serves one kind (0 microphone, 1 camera, 2 audio output): it lists the devices the SDK
// enumerates (in the SDK's order, so a row's index is the SDK's device index), switches the
// device when the user picks another row, shows the volume and applies it when the slider is
// released, and offers the on/off and settings buttons, which only emit signals.
//
// It keeps no meeting state: the stored device choice comes from KVAudioSourceInfo and
// KVVideoSourceInfo, the on/off state from the meeting centre's media flags and the SDK's global
// sound switch, read anew whenever the popup is shown or becomes active. Owned by the meeting window. GUI
// thread only; the SDK calls return at once.
#ifndef JURISLINE_UI_MEETING_KVDEVICESELECTER_H_
#define JURISLINE_UI_MEETING_KVDEVICESELECTER_H_

#include <QWidget>

#include <memory>

namespace Ui {
class KVDeviceSelecter;
}

class KVDeviceSelecter : public QWidget {
    Q_OBJECT
public:
    enum DeviceType { Microphone = 0, Camera = 1, AudioOutput = 2 };

    explicit KVDeviceSelecter(QWidget *parent = nullptr);
    ~KVDeviceSelecter() override;

    // Makes the widget a popup, titles it and fills it for the kind; run once.
    void init(const QString &title, int type);
    // The height the meeting window shows the popup at.
    int popupHeight() const;
    void updateDeviceStatText();
    int deviceType() const { return m_nDeviceType; }
    int volume() const { return m_nVolume; }

signals:
    void deviceStatChanged();
    void showDeviceSet();

public slots:
    void onSliderValueChanged(int val);
    void onSliderValueSet();
    void onClickSet();
    void onClickSetDeviceStat();
    // Acts on the list's current row, whatever the argument.
    void onDeviceSelectedChange(int nIndex);

protected:
    bool event(QEvent *event) override;

private:
    void fillMicrophones();
    void fillCameras();
    void fillAudioOutputs();
    // The list's rows from an SDK device list: a text that is no such list gives none, and an
    // entry without its id or name is left out.
    void addDevices(const std::string &text);
    void showVolume();

    std::unique_ptr<Ui::KVDeviceSelecter> ui;
    int m_nDeviceType = -1;
    int m_nVolume = 100;
};

#endif // JURISLINE_UI_MEETING_KVDEVICESELECTER_H_
