// A bar of 24 small segments showing a sound level (0..65535): blue up to the level, grey
// beyond. The owner writes `level`; the bar repaints itself five times a second.
#ifndef JURISLINE_UI_WIDGETS_KVPROGRESSAUDIOCONTROL_H_
#define JURISLINE_UI_WIDGETS_KVPROGRESSAUDIOCONTROL_H_

#include <QRect>
#include <QVector>
#include <QWidget>

class KVProgressAudioControl : public QWidget {
    Q_OBJECT
public:
    explicit KVProgressAudioControl(QWidget *parent = nullptr);
    ~KVProgressAudioControl() override;

    quint16 level = 0;
    // The segments as laid out by the last tick (empty below 22 pixels of height).
    const QVector<QRect> &segments() const { return m_segments; }

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_timer = 0;
    QVector<QRect> m_segments;
};

#endif // JURISLINE_UI_WIDGETS_KVPROGRESSAUDIOCONTROL_H_
