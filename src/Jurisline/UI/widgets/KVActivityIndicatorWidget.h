// KVActivityIndicatorWidget: a "Loading..." line that hides itself after a delay. No window of
// the client creates one yet. GUI thread.
#ifndef JURISLINE_UI_WIDGETS_KVACTIVITYINDICATORWIDGET_H_
#define JURISLINE_UI_WIDGETS_KVACTIVITYINDICATORWIDGET_H_

#include <QWidget>

#include <memory>

namespace Ui {
class KVActivityIndicatorWidget;
}

class KVActivityIndicatorWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVActivityIndicatorWidget(QWidget *parent = nullptr);
    ~KVActivityIndicatorWidget() override;

    QString text() const;

public slots:
    // Stops a running hide delay and, when hideMSecs > 0, hides the widget after that long.
    void setHideMsecs(int hideMSecs = 3000);
    // Shows the widget with the text at once, then restarts the hide delay (0: stays shown).
    void setText(QString strText, int hideMSecs = 0);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    std::unique_ptr<Ui::KVActivityIndicatorWidget> ui;
    int m_hideTimer = 0;
    int m_hideMsecs = 3000;
};

#endif // JURISLINE_UI_WIDGETS_KVACTIVITYINDICATORWIDGET_H_
