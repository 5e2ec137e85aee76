// KVStatusWidget: the status bar over the meeting window's transcript. Stand-in of the
// transcript panel: it keeps the text, the moderator flag and whether its animation runs
// (startAnimation shows the bar), and declares the automatic-mode switch's signal. Made by the
// meeting window's form. GUI thread.
#ifndef JURISLINE_UI_KVSTATUSWIDGET_H_
#define JURISLINE_UI_KVSTATUSWIDGET_H_

#include <QString>
#include <QWidget>

class KVStatusWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVStatusWidget(QWidget *parent = nullptr);

    void startAnimation();
    void stopAnimation() { m_bAnimating = false; }
    bool isAnimating() const { return m_bAnimating; }
    void setText(const QString &text) { m_strText = text; }
    QString text() const { return m_strText; }
    void setModerator(bool moderator) { m_bModerator = moderator; }
    bool isModerator() const { return m_bModerator; }

signals:
    void sigChecked(bool bCheck);

private:
    bool m_bAnimating = false;
    QString m_strText;
    bool m_bModerator = true;
};

#endif // JURISLINE_UI_KVSTATUSWIDGET_H_
