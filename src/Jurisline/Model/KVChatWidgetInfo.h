// The client's text chat between the participants of a hearing, below the windows.
//
// KVChatSessionManager sends a chat line as a user message to the server (54501 to a group's
// channel for group types 1 and 2, 54519 to the listed members otherwise) and turns every chat
// message the pass-through manager hands on (kinds 9994 to 9999; anything else is not chat) into
// a session row and a message row of the logged-in user's store, rings the new-message sound and
// reports it with receiveMessage. A session is written to the store before a line leaves.
//
// Keys: the envelope's "sessionID" names the hearing, so every conversation of one hearing
// carries the same one on the wire. The store keeps a group conversation under that id and a
// one-to-one conversation under that id with the peer's domain code and user id
// (kvChatSessionKey), so the hearing's group line and its private lines stay apart; the panel
// and the manager build the same keys. The sender of a received line is the sender of the 54501
// that carried it, never what the envelope claims; the envelope's name is taken only when the
// envelope names that same user.
//
// The manager keeps in memory what it last wrote of each session: a session is written again
// only when its subject, members or shown flag change, and a change of the store's file (another
// user) forgets it all. KVChatWidgetInfo is the registry the chat windows share; the start-up
// code empties it after every round of the window loop.
//
// GUI thread only; both singletons are function-local statics without parent.
#ifndef JURISLINE_MODEL_KVCHATWIDGETINFO_H_
#define JURISLINE_MODEL_KVCHATWIDGETINFO_H_

#include "Jurisline/Model/KVSoundTone.h"
#include "Jurisline/Model/KVUserDataRecords.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/KVUserInterface.h"

#include <QMap>
#include <QModelIndex>
#include <QObject>
#include <QString>

#include <memory>

class QWidget;

// Message kinds the chat accepts; 9999 is a text line, 9996 a voice message (a file path).
constexpr int kKVChatFirstType = 9994;
constexpr int kKVChatLastType = 9999;
constexpr int kKVChatVoiceType = 9996;
constexpr int kKVChatTextType = 9999;
// Group types: 0 one-to-one (sent to the listed members), 1 the hearing's group, 2 another
// channel (1 and 2 go to the group's channel).
constexpr int kKVChatPrivate = 0;
constexpr int kKVChatGroup = 1;
// Members of a received conversation beyond this are dropped (a hearing has far fewer).
constexpr int kKVChatMembersMax = 1000;

// The store's key of a hearing's group conversation and of a one-to-one conversation with a
// peer. Each part is percent-encoded and the parts joined by ':', so no two conversations share
// a key; an id of plain characters (a hearing's "D1-4401") is its own group key.
QString kvChatSessionKey(const QString &wireSessionId);
QString kvChatSessionKey(const QString &wireSessionId, const KVKey &peer);
// The wire's "sessionID" of a key (the key itself when it was never encoded).
QString kvChatWireSessionId(const QString &sessionKey);
// The peer a one-to-one key names; an empty key for a group key.
KVKey kvChatSessionPeer(const QString &sessionKey);
// The other party of a one-to-one line as the user selfUserId sees it: the sender unless it is
// that user, else the first member with another user id; an empty key when there is none.
KVKey kvChatPeer(const KVKey &sender, const KVUserList &members, const QString &selfUserId);

class KVChatSessionManager : public QObject {
    Q_OBJECT
public:
    static KVChatSessionManager *instance();
    explicit KVChatSessionManager(QObject *parent = nullptr);
    ~KVChatSessionManager() override;

    // Stores `session` (inserted or updated) and sends `content` of kind `type` to it; the line
    // is shown when the server echoes it back.
    void sendMessage(QString content, KVChatSessionInfo &session, const int &type);

signals:
    void newSessionInfo(KVChatSessionInfo);
    void chatListResult(KVChatSessionList lstChatSession);
    // One accepted line, after both rows are stored.
    void receiveMessage(KVChatSessionInfo, KVChatContentInfo);
    void broadcastMsg(KVChatContentInfo);

public slots:
    void transPipeMsgReceived(KVUserCommonMsgReq msgReq);

private:
    // Inserts or updates the session row unless the store already holds it as it is.
    void storeSession(const KVChatSessionInfo &session);

    // What the store holds of the sessions written or confirmed here, by key, without messages.
    QMap<QString, KVChatSessionInfo> m_mapChatSessions;
    // The store those sessions are in.
    QString m_strStorePath;
    std::unique_ptr<KVSoundTone> m_tone;
};

class KVChatWidgetInfo : public QObject {
    Q_OBJECT
public:
    static KVChatWidgetInfo *instance();

    // Empties the widget map and the session list.
    void clear();

    // Chat windows by session key (not owned).
    QMap<QString, QWidget *> m_mapChatWidgets;
    KVChatSessionList m_lstChatSessions;

signals:
    void addSessionWidget(QWidget *);
    void setCurrentWidget(QModelIndex);
    // The session key of a received line of a hearing's group.
    void newChatMsg(QString);

private:
    KVChatWidgetInfo() = default;
};

#endif // JURISLINE_MODEL_KVCHATWIDGETINFO_H_
