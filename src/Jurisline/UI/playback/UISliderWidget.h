// UISliderWidget: the flat seek bar of recorded media. It keeps its value as a fraction of the
// maximum (seconds, never 0) and shows the time under the pointer as a tooltip. Media shorter
// than two seconds cannot be seeked. GUI thread.
#ifndef JURISLINE_UI_PLAYBACK_UISLIDERWIDGET_H_
#define JURISLINE_UI_PLAYBACK_UISLIDERWIDGET_H_

#include <QCursor>
#include <QString>
#include <QWidget>

// "hh:mm:ss" of a number of seconds (hours may take more digits).
QString uiSliderTimeText(int seconds);

class UISliderWidget : public QWidget {
    Q_OBJECT
public:
    explicit UISliderWidget(QWidget *parent = nullptr);
    ~UISliderWidget() override;

    void setValue(int value, bool force);
    void setMaximum(int maximum);
    int maximum() const { return m_maximum; }
    double position() const { return m_position; }
    bool isPressed() const { return m_pressed; }

signals:
    void valueChanged(double pos);
    void sliderPressed();
    void sliderMoved(double pos);
    void sliderReleased(int pos);

public slots:
    void moveTo(double pos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyFraction(double r);

    bool m_pressed = false;
    double m_position = 0.0;
    QCursor m_savedCursor;
    int m_maximum = 1;
};

#endif // JURISLINE_UI_PLAYBACK_UISLIDERWIDGET_H_
