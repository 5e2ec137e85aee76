/*
 * The page edits the stored video source: its boxes are filled from KVVideoSourceInfo, OK copies
 * them back, and a change of the source box restarts the preview once armPreview has run. Local
 * cameras are listed directly from the SDK, while IP cameras come from an answer that carries
 * either a court tree or a cue to request the device list. Court, room and source boxes form a
 * chain in which each change refills the next. Every preview start goes through stopPreview first,
 * and three members record what has to be undone.
 */
#include "Jurisline/UI/settings/KVVideoSettingsPage.h"

#include "ui_KVVideoSettingsPage.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDeviceManager.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QButtonGroup>
#include <QDebug>

namespace {

// SDK capture and play properties the page sets.
constexpr int kPropertyMute = 3;
// Takes the combined scale, mirror and rotation value built in onOrientationIndexChanged.
constexpr int kPropertyOrientation = 7;
// Value 1 adds the window handle passed with it to the capture, 0 takes it out again.
constexpr int kPropertyPreviewWindow = 12;
// The own capture chain.
constexpr int kOwnCapture = 1;
// An IP camera's preview: the live-play flags of a channel.
constexpr int kPreviewPlayFlags = 0x200e;
// Capture types of the type box.
constexpr int kLocalCamera = 0;
// Item data and stored type, not a box index: the IP camera item sits at index 1 but carries 2.
constexpr int kIpCamera = 2;
// Court-tree list types of the page's answer.
constexpr int kCourtTree = 1;
// The answer brings no tree; the channels then come from a separate request, answered in
// deviceListResult.
constexpr int kDeviceList = 2;

} // namespace

// Order matters here: the boxes get their items first, then the stored values are selected, and
// only then are the slots that write the configuration connected.
KVVideoSettingsPage::KVVideoSettingsPage(QWidget *parent) : QWidget(parent), ui(new Ui::KVVideoSettingsPage)
{
    // setupUi also connects the on_<object>_<signal> slots by name, so those already run while the
    // boxes are being filled. For the source box, m_bShown keeps that from starting a preview.
    ui->setupUi(this);
    initFixedVideoItems();
    initCaptureType();
    m_pTransportGroup = new QButtonGroup(this);
    // The ids are the values checkedId() returns and OK passes to setTransportType.
    m_pTransportGroup->addButton(ui->radioButtonTCP, 3);
    m_pTransportGroup->addButton(ui->radioButtonUDP, 2);
    m_pTransportGroup->setExclusive(true);
    initVideoConfig();

    // Connected after initVideoConfig on purpose. Otherwise selecting the stored rotation would
    // call onOrientationIndexChanged while the scale box and the mirror tick still hold their
    // defaults, and the stored orientation would be overwritten with that mixture. Likewise,
    // loading the audio tick would trigger a save.
    connect(ui->comboBoxScale, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KVVideoSettingsPage::onOrientationIndexChanged);
    connect(ui->comboBoxRotate, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KVVideoSettingsPage::onOrientationIndexChanged);
    connect(ui->checkBoxMirror, &QCheckBox::stateChanged, this, &KVVideoSettingsPage::onOrientationIndexChanged);
    connect(ui->comboBoxCourt, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KVVideoSettingsPage::onCourtIndexChanged);
    connect(ui->comboBoxCourtRoom, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KVVideoSettingsPage::onCourtRoomIndexChanged);
    connect(ui->checkBoxDualStream, &QCheckBox::stateChanged, this, &KVVideoSettingsPage::onDualStreamIndexChanged);
    connect(ui->audioPreviewButton, &QCheckBox::stateChanged, this, &KVVideoSettingsPage::onAudioPreview);
    connect(ui->pushButtonVideoCancel, &QPushButton::clicked, this, &KVVideoSettingsPage::closeRequested);
    connect(m_pTransportGroup, &QButtonGroup::idClicked, this, &KVVideoSettingsPage::on_radioButtonTS_clicked);
    connect(KVDeviceManager::instance(), &KVDeviceManager::deviceListResult, this,
            &KVVideoSettingsPage::deviceListResult);
    // Hidden, not removed: the radio buttons stay in the group, and OK still reads the checked
    // one.
    for (QWidget *w : {static_cast<QWidget *>(ui->pushButtonVideoCancel), static_cast<QWidget *>(ui->labelTransportType),
                       static_cast<QWidget *>(ui->radioButtonTCP), static_cast<QWidget *>(ui->radioButtonUDP),
                       static_cast<QWidget *>(ui->radioButtonRTC)})
        w->hide();
}

// Runs while ui still exists, which stopPreview needs because it may ask for the preview widget's
// window handle.
KVVideoSettingsPage::~KVVideoSettingsPage() { stopPreview(); }

// ---- filling ----

void KVVideoSettingsPage::initFixedVideoItems()
{
    // One box entry: data is what gets stored and looked up later, text is only shown.
    // Untranslated texts such as "720P" are used as they stand.
    struct Item {
        const char *text;
        int data;
        bool translated;
    };
    // tr() receives a variable here, so the literals in the tables carry QT_TR_NOOP to be found
    // for translation.
    const auto fill = [](QComboBox *box, std::initializer_list<Item> items) {
        for (const Item &item : items)
            box->addItem(item.translated ? tr(item.text) : QString::fromLatin1(item.text), item.data);
    };
    // The data does not follow the order of the list: 1080P is 0, 720P is 1 and VGA is 2. Select
    // by data, not by index.
    fill(ui->comboBoxVideoQuality,
         {{"VGA", 2, false}, {"720P", 1, false}, {"1080P", 0, false}, {"2K", 4, false}, {"4K", 5, false}});
    // "Define" carries -1, the value that makes on_comboBoxBitrate_currentIndexChanged show the
    // slider.
    fill(ui->comboBoxBitrate, {{QT_TR_NOOP("Low"), 0, true},
                               {QT_TR_NOOP("Middle"), 1, true},
                               {QT_TR_NOOP("High"), 2, true},
                               {QT_TR_NOOP("Define"), -1, true}});
    // Scale uses bits 8 to 11 and rotation the low four bits, so the two can be joined with OR
    // without disturbing each other.
    fill(ui->comboBoxScale,
         {{QT_TR_NOOP("original"), 0x100, true}, {"16:9", 0x200, false}, {"4:3", 0x300, false}, {"1:1", 0x400, false}});
    // The codes are not in the order of the angles: 90 degrees is 4, 180 is 2 and 270 is 3.
    // initVideoConfig has to map them back to box positions.
    fill(ui->comboBoxRotate, {{"0", 1, false}, {"90", 4, false}, {"180", 2, false}, {"270", 3, false}});
}

// Offers the IP camera only to a user with the IPC permission; without it the source type falls
// back to the local camera, so that the later checks of the stored type agree with the box.
void KVVideoSettingsPage::initCaptureType()
{
    KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    const bool permitted = KVMineInfo::instance()->bIpcPermission;
    ui->comboBoxCaptureType->addItem(tr("Local Camera"), kLocalCamera);
    if (permitted)
        ui->comboBoxCaptureType->addItem(tr("Internet Camera"), kIpCamera);
    else
        video->setVideoSourceType(kLocalCamera); // in memory only
    // Index 1 exists only when the permission added the second item, hence the check of both
    // conditions.
    ui->comboBoxCaptureType->setCurrentIndex(permitted && video->videoSourceType() == kIpCamera ? 1 : 0);
    // Connected after the first selection, which therefore fills nothing.
    connect(ui->comboBoxCaptureType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KVVideoSettingsPage::captureTypeIndexChanged);
}

// Loads the stored configuration into the widgets. The IP camera choice can't be restored here,
// since its entries arrive later; fillCourtTree and deviceListResult select it then.
void KVVideoSettingsPage::initVideoConfig()
{
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    m_bShown = false;
    // Sampled once, before the page starts any capture of its own. startCameraPreview uses it to
    // choose between joining the running capture and starting one.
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

    // A stored value that is not in the box leaves the current selection alone.
    const auto select = [](QComboBox *box, const QVariant &data) {
        const int at = box->findData(data);
        if (at >= 0)
            box->setCurrentIndex(at);
    };
    select(ui->comboBoxVideoQuality, video->videoSourceCaptureLevel());
    select(ui->comboBoxBitrate, video->videoSourceBitrateLevel());
    ui->sliderBitrate->setValue(video->videoSourceBitrate());
    // Set directly as well, because the slider emits valueChanged only when its value really
    // changes, and the label would otherwise keep its old text.
    ui->labelBitrateValue->setText(QStringLiteral("%1 kbps").arg(video->videoSourceBitrate()));
    ui->audioPreviewButton->setChecked(video->isAudioPreview());
    ui->checkBoxQos->setChecked(video->videoSourceQos());
    const int transport = KVPlayParamConfigInfo::instance()->fixedPlayMode();
    if (transport == 2 || transport == 3)
        ui->radioButtonTCP->setChecked(true);
    // Only a local camera's stored value is a number; for an IP camera it is a stream or device
    // key.
    if (video->videoSourceType() == kLocalCamera)
        select(ui->comboBoxVideoSource, video->videoSourceValue().toInt());

    // Splits the combined value again. For example, 0x214 gives rotation 4, which is index 1 (90
    // degrees), scale 0x200, which is index 1 (16:9), and a set mirror bit 0x10. Unknown codes
    // fall back to index 0: no rotation, original scale.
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

}

// Appends the SDK's cameras with their numeric id as item data; callers clear the box beforehand.
void KVVideoSettingsPage::addCameraItems()
{
    QList<KVCaptureDevice> cameras;
    const std::string text = CKvPlayerSdk::instance()->GetCameraList();
    KVCaptureDevice::parseDeviceListText(QByteArray(text.data(), int(text.size())), cameras);
    for (const KVCaptureDevice &camera : cameras)
        ui->comboBoxVideoSource->addItem(camera.strName, camera.nID);
}

// The item data is the channel's streamKey(0). The same string is stored by OK, searched for in
// deviceListResult and played as the URL by startIpcPreview.
void KVVideoSettingsPage::addChannelItems()
{
    for (const KVDeviceChannelInfo &channel : m_channelList)
        ui->comboBoxVideoSource->addItem(channel.strChannelName, channel.streamKey(0));
}

void KVVideoSettingsPage::setCourtWidgetsVisible(bool visible)
{
    for (QWidget *w : {static_cast<QWidget *>(ui->labelCourt), static_cast<QWidget *>(ui->comboBoxCourt),
                       static_cast<QWidget *>(ui->labelCourtRoom), static_cast<QWidget *>(ui->comboBoxCourtRoom),
                       static_cast<QWidget *>(ui->labelVideoSourceName)})
        w->setVisible(visible);
}

// Rebuilds all three boxes from m_deviceTree. The first court added to the empty box becomes
// current, which runs onCourtIndexChanged; that adds the rooms, and the first room in turn lists
// its devices.
void KVVideoSettingsPage::fillCourtTree()
{
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    ui->comboBoxCourt->clear();
    ui->comboBoxCourtRoom->clear();
    ui->comboBoxVideoSource->clear();
    // Adding and selecting courts and rooms fills the dependent boxes.
    for (const QString &id : m_deviceTree.lstCourtId)
        ui->comboBoxCourt->addItem(m_deviceTree.mapCourt.value(id).strCourtName, id);
    // Court, room and source must be selected in this order: choosing a court replaces the rooms,
    // and choosing a room replaces the sources, so an earlier selection further down the chain
    // would be lost.
    const auto select = [](QComboBox *box, const QString &data) {
        const int at = box->findData(data);
        if (at >= 0)
            box->setCurrentIndex(at);
    };
    select(ui->comboBoxCourt, video->court());
    select(ui->comboBoxCourtRoom, video->courtRoom());
    select(ui->comboBoxVideoSource, video->videoSourceValue());
}

// Appends the devices of one room in the order of lstDeviceId. An unknown court or room, including
// the empty id of an empty box, adds nothing.
void KVVideoSettingsPage::addRoomDevices(const QString &courtId, const QString &roomId)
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

// Refills the source box for the type chosen in the box. The choice isn't stored until OK is
// pressed.
void KVVideoSettingsPage::captureTypeIndexChanged(int)
{
    const QVariant type = ui->comboBoxCaptureType->currentData();
    if (!type.isValid())
        return;
    // Emptying a filled box also fires its change slot. On an armed, visible page startPreview
    // then finds no source and stops the preview of the previous type.
    ui->comboBoxVideoSource->clear();
    if (type.toInt() == kLocalCamera) {
        setCourtWidgetsVisible(false);
        addCameraItems();
    } else if (type.toInt() == kIpCamera) {
        // The kind of the last answer decides the layout: a tree needs the court and room boxes, a
        // device list only the source box. Before an answer has been parsed as either, the source
        // box stays empty.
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

void KVVideoSettingsPage::onDeviceListInfoResponse(const QString &strMsg)
{
    // The tree is kept even when it isn't shown now, so that captureTypeIndexChanged can use it
    // when the user switches to the IP camera.
    m_deviceTree.parse(strMsg.toUtf8());
    if (m_deviceTree.nDevListType == kCourtTree) {
        // With the local camera chosen, filling the tree would replace the cameras in the shared
        // source box.
        if (ui->comboBoxCaptureType->currentData().toInt() != kIpCamera) {
            setCourtWidgetsVisible(false);
            return;
        }
        setCourtWidgetsVisible(true);
        fillCourtTree();
    } else if (m_deviceTree.nDevListType == kDeviceList) {
        // This kind of answer only says that a list exists; the channels are requested for the
        // user's domain and reach the box through deviceListResult.
        KVIPCDeviceListRequest request;
        request.strDomainCode = KVMineInfo::instance()->strQELDomainCode;
        KVDeviceManager::instance()->requestDeviceList(request);
        setCourtWidgetsVisible(false);
    }
}

// Refills the rooms of the chosen court, then the devices of the room that has become current.
void KVVideoSettingsPage::onCourtIndexChanged(int)
{
    const QString courtId = ui->comboBoxCourt->currentData().toString();
    const auto court = m_deviceTree.mapCourt.constFind(courtId);
    if (court != m_deviceTree.mapCourt.constEnd() && !court->lstRoomId.isEmpty()) {
        ui->comboBoxCourtRoom->clear();
        for (const QString &id : court->lstRoomId)
            ui->comboBoxCourtRoom->addItem(court->mapRoom.value(id).strRoomName, id);
    }
    const QString roomId = ui->comboBoxCourtRoom->currentData().toString();
    // Adding the first room has already filled the source box through onCourtRoomIndexChanged.
    // Clearing it again keeps the devices from being listed twice.
    if (!roomId.isEmpty()) {
        ui->comboBoxVideoSource->clear();
        addRoomDevices(courtId, roomId);
    }
}

void KVVideoSettingsPage::onCourtRoomIndexChanged(int)
{
    ui->comboBoxVideoSource->clear();
    addRoomDevices(ui->comboBoxCourt->currentData().toString(), ui->comboBoxCourtRoom->currentData().toString());
}

// Collects the channels of a successful answer for later use. A failed answer adds none, but the
// box is still refilled from the channels already held.
void KVVideoSettingsPage::deviceListResult(KVIPCDeviceListResponse &response)
{
    KV_LOG(lcJurislineDevices, "deviceList: size:%d", int(response.deviceList.size()));
    // Every answer appends: a second answer lists its channels again.
    if (response.nResultCode == 0) {
        for (const KVDeviceInfo &device : response.deviceList)
            m_channelList.append(device.channelList);
    }
    // The stored type decides here, not the type box. With a local camera stored, the channels
    // just wait in m_channelList until captureTypeIndexChanged lists them.
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    if (video->videoSourceType() != kIpCamera)
        return;
    ui->comboBoxVideoSource->clear();
    addChannelItems();
    const int at = ui->comboBoxVideoSource->findData(video->videoSourceValue());
    if (at >= 0)
        ui->comboBoxVideoSource->setCurrentIndex(at);
}

void KVVideoSettingsPage::on_comboBoxBitrate_currentIndexChanged(int)
{
    const QVariant level = ui->comboBoxBitrate->currentData();
    // Only "Define" (-1) shows the slider; an empty box hides it too.
    ui->widgetSlider->setVisible(level.isValid() && level.toInt() == -1);
}

void KVVideoSettingsPage::on_sliderBitrate_valueChanged(int value)
{
    ui->labelBitrateValue->setText(QStringLiteral("%1 kbps").arg(value));
}

// Builds the value from all three widgets, whichever of them changed, so the argument is not used.
// For example, 16:9 (0x200), 90 degrees (4) and mirror (0x10) give 0x214.
void KVVideoSettingsPage::onOrientationIndexChanged(int)
{
    const int o = ui->comboBoxScale->currentData().toInt() | ui->comboBoxRotate->currentData().toInt() |
                  (ui->checkBoxMirror->isChecked() ? 0x10 : 0);
    KVVideoSourceInfo::instance()->setVideoOrientation(o);
    // A running capture turns or mirrors its picture at once.
    CKvPlayerSdk::instance()->SetCaptureProperty(kPropertyOrientation, o, 0, kOwnCapture);
}

void KVVideoSettingsPage::onDualStreamIndexChanged(int)
{
    KVVideoSourceInfo::instance()->setDualStream(ui->checkBoxDualStream->isChecked() ? 1 : 0);
}

// Copies the widgets into the two configuration objects and saves both. The success message
// appears only when saving the video source returns 0.
void KVVideoSettingsPage::on_pushButtonVideoOK_clicked()
{
    // Emitted before the first setter, so a directly connected receiver still sees the old
    // configuration.
    emit aboutToSave();
    KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    KVPlayParamConfigInfo *play = KVPlayParamConfigInfo::instance();
    video->setVideoSourceQos(ui->checkBoxQos->isChecked());
    const QVariant quality = ui->comboBoxVideoQuality->currentData();
    // Without a selected quality the level is 1, the 720P entry; startCameraPreview uses the same
    // fallback.
    const int level = quality.isValid() ? quality.toInt() : 1;
    const QVariant source = ui->comboBoxVideoSource->currentData();
    switch (ui->comboBoxCaptureType->currentData().toInt()) {
    case kIpCamera:
        // Court and room are written only for an IP camera. Saving a local camera leaves the
        // stored ones in place, ready for a later fillCourtTree.
        video->setVideoSourceType(kIpCamera);
        video->setCourt(ui->comboBoxCourt->currentData().toString());
        video->setCourtRoom(ui->comboBoxCourtRoom->currentData().toString());
        video->setVideoSourceValue(source.toString());
        video->setVideoSourceCaptureLevel(level);
        break;
    case kLocalCamera:
        video->setVideoSourceType(kLocalCamera);
        // The camera id is kept as decimal text, which initVideoConfig turns back with toInt(). An
        // empty source box stores an empty string.
        video->setVideoSourceValue(source.isValid() ? QString::number(source.toInt()) : QString());
        video->setVideoSourceCaptureLevel(level);
        break;
    default:
        break;
    }
    video->setVideoSourceBitrateLevel(ui->comboBoxBitrate->currentData().toInt());
    video->setVideoSourceBitrate(ui->sliderBitrate->value());
    play->setTransportType(m_pTransportGroup->checkedId());
    // Called as a plain function to store the orientation shown by the widgets; 0 is just a filler
    // argument.
    onOrientationIndexChanged(0);
    play->save();
    if (video->save() == 0)
        KVMessageBox::showMessage(nullptr, tr("Tip"), tr("config Video source success!"), 5000, 1);
}

void KVVideoSettingsPage::on_radioButtonTS_clicked(int) {}

// ---- the preview ----

qintptr KVVideoSettingsPage::previewWindow() { return static_cast<qintptr>(ui->widgetPreview->winId()); }

// Starts nothing for a stored IP camera: its source box is filled by a later answer, and from now
// on that change starts the preview by itself.
void KVVideoSettingsPage::armPreview(bool dialogVisible)
{
    m_bShown = true;
    if (KVVideoSourceInfo::instance()->videoSourceType() != kLocalCamera)
        return;
    if (dialogVisible)
        startPreview();
    else
        m_bFirstPreviewPending = true;
}

// Call it once the dialog is visible, because startPreview does nothing on a hidden page. The flag
// is cleared first, so only the first show after arming has this effect.
void KVVideoSettingsPage::dialogShown()
{
    if (m_bFirstPreviewPending) {
        m_bFirstPreviewPending = false;
        startPreview();
    }
}

// Stopping works on a page that is already hidden, whereas starting needs the page to be visible
// by the time of this call.
void KVVideoSettingsPage::setPreviewShown(bool shown)
{
    ui->widgetPreview->setVisible(shown);
    if (shown)
        startPreview();
    else
        stopPreview();
}

void KVVideoSettingsPage::on_comboBoxVideoSource_currentIndexChanged(int)
{
    // Filling the box during construction fires this slot as well; nothing may start before
    // armPreview.
    if (m_bShown)
        startPreview();
}

// Chooses the preview by the current boxes, not by the stored source, so a camera can be tried
// before OK. Each path either starts a new preview or ends the old one, except on a hidden page,
// where nothing is touched.
void KVVideoSettingsPage::startPreview()
{
    // Visible: the dialog shown and this page current.
    if (!isVisible())
        return;
    const QVariant source = ui->comboBoxVideoSource->currentData();
    // An empty source box has no current data; the preview of the source shown before must not go
    // on.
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

// Previews a local camera in one of two ways: by adding the preview window to a capture that ran
// before the page was filled, or by starting a capture for this page.
void KVVideoSettingsPage::startCameraPreview(int nID)
{
    stopPreview();
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    // While a meeting runs with an IP camera stored as the source, the local camera is not
    // previewed. The old preview has already ended at this point.
    if (video->videoSourceType() == kIpCamera && KVMeetingCenter::instance()->isInMeeting())
        return;
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    // The running capture keeps its own camera and quality; nID and the quality box play no part
    // on this path.
    if (m_bCaptureWasRunning) {
        sdk->SetCaptureProperty(kPropertyPreviewWindow, 1, previewWindow(), kOwnCapture);
        m_bPreviewWindowAdded = true;
        return;
    }
    const QVariant quality = ui->comboBoxVideoQuality->currentData();
    CCapParameters params = kvCameraCaptureDefaults(quality.isValid() ? quality.toInt() : 1);
    params.m_settings.m_nCameraIndex = nID;
    // The type is put together from bits: with play mode 2 and dual stream on it is 1 | 0x40 |
    // 0x2000 = 0x2041, with play mode 3 and dual stream off it stays 1.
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
    // The capture starts with the stored orientation; later changes reach it through
    // onOrientationIndexChanged.
    params.m_settings.m_nValue9 = video->videoOrientation();
    sdk->StartCapture(params);
    // Marks the capture as this page's own, which is what allows stopPreview to stop it.
    m_bPreviewCaptureStarted = true;
}

// Plays the camera named by key into the preview widget. The session number is kept, because
// stopping and muting both address the stream by it.
void KVVideoSettingsPage::startIpcPreview(const QString &key)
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
    // Applied after the start, since it refers to the session just opened: 1 mutes it, 0 is sent
    // when the audio preview is ticked.
    sdk->SetPlayProperty(kPropertyMute, m_nPreviewSession, KVVideoSourceInfo::instance()->isAudioPreview() ? 0 : 1, 0);
}

// Undoes whichever kind of preview is active. At most one of the three members is set, because
// both start functions come through here first; with none set the call does nothing, so it can be
// repeated freely.
void KVVideoSettingsPage::stopPreview()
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
    // The capture was running before the page joined it, so only the window is taken out and the
    // capture goes on.
    if (m_bPreviewWindowAdded) {
        m_bPreviewWindowAdded = false;
        sdk->SetCaptureProperty(kPropertyPreviewWindow, 0, previewWindow(), kOwnCapture);
    }
}

// Saved at once, without waiting for OK. A playing IP preview follows immediately; otherwise
// startIpcPreview reads the setting at its next start.
void KVVideoSettingsPage::onAudioPreview(int)
{
    KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    video->setAudioPreview(ui->audioPreviewButton->isChecked());
    if (m_nPreviewSession > 0)
        CKvPlayerSdk::instance()->SetPlayProperty(kPropertyMute, m_nPreviewSession, video->isAudioPreview() ? 0 : 1, 0);
    video->save();
}
