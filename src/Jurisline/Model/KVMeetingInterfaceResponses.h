// The meeting core's answers (KVCommonResponse), each under the number of its network message.
// They read the server's text in their constructor; text that is not JSON logs one ERROR line
// and leaves every member as constructed. GUI thread only.
#ifndef JURISLINE_MODEL_KVMEETINGINTERFACERESPONSES_H_
#define JURISLINE_MODEL_KVMEETINGINTERFACERESPONSES_H_

#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/KVMeetingInterfaceValues.h"

#include <QByteArray>
#include <QList>
#include <QString>

// 54403
class KVMeetingStartResponse : public KVCommonResponse {
    Q_OBJECT
public:
    // Reads nothing: the fields keep their starting values until parse is called on the finished
    // object.
    explicit KVMeetingStartResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    // Virtual calls made while this constructor runs stop at this class. A subclass with its own
    // parse must therefore call it from its own constructor, or its extra keys stay unread.
    explicit KVMeetingStartResponse(const QByteArray &json, QObject *parent = nullptr);
    // A caller holding only a KVCommonResponse pointer still lands here, so the dispatching code
    // can treat the answers alike; override makes the compiler check that the signature keeps
    // matching the base.
    void parse(const QByteArray &json) override;

    // Starts empty and stays so when the text is not JSON. KVMeetingBaseInfo::isValid refuses a
    // meeting without an id, so test for emptiness before using it as one.
    QString strMeetingID;
};

// 54409
class KVMeetingJoinResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVMeetingJoinResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingJoinResponse(const QByteArray &json, QObject *parent = nullptr);
    // The class adds no field, so a caller finds the outcome in the KVCommonResponse part. The
    // separate type still counts: Q_OBJECT gives it a meta-object of its own, by which
    // qobject_cast tells it from the other answers without fields.
    void parse(const QByteArray &json) override;
};

// 54415
class KVMeetingInviteResponse : public KVCommonResponse {
    Q_OBJECT
public:
    // The parent, if given, deletes the answer with itself; without one the creator has to delete
    // it.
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

    // Domain code and id name a meeting only together, as in KVMeetingBaseInfo::operator==. Id
    // "12" under domain "a" and id "12" under domain "b" are two meetings, so compare both when
    // matching this answer to a meeting.
    QString strMeetingDomainCode;
    QString strMeetingID;
    // Nothing in the class ties the two URLs to each other, so test the one about to be opened for
    // emptiness, not its neighbour.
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
    // meetingInfo then holds what KVMeetingBaseInfo::clear sets: status 0, own camera
    // authorisation 1, empty texts, and both participant lists empty.
    explicit KVMeetingInfoResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    explicit KVMeetingInfoResponse(const QByteArray &json, QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    // Held by value and without a parent, so it dies with the answer. Copy it to keep it longer;
    // the copy takes the participant lists along. KVMeetingInfo::fromJson reads over the current
    // values without a reset, so a fresh answer object avoids a mix of two meetings.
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

    // Together with strMeetingID this names the reserved meeting; with either one empty the pair
    // would fail KVMeetingBaseInfo::isValid.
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
    // A number, unlike the meeting ids, which are text. The 0 is also what a text that is not JSON
    // leaves, so look at the result before using it.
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
    // No field here holds an authorisation; what the answer says has to be taken from the
    // KVCommonResponse part.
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
    // Kept apart from strMeetingDomainCode: this one belongs with nRecordID, the other with
    // strMeetingID, and the two need not be equal.
    QString strRecordDomainCode;
    // The initialiser is needed: a QString starts empty by itself, but a plain int would hold an
    // indeterminate value whenever parsing ends before setting it.
    int nRecordID = 0;
    // The value alone does not tell an answer of 0 from one that was never read, since both leave
    // 0.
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
    // There is no constructor that takes JSON, unlike in the classes above: the object can exist
    // before the reply has come.
    explicit KVMeetingListResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    // Before this call the list is empty and the total 0, which looks just like a server without
    // meetings; do not show the object as a result until the body has been parsed.
    void parse(const QByteArray &json) override;

    // The server's total, cut to 16 bits; the list is never cut by it.
    qint16 nTotalSize = 0;
    // Count the records with lstMeetingInfo.size() and not with nTotalSize, as a qint16 ends at
    // 32767.
    QString strDomainCode;
    // Every record carries the list's domain code.
    QList<KVMeetingInfo> lstMeetingInfo;
};

#endif // JURISLINE_MODEL_KVMEETINGINTERFACERESPONSES_H_
