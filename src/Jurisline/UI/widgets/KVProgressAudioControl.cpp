/*
 * Draws a sound level as a row of segments. Each timer tick lays the segments out for the current
 * height and asks for a repaint, which colours them against a rising threshold. The level is a
 * plain field without a setter, so writing it triggers no repaint by itself.
 */
#include "Jurisline/UI/widgets/KVProgressAudioControl.h"

#include "Jurisline/KVIntervals.h"

#include <QPainter>
#include <QTimerEvent>

KVProgressAudioControl::KVProgressAudioControl(QWidget *parent) : QWidget(parent)
{
    m_timer = startTimer(kvIntervalMs(KVInterval::AudioLevelRefresh), Qt::CoarseTimer);
}

KVProgressAudioControl::~KVProgressAudioControl()
{
    if (m_timer)
        killTimer(m_timer);
}

void KVProgressAudioControl::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer) {
        QWidget::timerEvent(event);
        return;
    }
    m_segments.clear();
    if (height() >= 22) {
        const int y = (height() - 20) / 2;
        // x runs 1, 9, ... 185, which gives 24 segments, each 4 wide with a gap of 4.
        for (int x = 1; x < 193; x += 8)
            m_segments.append(QRect(x, y, 4, 20));
    }
    update();
}

void KVProgressAudioControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor blue(37, 127, 254);
    const QColor grey(193, 193, 193);
    p.setPen(blue);
    p.setBrush(blue);
    bool past = false;
    unsigned threshold = 2700;
    for (const QRect &segment : m_segments) {
        // A segment is blue only when the level exceeds its threshold: 5400 lights one segment,
        // 5401 two, and anything above 64800 all 24.
        if (!past && level <= threshold) {
            past = true;
            p.setPen(grey);
            p.setBrush(grey);
        }
        p.drawRect(segment);
        threshold += 2700;
    }
}
