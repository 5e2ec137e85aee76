// KVMeetingPlayer: the tile of one participant stream of a hearing (stream 1 the camera, 2 the
// desktop share). Another participant's stream, or the own stream when it comes from an IP
// camera, is played from the server through the SDK; the own stream from a local source is the
// capture preview, drawn into the tile by the SDK's capture (attachRender). A bottom row shows
// the microphone icon, the name and the role; the render widget shows the presence picture
// (0 never joined, 1 in, 2 left). While the server link is down (45035 state 0, until state 1)
// a text over the picture says the connection is lost. A failed start of the tile's own play is retried every
// MeetingPlayerRestart interval; the own tile is never retried.
//
// The layout makes, places and recycles the tiles; it sets m_bCreatedByLayout and clears
// m_nRestartTimer directly. The three microphone icons are loaded once and shared by every tile.
// GUI thread only.
#ifndef JURISLINE_UI_MEETING_KVMEETINGLAYOUTWIDGET_H_
#define JURISLINE_UI_MEETING_KVMEETINGLAYOUTWIDGET_H_

#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVPlayInformation.h"
#include "Jurisline/UI/meeting/KVPlayPannel.h"

#include <QByteArray>
#include <QImage>
#include <QString>

class QLabel;

class KVMeetingPlayer : public KVPlayPannel {
    Q_OBJECT
public:
    explicit KVMeetingPlayer(QWidget *parent = nullptr);
    ~KVMeetingPlayer() override;

    // The tile holds a valid participant.
    bool hasPlayItem() const override;
    bool isValid() const { return hasPlayItem(); }
    KVMeetingUserInfoEx userInfo() const { return m_userInfo; }
    // A participant who is not in the meeting: microphone off, name, role, presence.
    void showAbsentState();
    // Draws the stream of session nSession (the first tile's) into this tile as well; the own
    // local preview draws the capture instead. detachRender undoes it.
    void attachRender(int nSession);
    void detachRender(int nSession);
    // The microphone icon shown now (one of the three shared images).
    const QImage *shownMicIcon() const { return m_pShownMic; }

    int m_nRestartTimer = 0;
    const QImage *m_imgMicOn;
    const QImage *m_imgMicSpeaking;
    const QImage *m_imgMicOff;
    // The bottom row: one plain widget at the tile's bottom holding the three labels side by side,
    // so a height change moves one widget. The labels' geometry is in the row's coordinates.
    QWidget *rowWidget;
    QLabel *labelMic;
    QLabel *labelUserName;
    QString m_strUserName;
    QLabel *labelUserRole;
    // Over the picture while the server link is down, until the client is registered again.
    QLabel *labelConnection;
    int m_nPresence = 0;
    QString m_strUserRole;
    KVMeetingUserInfoEx m_userInfo;
    KVPlayInformation m_playInfo;
    bool m_bCreatedByLayout = false;
    // Drawing resumed into this tile's window since the layout last paused it; a tile starts
    // paused, so its first showing hands the SDK its window. Kept by the layout.
    bool m_bRenderLive = false;

signals:
    void setSpeaker(QString strUserID, QString strUser);

public slots:
    int startPlay(KVMeetingUserInfoEx userInfo);
    int startPlay();
    int restartPlay();
    void stopPlay() override;
    void clear();
    void meetingPlayChanged(int nStatus);
    void setUserName(QString strUserName);
    void setUserRole(QString strUserRole);
    void setUserRole(int nUserRole);
    void setBePresent(int nBePresent);
    void setMicStatus(int nStat);
    void setPlayMediaFlags(int nFlags);
    // Shows or hides the lost-connection text over the tile.
    void setConnectionLost(bool bLost);
    // Handles 45005, 45013, 45035, 45070 and 45400; the panel handles the rest itself.
    void receiveSdkDatagram(int nMsgType, int nSession, const QByteArray &datagram);

protected:
    void timerEvent(QTimerEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    // The panel's overlays and the shown labels of the bottom row.
    void addOverlays(std::vector<QRect> &rects) const override;

private:
    bool isOwnUser() const;
    // The own stream shown from the local capture (the source is not an IP camera).
    bool isLocalPreview() const;
    void refreshPresence();
    // The labels side by side in the row (after a text change), the row at the bottom.
    void placeLabels();
    void placeRow(bool bInResize = false);
    void placeConnectionLabel();
    void stackLayers();
    void showMic(const QImage *icon);
    void stopRestartTimer();
    // Puts the transcription sink and its owner into m_playInfo for a called participant.
    void attachTranscription();

    const QImage *m_pShownMic = nullptr;
};

#endif // JURISLINE_UI_MEETING_KVMEETINGLAYOUTWIDGET_H_
