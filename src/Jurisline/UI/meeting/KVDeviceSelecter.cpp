/*
 * Fills a popup's device list from the SDK and applies what the user does there directly to the
 * SDK and the meeting centre. The constructor connects the controls; init then sets the kind,
 * which picks the branch in the later handlers, and fills the list. Filling and picking share one
 * path, because a change of the current row runs onDeviceSelectedChange in both cases. m_nVolume
 * links the slider, its label and the SDK calls: moving the slider only updates it, and releasing
 * the slider sends it.
 */
#include "Jurisline/UI/meeting/KVDeviceSelecter.h"

#include "Jurisline/Model/KVDeviceInfo.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "ui_KVDeviceSelecter.h"

#include <QEvent>

namespace {

constexpr int kCameraPopupHeight = 128;
constexpr int kPopupHeight = 180;
// The SDK's property numbers: the camera's orientation, a play's output device and volume.
constexpr int kCaptureOrientation = 7;
constexpr int kPlayAudioDevice = 11;
constexpr int kPlayVolume = 2;
constexpr int kAllSessions = -1;
constexpr int kMainCapture = 1;
// Bits of KVMeetingCenter::mediaFlags: flags of 3 mean both devices are on, 2 the camera alone.
constexpr int kMicBit = 1;
constexpr int kCameraBit = 2;

} // namespace

KVDeviceSelecter::KVDeviceSelecter(QWidget *parent) : QWidget(parent), ui(new Ui::KVDeviceSelecter)
{
    ui->setupUi(this);
    connect(ui->hSliderVolume, &QSlider::valueChanged, this, &KVDeviceSelecter::onSliderValueChanged);
    connect(ui->hSliderVolume, &QSlider::sliderReleased, this, &KVDeviceSelecter::onSliderValueSet);
    connect(ui->comboDevice, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KVDeviceSelecter::onDeviceSelectedChange);
    connect(ui->toolBtnSet, &QToolButton::clicked, this, &KVDeviceSelecter::onClickSet);
    connect(ui->toolControlDevice, &QToolButton::clicked, this, &KVDeviceSelecter::onClickSetDeviceStat);
}

// Defined here, where ui_KVDeviceSelecter.h is included, because the unique_ptr needs the complete
// Ui type to delete it.
KVDeviceSelecter::~KVDeviceSelecter() = default;

void KVDeviceSelecter::init(const QString &title, int type)
{
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    ui->labelTitle->setText(title);
    // The range comes before any volume is shown, since setValue clamps to it.
    ui->hSliderVolume->setRange(0, 100);
    ui->hSliderVolume->setSingleStep(1);
    // Must be set before the fill below: onDeviceSelectedChange runs during it and would do
    // nothing with the initial -1.
    m_nDeviceType = type;
    // Filling the list selects rows, and every selection goes through onDeviceSelectedChange.
    switch (type) {
    case Microphone:
        fillMicrophones();
        break;
    case Camera:
        fillCameras();
        break;
    case AudioOutput:
        fillAudioOutputs();
        break;
    default:
        break;
    }
    updateDeviceStatText();
}

// fillCameras hides the volume controls, so that kind needs less height.
int KVDeviceSelecter::popupHeight() const { return m_nDeviceType == Camera ? kCameraPopupHeight : kPopupHeight; }

// The device id goes into the row's user data, where the fill methods look it up. The first row
// added to an empty list becomes current at once, so it already switches the device.
void KVDeviceSelecter::addDevices(const std::string &text)
{
    QList<KVCaptureDevice> devices;
    KVCaptureDevice::parseDeviceListText(QByteArray::fromStdString(text), devices);
    for (const KVCaptureDevice &device : qAsConst(devices)) {
        if (device.nID >= 0 && !device.strName.isEmpty())
            ui->comboDevice->addItem(device.strName, device.nID);
    }
}

void KVDeviceSelecter::fillMicrophones()
{
    KVAudioSourceInfo *stored = KVAudioSourceInfo::instance();
    ui->comboDevice->clear();
    addDevices(CKvPlayerSdk::instance()->GetMicList());
    // The stored microphone by its name; of two with that name the later one.
    int selected = -1;
    for (int row = 0; row < ui->comboDevice->count(); ++row) {
        if (ui->comboDevice->itemText(row) == stored->audioSourceValue()) {
            selected = row;
            stored->setMicID(ui->comboDevice->itemData(row).toInt());
        }
    }
    // Without a match this is -1 and the list ends with no current row. Row 0 is current since the
    // list was filled, so choosing it again emits nothing.
    ui->comboDevice->setCurrentIndex(selected);
    m_nVolume = CKvPlayerSdk::instance()->GetMicVolume(selected);
    showVolume();
}

void KVDeviceSelecter::fillCameras()
{
    KVVideoSourceInfo *stored = KVVideoSourceInfo::instance();
    ui->labelVolume->hide();
    ui->hSliderVolume->hide();
    ui->labelSliderVal->hide();
    ui->comboDevice->clear();
    addDevices(CKvPlayerSdk::instance()->GetCameraList());
    // The placeholder carries id 0, so the current row has a number to store even without a
    // camera.
    if (ui->comboDevice->count() == 0)
        ui->comboDevice->addItem(tr("[No Camera Device]"), 0);
    // An unreadable stored id reads as 0.
    const int storedId = stored->videoSourceValue().toInt(nullptr, 10);
    // A stored camera that is gone leaves row 0 current, and the id of row 0 then replaces the
    // stored one: with devices 0 and 1 and a stored 3, findData gives -1 and 0 is stored.
    const int row = ui->comboDevice->findData(storedId);
    if (row >= 0)
        ui->comboDevice->setCurrentIndex(row);
    // An IP camera keeps its own reference.
    if (stored->videoSourceType() != 2)
        stored->setVideoSourceValue(QString::number(ui->comboDevice->currentData().toInt()));
}

void KVDeviceSelecter::fillAudioOutputs()
{
    ui->comboDevice->clear();
    addDevices(CKvPlayerSdk::instance()->GetAudioDeviceList());
    // The stored choice is a row index here, not a name or an id; an index outside the list clears
    // the selection.
    ui->comboDevice->setCurrentIndex(KVAudioSourceInfo::instance()->audioDeviceIndex());
    showVolume();
}

void KVDeviceSelecter::showVolume()
{
    // A value that differs from the slider's runs onSliderValueChanged at once. An equal one emits
    // nothing, so the label is also set here.
    ui->hSliderVolume->setValue(m_nVolume);
    ui->labelSliderVal->setText(QStringLiteral("%1").arg(m_nVolume));
}

// The text names the action on offer, not the present state: with flags of 2 the microphone popup
// offers to open and the camera popup to close.
void KVDeviceSelecter::updateDeviceStatText()
{
    const int flags = KVMeetingCenter::instance()->mediaFlags();
    switch (m_nDeviceType) {
    case Microphone:
        ui->toolControlDevice->setText((flags & kMicBit) ? tr("close micphone") : tr("open micphone"));
        break;
    case Camera:
        ui->toolControlDevice->setText((flags & kCameraBit) ? tr("close camera") : tr("open camera"));
        break;
    case AudioOutput:
        ui->toolControlDevice->setText(CKvPlayerSdk::instance()->GetGlobalAudioStat() ? tr("close audio")
                                                                                      : tr("open audio"));
        break;
    default:
        break;
    }
}

bool KVDeviceSelecter::event(QEvent *event)
{
    // A popup is the active window while it is shown, but on X it opens without an activation
    // change of its own: its showing counts as one.
    if ((event->type() == QEvent::ActivationChange && isActiveWindow()) || event->type() == QEvent::Show)
        updateDeviceStatText();
    return QWidget::event(event);
}

// Runs for the user's pick and for row changes during a fill alike. The SDK gets the row as the
// device index; the id in the row's data plays no part here.
void KVDeviceSelecter::onDeviceSelectedChange(int)
{
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    const int row = ui->comboDevice->currentIndex();
    switch (m_nDeviceType) {
    case Microphone:
        sdk->SwitchMicID(row);
        m_nVolume = sdk->GetMicVolume(row);
        showVolume();
        // The new microphone takes the current on/off state.
        centre->setMicroOn(centre->mediaFlags() & kMicBit, false);
        break;
    case Camera:
        sdk->ChangeCameraDeviceID(row, kMainCapture);
        // The stored orientation is set again after the camera has changed, and then the current
        // on/off state is passed on.
        sdk->SetCaptureProperty(kCaptureOrientation, KVVideoSourceInfo::instance()->videoOrientation(), 0,
                                kMainCapture);
        centre->setCameraOn(centre->mediaFlags() & kCameraBit);
        break;
    case AudioOutput:
        sdk->SetPlayProperty(kPlayAudioDevice, kAllSessions, row, 0);
        // After the switch of output, the volume and the global sound state are sent once more
        // with their present values.
        sdk->SetPlayProperty(kPlayVolume, kAllSessions, m_nVolume, 0);
        sdk->SetGlobalAudioStat(sdk->GetGlobalAudioStat());
        break;
    default:
        break;
    }
}

void KVDeviceSelecter::onSliderValueChanged(int val)
{
    // Shown while the slider moves; applied when it is released.
    m_nVolume = val;
    ui->labelSliderVal->setText(QStringLiteral("%1").arg(m_nVolume));
}

// sliderReleased comes at the end of a drag, so the SDK gets one call for each drag and not one
// for each step.
void KVDeviceSelecter::onSliderValueSet()
{
    ui->labelSliderVal->setText(QStringLiteral("%1").arg(m_nVolume));
    if (m_nDeviceType == Microphone)
        CKvPlayerSdk::instance()->SetMicVolume(ui->comboDevice->currentIndex(), m_nVolume);
    else if (m_nDeviceType == AudioOutput)
        CKvPlayerSdk::instance()->SetPlayProperty(kPlayVolume, kAllSessions, m_nVolume, 0);
}

void KVDeviceSelecter::onClickSet()
{
    emit showDeviceSet();
    hide();
}

// Hides before it emits, the reverse of onClickSet, so the popup is gone when the connected slots
// run. The signal does not carry the kind; deviceType() gives it.
void KVDeviceSelecter::onClickSetDeviceStat()
{
    hide();
    emit deviceStatChanged();
}
