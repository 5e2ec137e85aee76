// The settings dialog's Video Config page: the own picture's source (a local camera, or an IP
// camera from the court tree or the channel list the embedded page names), quality, bitrate,
// orientation, QoS and dual stream, the transport, with a live preview. It fills itself once from
// the stored configuration (KVSourceConfig.h); OK writes it back. Orientation and dual stream are
// kept as they change; the court tree and the IP-camera device list arrive later and refill the
// source box.
//
// The preview runs while the page is visible (its dialog shown, the page current) and the dialog
// has armed it: a local camera through a capture the page starts (or, when the own capture already
// ran when the page was filled, by adding the preview window to it), an IP camera through a muted
// play session. It never starts while another business holds the capture, and stopping it undoes
// only what the page started: a capture of a meeting or talk-back is never stopped from here.
//
// GUI thread only; SDK answers arrive through KVDispatchCenter on the GUI thread.
#ifndef JURISLINE_UI_SETTINGS_KVVIDEOSETTINGSPAGE_H_
#define JURISLINE_UI_SETTINGS_KVVIDEOSETTINGSPAGE_H_

#include "Jurisline/Model/KVDeviceInfo.h"

#include <QList>
#include <QWidget>

#include <memory>

class KVIPCDeviceListResponse;
class QButtonGroup;

namespace Ui {
class KVVideoSettingsPage;
}

class KVVideoSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit KVVideoSettingsPage(QWidget *parent = nullptr);
    ~KVVideoSettingsPage() override;

    // The dialog's first show is due: from now on a source change restarts the preview, and a
    // local camera's preview starts now (dialogVisible) or at the dialog's next show.
    void armPreview(bool dialogVisible);
    // The dialog was shown: a preview that was due at arming starts.
    void dialogShown();
    // The page became current (its preview area shown, the preview started) or left.
    void setPreviewShown(bool shown);
    void stopPreview();

public slots:
    // The embedded page's court tree (its message text).
    void onDeviceListInfoResponse(const QString &strMsg);

signals:
    // OK was pressed; the configuration is written after.
    void aboutToSave();
    void closeRequested();

private slots:
    void on_comboBoxBitrate_currentIndexChanged(int index);
    void on_sliderBitrate_valueChanged(int value);
    void on_pushButtonVideoOK_clicked();
    void on_comboBoxVideoSource_currentIndexChanged(int index);
    void on_radioButtonTS_clicked(int id);
    void onOrientationIndexChanged(int index);
    void onDualStreamIndexChanged(int state);
    void onCourtIndexChanged(int index);
    void onCourtRoomIndexChanged(int index);
    void onAudioPreview(int state);
    void captureTypeIndexChanged(int index);
    void deviceListResult(KVIPCDeviceListResponse &response);

private:
    void initFixedVideoItems();
    void initCaptureType();
    void initVideoConfig();

    // The source box's items.
    void addCameraItems();
    void addChannelItems();
    void fillCourtTree();
    void setCourtWidgetsVisible(bool visible);
    void addRoomDevices(const QString &courtId, const QString &roomId);

    void startPreview();
    void startCameraPreview(int nID);
    void startIpcPreview(const QString &key);
    qintptr previewWindow();

    std::unique_ptr<Ui::KVVideoSettingsPage> ui;

    bool m_bCaptureWasRunning = false;
    bool m_bShown = false;
    QButtonGroup *m_pTransportGroup = nullptr;
    QList<KVDeviceChannelInfo> m_channelList;
    int m_nPreviewSession = 0;
    KVIPCDeviceListInfoResponse m_deviceTree;

    // What the preview itself started, so that stopping it undoes only that: the capture it
    // started, and whether its window was added to a capture already running.
    bool m_bPreviewCaptureStarted = false;
    bool m_bPreviewWindowAdded = false;
    // The first preview was due while the dialog was not yet shown (the main window shows it
    // once its veil has painted): the first show starts it.
    bool m_bFirstPreviewPending = false;
};

#endif // JURISLINE_UI_SETTINGS_KVVIDEOSETTINGSPAGE_H_
