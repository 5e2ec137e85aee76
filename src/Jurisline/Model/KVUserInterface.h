// KVUserInterface: the value classes of the user service, as the client writes and reads them.
//
// - The addresses of the video-service server's requests (KVRequestUrl, under /wmt/httpjson/),
//   built anew on every call from the logged-in context, so they follow the current server; a
//   caller also compares a finished reply's URL with them to tell which request it answers.
// - The directory: departments, users, one user's details and the conference terminals, each a
//   request (kept by value until its answer) and a reply read from the HTTP answer.
// - User messages: to one user or a channel (SDK 54501), to several users (54519), the content
//   envelope inside them (KVUserCommonMsgReq), the same one-user message over HTTP
//   (KVForceCaptureRequest/Response) and the user status notice (54035).
// - The recordings of a meeting (SDK 423) and the playback address of one recording (419).
// - Login, logout, password change and the SDK registration answer (54003).
//
// Bodies are Qt's indented JSON, keys in ascending order. Readers take a key only with its JSON
// type (kvReadText, kvReadInt, kvReadId of KVCommon.h); each list element is read into a fresh
// record. A text that is not JSON (or beyond its length cap) is logged once with the class's
// line, its head masked, and leaves the object as constructed (result code -1). Lists stop at
// their caps with one WARNING line.
//
// Plain values, no shared state: GUI thread by convention, any thread in fact.
#ifndef JURISLINE_MODEL_KVUSERINTERFACE_H_
#define JURISLINE_MODEL_KVUSERINTERFACE_H_

#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/KVUserInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>

// Elements of one directory reply or message list beyond this are not read.
constexpr int kKVUserListMaxElements = 100000;
// An HTTP answer of the directory beyond this is refused as unreadable.
constexpr int kKVDirectoryReplyMaxBytes = 64 * 1024 * 1024;
// The envelope's "content" is cut here (UTF-16 units, never inside a surrogate pair).
constexpr int kKVEnvelopeContentMaxChars = 1024 * 1024;
// Spans of one 423 reply beyond this are dropped: each is an object of its own.
constexpr int kKVMeetingRecordMaxSpans = 16 * 1024;

namespace KVRequestUrl {
QUrl departmentInfo();
QUrl userList();
QUrl userInfo();
QUrl conferenceClientList();
QUrl forceCapture();
QUrl userLogin();
QUrl userLogout();
QUrl modifyUserPassword();
} // namespace KVRequestUrl

// The password as the server compares it: the lower-case hex MD5 of its Latin-1 text.
QString kvPasswordDigest(const QString &password);
// False when the password holds a character outside Latin-1: Latin-1 turns each into '?', so
// its digest would match many other passwords.
bool kvPasswordIsLatin1(const QString &password);

// ---- directory ----

class KVDepartmentListRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVDepartmentListRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    QUrl url() const override;
    void toJson(QByteArray &json) override;

    // Not sent: the caller copies it into the reply before reading the answer.
    QString strDomainCode;
    QString strKeywords;
    int nOrderByID = -1;
    int nAscOrDesc = 0;
};

class KVUserListRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVUserListRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    QUrl url() const override;
    void toJson(QByteArray &json) override;

    QString strDomainCode;
    QString strKeywords;
    int nOrderByID = -1;
    int nAscOrDesc = 0;
    int nPage = -1;
    int nSize = -1;
    int nDepID = 0;
    int nRoleID = 0;
};

class KVUserInfoRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVUserInfoRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    QUrl url() const override;
    void toJson(QByteArray &json) override;

    QString strDomainCode;
    // Sent as the only element of "userList".
    QString strUserID;
};

class KVTerminalListRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVTerminalListRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    QUrl url() const override;
    void toJson(QByteArray &json) override;

    QString strDomainCode;
    QString strKeywords;
    int nAscOrDesc = 0;
};

class KVDepartmentListResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVDepartmentListResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    void parse(const QByteArray &json) override;

    // Set by the caller before parse: the domain of the departments read.
    QString strDomainCode;
    // Each department linked with its parent and children, whatever order they came in.
    KVDepartmentMap departments;
};

class KVUserListResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVUserListResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    void parse(const QByteArray &json) override;

    int nTotalSize = 0;
    KVUserList userList;
};

class KVUserInfoResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVUserInfoResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    void parse(const QByteArray &json) override;

    // The first element of "userList" only.
    KVUserInfo user;
};

class KVTerminalListResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVTerminalListResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    void parse(const QByteArray &json) override;

    KVTerminalList clientList;
};

// ---- user messages ----

// One stored message of a batch ("listMsg").
struct KVSendMsgItem {
    int nSeqNo = 0;
    QString strDateTime;
    QString strMsg;
};

// A message to one user (54501), sent through the SDK with nMsgSessionID as its number. A
// received one may carry the server's time and a batch of stored messages; both are read only,
// and a copy leaves the batch behind.
class KVSendMsgToUser : public QObject {
    Q_OBJECT
public:
    explicit KVSendMsgToUser(QObject *parent = nullptr) : QObject(parent) {}
    explicit KVSendMsgToUser(const QByteArray &json, QObject *parent = nullptr);
    KVSendMsgToUser(const KVSendMsgToUser &other);
    KVSendMsgToUser &operator=(const KVSendMsgToUser &other);

    // Appends the six keys of the body.
    virtual void toJson(QByteArray &json) const;
    // A key missing or of another type keeps its field; "listMsg" is read anew.
    virtual void parse(const QByteArray &json);

    int nMsgSessionID = 0;
    QString strMsg;
    int nImportant = 0;
    QString strUserDomainCode;
    QString strUserID;
    int nGroupType = 0;
    QString strDateTime;
    QList<KVSendMsgItem> listMsg;
};

// A message to a channel or group: the one-user body, written only.
class KVSendMsgToChannel : public QObject {
    Q_OBJECT
public:
    explicit KVSendMsgToChannel(QObject *parent = nullptr) : QObject(parent) {}
    KVSendMsgToChannel(const KVSendMsgToChannel &other);
    KVSendMsgToChannel &operator=(const KVSendMsgToChannel &other);

    virtual void toJson(QByteArray &json) const;
    virtual void parse(const QByteArray &json);

    QString strUserDomainCode;
    QString strUserID;
    int nGroupType = 0;
    int nMsgSessionID = 0;
    QString strMsg;
    int nImportant = 0;
};

// One message to several users (54519).
class KVSendMsgToMutilUsers : public QObject {
    Q_OBJECT
public:
    explicit KVSendMsgToMutilUsers(QObject *parent = nullptr) : QObject(parent) {}
    explicit KVSendMsgToMutilUsers(const QByteArray &json, QObject *parent = nullptr);
    KVSendMsgToMutilUsers(const KVSendMsgToMutilUsers &other);
    KVSendMsgToMutilUsers &operator=(const KVSendMsgToMutilUsers &other);

    virtual void toJson(QByteArray &json) const;
    // Reads "strMsg", "nImportant" and "listUser" (emptied first).
    virtual void parse(const QByteArray &json);

    int nMsgSessionID = 0;
    QString strMsg;
    int nImportant = 0;
    KVKeyList listUser;
};

// A member of a conversation.
struct KVSessionUser {
    QString strUserDomainCode;
    QString strUserID;
    QString strUserName;
};

// The content envelope inside "strMsg": what it is, when, from whom, for which conversation.
// The receiver (the pass-through manager) sets time from the carrying message and fills the
// sender the carrying message names, on which receivers decide whom they obey.
class KVUserCommonMsgReq : public QObject {
    Q_OBJECT
public:
    explicit KVUserCommonMsgReq(QObject *parent = nullptr) : QObject(parent) {}
    explicit KVUserCommonMsgReq(const QByteArray &json, QObject *parent = nullptr);
    KVUserCommonMsgReq(const KVUserCommonMsgReq &other);
    KVUserCommonMsgReq &operator=(const KVUserCommonMsgReq &other);

    // Replaces json with the body.
    virtual void toJson(QByteArray &json) const;
    virtual void parse(const QByteArray &json);
    // The keys of an already parsed envelope; a key missing or of another type keeps its field.
    void read(const QJsonObject &top);
    // The envelope's object as last read, for a receiver that reads a key its own way.
    const QJsonObject &envelope() const { return m_envelope; }

    int type = 0;
    // Seconds since 1970-01-01 00:00 UTC on the wire; invalid until set (written as 0).
    QDateTime time;
    QString fromUserDomain;
    QString fromUserId;
    QString fromUserTokenId;
    QString fromUserName;
    QString content;
    QString sessionID;
    QString sessionName;
    int groupType = 0;
    QString groupDomainCode;
    QString groupID;
    QList<KVSessionUser> sessionUserList;

    // Set by the receiver, never on the wire: the sender of the carrying message.
    QString strSenderDomainCode;
    QString strSenderUserID;

private:
    QJsonObject m_envelope;
};

// The one-user message over HTTP (KVRequestUrl::forceCapture). url() is the base's: the caller
// posts to the builder.
class KVForceCaptureRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVForceCaptureRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    void toJson(QByteArray &json) override;

    QString strDomainCode;
    QString strFromUserId;
    QString strUserDomainCode;
    QString strUserID;
    QString strMsg;
    int nImportant = 0;
    int nMsgSessionID = 0;
    int nGroupType = 0;
};

class KVForceCaptureResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVForceCaptureResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVForceCaptureResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    int nMsgSessionID = 0;
};

// A user's status as the server pushes it (54035), read at construction. nStatus: 0 offline,
// 1 online, 2 capturing, 3 in a talk-back, 4 in a meeting (the later wins).
class KVUserStatusNotify : public QObject {
    Q_OBJECT
public:
    explicit KVUserStatusNotify(const QByteArray &json, QObject *parent = nullptr);

    QString strUserDomainCode;
    QString strUserTokenID;
    QString strUserID;
    QString strUserName;
    int nDevType = -1;
    bool bOnline = false;
    bool bCapture = false;
    bool bTalkback = false;
    bool bMeeting = false;
    QString strTrunkChannelDomainCode;
    QString strTrunkChannelID;
    QString strTrunkChannelName;
    int nSpeaking = -1;
    int nStatus = 0;
};

// ---- meeting recordings ----

// One recorded span; the times as the server wrote them.
class PlaybackTimeInfo : public QObject {
    Q_OBJECT
public:
    explicit PlaybackTimeInfo(QObject *parent = nullptr) : QObject(parent) {}
    PlaybackTimeInfo(const PlaybackTimeInfo &other);
    PlaybackTimeInfo &operator=(const PlaybackTimeInfo &other);

    void parse(const QJsonObject &obj);

    QString strStartTime;
    QString strEndTime;
};

// One recording. Copies carry every field, the spans included.
class PlaybackMeetingUrlInfo : public QObject {
    Q_OBJECT
public:
    explicit PlaybackMeetingUrlInfo(QObject *parent = nullptr) : QObject(parent) {}
    PlaybackMeetingUrlInfo(const PlaybackMeetingUrlInfo &other);
    PlaybackMeetingUrlInfo &operator=(const PlaybackMeetingUrlInfo &other);

    // Reads at most maxSpans spans (the rest are counted in *dropped when given).
    void parse(const QJsonObject &obj, int maxSpans = 1024, int *dropped = nullptr);

    int nRecordID = 0;
    QString strPlaybackUrl;
    int nBeginOffset = 0;
    QList<PlaybackTimeInfo> playbackTimeInfo;
};

// The recordings of a meeting (423), read at construction from "recordUrlInfo"
// ."playbackUrlInfoList". The recordings stop after kKVSdkListMaxElements, the spans of one
// recording too, and the spans of the whole reply after kKVMeetingRecordMaxSpans.
class KVMeetingRecordRsp : public QObject {
    Q_OBJECT
public:
    explicit KVMeetingRecordRsp(const QByteArray &json, QObject *parent = nullptr);

    // 0 success.
    int nResultCode = -1;
    QString strResultDescribe;
    QList<PlaybackMeetingUrlInfo> playbackUrlInfoList;

private:
    void parse(const QByteArray &json);
};

// The playback address of one recording (419): of "playbackUrlInfo" only the address and the
// start offset are read.
class KVMeetingRecordInfoRsp : public QObject {
    Q_OBJECT
public:
    explicit KVMeetingRecordInfoRsp(const QByteArray &json, QObject *parent = nullptr);

    int nResultCode = -1;
    QString strResultDescribe;
    PlaybackMeetingUrlInfo playbackUrlInfo;

private:
    void parse(const QByteArray &json);
};

// ---- account ----

// url() is the base's: the caller posts to KVRequestUrl::userLogin.
class KVUserLoginRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVUserLoginRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    void toJson(QByteArray &json) override;

    QString strLoginName;
    QString strPassword; // kvPasswordDigest of the password, never the password typed
    QString strMAC;
    QString strIP;
    int nClientType = 1;
};

class KVUserLoginResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVUserLoginResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVUserLoginResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    QString strUserID;
    QString strUserName;
    QString strDomainCode;
    QString strToken;
    QString strQelIP;
    // Outside 0..65535 reads as 0 rather than wrapping.
    quint16 nQelPort = 0;
    quint16 nQelHttpPort = 0;
    int nPriority = 0;
    int nRoleType = 0;
    int nRoleID = 0;
};

class KVUserLogoutRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVUserLogoutRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    void toJson(QByteArray &json) override;

    QString strUserID;
};

// The password change. The two fields hold digests; setPasswords makes them from the typed
// texts and tells whether the new one can be sent.
class KVUserPasswordModRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVUserPasswordModRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    void toJson(QByteArray &json) override;

    // Fills both digests; false (and isSendable false) when the new password is not Latin-1,
    // which the sender refuses with a message.
    bool setPasswords(const QString &oldPassword, const QString &newPassword);
    bool isSendable() const { return m_bSendable; }

    QString strDomainCode;
    QString strUserID;
    QString strOldPassword;
    QString strNewPassword;

private:
    bool m_bSendable = true;
};

class KVUserPasswordModResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVUserPasswordModResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVUserPasswordModResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;
};

// The SDK's registration answer (54003). Each own key missing or of another type clears its
// field; a token id sent as a number keeps its decimal text.
class KVUserRegisterResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVUserRegisterResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    QString strUserDomainCode;
    QString strUserDomainName;
    QString strUserTokenID;
};

Q_DECLARE_METATYPE(KVSendMsgToUser)
Q_DECLARE_METATYPE(KVUserCommonMsgReq)

#endif // JURISLINE_MODEL_KVUSERINTERFACE_H_
