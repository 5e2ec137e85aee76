/*
 * Turns the text of the meeting core's answers into fields. Constructors that take a text hand it
 * straight to their class's parse. Each parse first reads the top-level object through KV_READ_TOP
 * and returns at once if the text is not JSON, so the members keep what they held; otherwise
 * parseResult takes the common part and the class's own keys follow. Answers without keys of their
 * own are generated by one macro. The list answer differs in resetting its fields when their keys
 * are missing.
 */
#include "Jurisline/Model/KVMeetingInterfaceResponses.h"

#include "Jurisline/Model/KVMeetingInterfaceReading.h"

#include <QJsonArray>
#include <QJsonValue>

// An answer that carries nothing but the common part.
#define KV_PLAIN_RESPONSE(Name, what)                                                   \
    Name::Name(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)      \
    {                                                                                   \
        Name::parse(json);                                                              \
    }                                                                                   \
    void Name::parse(const QByteArray &json)                                            \
    {                                                                                   \
        QJsonObject top;                                                                \
        if (KV_READ_TOP(json, what, top))                                               \
            parseResult(top);                                                           \
    }

// Each line generates a constructor and a parse. The line number logged for unreadable text is
// that of the line here, since __LINE__ inside a macro gives the place of use, so the log tells
// the classes apart.
KV_PLAIN_RESPONSE(KVMeetingJoinResponse, "Parse meeting join response")
KV_PLAIN_RESPONSE(KVMeetingInviteResponse, "Parse meeting invite response")
KV_PLAIN_RESPONSE(KVMeetingKickoutResponse, "Parse meeting kick user out response")
KV_PLAIN_RESPONSE(KVMeetingQuitResponse, "Parse meeting quit response")
KV_PLAIN_RESPONSE(KVMeetingStopResponse, "Parse meeting stop response")
KV_PLAIN_RESPONSE(KVMeetingDelResponse, "delete meeting")
KV_PLAIN_RESPONSE(KVMeetingMuteSetResponse, "Parse meeting user mute set response")
KV_PLAIN_RESPONSE(KVMeetingRaiseHandResponse, "Parse meeting raise hand response")
KV_PLAIN_RESPONSE(KVMeetingCancelInviteResponse, "Parse meeting cancel invite response")
KV_PLAIN_RESPONSE(KVMeetingSpeakerSetResponse, "Parse meeting speaker set response")
KV_PLAIN_RESPONSE(KVMeetingMicroUpdateResponse, "Parse meeting user micro update response")
KV_PLAIN_RESPONSE(KVGetMeetingDesktopShareAuthRsp, "Parse GetMeetingDesktopShareAuth response")
KV_PLAIN_RESPONSE(MeetingKeepAliveResp, "Parse meeting keep alive response")
KV_PLAIN_RESPONSE(KVMeetingEndRecordResponse, "Parse meeting EndRecord set response")

#undef KV_PLAIN_RESPONSE

KVMeetingStartResponse::KVMeetingStartResponse(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)
{
    // Named with its class because a constructor cannot reach a derived class's override; the
    // qualified call makes that plain. The other constructors do the same.
    KVMeetingStartResponse::parse(json);
}

void KVMeetingStartResponse::parse(const QByteArray &json)
{
    QJsonObject top;
    if (!KV_READ_TOP(json, "Parse meeting start response", top))
        return;
    // The outcome is not looked at here: the fields below are read from an answer that reports a
    // failure too, so callers must check the result themselves.
    parseResult(top);
    // Held as text from here on; the requests that write a body turn it back into a number.
    kvReadId(top, QLatin1String("nMeetingID"), strMeetingID);
}

KVMeetingLiveUrlResponse::KVMeetingLiveUrlResponse(const QByteArray &json, QObject *parent)
    : KVCommonResponse(parent)
{
    KVMeetingLiveUrlResponse::parse(json);
}

void KVMeetingLiveUrlResponse::parse(const QByteArray &json)
{
    QJsonObject top;
    if (!KV_READ_TOP(json, "Parse meeting live url response", top))
        return;
    parseResult(top);
    kvReadText(top, QLatin1String("strMeetingDomainCode"), strMeetingDomainCode);
    // A number only here.
    if (top.value(QLatin1String("nMeetingID")).isDouble())
        kvReadId(top, QLatin1String("nMeetingID"), strMeetingID);
    kvReadText(top, QLatin1String("strMeetingHdUrl"), strMeetingHdUrl);
    kvReadText(top, QLatin1String("strMeetingSdUrl"), strMeetingSdUrl);
}

KVMeetingInfoResponse::KVMeetingInfoResponse(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)
{
    KVMeetingInfoResponse::parse(json);
}

void KVMeetingInfoResponse::parse(const QByteArray &json)
{
    QJsonObject top;
    if (!KV_READ_TOP(json, "Parse meeting info response", top))
        return;
    parseResult(top);
    // Cleared so that nothing of an earlier parse mixes with the new meeting, and only after the
    // text proved readable, so a bad text leaves the former meeting whole.
    meetingInfo.clear();
    // The meeting's keys lie at the top level beside the result, not in an object of their own.
    meetingInfo.fromJson(top);
}

KVReservedMeetingResponse::KVReservedMeetingResponse(const QByteArray &json, QObject *parent)
    : KVCommonResponse(parent)
{
    KVReservedMeetingResponse::parse(json);
}

void KVReservedMeetingResponse::parse(const QByteArray &json)
{
    QJsonObject top;
    if (!KV_READ_TOP(json, "set predetermine meeting response", top))
        return;
    parseResult(top);
    kvReadId(top, QLatin1String("nMeetingID"), strMeetingID);
    // Taken whatever its type: another type gives empty text.
    const auto domain = top.constFind(QLatin1String("strMeetingDomainCode"));
    // A missing key leaves the former text, while a key with the number 17 empties it.
    if (domain != top.constEnd())
        strMeetingDomainCode = domain.value().toString();
}

KVMeetingBeginRecordResponse::KVMeetingBeginRecordResponse(const QByteArray &json, QObject *parent)
    : KVCommonResponse(parent)
{
    KVMeetingBeginRecordResponse::parse(json);
}

void KVMeetingBeginRecordResponse::parse(const QByteArray &json)
{
    QJsonObject top;
    if (!KV_READ_TOP(json, "Parse meeting speaker BeginRecord response", top))
        return;
    parseResult(top);
    kvReadText(top, QLatin1String("strMeetingRecordDomainCode"), strMeetingRecordDomainCode);
    // The recording's id stays an int, unlike the meeting ids, which are kept as text.
    kvReadInt(top, QLatin1String("nMeetingRecordID"), nMeetingRecordID);
}

MeetingRecordResp::MeetingRecordResp(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)
{
    MeetingRecordResp::parse(json);
}

void MeetingRecordResp::parse(const QByteArray &json)
{
    QJsonObject top;
    if (!KV_READ_TOP(json, "Parse meeting record response", top))
        return;
    parseResult(top);
    kvReadText(top, QLatin1String("strMeetingDomainCode"), strMeetingDomainCode);
    // A number only here.
    if (top.value(QLatin1String("nMeetingID")).isDouble())
        kvReadId(top, QLatin1String("nMeetingID"), strMeetingID);
    kvReadText(top, QLatin1String("strRecordDomainCode"), strRecordDomainCode);
    kvReadInt(top, QLatin1String("nRecordID"), nRecordID);
    kvReadInt(top, QLatin1String("nIsRecording"), nIsRecording);
}

// Can be called again on the same object: a readable text replaces the domain code, the total and
// the list, whichever keys it has. An unreadable one leaves the former page in place.
void KVMeetingListResponse::parse(const QByteArray &json)
{
    QJsonObject top;
    if (!KV_READ_TOP(json, "Parse meeting list get by name response", top))
        return;
    parseResult(top);
    const QJsonValue domain = top.value(QLatin1String("strDomainCode"));
    // Emptied when missing or not text, because it is stamped on each meeting below and an old
    // code must not carry over.
    strDomainCode = domain.isString() ? domain.toString() : QString();
    const QJsonValue total = top.value(QLatin1String("nTotalSize"));
    // Keeps the low 16 bits of the number and reads them as signed: 300 stays 300, 40000 becomes
    // -25536 and 70000 becomes 4464. Only totals up to 32767 come through unchanged. A missing or
    // non-numeric total gives 0.
    nTotalSize = total.isDouble() ? static_cast<qint16>(static_cast<quint16>(total.toInt() & 0xffff)) : 0;

    // Done before the type check below, so an answer without a list ends with no meetings and not
    // with those of the previous page.
    lstMeetingInfo.clear();
    const QJsonValue list = top.value(QLatin1String("lstMeetingInfo"));
    if (!list.isArray())
        return;
    const QJsonArray meetings = list.toArray();
    lstMeetingInfo.reserve(meetings.size());
    KVMeetingInfo meeting;
    for (const QJsonValue &v : meetings) {
        // One record serves for all entries, and append stores a copy. Without the clearing, a key
        // missing from one entry could keep the value of the entry before it.
        meeting.clear();
        // An entry that is not an object is not skipped: an array of object, 5, object gives three
        // meetings, the second with nothing but the domain code set. The list therefore has as
        // many entries as the array.
        if (v.isObject())
            meeting.fromJson(v.toObject());
        // Must come after fromJson: the answer's domain code, even an empty one, takes the place
        // of whatever the entry brought.
        meeting.strDomainCode = strDomainCode;
        lstMeetingInfo.append(meeting);
    }
}
