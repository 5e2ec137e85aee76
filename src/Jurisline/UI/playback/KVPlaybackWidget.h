// KVPlaybackWidget: the frameless window that plays recorded hearings and a hearing's live
// stream. The left panel shows the server's record page (a KVWebView of its own, with the web
// session cookie only on the integration server's host); the page's play (100700), live (100701)
// and download (100703) messages arrive as the view's signals. A play asks the SDK for the
// meeting's recordings (422 → 423) or the live address (54417 → 54419) and starts one SDK play
// session drawing into the render area's native window; the control bar pauses, seeks, changes
// speed and volume and goes full screen, following 45005, 45011, 45016 and 45017 of that session.
// The window keeps the sequence numbers it waits for; answers to others and everything arriving
// while it is hidden are dropped. It owns the speed and volume popups (children) and the record
// list window (a top-level it deletes). The main window makes one per record page and sets
// delete-on-close; the meeting window keeps one hidden for a configured live address. GUI thread.
#ifndef JURISLINE_UI_PLAYBACK_KVPLAYBACKWIDGET_H_
#define JURISLINE_UI_PLAYBACK_KVPLAYBACKWIDGET_H_

#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/UI/playback/PlaybackListView.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <QWidget>

class KVWebView;
class PlayScaleBar;
class PlaybackVolumeBar;
class QLabel;
class QStackedWidget;
class QToolButton;
class UISliderWidget;

class KVPlaybackWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVPlaybackWidget(QWidget *parent = nullptr);
    ~KVPlaybackWidget() override;

    // Record page mode: the page at strUrl in the left panel, strTitle as title.
    void openRecordPage(QString strUrl, QString strTitle);
    // Meeting record list mode: asks for the meeting's recordings; the first becomes current.
    void setMeetingInfo(KVMeetingInfo meeting);
    // Without the record list and the speed button (the live window).
    void hideListAndScale();
    // 0 stopped, 1 playing, 2 paused.
    int playState() const { return m_nPlayState; }
    // Live play of url with tip as its caption.
    void playRealUrl(QString url, QString tip);

    KVMeetingInfo meetingInfo() const { return m_meetingInfo; }
    KVWebView *webView() const { return m_pPageView; }
    // What the title label shows (elided to 300 px).
    QString titleText() const;
    int playSession() const { return m_nPlaySession; }
    int totalTime() const { return m_nTotalTime; }
    stPlaybackItem currentItem() const { return m_curItem; }
    PlaybackListView *listView() const { return m_pListView; }
    PlayScaleBar *scaleBar() const { return m_pScaleBar; }
    PlaybackVolumeBar *volumeBar() const { return m_pVolumeBar; }
    QList<int> pendingRequests() const { return m_lstPendingSeq; }

    // "hh:mm:ss" of a number of seconds.
    static QString formatTime(int seconds);
    // Whether the web session cookie may go with a page at url: only to the integration
    // server's host (the host of qelHttpUrl).
    static bool sessionCookieAllowed(const QUrl &url, const QUrl &integrationServer);
    // The file name proposed for a meeting's recordings: the id made one plain name + ".mp4";
    // for one recording of it, "<meeting>-<record>.mp4", so that each recording of a hearing
    // proposes its own file instead of offering to replace the one saved before.
    static QString downloadFileName(const QString &meetingId, const QList<QString> &records = {});
    // The save dialog of a recording download: the file the user chose, empty when cancelled.
    static QString chooseRecordingFile(const QString &meetingId, const QString &saveDirectory,
                                       const QList<QString> &records = {});

signals:
    void playbackClosed();
    void meetingRecordDownload(QString &strMeetingID, QString &strDomainCode, QString &strSaveDirectory,
                               QList<QString> &lstRecord);
    void sigClose();

public slots:
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);
    void onClickRecordList(QString &strMeetingID, QString &strMeetingDomainCode, QString &strRecordID,
                           QString &strTitle);
    void onStartMeetingWatch(QString &strMeetingID, QString &strDomainCode, QString &strTitle);
    void onMeetingRecordDownload(QString &strMeetingID, QString &strDomainCode, QString &strSaveDirectory,
                                 QList<QString> &lstRecord);
    void onSelected(stPlaybackItem item);
    void onClickedPlay();
    void onSliderReleased(int position);
    void onScaleChanged(double scale);
    void onVolumeChanged(int volume);
    void onClickedScale();
    void onClickedAudio();
    void onClickedFullScreen();
    void onClickedMin();
    void onClickedMaxNormal();
    void onClickedClose();
    void setFullScreen(bool on);

protected:
    void showMeetingMaximized();
    void showMeetingNormal();
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void buildForm();
    void playItem(const stPlaybackItem &item);
    void startSession(int playMode, const QString &url, const QString &text, int beginOffset);
    void stopSession();
    void resetPlayback();
    void updatePlayButton();
    void showPlayTime(int seconds);
    void showTitle(const QString &text);
    int request(QMap<int, KVMeetingInfo> *map);
    void onRecordList(int nSession, const QByteArray &datagram);
    void followList();

    KVMeetingInfo m_meetingInfo;
    bool m_bPressed = false;
    QPoint m_ptPress;
    PlaybackListView *m_pListView = nullptr;
    double m_dStartSpeed = 1.0;
    int m_nTotalTime = 0;
    int m_nPlayState = 0;
    PlayScaleBar *m_pScaleBar = nullptr;
    PlaybackVolumeBar *m_pVolumeBar = nullptr;
    stPlaybackItem m_curItem;
    QString m_strPageUrl;
    KVWebView *m_pPageView = nullptr;
    QMap<int, KVMeetingInfo> m_mapListReq;
    QMap<int, KVMeetingInfo> m_mapRecordReq;
    int m_nPlaySession = -2;
    bool m_bListShown = false;
    QList<int> m_lstPendingSeq;
    bool m_bPanelShown = false;
    bool m_bClosed = false;

    QWidget *m_pTitleBar = nullptr;
    QLabel *m_pMeetingName = nullptr;
    QLabel *m_pMeetingID = nullptr;
    QToolButton *m_pBtnMin = nullptr;
    QToolButton *m_pBtnMax = nullptr;
    QToolButton *m_pBtnClose = nullptr;
    QWidget *m_pLeftPanel = nullptr;
    QStackedWidget *m_pStacked = nullptr;
    QWidget *m_pRender = nullptr;
    UISliderWidget *m_pSlider = nullptr;
    QToolButton *m_pToolPlay = nullptr;
    QLabel *m_pLabelTime = nullptr;
    QToolButton *m_pToolScale = nullptr;
    QToolButton *m_pToolAudio = nullptr;
    QToolButton *m_pToolFullScreen = nullptr;
};

#endif // JURISLINE_UI_PLAYBACK_KVPLAYBACKWIDGET_H_
