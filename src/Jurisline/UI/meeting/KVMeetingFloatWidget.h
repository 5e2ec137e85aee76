// KVMeetingFloatWidget, the floating strip that carries meeting players outside the meeting
// window: a frameless, always-on-top column of participant
// rows at the top right of the primary screen while the meeting window uses the floating
// layout. Only the rows that fit on the screen are shown; the rows next to them keep drawing so
// that a scroll shows a picture at once, the others pause (disableBgPlay). The title names who
// spoke in the last seconds; the strip collapses to its title and can be dragged, always kept
// its margin inside the screen's available area. It does not own its players: they stay in the
// layout widget's lists and are only re-parented here.
//
// GUI thread only.
#ifndef JURISLINE_UI_MEETING_KVMEETINGFLOATWIDGET_H_
#define JURISLINE_UI_MEETING_KVMEETINGFLOATWIDGET_H_

#include "Jurisline/Model/KVMeetingInterface.h"

#include <QList>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QWidget>

class KVMeetingPlayer;

namespace Ui {
class KVMeetingFloatWidget;
} // namespace Ui

class KVMeetingFloatWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVMeetingFloatWidget(QWidget *parent = nullptr);
    ~KVMeetingFloatWidget() override;

    // Whether the strip holds every participant (it then sits at the top left).
    void setAllPlayers(bool bAll) { m_bAllPlayers = bAll; }
    bool allPlayers() const { return m_bAllPlayers; }
    // Takes the players (re-parented into the strip) in their order; the same list does nothing.
    void setPlayers(QList<KVMeetingPlayer *> players);
    QList<KVMeetingPlayer *> items() const { return m_lstItems; }
    // A top-level frameless window at the top right of the primary screen; counts the rows
    // that fit under the title.
    void attachTo();
    // Empties and hides the strip.
    void clearItems();
    void layoutItems();

    // The distance kept from the edges of the screen's available area.
    void setMargin(int nMargin) { m_nMargin = nMargin; }
    int margin() const { return m_nMargin; }
    int visibleItems() const { return m_nVisibleItems; }
    int firstItem() const { return m_nFirstItem; }
    int itemHeight() const { return m_nItemHeight; }
    bool isCollapsed() const;
    QString titleText() const;

signals:
    void disableBgPlay(KVMeetingUserInfoEx userinfo, bool bEnable);

public slots:
    void scrollUpItem();
    void scrollDownItem();
    void showMinimizedNormal();
    void showSpeaker();
    void setSpeaker(QString strUserID, QString strUser);

protected:
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Speaker {
        QString strName;
        QString strUserID;
        qint64 nTime = 0; // milliseconds since 1970
    };

    QRect screenBounds() const;
    int titleHeight() const;
    // Shows the rows in view, keeps their neighbours drawing and pauses the others.
    void placeRows();

    Ui::KVMeetingFloatWidget *ui;
    QPoint m_ptPress;
    bool m_bDragging = false;
    bool m_bAllPlayers = false;
    int m_nTimerId = -1;
    QMap<QString, Speaker> m_mapSpeakers;
    int m_nItemHeight = 154;
    int m_nVisibleItems = 0;
    int m_nMargin = 0;
    int m_nFirstItem = 0;
    QList<KVMeetingPlayer *> m_lstItems;
};

#endif // JURISLINE_UI_MEETING_KVMEETINGFLOATWIDGET_H_
