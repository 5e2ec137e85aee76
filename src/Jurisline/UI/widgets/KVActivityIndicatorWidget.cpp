/*
 * Shows a line of text and hides itself through a single one-shot delay, whose timer id is 0 while
 * none is running.
 */
#include "Jurisline/UI/widgets/KVActivityIndicatorWidget.h"

#include "Jurisline/KVIntervals.h"
#include "ui_KVActivityIndicatorWidget.h"

#include <QTimerEvent>

KVActivityIndicatorWidget::KVActivityIndicatorWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::KVActivityIndicatorWidget)
{
    ui->setupUi(this);
}

KVActivityIndicatorWidget::~KVActivityIndicatorWidget() = default;

QString KVActivityIndicatorWidget::text() const { return ui->labelText->text(); }

void KVActivityIndicatorWidget::setHideMsecs(int hideMSecs)
{
    // Without this, an earlier delay could hide a newer text too soon.
    if (m_hideTimer != 0)
        killTimer(m_hideTimer);
    m_hideTimer = 0;
    m_hideMsecs = hideMSecs;
    if (hideMSecs > 0)
        m_hideTimer = startTimer(kvScaledMs(hideMSecs), Qt::CoarseTimer);
}

void KVActivityIndicatorWidget::setText(QString strText, int hideMSecs)
{
    show();
    ui->labelText->setText(strText);
    // Paints immediately, so the text appears even if the caller then keeps the GUI thread busy.
    ui->labelText->repaint();
    setHideMsecs(hideMSecs);
}

void KVActivityIndicatorWidget::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_hideTimer || m_hideTimer == 0) {
        QWidget::timerEvent(event);
        return;
    }
    // Qt timers repeat until killed.
    killTimer(m_hideTimer);
    m_hideTimer = 0;
    hide();
}
