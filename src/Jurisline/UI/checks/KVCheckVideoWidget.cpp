/*
 * Shows a live picture from the configured camera, so the user can answer whether it is visible.
 * onCheckVideoPlay reads the stored source type and starts either a capture of a local camera or
 * the playing of a network stream, handing the SDK the native window of m_pPreview in both cases.
 * Each start first calls videoSourceStopPreview, which learns from m_nPreviewSession and
 * m_bCapturing what is running. Hiding the page does not stop a preview; that takes a call of
 * videoSourceStopPreview.
 */
#include "Jurisline/UI/checks/KVCheckVideoWidget.h"

#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/checks/KVMeetingCheck.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kPreviewWidth = 437;
constexpr int kPreviewHeight = 262;
// Video source types of the stored configuration.
constexpr int kLocalCamera = 0;
constexpr int kNetworkCamera = 2;
// Capture option flags: publish, preview in the play mode's window, dual stream.
constexpr int kCapturePublish = 0x01;
constexpr int kCapturePreview = 0x40;
constexpr int kCaptureDualStream = 0x2000;
constexpr int kCaptureAudioAndVideo = 3;
// Play flags of a network camera's preview and the SDK's mute property.
constexpr int kPreviewPlayFlags = 0x200e;
constexpr int kPropertyMute = 3;

} // namespace

KVCheckVideoWidget::KVCheckVideoWidget(KVMeetingCheck *parent) : QDialog(parent)
{
    buildForm();
    // SubWindow takes the place of QDialog's own window type, which keeps the page embedded in its
    // parent instead of opening as a separate window.
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
    // Closing the page deletes it, so a pointer kept elsewhere dangles afterwards; hiding leaves
    // it alive.
    setAttribute(Qt::WA_DeleteOnClose);
    // The buttons are found by the object names given in buildForm; a name changed in one place
    // alone leaves the connection unmade.
    connect(findChild<QPushButton *>(QStringLiteral("okTestVideoButton")), &QPushButton::clicked, parent,
            &KVMeetingCheck::onOKCheckVideoButton);
    connect(findChild<QPushButton *>(QStringLiteral("noTestVideoButton")), &QPushButton::clicked, parent,
            &KVMeetingCheck::onCancleCheckVideoButton);
    hide();
}

// A running preview is left to the dialog's stop (it stops every active page before it goes).
KVCheckVideoWidget::~KVCheckVideoWidget() = default;

void KVCheckVideoWidget::buildForm()
{
    setObjectName(QStringLiteral("KVCheckVideoWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(750, 410);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 32, 0, 30);
    page->setSpacing(0);
    m_pPreviewRow = new QWidget(this);
    m_pPreviewRow->setObjectName(QStringLiteral("previewVerticalWidget"));
    m_pPreviewRow->setFixedHeight(263);
    // Placed by hand (onCheckVideoPlay centres it), so no layout moves it back.
    m_pPreview = new QWidget(m_pPreviewRow);
    m_pPreview->setObjectName(QStringLiteral("widgetPreview"));
    m_pPreview->setFixedSize(kPreviewWidth, kPreviewHeight);
    m_pPreview->setStyleSheet(QStringLiteral("background-color: rgb(34, 40, 45);"));
    m_pPreview->setAttribute(Qt::WA_StyledBackground);
    m_pPreview->setAutoFillBackground(false);
    m_pPreview->move((750 - kPreviewWidth) / 2, 0);
    page->addWidget(m_pPreviewRow);
    page->addStretch(1);
    auto *ok = kvCheckAnswerButton(tr("visible"), QStringLiteral("okTestVideoButton"), true, this);
    auto *no = kvCheckAnswerButton(tr("Invisible"), QStringLiteral("noTestVideoButton"), false, this);
    page->addWidget(kvCheckAnswerRow(ok, no, this));
}

void KVCheckVideoWidget::showEvent(QShowEvent *event) { QDialog::showEvent(event); }

void KVCheckVideoWidget::hideEvent(QHideEvent *event) { QDialog::hideEvent(event); }

// winId makes Qt create a native window for the widget if it has none yet. The handle belongs to
// m_pPreview, so a preview should be stopped before that widget goes.
intptr_t KVCheckVideoWidget::previewWindow() { return static_cast<intptr_t>(m_pPreview->winId()); }

void KVCheckVideoWidget::onCheckVideoPlay()
{
    m_pPreview->move((m_pPreviewRow->width() - kPreviewWidth) / 2, 0);
    // A type other than the two below starts nothing and leaves a preview already running as it
    // is.
    const int type = KVVideoSourceInfo::instance()->videoSourceType();
    if (type == kLocalCamera)
        startCapturePreview();
    else if (type == kNetworkCamera)
        startStreamPreview();
}

// Stops by what was started, not by the current source type, since that setting may have changed
// meanwhile. Clearing both marks makes a repeated call do nothing.
void KVCheckVideoWidget::videoSourceStopPreview()
{
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    if (m_nPreviewSession != 0) {
        sdk->StopPlayBySessionID(m_nPreviewSession);
        m_nPreviewSession = 0;
    }
    if (m_bCapturing) {
        sdk->StopCapture(-1);
        m_bCapturing = false;
    }
}

void KVCheckVideoWidget::startCapturePreview()
{
    videoSourceStopPreview();
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    // Levels 4 and 5 are level 0's record raised to 2K and 4K on the capture and both layers.
    CCapParameters params = kvCameraCaptureDefaults(video->videoSourceCaptureLevel());
    bool isNumber = false;
    // The source value is text: "1" selects camera 1, while an empty value or a stream address
    // falls back to camera 0.
    const int camera = video->videoSourceValue().toInt(&isNumber);
    params.m_settings.m_nCameraIndex = isNumber ? camera : 0;
    params.m_settings.m_nValue9 = video->videoOrientation();
    params.m_settings.m_strText.clear();
    params.m_nValue1 = previewWindow();
    params.m_nCaptureType = kCapturePublish;
    // Play mode 1 with dual stream gives 0x01 | 0x40 | 0x2000 = 0x2041; play mode 3 without it
    // leaves 0x01.
    if (KVPlayParamConfigInfo::instance()->fixedPlayMode() != 3)
        params.m_nCaptureType |= kCapturePreview;
    if (video->dualStream() != 0)
        params.m_nCaptureType |= kCaptureDualStream;
    params.m_nCaptureMedia = kCaptureAudioAndVideo;
    params.m_strServerHost.clear();
    params.m_nSeqNo = currentPlaySession();
    // Started at once, without asking the server for a publishing address.
    params.m_nAskAddr = 0;
    CKvPlayerSdk::instance()->StartCapture(params);
    // Set without looking at StartCapture's outcome, so the next stop sends StopCapture either
    // way.
    m_bCapturing = true;
}

void KVCheckVideoWidget::startStreamPreview()
{
    videoSourceStopPreview();
    // Kept so that the stop can name the same session. As 0 stands for no preview, the session has
    // to be non-zero to be stopped later.
    m_nPreviewSession = currentPlaySession();
    const KVPlayParamConfigInfo *play = KVPlayParamConfigInfo::instance();
    KVMineInfo *mine = KVMineInfo::instance();
    CPlayParams p;
    p.m_nSessionID = m_nPreviewSession;
    p.m_nPlayMode = 0;
    p.m_nTSType = play->fixedPlayMode();
    // For this source type the stored value holds the stream's address, not a camera number.
    p.m_strUrl = KVVideoSourceInfo::instance()->videoSourceValue().toUtf8().toStdString();
    p.m_strOptionText = mine->userInfo().strUserName.toUtf8().toStdString();
    p.m_hWnd = previewWindow();
    p.m_bEnableVideo = 1;
    p.m_bEnableAudio = 1;
    p.m_strServerIp = mine->strQelIP.toUtf8().toStdString();
    p.m_nServerPort = mine->nQelPort;
    p.m_nStreamFlags = kPreviewPlayFlags;
    p.m_nOption1 = play->stretchType();
    p.m_bOption = false;
    p.m_nUrlSeqNo = m_nPreviewSession;
    p.m_strDomainCode.clear();
    p.m_strUserTokenID.clear();
    p.m_nRtcMix = 1;
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    sdk->StartPlayMedia(&p);
    // Follows StartPlayMedia because it addresses the session started there; audio is enabled in
    // the parameters, and the mute property is then set to 1.
    sdk->SetPlayProperty(kPropertyMute, m_nPreviewSession, 1, 0);
}
