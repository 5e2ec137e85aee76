/*
 * Stacks players handed over by the grid in a strip at the right of the primary screen, and opens
 * plain windows that cover a further screen. Players become children of the strip, which sizes
 * itself to their number.
 */
#include "Jurisline/UI/KVMeetingFloatWidget.h"

#include "Jurisline/UI/KVMeetingLayoutWidget.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
constexpr int kStripWidth = 272;
constexpr int kRowHeight = 153;
} // namespace

KVMeetingFloatWidget::KVMeetingFloatWidget(QWidget *parent) : QWidget(parent)
{
    attachTo();
}

void KVMeetingFloatWidget::attachTo()
{
    // Drops the parent given to the constructor, so no parent deletes the strip. Changing the
    // parent also hides a widget.
    setParent(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setStyleSheet(QStringLiteral("background:rgb(8,22,50);"));
    setFixedWidth(kStripWidth);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.right() - kStripWidth, area.top());
    }
}

void KVMeetingFloatWidget::setPlayers(QList<KVMeetingPlayer *> players)
{
    // Compares pointers and order, so the same players in another order are stacked again.
    if (players == m_lstItems)
        return;
    m_lstItems = players;
    for (KVMeetingPlayer *p : m_lstItems)
        p->setParent(this);
    layoutItems();
}

void KVMeetingFloatWidget::layoutItems()
{
    // Three players give 3 * 153 = 459 pixels; an empty strip keeps a height of 1.
    setFixedHeight(std::max(1, int(m_lstItems.size()) * kRowHeight));
    for (int i = 0; i < m_lstItems.size(); ++i) {
        KVMeetingPlayer *p = m_lstItems[i];
        p->setGeometry(0, i * kRowHeight, kStripWidth, kRowHeight);
        p->show();
        emit disableBgPlay(p->userInfo(), true);
    }
    if (!m_lstItems.isEmpty()) {
        show();
        raise();
    }
}

void KVMeetingFloatWidget::clearItems()
{
    // Forgets the pointers only: the players stay children of the strip until someone re-parents
    // them.
    m_lstItems.clear();
    hide();
}

void KVMeetingFloatWidget::setSpeaker(QString, QString strUser) { m_strSpeaker = strUser; }

MirrorLayoutEx::MirrorLayoutEx(int nScreen, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_nScreen(nScreen)
{
    setStyleSheet(QStringLiteral("background:rgb(8,22,50);"));
    const QList<QScreen *> screens = QGuiApplication::screens();
    // An index without a screen leaves the window at its default geometry.
    if (nScreen >= 0 && nScreen < screens.size())
        setGeometry(screens[nScreen]->geometry());
}
