// Stand-ins of the windows the meeting grid hands players to: the floating strip (a frameless
// top-level column of players beside the desktop) and the mirror window of a further screen (a
// frameless, always-on-top plain widget). They hold and stack the players they are given; the
// strip's scrolling, title bar and speaker row come with their own work. GUI thread only.
#ifndef JURISLINE_UI_KVMEETINGFLOATWIDGET_H_
#define JURISLINE_UI_KVMEETINGFLOATWIDGET_H_

#include "Jurisline/Model/KVMeetingInterface.h"

#include <QList>
#include <QString>
#include <QWidget>

class KVMeetingPlayer;

class KVMeetingFloatWidget : public QWidget {
    Q_OBJECT
public:
    explicit KVMeetingFloatWidget(QWidget *parent = nullptr);

    // Whether the strip holds every participant.
    void setAllPlayers(bool bAll) { m_bAllPlayers = bAll; }
    bool allPlayers() const { return m_bAllPlayers; }
    // Takes the players (re-parented into the strip) in their order; the same list does nothing.
    void setPlayers(QList<KVMeetingPlayer *> players);
    QList<KVMeetingPlayer *> items() const { return m_lstItems; }
    // A top-level frameless window at the right edge of its screen.
    void attachTo();
    // Empties and hides the strip.
    void clearItems();
    void layoutItems();
    QString speakerName() const { return m_strSpeaker; }

signals:
    void disableBgPlay(KVMeetingUserInfoEx userinfo, bool bEnable);

public slots:
    void setSpeaker(QString strUserID, QString strUser);

private:
    QList<KVMeetingPlayer *> m_lstItems;
    bool m_bAllPlayers = false;
    QString m_strSpeaker;
};

class MirrorLayoutEx : public QWidget {
    Q_OBJECT
public:
    // A window covering the screen of the given index of QGuiApplication::screens().
    explicit MirrorLayoutEx(int nScreen, QWidget *parent = nullptr);
    int screenIndex() const { return m_nScreen; }

private:
    int m_nScreen;
};

#endif // JURISLINE_UI_KVMEETINGFLOATWIDGET_H_
