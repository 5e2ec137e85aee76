#include "Jurisline/UI/settings/KVSysConfigDlg.h"

#include "ui_KVSysConfigDlg.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDeviceManager.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVQrEncoder.h"
#include "Jurisline/Model/KVServerCfgInfo.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/Model/KVVersionCheck.h"
#include "Jurisline/Model/KVPlayNotice.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/SDK/KVPlayerInfo.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "platform/autostart/autostart.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QApplication>
#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QAudioOutput>
#include <QBitmap>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QProgressBar>
#include <QNetworkReply>
#include <QDebug>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QSoundEffect>
#include <QStandardItemModel>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTimer>

namespace {

// SDK capture and play properties the page sets.
constexpr int kPropertyMute = 3;
constexpr int kPropertyOrientation = 7;
constexpr int kPropertyPreviewWindow = 12;
// The own capture chain.
constexpr int kOwnCapture = 1;
// An IP camera's preview: the live-play flags of a channel.
constexpr int kPreviewPlayFlags = 0x200e;
// Capture types of the type box.
constexpr int kLocalCamera = 0;
constexpr int kIpCamera = 2;
// A password answer beyond this is not read.
constexpr int kKVPasswordReplyMaxBytes = 64 * 1024;
// The SDK's media information of one play session.
// Court-tree list types of the page's answer.
constexpr int kCourtTree = 1;
constexpr int kDeviceList = 2;

const QColor kBlue(67, 134, 250);
const QColor kEdgeGrey(232, 237, 243);
const QColor kText(51, 51, 51);

} // namespace

// ---- CustomTabStyle ----

QSize CustomTabStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                       const QWidget *widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_TabBarTab) {
        s.transpose();
        s = QSize(95, 30);
        // Wider where a page's name needs it, so no name is cut (every tab of the bar takes the
        // widest one's width).
        if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option)) {
            QFont font;
            font.setPointSize(10);
            s.setWidth(qMax(s.width(), QFontMetrics(font).horizontalAdvance(tab->text) + 16));
        }
    }
    return s;
}

void CustomTabStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    if (element == CE_TabBarTab) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    if (element != CE_TabBarTabLabel)
        return;
    const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
    if (!tab)
        return;
    const bool selected = tab->state & State_Selected;
    const QRect r = tab->rect;
    painter->save();
    painter->setPen(selected ? QPen(kBlue, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin) : QPen(kEdgeGrey, 1));
    painter->drawLine(r.topRight(), r.bottomRight());
    QFont font;
    font.setPointSize(10);
    painter->setFont(font);
    painter->setPen(selected ? kBlue : kText);
    painter->drawText(r, Qt::AlignCenter, tab->text);
    painter->restore();
}

// ---- construction ----

KVSysConfigDlg::KVSysConfigDlg(QWidget *parent) : QDialog(parent), ui(new Ui::KVSysConfigDlg)
{
    ui->setupUi(this);

    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    ui->labelStartTranscodeNum->hide();
    ui->comboBoxStartTranscodeNum->hide();
    auto *tabStyle = new CustomTabStyle;
    tabStyle->setParent(this);
    ui->tabWidget->tabBar()->setStyle(tabStyle);

    initFixedVideoItems();
    initCaptureType();
    m_pTransportGroup = new QButtonGroup(this);
    m_pTransportGroup->addButton(ui->radioButtonTCP, 3);
    m_pTransportGroup->addButton(ui->radioButtonUDP, 2);
    m_pTransportGroup->setExclusive(true);
    ui->tabWidget->setCurrentIndex(VideoPage);

    ui->lineEditPatorlInterval->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]+$")), this));
    ui->lineEditPatorlInterval->setMaxLength(5);
    ui->lineEditOldPassword->setEnabled(false);
    ui->lineEditNewPassword->setEnabled(false);
    ui->lineEditConfirmPassword->setEnabled(false);

    m_pShowDelayTimer = new QTimer(this);
    m_pShowDelayTimer->setSingleShot(true);
    m_pMediaInfoTimer = new QTimer(this);

    initVideoConfig();
    initAudioConfig();
    initVersionInfo();
    initPlayConfig();
    initMediaInfo();
    initAuxiliaryFunc();

    // The password page is built but never reachable.
    ui->passwordTab->hide();
    ui->VersionContentWidget->hide();
    ui->tabWidget->removeTab(ui->tabWidget->indexOf(ui->passwordTab));

    connect(m_pShowDelayTimer, &QTimer::timeout, this, &KVSysConfigDlg::ShowDelayTriggel);
    connect(m_pMediaInfoTimer, &QTimer::timeout, this, &KVSysConfigDlg::onRefreshMediaInfo);
    connect(ui->comboBoxScale, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KVSysConfigDlg::onOrientationIndexChanged);
    connect(ui->comboBoxRotate, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KVSysConfigDlg::onOrientationIndexChanged);
    connect(ui->checkBoxMirror, &QCheckBox::stateChanged, this, &KVSysConfigDlg::onOrientationIndexChanged);
    connect(ui->comboBoxCourt, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KVSysConfigDlg::onCourtIndexChanged);
    connect(ui->comboBoxCourtRoom, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KVSysConfigDlg::onCourtRoomIndexChanged);
    connect(ui->checkBoxDualStream, &QCheckBox::stateChanged, this, &KVSysConfigDlg::onDualStreamIndexChanged);
    connect(ui->checkBoxMultiScreen, &QCheckBox::stateChanged, this, &KVSysConfigDlg::onMultiScreenChanged);
    connect(ui->checkAutoRun, &QCheckBox::stateChanged, this, &KVSysConfigDlg::onAutoRunChanged);
    connect(ui->checkBoxAutoAccept, &QCheckBox::stateChanged, this, &KVSysConfigDlg::onAutoAcceptMeeting);
    connect(ui->checkBoxWaterMark, &QCheckBox::stateChanged, this, &KVSysConfigDlg::onWaterMark);
    connect(ui->checkBoxPlayTranscoding, &QCheckBox::stateChanged, this, &KVSysConfigDlg::onPlayTranscoding);
    connect(ui->checkBoxHideDisplayMeetingControl, &QCheckBox::stateChanged, this,
            &KVSysConfigDlg::onHideDisplayMeetingControl);
    connect(ui->audioPreviewButton, &QCheckBox::stateChanged, this, &KVSysConfigDlg::onAudioPreview);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QWidget::close);
    for (QPushButton *b : {ui->btnClose, ui->pushButtonVideoCancel, ui->pushButtonAudioCancel,
                           ui->pushButtonPlayCancel, ui->pushButtonPasswordCancel})
        connect(b, &QPushButton::clicked, this, &KVSysConfigDlg::onCloseDlg);
    connect(m_pTransportGroup, &QButtonGroup::idClicked, this,
            &KVSysConfigDlg::on_radioButtonTS_clicked);
    connect(&m_networkManager, &QNetworkAccessManager::finished, this,
            QOverload<QNetworkReply *>::of(&KVSysConfigDlg::finished));
    connect(ui->lineEditNewPassword, &QLineEdit::textChanged, this, &KVSysConfigDlg::passwordStrengthView);
    connect(ui->testAudioDev, &QPushButton::clicked, this, &KVSysConfigDlg::onTestAudioDev);
    connect(ui->testMicro, &QPushButton::clicked, this, &KVSysConfigDlg::onTestMicro);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
            &KVSysConfigDlg::receiveSdkDatagram);
    connect(KVDeviceManager::instance(), &KVDeviceManager::deviceListResult, this,
            &KVSysConfigDlg::deviceListResult);
    connect(KVMeetingCenter::instance(), &KVMeetingCenter::closeOtherDlg, this, &KVSysConfigDlg::onCloseDlg);

    for (QWidget *w : {static_cast<QWidget *>(ui->pushButtonVideoCancel), static_cast<QWidget *>(ui->pushButtonAudioCancel),
                       static_cast<QWidget *>(ui->pushButtonPlayCancel),
                       static_cast<QWidget *>(ui->pushButtonPasswordCancel),
                       static_cast<QWidget *>(ui->labelTransportType), static_cast<QWidget *>(ui->radioButtonTCP),
                       static_cast<QWidget *>(ui->radioButtonUDP), static_cast<QWidget *>(ui->radioButtonRTC),
                       static_cast<QWidget *>(ui->checkBoxHideDisplayMeetingControl)})
        w->hide();
    m_pMediaInfoTimer->start(kvIntervalMs(KVInterval::MediaInfoRefresh));
}

KVSysConfigDlg::~KVSysConfigDlg()
{
    stopPreview();
    stopAudioTests();
    qDeleteAll(m_mediaInfoList);
    delete m_pMediaInfoModel;
}

void KVSysConfigDlg::setCurrentTab(int index) { ui->tabWidget->setCurrentIndex(index); }
int KVSysConfigDlg::currentTab() const { return ui->tabWidget->currentIndex(); }

void KVSysConfigDlg::initFixedVideoItems()
{
    struct Item {
        const char *text;
        int data;
        bool translated;
    };
    const auto fill = [](QComboBox *box, std::initializer_list<Item> items) {
        for (const Item &item : items)
            box->addItem(item.translated ? tr(item.text) : QString::fromLatin1(item.text), item.data);
    };
    fill(ui->comboBoxVideoQuality,
         {{"VGA", 2, false}, {"720P", 1, false}, {"1080P", 0, false}, {"2K", 4, false}, {"4K", 5, false}});
    fill(ui->comboBoxBitrate, {{QT_TR_NOOP("Low"), 0, true},
                               {QT_TR_NOOP("Middle"), 1, true},
                               {QT_TR_NOOP("High"), 2, true},
                               {QT_TR_NOOP("Define"), -1, true}});
    fill(ui->comboBoxScale,
         {{QT_TR_NOOP("original"), 0x100, true}, {"16:9", 0x200, false}, {"4:3", 0x300, false}, {"1:1", 0x400, false}});
    fill(ui->comboBoxRotate, {{"0", 1, false}, {"90", 4, false}, {"180", 2, false}, {"270", 3, false}});
    fill(ui->comboBoxEncoder, {{"OPUS", 2, false}});
}

void KVSysConfigDlg::initCaptureType()
{
    KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    const bool permitted = KVMineInfo::instance()->bIpcPermission;
    ui->comboBoxCaptureType->addItem(tr("Local Camera"), kLocalCamera);
    if (permitted)
        ui->comboBoxCaptureType->addItem(tr("Internet Camera"), kIpCamera);
    else
        video->setVideoSourceType(kLocalCamera); // in memory only
    ui->comboBoxCaptureType->setCurrentIndex(permitted && video->videoSourceType() == kIpCamera ? 1 : 0);
    // Connected after the first selection, which therefore fills nothing.
    connect(ui->comboBoxCaptureType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KVSysConfigDlg::captureTypeIndexChanged);
}

// ---- Video Config ----

void KVSysConfigDlg::initVideoConfig()
{
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    m_bShown = false;
    m_bCaptureWasRunning = CKvPlayerSdk::instance()->IsCaptureStarted(kOwnCapture);

    ui->comboBoxVideoSource->clear();
    setCourtWidgetsVisible(false);
    ui->comboBoxCourt->clear();
    ui->comboBoxCourtRoom->clear();

    // The main window's page answers later through onDeviceListInfoResponse.
    emit KVMeetingCenter::instance()->deviceListInfoRequest();

    addCameraItems();
    if (ui->comboBoxVideoSource->count() == 0)
        ui->comboBoxVideoSource->addItem(tr("[No Camera Device]"), 0);

    const auto select = [](QComboBox *box, const QVariant &data) {
        const int at = box->findData(data);
        if (at >= 0)
            box->setCurrentIndex(at);
    };
    select(ui->comboBoxVideoQuality, video->videoSourceCaptureLevel());
    select(ui->comboBoxBitrate, video->videoSourceBitrateLevel());
    ui->sliderBitrate->setValue(video->videoSourceBitrate());
    ui->labelBitrateValue->setText(QStringLiteral("%1 kbps").arg(video->videoSourceBitrate()));
    ui->audioPreviewButton->setChecked(video->isAudioPreview());
    ui->checkBoxQos->setChecked(video->videoSourceQos());
    const int transport = KVPlayParamConfigInfo::instance()->fixedPlayMode();
    if (transport == 2 || transport == 3)
        ui->radioButtonTCP->setChecked(true);
    if (video->videoSourceType() == kLocalCamera)
        select(ui->comboBoxVideoSource, video->videoSourceValue().toInt());

    const int o = video->videoOrientation();
    switch (o & 0xF) {
    case 2: ui->comboBoxRotate->setCurrentIndex(2); break;
    case 3: ui->comboBoxRotate->setCurrentIndex(3); break;
    case 4: ui->comboBoxRotate->setCurrentIndex(1); break;
    default: ui->comboBoxRotate->setCurrentIndex(0); break;
    }
    switch (o & 0xF00) {
    case 0x200: ui->comboBoxScale->setCurrentIndex(1); break;
    case 0x300: ui->comboBoxScale->setCurrentIndex(2); break;
    case 0x400: ui->comboBoxScale->setCurrentIndex(3); break;
    default: ui->comboBoxScale->setCurrentIndex(0); break;
    }
    ui->checkBoxMirror->setChecked((o & 0xF0) != 0);
    ui->checkBoxDualStream->setChecked(video->dualStream() != 0);

    m_pShowDelayTimer->start(0);
}

void KVSysConfigDlg::addCameraItems()
{
    QList<KVCaptureDevice> cameras;
    const std::string text = CKvPlayerSdk::instance()->GetCameraList();
    KVCaptureDevice::parseDeviceListText(QByteArray(text.data(), int(text.size())), cameras);
    for (const KVCaptureDevice &camera : cameras)
        ui->comboBoxVideoSource->addItem(camera.strName, camera.nID);
}

void KVSysConfigDlg::addChannelItems()
{
    for (const KVDeviceChannelInfo &channel : m_channelList)
        ui->comboBoxVideoSource->addItem(channel.strChannelName, channel.streamKey(0));
}

void KVSysConfigDlg::setCourtWidgetsVisible(bool visible)
{
    for (QWidget *w : {static_cast<QWidget *>(ui->labelCourt), static_cast<QWidget *>(ui->comboBoxCourt),
                       static_cast<QWidget *>(ui->labelCourtRoom), static_cast<QWidget *>(ui->comboBoxCourtRoom),
                       static_cast<QWidget *>(ui->labelVideoSourceName)})
        w->setVisible(visible);
}

void KVSysConfigDlg::fillCourtTree()
{
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    ui->comboBoxCourt->clear();
    ui->comboBoxCourtRoom->clear();
    ui->comboBoxVideoSource->clear();
    // Adding and selecting courts and rooms fills the dependent boxes.
    for (const QString &id : m_deviceTree.lstCourtId)
        ui->comboBoxCourt->addItem(m_deviceTree.mapCourt.value(id).strCourtName, id);
    const auto select = [](QComboBox *box, const QString &data) {
        const int at = box->findData(data);
        if (at >= 0)
            box->setCurrentIndex(at);
    };
    select(ui->comboBoxCourt, video->court());
    select(ui->comboBoxCourtRoom, video->courtRoom());
    select(ui->comboBoxVideoSource, video->videoSourceValue());
}

void KVSysConfigDlg::addRoomDevices(const QString &courtId, const QString &roomId)
{
    const auto court = m_deviceTree.mapCourt.constFind(courtId);
    if (court == m_deviceTree.mapCourt.constEnd())
        return;
    const auto room = court->mapRoom.constFind(roomId);
    if (room == court->mapRoom.constEnd())
        return;
    for (const QString &id : room->lstDeviceId) {
        const KVIPCDeviceListInfo device = room->mapDevice.value(id);
        ui->comboBoxVideoSource->addItem(device.strDeviceName, device.key());
    }
}

void KVSysConfigDlg::captureTypeIndexChanged(int)
{
    const QVariant type = ui->comboBoxCaptureType->currentData();
    if (!type.isValid())
        return;
    ui->comboBoxVideoSource->clear();
    if (type.toInt() == kLocalCamera) {
        setCourtWidgetsVisible(false);
        addCameraItems();
    } else if (type.toInt() == kIpCamera) {
        if (m_deviceTree.nDevListType == kCourtTree) {
            setCourtWidgetsVisible(true);
            fillCourtTree();
        } else {
            setCourtWidgetsVisible(false);
            if (m_deviceTree.nDevListType == kDeviceList)
                addChannelItems();
        }
    }
    if (ui->comboBoxVideoSource->count() > 0)
        ui->comboBoxVideoSource->setCurrentIndex(0);
}

void KVSysConfigDlg::onDeviceListInfoResponse(const QString &strMsg)
{
    m_deviceTree.parse(strMsg.toUtf8());
    if (m_deviceTree.nDevListType == kCourtTree) {
        if (ui->comboBoxCaptureType->currentData().toInt() != kIpCamera) {
            setCourtWidgetsVisible(false);
            return;
        }
        setCourtWidgetsVisible(true);
        fillCourtTree();
    } else if (m_deviceTree.nDevListType == kDeviceList) {
        KVIPCDeviceListRequest request;
        request.strDomainCode = KVMineInfo::instance()->strQELDomainCode;
        KVDeviceManager::instance()->requestDeviceList(request);
        setCourtWidgetsVisible(false);
    }
}

void KVSysConfigDlg::onCourtIndexChanged(int)
{
    const QString courtId = ui->comboBoxCourt->currentData().toString();
    const auto court = m_deviceTree.mapCourt.constFind(courtId);
    if (court != m_deviceTree.mapCourt.constEnd() && !court->lstRoomId.isEmpty()) {
        ui->comboBoxCourtRoom->clear();
        for (const QString &id : court->lstRoomId)
            ui->comboBoxCourtRoom->addItem(court->mapRoom.value(id).strRoomName, id);
    }
    const QString roomId = ui->comboBoxCourtRoom->currentData().toString();
    if (!roomId.isEmpty()) {
        ui->comboBoxVideoSource->clear();
        addRoomDevices(courtId, roomId);
    }
}

void KVSysConfigDlg::onCourtRoomIndexChanged(int)
{
    ui->comboBoxVideoSource->clear();
    addRoomDevices(ui->comboBoxCourt->currentData().toString(), ui->comboBoxCourtRoom->currentData().toString());
}

void KVSysConfigDlg::deviceListResult(KVIPCDeviceListResponse &response)
{
    qDebug().noquote() << QStringLiteral("deviceList: size:%1").arg(response.deviceList.size());
    // Every answer appends: a second answer lists its channels again.
    if (response.nResultCode == 0) {
        for (const KVDeviceInfo &device : response.deviceList)
            m_channelList.append(device.channelList);
    }
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    if (video->videoSourceType() != kIpCamera)
        return;
    ui->comboBoxVideoSource->clear();
    addChannelItems();
    const int at = ui->comboBoxVideoSource->findData(video->videoSourceValue());
    if (at >= 0)
        ui->comboBoxVideoSource->setCurrentIndex(at);
}

void KVSysConfigDlg::on_comboBoxBitrate_currentIndexChanged(int)
{
    const QVariant level = ui->comboBoxBitrate->currentData();
    ui->widgetSlider->setVisible(level.isValid() && level.toInt() == -1);
}

void KVSysConfigDlg::on_sliderBitrate_valueChanged(int value)
{
    ui->labelBitrateValue->setText(QStringLiteral("%1 kbps").arg(value));
}

void KVSysConfigDlg::onOrientationIndexChanged(int)
{
    const int o = ui->comboBoxScale->currentData().toInt() | ui->comboBoxRotate->currentData().toInt() |
                  (ui->checkBoxMirror->isChecked() ? 0x10 : 0);
    KVVideoSourceInfo::instance()->setVideoOrientation(o);
    // A running capture turns or mirrors its picture at once.
    CKvPlayerSdk::instance()->SetCaptureProperty(kPropertyOrientation, o, 0, kOwnCapture);
}

void KVSysConfigDlg::onDualStreamIndexChanged(int)
{
    KVVideoSourceInfo::instance()->setDualStream(ui->checkBoxDualStream->isChecked() ? 1 : 0);
}

void KVSysConfigDlg::on_pushButtonVideoOK_clicked()
{
    stopAudioTests();
    resetTestButtons();
    KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    KVPlayParamConfigInfo *play = KVPlayParamConfigInfo::instance();
    video->setVideoSourceQos(ui->checkBoxQos->isChecked());
    const QVariant quality = ui->comboBoxVideoQuality->currentData();
    const int level = quality.isValid() ? quality.toInt() : 1;
    const QVariant source = ui->comboBoxVideoSource->currentData();
    switch (ui->comboBoxCaptureType->currentData().toInt()) {
    case kIpCamera:
        video->setVideoSourceType(kIpCamera);
        video->setCourt(ui->comboBoxCourt->currentData().toString());
        video->setCourtRoom(ui->comboBoxCourtRoom->currentData().toString());
        video->setVideoSourceValue(source.toString());
        video->setVideoSourceCaptureLevel(level);
        break;
    case kLocalCamera:
        video->setVideoSourceType(kLocalCamera);
        video->setVideoSourceValue(source.isValid() ? QString::number(source.toInt()) : QString());
        video->setVideoSourceCaptureLevel(level);
        break;
    default:
        break;
    }
    video->setVideoSourceBitrateLevel(ui->comboBoxBitrate->currentData().toInt());
    video->setVideoSourceBitrate(ui->sliderBitrate->value());
    play->setTransportType(m_pTransportGroup->checkedId());
    onOrientationIndexChanged(0);
    play->save();
    if (video->save() == 0)
        KVMessageBox::showMessage(nullptr, tr("Tip"), tr("config Video source success!"), 5000, 1);
}

void KVSysConfigDlg::on_radioButtonTS_clicked(int) {}

// ---- the preview ----

qintptr KVSysConfigDlg::previewWindow() { return static_cast<qintptr>(ui->widgetPreview->winId()); }

void KVSysConfigDlg::on_comboBoxVideoSource_currentIndexChanged(int)
{
    if (m_bShown)
        startPreview();
}

void KVSysConfigDlg::on_tabWidget_currentChanged(int index)
{
    if (index == VideoPage) {
        ui->widgetPreview->show();
        startPreview();
        return;
    }
    ui->widgetPreview->hide();
    stopPreview();
    // Moved and back at once: the frameless window repaints without the preview area.
    const QRect g = geometry();
    setGeometry(g.translated(1, 0));
    setGeometry(g);
}

void KVSysConfigDlg::startPreview()
{
    if (!isVisible() || ui->tabWidget->currentWidget() != ui->videoConfigTab)
        return;
    const QVariant source = ui->comboBoxVideoSource->currentData();
    if (!source.isValid()) {
        stopPreview();
        return;
    }
    // A meeting, talk-back or speech holding the capture keeps it.
    const bool captureFree = CKvPlayerSdk::instance()->GetCurrentServiceType() == SDK_OPERATION_NONE;
    const QVariant type = ui->comboBoxCaptureType->currentData();
    if (type == QVariant(kLocalCamera)) {
        if (captureFree)
            startCameraPreview(source.toInt());
        else
            stopPreview();
    } else if (type == QVariant(kIpCamera)) {
        if (captureFree)
            startIpcPreview(source.toString());
        else
            stopPreview();
    }
}

void KVSysConfigDlg::startCameraPreview(int nID)
{
    stopPreview();
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    if (video->videoSourceType() == kIpCamera && KVMeetingCenter::instance()->isInMeeting())
        return;
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    if (m_bCaptureWasRunning) {
        sdk->SetCaptureProperty(kPropertyPreviewWindow, 1, previewWindow(), kOwnCapture);
        m_bPreviewWindowAdded = true;
        return;
    }
    const QVariant quality = ui->comboBoxVideoQuality->currentData();
    CCapParameters params = kvCameraCaptureDefaults(quality.isValid() ? quality.toInt() : 1);
    params.m_settings.m_nCameraIndex = nID;
    params.m_nCaptureType = 1;
    if (KVPlayParamConfigInfo::instance()->fixedPlayMode() != 3)
        params.m_nCaptureType |= 0x40;
    if (video->dualStream() != 0)
        params.m_nCaptureType |= 0x2000;
    params.m_nCaptureMedia = 3;
    params.m_nValue1 = previewWindow();
    params.m_strText.clear();
    // Started at once, without asking the server for a publishing address.
    params.m_nAskAddr = 0;
    params.m_nSeqNo = currentPlaySession();
    params.m_settings.m_nValue9 = video->videoOrientation();
    sdk->StartCapture(params);
    m_bPreviewCaptureStarted = true;
}

void KVSysConfigDlg::startIpcPreview(const QString &key)
{
    stopPreview();
    const KVPlayParamConfigInfo *play = KVPlayParamConfigInfo::instance();
    const KVMineInfo *mine = KVMineInfo::instance();
    m_nPreviewSession = currentPlaySession();
    CPlayParams p;
    p.m_nSessionID = m_nPreviewSession;
    p.m_nUrlSeqNo = m_nPreviewSession;
    p.m_nPlayMode = 0;
    p.m_nTSType = play->fixedPlayMode();
    p.m_strUrl = key.toUtf8().toStdString();
    p.m_hWnd = previewWindow();
    p.m_bEnableVideo = 1;
    p.m_bEnableAudio = 0;
    p.m_strServerIp = mine->strQelIP.toUtf8().toStdString();
    p.m_nServerPort = mine->nQelPort;
    p.m_nStreamFlags = kPreviewPlayFlags;
    p.m_nOption1 = play->stretchType();
    p.m_bOption = false;
    p.m_nRtcMix = 1;
    p.m_strDomainCode.clear();
    p.m_strUserTokenID.clear();
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    sdk->StartPlayMedia(&p);
    sdk->SetPlayProperty(kPropertyMute, m_nPreviewSession, KVVideoSourceInfo::instance()->isAudioPreview() ? 0 : 1, 0);
}

void KVSysConfigDlg::stopPreview()
{
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    if (m_nPreviewSession != 0) {
        sdk->StopPlayBySessionID(m_nPreviewSession);
        m_nPreviewSession = 0;
    }
    if (m_bPreviewCaptureStarted) {
        m_bPreviewCaptureStarted = false;
        // A business that took the capture over since keeps it.
        if (sdk->GetCurrentServiceType() == SDK_OPERATION_NONE)
            sdk->StopCapture(-1);
    }
    if (m_bPreviewWindowAdded) {
        m_bPreviewWindowAdded = false;
        sdk->SetCaptureProperty(kPropertyPreviewWindow, 0, previewWindow(), kOwnCapture);
    }
}

void KVSysConfigDlg::onAudioPreview(int)
{
    KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    video->setAudioPreview(ui->audioPreviewButton->isChecked());
    if (m_nPreviewSession > 0)
        CKvPlayerSdk::instance()->SetPlayProperty(kPropertyMute, m_nPreviewSession, video->isAudioPreview() ? 0 : 1, 0);
    video->save();
}

// ---- showing and closing ----

void KVSysConfigDlg::ShowDelayTriggel()
{
    m_bShown = true;
    QBitmap mask(size());
    mask.clear();
    QPainter painter(&mask);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(mask.rect(), 5, 5);
    painter.end();
    setMask(mask);
    if (KVVideoSourceInfo::instance()->videoSourceType() != kLocalCamera)
        return;
    if (isVisible())
        startPreview();
    else
        m_bFirstPreviewPending = true;
}

void KVSysConfigDlg::showEvent(QShowEvent *event)
{
    setAttribute(Qt::WA_Mapped);
    QDialog::showEvent(event);
    if (m_bFirstPreviewPending) {
        m_bFirstPreviewPending = false;
        startPreview();
    }
}

void KVSysConfigDlg::hideEvent(QHideEvent *event)
{
    stopPreview();
    QDialog::hideEvent(event);
}

void KVSysConfigDlg::onCloseDlg()
{
    stopAudioTests();
    resetTestButtons();
    // The meeting window keeps its instance.
    if (parentWidget())
        hide();
    else
        close();
}

void KVSysConfigDlg::closeEvent(QCloseEvent *event)
{
    stopPreview();
    stopAudioTests();
    emit configWindowClose();
    QDialog::closeEvent(event);
}

// ---- audio and play pages ----

namespace {

// The microphone test's buffer: more pending input than this is skipped.
constexpr qint64 kMicTestBuffer = 64000;

void fillDevices(QComboBox *box, const std::string &json)
{
    box->clear();
    QList<KVCaptureDevice> devices;
    KVCaptureDevice::parseDeviceListText(QByteArray(json.data(), int(json.size())), devices);
    for (const KVCaptureDevice &device : devices)
        box->addItem(device.strName, device.nID);
}

// The Qt device of an SDK device name; the system default (logged) when Qt lists none of that
// name: the SDK's numbers do not index Qt's lists.
QAudioDeviceInfo audioDevice(QAudio::Mode mode, const QString &name)
{
    for (const QAudioDeviceInfo &device : QAudioDeviceInfo::availableDevices(mode))
        if (device.deviceName() == name)
            return device;
    const QAudioDeviceInfo fallback =
        mode == QAudio::AudioInput ? QAudioDeviceInfo::defaultInputDevice() : QAudioDeviceInfo::defaultOutputDevice();
    KV_LOG(KV_LOG_WARNING, "audio %s device \"%s\" not listed, the default \"%s\" used",
           mode == QAudio::AudioInput ? "input" : "output", name.toUtf8().constData(),
           fallback.deviceName().toUtf8().constData());
    return fallback;
}

} // namespace

void KVSysConfigDlg::initAudioConfig()
{
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    KVAudioSourceInfo *audio = KVAudioSourceInfo::instance();
    fillDevices(ui->comboBoxMic, sdk->GetMicList());
    ui->comboBoxMic->setCurrentIndex(-1);
    // The last of equal names wins.
    for (int i = 0; i < ui->comboBoxMic->count(); ++i) {
        if (ui->comboBoxMic->itemText(i) == audio->audioSourceValue()) {
            ui->comboBoxMic->setCurrentIndex(i);
            audio->setMicID(ui->comboBoxMic->itemData(i).toInt());
        }
    }
    fillDevices(ui->comboBoxAudioDev, sdk->GetAudioDeviceList());
    ui->comboBoxAudioDev->setCurrentIndex(audio->audioDeviceIndex() < ui->comboBoxAudioDev->count()
                                              ? audio->audioDeviceIndex()
                                              : -1);
    const int encoder = ui->comboBoxEncoder->findData(audio->audioEncoder());
    if (encoder >= 0)
        ui->comboBoxEncoder->setCurrentIndex(encoder);
    ui->checkBoxEchoCancel->setChecked(KVPlayParamConfigInfo::instance()->aecmEnable());
    ui->checkBoxAudioGain->setChecked(audio->enableAGC());
    ui->checkBoxAudioDenoise->setChecked(audio->enableNS());
}

void KVSysConfigDlg::stopAudioTests()
{
    m_nLevel = 0;
    ui->progressAudio->level = 0;
    if (m_pInputDevice && m_pInputDevice->isOpen())
        m_pInputDevice->close();
    if (m_pAudioInput)
        m_pAudioInput->stop();
    if (m_pOutputDevice && m_pOutputDevice->isOpen())
        m_pOutputDevice->close();
    if (m_pAudioOutput)
        m_pAudioOutput->stop();
    delete m_pAudioInput;
    delete m_pAudioOutput;
    if (m_pSoundEffect && m_pSoundEffect->isPlaying())
        m_pSoundEffect->stop();
    delete m_pSoundEffect;
    m_pAudioInput = nullptr;
    m_pInputDevice = nullptr;
    m_pAudioOutput = nullptr;
    m_pOutputDevice = nullptr;
    m_pSoundEffect = nullptr;
}

void KVSysConfigDlg::resetTestButtons()
{
    ui->testMicro->setText(tr("test micro"));
    ui->testAudioDev->setText(tr("test audio device"));
}

void KVSysConfigDlg::onTestAudioDev()
{
    if (!m_pSoundEffect)
        m_pSoundEffect = new QSoundEffect(this);
    if (!m_pSoundEffect->isPlaying()) {
        m_pSoundEffect->setSource(QUrl(QStringLiteral("qrc:/Sound/calling.wav")));
        m_pSoundEffect->setLoopCount(100);
        m_pSoundEffect->play();
        ui->testAudioDev->setText(tr("stop audio device"));
    } else {
        m_pSoundEffect->stop();
        ui->testAudioDev->setText(tr("test audio device"));
    }
}

void KVSysConfigDlg::onTestMicro()
{
    m_nLevel = 0;
    ui->progressAudio->level = 0;
    if (m_pAudioInput && m_pInputDevice && m_pAudioOutput && m_pOutputDevice) {
        if (m_pInputDevice->isOpen())
            m_pInputDevice->close();
        m_pAudioInput->stop();
        if (m_pOutputDevice->isOpen())
            m_pOutputDevice->close();
        m_pAudioOutput->stop();
        delete m_pAudioInput;
        delete m_pAudioOutput;
        m_pAudioInput = nullptr;
        m_pInputDevice = nullptr;
        m_pAudioOutput = nullptr;
        m_pOutputDevice = nullptr;
        ui->testMicro->setText(tr("test micro"));
        return;
    }
    m_pAudioInput = nullptr;
    m_pInputDevice = nullptr;
    m_pAudioOutput = nullptr;
    m_pOutputDevice = nullptr;
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(2);
    format.setSampleSize(16);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);

    const QAudioDeviceInfo input = audioDevice(QAudio::AudioInput, ui->comboBoxMic->currentText());
    if (input.isNull())
        return;
    if (!input.isFormatSupported(format)) {
        qDebug() << "input: default format not supported try to use nearest";
        format = input.nearestFormat(format);
    }
    const QAudioDeviceInfo output = audioDevice(QAudio::AudioOutput, ui->comboBoxAudioDev->currentText());
    if (output.isNull())
        return;
    if (!output.isFormatSupported(format)) {
        qDebug() << "output: default format not supported try to use nearest";
        format = output.nearestFormat(format);
    }
    m_pAudioInput = new QAudioInput(input, format, this);
    m_pInputDevice = m_pAudioInput->start();
    m_pAudioOutput = new QAudioOutput(output, format, this);
    m_pOutputDevice = m_pAudioOutput->start();
    if (!m_pInputDevice || !m_pOutputDevice) {
        KV_LOG(KV_LOG_ERROR, "microphone test not started: input %d, output %d", int(m_pAudioInput->error()),
               int(m_pAudioOutput->error()));
        stopAudioTests();
        return;
    }
    connect(m_pInputDevice, &QIODevice::readyRead, this, &KVSysConfigDlg::onReadyRead);
    ui->testMicro->setText(tr("stop test micro"));
}

void KVSysConfigDlg::onReadyRead()
{
    if (!m_pAudioInput || !m_pInputDevice)
        return;
    const qint64 ready = m_pAudioInput->bytesReady();
    if (ready > kMicTestBuffer) {
        // Behind by more than the buffer (the GUI thread stalled): drop what is pending, or every
        // later call would find it too large again and the test would hang on a stale level.
        qDebug() << "BUFFER_SIZE too small";
        m_pInputDevice->readAll();
        return;
    }
    QByteArray buffer(int(kMicTestBuffer), Qt::Uninitialized);
    const qint64 read = m_pInputDevice->read(buffer.data(), ready > 0 ? ready : kMicTestBuffer);
    if (!m_pAudioOutput || read <= 0 || m_pAudioOutput->state() == QAudio::StoppedState ||
        m_pAudioOutput->state() == QAudio::SuspendedState)
        return;
    m_nLevel = kvPcmLevel(buffer.constData(), read);
    ui->progressAudio->level = m_nLevel;
    const int period = m_pAudioOutput->periodSize();
    qint64 written = 0;
    for (int chunks = period > 0 ? m_pAudioOutput->bytesFree() / period : 0; chunks > 0 && written < read; --chunks) {
        const qint64 piece = qMin<qint64>(period, read - written);
        m_pOutputDevice->write(buffer.constData() + written, piece);
        written += piece;
    }
}

void KVSysConfigDlg::on_pushButtonAudioOK_clicked()
{
    stopAudioTests();
    resetTestButtons();
    KVPlayParamConfigInfo *play = KVPlayParamConfigInfo::instance();
    play->setAecmEnable(ui->checkBoxEchoCancel->isChecked());
    play->save();
    KVAudioSourceInfo *audio = KVAudioSourceInfo::instance();
    audio->setMicID(ui->comboBoxMic->currentData().toInt());
    audio->setAudioSourceValue(ui->comboBoxMic->currentIndex() >= 0 ? ui->comboBoxMic->currentText() : QString());
    audio->setAudioDeviceIndex(ui->comboBoxAudioDev->currentData().toInt());
    audio->setAudioEncoder(ui->comboBoxEncoder->currentData().toInt());
    audio->setEnableAGC(ui->checkBoxAudioGain->isChecked());
    audio->setEnableNS(ui->checkBoxAudioDenoise->isChecked());
    if (audio->save() == 0)
        KVMessageBox::showMessage(nullptr, tr("Tip"), tr("config Audio source success!"), 5000, 1);
}
void KVSysConfigDlg::initPlayConfig()
{
    const KVPlayParamConfigInfo *play = KVPlayParamConfigInfo::instance();
    const int n = play->startTranscodeNum();
    ui->comboBoxStartTranscodeNum->clear();
    for (int i = 1; i <= 25; ++i)
        ui->comboBoxStartTranscodeNum->addItem(QString::number(i), i);
    ui->comboBoxStartTranscodeNum->setCurrentIndex(n - 1);
    ui->lineEditPatorlInterval->setText(QString::number(play->autoPatrolInterval()));
}
void KVSysConfigDlg::on_pushButtonPlayOK_clicked()
{
    KVPlayParamConfigInfo *play = KVPlayParamConfigInfo::instance();
    // Kept in memory even when the interval is refused.
    play->setStartTranscodeNum(ui->comboBoxStartTranscodeNum->currentData().toInt());
    const int seconds = ui->lineEditPatorlInterval->text().toInt();
    if (seconds < 5) {
        KVMessageBox::showMessage(nullptr, tr("Tip"), tr("patrol time can not be less than 5s."), 5000, 1);
        return;
    }
    play->setAutoPatrolInterval(seconds);
    if (play->save() == 0)
        KVMessageBox::showMessage(nullptr, tr("Tip"), tr("Config Play parameter success!"), 5000, 1);
}

// ---- auxiliary, password, version and media-information pages ----

namespace {

// The longest download address put into a code.
constexpr int kMaxVersionPath = 2048;

// A text as a QR symbol with a light margin of two modules, one pixel a module; null when the
// text does not fit a symbol.
QImage qrImage(const QByteArray &text)
{
    auto encoder = std::make_unique<KVQrEncoder>(); // large: not on the stack
    if (!encoder->encodeData(2, 1, true, -1, text.constData(), text.size()))
        return QImage();
    const int side = encoder->m_nSymbolSize + 4;
    QImage image(side, side, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    image.fill(0);
    for (int x = 0; x < encoder->m_nSymbolSize; ++x)
        for (int y = 0; y < encoder->m_nSymbolSize; ++y)
            if (encoder->m_byModules[x][y])
                image.setPixel(x + 2, y + 2, 1);
    return image;
}

} // namespace

void KVSysConfigDlg::initVersionInfo()
{
    const KVServerCfgInfo *cfg = KVServerCfgInfo::instance();
    m_strVersionBaseUrl = QStringLiteral("http://%1").arg(KVMineInfo::instance()->strQelIP);
    if (!cfg->fileServicePort().isEmpty())
        m_strVersionBaseUrl = QStringLiteral("http://%1:%2").arg(cfg->fileServiceIp(), cfg->fileServicePort());
    m_strPcVersionUrl = m_strVersionBaseUrl + QStringLiteral("/jurisLine/pc.version");
    m_networkManager.get(QNetworkRequest(QUrl(m_strPcVersionUrl)));
    m_strAndroidVersionUrl = m_strVersionBaseUrl + QStringLiteral("/jurisLine/android.version");
    m_networkManager.get(QNetworkRequest(QUrl(m_strAndroidVersionUrl)));
    m_strIosVersionUrl = m_strVersionBaseUrl + QStringLiteral("/jurisLine/ios.version");
    m_networkManager.get(QNetworkRequest(QUrl(m_strIosVersionUrl)));

    QString version = QCoreApplication::applicationVersion() + QLatin1Char(' ');
    QSettings init(QStringLiteral(":/InitConfig.ini"), QSettings::IniFormat);
    init.setIniCodec("GBK");
    const QString date = init.value(QStringLiteral("System/DateTime")).toString();
    if (!date.isEmpty())
        version += QStringLiteral(" %1").arg(date);
    ui->labelCurrentVersionValue->setText(version);
    for (QLabel *label : {ui->labelQRCodePC, ui->labelPC, ui->labelQRCodeAndroid, ui->labelAndroid,
                          ui->labelQRCodeIOS, ui->labelIOS})
        label->setAlignment(Qt::AlignCenter);
    ui->VersionContentWidget->hide();
}

void KVSysConfigDlg::finished(QNetworkReply *reply)
{
    reply->deleteLater();
    const QUrl url = reply->request().url();
    if (url == KVRequestUrl::modifyUserPassword()) {
        passwordAnswer(reply);
        return;
    }
    QLabel *label = nullptr;
    if (url == QUrl(m_strAndroidVersionUrl))
        label = ui->labelQRCodeAndroid;
    else if (url == QUrl(m_strIosVersionUrl))
        label = ui->labelQRCodeIOS;
    else if (url == QUrl(m_strPcVersionUrl))
        label = ui->labelQRCodePC;
    else
        return;
    if (reply->error() != QNetworkReply::NoError) {
        KV_LOG(KV_LOG_ERROR, "get %s error: %s", url.toString().toUtf8().constData(),
               reply->errorString().toUtf8().constData());
        return;
    }
    const QByteArray body = reply->read(KV_VERSION_ANSWER_MAX + 1);
    KVVersionAnswer answer;
    QString error;
    if (!kvParseVersionAnswer(body, answer, &error)) {
        KV_LOG(KV_LOG_ERROR, "version file %s unreadable: %s", url.toString().toUtf8().constData(),
               error.toUtf8().constData());
        return;
    }
    if (answer.path.isEmpty())
        return;
    if (answer.path.size() > kMaxVersionPath) {
        KV_LOG(KV_LOG_ERROR, "version file %s: path beyond %d characters", url.toString().toUtf8().constData(),
               kMaxVersionPath);
        return;
    }
    QString text = answer.path;
    if (text.startsWith(QLatin1Char('/')))
        text.prepend(m_strVersionBaseUrl);
    KV_LOG(KV_LOG_INFO, "QRcode encodeString %s", text.toUtf8().constData());
    // The encoder reads bytes from 0x80 as Shift JIS: other characters go percent-encoded.
    bool ascii = true;
    for (const QChar c : qAsConst(text))
        ascii = ascii && c.unicode() < 0x80;
    const QImage code = qrImage(ascii ? text.toLatin1() : QUrl(text).toEncoded());
    if (code.isNull()) {
        KV_LOG(KV_LOG_ERROR, "Gen QRcode error");
        return;
    }
    label->setPixmap(QPixmap::fromImage(code).scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
void KVSysConfigDlg::initMediaInfo()
{
    m_pMediaInfoModel = new QStandardItemModel();
    m_pMediaInfoModel->setHorizontalHeaderLabels(
        tr("ChannelName,VideoType,Reslution,Bitrate,FPS,LostRate,TotalFlow,LostNum,AudioType,SampleRate,Channel")
            .simplified()
            .split(QLatin1Char(',')));
    ui->tableViewStreamInfo->setModel(m_pMediaInfoModel);
    ui->tableViewStreamInfo->verticalHeader()->hide();
    ui->tableViewStreamInfo->horizontalHeader()->setDefaultSectionSize(65);
    // A column is as wide as its header's words and its figures, never cut.
    ui->tableViewStreamInfo->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->tableViewStreamInfo->verticalHeader()->setDefaultSectionSize(25);
    for (QProgressBar *bar : {ui->hMyCpuProcess, ui->hTotalCpuProcess, ui->hMyMemoryProcess, ui->hTotalMemoryProcess}) {
        bar->setValue(0);
        bar->setTextVisible(false);
    }
    refreshMediaInfo();
}
namespace {

// The start-at-login entry's name and the program it must name to count as ours.
const char kAutoRunName[] = "Jurisline";

QString ownProgram() { return QDir::toNativeSeparators(QCoreApplication::applicationFilePath()); }

} // namespace

void KVSysConfigDlg::initAuxiliaryFunc()
{
    const QString entry = QString::fromStdString(autostart::ReadProgram(kAutoRunName));
    KV_LOG(KV_LOG_INFO, "AUTO RUN PATH:%s", entry.toUtf8().constData());
    ui->checkAutoRun->setChecked(!entry.isEmpty() && entry == ownProgram());
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    ui->checkBoxMultiScreen->setChecked(video->multiScreen() != 0);
    ui->checkBoxAutoAccept->setChecked(video->autoAcceptMeeting() != 0);
    ui->checkBoxWaterMark->setChecked(video->waterMask());
    ui->checkBoxPlayTranscoding->setChecked(video->playTranscoding());
    ui->checkBoxHideDisplayMeetingControl->setChecked(video->isHideDisplayMeetingControl());
}

void KVSysConfigDlg::onAutoRunChanged(int)
{
    const QString program = ownProgram();
    KV_LOG(KV_LOG_INFO, "AUTO RUN PATH:%s", program.toUtf8().constData());
    const bool done = ui->checkAutoRun->isChecked() ? autostart::Write(kAutoRunName, program.toStdString())
                                                    : autostart::Remove(kAutoRunName);
    if (!done)
        KV_LOG(KV_LOG_ERROR, "auto run entry not written: %s", autostart::EntryPath(kAutoRunName).c_str());
}

void KVSysConfigDlg::onMultiScreenChanged(int)
{
    KVVideoSourceInfo::instance()->setMultiScreen(ui->checkBoxMultiScreen->isChecked() ? 1 : 0);
    KVVideoSourceInfo::instance()->save();
}

void KVSysConfigDlg::onAutoAcceptMeeting(int)
{
    KVVideoSourceInfo::instance()->setAutoAcceptMeeting(ui->checkBoxAutoAccept->isChecked() ? 1 : 0);
    KVVideoSourceInfo::instance()->save();
}

void KVSysConfigDlg::onWaterMark(int)
{
    KVVideoSourceInfo::instance()->setWaterMask(ui->checkBoxWaterMark->isChecked());
    KVVideoSourceInfo::instance()->save();
}

void KVSysConfigDlg::onPlayTranscoding(int)
{
    KVVideoSourceInfo::instance()->setPlayTranscoding(ui->checkBoxPlayTranscoding->isChecked());
    KVVideoSourceInfo::instance()->save();
}

void KVSysConfigDlg::onHideDisplayMeetingControl(int)
{
    KVVideoSourceInfo::instance()->setHideDisplayMeetingControl(ui->checkBoxHideDisplayMeetingControl->isChecked());
    KVVideoSourceInfo::instance()->save();
}
void KVSysConfigDlg::onRefreshMediaInfo()
{
    if (ui->tabMediaInfo->isVisible())
        refreshMediaInfo();
}

void KVSysConfigDlg::refreshMediaInfo()
{
    CKvPlayerSdk::instance()->GetMediaInfo(-1);
    // A figure not known yet (the first CPU reading) shows as 0.
    const auto show = [](QLabel *label, QProgressBar *bar, int percent) {
        percent = qBound(0, percent, 100);
        label->setText(QStringLiteral("%1%").arg(percent));
        bar->setValue(percent);
    };
    ui->labelCPUType->setText(cpuName());
    ui->labelMemory->setText(tr("Memory %1GB").arg(totalMemoryGB()));
    show(ui->labelTotalMemoryValue, ui->hTotalMemoryProcess, memoryLoad());
    show(ui->labelMyMemoryValue, ui->hMyMemoryProcess, processMemoryUsage());
    show(ui->labelTotalCPUValue, ui->hTotalCpuProcess, systemCpuUsage());
    show(ui->labelMyCPUValue, ui->hMyCpuProcess, processCpuUsage());

    if (m_pMediaInfoModel->rowCount() > m_mediaInfoList.size())
        m_pMediaInfoModel->removeRows(m_mediaInfoList.size(), m_pMediaInfoModel->rowCount() - m_mediaInfoList.size());
    // The page's 12 px font, for the cells as for the labels.
    QFont cellFont = ui->tableViewStreamInfo->font();
    cellFont.setPixelSize(12);
    for (int row = 0; row < m_mediaInfoList.size(); ++row) {
        const KVPlayerMediaInfoRsp *info = m_mediaInfoList.at(row);
        const QStringList cells = {info->m_strStreamTip,
                                   info->m_strVideoType,
                                   QStringLiteral("%1*%2").arg(info->m_nVideoWidth).arg(info->m_nVideoHeight),
                                   QStringLiteral("%1 kbps").arg(info->m_nBitRate),
                                   QString::number(info->m_nFrameRate),
                                   QString::number(info->m_fLostPacketRate, 'f', 2) + QLatin1Char('%'),
                                   QString::number(info->m_fTotalFlow, 'f', 2) + QStringLiteral("MB"),
                                   QString::number(info->m_nLostPacketNum),
                                   info->m_strAudioType,
                                   QString::number(info->m_nASample),
                                   QString::number(info->m_nChannels)};
        for (int column = 0; column < cells.size(); ++column)
        {
            auto *item = new QStandardItem(cells.at(column));
            item->setFont(cellFont);
            m_pMediaInfoModel->setItem(row, column, item);
        }
    }
    ui->tableViewStreamInfo->setModel(m_pMediaInfoModel);
}

void KVSysConfigDlg::receiveSdkDatagram(int nMsgType, int, QByteArray datagram)
{
    if (nMsgType == KVSdkMsg::kMediaInfoAnswer) {
        const KVPlayerMediaInfoRsp info(datagram);
        if (info.m_nServiceSessionID == 0)
            return;
        bool known = false;
        for (KVPlayerMediaInfoRsp *entry : qAsConst(m_mediaInfoList)) {
            if (entry->m_nServiceSessionID == info.m_nServiceSessionID) {
                *entry = info;
                known = true;
            }
        }
        if (!known)
            m_mediaInfoList.append(new KVPlayerMediaInfoRsp(info));
    } else if (nMsgType == KVSdkMsg::kPlayStopAnswer) {
        KVStopPlayerPlayRsp stop;
        stop.parse(datagram);
        for (int i = 0; i < m_mediaInfoList.size(); ++i) {
            if (m_mediaInfoList.at(i)->m_nServiceSessionID == stop.m_nServiceSessionID) {
                delete m_mediaInfoList.takeAt(i);
                break;
            }
        }
    }
}
void KVSysConfigDlg::passwordStrengthView(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    bool digit = false, lower = false, upper = false, other = false;
    for (const char c : bytes) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c >= 'a' && c <= 'z')
            lower = true;
        else if (c >= 'A' && c <= 'Z')
            upper = true;
        else
            other = true;
    }
    int score = (digit ? 1 : 0) + (lower ? 1 : 0) + (upper ? 1 : 0) + (other ? 2 : 0);
    if (text.size() < 6)
        score -= 1;
    QString strength;
    if (score >= 4)
        strength = tr("strong");
    else if (score >= 2)
        strength = tr("middle");
    else if (score >= 0)
        strength = tr("weak");
    ui->labelPasswordStrength->setText(strength);
}

void KVSysConfigDlg::on_pushButtonPasswordOK_clicked()
{
    const auto refuse = [](QLineEdit *field, const char *text) {
        if (field)
            field->setFocus();
        KVMessageBox::showMessage(nullptr, tr("Tip"), tr(text), 5000, 1);
    };
    const QString oldPassword = ui->lineEditOldPassword->text();
    const QString newPassword = ui->lineEditNewPassword->text();
    const QString confirmation = ui->lineEditConfirmPassword->text();
    if (oldPassword.isEmpty())
        return refuse(ui->lineEditOldPassword, QT_TR_NOOP("Please input old password"));
    if (newPassword.isEmpty())
        return refuse(ui->lineEditNewPassword, QT_TR_NOOP("Please input new password"));
    if (confirmation.isEmpty())
        return refuse(ui->lineEditConfirmPassword, QT_TR_NOOP("Please input confirm password"));
    if (newPassword != confirmation)
        return refuse(nullptr, QT_TR_NOOP("confirm password is not same with new password"));
    if (newPassword == oldPassword)
        return refuse(nullptr, QT_TR_NOOP("old password cannot be same with new password"));

    KVMineInfo *mine = KVMineInfo::instance();
    KVUserPasswordModRequest request;
    // Characters outside Latin-1 would reach the server as '?', several passwords as one.
    if (!request.setPasswords(oldPassword, newPassword))
        return refuse(ui->lineEditNewPassword, QT_TR_NOOP("The new password may hold Latin characters only."));
    request.strDomainCode = mine->userInfo().strDomainCode;
    request.strUserID = mine->userInfo().strUserID;
    // A manager that thinks the network is down would refuse the request at once.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (m_networkManager.networkAccessible() != QNetworkAccessManager::Accessible)
        m_networkManager.setNetworkAccessible(QNetworkAccessManager::Accessible);
    QT_WARNING_POP
    kvPostRequest(&m_networkManager, request, KVRequestUrl::modifyUserPassword());
}

void KVSysConfigDlg::passwordAnswer(QNetworkReply *reply)
{
    const auto notice = [](const char *text) {
        KVMessageBox::showMessage(nullptr, tr("Tip"), tr(text), 5000, 1);
    };
    if (reply->error() != QNetworkReply::NoError) {
        KV_LOG(KV_LOG_ERROR, "User pwd mod error: %s", reply->errorString().toUtf8().constData());
        return notice(QT_TR_NOOP("User password modify failed."));
    }
    const KVUserPasswordModResponse response(reply->read(kKVPasswordReplyMaxBytes + 1));
    if (response.nResultCode == 0)
        return notice(QT_TR_NOOP("User password modify succeed."));
    KV_LOG(KV_LOG_ERROR, "User password modify error: %s", response.strResultDescribe.toUtf8().constData());
    notice(response.nResultCode == 1010100005 ? QT_TR_NOOP("User password error.")
                                              : QT_TR_NOOP("User password modify failed."));
}
