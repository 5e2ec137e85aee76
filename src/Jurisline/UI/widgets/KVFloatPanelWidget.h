// KVFloatPanelWidget: a scroll area between two scroll buttons, for panels that float over a
// window and show no scroll bar of their own. The buttons scroll by one step of the vertical
// bar; scrollChanged and scrollRangeChanged report the bar's value and range as they change.
// No window of the client creates one yet. GUI thread.
#ifndef JURISLINE_UI_WIDGETS_KVFLOATPANELWIDGET_H_
#define JURISLINE_UI_WIDGETS_KVFLOATPANELWIDGET_H_

#include <QWidget>

class QScrollArea;
class QToolButton;

class KVFloatPanelWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVFloatPanelWidget(QWidget *parent = nullptr);

    // The panel's content; the panel takes ownership.
    void setWidget(QWidget *content);
    QScrollArea *scrollArea() const { return m_scrollArea; }

public slots:
    // Moves the vertical bar by dy (the bar keeps the value inside its range).
    void scrollDy(int dy);

signals:
    void scrollChanged(int value);
    void scrollRangeChanged(int min, int max);

private:
    QToolButton *m_upButton;
    QScrollArea *m_scrollArea;
    QToolButton *m_downButton;
};

#endif // JURISLINE_UI_WIDGETS_KVFLOATPANELWIDGET_H_
