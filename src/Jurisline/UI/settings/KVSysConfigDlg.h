// KVSysConfigDlg: the settings dialog. A frameless, always-on-top dialog with a west tab bar
// (CustomTabStyle) over the pages of its designer form: Video Config (the own picture's source,
// quality, bitrate, orientation, QoS and dual stream, with a live preview), Audio Config, Play
// Config, AuxiliaryFunc, Password (built, never in the tab bar), Version and MediaInfo. The
// constructor fills the pages once from the stored configuration (KVSourceConfig.h) and OK
// writes a page back; the court tree of the embedded page and the IP-camera device list arrive
// later and refill the source box. The audio tests take Qt's devices by the SDK entries' names
// (the default device when Qt lists no such name); the auto-start switch keeps an XDG desktop
// entry (platform/autostart).
//
// Two openers: the main window makes one without parent over a grey veil (it is deleted when it
// closes, and the veil with it through configWindowClose); the meeting window keeps one as its
// child, shows it with setCurrentTab(0) for the camera or (1) for the microphone and speaker, and
// the close button only hides it, keeping its values. The meeting centre's closeOtherDlg()
// closes the one and hides the other; the application's quit closes both.
//
// The preview runs while Video Config is current and the dialog visible: a local camera through
// a capture the page starts (or, when the own capture already ran when the page was filled, by
// adding the preview window to it), an IP camera through a muted play session. It never starts
// while another business holds the capture, and stopping it undoes only what the page started:
// a capture of a meeting or talk-back is never stopped from here. Hiding, closing and leaving the
// page stop the preview and the audio tests, so no capture, play or audio device stays open
// after the dialog is gone.
//
// GUI thread only; SDK answers arrive through KVDispatchCenter on the GUI thread.
#ifndef JURISLINE_UI_SETTINGS_KVSYSCONFIGDLG_H_
#define JURISLINE_UI_SETTINGS_KVSYSCONFIGDLG_H_

#include "Jurisline/Model/KVDeviceInfo.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QNetworkAccessManager>
#include <QProxyStyle>
#include <QString>

#include <memory>

class KVIPCDeviceListResponse;
class KVPlayerMediaInfoRsp;
class QAudioInput;
class QAudioOutput;
class QButtonGroup;
class QIODevice;
class QNetworkReply;
class QSoundEffect;
class QStandardItemModel;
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
    // The page's court tree (its message text).
    void onDeviceListInfoResponse(const QString &strMsg);

private slots:
    void onTestAudioDev();
    void onTestMicro();
    void onReadyRead();
    void on_comboBoxBitrate_currentIndexChanged(int index);
    void on_sliderBitrate_valueChanged(int value);
    void on_pushButtonVideoOK_clicked();
    void on_comboBoxVideoSource_currentIndexChanged(int index);
    void on_pushButtonAudioOK_clicked();
    void on_pushButtonPasswordOK_clicked();
    void finished(QNetworkReply *reply);
    void passwordStrengthView(const QString &text);
    void ShowDelayTriggel();
    void onRefreshMediaInfo();
    void on_pushButtonPlayOK_clicked();
    void on_radioButtonTS_clicked(int id);
    void on_tabWidget_currentChanged(int index);
    void onOrientationIndexChanged(int index);
    void onDualStreamIndexChanged(int state);
    void onCourtIndexChanged(int index);
    void onCourtRoomIndexChanged(int index);
    void onAutoRunChanged(int state);
    void onMultiScreenChanged(int state);
    void onAutoAcceptMeeting(int state);
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);
    void onCloseDlg();
    void onWaterMark(int state);
    void onAudioPreview(int state);
    void onPlayTranscoding(int state);
    void onHideDisplayMeetingControl(int state);
    void captureTypeIndexChanged(int index);
    void deviceListResult(KVIPCDeviceListResponse &response);

private:
    // Filling the pages, in the constructor's order.
    void initFixedVideoItems();
    void initCaptureType();
    void initVideoConfig();
    void initAudioConfig();
    void initVersionInfo();
    void initPlayConfig();
    void initMediaInfo();
    void initAuxiliaryFunc();

    // Video Config: the source box's items.
    void addCameraItems();
    void addChannelItems();
    void fillCourtTree();
    void setCourtWidgetsVisible(bool visible);
    void addRoomDevices(const QString &courtId, const QString &roomId);

    // The preview.
    void startPreview();
    void startCameraPreview(int nID);
    void startIpcPreview(const QString &key);
    void stopPreview();
    qintptr previewWindow();

    // Audio and play pages.
    void stopAudioTests();
    void resetTestButtons();

    // MediaInfo page.
    void refreshMediaInfo();
    // Password page: the server's answer.
    void passwordAnswer(QNetworkReply *reply);

    std::unique_ptr<Ui::KVSysConfigDlg> ui;

    bool m_bCaptureWasRunning = false;
    bool m_bShown = false;
    QButtonGroup *m_pTransportGroup = nullptr;
    QNetworkAccessManager m_networkManager;
    QTimer *m_pShowDelayTimer = nullptr;
    QString m_strVersionBaseUrl;
    QString m_strAndroidVersionUrl;
    QString m_strPcVersionUrl;
    QString m_strIosVersionUrl;
    QStandardItemModel *m_pMediaInfoModel = nullptr;
    QTimer *m_pMediaInfoTimer = nullptr;
    QList<KVPlayerMediaInfoRsp *> m_mediaInfoList;
    QList<KVDeviceChannelInfo> m_channelList;
    int m_nPreviewSession = 0;
    QSoundEffect *m_pSoundEffect = nullptr;
    QAudioInput *m_pAudioInput = nullptr;
    QIODevice *m_pInputDevice = nullptr;
    QAudioOutput *m_pAudioOutput = nullptr;
    QIODevice *m_pOutputDevice = nullptr;
    quint16 m_nLevel = 0;
    KVIPCDeviceListInfoResponse m_deviceTree;

    // What the preview itself started, so that stopping it undoes only that: the capture it
    // started, and whether its window was added to a capture already running.
    bool m_bPreviewCaptureStarted = false;
    bool m_bPreviewWindowAdded = false;
    // The first preview was due while the dialog was not yet shown (the main window shows it
    // once its veil has painted): the first show starts it.
    bool m_bFirstPreviewPending = false;
};

#endif // JURISLINE_UI_SETTINGS_KVSYSCONFIGDLG_H_
