#include "Jurisline/UI/KVChatBullble.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVChatWidgetInfo.h"
#include "ui_KVChatBullble.h"

#include <QEvent>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QStringList>
#include <QTimer>
#include <QToolButton>

namespace {

// The text label's padding (5 px a side) and border (2 px a side): what the text has of a
// bubble's width.
constexpr int kTextInset = 14;

const char kVoiceFrame1[] = ":/Resources/Images/ic_chat_voice1.png";
const char kVoiceFrame2[] = ":/Resources/Images/ic_chat_voice2.png";
const char kVoiceIdle[] = ":/Resources/Images/ic_chat_voice.png";

// Spaces and CJK ideographs: where the label wraps by itself.
bool wrapsAt(uint c) { return c == ' ' || c == '\t' || (c >= 0x4E00 && c <= 0x9FA5); }

// The widest line of a text.
qreal widestLine(const QString &text, const QFontMetricsF &metrics)
{
    qreal widest = 0;
    for (const QStringRef &line : text.splitRef(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line.toString()));
    return widest;
}

// `text` cut to `max` UTF-16 units, never inside a surrogate pair.
QString cutText(const QString &text, int max)
{
    if (text.size() <= max)
        return text;
    int cut = max;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

} // namespace

QString kvBreakLongRuns(const QString &text, const QFontMetricsF &metrics, qreal limit)
{
    QString out;
    out.reserve(text.size() + text.size() / 16 + 1);
    QHash<uint, qreal> advances;
    const int n = text.size();
    int runStart = 0;       // where the run (or its current line) begins
    qreal width = 0;        // of the text from runStart to the current character
    bool runWraps = false;  // the run holds a character the label wraps at
    bool afterWrap = false; // the character before was one
    for (int i = 0; i < n;) {
        uint c = text.at(i).unicode();
        int units = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        if (c == '\n') {
            out.append(QLatin1Char('\n'));
            i += 1;
            runStart = i;
            width = 0;
            runWraps = afterWrap = false;
            continue;
        }
        const bool wraps = wrapsAt(c);
        // A word after spaces or ideographs begins a run of its own.
        if (afterWrap && !wraps) {
            runStart = i;
            width = 0;
            runWraps = false;
        }
        auto advance = advances.constFind(c);
        if (advance == advances.cend())
            advance = advances.insert(c, metrics.horizontalAdvance(text.mid(i, units)));
        width += *advance;
        if (wraps) {
            runWraps = true;
        } else if (!runWraps && width > limit && i > runStart) {
            // The word outgrows the line here: the rest goes on the next.
            out.append(QLatin1Char('\n'));
            runStart = i;
            width = *advance;
        }
        out.append(text.midRef(i, units));
        afterWrap = wraps;
        i += units;
    }
    return out;
}

KVChatBullble::KVChatBullble(const KVChatContentInfo &content, const int &side, const int &width, QWidget *parent)
    : QWidget(parent), ui(new Ui::KVChatBullble), m_content(content), m_nSide(side)
{
    Q_UNUSED(width);
    ui->setupUi(this);
    ui->labelBlue->installEventFilter(this);
    ui->labelWhite->installEventFilter(this);
    if (side == 0) {
        m_labelText = ui->labelWhite;
        m_labelName = ui->labelWhiteName;
        m_button = ui->toolButtonRecv;
        ui->blueFrame->hide();
        ui->BlueWidget->hide();
    } else if (side == 1) {
        m_labelText = ui->labelBlue;
        m_labelName = ui->labelBlueName;
        m_button = ui->toolButtonSend;
        ui->whiteFrame->hide();
        ui->WhiteWiget->hide();
    }
    if (content.nType == kKVChatVoiceType)
        m_nDuration = kvChatVoiceDuration(content.strContent);
}

KVChatBullble::~KVChatBullble() = default;

void KVChatBullble::setTextFont(QFont font)
{
    if (m_labelText)
        m_labelText->setFont(font);
}

void KVChatBullble::setName(QString name)
{
    if (m_labelName)
        m_labelName->setText(name);
}

void KVChatBullble::setText(QString text, int &maxWidth, int &height)
{
    m_strText = cutText(text, kKVChatBubbleMaxChars);
    if (!m_labelText)
        return;
    m_button->hide();
    // The style sheet (padding, the names' font size) applies at polish; measure with it.
    ensurePolished();
    m_labelText->ensurePolished();
    m_labelName->ensurePolished();
    const QFontMetricsF metrics(m_labelText->font());
    const qreal limit = maxWidth - kTextInset;
    if (!m_strText.isEmpty() && widestLine(m_strText, metrics) > limit) {
        m_labelText->setWordWrap(true);
        m_labelText->setText(kvBreakLongRuns(m_strText, metrics, limit));
        m_labelText->setFixedWidth(maxWidth);
        // A wrapped label's own size hint balances its lines narrower than it is.
        m_labelText->resize(maxWidth, m_labelText->heightForWidth(maxWidth));
    } else {
        m_labelText->setWordWrap(false);
        m_labelText->setText(m_strText);
        m_labelText->adjustSize();
    }
    // The row must hold the layout's margins too, or the text is cut at the bottom.
    const QMargins margins = layout()->contentsMargins();
    height = m_labelName->sizeHint().height() + m_labelText->height() + margins.top() + margins.bottom();
}

void KVChatBullble::showVoiceFrame(const char *picture)
{
    if (m_button)
        m_button->setIcon(QIcon(QString::fromLatin1(picture)));
}

void KVChatBullble::stopVoiceAnimation()
{
    if (m_timer)
        m_timer->stop();
    m_nElapsedMs = 0;
    m_nFrame = 0;
    showVoiceFrame(kVoiceIdle);
}

void KVChatBullble::playVoiceAnimation()
{
    // Each tick stands for that much of the recording, however fast a test ticks.
    m_nElapsedMs += kvIntervalDefaultMs(KVInterval::ChatVoiceTick);
    if (qint64(m_nElapsedMs) >= qint64(m_nDuration) * 1000) {
        stopVoiceAnimation();
        return;
    }
    ++m_nFrame;
    if (m_nFrame == 1) {
        showVoiceFrame(kVoiceFrame1);
    } else if (m_nFrame == 2) {
        showVoiceFrame(kVoiceFrame2);
    } else {
        showVoiceFrame(kVoiceIdle);
        m_nFrame = 0;
    }
}

void KVChatBullble::restorePlayVoiceState(QDateTime dateTime)
{
    if (dateTime == m_content.receiveDateTime)
        stopVoiceAnimation();
}

bool KVChatBullble::eventFilter(QObject *watched, QEvent *event)
{
    auto *label = qobject_cast<QLabel *>(watched);
    if (!label)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            label->setTextInteractionFlags(Qt::NoTextInteraction);
            return true;
        }
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    return false;
}
