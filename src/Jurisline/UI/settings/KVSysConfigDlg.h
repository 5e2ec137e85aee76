// KVSysConfigDlg: the settings dialog. A frameless, always-on-top dialog with a west tab bar
// (CustomTabStyle) over its pages, each a class of its own under settings/: Video Config, Audio
// Config, Play Config, AuxiliaryFunc, Version and MediaInfo; the Password page is built but never
// in the tab bar. The dialog frames them: it shows, hides and closes, masks its corners once shown,
// tells the video page when its preview may run and stops the audio tests when the video page
// saves or the dialog goes.
//
// Two openers: the main window makes one without parent over a grey veil (it is deleted when it
// closes, and the veil with it through configWindowClose); the meeting window keeps one as its
// child, shows it with setCurrentTab(0) for the camera or (1) for the microphone and speaker, and
// the close button only hides it, keeping its values. The meeting centre's closeOtherDlg()
// closes the one and hides the other; the application's quit closes both.
//
// Hiding, closing and leaving the video page stop the preview, and closing stops the audio tests,
// so no capture, play or audio device stays open after the dialog is gone. GUI thread only.
#ifndef JURISLINE_UI_KVSYSCONFIGDLG_H_
#define JURISLINE_UI_KVSYSCONFIGDLG_H_

#include <QDialog>
#include <QProxyStyle>
#include <QString>

#include <memory>

class KVAudioSettingsPage;
class KVVideoSettingsPage;
class QTimer;

namespace Ui {
class KVSysConfigDlg;
}

// The tab bar's drawing: 95 x 30 tabs with their text centred and a right edge, blue and 2 px
// for the selected tab, light grey and 1 px for the others; no tab frame of its own.
class CustomTabStyle : public QProxyStyle {
    Q_OBJECT
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
};

class KVSysConfigDlg : public QDialog {
    Q_OBJECT
public:
    // The pages' indices in the tab widget once Password is out of it.
    enum Page { VideoPage = 0, AudioPage = 1, PlayPage = 2, AuxiliaryPage = 3, VersionPage = 4, MediaInfoPage = 5 };

    explicit KVSysConfigDlg(QWidget *parent = nullptr);
    ~KVSysConfigDlg() override;

    // Makes that page of the tab widget current.
    void setCurrentTab(int index);
    int currentTab() const;

signals:
    void configWindowClose();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

public slots:
    // The embedded page's court tree (its message text), for the video page.
    void onDeviceListInfoResponse(const QString &strMsg);

private slots:
    void ShowDelayTriggel();
    void on_tabWidget_currentChanged(int index);
    void onCloseDlg();

private:
    std::unique_ptr<Ui::KVSysConfigDlg> ui;
    KVVideoSettingsPage *m_pVideoPage = nullptr;
    KVAudioSettingsPage *m_pAudioPage = nullptr;
    QTimer *m_pShowDelayTimer = nullptr;
};

#endif // JURISLINE_UI_KVSYSCONFIGDLG_H_
