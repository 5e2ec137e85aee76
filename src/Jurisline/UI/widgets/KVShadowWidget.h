// A white panel inside a soft shadow border drawn as concentric rings, darkest inside.
#ifndef JURISLINE_UI_WIDGETS_KVSHADOWWIDGET_H_
#define JURISLINE_UI_WIDGETS_KVSHADOWWIDGET_H_

#include <QColor>
#include <QWidget>

class KVShadowWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVShadowWidget(QWidget *parent = nullptr);

    // Each stores the value and repaints, only when it changes.
    void setShadowColor(QColor color);
    void setShadowWidth(int width);
    void setRadius(int radius);

    QColor shadowColor() const { return m_color; }
    int shadowWidth() const { return m_width; }
    int radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_width = 1;
    QColor m_color = QColor(112, 136, 155, 100);
    int m_radius = 0;
};

#endif // JURISLINE_UI_WIDGETS_KVSHADOWWIDGET_H_
