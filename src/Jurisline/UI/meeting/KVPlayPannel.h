// KVPlayPannel: a frame that shows one stream played through the SDK into its render window,
// over its render widget (KVPlayWidget): a participant's live stream, an IP-camera channel, or
// the own IP-camera preview. It keeps a queue of play records (KVPlayInformation), plays the
// first, follows the SDK's answers and notices of its own session (start, stop, position, time
// range, stream state) and offers pause, mute, volume, speed, fill mode, transcoding and seek.
// A participant who does not publish yet is sent the start-capture request (Model/
// KVCaptureCommand) through the SDK; the panel plays once the answer brings the stream token.
// Records of users and channels dropped from this application play too.
//
// A playing panel that is given another record stops the running session under its own id and
// starts the new one at once under a fresh id, so a late answer of the old session matches
// nothing. The panel connects to the dispatch centre in its constructor, so it handles every SDK
// message before a subclass's own connection sees it; capture answers come from the
// pass-through manager, which reads each message once and confirms it. GUI thread only.
//
// The panel and all its children are drawn by the window that holds the panel (no native Qt
// window of its own). On X11 the render window the SDK draws into is a plain X child window the
// panel makes itself inside its top-level's window, kept on the panel's rectangle with buffered
// requests (no round trip), mapped while a session plays and the panel is shown; its shape leaves
// out what the panel shows over the video (the loading animation, a subclass's overlays). Without
// X there is no render window and the panel hands out an id of its own.
#ifndef JURISLINE_UI_MEETING_KVPLAYPANNEL_H_
#define JURISLINE_UI_MEETING_KVPLAYPANNEL_H_

#include "Jurisline/Model/KVPlayInformation.h"
#include "Jurisline/Model/KVUserInterface.h"

#include <QByteArray>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <vector>

class QMovie;
class QWindow;

// The render widget: under the render window; shows the participant's presence picture while
// no session plays. Larger than its panel, which clips it, so a resize of the panel leaves it
// where it is.
class KVPlayWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVPlayWidget(QWidget *parent = nullptr);

    int winStatus() const { return m_nPlayStatus; }
    void setWinStatus(int nStatus);
    int mediaFlags() const { return m_nMediaFlags; }
    // Repaints when the video bit changes.
    void setMediaFlags(int nFlags);
    // 0 never joined, 2 left, any other value present; the same value again does nothing.
    int bePresent() const { return m_nBePresent; }
    void setBePresent(int nBePresent);
    // The resource of the picture shown now.
    QString presencePicture() const;
    // The loading animation over the middle of the picture while set; null: none.
    void setLoading(QMovie *movie);
    bool isLoading() const { return !m_pLoading.isNull(); }
    // Where the animation goes in a panel of the given size.
    static QRect loadingRect(const QSize &panel);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_nPlayStatus;
    int m_nMediaFlags = 0;
    int m_nBePresent = 0;
    // The presence last written to the log (it is logged when the picture drawn changes).
    int m_nLoggedPresence = -1;
    QPointer<QMovie> m_pLoading;
    // The part of the widget its panel shows.
    QRect shownArea() const;
};

class KVPlayPannel : public QFrame {
    Q_OBJECT
public:
    enum PlayStatus { PlayInit = 0, Playing = 1, PlayPause = 2, PlayStop = 3, PlayFailed = 4 };
    Q_ENUM(PlayStatus)
    enum SpeedType { SpeedNormal = 1, Speed_2 = 2, Speed_4 = 4, Speed_8 = 8 };
    Q_ENUM(SpeedType)
    enum VideoMode { VideoFit = 0, VideoFill = 1, VideoFillAndFit = 2, VideoUnknown = 3 };
    Q_ENUM(VideoMode)
    // The level of transcoding asked of the server; 0 and 2 are the levels in use.
    enum TranscodingLevel { TranscodingNone = 0, TranscodingReduced = 2 };
    Q_ENUM(TranscodingLevel)

    explicit KVPlayPannel(QWidget *parent = nullptr);
    ~KVPlayPannel() override;

    // The queue is not empty and its first record is valid.
    virtual bool hasPlayItem() const;
    // The status is not PlayStop.
    virtual bool isPlaying() const;
    // The status is not PlayPause.
    virtual bool canPause() const;
    // The queue is not empty and its first record has its audio off.
    virtual bool isMute() const;
    // The first record plays live (its SDK play type is 0).
    virtual bool isLivePlay() const;

    // A copy of the first queued record, or an invalid record.
    KVPlayInformation currentPlayInformation() const;
    // 0 or less when none.
    int sessionID() const { return m_nSessionID; }
    int playStatus() const { return m_nPlayStatus; }
    int mediaFlags() const { return m_nMediaFlags; }
    int volume() const { return m_nVolume; }
    SpeedType speed() const { return m_nSpeed; }
    VideoMode fillMode() const { return m_nFillMode; }
    int transcodingLevel() const { return m_nTranscodingLevel; }
    // The number of the capture request whose answer is awaited; 0 when none.
    int captureRequestSession() const { return m_captureMsg.nMsgSessionID; }
    // The render window's X id (made on first use); without X a stable id of the panel's own.
    WId renderWinId() const;
    // Where the render window is put, in the coordinates of the panel's top-level widget, and
    // whether it is mapped (also kept without X).
    QRect renderGeometry() const { return m_rcRender; }
    bool isRenderShown() const { return m_bRenderShown; }
    KVPlayWidget *renderWidget() const { return m_pRenderWidget; }
    // Whether the meeting layout shows this panel.
    bool isLayoutVisible() const { return m_bLayoutVisible; }
    void setLayoutVisible(bool bVisible) { m_bLayoutVisible = bVisible; }
    // Set by every valid startPlay, never cleared.
    bool isOwnPlay() const { return m_bOwnPlay; }
    bool isLoadingShown() const;
    // Puts the render window where the panel is, in the panel's top-level window, shown or not.
    // Qt tells a widget nothing when an ancestor moves; the panel calls this when it moves,
    // shows, hides or changes parent, a container that moves with its panels calls it for them.
    void followRenderWindow();
    // The render window's shape on X11 (empty: not shaped), in panel coordinates.
    QRegion renderShape() const;

public slots:
    // The new session id, or -1 for an invalid record (nothing changes then).
    virtual int startPlay(KVPlayInformation params);
    // Starts the first record again at the given second; -1 without one.
    virtual int restartPlay(int seconds = 0);
    virtual void pause(bool bPause = true);
    virtual void stopPlay();
    virtual void skipToPlay(int seconds);
    void setMute(bool bMute);
    // 0..100, applied to a running play.
    void setVolume(int nVolume);
    void setSpeed(KVPlayPannel::SpeedType nSpeed);
    void setFillMode(KVPlayPannel::VideoMode mode);
    // Asks the server for another stream of the playing session (0: no transcoding). A level
    // other than 0 is stored but not sent while play transcoding is off in the settings.
    void setTranscodingLevel(int nLevel);
    // Stops the play and empties the queue.
    void reset();

signals:
    void playItemChanged();
    void playTimeInfoChanged(int beg, int end);
    void playSecondChanged(int seconds);
    // The new status, PlayFailed included (which is then held as PlayStop).
    void playStatusChanged(int nStatus);
    void mediaFlagsChanged(int nFlags);
    void playSpeedChanged(int nSpeed);
    void muteStatusChanged(bool bMute);
    void volumeValueChanged(int nVolume);

protected slots:
    // Starts the first queued record on its road.
    void playNext();
    void setWinStatus(KVPlayPannel::PlayStatus nStatus);
    void setMediaFlags(int nFlags);
    // Every SDK message; acts on its own session only.
    void receiveSdkDatagram(int nMsgType, int nSession, const QByteArray &datagram);
    // Every received envelope: looked at only while a capture answer is awaited.
    void receiveTransPipeMsg(const KVUserCommonMsgReq &msg);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // The render widget lowest in the panel, under every overlay.
    void lowerRender();
    // What the panel shows above the video, appended as rectangles in panel coordinates (they may
    // overlap): the loading animation while it is shown. A subclass adds its own overlays and calls
    // updateRenderShape when they change. Rectangles, not a region: it runs on every resize of
    // every tile.
    virtual void addOverlays(std::vector<QRect> &rects) const;
    // Cuts the overlays out of the render window's shape (X11 only).
    void updateRenderShape();

    int m_nSessionID = 0;
    QList<KVPlayInformation> m_lstPlayInfo;

private:
    enum class Road { OwnPreview, CaptureRequest, Channel, User, CaptureAnswer };
    // The road of a record.
    Road roadOf(const KVPlayInformation &info) const;
    bool isOwnPreview(const KVPlayInformation &info) const;
    // Fills what the road adds to the record's parameters.
    void fillRoad(Road road, KVPlayInformation &info) const;
    // A fresh session for the record: window, numbers, offset, speed (and the name when asked).
    void prepare(KVPlayInformation &info, int seconds, bool bName);
    // Stops the running session under its own id, if one runs.
    void stopRunning();
    // Hands the record to the SDK; a refused start fails the play (false).
    bool startMedia(const CPlayParams &params);
    // The media flags a record's switches give, kept without a signal.
    void takeMediaFlags(const CPlayParams &params);
    void sendCaptureRequest(KVPlayInformation &info);
    void setProperty(int type, int session, int value, int extra = 0);
    // The own preview plays without sound: volume 0, muted.
    void muteOwnPreview();
    // The render widget under the whole panel, placed once.
    void placeRender();

    PlayStatus m_nPlayStatus = PlayStop;
    int m_nMediaFlags = 0;
    int m_nVolume = 100;
    SpeedType m_nSpeed = SpeedNormal;
    VideoMode m_nFillMode = VideoFit;
    int m_nTranscodingLevel = TranscodingReduced;
    bool m_bLayoutVisible = true;
    bool m_bOwnPlay = false;
    // The capture request in flight (nMsgSessionID 0: none awaited).
    KVSendMsgToUser m_captureMsg;
    // The session whose stop the SDK took (0: none): the SDK forgets it there, so a second stop
    // before its answer would only be refused as unknown.
    int m_nStopAskedSession = 0;
    KVPlayWidget *m_pRenderWidget;
    // One animation for every panel, running while any panel shows it.
    QMovie *m_pLoadingMovie;
    bool m_bLoadingRuns = false;
    void runLoading(bool bRun);
    // The render window: its id, the X window it is a child of now (0: the root, unmapped),
    // the geometry and mapping last asked for.
    void ensureRenderWindow() const;
    void detachRenderWindow();
    static void scheduleRenderFlush();
    mutable WId m_nRenderWin = 0;
    WId m_nRenderParent = 0;
    QRect m_rcRender;
    bool m_bRenderShown = false;
    // The top-level's device pixel ratio: the render window is placed in X's pixels.
    qreal m_dRenderScale = 1.0;
    // Failed tries to enter the top-level's X window, and one given up on.
    int m_nAttachTries = 0;
    WId m_nRefusedParent = 0;
    // The top-level's window, watched so the render window leaves it before it is destroyed.
    QPointer<QWindow> m_pHostWindow;
    // The render window's shape last sent (empty: none).
    std::vector<QRect> m_lstShape;
};

// The transcoding level for a number of players on one screen: 0 below 5, else 2.
int transcodingLevelFor(int count);

#endif // JURISLINE_UI_MEETING_KVPLAYPANNEL_H_
