// KVTalkBack: the media side of talk-backs. One session per talk-back key ("<id>@<domain>")
// holds the inviting user (from side) and the invited user (to side), starts and stops their
// plays through the SDK, mutes the remote play and bans the own microphone. The sessions belong
// to the engine; the calling windows fill them. GUI thread only; only the first construction
// is guarded.
#ifndef JURISLINE_MODEL_SDK_KVTALKBACK_H_
#define JURISLINE_MODEL_SDK_KVTALKBACK_H_

#include "Jurisline/Model/SDK/KVTalkBackInfo.h"

#include <QMap>
#include <QObject>
#include <QString>

class KVUserInfo;

struct KVTalkBackParticipant {
    QString strDomainCode;
    QString strTokenID;
    QString strUserID;
    QString strName;
    int nVideo = 0;
    int nAudio = 0;
    // The remote side: its play is muted; the own side: the microphone is banned.
    int nMuted = 0;
    // Handed to the SDK unread, after the option flags of the play parameters.
    int nDisplay = 0;
    // 0: not playing.
    int nPlaySession = 0;
    // Native id of the window the video is drawn into.
    int nWindow = 0;
};

class KVTalkBackSession {
public:
    // Id and domain from the key; a key without "@" takes the login's domain.
    explicit KVTalkBackSession(const QString &key);
    // Stops both plays.
    ~KVTalkBackSession();
    KVTalkBackSession(const KVTalkBackSession &) = delete;
    KVTalkBackSession &operator=(const KVTalkBackSession &) = delete;

    void update(const KVTalkBackInfo &info);
    void startPlay();
    void stopPlay();
    int setMute();
    int setMicBanned();
    void toUserInfo(KVUserInfo &user) const;

    KVTalkBackParticipant &remote() { return nRole == 1 ? to : from; }
    KVTalkBackParticipant &own() { return nRole == 1 ? from : to; }

    int nTalkbackID = 0;
    QString strDomainCode;
    // Kept for the owning window (2 while talking).
    int nCallState = 0;
    // 2 video, 0 voice.
    int nMediaMode = 0;
    // 0 none, 1 this client invited, 2 this client was invited.
    int nRole = 0;
    QObject *pOwner = nullptr;
    KVTalkBackParticipant from;
    KVTalkBackParticipant to;

private:
    void startParticipant(KVTalkBackParticipant &p);
    bool isLoggedInUser(const KVTalkBackParticipant &p) const;
};

class KVTalkBack : public QObject {
    Q_OBJECT
public:
    static KVTalkBack *instance();
    ~KVTalkBack() override;

    // The session of key, created (with id and domain from the key) when absent; never null.
    KVTalkBackSession *session(const QString &key);
    void removeSession(const QString &key);
    bool isTalking() const;
    bool hasSession(const QString &key) const { return m_sessions.contains(key); }

public slots:
    void talkbackPeerStatusNotify(KVNotifyPeerUserOption peerUserOption);

private:
    KVTalkBack();
    QMap<QString, KVTalkBackSession *> m_sessions;
};

#endif // JURISLINE_MODEL_SDK_KVTALKBACK_H_
