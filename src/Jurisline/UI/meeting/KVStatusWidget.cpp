/*
 * Draws the animated status text and places the two switches beneath it. timerDone drives it: a
 * tick advances the dots and the frame, or resets them while the gate is closed, and updateLayout
 * rebuilds the text and rectangles for the queued paint. Whether transcription is open is read
 * from KVSpeechTranscriberManager and not kept here, so a change made elsewhere shows at the next
 * tick. setText and setModerator just store their value, which takes effect at the next
 * updateLayout.
 */
#include "Jurisline/UI/meeting/KVStatusWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

const char kSwitchStyle[] =
    "QCheckBox{font-size:12px;color:rgb(102,102,102);}"
    "QCheckBox::indicator{width:26px;height:20px;subcontrol-position:left center;}"
    "QCheckBox::indicator:unchecked{image:url(:/Image2/Switch_OFF.png);}"
    "QCheckBox::indicator:checked{image:url(:/Image2/Switch_ON.png);}";

QCheckBox *makeSwitch(QWidget *parent)
{
    auto *box = new QCheckBox(parent);
    box->setLayoutDirection(Qt::RightToLeft);
    box->setStyleSheet(QString::fromLatin1(kSwitchStyle));
    return box;
}

} // namespace

KVStatusWidget::KVStatusWidget(QWidget *parent)
    : QWidget(parent), m_nInterval(kvIntervalMs(KVInterval::TranscriptStatusStep))
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(12);
    setFont(font);
    m_pOpenSwitch = makeSwitch(this);
    m_pAutoSwitch = makeSwitch(this);
    for (int i = 1; i <= 16; ++i)
        m_frames.append(QPixmap(QStringLiteral(":/Image2/voice_convert_%1.png").arg(i)));
    // Both switches get their state before the signals are connected, so construction neither
    // calls setOpen nor emits sigChecked. The checked Auto switch matches the transcript list,
    // which starts in automatic mode by itself.
    m_pOpenSwitch->setChecked(KVSpeechTranscriberManager::instance()->isOpen());
    m_pAutoSwitch->setChecked(true);
    m_pTimer.reset(new QTimer);
    connect(m_pTimer.get(), &QTimer::timeout, this, &KVStatusWidget::timerDone);
    connect(m_pOpenSwitch, &QCheckBox::toggled, this, &KVStatusWidget::openChecked);
    connect(m_pAutoSwitch, &QCheckBox::toggled, this, &KVStatusWidget::sigChecked);
    updateLayout();
}

KVStatusWidget::~KVStatusWidget() = default;

// A call while running does not restart the interval, and a stopped animation resumes at the frame
// and dot count it had.
void KVStatusWidget::startAnimation()
{
    show();
    if (!m_bAnimating) {
        m_bAnimating = true;
        m_pTimer->start(m_nInterval);
    }
}

void KVStatusWidget::stopAnimation()
{
    if (m_bAnimating) {
        m_bAnimating = false;
        m_pTimer->stop();
    }
}

void KVStatusWidget::openChecked(bool bChecked) { KVSpeechTranscriberManager::instance()->setOpen(bChecked); }

void KVStatusWidget::updateLayout()
{
    // Changing the height can bring a resizeEvent, which calls updateLayout again; it ends there
    // because the height is then already set.
    setFixedHeight(m_bControllable ? 118 : 78);
    const QFontMetrics fm(font());
    int textWidth = 0;
    if (m_bControllable && !KVSpeechTranscriberManager::instance()->isOpen()) {
        m_strShownText = tr("not enabled");
        textWidth = fm.horizontalAdvance(m_strShownText);
    } else {
        static const char *const dots[] = {"", ".", "..", "..."};
        // timerDone counts up to 4, which has no entry here: the shown text stays as it was, so
        // three dots last two ticks.
        if (m_nDotCount >= 0 && m_nDotCount <= 3)
            m_strShownText = m_strBaseText + QLatin1String(dots[m_nDotCount]);
        // Measured with all three dots, so the text does not move as they appear.
        textWidth = fm.horizontalAdvance(m_strBaseText + QStringLiteral("..."));
    }
    const int w = width();
    m_rcText = QRect((w - textWidth) / 2, 13, textWidth, 12);
    // Centred while there is room: x is 46 in a bar 300 wide, and 0 from 208 down.
    m_rcAnimation = QRect(w > 208 ? (w - 208) / 2 : 0, 28, 208, 50);
    m_rcBackground = QRect(0, 0, w, m_bControllable ? 118 : 78);
    if (m_bControllable) {
        m_pOpenSwitch->setText(tr("Open"));
        m_pOpenSwitch->resize(fm.horizontalAdvance(m_pOpenSwitch->text()) + 48, 20);
        m_pOpenSwitch->move(6, 88);
        m_pAutoSwitch->setText(tr("Auto"));
        m_pAutoSwitch->resize(fm.horizontalAdvance(m_pAutoSwitch->text()) + 48, 20);
        m_pAutoSwitch->move(w - m_pAutoSwitch->width() - 16, 88);
        m_pOpenSwitch->show();
        m_pAutoSwitch->show();
    } else {
        m_pOpenSwitch->hide();
        m_pAutoSwitch->hide();
    }
}

void KVStatusWidget::timerDone()
{
    // The timer keeps running while the gate is closed, so the animation starts again by itself
    // once it opens. update() just queues the paint, so the frame index set after it is the one
    // drawn.
    if (m_bControllable && !KVSpeechTranscriberManager::instance()->isOpen()) {
        m_nDotCount = 0;
        updateLayout();
        update();
        m_nFrameIndex = 0;
        return;
    }
    m_nDotCount = m_nDotCount >= 4 ? 0 : m_nDotCount + 1;
    updateLayout();
    update();
    m_nFrameIndex = m_nFrameIndex >= 15 ? 0 : m_nFrameIndex + 1;
}

void KVStatusWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayout(); // the rectangles and switches follow the bar's width at once
}

void KVStatusWidget::paintEvent(QPaintEvent *)
{
    if (!m_bAnimating)
        return;
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.setPen(QColor(51, 51, 51));
    p.setFont(font());
    p.drawText(m_rcText, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_strShownText);
    if (m_nFrameIndex >= 0 && m_nFrameIndex < m_frames.size())
        p.drawPixmap(m_rcAnimation, m_frames[m_nFrameIndex]);
}
