// UIOpacityWidget: a flat veil of one colour (opaque black unless set) painted at the given
// opacity over what lies beneath. paintOver() follows every paint, so a slot connected to it
// runs each time the veil repaints (the main window shows its settings dialog from it). GUI
// thread.
#ifndef JURISLINE_UI_WIDGETS_UIOPACITYWIDGET_H_
#define JURISLINE_UI_WIDGETS_UIOPACITYWIDGET_H_

#include <QColor>
#include <QWidget>

class UIOpacityWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)
public:
    explicit UIOpacityWidget(QWidget *parent = nullptr);

    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    QColor colour() const { return m_colour; }
    void setColour(const QColor &colour);

signals:
    void paintOver();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity = 1.0;
    QColor m_colour;
};

#endif // JURISLINE_UI_WIDGETS_UIOPACITYWIDGET_H_
