// KVPlayPannel: a frame that shows one stream played through the SDK into the native window of
// its render widget (KVPlayWidget). Stand-in of the play panel with what the meeting player
// stands on: one current play description, its SDK session, the play status and media flags
// (bit 0 audio, bit 1 video) it follows from the SDK's answers, the loading animation and the
// participant's presence picture. The panel connects to the dispatch centre in its constructor,
// so it handles every SDK message before a subclass's own connection sees it. GUI thread only.
//
// The render window is the panel's only native window: the panel and whatever it shows over the
// video (the loading animation, a subclass's overlays) are drawn by the window that holds the
// panel, and on X11 the render window's shape leaves their rectangles out, so they stay visible
// above what the SDK draws. A resize or move of a grid of panels then changes one native window
// per panel.
#ifndef JURISLINE_UI_KVPLAYPANNEL_H_
#define JURISLINE_UI_KVPLAYPANNEL_H_

#include "Jurisline/Model/KVPlayInformation.h"

#include <QByteArray>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QRegion>
#include <QWidget>

class QLabel;
class QMovie;
class QWindow;

// The render widget: the SDK draws into its native window; between plays it shows the
// participant's presence picture.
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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_nPlayStatus;
    int m_nMediaFlags = 0;
    int m_nBePresent = 0;
};

class KVPlayPannel : public QFrame {
    Q_OBJECT
public:
    enum PlayStatus { PlayInit = 0, Playing = 1, PlayPause = 2, PlayStop = 3, PlayFailed = 4 };
    Q_ENUM(PlayStatus)

    explicit KVPlayPannel(QWidget *parent = nullptr);
    ~KVPlayPannel() override;

    // The play list is not empty and its first description is valid.
    virtual bool hasPlayItem() const;
    // The status is not PlayStop.
    virtual bool isPlaying() const;
    // The status is not PlayPause.
    virtual bool canPause() const;
    // The first description plays live (its SDK play type is 0).
    virtual bool isLivePlay() const;

    // A copy of the first play-list entry, or an invalid description.
    KVPlayInformation currentPlayInformation() const;
    // 0 or less when none.
    int sessionID() const { return m_nSessionID; }
    int playStatus() const { return m_nPlayStatus; }
    int mediaFlags() const { return m_nMediaFlags; }
    int volume() const { return m_nVolume; }
    // 0..100, applied to a running play.
    void setVolume(int nVolume);
    // The render widget's native window.
    WId renderWinId() const;
    KVPlayWidget *renderWidget() const { return m_pRenderWidget; }
    // Whether the meeting layout shows this panel.
    bool isLayoutVisible() const { return m_bLayoutVisible; }
    void setLayoutVisible(bool bVisible) { m_bLayoutVisible = bVisible; }
    // Set by every valid startPlay, never cleared.
    bool isOwnPlay() const { return m_bOwnPlay; }
    // Asks the server for another stream of the playing session (0: no transcoding). A level
    // other than 0 is not sent while play transcoding is off in the settings.
    void setTranscodingLevel(int nLevel);
    int transcodingLevel() const { return m_nTranscodingLevel; }
    bool isLoadingShown() const;
    // Puts the render window where the render widget is. Qt moves a native window only when its
    // own widget's geometry changes, not when an alien ancestor moves; the panel calls this when
    // it moves, a container that moves with its panels calls it for them.
    void followRenderWindow();
    // The render window's shape on X11 (empty: not shaped), in render widget coordinates.
    QRegion renderShape() const { return m_rgnShape; }

public slots:
    // The new session id, or -1 for an invalid description (nothing changes then).
    virtual int startPlay(KVPlayInformation params);
    // Starts the current description again at the given second; -1 without one.
    virtual int restartPlay(int seconds = 0);
    virtual void pause(bool bPause = true);
    virtual void stopPlay();
    virtual void skipToPlay(int seconds);
    // Every SDK message; acts on its own session only.
    void receiveSdkDatagram(int nMsgType, int nSession, const QByteArray &datagram);

signals:
    void playStatusChanged(int nStatus);
    void mediaFlagsChanged(int nFlags);

protected slots:
    void setWinStatus(KVPlayPannel::PlayStatus nStatus);
    void setMediaFlags(int nFlags);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void placeLoading();
    // The render widget (and the native window) lowest in the panel, under every overlay.
    void lowerRender();
    // What the panel shows above the video, in panel coordinates: the loading animation while
    // it is shown. A subclass adds its own overlays and calls updateRenderShape when they change.
    virtual QRegion overlayRegion() const;
    // Cuts the overlays out of the render window's shape (X11 only; elsewhere nothing draws
    // into the window behind Qt's back).
    void updateRenderShape();

    int m_nSessionID = 0;
    QList<KVPlayInformation> m_lstPlayInfo;

private:
    int startFirst(int seconds);
    // The render widget over the whole panel.
    void placeRender();

    PlayStatus m_nPlayStatus = PlayStop;
    int m_nMediaFlags = 0;
    int m_nVolume = 100;
    int m_nTranscodingLevel = 2;
    bool m_bLayoutVisible = true;
    bool m_bOwnPlay = false;
    QWidget *m_pRenderHost;
    KVPlayWidget *m_pRenderWidget;
    QLabel *m_pLabelLoading;
    // One animation for every panel, running while any panel shows it.
    QMovie *m_pLoadingMovie;
    bool m_bLoadingRuns = false;
    void runLoading(bool bRun);
    // The shape last given to the render window, and that window.
    QRegion m_rgnShape;
    QPointer<QWindow> m_pShapedWindow;
};

// The transcoding level for a number of tiles on one screen: 0 below 5, else 2.
int streamForCells(int nCells);

#endif // JURISLINE_UI_KVPLAYPANNEL_H_
