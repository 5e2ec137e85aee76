// The settings dialog's AuxiliaryFunc page: switches kept as they change (multi screen, auto
// accept, water mark, play transcoding, hiding the meeting controls), and start at login, which
// keeps an XDG desktop entry (platform/autostart). GUI thread only.
#ifndef JURISLINE_UI_SETTINGS_KVAUXILIARYSETTINGSPAGE_H_
#define JURISLINE_UI_SETTINGS_KVAUXILIARYSETTINGSPAGE_H_

#include <QWidget>

#include <memory>

namespace Ui {
class KVAuxiliarySettingsPage;
}

class KVAuxiliarySettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit KVAuxiliarySettingsPage(QWidget *parent = nullptr);
    ~KVAuxiliarySettingsPage() override;

private slots:
    void onAutoRunChanged(int state);
    void onMultiScreenChanged(int state);
    void onAutoAcceptMeeting(int state);
    void onWaterMark(int state);
    void onPlayTranscoding(int state);
    void onHideDisplayMeetingControl(int state);

private:
    void initAuxiliaryFunc();

    std::unique_ptr<Ui::KVAuxiliarySettingsPage> ui;
};

#endif // JURISLINE_UI_SETTINGS_KVAUXILIARYSETTINGSPAGE_H_
