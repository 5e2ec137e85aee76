// KVMeetingLayoutWidget: the video area of the meeting window. It owns one KVMeetingPlayer per
// participant stream and places them: uniform grids (0x101..0x10B), grids with one large cell
// (0x201..0x20A), the automatic grid (0x400), the speaker layout (0x800, one large player under a
// row of thumbnails) and the floating layout (0x801, the others in the floating strip). Pages
// hold one grid of cells each; the players of other pages are hidden and stop drawing. Each
// player asks for the main stream (0) when its cell is large, else the sub stream (2). The
// child "widgetBottomTool" (the meeting control bar) keeps its height at the bottom.
//
// Which participant a player shows is decided by the reconciliation (updatePlayInfo, in
// KVMeetingLayoutWidgetSync.cpp); here it only re-places the current layout. GUI thread only.
#ifndef JURISLINE_UI_MEETING_KVMEETINGLAYOUTWIDGETGRID_H_
#define JURISLINE_UI_MEETING_KVMEETINGLAYOUTWIDGETGRID_H_

#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutGeometry.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class KVMeetingFloatWidget;
class KVMeetingPlayer;
class MirrorLayoutEx;

class KVMeetingLayoutWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVMeetingLayoutWidget(QWidget *parent = nullptr);
    ~KVMeetingLayoutWidget() override;

    // Builds the cells of a fixed type and places them; the number of cells for 0x1xx types.
    int setLayoutType(int nType);
    int placeItems(QList<QRect> cells, int nCols, int nRows, int nType);
    void setAutoLayout(int nCount);
    void setSpeakLayout(int nCount);
    void layoutSpeakItems();
    int nextSpeakItems();
    int prevSpeakItems();
    int setFloatLayout(bool bAll);
    // 1 previous, 2 first, 3 next page; any other value re-places the current page.
    void turnPage(int nOp, bool bLoop);
    int restoreLayout(bool bLeaveFloat);
    void setSpeakFloat(bool b);
    void setFloatMode(bool b);
    void fitMaximizedItem();
    // m_lstPlayers holds at least nCount players afterwards.
    void setItemSize(int nCount);
    void showPlayer(KVMeetingPlayer *p, bool bShow, bool bSetVisible);
    void setPlayerStream(KVMeetingPlayer *p, int nStream);
    // Players holding a participant, at least 1.
    int playingCount() const;
    void setScreenCount(int n);
    void printItems(const QString &strFunction, int nLine) const;
    // The largest centred rectangle of nCols x nRows 16:9 cells in the widget less the bar;
    // stored as the layout rectangle.
    QRect calcLayoutRect(int nCols, int nRows);
    // Name, role and microphone of the shown players again from the joined participants.
    void refreshPlayTitle();
    // Draws the local capture preview into every player of the own camera stream.
    void refreshOwnPreview();
    // Mirror windows of further screens (KVMeetingLayoutWidgetMirror.cpp).
    // The player of a participant stream on mirror window nScreen (1 or 2), made when missing.
    KVMeetingPlayer *mirrorPlayer(const KVMeetingUserInfoEx &user, int nScreen);
    // Lays out mirror window nScreen as a best-fit uniform grid; the number of cells.
    int MirrorEx(int nScreen);
    // Lays out the first mirror window with the automatic grid; the number of cells.
    int autoLayoutMirror();
    // Two screens: every participant again on the second screen.
    int mirrorToSecondScreen();
    // Three screens: who goes to which further screen, by who shares the desktop.
    void distributeToScreens();
    // Makes the mirror windows that nCount screens need and that do not exist yet.
    void ensureMirrorWindows(int nCount);

    int layoutType() const { return m_nLayoutType; }
    int gridType() const { return m_nGridType; }
    QRect layoutRect() const { return m_rcLayout; }
    int pageCount() const { return m_nPageCount; }
    int currentPage() const { return m_nPage; }
    int cellsPerPage() const { return m_nCellsPerPage; }
    int speakItemCount() const { return m_nSpeakItems; }
    int speakPerRow() const { return m_nSpeakPerRow; }
    int speakFirst() const { return m_nSpeakFirst; }
    // The rectangle of the thumbnail row of the speaker layout.
    QRect speakRowRect() const;
    bool isItemMax() const { return m_bItemMax; }
    int itemCount() const { return m_lstPlayers.size(); }
    int screenCount() const { return m_nScreenCount; }
    KVMeetingFloatWidget *floatWidget() const { return m_pFloatWidget; }
    QList<KVMeetingPlayer *> players() const { return m_lstPlayers; }
    // The widget's geometry less the control bar when the bar is reserved.
    QRect rectLessBar() const;
    // The meeting window's full-screen and sharing flags (sharing sets full screen alike). Full
    // screen set while the speaker layout shows lays the speaker layout out again.
    void setFullScreen(bool bFullScreen);
    void setSharingMode(bool bSharing);
    bool fullScreenMode() const { return m_bFullScreen; }
    // Width kept free along the right edge of the grid layouts: the meeting window's page strip
    // stands there over the grid, and no tile may lie under it.
    void setRightStripWidth(int px);
    int rightStripWidth() const { return m_nRightStrip; }
    bool sharingMode() const { return m_bSharing; }

    // Read and written by the reconciliation and the mirror windows as well.
    int m_nLayoutType = KVMeetingLayout::AutoLayout;
    int m_nRightStrip = 0;
    int m_nGridType = KVMeetingLayout::AutoLayout;
    KVMeetingFloatWidget *m_pFloatWidget = nullptr;
    QList<KVMeetingUserInfo> m_lstJoinedCache;
    QMap<KVMeetingUserInfoEx, QList<KVMeetingPlayer *>> m_mapUserPlayers;
    QList<KVMeetingPlayer *> m_lstPlayers;
    QList<KVMeetingPlayer *> m_lstMirrorPlayers1;
    QList<KVMeetingPlayer *> m_lstMirrorPlayers2;
    QList<KVMeetingPlayer *> m_lstOwnHidden;
    bool m_bFloatAll = false;
    int m_nCurrentIndex = -1;
    QList<QRect> m_lstCells;
    int m_nCols = 0;
    int m_nRows = 0;
    QRect m_rcLayout;
    bool m_bSpeakFloat = false;
    bool m_bFloatAllPlayers = false;
    int m_nSpeakItems = 0;
    int m_nSpeakPerRow = 0;
    int m_nSpeakFirst = 1;
    bool m_bItemMax = false;
    MirrorLayoutEx *m_pMirror1 = nullptr;
    MirrorLayoutEx *m_pMirror2 = nullptr;
    int m_nScreenCount = 1;
    int m_bScreenChanged = 0;
    int m_nCellsPerPage = 1;
    int m_nPage = 0;
    int m_nPageCount = 1;
    bool m_bFullScreen = false;
    bool m_bSharing = false;

signals:
    void layoutInfoChanged();
    void currentItemChanged(int nIndex);
    void exitFullScreen();
    void setSpeaker(QString strUserID, QString strUser);

public slots:
    void disableBgPlay(KVMeetingUserInfoEx userinfo, bool bEnable);
    void stopPlay(int index);
    void stopPlay();
    void setVolume(int value, int index);
    void setVolume(int value);
    void updatePlayInfo();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The joined participants differ from those of the last reconciliation (or the screens did).
    bool usersChanged();
    static bool lessByRole(KVMeetingPlayer *a, KVMeetingPlayer *b);
    // The height of the direct child "widgetBottomTool", 0 without one.
    int barHeight() const;
    // calcLayoutRect with the bar's height already known.
    QRect calcLayoutRect(int nCols, int nRows, int nBar);
    bool isObserverWindow() const;
    // The bar last found; checked again before each use (it may be renamed, moved or gone).
    mutable QPointer<QWidget> m_pBar;
    // Hides, schedules the deletion of and removes trailing players that hold no participant,
    // keeping at least nKeep.
    void trimEmptyPlayers(int nKeep);
    void clearFloatStrip();
    KVMeetingPlayer *newMirrorPlayer(const KVMeetingUserInfoEx &user);
    // Each mirror window is shown while it holds players.
    void showMirrorWindows();
};

#endif // JURISLINE_UI_MEETING_KVMEETINGLAYOUTWIDGETGRID_H_
