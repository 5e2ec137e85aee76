/*
 * Lays out, paints and hands over one transcript line. updateLayout measures the texts, stores the
 * rectangles that paintEvent later draws into, and places the child button or label. Hovering and
 * handing over change a flag and go through relayout, which lays the line out again and then tells
 * the list, so that the rows below move. setText does neither, so its caller has to run
 * updateLayout and the list's lineChanged afterwards.
 */
#include "Jurisline/UI/meeting/KVSpeechTranscriberWidget.h"

#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/SDK/KVSdkMessages.h"
#include "Jurisline/UI/meeting/KVTranscriberListWidget.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTextOption>

namespace {

// Shared by the constructor and paintEvent: updateLayout measures with the widget's font, so text
// painted in a different one would no longer fit the measured rectangles.
QFont lineFont()
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(12);
    return font;
}

const char kButtonStyle[] =
    "QPushButton{border-radius:2px;border:1px solid rgba(101, 152, 255, 1);text-align:center;"
    "background-color:white;color:rgb(70,135,255);font-size:12px;}"
    "QPushButton:hover,QPushButton:pressed{background-color:rgb(236,243,255);"
    "border:1px solid rgba(101, 152, 255, 1);}";

} // namespace

// Without a parent list the line has no list to notify and never enters the hovered state. For
// nWidth 300 the widget is fixed at 294 pixels, while rowSize() reports a width of 296.
KVSpeechTranscriberWidget::KVSpeechTranscriberWidget(const QString &strHeadImagePath, const QString &strName,
                                                     const QString &strRole, const QString &strText, int nWidth,
                                                     int nIndex, KVTranscriberListWidget *parent, bool bControllable)
    : QWidget(parent ? parent->viewport() : nullptr), m_nIndex(nIndex), m_strName(strName), m_strHeadImagePath(strHeadImagePath), m_strRole(strRole),
      m_strText(strText), m_bControllable(bControllable), m_pList(parent)
{
    m_strButtonText = tr("Transcribed");
    m_strLabelText = tr("Manual");
    setFont(lineFont());
    setFixedWidth(nWidth - 6);
    // The format comes from the content; a path that does not load leaves an empty 30 x 30 place.
    if (!strHeadImagePath.isEmpty()) {
        QImageReader reader(strHeadImagePath);
        reader.setDecideFormatFromContent(true);
        m_headImage = QPixmap::fromImage(reader.read());
    }
    m_pHeadLabel = new QLabel(this);
    m_pHeadLabel->setStyleSheet(QStringLiteral("border-radius:15px;"));
    m_pHeadLabel->setScaledContents(true);
    if (!m_headImage.isNull())
        m_pHeadLabel->setPixmap(m_headImage.scaled(30, 30, Qt::KeepAspectRatio, Qt::FastTransformation));
    updateLayout(nWidth);
    // Hovering starts in mouseMoveEvent, which without tracking would arrive only while a mouse
    // button is held.
    setMouseTracking(true);
}

// The button and the label are made when a line first needs them: most lines of a long hearing
// never show either, and a style sheet per widget is what a line costs most.
QPushButton *KVSpeechTranscriberWidget::ensureButton()
{
    if (!m_pButton) {
        m_pButton = new QPushButton(m_strButtonText, this);
        m_pButton->setStyleSheet(QString::fromLatin1(kButtonStyle));
        m_pButton->hide();
        connect(m_pButton, &QPushButton::clicked, this, &KVSpeechTranscriberWidget::onClick);
    }
    return m_pButton;
}

QLabel *KVSpeechTranscriberWidget::ensureLabel()
{
    if (!m_pLabel) {
        m_pLabel = new QLabel(m_strLabelText, this);
        m_pLabel->setStyleSheet(QStringLiteral("color:rgb(153,153,153);font-size:12px;"));
        m_pLabel->hide();
    }
    return m_pLabel;
}

void KVSpeechTranscriberWidget::setText(const QString &strText)
{
    // Whole seconds since the epoch as decimal text; onClick sends it, and a line whose text was
    // never replaced sends it empty.
    m_strTimestamp = QString::number(QDateTime::currentSecsSinceEpoch());
    m_strText = strText;
}

QSize KVSpeechTranscriberWidget::updateLayout(int nWidth)
{
    const int w = nWidth - 4;
    m_nWidth = w;
    const QFontMetrics fm(font());
    const int l = int(QFontMetricsF(font()).height());
    const int n = fm.horizontalAdvance(m_strName);
    const int t = fm.horizontalAdvance(m_strText);
    const int b = fm.horizontalAdvance(m_strButtonText) + 8;
    const int m = fm.horizontalAdvance(m_strLabelText) + 2;
    // Rows of 148 pixels by integer division, plus one: with a 16 pixel line height, a 300 pixel
    // text gets 300 / 148 + 1 = 3 rows, 48 pixels. An empty text still gets one row.
    const int h = (t / 148 + 1) * l;

    m_rcHead = QRect(9, 10, 30, 30);
    m_rcName = QRect(47, 20, n + 10, l);
    m_rcRole = QRect(n + 47, 20, w - n - 60, l);
    m_rcText = QRect(46, l + 29, 148, h);
    m_rcButton = QRect(w - b - 9, h + l + 36, b, 24);
    m_rcLabel = QRect(w - m - 15, l + 30 + h, m, 11);

    int height = l + 29 + h;
    // With l = 16 and h = 48 the plain height is 93; a sent line takes 125 for the label, a
    // hovered one 144 for the button. Sent is tested first, here and below, so hovering a sent
    // line does not bring the button back.
    if (m_bControllable) {
        if (m_bSent)
            height = l + 30 + h + 31;
        else if (m_bHovered)
            height = h + l + 36 + 44;
    }
    m_rcBubble = QRect(0, 2, w, (m_bControllable && (m_bSent || m_bHovered)) ? height - 11 : height);

    m_pHeadLabel->setGeometry(m_rcHead);
    m_pHeadLabel->show();
    if (m_bControllable && m_bSent) {
        if (m_pButton)
            m_pButton->hide();
        ensureLabel()->setText(m_strLabelText);
        m_pLabel->setGeometry(m_rcLabel);
        m_pLabel->show();
        // m_bSent is public and can be set without a layout; paintEvent waits for this flag before
        // it draws the sent outline.
        m_bNotLaidOutAsSent = false;
    } else if (m_bControllable && m_bHovered) {
        if (m_pLabel)
            m_pLabel->hide();
        ensureButton()->setText(m_strButtonText);
        m_pButton->setGeometry(m_rcButton);
        m_pButton->show();
    } else if (m_pButton) {
        m_pButton->hide();
    }
    m_nHeight = height;
    resize(width(), height);
    return QSize(w, height);
}

void KVSpeechTranscriberWidget::relayout()
{
    // m_nWidth is already 4 less than the width passed in, so adding 4 keeps repeated layouts from
    // shrinking the line. The list comes after, because lineChanged reads the new rowSize().
    updateLayout(m_nWidth + 4);
    if (m_pList)
        m_pList->lineChanged(this);
    update();
}

void KVSpeechTranscriberWidget::onClick()
{
    // A second call (a click queued before the button hid, or the window's automatic hand-over)
    // would give the court's page the same sentence twice.
    if (m_bSent)
        return;
    const QJsonObject inner{{QStringLiteral("serviceCode"), m_strServiceCode},
                            {QStringLiteral("userDomainCode"), m_strUserDomainCode},
                            {QStringLiteral("userCode"), m_strUserCode},
                            {QStringLiteral("msgID"), m_nIndex},
                            {QStringLiteral("timestamp"), m_strTimestamp},
                            {QStringLiteral("msg"), m_strText}};
    // The inner object travels as a JSON string inside msg, not as a nested object, so the
    // receiver has to parse twice.
    const QJsonObject message{{QStringLiteral("req"), KVPageMsg::kSpeechTranscript},
                              {QStringLiteral("sessionID"), currentPlaySession()},
                              {QStringLiteral("msg"), QString::fromUtf8(QJsonDocument(inner).toJson())}};
    emit sigSpeechTranscriberToJs(QString::fromUtf8(QJsonDocument(message).toJson()));
    m_bSent = true;
    relayout();
}

QString KVSpeechTranscriberWidget::roleLabel(const QString &strRole)
{
    return strRole.isEmpty() ? QStringLiteral(":") : QStringLiteral("(%1):").arg(strRole);
}

void KVSpeechTranscriberWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    if (m_bControllable) {
        if (m_bSent && !m_bNotLaidOutAsSent) {
            p.setPen(QPen(QColor(204, 204, 204), 1));
            p.drawRoundedRect(m_rcBubble, 5, 5);
        } else if (m_bHovered) {
            p.setPen(QPen(QColor(0, 0, 0, 76), 1));
            p.drawRoundedRect(m_rcBubble, 5, 5);
        }
    }
    p.setFont(lineFont());
    p.setPen(QColor(142, 147, 153));
    p.drawText(m_rcName, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_strName);
    p.setPen(QColor(21, 137, 255));
    p.drawText(m_rcRole, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, roleLabel(m_strRole));
    p.setPen(QColor(85, 85, 85));
    QTextOption wrap(Qt::AlignLeft | Qt::AlignVCenter);
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    p.drawText(QRectF(m_rcText), m_strText, wrap);
}

void KVSpeechTranscriberWidget::mouseMoveEvent(QMouseEvent *event)
{
    // The test of m_bHovered limits the new layout to the first move over the line. In automatic
    // mode hovering does not offer the button.
    if (!m_bHovered && m_pList && !m_pList->isAutoMode()) {
        m_bHovered = true;
        relayout();
    }
    QWidget::mouseMoveEvent(event);
}

void KVSpeechTranscriberWidget::leaveEvent(QEvent *event)
{
    // The mode is not tested here, so a line hovered before automatic mode came on still loses its
    // button. Moving onto the button is no leave event for its parent in Qt, so the button stays
    // clickable.
    if (m_bHovered) {
        m_bHovered = false;
        relayout();
    }
    QWidget::leaveEvent(event);
}
