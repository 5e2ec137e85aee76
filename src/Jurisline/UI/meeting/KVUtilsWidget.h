// The translucent overlay the meeting window lays over its video: a red frame (1), the "start
// record" (2) and "end record" (3) bubbles, the "recording..." badge (4) and the watermark of
// the logged-in user's name and mobile number (5). It paints only while shown and not
// suppressed; with auto-hide the bubble goes 3000 ms after the call that started the timer.
// While it paints nothing its X window has an empty shape: a translucent window is blended only
// by a compositor or a reparenting window manager, and on a bare X server an unblended one would
// cover the tiles under it with black. The shape follows the X window on every exposure: the
// platform makes a top-level's X window anew when it is shown after a change of its stays-on-top
// hint (the meeting window's full screen), after the widget's own show event.
#ifndef JURISLINE_UI_MEETING_KVUTILSWIDGET_H_
#define JURISLINE_UI_MEETING_KVUTILSWIDGET_H_

#include <QPixmap>
#include <QRect>
#include <QWidget>

class KVUtilsWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVUtilsWidget(QWidget *parent = nullptr);
    ~KVUtilsWidget() override;

    void setRecordStatus(int status, int x, int y, int w, int h, bool show, bool autoHide);
    void updateStatusText(int x, int y, int w, int h);
    void setSuppressed();
    void clearSuppressed();

    int status() const { return m_status; }
    bool isShown() const { return m_shown; }
    bool isSuppressed() const { return m_suppressed; }
    // The overlay's geometry for a status and a target rectangle (unchanged for other statuses).
    QRect geometryFor(int status, const QRect &target) const;
    // The watermark's cell size for a text of n characters.
    static int watermarkCell(int n);

signals:
    void sigUpdate();
    void sigVisible(bool bEnable);

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString statusText(int status) const;
    // The width the status text may take from x = left on.
    qreal textRoom(int left, int advance) const;
    bool paintsSomething() const { return m_shown && !m_suppressed && m_status >= 1 && m_status <= 5; }
    // Repaints and gives the X window the shape of what it paints now (all or nothing).
    void refresh();
    void reshape();

    int m_status = 2;
    bool m_shown = false;
    bool m_suppressed = false;
    bool m_autoHide = false;
    int m_hideTimer = -1;
    bool m_connected = false;
    QPixmap m_recordIcon;
};

#endif // JURISLINE_UI_MEETING_KVUTILSWIDGET_H_
