/*
 * Gathers reported chat lines as rows in a window that stays on top and can fade away. A new line
 * cancels any fade and countdown, then either shows the window or starts a fresh countdown if the
 * pointer is elsewhere. Leaving the window starts one too, and when it runs out an opacity fade
 * begins, whose end hides the window. The state shared by these steps is one timer id and the
 * window's opacity.
 */
#include "Jurisline/UI/chat/KVNotificationWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"
#include "ui_KVChatNotifyItem.h"
#include "ui_KVNotificationWidget.h"

#include <QCursor>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QTimerEvent>

namespace {

constexpr int kRowHeight = 70;

} // namespace

// ---- one row ----

KVChatNotifyItem::KVChatNotifyItem(QWidget *parent) : QWidget(parent), ui(new Ui::KVChatNotifyItem)
{
    ui->setupUi(this);
}

KVChatNotifyItem::~KVChatNotifyItem() = default;

void KVChatNotifyItem::setName(const QString &name) { ui->labelName->setText(name); }

void KVChatNotifyItem::setContent(const QString &content) { ui->labelContent->setText(content); }

QString KVChatNotifyItem::name() const { return ui->labelName->text(); }

QString KVChatNotifyItem::content() const { return ui->labelContent->text(); }

// ---- the pop-up ----

KVNotificationWidget::KVNotificationWidget(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui(new Ui::KVNotificationWidget), m_animation(new QPropertyAnimation(this, "windowOpacity", this))
{
    qRegisterMetaType<KVChatContentInfo>("KVChatContentInfo");
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    // Keeps the pop-up from taking the keyboard focus while the user types elsewhere.
    setAttribute(Qt::WA_ShowWithoutActivating);
    ui->titleBar->setAttribute(Qt::WA_StyledBackground);
    m_animation->setStartValue(1.0);
    m_animation->setEndValue(0.0);
    // Reached when the fade runs to its end, not when stopFade breaks it off. Opacity is restored
    // after hiding, so the window does not flash and is visible when next shown.
    connect(m_animation, &QPropertyAnimation::finished, this, [this]() {
        hide();
        setWindowOpacity(1.0);
    });
    connect(ui->listWidget, &QListWidget::itemClicked, this, &KVNotificationWidget::itemClicked);
    connect(ui->toolButtonClose, &QToolButton::clicked, this, [this]() {
        stopCloseCountdown();
        stopFade();
        hide();
    });
}

KVNotificationWidget::~KVNotificationWidget() = default;

QString KVNotificationWidget::title() const { return ui->labelTitle->text(); }

QListWidget *KVNotificationWidget::list() const { return ui->listWidget; }

bool KVNotificationWidget::isFading() const { return m_animation->state() == QAbstractAnimation::Running; }

void KVNotificationWidget::stopFade()
{
    // Stopping leaves the opacity at whatever value the fade had reached, so it is set back by
    // hand.
    m_animation->stop();
    setWindowOpacity(1.0);
}

void KVNotificationWidget::stopCloseCountdown()
{
    // 0 means no countdown is running; startTimer does not give that id to a running timer.
    if (m_nCloseTimerId != 0) {
        killTimer(m_nCloseTimerId);
        m_nCloseTimerId = 0;
    }
}

void KVNotificationWidget::startCloseCountdown()
{
    // At most one timer runs, and each start counts the full interval again.
    stopCloseCountdown();
    m_nCloseTimerId = startTimer(kvIntervalMs(KVInterval::ChatNotifyClose), Qt::CoarseTimer);
}

void KVNotificationWidget::showChatNotify(const KVChatContentInfo &content)
{
    stopFade();
    stopCloseCountdown();
    ui->labelTitle->setText(tr("receive message from %1").arg(content.strFromUserName));

    QListWidget *list = ui->listWidget;
    // The oldest rows go first, leaving room for the new one within the limit.
    while (list->count() >= kKVChatNotifyMaxRows)
        delete list->takeItem(0); // its row widget goes with it
    auto *item = new QListWidgetItem;
    item->setSizeHint(QSize(0, kRowHeight));
    // The whole line travels with the row, so a click handler can tell who sent it and in which
    // kind of conversation.
    item->setData(Qt::UserRole, QVariant::fromValue(content));
    list->addItem(item);
    auto *row = new KVChatNotifyItem;
    row->setName(content.strFromUserName);
    row->setContent(QString::fromUtf8(content.strContent));
    list->setItemWidget(item, row);
    list->scrollToItem(item);

    // A pointer already inside sends no new enter event, so its position is checked before a
    // countdown starts.
    if (isHidden()) {
        moveToBottomRight(this);
        show();
    } else if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
        startCloseCountdown();
    }
}

void KVNotificationWidget::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_nCloseTimerId) {
        QWidget::timerEvent(event);
        return;
    }
    // Qt timers repeat; stopping it here makes the countdown fire once.
    stopCloseCountdown();
    m_animation->setDuration(kvIntervalMs(KVInterval::ChatNotifyFade));
    m_animation->start();
}

void KVNotificationWidget::enterEvent(QEvent *event)
{
    // The reader is looking at it: it stays.
    stopCloseCountdown();
    stopFade();
    QWidget::enterEvent(event);
}

void KVNotificationWidget::leaveEvent(QEvent *event)
{
    // Hiding the window under the pointer can also bring a leave event, and a hidden window needs
    // no countdown.
    if (isVisible())
        startCloseCountdown();
    QWidget::leaveEvent(event);
}
