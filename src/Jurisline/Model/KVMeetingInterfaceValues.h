// The meeting core's values: the meeting, its participants and the streams shown on screen. They
// read themselves leniently from one JSON object of the server: a key that is missing or of
// another type leaves the field as it was; an identifier sent as a number is held as its decimal
// text. They copy like values: copies take the fields, never the QObject parent. GUI thread only.
#ifndef JURISLINE_MODEL_KVMEETINGINTERFACEVALUES_H_
#define JURISLINE_MODEL_KVMEETINGINTERFACEVALUES_H_

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

class KVUserInfo;

// A server-side layout. Nothing fills or reads it; the meeting carries it along.
struct KVMeetingLayoutItem {
    int nIndex = -1;
    QString strUserDomainCode;
    QString strUserID;
    QString strUserTokenID;
};

struct KVMeetingLayoutInfo {
    int nLayoutType = 0;
    int nLayoutCount = 0;
    QList<KVMeetingLayoutItem> lstItems;
};

class KVMeetingUserInfo : public QObject {
    Q_OBJECT
public:
    explicit KVMeetingUserInfo(QObject *parent = nullptr);
    KVMeetingUserInfo(const KVMeetingUserInfo &other);
    // A directory user as a participant: identity, name, service role type and name.
    explicit KVMeetingUserInfo(const KVUserInfo &user, QObject *parent = nullptr);
    // A picked contact: device type 1.
    KVMeetingUserInfo(const QString &domainCode, const QString &userId, const QString &userName,
                      QObject *parent = nullptr);
    KVMeetingUserInfo &operator=(const KVMeetingUserInfo &other);

    void clear();
    void fromJson(const QJsonObject &obj);

    // Domain code and at least one of user id and token id.
    bool isValid() const;
    // Needs a non-empty domain code on this side; then the user id, else the token id.
    bool operator==(const KVMeetingUserInfo &other) const;
    bool operator!=(const KVMeetingUserInfo &other) const { return !(*this == other); }
    // As operator== without the emptiness test of the domain code.
    bool isSameUser(const KVMeetingUserInfo &other) const;
    bool isNotSameUser(const KVMeetingUserInfo &other) const { return !isSameUser(other); }
    // By domain code, user id, token id.
    bool operator<(const KVMeetingUserInfo &other) const;

    QString strUserDomainCode;
    QString strUserID;
    QString strUserTokenID;
    QString strUserName;
    // 0x1 initiator, 0x10 main user, 0x100 desktop sharer, 0x1000 the logged-in user,
    // 0x10000 first other participant, 0x100000 keynote speaker.
    int nRoleFlags;
    int nDevType;
    int nMuteStatus;
    int nListenStatus;
    int nMicStatus;
    int nCameraStatus;
    int nCameraAuth;
    // 2 in the meeting; any other value counts as not joined.
    int nJoinStatus;
    QString strJoinTime;
    int nJoinDuration;
    int nCombineStatus;
    int nSequence;
    QString strServiceRoleName;
    // 99: no court service role.
    int nRoleType;
};
typedef QList<KVMeetingUserInfo> KVMeetingUserList;

// One participant's stream as shown: 1 the camera, 2 the desktop share.
class KVMeetingUserInfoEx : public KVMeetingUserInfo {
    Q_OBJECT
public:
    explicit KVMeetingUserInfoEx(QObject *parent = nullptr);
    KVMeetingUserInfoEx(const KVMeetingUserInfoEx &other);
    explicit KVMeetingUserInfoEx(const KVMeetingUserInfo &user, QObject *parent = nullptr);
    KVMeetingUserInfoEx &operator=(const KVMeetingUserInfoEx &other);

    bool operator==(const KVMeetingUserInfoEx &other) const;
    bool operator!=(const KVMeetingUserInfoEx &other) const { return !(*this == other); }
    // By participant, then the camera stream before the desktop share.
    bool operator<(const KVMeetingUserInfoEx &other) const;

    int nStreamNum;
};

class KVMeetingBaseInfo : public QObject {
    Q_OBJECT
public:
    explicit KVMeetingBaseInfo(QObject *parent = nullptr);
    KVMeetingBaseInfo(const KVMeetingBaseInfo &other);
    KVMeetingBaseInfo &operator=(const KVMeetingBaseInfo &other);

    // Every field to its default; the layout keeps its contents.
    virtual void clear();
    // Reads what the object holds over the current values (no reset first).
    virtual void fromJson(const QJsonObject &obj);

    // Same domain code and id (plain text comparison).
    bool operator==(const KVMeetingBaseInfo &other) const;
    bool isValid() const { return !strDomainCode.isEmpty() && !strMeetingID.isEmpty(); }

    QString strDomainCode;
    QString strMeetingID;
    QString strMeetingName;
    QString strMeetingDesc;
    QString strTrunkPara;
    int nMeetingType;
    int nMeetingMode;
    QString strStartTime;
    int nTimeDuration;
    // 1: in progress.
    int nStatus;
    int nMuteStatus;
    // Kept by the meeting centre, never read from JSON.
    int nListenStatus;
    bool bListenStatusChanged;
    int nVoiceIntercom;
    int nRecordStatus;
    int nRecordID;
    int nDesktopSharerMainStreamNum;
    int nLockStatus;
    int nInitiaterObserve;
    QString strInitiaterUserDomainCode;
    QString strInitiaterUserID;
    QString strInitiaterUserName;
    QString strMainUserDomainCode;
    QString strMainUserID;
    QString strMainUserName;
    QString strKeynoteSpeakerDomainCode;
    QString strKeynoteSpeakerTokenID;
    QString strKeynoteSpeakerUserID;
    QString strDesktopSharerDomainCode;
    QString strDesktopSharerTokenID;
    QString strDesktopSharerUserID;
    QString strMeetingInfo;
    KVMeetingLayoutInfo layoutInfo;
    // Kept by the meeting centre, never read from JSON.
    int nSelfCameraAuth;

private:
    void copyBase(const KVMeetingBaseInfo &other);
};

class KVMeetingInfo : public KVMeetingBaseInfo {
    Q_OBJECT
public:
    explicit KVMeetingInfo(QObject *parent = nullptr);
    KVMeetingInfo(const KVMeetingInfo &other);
    explicit KVMeetingInfo(const KVMeetingBaseInfo &base, QObject *parent = nullptr);
    KVMeetingInfo &operator=(const KVMeetingInfo &other);
    // An update of the same meeting keeps the participant lists; another meeting empties them.
    KVMeetingInfo &operator=(const KVMeetingBaseInfo &base);

    void clear() override;
    // A "listUser" array replaces both lists; without one they stay.
    void fromJson(const QJsonObject &obj) override;

    KVMeetingUserList lstJoinUser;
    KVMeetingUserList lstUnjoinUser;
};

Q_DECLARE_METATYPE(KVMeetingInfo)
Q_DECLARE_METATYPE(KVMeetingUserInfo)
Q_DECLARE_METATYPE(KVMeetingUserInfoEx)
Q_DECLARE_METATYPE(KVMeetingUserList)

#endif // JURISLINE_MODEL_KVMEETINGINTERFACEVALUES_H_
