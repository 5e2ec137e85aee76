// The meeting core's values and messages. The value classes (the meeting, its participants and
// the streams shown on screen) read themselves leniently from one JSON object of the server: a
// key that is missing or of another type leaves the field as it was; an identifier sent as a
// number is held as its decimal text. Request records are what the meeting centre keeps under a
// sequence number until the answer comes; four of them write a JSON body. Answers (KVCommonResponse)
// and notifications (plain QObjects) read the server's text in their constructor; text that is
// not JSON logs one ERROR line and leaves every member as constructed.
// The values, the request records, the status entries and the invitation copy like values:
// copies take the fields, never the QObject parent. GUI thread only.
#ifndef JURISLINE_MODEL_KVMEETINGINTERFACE_H_
#define JURISLINE_MODEL_KVMEETINGINTERFACE_H_

#include "Jurisline/Model/KVCommon.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>

class KVUserInfo;

// ---- values ----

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

// ---- requests kept under their sequence number (no body) ----

// Start and reserved-meeting records, filled by assignment from the meeting being started.
class KVMeetingStartRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVMeetingStartRequest(QObject *parent = nullptr);
    KVMeetingStartRequest(const KVMeetingStartRequest &other) = default;
    KVMeetingStartRequest &operator=(const KVMeetingStartRequest &other) = default;
    // Invitees are the meeting's not-joined participants.
    KVMeetingStartRequest &operator=(const KVMeetingInfo &meeting);
    void toJson(QByteArray &) override {}

    QString strMeetingDomainCode;
    QString strMeetingName;
    QString strMeetingDesc;
    QString strTrunkPara;
    int nMeetingMode = 1;
    int nRecordStatus = 1;
    int nVoiceIntercom = 0;
    QString strMainUserDomainCode;
    QString strMainUserID;
    KVMeetingUserList lstInviteUsers;
};

class KVReservedMeetingRequest : public KVMeetingStartRequest {
    Q_OBJECT
public:
    explicit KVReservedMeetingRequest(QObject *parent = nullptr);
    KVReservedMeetingRequest(const KVReservedMeetingRequest &other) = default;
    KVReservedMeetingRequest &operator=(const KVReservedMeetingRequest &other) = default;
    KVReservedMeetingRequest &operator=(const KVMeetingInfo &meeting);

    // Nothing in the client sets these; nReserveType goes to the SDK's booking call.
    QString strReserveFlag = QStringLiteral("0");
    QString strReserveTime;
    int nReserveType = 0;
    int nReserveDuration = 0;
};

class KVMeetingJoinRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVMeetingJoinRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVMeetingJoinRequest(const KVMeetingJoinRequest &other) = default;
    KVMeetingJoinRequest &operator=(const KVMeetingJoinRequest &other) = default;
    void toJson(QByteArray &) override {}

    QString strMeetingDomainCode;
    QString strMeetingID;
};

class KVMeetingInfoRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVMeetingInfoRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVMeetingInfoRequest(const KVMeetingInfoRequest &other) = default;
    KVMeetingInfoRequest &operator=(const KVMeetingInfoRequest &other) = default;
    void toJson(QByteArray &) override {}

    QString strMeetingDomainCode;
    QString strMeetingID;
};

class KVMeetingDelRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVMeetingDelRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVMeetingDelRequest(const KVMeetingDelRequest &other) = default;
    KVMeetingDelRequest &operator=(const KVMeetingDelRequest &other) = default;
    void toJson(QByteArray &) override {}

    QString strMeetingDomainCode;
    QString strMeetingID;
};

class KVMeetingQuitRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVMeetingQuitRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVMeetingQuitRequest(const KVMeetingQuitRequest &other) = default;
    KVMeetingQuitRequest &operator=(const KVMeetingQuitRequest &other) = default;
    void toJson(QByteArray &) override {}

    QString strUserDomainCode;
    QString strUserTokenID;
    QString strMeetingDomainCode;
    QString strMeetingID;
};

class KVMeetingStopRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVMeetingStopRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVMeetingStopRequest(const KVMeetingStopRequest &other) = default;
    KVMeetingStopRequest &operator=(const KVMeetingStopRequest &other) = default;
    void toJson(QByteArray &) override {}

    QString strUserDomainCode;
    QString strUserTokenID;
    QString strMeetingDomainCode;
    QString strMeetingID;
};

class KVMeetingRaiseHandRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVMeetingRaiseHandRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVMeetingRaiseHandRequest(const KVMeetingRaiseHandRequest &other) = default;
    KVMeetingRaiseHandRequest &operator=(const KVMeetingRaiseHandRequest &other) = default;
    void toJson(QByteArray &) override {}

    QString strUserDomainCode;
    QString strUserTokenID;
    QString strMeetingDomainCode;
    QString strMeetingID;
};

class KVMeetingInviteRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVMeetingInviteRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVMeetingInviteRequest(const KVMeetingInviteRequest &other) = default;
    KVMeetingInviteRequest &operator=(const KVMeetingInviteRequest &other) = default;
    void toJson(QByteArray &) override {}

    QString strUserDomainCode;
    QString strUserTokenID;
    QString strMeetingDomainCode;
    QString strMeetingID;
    KVMeetingUserInfo userInfo;
};

class KVMeetingCancelInviteRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVMeetingCancelInviteRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVMeetingCancelInviteRequest(const KVMeetingCancelInviteRequest &other) = default;
    KVMeetingCancelInviteRequest &operator=(const KVMeetingCancelInviteRequest &other) = default;
    void toJson(QByteArray &) override {}

    QString strUserDomainCode;
    QString strUserTokenID;
    QString strMeetingDomainCode;
    QString strMeetingID;
    KVMeetingUserInfo userInfo;
};

class KVMeetingMuteSetRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVMeetingMuteSetRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVMeetingMuteSetRequest(const KVMeetingMuteSetRequest &other) = default;
    KVMeetingMuteSetRequest &operator=(const KVMeetingMuteSetRequest &other) = default;
    void toJson(QByteArray &) override {}

    QString strUserDomainCode;
    QString strUserTokenID;
    QString strMeetingDomainCode;
    QString strMeetingID;
    // A cleared participant: the whole meeting.
    KVMeetingUserInfo userInfo;
    // The speaking right asked for (true: may speak).
    bool bSpeak = false;
};

class KVMeetingKickoutRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVMeetingKickoutRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVMeetingKickoutRequest(const KVMeetingKickoutRequest &other) = default;
    KVMeetingKickoutRequest &operator=(const KVMeetingKickoutRequest &other) = default;
    void toJson(QByteArray &) override {}

    QString strUserDomainCode;
    QString strUserTokenID;
    QString strMeetingDomainCode;
    QString strMeetingID;
    QString strKickUserDomainCode;
    QString strKickUserID;
};

class KVMeetingSpeakerSetRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVMeetingSpeakerSetRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVMeetingSpeakerSetRequest(const KVMeetingSpeakerSetRequest &other) = default;
    KVMeetingSpeakerSetRequest &operator=(const KVMeetingSpeakerSetRequest &other) = default;
    void toJson(QByteArray &) override {}

    QString strMeetingDomainCode;
    QString strMeetingID;
    // Cleared when the speaker is withdrawn.
    KVMeetingUserInfo userInfo;
};

// ---- requests that write a body ----

// The participant's own microphone and camera (network message 55238).
class KVMeetingMicroUpdateRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVMeetingMicroUpdateRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    void toJson(QByteArray &json) override;

    QString strUserDomainCode;
    QString strUserTokenID;
    QString strMeetingDomainCode;
    QString strMeetingID;
    bool bMicOn = true;
    bool bCameraOn = true;
};

// Custom meeting information shared with the meeting (network message 55274).
class KVCustomMeetingInfoUpdateRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVCustomMeetingInfoUpdateRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    void toJson(QByteArray &json) override;

    QString strUserDomainCode;
    QString strUserTokenID;
    QString strMeetingDomainCode;
    QString strMeetingID;
    QString strMeetingInfo;
};

// A recorded meeting's live addresses (network message 54417).
class KVMeetingLiveUrlRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVMeetingLiveUrlRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    void toJson(QByteArray &json) override;

    QString strUserTokenID;
    QString strMeetingDomainCode;
    QString strMeetingID;
};

// One page of the meeting list over HTTP. Zero numbers and empty optional texts are left out.
class KVMeetingListRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVMeetingListRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVMeetingListRequest(const KVMeetingListRequest &other) = default;
    KVMeetingListRequest &operator=(const KVMeetingListRequest &other) = default;

    // The integration server's base address + "/qel/httpjson/get_meeting_list".
    static QUrl listUrl();
    QUrl url() const override { return listUrl(); }
    void toJson(QByteArray &json) override;

    QString strDomainCode;
    quint16 nMode = 0;
    QString strUserDomainCode;
    QString strUserID;
    QString strQueryStartTime;
    QString strQueryEndTime;
    quint16 nStatus = 0;
    QString strMeetingKeywords;
    // Negative: no filter.
    int nRecordStatus = -1;
    quint16 nPage = 0;
    quint16 nSize = 0;
    quint16 nReverse = 2;
};

// ---- answers ----

// 54403
class KVMeetingStartResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingStartResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingStartResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    QString strMeetingID;
};

// 54409
class KVMeetingJoinResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingJoinResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingJoinResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;
};

// 54415
class KVMeetingInviteResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingInviteResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingInviteResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;
};

// 54419
class KVMeetingLiveUrlResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingLiveUrlResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingLiveUrlResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    QString strMeetingDomainCode;
    QString strMeetingID;
    QString strMeetingHdUrl;
    QString strMeetingSdUrl;
};

// 54423
class KVMeetingKickoutResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingKickoutResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingKickoutResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;
};

// 54429
class KVMeetingQuitResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingQuitResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingQuitResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;
};

// 54433
class KVMeetingStopResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingStopResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingStopResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;
};

// 54455: the meeting's fields and participants stand beside the result keys.
class KVMeetingInfoResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingInfoResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingInfoResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    KVMeetingInfo meetingInfo;
};

// 54459
class KVMeetingDelResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingDelResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingDelResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;
};

// 54471
class KVMeetingMuteSetResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingMuteSetResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingMuteSetResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;
};

// 54487
class KVReservedMeetingResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVReservedMeetingResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVReservedMeetingResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    QString strMeetingDomainCode;
    QString strMeetingID;
};

// 54495
class KVMeetingRaiseHandResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingRaiseHandResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingRaiseHandResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;
};

// 55214
class KVMeetingBeginRecordResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingBeginRecordResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingBeginRecordResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    QString strMeetingRecordDomainCode;
    int nMeetingRecordID = 0;
};

// 55230
class KVMeetingCancelInviteResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingCancelInviteResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingCancelInviteResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;
};

// 55236
class KVMeetingSpeakerSetResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingSpeakerSetResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingSpeakerSetResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;
};

// 55240
class KVMeetingMicroUpdateResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingMicroUpdateResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingMicroUpdateResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;
};

// 55254
class KVGetMeetingDesktopShareAuthRsp : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVGetMeetingDesktopShareAuthRsp(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVGetMeetingDesktopShareAuthRsp(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;
};

// 55270
class MeetingKeepAliveResp : public KVCommonResponse {
    Q_OBJECT
public:
    explicit MeetingKeepAliveResp(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit MeetingKeepAliveResp(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;
};

// 55709
class MeetingRecordResp : public KVCommonResponse {
    Q_OBJECT
public:
    explicit MeetingRecordResp(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit MeetingRecordResp(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    QString strMeetingDomainCode;
    QString strMeetingID;
    QString strRecordDomainCode;
    int nRecordID = 0;
    int nIsRecording = 0;
};

// 55713
class KVMeetingEndRecordResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingEndRecordResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingEndRecordResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;
};

// The HTTP reply of KVMeetingListRequest; its owner calls parse with the body.
class KVMeetingListResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingListResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    void parse(const QByteArray &json) override;

    // The server's total, cut to 16 bits; the list is never cut by it.
    qint16 nTotalSize = 0;
    QString strDomainCode;
    // Every record carries the list's domain code.
    QList<KVMeetingInfo> lstMeetingInfo;
};

// ---- notifications ----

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

Q_DECLARE_METATYPE(KVMeetingInfo)
Q_DECLARE_METATYPE(KVMeetingUserInfo)
Q_DECLARE_METATYPE(KVMeetingUserInfoEx)
Q_DECLARE_METATYPE(KVMeetingUserList)

#endif // JURISLINE_MODEL_KVMEETINGINTERFACE_H_
