/*
 * Fills the start and reserved-meeting records from a meeting and writes the JSON bodies of the
 * four records that have one. Each toJson builds a new object from its record's fields and passes
 * it to appendJson, which adds the text to the caller's array. Meeting ids are held as text and
 * leave as the number nMeetingID by way of meetingIdNumber. The list request also builds its own
 * address from the KVMineInfo singleton.
 */
#include "Jurisline/Model/KVMeetingInterfaceRequests.h"

#include "Jurisline/Model/KVMineInfo.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A meeting id held as text goes out as a number: 0 when the text is not a base-10 integer.
int meetingIdNumber(const QString &id)
{
    // Text beyond the range of int gives 0 as well: "1024" goes out as 1024, "3000000000" as 0.
    return id.toInt();
}

void appendJson(QByteArray &json, const QJsonObject &obj)
{
    // Adds to what the array already holds, so the caller must pass an empty one to get a single
    // valid document.
    json.append(QJsonDocument(obj).toJson());
}

} // namespace

// ---- request records ----

KVMeetingStartRequest::KVMeetingStartRequest(QObject *parent) : KVCommonRequest(parent) {}

KVMeetingStartRequest &KVMeetingStartRequest::operator=(const KVMeetingInfo &m)
{
    // Fields of the KVCommonRequest base are not touched, and the meeting's own id is not taken
    // over.
    strMeetingDomainCode = m.strDomainCode;
    strMeetingName = m.strMeetingName;
    strMeetingDesc = m.strMeetingDesc;
    strTrunkPara = m.strTrunkPara;
    nMeetingMode = m.nMeetingMode;
    nRecordStatus = m.nRecordStatus;
    nVoiceIntercom = m.nVoiceIntercom;
    strMainUserDomainCode = m.strMainUserDomainCode;
    strMainUserID = m.strMainUserID;
    lstInviteUsers = m.lstUnjoinUser;
    return *this;
}

KVReservedMeetingRequest::KVReservedMeetingRequest(QObject *parent) : KVMeetingStartRequest(parent) {}

KVReservedMeetingRequest &KVReservedMeetingRequest::operator=(const KVMeetingInfo &meeting)
{
    // The class name is needed: an unqualified call would pick this same operator and recurse
    // without end. The strReserve and nReserve fields keep their values.
    KVMeetingStartRequest::operator=(meeting);
    return *this;
}

// ---- requests with a body ----

void KVMeetingMicroUpdateRequest::toJson(QByteArray &json)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("strUserDomainCode"), strUserDomainCode);
    obj.insert(QStringLiteral("strUserTokenID"), strUserTokenID);
    obj.insert(QStringLiteral("strMeetingDomainCode"), strMeetingDomainCode);
    obj.insert(QStringLiteral("nMeetingID"), meetingIdNumber(strMeetingID));
    obj.insert(QStringLiteral("nMicStatus"), bMicOn ? 1 : 0);
    obj.insert(QStringLiteral("nCameraStatus"), bCameraOn ? 1 : 0);
    appendJson(json, obj);
}

void KVCustomMeetingInfoUpdateRequest::toJson(QByteArray &json)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("strUserDomainCode"), strUserDomainCode);
    obj.insert(QStringLiteral("strUserTokenID"), strUserTokenID);
    obj.insert(QStringLiteral("strMeetingDomainCode"), strMeetingDomainCode);
    obj.insert(QStringLiteral("nMeetingID"), meetingIdNumber(strMeetingID));
    // Goes out as one JSON string: if the text is itself JSON, it is escaped, not nested.
    obj.insert(QStringLiteral("strMeetingInfo"), strMeetingInfo);
    appendJson(json, obj);
}

void KVMeetingLiveUrlRequest::toJson(QByteArray &json)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("strUserTokenID"), strUserTokenID);
    obj.insert(QStringLiteral("strMeetingDomainCode"), strMeetingDomainCode);
    obj.insert(QStringLiteral("nMeetingID"), meetingIdNumber(strMeetingID));
    appendJson(json, obj);
}

QUrl KVMeetingListRequest::listUrl()
{
    // The two parts are joined as plain text, so the base address must not end in a slash. It is
    // read anew at each call.
    return QUrl(KVMineInfo::instance()->qelHttpUrl() + QStringLiteral("/qel/httpjson/get_meeting_list"),
                QUrl::TolerantMode);
}

void KVMeetingListRequest::toJson(QByteArray &json)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("strDomainCode"), strDomainCode);
    if (nMode != 0)
        obj.insert(QStringLiteral("nMode"), nMode);
    if (!strUserDomainCode.isEmpty())
        obj.insert(QStringLiteral("strUserDomainCode"), strUserDomainCode);
    if (!strUserID.isEmpty())
        obj.insert(QStringLiteral("strUserID"), strUserID);
    // Sent even when empty, unlike the optional texts around them.
    obj.insert(QStringLiteral("strQueryStartTime"), strQueryStartTime);
    obj.insert(QStringLiteral("strQueryEndTime"), strQueryEndTime);
    if (nStatus != 0)
        obj.insert(QStringLiteral("nStatus"), nStatus);
    if (!strMeetingKeywords.isEmpty())
        obj.insert(QStringLiteral("strMeetingKeywords"), strMeetingKeywords);
    // Here 0 is a filter value of its own and is sent; only a negative number leaves the key out.
    if (nRecordStatus >= 0)
        obj.insert(QStringLiteral("nRecordStatus"), nRecordStatus);
    // The paging keys are sent even at 0.
    obj.insert(QStringLiteral("nPage"), nPage);
    obj.insert(QStringLiteral("nSize"), nSize);
    obj.insert(QStringLiteral("nReverse"), nReverse);
    appendJson(json, obj);
}
