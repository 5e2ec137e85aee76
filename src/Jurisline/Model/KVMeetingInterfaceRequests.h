// The meeting core's request records: what the meeting centre keeps under a sequence number until
// the answer comes; four of them write a JSON body. They copy like values: copies take the
// fields, never the QObject parent. GUI thread only.
#ifndef JURISLINE_MODEL_KVMEETINGINTERFACEREQUESTS_H_
#define JURISLINE_MODEL_KVMEETINGINTERFACEREQUESTS_H_

#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/KVMeetingInterfaceValues.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// ---- requests kept under their sequence number (no body) ----

// Start and reserved-meeting records, filled by assignment from the meeting being started.
class KVMeetingStartRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVMeetingStartRequest(QObject *parent = nullptr);
    // The defaulted copies take the base class's part along with the fields below.
    KVMeetingStartRequest(const KVMeetingStartRequest &other) = default;
    KVMeetingStartRequest &operator=(const KVMeetingStartRequest &other) = default;
    // Invitees are the meeting's not-joined participants.
    KVMeetingStartRequest &operator=(const KVMeetingInfo &meeting);
    // Leaves the caller's array as it is; the reserved-meeting record inherits this.
    void toJson(QByteArray &) override {}

    QString strMeetingDomainCode;
    QString strMeetingName;
    QString strMeetingDesc;
    QString strTrunkPara;
    // These defaults last only until a meeting is assigned, which overwrites all three numbers.
    int nMeetingMode = 1;
    int nRecordStatus = 1;
    int nVoiceIntercom = 0;
    QString strMainUserDomainCode;
    QString strMainUserID;
    // A list of its own, replaced as a whole when a meeting is assigned, so invitees added earlier
    // are lost.
    KVMeetingUserList lstInviteUsers;
};

// A start record with booking fields added. Assigning a meeting fills the inherited part only, so
// the booking fields can be set before or after it.
class KVReservedMeetingRequest : public KVMeetingStartRequest {
    Q_OBJECT
public:
    explicit KVReservedMeetingRequest(QObject *parent = nullptr);
    KVReservedMeetingRequest(const KVReservedMeetingRequest &other) = default;
    KVReservedMeetingRequest &operator=(const KVReservedMeetingRequest &other) = default;
    // Needed because the assignment operators of a derived class hide those of its base: without
    // it, assigning a meeting would not find the base's overload.
    KVReservedMeetingRequest &operator=(const KVMeetingInfo &meeting);

    // Nothing in the client sets these; nReserveType goes to the SDK's booking call.
    QString strReserveFlag = QStringLiteral("0");
    QString strReserveTime;
    int nReserveType = 0;
    int nReserveDuration = 0;
};

// KVMeetingJoinResponse reads just the common part of the answer, so the meeting that was joined
// is to be taken from this record.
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

// The answer brings a whole meeting, but when its text cannot be read KVMeetingInfoResponse leaves
// its meeting untouched; this record still tells which one was asked for.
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

// KVMeetingDelResponse adds no meeting id to the common part, so the code that drops the deleted
// meeting finds its key here.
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

// Names a user as well as the meeting, which the join, info and delete records do not.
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

// Has the same fields as the quit record; only the type tells leaving a meeting from stopping it,
// so the two must not be swapped.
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

// Again the fields of the quit record. It holds no flag for a raised or lowered hand.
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

// Carries a single invitee, unlike the start record with its list, so inviting three people later
// on takes three records.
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
    // Held by value, not as a pointer into a meeting's participant list, so that list may change
    // while the answer is awaited.
    KVMeetingUserInfo userInfo;
};

// Matches the invite record field for field; the type alone says that the invitation is being
// withdrawn.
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

// The answer class KVMeetingMuteSetResponse does not repeat whom the change was for or which way
// it went, so both are read from userInfo and bSpeak here. With userInfo cleared and bSpeak at its
// default false, the record asks that nobody in the meeting may speak.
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

// Holds two users: the strUser fields and, apart from them, the strKickUser fields for the one
// being put out.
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
    // The one put out is named by domain code and user id, not by a token or a whole
    // KVMeetingUserInfo as in the invite records.
    QString strKickUserDomainCode;
    QString strKickUserID;
};

// Serves both for naming a speaker and for withdrawing one. KVMeetingSpeakerSetResponse does not
// say which was asked, so look at userInfo before acting on the answer.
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
    // Appends the body to json and does not clear it first.
    void toJson(QByteArray &json) override;

    QString strUserDomainCode;
    QString strUserTokenID;
    QString strMeetingDomainCode;
    // Must hold a base-10 integer within the range of int, since the body carries it as a number;
    // other text goes out as 0.
    QString strMeetingID;
    // Both states go into each body, so a caller that changes one must also set the other to its
    // present state. Left alone, they go out as 1 and 1.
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
    // Sent as it stands; an empty text is sent too and not left out.
    QString strMeetingInfo;
};

// A recorded meeting's live addresses (network message 54417).
class KVMeetingLiveUrlRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVMeetingLiveUrlRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    // The body names the user by token only, without the user's domain code that the two records
    // above send.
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
    // Passes on to the static listUrl, so the address can also be had without a record.
    QUrl url() const override { return listUrl(); }
    void toJson(QByteArray &json) override;

    QString strDomainCode;
    // 16 bits wide: a larger number wraps when assigned, so 65536 becomes 0 and the key is left
    // out.
    quint16 nMode = 0;
    QString strUserDomainCode;
    QString strUserID;
    // Both times go out as given, with no check of their format, and also when empty.
    QString strQueryStartTime;
    QString strQueryEndTime;
    quint16 nStatus = 0;
    QString strMeetingKeywords;
    // Negative: no filter.
    int nRecordStatus = -1;
    // Page, size and order are sent at any value, 0 included, so a caller that sets none of them
    // sends 0, 0 and 2.
    quint16 nPage = 0;
    quint16 nSize = 0;
    quint16 nReverse = 2;
};

#endif // JURISLINE_MODEL_KVMEETINGINTERFACEREQUESTS_H_
