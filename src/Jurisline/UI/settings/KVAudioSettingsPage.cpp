/*
 * Loads the widgets once from the SDK's device lists and two configuration singletons, and
 * on_pushButtonAudioOK_clicked copies them back and saves. Until then the user's edits live only
 * in the widgets. The microphone test runs in m_pLoopback, whose levelChanged feeds the level bar,
 * while the speaker test is a QSoundEffect created on demand. stopAudioTests ends both and is
 * reached from OK, the destructor, stopTests and a failed microphone start; the button texts are
 * put back separately by resetTestButtons.
 */
#include "Jurisline/UI/settings/KVAudioSettingsPage.h"

#include "ui_KVAudioSettingsPage.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDeviceInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/checks/KVMicrophoneLoopback.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QAudioDeviceInfo>
#include <QSoundEffect>

namespace {

// The text of an entry is the device name, which the stored microphone and Qt's devices are
// matched by; its data is the SDK's number. A list that yields no devices leaves the box empty.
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
    // Names are compared exactly, and the first of equal names wins.
    for (const QAudioDeviceInfo &device : QAudioDeviceInfo::availableDevices(mode))
        if (device.deviceName() == name)
            return device;
    // On a system with no device of this kind the default is itself null, which onTestMicro tests
    // for.
    const QAudioDeviceInfo fallback =
        mode == QAudio::AudioInput ? QAudioDeviceInfo::defaultInputDevice() : QAudioDeviceInfo::defaultOutputDevice();
    KV_LOG(KV_LOG_WARNING, "audio %s device \"%s\" not listed, the default \"%s\" used",
           mode == QAudio::AudioInput ? "input" : "output", name.toUtf8().constData(),
           fallback.deviceName().toUtf8().constData());
    return fallback;
}

} // namespace

KVAudioSettingsPage::KVAudioSettingsPage(QWidget *parent) : QWidget(parent), ui(new Ui::KVAudioSettingsPage)
{
    // The OK button has no connect below: setupUi connects on_pushButtonAudioOK_clicked by its
    // name, so renaming the slot or the button breaks the link without a compile error.
    ui->setupUi(this);
    m_pLoopback = new KVMicrophoneLoopback(this);
    connect(m_pLoopback, &KVMicrophoneLoopback::levelChanged, this,
            [this](quint16 level) { ui->progressAudio->level = level; });
    // initAudioConfig looks the stored encoder up by the item's data and OK stores that data, so
    // the entry must exist before initAudioConfig runs.
    ui->comboBoxEncoder->addItem(QStringLiteral("OPUS"), 2);
    initAudioConfig();
    connect(ui->testAudioDev, &QPushButton::clicked, this, &KVAudioSettingsPage::onTestAudioDev);
    connect(ui->testMicro, &QPushButton::clicked, this, &KVAudioSettingsPage::onTestMicro);
    connect(ui->pushButtonAudioCancel, &QPushButton::clicked, this, &KVAudioSettingsPage::closeRequested);
    ui->pushButtonAudioCancel->hide();
}

// Has to happen in the destructor body, while ui still exists: the call writes to the level bar,
// and the loop-back is a child that QWidget deletes only after ui is gone, so a level arriving in
// between would reach a deleted form.
KVAudioSettingsPage::~KVAudioSettingsPage() { stopAudioTests(); }

void KVAudioSettingsPage::stopTests()
{
    stopAudioTests();
    resetTestButtons();
}

void KVAudioSettingsPage::initAudioConfig()
{
    CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
    KVAudioSourceInfo *audio = KVAudioSourceInfo::instance();
    fillDevices(ui->comboBoxMic, sdk->GetMicList());
    // Adding to an empty combo box selects its first entry; without this line a stored microphone
    // that is no longer listed would show as that first device.
    ui->comboBoxMic->setCurrentIndex(-1);
    // The last of equal names wins.
    for (int i = 0; i < ui->comboBoxMic->count(); ++i) {
        if (ui->comboBoxMic->itemText(i) == audio->audioSourceValue()) {
            ui->comboBoxMic->setCurrentIndex(i);
            // The stored name decides, and the number is refreshed from the list just read.
            audio->setMicID(ui->comboBoxMic->itemData(i).toInt());
        }
    }
    fillDevices(ui->comboBoxAudioDev, sdk->GetAudioDeviceList());
    ui->comboBoxAudioDev->setCurrentIndex(audio->audioDeviceIndex() < ui->comboBoxAudioDev->count()
                                              ? audio->audioDeviceIndex()
                                              : -1);
    // findData gives -1 for an encoder that is not offered, and the box then keeps its current
    // entry.
    const int encoder = ui->comboBoxEncoder->findData(audio->audioEncoder());
    if (encoder >= 0)
        ui->comboBoxEncoder->setCurrentIndex(encoder);
    ui->checkBoxEchoCancel->setChecked(KVPlayParamConfigInfo::instance()->aecmEnable());
    ui->checkBoxAudioGain->setChecked(audio->enableAGC());
    ui->checkBoxAudioDenoise->setChecked(audio->enableNS());
}

// Leaves the button texts alone; stopTests and OK reset them as well.
void KVAudioSettingsPage::stopAudioTests()
{
    m_pLoopback->stop();
    ui->progressAudio->level = 0;
    if (m_pSoundEffect && m_pSoundEffect->isPlaying())
        m_pSoundEffect->stop();
    delete m_pSoundEffect;
    // Cleared so that onTestAudioDev creates a new effect instead of using the deleted one.
    m_pSoundEffect = nullptr;
}

void KVAudioSettingsPage::resetTestButtons()
{
    ui->testMicro->setText(tr("test micro"));
    ui->testAudioDev->setText(tr("test audio device"));
}

// Goes by isPlaying and not by the button's text. Stopping here keeps the effect object for the
// next click; stopAudioTests is what deletes it.
void KVAudioSettingsPage::onTestAudioDev()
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

void KVAudioSettingsPage::onTestMicro()
{
    ui->progressAudio->level = 0;
    if (m_pLoopback->isRunning()) {
        m_pLoopback->stop();
        ui->testMicro->setText(tr("test micro"));
        return;
    }
    // This page's device rule: the devices of the SDK entries' names, Qt's default where Qt lists
    // no such name.
    const QAudioDeviceInfo input = audioDevice(QAudio::AudioInput, ui->comboBoxMic->currentText());
    const QAudioDeviceInfo output = audioDevice(QAudio::AudioOutput, ui->comboBoxAudioDev->currentText());
    // With no device to record from or play to, the test does not begin and the button keeps its
    // text.
    if (input.isNull() || output.isNull())
        return;
    // The button changes to its stop text only after a successful start.
    if (!m_pLoopback->start(input, output, KVMicrophoneLoopback::pcmFormat(2))) {
        stopAudioTests();
        return;
    }
    ui->testMicro->setText(tr("stop test micro"));
}

void KVAudioSettingsPage::on_pushButtonAudioOK_clicked()
{
    // The tests end before anything is stored, so their devices are released whatever the saves
    // return.
    stopAudioTests();
    resetTestButtons();
    KVPlayParamConfigInfo *play = KVPlayParamConfigInfo::instance();
    play->setAecmEnable(ui->checkBoxEchoCancel->isChecked());
    play->save();
    KVAudioSourceInfo *audio = KVAudioSourceInfo::instance();
    audio->setMicID(ui->comboBoxMic->currentData().toInt());
    // With no microphone selected, currentData is invalid and toInt gives 0, while the name is
    // stored empty, so the next load selects no named device.
    audio->setAudioSourceValue(ui->comboBoxMic->currentIndex() >= 0 ? ui->comboBoxMic->currentText() : QString());
    audio->setAudioDeviceIndex(ui->comboBoxAudioDev->currentData().toInt());
    audio->setAudioEncoder(ui->comboBoxEncoder->currentData().toInt());
    audio->setEnableAGC(ui->checkBoxAudioGain->isChecked());
    audio->setEnableNS(ui->checkBoxAudioDenoise->isChecked());
    // The success tip depends on this save alone; a result other than 0 shows nothing.
    if (audio->save() == 0)
        KVMessageBox::showMessage(nullptr, tr("Tip"), tr("config Audio source success!"), 5000, 1);
}
