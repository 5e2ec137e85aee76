/*
 * Copies the JSON of page messages about meetings into record objects, field by field. The small
 * readers drop the success flag, so a missing or mistyped key never stops a parse, and readUsers
 * walks the user array while a function given by the caller decides which keys fill an entry.
 * Records that are parsed repeatedly must clear what should not survive from the message before.
 */
#include "Jurisline/Model/KVWebMeetingMsg.h"

#include "Jurisline/Model/KVParseInterface.h"

#include <QJsonArray>

namespace {

inline void readString(const QJsonObject &o, const char *key, QString &out)
{
    kvReadJsonString(o.value(QLatin1String(key)), out);
}

inline void readInt(const QJsonObject &o, const char *key, int &out)
{
    kvReadJsonInt(o.value(QLatin1String(key)), out);
}

// A user array: every element becomes one entry; an element that is not an object reads as an
// empty object, so its entry keeps the record's defaults.
template <typename Fill>
void readUsers(const QJsonObject &o, KVUserList &out, Fill fill)
{
    // Entries are added to whatever out already holds, so a record that is parsed again has to
    // clear its list first.
    const QJsonValue v = o.value(QLatin1String("userList"));
    if (!v.isArray())
        return;
    const QJsonArray arr = v.toArray();
    out.reserve(out.size() + arr.size());
    for (const QJsonValue &e : arr) {
        KVUserInfo user;
        fill(e.toObject(), user);
        out.append(user);
    }
}

// The message's names differ from the record's: "userCode" lands in strUserID and "type" in
// nDevType.
void fillMeetingUser(const QJsonObject &u, KVUserInfo &user)
{
    readString(u, "name", user.strUserName);
    readString(u, "domainCode", user.strDomainCode);
    readString(u, "userCode", user.strUserID);
    readInt(u, "type", user.nDevType);
}

} // namespace

void KVWebStartMeeting::parse(const QJsonObject &obj)
{
    // Without these resets a message lacking a key would inherit the last one's value: isRecord 1
    // followed by a message without it must read as 0, not 1.
    strServiceCode.clear();
    strMeetName.clear();
    strMeetingDomainCode.clear();
    lstUser.clear();
    nIsRecord = 0;
    nMediaMode = 0;
    nIsLocalShow = 0;
    readString(obj, "serviceCode", strServiceCode);
    readString(obj, "meetName", strMeetName);
    readString(obj, "meetingDomainCode", strMeetingDomainCode);
    readUsers(obj, lstUser, fillMeetingUser);
    readInt(obj, "isRecord", nIsRecord);
    readInt(obj, "mediaMode", nMediaMode);
    readInt(obj, "isLocalShow", nIsLocalShow);
}

void KVWebJoinMeeting::parse(const QJsonObject &obj)
{
    strServiceCode.clear();
    strMeetingName.clear();
    strMeetingID.clear();
    strMeetingDomainCode.clear();
    nMediaMode = 0;
    lstUser.clear();
    readString(obj, "serviceCode", strServiceCode);
    readString(obj, "meetingName", strMeetingName);
    readString(obj, "meetingID", strMeetingID);
    readString(obj, "meetingDomainCode", strMeetingDomainCode);
    readInt(obj, "mediaMode", nMediaMode);
    // Joining carries one more key per user than starting, so the shared filler runs first and
    // "auth" is added on top.
    readUsers(obj, lstUser, [](const QJsonObject &u, KVUserInfo &user) {
        fillMeetingUser(u, user);
        readInt(u, "auth", user.nServiceAuth);
    });
}

void KVWebMeetingWindowInfoRsp::parse(const QJsonObject &obj)
{
    // Cleared before the type check, so an answer without a menu array leaves no menu at all.
    lstMenu.clear();
    const QJsonValue menu = obj.value(QLatin1String("menu"));
    if (menu.isArray()) {
        const QJsonArray arr = menu.toArray();
        lstMenu.reserve(arr.size());
        for (const QJsonValue &e : arr) {
            KVMenuInfo item;
            item.parse(e.toObject());
            lstMenu.append(item);
        }
    }
    const QJsonValue style = obj.value(QLatin1String("style"));
    // Leaving here keeps the sizes and right-hand panel of the previous answer; the same holds for
    // the return below when only the panel is absent.
    if (!style.isObject())
        return;
    const QJsonObject s = style.toObject();
    readInt(s, "width", nWidth);
    readInt(s, "height", nHeight);
    const QJsonValue right = s.value(QLatin1String("rightWin"));
    if (!right.isObject())
        return;
    const QJsonObject r = right.toObject();
    // Parsing sets this flag and does not reset it, so it stays true through later answers that
    // omit the panel.
    bRightWinGiven = true;
    readInt(r, "show", nRightWinShow);
    readInt(r, "sub", nRightWinSub);
    readInt(r, "width", nRightWinWidth);
    readInt(r, "height", nRightWinHeight);
    readString(r, "url", strRightWinUrl);
}

// Nothing is cleared here, which suits a record built for a single message; parsing into a used
// object would keep old text for absent keys.
void KVWebMeetingRecordPlay::parse(const QJsonObject &obj)
{
    readString(obj, "meetingID", strMeetingID);
    readString(obj, "meetingDomainCode", strMeetingDomainCode);
    readString(obj, "recordID", strRecordID);
    readString(obj, "title", strTitle);
}

void KVWebMeetingWatchPlay::parse(const QJsonObject &obj)
{
    readString(obj, "meetingID", strMeetingID);
    readString(obj, "meetingDomainCode", strMeetingDomainCode);
    readString(obj, "title", strTitle);
}

void KVWebOpenMeetingRecordWnd::parse(const QJsonObject &obj)
{
    readString(obj, "title", strTitle);
    readString(obj, "url", strUrl);
}

void KVWebMeetingRecordDownload::parse(const QJsonObject &obj)
{
    readString(obj, "meetingID", strMeetingID);
    readString(obj, "meetingDomainCode", strMeetingDomainCode);
    readString(obj, "saveDirectory", strSaveDirectory);
    const QJsonValue records = obj.value(QLatin1String("arrRecord"));
    if (records.isArray()) {
        const QJsonArray arr = records.toArray();
        // Unlike the user arrays, elements of the wrong type are skipped: ["a", 5, "b"] yields two
        // entries, not three.
        for (const QJsonValue &e : arr)
            if (e.isString())
                lstRecord.append(e.toString());
    }
}

void KVWebMeetingNewWatchPlay::parse(const QJsonObject &obj)
{
    readString(obj, "meetingID", strMeetingID);
    readString(obj, "meetingDomainCode", strMeetingDomainCode);
    readString(obj, "serviceCode", strServiceCode);
    // Reads role, role name and picture in place of the "type" and "auth" keys, so nDevType and
    // nServiceAuth keep their defaults.
    readUsers(obj, lstUser, [](const QJsonObject &u, KVUserInfo &user) {
        readInt(u, "roleType", user.nServiceRoleType);
        readString(u, "roleName", user.strServiceRoleName);
        readString(u, "domainCode", user.strDomainCode);
        readString(u, "userCode", user.strUserID);
        readString(u, "imgUrl", user.strHeaderImageUrl);
        readString(u, "name", user.strUserName);
    });
}
