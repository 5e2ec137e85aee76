// The talk-back records (two-party voice or video calls between users) and the talk-back
// messages the SDK hands over as JSON text: the record carried by signals, the details with
// participants and recordings, a peer's answer, the speak-permission notice and the start reply.
// Each reader is lenient: a key missing or of another type leaves the field as it was; text
// that is not JSON is logged (masked, cut) and keeps or clears as each record says. Values copied
// freely; GUI thread only.
#ifndef JURISLINE_MODEL_SDK_KVTALKBACKINFO_H_
#define JURISLINE_MODEL_SDK_KVTALKBACKINFO_H_

#include "Jurisline/Model/KVCommon.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

// The text that names a talk-back across the client: "<id>@<domain>".
QString kvTalkBackKey(int nTalkbackID, const QString &strDomainCode);

struct KVTalkBackRecordInfo {
    void fromJson(const QJsonObject &obj);

    int nRecordID = 0;
    QString strRecordStartTime;
};
typedef QList<KVTalkBackRecordInfo> KVTalkBackRecordList;

class KVTalkBackInfo : public QObject {
    Q_OBJECT
public:
    explicit KVTalkBackInfo(QObject *parent = nullptr);
    KVTalkBackInfo(const KVTalkBackInfo &other, QObject *parent = nullptr);
    KVTalkBackInfo &operator=(const KVTalkBackInfo &other);

    void fromJson(const QJsonObject &obj);
    // Not JSON: cleared first, then the text is logged.
    void parse(const QByteArray &json);
    // Numbers to 0, texts emptied, except the domain code; the recordings stay.
    void clear();
    QString key() const { return kvTalkBackKey(nTalkbackID, strTalkbackDomainCode); }

    int nTalkbackID = 0;
    QString strTalkbackDomainCode;
    QString strTalkbackName;
    QString strTalkbackDesc;
    QString strTrunkPara;
    int nMode = 0;
    QString strStartTime;
    int nTimeDuration = 0;
    int nStatus = 0;
    QString strFromUserDomainCode;
    QString strFromUserTokenID;
    QString strFromUserID;
    QString strFromUserName;
    int nInviteStyle = 0;
    int nNoneDevice = 0;
    // 0 video, 1 voice (2: neither, for the engine).
    int nVoiceIntercom = 0;
    // The invited user: filled by the client, never read from JSON.
    QString strToUserDomainCode;
    QString strToUserTokenID;
    QString strToUserID;
    QString strToUserName;
    int nToUserVoiceIntercom = 0;
    KVTalkBackRecordList listRecordInfo;
};
typedef QList<KVTalkBackInfo> KVTalkBackList;

struct KVTalkBackUser {
    void fromJson(const QJsonObject &obj);

    QString strUserDomainCode;
    QString strUserID;
    QString strUserName;
    QString strUserTokenID;
    int nDevType = 0;
    // 0 marks the talk-back's initiator.
    int nUserRole = 0;
    int nVoiceIntercom = 0;
    int nMuteStatus = 0;
};

struct KVTalkBackDetailInfo {
    void fromJson(const QJsonObject &obj);
    // Not JSON: cleared first, then the text is logged.
    void parse(const QByteArray &json);
    void clear();
    QString key() const { return kvTalkBackKey(nTalkBackID, strTalkbackDomainCode); }
    // The first participant of role 0, else an empty one.
    const KVTalkBackUser &initiator() const;
    // The first participant of another role, else an empty one.
    const KVTalkBackUser &invitee() const;

    QString strTalkbackDomainCode;
    QString strTalkBackName;
    QString strTalkBackDesc;
    QString strTrunkPara;
    QString strStartTime;
    int nTalkBackID = 0;
    int nMode = 0;
    int nTimeDuration = 0;
    int nUserNum = 0;
    int nVoiceIntercom = 0;
    int nStatus = 0;
    QList<KVTalkBackUser> lstTalkbackUser;
    KVTalkBackRecordList listRecordInfo;
};

// A peer's answer to an invitation.
struct KVNotifyPeerUserOption {
    KVNotifyPeerUserOption() = default;
    explicit KVNotifyPeerUserOption(const QByteArray &json);
    QString key() const { return kvTalkBackKey(nTalkbackID, strTalkbackDomainCode); }

    QString strTalkbackDomainCode;
    QString strToUserDomainCode;
    QString strToUserID;
    QString strToUserTokenID;
    QString strToUserName;
    int nTalkbackID = -1;
    // 1 agreed; 5 ignored; anything else ends the play.
    int nIsAgree = -1;
    int nVoiceIntercom = -1;
};

// The own user's speak permission in a talk-back changed.
struct KVTalkbackNotifyUserSpeakSet {
    KVTalkbackNotifyUserSpeakSet() = default;
    explicit KVTalkbackNotifyUserSpeakSet(const QByteArray &json);

    QString strFromUserDomainCode;
    QString strFromUserTokenID;
    QString strFromUserName;
    QString strTalkbackDomainCode;
    int nTalkbackID = 0;
    int nSetSpeak = -1;
};

class KVStartTalkBackResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVStartTalkBackResponse(const QByteArray &json);
    void parse(const QByteArray &json) override;

    QString strTalkbackDomainCode;
    // -1 when the reply names none: the pending record keeps its own id.
    int nTalkbackID = -1;
    QString strUserTokenID;
    QString strUserDomainCode;
};

// Shared by the talk-back readers: parses text (capped) into its top object, or logs the
// record's ERROR line "<what>(<masked text>) error:<reason>" at the caller's line and gives false.
bool kvTalkBackReadTop(const QByteArray &json, const char *what, int line, QJsonObject &top);
// A JSON number truncated toward zero to 64 bits, its low 32 bits kept.
bool kvReadTruncated(const QJsonValue &v, int &out);

Q_DECLARE_METATYPE(KVTalkBackInfo)
Q_DECLARE_METATYPE(KVTalkBackList)
Q_DECLARE_METATYPE(KVTalkBackDetailInfo)
Q_DECLARE_METATYPE(KVNotifyPeerUserOption)
Q_DECLARE_METATYPE(KVTalkbackNotifyUserSpeakSet)

#endif // JURISLINE_MODEL_SDK_KVTALKBACKINFO_H_
