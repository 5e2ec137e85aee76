#include "Jurisline/UI/chat/KVChatBullble.h"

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
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QtMath>

#include <array>

namespace {

// The text label's padding (5 px a side) and border (2 px a side): what the text has of a
// bubble's width.
constexpr int kTextInset = 14;

const char kVoiceFrame1[] = ":/Resources/Images/ic_chat_voice1.png";
const char kVoiceFrame2[] = ":/Resources/Images/ic_chat_voice2.png";
const char kVoiceIdle[] = ":/Resources/Images/ic_chat_voice.png";

// Spaces and CJK ideographs: where the label wraps by itself.
bool wrapsAt(uint c) { return c == ' ' || c == '\t' || (c >= 0x4E00 && c <= 0x9FA5); }

// Advances of single characters, Latin-1 ones in a table, the rest hashed.
class Advances {
public:
    explicit Advances(const QFontMetricsF &metrics) : m_metrics(metrics) { m_latin.fill(-1); }

    // The advance of the character c that takes `units` UTF-16 units at text[i].
    qreal of(uint c, const QString &text, int i, int units)
    {
        if (c < m_latin.size()) {
            qreal &known = m_latin[c];
            if (known < 0)
                known = m_metrics.horizontalAdvance(QChar(ushort(c)));
            return known;
        }
        auto advance = m_other.constFind(c);
        if (advance == m_other.cend())
            advance = m_other.insert(c, m_metrics.horizontalAdvance(text.mid(i, units)));
        return *advance;
    }

private:
    const QFontMetricsF &m_metrics;
    std::array<qreal, 256> m_latin;
    QHash<uint, qreal> m_other;
};

// Whether a line of the text is wider than limit. Summed advances leave kerning and shaping out,
// so they decide only when they are far from the limit; near it the line is measured whole.
bool widerThan(const QString &text, const QFontMetricsF &metrics, qreal limit)
{
    Advances advances(metrics);
    const int n = text.size();
    int lineStart = 0;
    qreal sum = 0;
    for (int i = 0; i <= n;) {
        if (i == n || text.at(i) == QLatin1Char('\n')) {
            if (sum * 1.5 + 16 >= limit) {
                if (sum > limit * 1.5 + 16)
                    return true;
                if (metrics.horizontalAdvance(text.mid(lineStart, i - lineStart)) > limit)
                    return true;
            }
            lineStart = ++i;
            sum = 0;
            continue;
        }
        uint c = text.at(i).unicode();
        int units = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        sum += advances.of(c, text, i, units);
        if (sum > limit * 1.5 + 16)
            return true;
        i += units;
    }
    return false;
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

// Whether c ends a paragraph of a plain text put in a text document (QTextCursor::insertText).
bool endsParagraph(QChar c)
{
    const ushort u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1;
}

// The height of `text` as a text document lays it out at `width` in `font` with word wrap and no
// frame margin: a paragraph per block; lines step by their ascent, descent and leading rounded
// up, and a paragraph ends at its last line's bottom; a line too narrow for its first word keeps
// that word's width.
qreal documentHeight(const QString &text, const QFont &font, qreal width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    qreal bottom = 0;
    const int n = text.size();
    for (int start = 0, i = 0; i <= n; ++i) {
        if (i < n && !endsParagraph(text.at(i)))
            continue;
        QTextLayout layout(text.mid(start, i - start), font);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal top = bottom;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            if (line.naturalTextWidth() > width)
                line.setLineWidth(line.naturalTextWidth());
            bottom = top + line.height();
            top += qCeil(line.ascent() + line.descent() + line.leading());
        }
        layout.endLayout();
        if (i + 1 < n && text.at(i) == QLatin1Char('\r') && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    return bottom;
}

// What a word-wrapped plain-text label gives as its height for `width` (QLabel::heightForWidth),
// in one layout pass where the label fills its document and lays it out five times. Its document
// is the width less the contents margins, twice the margin and, for a label with a frame and no
// indent of its own, the advance of an "x"; the height adds the same above and below.
int wrappedLabelHeight(const QLabel *label, const QString &text, int width)
{
    if (label->textFormat() != Qt::PlainText || label->buddy() || !label->wordWrap())
        return label->heightForWidth(width);
    width = qMax(width, label->minimumWidth());
    int hextra = 2 * label->margin();
    int vextra = hextra;
    int indent = label->indent();
    if (indent < 0 && label->frameWidth())
        indent = label->fontMetrics().horizontalAdvance(QLatin1Char('x')) - 2 * label->margin();
    if (indent > 0) {
        const Qt::Alignment align = label->alignment();
        if ((align & (Qt::AlignLeft | Qt::AlignRight)) || !(align & Qt::AlignHorizontal_Mask))
            hextra += indent;
        if (align & (Qt::AlignTop | Qt::AlignBottom))
            vextra += indent;
    }
    const QMargins margins = label->contentsMargins();
    const int textWidth = qMax(width - hextra - margins.left() - margins.right(), 0);
    const int height = qCeil(documentHeight(text, label->font(), textWidth)) + vextra + margins.top() + margins.bottom();
    return qMax(height, label->minimumHeight());
}

} // namespace

QString kvBreakLongRuns(const QString &text, const QFontMetricsF &metrics, qreal limit)
{
    QString out;
    out.reserve(text.size() + text.size() / 16 + 1);
    Advances advances(metrics);
    const int n = text.size();
    int copied = 0;         // text before this is in out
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
        const qreal advance = advances.of(c, text, i, units);
        width += advance;
        if (wraps) {
            runWraps = true;
        } else if (!runWraps && width > limit && i > runStart) {
            // The word outgrows the line here: the rest goes on the next.
            out.append(text.midRef(copied, i - copied));
            out.append(QLatin1Char('\n'));
            copied = i;
            runStart = i;
            width = advance;
        }
        afterWrap = wraps;
        i += units;
    }
    out.append(text.midRef(copied));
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
    if (!m_strText.isEmpty() && widerThan(m_strText, metrics, limit)) {
        // Each change of the label lays its document out again: change only what differs.
        if (!m_labelText->wordWrap())
            m_labelText->setWordWrap(true);
        const QString shown = kvBreakLongRuns(m_strText, metrics, limit);
        m_labelText->setText(shown);
        // A width below nothing (no caller of the panel's gives one) is none.
        const int width = qMax(0, maxWidth);
        m_labelText->setFixedWidth(width);
        // A wrapped label's own size hint balances its lines narrower than it is.
        m_labelText->resize(width, wrappedLabelHeight(m_labelText, shown, width));
    } else {
        if (m_labelText->wordWrap())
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
