/*
 * Runs a sound loop-back and draws its loudness as a ring of dots. checkMicro opens the capture,
 * then the playback; from then on onReadyRead passes captured pieces to the output and leaves
 * their level in m_nLevel, while a timer asks for repaints and paintEvent reads that value.
 * Painting is thus paced by the timer, not by the sound. closeAudio is the shared teardown for a
 * restart, a missing speaker, stopping and destruction.
 */
#include "Jurisline/UI/KVCheckMicroWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/KVMeetingCheck.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioInput>
#include <QAudioOutput>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

// At most this much captured sound is taken per notification (2 s at 16 kHz mono 16-bit).
constexpr qint64 kBufferBytes = 64000;
constexpr int kDotCount = 24;
// Each lit dot stands for this much of the 0..65535 level.
constexpr int kLevelPerDot = 2700;
// The ring: centre and radius in page coordinates, 6-pixel dots.
constexpr double kRingX = 372, kRingY = 187, kRingRadius = 98;
constexpr int kDotSize = 6;

} // namespace

KVCheckMicroWidget::KVCheckMicroWidget(KVMeetingCheck *parent) : QWidget(parent), m_dots(makeLevelDots())
{
    buildForm();
    connect(m_pOkButton, &QPushButton::clicked, parent, &KVMeetingCheck::onOKCheckMicroButton);
    connect(m_pNoButton, &QPushButton::clicked, parent, &KVMeetingCheck::onCancleCheckMicroButton);
    hide();
}

// The audio objects are children that QWidget would delete only after this class's own members are
// gone. Closing here also frees a device that has no parent to delete it.
KVCheckMicroWidget::~KVCheckMicroWidget() { unCheckMicro(); }

void KVCheckMicroWidget::buildForm()
{
    setObjectName(QStringLiteral("KVCheckMicroWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(750, 410);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 24, 0, 36);
    page->setSpacing(0);

    auto *question = new QLabel(tr("对着麦克风数从1数到10，您能看到蓝色滚动吗？"), this);
    question->setObjectName(QStringLiteral("labelRep"));
    question->setAlignment(Qt::AlignCenter);
    question->setStyleSheet(QStringLiteral("font-size:18px;font-weight:400;color:rgba(51,51,51,1);"));
    page->addWidget(question);
    page->addSpacing(24);

    // The ring's room; the microphone picture sits at the ring's centre (372, 187).
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("contentWidget"));
    content->setFixedHeight(197);
    auto *micro = new QWidget(this);
    micro->setObjectName(QStringLiteral("microWidget"));
    // In no layout, because the ring is painted at fixed page coordinates and the picture must
    // stay inside it. 197 / 2 is 98 in integers, so the corner is at (274, 89).
    micro->setGeometry(int(kRingX) - 197 / 2, int(kRingY) - 197 / 2, 197, 197);
    auto *microLayout = new QHBoxLayout(micro);
    microLayout->setContentsMargins(0, 0, 0, 0);
    auto *mic = new QLabel(micro);
    mic->setObjectName(QStringLiteral("labelMic"));
    mic->setAlignment(Qt::AlignCenter);
    mic->setPixmap(QPixmap(QStringLiteral(":/Image2/micro_ico.png")));
    microLayout->addWidget(mic);
    page->addWidget(content);
    page->addStretch(1);

    m_pOkButton = kvCheckAnswerButton(tr("visible"), QStringLiteral("okTestMicroButton"), true, this);
    m_pNoButton = kvCheckAnswerButton(tr("invisble"), QStringLiteral("noTestMicroButton"), false, this);
    page->addWidget(kvCheckAnswerRow(m_pOkButton, m_pNoButton, this));
}

// The step of 0.2617993875 radians is 15 degrees, a 24th of a turn. Dot 0 gets left 372 - 3 = 369
// and top -3 + 89 = 86, so its centre lies 98 above the ring's. Dot 6, a quarter turn on, gets
// (467, 184), straight to the right.
QVector<QRect> KVCheckMicroWidget::makeLevelDots()
{
    QVector<QRect> dots;
    for (int i = 0; i < kDotCount; ++i) {
        const double a = i * 0.2617993875;
        const int left = int(std::trunc(float(kRingX + kRingRadius * std::sin(a)))) - kDotSize / 2;
        const int top = -kDotSize / 2 - int(std::trunc(float(kRingRadius * std::cos(a) - kRingY)));
        dots.append(QRect(left, top, kDotSize, kDotSize));
    }
    return dots;
}

// A dot lights only when the level exceeds its threshold: 2700 lights none, 2701 one, 5401 two.
// The last dot needs more than 2700 * 24 = 64800, which a 16-bit level can still reach.
int KVCheckMicroWidget::litDots(quint16 level)
{
    int lit = 0;
    while (lit < kDotCount && level > kLevelPerDot * (lit + 1))
        ++lit;
    return lit;
}

// Can be called with nothing open, since each step tests its pointer or deletes null.
void KVCheckMicroWidget::closeAudio()
{
    if (m_pInputDevice && m_pInputDevice->isOpen())
        m_pInputDevice->close();
    if (m_pAudioInput)
        m_pAudioInput->stop();
    delete m_pAudioInput;
    m_pAudioInput = nullptr;
    if (m_pOutputDevice && m_pOutputDevice->isOpen())
        m_pOutputDevice->close();
    if (m_pAudioOutput)
        m_pAudioOutput->stop();
    delete m_pAudioOutput;
    m_pAudioOutput = nullptr;
    // A device the back end did not delete with its audio object is ours now, and with it goes
    // its connection to this page.
    delete m_pInputDevice.data();
    // The QPointers turn null by themselves once their device is deleted; the two raw pointers
    // above have to be cleared by hand.
    delete m_pOutputDevice.data();
}

// Starts from scratch on each call, so calling it while a check runs leaves no second timer or
// capture behind.
void KVCheckMicroWidget::checkMicro()
{
    if (m_nTimerId != -1) {
        killTimer(m_nTimerId);
        m_nTimerId = -1;
    }
    closeAudio();
    m_nLevel = 0;

    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleSize(16);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);

    const KVAudioSourceInfo *audio = KVAudioSourceInfo::instance();
    const QList<QAudioDeviceInfo> inputs = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    const int micIndex = audio->micID();
    // The stored position may no longer fit the present device list, for example after a
    // microphone was unplugged; the page then stays without sound or timer.
    if (micIndex < 0 || micIndex >= inputs.size())
        return;
    const QAudioDeviceInfo &input = inputs.at(micIndex);
    if (!input.isFormatSupported(format)) {
        qDebug() << "input: default format not supported try to use nearest";
        // The adjusted format is carried on, so the output below is asked for what the microphone
        // delivers.
        format = input.nearestFormat(format);
    }
    m_pAudioInput = new QAudioInput(input, format, this);
    m_pInputDevice = m_pAudioInput->start();

    const QList<QAudioDeviceInfo> outputs = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
    const int speakerIndex = audio->audioDeviceIndex();
    // A position of 0 or less never indexes the list. With two outputs, 1 picks the second, and 2
    // or more counts as gone.
    if (speakerIndex > 0 && speakerIndex >= outputs.size()) {
        // The stored speaker is gone: no loop-back, no level.
        closeAudio();
        return;
    }
    QAudioDeviceInfo output = speakerIndex > 0 ? outputs.at(speakerIndex) : QAudioDeviceInfo::defaultOutputDevice();
    if (!output.isFormatSupported(format)) {
        qDebug() << "output: default format not supported try to use nearest";
        format = output.nearestFormat(format);
    }
    m_pAudioOutput = new QAudioOutput(output, format, this);
    m_pOutputDevice = m_pAudioOutput->start();
    // start() can return null, and then there is nothing to listen to. Connecting after the output
    // has started means the first notification finds both ends set up.
    if (m_pInputDevice)
        connect(m_pInputDevice, &QIODevice::readyRead, this, &KVCheckMicroWidget::onReadyRead);
    // Started last, so each early return above leaves m_nTimerId at -1.
    m_nTimerId = startTimer(kvIntervalMs(KVInterval::CheckMicroRepaint), Qt::CoarseTimer);
}

void KVCheckMicroWidget::unCheckMicro()
{
    // With the level at 0, a later paint shows no lit dots instead of the last sound heard.
    m_nLevel = 0;
    if (m_nTimerId != -1) {
        killTimer(m_nTimerId);
        m_nTimerId = -1;
    }
    closeAudio();
}

void KVCheckMicroWidget::onReadyRead()
{
    if (!m_pAudioInput || !m_pInputDevice)
        return;
    const qint64 ready = m_pAudioInput->bytesReady();
    if (ready > kBufferBytes) {
        // Behind by more than the buffer: drop what waits, or every later notification would
        // find too much again and the ring would stand still.
        qDebug() << "BUFFER_SIZE too small";
        m_pInputDevice->readAll();
        return;
    }
    QByteArray buffer(int(kBufferBytes), '\0');
    // ready is at most kBufferBytes here, so the read fits the buffer. When bytesReady() reports
    // nothing, the whole buffer is offered and the result tells how much came.
    const qint64 read = m_pInputDevice->read(buffer.data(), ready > 0 ? ready : kBufferBytes);
    // The bytes are already taken from the input by now, so with the output stopped or suspended
    // they are dropped and the level keeps its last value.
    if (!m_pAudioOutput || !m_pOutputDevice || read <= 0 || m_pAudioOutput->state() == QAudio::StoppedState ||
        m_pAudioOutput->state() == QAudio::SuspendedState)
        return;
    // One 16-bit sample takes two bytes; a shorter read leaves the level as it was.
    if (read >= 2)
        m_nLevel = kvPcmLevel(buffer.constData(), read);
    const int period = m_pAudioOutput->periodSize();
    qint64 written = 0;
    // Writes no more periods than the output has room for and drops the rest. With a period of
    // 3200, 8000 bytes free and 5000 read, two rounds write 3200 and 1800; with 4000 free, one
    // round writes 3200. A period of 0 skips the loop and the division.
    for (int chunks = period > 0 ? m_pAudioOutput->bytesFree() / period : 0; chunks > 0 && written < read; --chunks) {
        const qint64 piece = qMin<qint64>(period, read - written);
        m_pOutputDevice->write(buffer.constData() + written, piece);
        written += piece;
    }
}

void KVCheckMicroWidget::timerEvent(QTimerEvent *event)
{
    if (m_nTimerId != -1 && event->timerId() == m_nTimerId)
        update();
    QWidget::timerEvent(event);
}

void KVCheckMicroWidget::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const int lit = litDots(m_nLevel);
    // Unlit dots are drawn too, in grey, so the ring shows in silence. Level 6000 gives two blue
    // dots and 22 grey ones.
    for (int i = 0; i < m_dots.size(); ++i) {
        const QColor colour = i < lit ? QColor(37, 127, 254, 255) : QColor(193, 193, 193, 255);
        painter.setPen(colour);
        painter.setBrush(colour);
        painter.drawEllipse(m_dots.at(i));
    }
}
