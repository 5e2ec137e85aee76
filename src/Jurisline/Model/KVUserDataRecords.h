// The records of the per-user store (KVLocalDatabase): a contact's call count, a chat session
// and a chat message, and the user-list blob that a session row keeps in T_CHAT_SESSION.userList.
//
// The blob is a QDataStream in its default settings (big-endian, 64-bit doubles): an unsigned
// 32-bit user count, then per user 15 texts (byte count, UTF-16BE; a null text is 0xFFFFFFFF),
// 3 doubles and 9 signed 32-bit integers in the order kvWriteUserList writes them. The sixth text
// (the password) and the twelfth (the token id) are always written null, so no secret reaches
// the file. Plain values, copied freely; any thread.
#ifndef JURISLINE_MODEL_KVUSERDATARECORDS_H_
#define JURISLINE_MODEL_KVUSERDATARECORDS_H_

#include "Jurisline/Model/KVUserInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

// One row of T_USER_FREQUENCY: how often the user called that contact.
struct KVUserFrequency {
    QString strUserID;
    int nFrequency = 0;
};
typedef QList<KVUserFrequency> KVUserFrequencyList;

// One chat message (T_CHAT_CONTENT).
struct KVChatContentInfo {
    int nType = 0;
    QDateTime receiveDateTime;
    QString strFromUserDomain;
    QString strFromUserID;
    QString strFromUserName;
    // The session's group type, not stored with the message.
    int nGroupType = 0;
    // The text as UTF-8 for a text message.
    QByteArray strContent;
    // The session's key in the store (T_CHAT_CONTENT.strSessionID) and its title.
    QString strSessionID;
    QString strSubject;
    // Carried along for other views of a message; the chat neither sets nor reads them, and the
    // store keeps none of them.
    KVUserList userList;
    QByteArray byteExtra;
    QString strExtra;
    int nExtra = 0;
};
typedef QList<KVChatContentInfo> KVChatContentList;

// One chat session (T_CHAT_SESSION). The two message lists are filled by the chat views, never
// stored with the session.
struct KVChatSessionInfo {
    QString strSessionID;
    QString strSubject;
    KVUserList userList;
    KVChatContentList lstChatContent;
    KVChatContentList lstUnreadContent;
    int nGroupType = -1;
    QString strGroupDomainCode;
    QString strGroupID;
    bool bShow = true;
};
typedef QList<KVChatSessionInfo> KVChatSessionList;
typedef QMap<QString, KVChatSessionInfo> KVChatSessionMap;

// A blob above this many bytes is not read (it would hold tens of thousands of users).
constexpr int kMaxUserListBlobBytes = 16 * 1024 * 1024;

// The blob of a user list, as stored.
QByteArray kvWriteUserList(const KVUserList &users);
// Empties `users`, then reads the blob into it. A blob that does not read whole (short, damaged,
// a count larger than its bytes can hold, above kMaxUserListBlobBytes) leaves
// the list empty and gives false. Fields the blob does not hold stay as a fresh KVUserInfo has
// them.
bool kvReadUserList(const QByteArray &blob, KVUserList &users);

Q_DECLARE_METATYPE(KVChatContentInfo)
Q_DECLARE_METATYPE(KVChatSessionInfo)

#endif // JURISLINE_MODEL_KVUSERDATARECORDS_H_
