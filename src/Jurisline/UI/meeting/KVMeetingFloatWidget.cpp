/*
 * Shows a sliding window of equal-height player rows over a list handed in through setPlayers.
 * layoutItems sizes the strip and clamps the first row, then placeRows positions the players and
 * signals which may draw while out of view; scrolling only shifts the first index and calls
 * placeRows again. The number of rows that fit is worked out in attachTo, so attachTo has to run
 * again after a new margin, and after clearItems, which zeroes that number. Separately, setSpeaker
 * records who spoke and a timer rebuilds the title from those records.
 */
#include "Jurisline/UI/meeting/KVMeetingFloatWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "ui_KVMeetingFloatWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QStringList>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr int kStripWidth = 272;
// The cursor counts as on the screen only this far inside its available area.
constexpr int kDragInset = 4;
// Room the title keeps for its three buttons.
constexpr int kTitleButtonsWidth = 80;
const Qt::WindowFlags kTopFlags = Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

// One icon carries both pictures: Qt draws the Active one for a hovered auto-raise button, so no
// hover events are handled here.
void setToolIcon(QToolButton *button, const QString &normal, const QString &active)
{
    QIcon icon;
    icon.addFile(normal, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(active, QSize(), QIcon::Active, QIcon::Off);
    button->setIcon(icon);
}

} // namespace

KVMeetingFloatWidget::KVMeetingFloatWidget(QWidget *parent) : QWidget(parent), ui(new Ui::KVMeetingFloatWidget)
{
    ui->setupUi(this);
    attachTo();
    // Height 0 is a placeholder until layoutItems or a collapse sets the real one; the width stays
    // fixed from here on.
    setFixedSize(kStripWidth, 0);
    connect(ui->toolArrowUp, &QToolButton::clicked, this, &KVMeetingFloatWidget::scrollUpItem);
    connect(ui->toolArrowDown, &QToolButton::clicked, this, &KVMeetingFloatWidget::scrollDownItem);
    connect(ui->toolMinNormal, &QToolButton::clicked, this, &KVMeetingFloatWidget::showMinimizedNormal);
    m_mapSpeakers.clear();
    m_nTimerId = startTimer(kvIntervalMs(KVInterval::SpeakerTitleTick), Qt::CoarseTimer);
}

// Frees only the struct of pointers; the form's widgets go as Qt children. A player still parented
// to the strip would be destroyed with it too, so players have to be moved to another parent
// first.
KVMeetingFloatWidget::~KVMeetingFloatWidget() { delete ui; }

QRect KVMeetingFloatWidget::screenBounds() const
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen the empty rectangle has width and height 0, so callers can
    // calculate with it unchecked.
    return screen ? screen->availableGeometry() : QRect();
}

// The form fixes the title's height; its geometry is only laid out once the strip shows.
int KVMeetingFloatWidget::titleHeight() const { return ui->widgetTitle->minimumHeight(); }

// isHidden is true only after an explicit hide, whereas isVisible would also be false while the
// strip itself is not shown.
bool KVMeetingFloatWidget::isCollapsed() const { return ui->scrollWidget->isHidden(); }

QString KVMeetingFloatWidget::titleText() const { return ui->labTitle->text(); }

void KVMeetingFloatWidget::attachTo()
{
    // Qt hides a widget whose parent or flags are set this way; layoutItems shows it again once
    // there are players.
    setParent(nullptr, kTopFlags);
    const QRect bounds = screenBounds();
    if (m_bAllPlayers)
        move(70, 40);
    else
        move(bounds.width() - m_nMargin - width(), 100);
    // Integer division drops a partly fitting row: 1040 px of height, no margin and a 30 px title
    // leave 1010 / 154 = 6 rows.
    m_nVisibleItems = (bounds.height() - 2 * m_nMargin - titleHeight()) / m_nItemHeight;
    setAttribute(Qt::WA_WState_WindowOpacitySet);
    setWindowOpacity(0.99);
}

void KVMeetingFloatWidget::setPlayers(QList<KVMeetingPlayer *> players)
{
    bool changed = false;
    // Runs backwards so that a removal does not shift the entries still to be checked. Players
    // dropped here are neither hidden nor re-parented.
    for (int i = m_lstItems.size() - 1; i >= 0; --i) {
        if (!players.contains(m_lstItems[i])) {
            m_lstItems.removeAt(i);
            changed = true;
        }
    }
    // The size alone would miss a replacement: going from A, B to A, C keeps two entries, but
    // removing B has set changed.
    if (players.size() == m_lstItems.size() && !changed)
        return;
    m_lstItems = players;
    for (KVMeetingPlayer *p : m_lstItems) {
        if (p)
            p->setParent(this);
    }
    layoutItems();
}

void KVMeetingFloatWidget::layoutItems()
{
    const QRect bounds = screenBounds();
    const int title = titleHeight();
    const int rows = std::min(int(m_lstItems.size()), m_nVisibleItems);
    // Collapsed, the strip is just its title; otherwise three players that fit give title + 462.
    setFixedHeight(ui->scrollWidget->isHidden() ? title : title + m_nItemHeight * rows);
    if (y() > bounds.height() - m_nMargin)
        move(x(), bounds.height() - m_nMargin);
    if (m_lstItems.isEmpty()) {
        setFixedHeight(title);
    } else {
        show();
        raise();
    }
    if (m_lstItems.size() <= m_nVisibleItems) {
        m_nFirstItem = 0;
    } else {
        // Pulls the view back after the list has shrunk, so that no empty rows follow the last
        // player: with 10 players, 6 rows and first index 5, 5 + 6 > 10 moves it to 4.
        while (m_nFirstItem > 0 && m_nFirstItem + m_nVisibleItems > m_lstItems.size())
            --m_nFirstItem;
    }
    for (KVMeetingPlayer *p : m_lstItems) {
        if (p && p->isValid())
            p->setTranscodingLevel(2);
    }
    // Comes last because it relies on the first index corrected above.
    placeRows();
}

// With 10 players, 6 rows and first index 2, players 2 to 7 are shown, 1 and 8 are hidden but
// signalled true, and 0 and 9 are signalled false. Player 4 then sits at title + 2 * 154. A null
// or invalid player is skipped but still takes up its slot.
void KVMeetingFloatWidget::placeRows()
{
    const int title = titleHeight();
    for (int i = 0; i < m_lstItems.size(); ++i) {
        KVMeetingPlayer *p = m_lstItems[i];
        if (!p || !p->isValid())
            continue;
        if (i >= m_nFirstItem && i < m_nFirstItem + m_nVisibleItems) {
            p->setGeometry(0, title + (i - m_nFirstItem) * m_nItemHeight, width(), m_nItemHeight);
            p->show();
            emit disableBgPlay(p->m_userInfo, true);
        } else if (i == m_nFirstItem - 1 || i == m_nFirstItem + m_nVisibleItems) {
            p->hide();
            emit disableBgPlay(p->m_userInfo, true);
        } else {
            p->hide();
            emit disableBgPlay(p->m_userInfo, false);
        }
    }
}

void KVMeetingFloatWidget::clearItems()
{
    m_nVisibleItems = 0;
    m_nFirstItem = 0;
    m_lstItems.clear();
    hide();
}

// Moves the rows up, so the first index grows. With 10 players and 6 rows it stops at 4; a step
// past that is undone and returns without placing rows or emitting signals again.
void KVMeetingFloatWidget::scrollUpItem()
{
    const int count = m_lstItems.size();
    if (count <= m_nVisibleItems)
        return;
    ++m_nFirstItem;
    if (m_nFirstItem > count - m_nVisibleItems) {
        m_nFirstItem = count - m_nVisibleItems;
        return;
    }
    placeRows();
}

void KVMeetingFloatWidget::scrollDownItem()
{
    if (m_lstItems.size() <= m_nVisibleItems)
        return;
    --m_nFirstItem;
    if (m_nFirstItem < 0) {
        m_nFirstItem = 0;
        return;
    }
    placeRows();
}

void KVMeetingFloatWidget::showMinimizedNormal()
{
    if (!ui->scrollWidget->isHidden()) {
        setToolIcon(ui->toolMinNormal, QStringLiteral(":/Image/normal_2.png"), QStringLiteral(":/Image/normal_2_hover.png"));
        // The players are children of the strip, not of scrollWidget, so it is the reduced height
        // that cuts them off; their geometry stays as it was.
        ui->scrollWidget->hide();
        setFixedHeight(titleHeight());
    } else {
        setToolIcon(ui->toolMinNormal, QStringLiteral(":/Image/min_2.png"), QStringLiteral(":/Image/min_2_hover.png"));
        // Has to come before layoutItems, which reads this hidden state to choose between the
        // title height and the full height.
        ui->scrollWidget->show();
        layoutItems();
    }
}

void KVMeetingFloatWidget::setSpeaker(QString strUserID, QString strUser)
{
    if (strUserID.isEmpty())
        return;
    // Creates the entry on first use and refreshes it later, so a user appears once however often
    // they speak. Entries are not removed; showSpeaker skips those that are too old.
    Speaker &speaker = m_mapSpeakers[strUserID];
    speaker.strName = strUser;
    speaker.strUserID = strUserID;
    speaker.nTime = QDateTime::currentMSecsSinceEpoch();
}

void KVMeetingFloatWidget::showSpeaker()
{
    // Milliseconds rather than whole seconds, so that the window can be shrunk with the
    // client's intervals.
    const qint64 since = QDateTime::currentMSecsSinceEpoch() - kvIntervalMs(KVInterval::SpeakerTitleKeep);
    QStringList names;
    // The map is sorted by user ID, so the names come in that order and not in the order of
    // speaking.
    for (const Speaker &speaker : qAsConst(m_mapSpeakers)) {
        if (speaker.nTime > since)
            names << speaker.strName;
    }
    QString text = names.join(QStringLiteral("、"));
    if (!text.isEmpty()) {
        text += tr("to speak");
        const QFontMetrics metrics(ui->labTitle->font());
        // 272 - 80 leaves 192 px for the text.
        const int room = width() - kTitleButtonsWidth;
        if (metrics.horizontalAdvance(text) > room)
            text = metrics.elidedText(text, Qt::ElideRight, room);
    }
    ui->labTitle->setText(text);
}

void KVMeetingFloatWidget::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_nTimerId) {
        showSpeaker();
        return;
    }
    QWidget::timerEvent(event);
}

void KVMeetingFloatWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !isMaximized()) {
        m_bDragging = true;
        // Kept in the strip's own coordinates, so that mouseMoveEvent can put the same point back
        // under the cursor.
        m_ptPress = event->pos();
    }
    QWidget::mousePressEvent(event);
}

void KVMeetingFloatWidget::mouseReleaseEvent(QMouseEvent *event)
{
    m_bDragging = false;
    QWidget::mouseReleaseEvent(event);
}

void KVMeetingFloatWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QRect bounds = screenBounds();
    if ((event->buttons() & Qt::LeftButton) && m_bDragging &&
        bounds.adjusted(kDragInset, kDragInset, -kDragInset, -kDragInset).contains(event->globalPos())) {
        const QPoint target = event->pos() + pos() - m_ptPress;
        if (target.manhattanLength() > QApplication::startDragDistance()) {
            // On a 1920 px wide area with margin 10, x is held between 10 and 1920 - 10 - 272 =
            // 1638. The outer max lets the near margin win when the strip is larger than the room
            // left.
            const int nx = std::max(m_nMargin, std::min(target.x(), bounds.width() - m_nMargin - width()));
            const int ny = std::max(m_nMargin, std::min(target.y(), bounds.height() - m_nMargin - height()));
            move(nx, ny);
        }
    }
    QWidget::mouseMoveEvent(event);
}

void KVMeetingFloatWidget::wheelEvent(QWheelEvent *event)
{
    // angleDelta counts eighths of a degree, so a usual 15 degree notch of 120 gives 1. Only the
    // sign is used: one event moves one row at most.
    const double steps = event->angleDelta().y() * 0.125 / 15;
    if (steps > 0)
        scrollUpItem();
    else
        scrollDownItem();
    event->accept();
}

void KVMeetingFloatWidget::closeEvent(QCloseEvent *event)
{
    if (m_nTimerId != -1) {
        killTimer(m_nTimerId);
        // Marks the timer as gone, so a second close does not kill it again. hide() sends no close
        // event, so clearItems leaves the title timer running.
        m_nTimerId = -1;
    }
    QWidget::closeEvent(event);
}

void KVMeetingFloatWidget::showEvent(QShowEvent *event)
{
    setAttribute(Qt::WA_Mapped);
    QWidget::showEvent(event);
}
