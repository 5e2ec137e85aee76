// UIActivityIndicator: a busy spinner of twelve rounded spokes fading around a circle. It
// paints only while its timer runs. GUI thread.
#ifndef JURISLINE_UI_WIDGETS_UIACTIVITYINDICATOR_H_
#define JURISLINE_UI_WIDGETS_UIACTIVITYINDICATOR_H_

#include <QColor>
#include <QWidget>

// The spoke layout for a square of the given side; painting draws from it.
struct UISpinnerGeometry {
    int outerRadius = 0;
    int innerRadius = 0;
    int spokeLength = 0;
    int spokeWidth = 0;
    int cornerRadius = 0;
};
UISpinnerGeometry uiSpinnerGeometry(int side);

class UIActivityIndicator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int delay READ animationDelay WRITE setAnimationDelay)
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    explicit UIActivityIndicator(QWidget *parent = nullptr);
    ~UIActivityIndicator() override;

    int animationDelay() const { return m_delay; }
    int angle() const { return m_angle; }
    bool isAnimated() const { return m_timerId != -1; }
    QColor color() const { return m_color; }

    QSize sizeHint() const override;
    int heightForWidth(int w) const override;

public slots:
    void setAnimationDelay(int delay);
    void setColor(QColor color);
    void startAnimation();
    void stopAnimation();

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_angle = 0;
    int m_timerId = -1;
    int m_delay = 40;
    QColor m_color = Qt::white;
};

#endif // JURISLINE_UI_WIDGETS_UIACTIVITYINDICATOR_H_
