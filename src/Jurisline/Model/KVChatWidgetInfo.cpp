/*
 * Carries chat lines between the session objects of the windows, the local store and the player
 * SDK. Outgoing lines go through sendMessage, which saves the session, wraps the text in a JSON
 * envelope and hands it to the SDK for a channel or for a list of users. Incoming lines arrive by
 * signal in transPipeMsgReceived, which rebuilds session and content, works out the store key,
 * saves both and emits them. Both directions share storeSession and its cache of written sessions.
 * The key functions translate between the id on the wire and the key in the store.
 */
#include "Jurisline/Model/KVChatWidgetInfo.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVTransPipeMsgManager.h"
#include "Jurisline/Model/SDK/KVSdkMessages.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>

namespace {

const char kChatSound[] = ":/Resources/sounds/chat_message.wav";

// Percent-encoding leaves letters, digits and "-._~" as they are and turns ':' into "%3A", so a
// part can never contain the separator. The result is plain ASCII, which makes fromLatin1
// lossless.
QString keyPart(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

bool sameStoredSession(const KVChatSessionInfo &a, const KVChatSessionInfo &b)
{
    if (a.strSubject != b.strSubject || a.bShow != b.bShow || a.userList.size() != b.userList.size())
        return false;
    // The store keeps domain code, id and name of each member (and no secret).
    for (int i = 0; i < a.userList.size(); ++i) {
        // Members are compared position by position, so the same people in another order count as
        // a change and the session is written again.
        const KVUserInfo &x = a.userList.at(i);
        const KVUserInfo &y = b.userList.at(i);
        if (x.strDomainCode != y.strDomainCode || x.strUserID != y.strUserID || x.strUserName != y.strUserName)
            return false;
    }
    return true;
}

// The envelope a chat line travels in (Qt's indented JSON; "fromUserTokenId" is not written).
QByteArray chatEnvelope(int type, const QString &content, const KVChatSessionInfo &session)
{
    const KVUserInfo &self = KVMineInfo::instance()->userInfo();
    QJsonArray members;
    for (const KVUserInfo &user : session.userList)
        members.append(QJsonObject{{QStringLiteral("strUserDomainCode"), user.strDomainCode},
                                   {QStringLiteral("strUserID"), user.strUserID},
                                   {QStringLiteral("strUserName"), user.strUserName}});
    // The sessionID member is the id decoded from the store key, not the key itself. A private key
    // also names the peer, and the receiver builds its own key from its own point of view.
    const QJsonObject envelope{{QStringLiteral("type"), type},
                               {QStringLiteral("time"), kvNow().toSecsSinceEpoch()},
                               {QStringLiteral("fromUserDomain"), self.strDomainCode},
                               {QStringLiteral("fromUserId"), self.strUserID},
                               {QStringLiteral("fromUserName"), self.strUserName},
                               {QStringLiteral("content"), content},
                               {QStringLiteral("sessionID"), kvChatWireSessionId(session.strSessionID)},
                               {QStringLiteral("sessionName"), session.strSubject},
                               {QStringLiteral("groupType"), session.nGroupType},
                               {QStringLiteral("groupDomainCode"), session.strGroupDomainCode},
                               {QStringLiteral("groupID"), session.strGroupID},
                               {QStringLiteral("sessionUserList"), members}};
    return QJsonDocument(envelope).toJson();
}

} // namespace

QString kvChatSessionKey(const QString &wireSessionId) { return keyPart(wireSessionId); }

QString kvChatSessionKey(const QString &wireSessionId, const KVKey &peer)
{
    // For the hearing "D1-4401" and the peer 77 of domain D1 the key is "D1-4401:D1:77".
    return keyPart(wireSessionId) + QLatin1Char(':') + keyPart(peer.strDomainCode) + QLatin1Char(':') +
           keyPart(peer.strID);
}

QString kvChatWireSessionId(const QString &sessionKey)
{
    // An encoded key is ASCII; anything else was stored as the wire had it.
    for (const QChar c : sessionKey) {
        // Returned whole, since toLatin1 below would lose such characters.
        if (c.unicode() > 0x7f)
            return sessionKey;
    }
    // The part before the first ':' is the hearing's id in both key forms, so "D1-4401:D1:77" and
    // "D1-4401" both give "D1-4401".
    return QUrl::fromPercentEncoding(sessionKey.section(QLatin1Char(':'), 0, 0).toLatin1());
}

KVKey kvChatSessionPeer(const QString &sessionKey)
{
    const QStringList parts = sessionKey.split(QLatin1Char(':'));
    // A group key has a single part. Separators inside the parts are encoded, so three parts mean
    // hearing, domain and user.
    if (parts.size() != 3)
        return KVKey();
    return KVKey(QUrl::fromPercentEncoding(parts.at(1).toLatin1()), QUrl::fromPercentEncoding(parts.at(2).toLatin1()));
}

KVKey kvChatPeer(const KVKey &sender, const KVUserList &members, const QString &selfUserId)
{
    // Only the user id is compared with selfUserId here and in the loop below; the domain code
    // plays no part.
    if (!sender.strID.isEmpty() && sender.strID != selfUserId)
        return sender;
    for (const KVUserInfo &member : members) {
        if (!member.strUserID.isEmpty() && member.strUserID != selfUserId)
            return member.key();
    }
    return KVKey();
}

// ---- the manager ----

KVChatSessionManager *KVChatSessionManager::instance()
{
    // Built on the first call, and the constructor makes the connection that brings in chat
    // messages, so nothing is received before somebody has asked for the instance.
    static KVChatSessionManager manager;
    return &manager;
}

KVChatSessionManager::KVChatSessionManager(QObject *parent)
    : QObject(parent), m_tone(kvMakeSoundTone(QString::fromLatin1(kChatSound)))
{
    // Registered by name so that the signals' arguments can also travel through queued
    // connections.
    qRegisterMetaType<KVChatSessionInfo>("KVChatSessionInfo");
    qRegisterMetaType<KVChatContentInfo>("KVChatContentInfo");
    connect(KVTransPipeMsgManager::instance(), &KVTransPipeMsgManager::transPipeMsgReceived, this,
            &KVChatSessionManager::transPipeMsgReceived);
}

// This cuts the connections of the manager's own signals; the incoming one from the pass-through
// manager ends with the QObject destructor.
KVChatSessionManager::~KVChatSessionManager() { disconnect(); }

void KVChatSessionManager::storeSession(const KVChatSessionInfo &session)
{
    // The path is checked before the lookup because the cached sessions describe one database
    // file. With another user's file, a hit would skip a write that file still needs.
    const QString store = KVLocalDatabase::userDatabasePath();
    if (store != m_strStorePath) {
        m_mapChatSessions.clear();
        m_strStorePath = store;
    }
    const auto known = m_mapChatSessions.constFind(session.strSessionID);
    if (known != m_mapChatSessions.cend() && sameStoredSession(*known, session))
        return;
    // An update finds no row for a session the store does not hold yet.
    if (!KVLocalDatabase::updateChatSession(session) && !KVLocalDatabase::insertChatSession(session)) {
        KV_LOG(KV_LOG_ERROR, "Chat session not stored");
        // Forgetting the session makes the next call try the write again instead of trusting an
        // older cached copy.
        m_mapChatSessions.remove(session.strSessionID);
        return;
    }
    KVChatSessionInfo kept = session;
    // Messages are dropped from the copy, as the comparison does not use them and they would only
    // grow the cache.
    kept.lstChatContent.clear();
    kept.lstUnreadContent.clear();
    m_mapChatSessions.insert(session.strSessionID, kept);
}

// Saves the session, then sends. No message row is written here; that happens in
// transPipeMsgReceived when the line comes back.
void KVChatSessionManager::sendMessage(QString content, KVChatSessionInfo &session, const int &type)
{
    storeSession(session);
    // The same number goes into the message body and into the SDK call, so it is drawn once.
    const int seq = currentPlaySession();
    const QString envelope = QString::fromUtf8(chatEnvelope(type, content, session));
    QByteArray json;
    // For a channel, the user fields of the message carry the group's domain code and id in place
    // of a person's.
    if (session.nGroupType == 1 || session.nGroupType == 2) {
        KVSendMsgToChannel message;
        message.nMsgSessionID = seq;
        message.strMsg = envelope;
        message.nImportant = 1;
        message.strUserDomainCode = session.strGroupDomainCode;
        message.strUserID = session.strGroupID;
        message.nGroupType = session.nGroupType;
        message.toJson(json);
        CKvPlayerSdk::instance()->SendNetworkMessage(KVSdkMsg::kMsgToUser, seq, json.constData());
        return;
    }
    KVSendMsgToMutilUsers message;
    message.nMsgSessionID = seq;
    message.strMsg = envelope;
    message.nImportant = 1;
    // The list is taken as it stands: the own user is addressed too when it is a member.
    for (const KVUserInfo &member : session.userList)
        message.listUser.append(member.key());
    message.toJson(json);
    CKvPlayerSdk::instance()->SendNetworkMessage(KVSdkMsg::kMsgToUsers, seq, json.constData());
}

// Turns one pass-through message into a session and a content record. The steps depend on each
// other: the member list must be complete before the key is built, and the key must be set in both
// records before they are stored.
void KVChatSessionManager::transPipeMsgReceived(KVUserCommonMsgReq msgReq)
{
    if (msgReq.type < kKVChatFirstType || msgReq.type > kKVChatLastType)
        return;
    const KVKey sender(msgReq.strSenderDomainCode, msgReq.strSenderUserID);
    if (sender.strID.isEmpty()) {
        KV_LOG(KV_LOG_WARNING, "Chat message of kind %d without its sender dropped", msgReq.type);
        return;
    }
    if (m_tone)
        m_tone->start();
    // Domain and id must both match before the name in the envelope is believed; otherwise the
    // sender's id serves as the name.
    const bool envelopeNamesSender =
        msgReq.fromUserDomain == sender.strDomainCode && msgReq.fromUserId == sender.strID;

    KVChatContentInfo content;
    content.receiveDateTime = kvNow();
    content.nType = msgReq.type;
    content.strFromUserDomain = sender.strDomainCode;
    content.strFromUserID = sender.strID;
    content.strFromUserName = envelopeNamesSender ? msgReq.fromUserName : sender.strID;
    content.nGroupType = msgReq.groupType;
    content.strSubject = msgReq.sessionName;
    // An empty line is stored as an empty blob, not as NULL.
    content.strContent = msgReq.content.isEmpty() ? QByteArray("", 0) : msgReq.content.toUtf8();

    KVChatSessionInfo session;
    session.strSubject = msgReq.sessionName;
    session.nGroupType = msgReq.groupType;
    session.strGroupDomainCode = msgReq.groupDomainCode;
    session.strGroupID = msgReq.groupID;
    session.bShow = true;
    const int members = qMin(msgReq.sessionUserList.size(), kKVChatMembersMax);
    if (members < msgReq.sessionUserList.size())
        KV_LOG(KV_LOG_WARNING, "Chat conversation of %d members cut to %d", msgReq.sessionUserList.size(), members);
    // One place more than the members, for the sender who may be put in front below.
    session.userList.reserve(members + 1);
    for (int i = 0; i < members; ++i) {
        const KVSessionUser &member = msgReq.sessionUserList.at(i);
        KVUserInfo user;
        user.strDomainCode = member.strUserDomainCode;
        user.strUserID = member.strUserID;
        user.strUserName = member.strUserName;
        session.userList.append(user);
    }
    // A sender who is missing from the list, perhaps because of the cut above, is added so that
    // the conversation includes the one who wrote. An empty list stays empty.
    if (!session.userList.isEmpty() && !session.userList.contains(KVUserInfo(sender))) {
        KVUserInfo user(sender);
        user.strUserName = content.strFromUserName;
        session.userList.prepend(user);
    }
    if (session.nGroupType == kKVChatPrivate) {
        const QString self = KVMineInfo::instance()->userInfo().strUserID;
        // Both directions land in one conversation. If user 77 chats with user 88, a line from 88
        // has 88 as its peer, and the echo of 77's own line falls through to the first other
        // member, again 88.
        session.strSessionID = kvChatSessionKey(msgReq.sessionID, kvChatPeer(sender, session.userList, self));
    } else {
        session.strSessionID = kvChatSessionKey(msgReq.sessionID);
    }
    content.strSessionID = session.strSessionID;

    storeSession(session);
    // Sent after the session row but before the message row, so a directly connected slot cannot
    // yet find this line in the store.
    if (session.nGroupType == kKVChatGroup)
        emit KVChatWidgetInfo::instance()->newChatMsg(session.strSessionID);
    if (!KVLocalDatabase::insertChatContent(content))
        KV_LOG(KV_LOG_ERROR, "Chat message of kind %d not stored", content.nType);
    // Emitted even when the insert above failed: the line is still shown, though the store lacks
    // it.
    emit receiveMessage(session, content);
}

// ---- the registry ----

KVChatWidgetInfo *KVChatWidgetInfo::instance()
{
    static KVChatWidgetInfo info;
    return &info;
}

void KVChatWidgetInfo::clear()
{
    // Swapping with a temporary drops the entries and their storage; the widgets themselves are
    // not deleted.
    QMap<QString, QWidget *>().swap(m_mapChatWidgets);
    m_lstChatSessions.clear();
}
