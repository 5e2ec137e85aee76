// The meeting core's notifications (plain QObjects), each under the number of its network
// message. They read the server's text in their constructor; text that is not JSON logs one
// ERROR line and leaves every member as constructed. The invitation and the status entries copy
// like values: copies take the fields, never the QObject parent. GUI thread only.
#ifndef JURISLINE_MODEL_KVMEETINGINTERFACENOTICES_H_
#define JURISLINE_MODEL_KVMEETINGINTERFACENOTICES_H_

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

// 54405: an invitation.
class KVMeetingInviteNotify : public QObject {
    Q_OBJECT
public:
    explicit KVMeetingInviteNotify(QObject *parent = nullptr);
    explicit KVMeetingInviteNotify(const QByteArray &json, QObject *parent = nullptr);
    KVMeetingInviteNotify(const KVMeetingInviteNotify &other);
    KVMeetingInviteNotify &operator=(const KVMeetingInviteNotify &other);

    void clear();
    void parse(const QByteArray &json);

    int nMsgSessionID;
    QString strInviteUserDomainCode;
    QString strInviteUserTokenID;
    QString strInviteUserName;
    int nInviteStyle;
    QString strMeetingDomainCode;
    QString strMeetingID;
    QString strMeetingName;
    QString strMeetingDesc;
    QString strMeetingStartTime;
    int nMeetingType;
    int nMeetingStatus;
    int nMeetingDuration;
    QString strTrunkPara;
    int nVoiceIntercom;
    bool nSynthesise;
};

// 54411: an invitee's reply.
class KVMeetingInviteReplyNotify : public QObject {
    Q_OBJECT
public:
    explicit KVMeetingInviteReplyNotify(QObject *parent = nullptr) : QObject(parent) {}
    explicit KVMeetingInviteReplyNotify(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json);

    QString strMeetingDomainCode;
    QString strMeetingID;
    QString strToUserDomainCode;
    QString strUserID;
    QString strUserTokenID;
    QString strToUserName;
    int nIsAgree = -1;
};

// 55232: an invitation withdrawn.
class KVMeetingInviteCancelNotify : public QObject {
    Q_OBJECT
public:
    explicit KVMeetingInviteCancelNotify(QObject *parent = nullptr) : QObject(parent) {}
    explicit KVMeetingInviteCancelNotify(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json);

    QString strMeetingDomainCode;
    QString strMeetingID;
};

// 54425: a participant put out of a meeting.
class KVMeetingKickoutNotify : public QObject {
    Q_OBJECT
public:
    explicit KVMeetingKickoutNotify(QObject *parent = nullptr) : QObject(parent) {}
    explicit KVMeetingKickoutNotify(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json);

    QString strUserDomainCode;
    QString strUserID;
    QString strUserTokenID;
    QString strMeetingDomainCode;
    QString strMeetingID;
    QString strMeetingName;
    QString strMeetingDesc;
    QString strTrunkPara;
};

// 54497: a raised hand.
class KVMeetingHandRaiseNotify : public QObject {
    Q_OBJECT
public:
    explicit KVMeetingHandRaiseNotify(QObject *parent = nullptr) : QObject(parent) {}
    explicit KVMeetingHandRaiseNotify(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json);

    QString strMeetingDomainCode;
    QString strMeetingID;
    QString strUserDomainCode;
    // Text only: a number leaves it.
    QString strUserID;
};

// 55250: this client's camera right in a meeting.
class TurnOnOffCameraNotify : public QObject {
    Q_OBJECT
public:
    explicit TurnOnOffCameraNotify(QObject *parent = nullptr) : QObject(parent) {}
    explicit TurnOnOffCameraNotify(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json);

    QString strMeetingDomainCode;
    QString strMeetingID;
    // -1: the message named none.
    int nCameraAuth = -1;
};

// 55272: a meeting message to this client.
class MeetingMsgNotify : public QObject {
    Q_OBJECT
public:
    explicit MeetingMsgNotify(QObject *parent = nullptr) : QObject(parent) {}
    explicit MeetingMsgNotify(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json);

    QString strMeetingDomainCode;
    QString strMeetingID;
    // -1: the message named none.
    int nMsgType = -1;
    int nParam = -1;
};

// One participant of a status notification.
class KVMeetingUserStatus : public QObject {
    Q_OBJECT
public:
    explicit KVMeetingUserStatus(QObject *parent = nullptr) : QObject(parent) {}
    KVMeetingUserStatus(const KVMeetingUserStatus &other);
    KVMeetingUserStatus &operator=(const KVMeetingUserStatus &other);

    void fromJson(const QJsonObject &obj);

    QString strUserDomainCode;
    QString strUserID;
    QString strUserTokenID;
    QString strUserName;
    int nUserRole = -1;
    int nDevType = -1;
    int nMuteStatus = -1;
    int nMicStatus = -1;
    int nCameraStatus = -1;
    int nCameraAuth = -1;
    int nPartType = -1;
    int nSequence = -1;
};

// 54447: a meeting's state and its participants, ordered by nSequence (equal keys in no
// defined order; entries without one first).
class KVMeetingStatusNotify : public QObject {
    Q_OBJECT
public:
    explicit KVMeetingStatusNotify(QObject *parent = nullptr) : QObject(parent) {}
    explicit KVMeetingStatusNotify(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json);

    QString strMeetingDomainCode;
    QString strMeetingID;
    QString strMeetingName;
    QString strMeetingDesc;
    QString strTrunkPara;
    QString strKeynoteSpeakerDomainCode;
    QString strKeynoteSpeakerTokenID;
    QString strDesktopSharerDomainCode;
    QString strDesktopSharerTokenID;
    QString strKeynoteSpeakerUserID;
    QString strDesktopSharerUserID;
    QString strMeetingInfo;
    // -1: the message named none.
    int nRecordStatus = -1;
    int nLockStatus = -1;
    int nMeetingStatus = -1;
    int nMeetingMuteStatus = -1;
    int nDesktopSharerMainStreamNum = 1;
    QList<KVMeetingUserStatus> lstMeetingUser;
};

#endif // JURISLINE_MODEL_KVMEETINGINTERFACENOTICES_H_
