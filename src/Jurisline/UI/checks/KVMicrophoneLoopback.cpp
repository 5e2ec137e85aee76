#include "Jurisline/UI/checks/KVMicrophoneLoopback.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QAudioOutput>

namespace {

// At most this much captured sound is taken per notification (2 s at 16 kHz mono 16-bit).
constexpr qint64 kBufferBytes = 64000;

} // namespace

KVMicrophoneLoopback::KVMicrophoneLoopback(QObject *parent) : QObject(parent) {}

KVMicrophoneLoopback::~KVMicrophoneLoopback() { stop(); }

QAudioFormat KVMicrophoneLoopback::pcmFormat(int channels)
{
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(channels);
    format.setSampleSize(16);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);
    return format;
}

bool KVMicrophoneLoopback::start(const QAudioDeviceInfo &input, const QAudioDeviceInfo &output, QAudioFormat format)
{
    stop();
    // Each device opens in a format it takes: the input's, else its nearest; the output's is the
    // input's, else the output's nearest to it.
    if (!input.isFormatSupported(format)) {
        KV_LOG(lcJurislineDevices, "input: default format not supported try to use nearest");
        format = input.nearestFormat(format);
    }
    m_pAudioInput = new QAudioInput(input, format, this);
    m_pInputDevice = m_pAudioInput->start();
    if (!output.isFormatSupported(format)) {
        KV_LOG(lcJurislineDevices, "output: default format not supported try to use nearest");
        format = output.nearestFormat(format);
    }
    m_pAudioOutput = new QAudioOutput(output, format, this);
    m_pOutputDevice = m_pAudioOutput->start();
    if (!m_pInputDevice || !m_pOutputDevice) {
        KV_LOG(KV_LOG_ERROR, "microphone test not started: input %d, output %d", int(m_pAudioInput->error()),
               int(m_pAudioOutput->error()));
        stop();
        return false;
    }
    connect(m_pInputDevice, &QIODevice::readyRead, this, &KVMicrophoneLoopback::onReadyRead);
    return true;
}

void KVMicrophoneLoopback::stop()
{
    m_nLevel = 0;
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
    m_pAudioInput = nullptr;
    m_pAudioOutput = nullptr;
    // A device the back end did not delete with its audio object is ours now, and with it goes
    // its connection to this loop-back.
    delete m_pInputDevice.data();
    delete m_pOutputDevice.data();
}

void KVMicrophoneLoopback::onReadyRead()
{
    if (!m_pAudioInput || !m_pInputDevice)
        return;
    const qint64 ready = m_pAudioInput->bytesReady();
    if (ready > kBufferBytes) {
        // Behind by more than the buffer: drop what waits, or every later notification would
        // find too much again and the level would stand still.
        KV_LOG(lcJurislineDevices, "BUFFER_SIZE too small");
        m_pInputDevice->readAll();
        return;
    }
    QByteArray buffer(int(kBufferBytes), Qt::Uninitialized);
    const qint64 read = m_pInputDevice->read(buffer.data(), ready > 0 ? ready : kBufferBytes);
    if (!m_pAudioOutput || !m_pOutputDevice || read <= 0 || m_pAudioOutput->state() == QAudio::StoppedState ||
        m_pAudioOutput->state() == QAudio::SuspendedState)
        return;
    if (read >= 2) {
        m_nLevel = kvPcmLevel(buffer.constData(), read);
        emit levelChanged(m_nLevel);
    }
    const int period = m_pAudioOutput->periodSize();
    qint64 written = 0;
    for (int chunks = period > 0 ? m_pAudioOutput->bytesFree() / period : 0; chunks > 0 && written < read; --chunks) {
        const qint64 piece = qMin<qint64>(period, read - written);
        m_pOutputDevice->write(buffer.constData() + written, piece);
        written += piece;
    }
}
