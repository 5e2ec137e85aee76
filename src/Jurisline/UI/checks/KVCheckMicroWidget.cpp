/*
 * Shows the microphone's sound level as a ring of dots while the sound is played back through the
 * speaker. checkMicro picks the two devices, starts the loop-back and then a repaint timer; each
 * tick asks for a repaint, and paintEvent reads the current level and lets litDots turn it into a
 * number of lit dots. The dot rectangles are computed once, at construction. unCheckMicro stops
 * timer and loop-back, and runs before each start and on destruction.
 */
#include "Jurisline/UI/checks/KVCheckMicroWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/checks/KVMeetingCheck.h"
#include "Jurisline/UI/checks/KVMicrophoneLoopback.h"

#include <QAudioDeviceInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kDotCount = 24;
// Each lit dot stands for this much of the 0..65535 level.
constexpr int kLevelPerDot = 2700;
// The ring: centre and radius in page coordinates, 6-pixel dots.
constexpr double kRingX = 372, kRingY = 187, kRingRadius = 98;
constexpr int kDotSize = 6;

} // namespace

KVCheckMicroWidget::KVCheckMicroWidget(KVMeetingCheck *parent)
    : QWidget(parent), m_pLoopback(new KVMicrophoneLoopback(this)), m_dots(makeLevelDots())
{
    buildForm();
    connect(m_pOkButton, &QPushButton::clicked, parent, &KVMeetingCheck::onOKCheckMicroButton);
    connect(m_pNoButton, &QPushButton::clicked, parent, &KVMeetingCheck::onCancleCheckMicroButton);
    hide();
}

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
    // Placed by hand in page coordinates, outside the page layout, so that the picture stays
    // centred on the ring: 372 - 98 and 187 - 98 put the 197 px square at (274, 89).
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

QVector<QRect> KVCheckMicroWidget::makeLevelDots()
{
    QVector<QRect> dots;
    for (int i = 0; i < kDotCount; ++i) {
        // Each step is 15 degrees in radians, and y grows downwards, so the cosine is taken off
        // the centre's height: dot 0 lands at (369, 86), dot 6 at (467, 184). Rounding to float
        // before truncating matters: at dot 6 the double lies just above -187 and would truncate
        // to -186, putting the dot one pixel too high.
        const double a = i * 0.2617993875;
        const int left = int(std::trunc(float(kRingX + kRingRadius * std::sin(a)))) - kDotSize / 2;
        const int top = -kDotSize / 2 - int(std::trunc(float(kRingRadius * std::cos(a) - kRingY)));
        dots.append(QRect(left, top, kDotSize, kDotSize));
    }
    return dots;
}

// Counts the steps the level strictly exceeds: 2700 lights no dot, 2701 one, and 10000 three (8100
// is passed, 10800 is not). The full ring needs more than 24 * 2700 = 64800, which a 16-bit level
// can reach.
int KVCheckMicroWidget::litDots(quint16 level)
{
    int lit = 0;
    while (lit < kDotCount && level > kLevelPerDot * (lit + 1))
        ++lit;
    return lit;
}

quint16 KVCheckMicroWidget::level() const { return m_pLoopback->level(); }

QAudioInput *KVCheckMicroWidget::audioInput() const { return m_pLoopback->audioInput(); }

QAudioOutput *KVCheckMicroWidget::audioOutput() const { return m_pLoopback->audioOutput(); }

QIODevice *KVCheckMicroWidget::inputDevice() const { return m_pLoopback->inputDevice(); }

QIODevice *KVCheckMicroWidget::outputDevice() const { return m_pLoopback->outputDevice(); }

void KVCheckMicroWidget::checkMicro()
{
    // Stopping first means that the early returns below leave nothing running from an earlier
    // start.
    unCheckMicro();
    // This page's device rule: both devices by their stored positions in Qt's lists, the
    // speaker's 0 being the system's default; a position past the list starts nothing.
    const KVAudioSourceInfo *audio = KVAudioSourceInfo::instance();
    const QList<QAudioDeviceInfo> inputs = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    // Unlike the speaker's, the microphone's position 0 is the first device of the list, not the
    // system's default.
    const int micIndex = audio->micID();
    if (micIndex < 0 || micIndex >= inputs.size())
        return;
    const QList<QAudioDeviceInfo> outputs = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
    const int speakerIndex = audio->audioDeviceIndex();
    // A speaker position of 0 or below takes the default output. With two outputs, 1 picks the
    // second and 2 is refused.
    if (speakerIndex > 0 && speakerIndex >= outputs.size())
        return; // the stored speaker is gone: no loop-back, no level
    const QAudioDeviceInfo output = speakerIndex > 0 ? outputs.at(speakerIndex) : QAudioDeviceInfo::defaultOutputDevice();
    if (!m_pLoopback->start(inputs.at(micIndex), output, KVMicrophoneLoopback::pcmFormat(1)))
        return;
    // Started after the loop-back has come up, so an id other than -1 also means that its start
    // succeeded.
    m_nTimerId = startTimer(kvIntervalMs(KVInterval::CheckMicroRepaint), Qt::CoarseTimer);
}

void KVCheckMicroWidget::unCheckMicro()
{
    if (m_nTimerId != -1) {
        killTimer(m_nTimerId);
        m_nTimerId = -1;
    }
    m_pLoopback->stop();
}

void KVCheckMicroWidget::timerEvent(QTimerEvent *event)
{
    if (m_nTimerId != -1 && event->timerId() == m_nTimerId)
        update();
    QWidget::timerEvent(event);
}

void KVCheckMicroWidget::paintEvent(QPaintEvent *event)
{
    // The ring is painted on the page itself, beneath its child widgets; an opaque background on
    // one of those could hide dots.
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const int lit = litDots(m_pLoopback->level());
    for (int i = 0; i < m_dots.size(); ++i) {
        const QColor colour = i < lit ? QColor(37, 127, 254, 255) : QColor(193, 193, 193, 255);
        // The pen takes the dot's colour too, or the painter's default black pen would outline it.
        painter.setPen(colour);
        painter.setBrush(colour);
        painter.drawEllipse(m_dots.at(i));
    }
}
