/*
 * Stopping the animation clears its flag but leaves the bar visible.
 */
#include "Jurisline/UI/KVStatusWidget.h"

KVStatusWidget::KVStatusWidget(QWidget *parent) : QWidget(parent) {}

void KVStatusWidget::startAnimation()
{
    show();
    m_bAnimating = true;
}
