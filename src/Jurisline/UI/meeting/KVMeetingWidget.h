// KVMeetingWidget: the window of one hearing. The meeting centre makes it without a parent when a
// join succeeds (normal mode) or when the user watches a hearing (watch mode: nothing that needs
// the own media). It builds its form (title bar, left tool bar, the video grid with the bottom
// tool bar lying over it, the transcript panel), makes its popups and bars, wires them and
// follows the centre: meeting information, heartbeat answers, the server connection, the end of
// the hearing. It asks before leaving or ending, keeps its states (maximised, normal, minimised,
// the grid in full screen) and deletes itself when closed.
//
// Ownership: the form and the sub-widgets whose parent is the window die with it; the windows
// made without a parent (sharing bar, device popups, meeting card, playback window) and the
// channel owners of the transcription (KVMineInfo::joinChannelUsers) are deleted by the
// destructor. While the window exists the application's activation widget (the main window) is
// hidden; the destructor shows it again.
//
// Nested loops (the closing question, a blocking quit) run SDK messages and timers: the window
// may be closed and deleted inside them, so every slot that runs one checks a guard of itself
// before it touches a member again. GUI thread only.
//
// The own media, lock, mute-all, sharing and recording slots live in KVMeetingWidgetMedia.cpp;
// the grid layout, speaker view, paging, check tick, device popups, settings, participant panel,
// volume and live-play slots in KVMeetingWidgetLayout.cpp; the participant menu, calling and the
// add-participant dialog in KVMeetingWidgetActions.cpp; the side pages (the centre pages behind
// the left buttons, the right-hand page, the indicators over the grid, media play) in
// KVMeetingWidgetWeb.cpp; the transcript panel (local and remote lines, the hand-over to the
// pages, the moderator timer) in KVMeetingWidgetSpeech.cpp.
#ifndef JURISLINE_UI_MEETING_KVMEETINGWIDGET_H_
#define JURISLINE_UI_MEETING_KVMEETINGWIDGET_H_

#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVSpeechTranscriber.h"
#include "Jurisline/Model/KVUserInterface.h"
// The participant panel and its list, which the meeting window holds.
#include "Jurisline/UI/meeting/KVMeetingCurrentUserWidget.h"

#include <QByteArray>
#include <QList>
#include <QModelIndex>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class KVMeetingWidget;
}
class EnumProcessWindows;
class KVDeviceSelecter;
class KVFloatMeetingcontrol;
class KVMediaPlayer;
class KVMeetingLayoutWidget;
class KVMeetingInfoShowDetail;
class KVPlaybackWidget;
class KVSpeechRowIndex;
class KVSysConfigDlg;
class KVUtilsWidget;
class KVWebView;
class PlayOrderControl;
class QTimer;
class QToolButton;
class ShareScreenControl;

class KVMeetingWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVMeetingWidget(QWidget *parent = nullptr, bool watchOnly = false);
    ~KVMeetingWidget() override;

    // What the meeting centre and the grid call.
    bool isObserver() const { return m_bWatchOnly; }
    // The service code and the name the centre started or joined with.
    void setMeetingServiceInfo(const QString &serviceCode, const QString &meetingName);
    QString serviceCode() const { return m_strServiceCode; }
    QString meetingName() const { return m_strMeetingName; }
    void showMaximizedWindow() { showMeetingMaximized(); }
    // After a join with the desktop as source.
    void startDesktopShareMode(int mode);
    // The player grid (its players, its layout).
    KVMeetingLayoutWidget *layoutWidget() const;

    // The form and the window's parts, for the window's neighbours and tests.
    Ui::KVMeetingWidget *form() const { return ui.get(); }
    KVMeetingCurrentUserWidget *currentUserWidget() const { return m_pCurrentUserWidget; }
    EnumProcessWindows *enumProcessWindows() const { return m_pEnumProcessWindows; }
    ShareScreenControl *shareScreenControl() const { return m_pShareScreenControl; }
    KVFloatMeetingcontrol *floatControl() const { return m_pFloatControl; }
    KVFloatMeetingcontrol *layoutChooser() const { return m_pLayoutChooser; }
    KVDeviceSelecter *micSelecter() const { return m_pMicSelecter; }
    KVDeviceSelecter *cameraSelecter() const { return m_pCameraSelecter; }
    KVDeviceSelecter *speakerSelecter() const { return m_pSpeakerSelecter; }
    KVMeetingInfoShowDetail *meetingInfoDetail() const { return m_pMeetingInfoDetail; }
    KVSysConfigDlg *sysConfigDlg() const;
    PlayOrderControl *playOrderControl() const { return m_pPlayOrderControl; }
    KVPlaybackWidget *playbackWidget() const { return m_pPlaybackWidget; }
    KVUtilsWidget *recordIndicator() const { return m_pRecordIndicator; }
    KVUtilsWidget *watermark() const { return m_pWatermark; }
    KVMediaPlayer *mediaPlayer() const;
    QTimer *patrolTimer() const { return m_pPatrolTimer; }
    QTimer *checkTimer() const { return m_pCheckTimer; }
    int moderatorTimerId() const { return m_nModeratorTimerId; }
    int moderatorTicks() const { return m_nModeratorTicks; }
    int defaultPageTimerId() const { return m_nDefaultPageTimerId; }
    bool isRecording() const { return m_bRecording; }
    const QList<QToolButton *> &leftButtons() const { return m_lstLeftButtons; }
    const QList<QPixmap> &leftPixNormal() const { return m_lstLeftPixNormal; }
    const QList<QPixmap> &leftPixSelected() const { return m_lstLeftPixSelected; }
    // The side pages (KVMeetingWidgetWeb.cpp): one centre page per menu entry, in menu order (an
    // address that is not http or https leaves its page empty), and the right-hand page (null
    // without one).
    const QList<KVWebView *> &centrePages() const { return m_lstCentrePages; }
    KVWebView *rightPage() const { return m_pRightPage; }
    bool leftPageSwitched() const { return m_bLeftPageSwitched; }
    // The grid is a full-screen window of its own.
    bool isGridFullScreen() const;
    // The check tick's counters and the chooser's press flag (KVMeetingWidgetLayout.cpp).
    int hoverTicks() const { return m_nHoverTicks; }
    int idleTicks() const { return m_nIdleTicks; }
    bool layoutChooserFlag() const { return m_bLayoutChooserShown; }

signals:
    // The transcript panel (KVMeetingWidgetSpeech.cpp): a transcription error, a remote line to
    // show, a message for the pages that listen to 100400.
    void speechTranscriberState(int nState, QString strInfo);
    void sigShowSpeechTranscriberMsg(int nType, int nIndex, QString strTaskId, QString strMsg, QString strUserId);
    void sigSpeechTranscriberToJs(QString strData);

public slots:
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);
    void meetingHBRsp(int code);
    void meetingInfoChanged();
    void normalMeeting();
    void onClickedClose();
    void onSureCloseAction(int nAnswer);
    void onQuitMeeting(QString strServiceCode, QString strMeetingID, int nCode);
    void onClickedMin();
    void onClickedMaxNormal();
    void showMeetingMaximized();
    void showMeetingNormal();
    void onClickedFullscreen();
    void enterFullScreen();
    void exitFullScreen();
    // The loudspeakers of every play session on or off (the SDK's global audio state).
    void onClickAudioPlay();
    // Own media, lock, mute all and recording (KVMeetingWidgetMedia.cpp).
    void onClickedMicro();
    void onClickedVideo();
    void onChangeVideo(bool open);
    // The microphone and camera buttons of both bars after the centre's media flags.
    void mediaFlagsChanged(int source);
    void onClickedLockMeeting();
    void onClickedAllMute();
    void onClickedAllUnmute();
    void onClickedRecord();
    void updateRecordStyle();
    // Sharing the desktop: the picker, the share right, the sharing look in and out.
    void onClickedShareScreen();
    void onStartDesktopShare();
    void onStartDesktopShare(int hWnd);
    void shareScreenRequset(int nRet);
    void captureSourceChanged(int source);
    void onStopDesktopShare();
    // Layout, view and device controls (KVMeetingWidgetLayout.cpp).
    // A view count of the chooser: its grid code, any other count the automatic layout.
    void onSetLayout(int nLayout);
    void onShowLayout();
    void layoutChanged();
    void onSwitchSpeakerView();
    void onClickSpeakerLeftView();
    void onClickSpeakerRightView();
    void onScreenCountChanged(int newCount);
    // The page strip: 0 auto patrol on or off, 1 up, 2 first page, 3 down.
    void OnControlType(int type);
    void onPatorlTimeout();
    void onCheckWidgetVisible();
    void onClickSelectMic();
    void onClickSelectCam();
    void onClickSelectAudio();
    void onClickMeetingInfo();
    void onShowMicSet();
    void onShowCameraSet();
    void onShowSpeakerSet();
    void onClickedMeetingSet();
    void onClickedMeetCtrl();
    // Every view's volume, limited to 0..100.
    void setMeetingVolume(int value);
    // The playback window with the live address of Play.ini beside the program.
    void onShowPlayWidget();
    // Participant actions (KVMeetingWidgetActions.cpp): the menu of a participant row, calling
    // an invited participant again, withdrawing a ringing invitation, and the add-user dialog
    // (one at a time; its picked users are invited when it is confirmed).
    void moreClicked(QModelIndex index);
    void callClicked(QModelIndex index);
    void handUpClicked(QModelIndex index);
    void onClickedAddUser();
    // The transcript panel (KVMeetingWidgetSpeech.cpp): a result of the own transcription (pUser
    // is the channel's owner record), a pass-through envelope, a remote line, the moderator's
    // token start after the meeting information.
    void appendSpeechTranscriberResult(void *pUser, SPEECH_TRANSCRIBER_RESULT_S &stResult);
    void onCustomMsgReceived(KVUserCommonMsgReq msgReq);
    void slotShowSpeechTranscriberMsg(int nType, int nIndex, QString strTaskId, QString strMsg, QString strUserId);
    void onModeratorSpeechTranscriber();
    void onSpeechTranscriberState(int, QString) {}
    // These do nothing.
    void onClickedVolumeCtrl() {}
    void onClickedViewSwitch() {}
    void onClickedMore() {}
    void onClickedLeftTabChanged(bool) {}
    // The left tool bar: the menu's buttons, their pictures and the colour template.
    void initToolWidget();
    void setStyle(QWidget *widget, int borderWidth, QString borderColor, QString normalBgColor, QString selectBgColor,
                  QString normalTextColor, QString selectTextColor);
    // Side pages (KVMeetingWidgetWeb.cpp): a left button shows the grid or its page, the right
    // buttons the transcript or the operation page; the indicators follow the grid; the
    // right-hand page's media requests go to the small player.
    void buttonClickedLeft();
    void buttonClickedRight(bool checked);
    void onUtilsWidget();
    void onWebViewLoadFinished(bool bResult);
    void onMediaPlay(int isControl, QString strUrl, QString strContent, int nState);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createSubWidgets();
    void makeConnections();
    // The name elided to the window's width less the title bar's other parts, the id beside it.
    void updateMeetingTitle();
    // The grid's rectangle in global coordinates.
    QRect gridGlobalRect() const;
    // The floating bars and the page strip where a pointer move or a resize puts them.
    void placeFloatingBars(bool showFloatControl);
    // The bottom tool bar along the grid's bottom edge.
    void placeBottomTool();
    // The page strip's global place: at the grid's right edge, between the float bar and the
    // bottom bar.
    QRect orderControlGeometry() const;
    // The bottom bar's and the left strip's buttons at least as wide as their words need (the
    // forms' widths were made for shorter ones).
    void fitButtonsToTheirWords();
    // The grid as page 0 of its stacked widget again, sized to it (leaving full screen or sharing).
    void restoreGridPage();
    // The floating bar's two buttons at 34 x 34 (normal) or 30 x 30 (full screen).
    void styleFloatControl(bool fullScreen);
    // The bars over the grid as dialogs of their own, on top in full screen.
    void setOverlayFlags(bool onTop);
    void setAudioIcons(bool on);
    // The recording answers and notices and the capture quality (KVMeetingWidgetMedia.cpp).
    void receiveMediaDatagram(int nMsgType, const QByteArray &datagram);
    // The normal look again after the share ended.
    void restoreAfterDesktopShare();
    // Layout and device controls (KVMeetingWidgetLayout.cpp): their connections, the chooser's
    // strip above the bottom bar, one device popup opened or closed, the settings on a tab, the
    // patrol stopped with the strip's auto button idle.
    void makeLayoutConnections();
    void placeLayoutChooser();
    void toggleDevicePopup(KVDeviceSelecter *popup, QToolButton *bottomButton, QToolButton *shareButton);
    void showSettingsTab(int tab);
    void stopPatrol();
    // Participant actions (KVMeetingWidgetActions.cpp): their connections.
    void makeActionConnections();
    // Side pages (KVMeetingWidgetWeb.cpp): the left buttons' connections, the pages built once
    // (normal mode), one page's settings and its load, the default page once its timer is due.
    void makeWebConnections();
    void initWebPages();
    void loadSidePage(KVWebView *view, const QString &address);
    void showDefaultPage();
    // The transcript panel (KVMeetingWidgetSpeech.cpp): its set-up and connections, the error
    // callback, one moderator tick, whether the logged-in user may control transcription.
    void makeSpeechConnections();
    void onSpeechTranscriberError(int nCode, QString strText);
    void moderatorTick();
    bool maySpeechControl() const;

    std::unique_ptr<Ui::KVMeetingWidget> ui;
    bool m_bWatchOnly;
    QString m_strServiceCode;
    QString m_strMeetingName;

    QPoint m_ptPress{0, 0};
    bool m_bDragging = false;
    bool m_bLayoutChooserShown = false;
    bool m_bRecording = false;
    bool m_bOverlaysOwned = false;
    KVMeetingCurrentUserWidget *m_pCurrentUserWidget = nullptr;
    EnumProcessWindows *m_pEnumProcessWindows = nullptr;
    ShareScreenControl *m_pShareScreenControl = nullptr;
    KVFloatMeetingcontrol *m_pFloatControl = nullptr;
    KVFloatMeetingcontrol *m_pLayoutChooser = nullptr;
    KVDeviceSelecter *m_pMicSelecter = nullptr;
    KVDeviceSelecter *m_pCameraSelecter = nullptr;
    KVDeviceSelecter *m_pSpeakerSelecter = nullptr;
    KVMeetingInfoShowDetail *m_pMeetingInfoDetail = nullptr;
    // The dialog deletes itself when closed.
    QPointer<KVSysConfigDlg> m_pSysConfigDlg;
    PlayOrderControl *m_pPlayOrderControl = nullptr;
    KVPlaybackWidget *m_pPlaybackWidget = nullptr;
    QTimer *m_pPatrolTimer = nullptr;
    QTimer *m_pCheckTimer = nullptr;
    int m_nModeratorTimerId = -1;
    // Ticks a user who may not control transcription waits before the moderator timer stops.
    int m_nModeratorTicks = 100;
    // The transcript rows by speaker (KVMeetingWidgetSpeech.cpp); a child object of the window.
    KVSpeechRowIndex *m_pSpeechRows = nullptr;
    int m_nDefaultPageTimerId = -1;
    QList<QToolButton *> m_lstLeftButtons;
    QList<QPixmap> m_lstLeftPixNormal;
    QList<QPixmap> m_lstLeftPixSelected;
    KVUtilsWidget *m_pRecordIndicator = nullptr;
    KVUtilsWidget *m_pWatermark = nullptr;
    // Side pages (KVMeetingWidgetWeb.cpp).
    QList<KVWebView *> m_lstCentrePages;
    KVWebView *m_pRightPage = nullptr;
    bool m_bLeftPageSwitched = false;
    QPixmap m_pixSpeechNormal, m_pixSpeechSelected;
    QPixmap m_pixOperationNormal, m_pixOperationSelected;
    QPixmap m_pixTabBarSpeech, m_pixTabBarOperation;
    Qt::WindowFlags m_nLayoutWindowFlags;
    // Guarded: the player may go before the window (it is a child window of its own).
    QPointer<KVMediaPlayer> m_pMediaPlayer;
    // The check tick's pointer state (KVMeetingWidgetLayout.cpp).
    int m_nHoverTicks = 0;
    int m_nIdleTicks = 0;
    QPoint m_ptLastCursor{0, 0};
};

#endif // JURISLINE_UI_MEETING_KVMEETINGWIDGET_H_
