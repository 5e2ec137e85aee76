#include "Jurisline/UI/settings/KVAudioSettingsPage.h"

#include "ui_KVAudioSettingsPage.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDeviceInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/KVMessageBox.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QAudioOutput>
#include <QDebug>
#include <QSoundEffect>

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

KVAudioSettingsPage::KVAudioSettingsPage(QWidget *parent) : QWidget(parent), ui(new Ui::KVAudioSettingsPage)
{
    ui->setupUi(this);
    ui->comboBoxEncoder->addItem(QStringLiteral("OPUS"), 2);
    initAudioConfig();
    connect(ui->testAudioDev, &QPushButton::clicked, this, &KVAudioSettingsPage::onTestAudioDev);
    connect(ui->testMicro, &QPushButton::clicked, this, &KVAudioSettingsPage::onTestMicro);
    connect(ui->pushButtonAudioCancel, &QPushButton::clicked, this, &KVAudioSettingsPage::closeRequested);
    ui->pushButtonAudioCancel->hide();
}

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

void KVAudioSettingsPage::stopAudioTests()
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

void KVAudioSettingsPage::resetTestButtons()
{
    ui->testMicro->setText(tr("test micro"));
    ui->testAudioDev->setText(tr("test audio device"));
}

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
        qCDebug(lcJurislineDevices) << "input: default format not supported try to use nearest";
        format = input.nearestFormat(format);
    }
    const QAudioDeviceInfo output = audioDevice(QAudio::AudioOutput, ui->comboBoxAudioDev->currentText());
    if (output.isNull())
        return;
    if (!output.isFormatSupported(format)) {
        qCDebug(lcJurislineDevices) << "output: default format not supported try to use nearest";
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
    connect(m_pInputDevice, &QIODevice::readyRead, this, &KVAudioSettingsPage::onReadyRead);
    ui->testMicro->setText(tr("stop test micro"));
}

void KVAudioSettingsPage::onReadyRead()
{
    if (!m_pAudioInput || !m_pInputDevice)
        return;
    const qint64 ready = m_pAudioInput->bytesReady();
    if (ready > kMicTestBuffer) {
        // Behind by more than the buffer (the GUI thread stalled): drop what is pending, or every
        // later call would find it too large again and the test would hang on a stale level.
        qCDebug(lcJurislineDevices) << "BUFFER_SIZE too small";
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

void KVAudioSettingsPage::on_pushButtonAudioOK_clicked()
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
