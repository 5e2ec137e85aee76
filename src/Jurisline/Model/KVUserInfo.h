// The value records the client carries people and things in: users, departments of the
// organisation tree, conference terminals and the meeting window's toolbar entries, with the key
// that names a user, terminal or department. Each reads itself leniently from one JSON object of
// a reply: a key that is missing or of another type leaves the member as it was. The records are
// QObjects copied by value (no parent is copied).
#ifndef JURISLINE_MODEL_KVUSERINFO_H_
#define JURISLINE_MODEL_KVUSERINFO_H_

#include <QDataStream>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>

struct KVKey {
    KVKey() = default;
    KVKey(const QString &domainCode, const QString &id) : strDomainCode(domainCode), strID(id) {}

    QString strDomainCode;
    QString strID;

    bool operator==(const KVKey &o) const { return strDomainCode == o.strDomainCode && strID == o.strID; }
    bool operator!=(const KVKey &o) const { return !(*this == o); }
    bool operator<(const KVKey &o) const
    {
        return strDomainCode != o.strDomainCode ? strDomainCode < o.strDomainCode : strID < o.strID;
    }
};
typedef QList<KVKey> KVKeyList;
inline uint qHash(const KVKey &key, uint seed = 0)
{
    const uint h = qHash(key.strDomainCode, seed);
    return ((h << 16) | (h >> 16)) ^ qHash(key.strID, seed) ^ seed;
}

class KVMeetingUserInfo;
class KVTerminalInfo;

class KVUserInfo : public QObject {
    Q_OBJECT
public:
    explicit KVUserInfo(QObject *parent = nullptr);
    KVUserInfo(const KVUserInfo &other, QObject *parent = nullptr);
    explicit KVUserInfo(const KVKey &key, QObject *parent = nullptr);
    explicit KVUserInfo(const KVTerminalInfo &terminal, QObject *parent = nullptr);
    // A meeting participant: identity, name, device type and role (into nRoleType).
    explicit KVUserInfo(const KVMeetingUserInfo &participant, QObject *parent = nullptr);
    KVUserInfo &operator=(const KVUserInfo &other);

    void parse(const QJsonObject &obj);
    void clear();
    KVKey key() const { return KVKey(strDomainCode, strUserID); }
    bool isValid() const { return !strDomainCode.isEmpty() && !strUserID.isEmpty(); }

    bool operator==(const KVKey &k) const { return strDomainCode == k.strDomainCode && strUserID == k.strID; }
    bool operator==(const KVUserInfo &o) const { return *this == o.key(); }
    bool operator!=(const KVUserInfo &o) const { return !(*this == o); }

    QString strDomainCode;
    QString strUserID;
    QString strUserTokenID;
    QString strUserName;
    QString strUserNamePinYin;
    QString strLoginName;
    QString strPassword;
    QString strMobilePhone;
    QString strLastLoginTime;
    QString strCollectTime;
    QString strRemark;
    QString strRoleName;
    QString strTrunkChannelDomainCode;
    QString strTrunkChannelName;
    QString strDepName;
    double dLongitude;
    double dLatitude;
    double dHeight;
    int nRoleType;
    int nSex;
    int nStatus;
    int nPriority;
    int nRoleID;
    int nDepID;
    int nTrunkChannelID;
    int nSpeaking;
    int nDevType;
    QString strHeaderImageUrl;
    QString strHeaderImagePath;
    int nServiceRoleType;
    QString strServiceRoleName;
    // The stream a play of this user asks for: 1 the camera, 2 the desktop share.
    int nStreamNum;
    int nServiceAuth;
};
typedef QList<KVUserInfo> KVUserList;

class KVTerminalInfo : public QObject {
    Q_OBJECT
public:
    explicit KVTerminalInfo(QObject *parent = nullptr);
    KVTerminalInfo(const KVTerminalInfo &other, QObject *parent = nullptr);
    explicit KVTerminalInfo(const KVKey &key, QObject *parent = nullptr);
    KVTerminalInfo &operator=(const KVTerminalInfo &other);

    void parse(const QJsonObject &obj);
    void clear();
    KVKey key() const { return KVKey(strDomainCode, strClientID); }
    bool isValid() const { return !strDomainCode.isEmpty() && !strClientID.isEmpty(); }
    bool operator==(const KVTerminalInfo &o) const { return key() == o.key(); }
    bool operator!=(const KVTerminalInfo &o) const { return !(*this == o); }

    QString strDomainCode;
    QString strClientID;
    QString strClientName;
    QString strClientNamePinYin;
    int nStatus;
};
typedef QList<KVTerminalInfo> KVTerminalList;

class KVDepartmentInfo : public QObject {
    Q_OBJECT
public:
    explicit KVDepartmentInfo(QObject *parent = nullptr);
    KVDepartmentInfo(const KVDepartmentInfo &other, QObject *parent = nullptr);
    explicit KVDepartmentInfo(const KVKey &key, QObject *parent = nullptr);
    KVDepartmentInfo &operator=(const KVDepartmentInfo &other);

    // The caller sets strDomainCode first: a parent read here lies in the same domain.
    void parse(const QJsonObject &obj);
    void clear();
    KVKey key() const { return KVKey(strDomainCode, strDepID); }
    KVKey parentKey() const { return KVKey(strParentDomainCode, strParentID); }
    bool isValid() const { return !strDomainCode.isEmpty() && !strDepID.isEmpty(); }
    bool operator==(const KVDepartmentInfo &o) const { return key() == o.key(); }
    bool operator!=(const KVDepartmentInfo &o) const { return !(*this == o); }

    QString strDomainCode;
    QString strDepID;
    QString strName;
    QString strDesceribe;
    int nDepType;
    int nPpriority;
    KVUserList lstUsers;
    QString strParentDomainCode;
    QString strParentID;
    KVKeyList lstChildKeys;
};

class KVMenuInfo : public QObject {
    Q_OBJECT
public:
    explicit KVMenuInfo(QObject *parent = nullptr);
    KVMenuInfo(const KVMenuInfo &other, QObject *parent = nullptr);
    KVMenuInfo &operator=(const KVMenuInfo &other);

    void parse(const QJsonObject &obj);

    int nType;
    QString strTitle;
    QString strUrl;
    QString strImgDefault;
    QString strImgHover;
    QString strImgDefaultFile;
    QString strImgHoverFile;
    bool bDefaultShow;
    QList<int> lstMsgTypes;
};

// One department-list reply's tree, sorted by key.
class KVDepartmentMap : public QMap<KVKey, KVDepartmentInfo> {
public:
    // Links the department with its parent and with its children already held, whatever order
    // they come in, then stores it (replacing an entry of the same key).
    iterator insertDepartment(KVDepartmentInfo &dep);
};

// The data-stream form of a user (the drag payload "UserData", the chat's stored user lists): 15
// texts (domain code, user id, name, pinyin, login name, a text no server fills, phone, last
// login, collect time, remark, role name, token id, trunk channel domain and name, department),
// 3 doubles (longitude, latitude, height) and 9 ints (role type, sex, status, priority, role id,
// department id, trunk channel id, speaking, device type), in Qt's default stream settings. The
// text no server fills is where the record keeps the logged-in user's password: it is always
// written empty and never read back, so no password leaves the process this way. A read that
// fails part-way leaves the user as it was, with the stream's status set.
QDataStream &operator<<(QDataStream &out, const KVUserInfo &user);
QDataStream &operator>>(QDataStream &in, KVUserInfo &user);

Q_DECLARE_METATYPE(KVUserInfo)
Q_DECLARE_METATYPE(KVTerminalInfo)
Q_DECLARE_METATYPE(KVDepartmentInfo)
Q_DECLARE_METATYPE(KVUserList)
Q_DECLARE_METATYPE(KVTerminalList)
Q_DECLARE_METATYPE(KVKeyList)

#endif // JURISLINE_MODEL_KVUSERINFO_H_
