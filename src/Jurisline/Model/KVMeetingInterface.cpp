/*
 * Turns the meeting service's JSON texts into records and builds the JSON bodies of requests. Each
 * answer or notification goes through readTop, which checks size and syntax; if that fails, the
 * record's fields stay as they were. Fields at the top level are then read one by one, while
 * meetings and participants go through readKeys with a static key table. Reading writes only what
 * the text contains, so reused records are cleared first. The records are QObjects with
 * handwritten copying, so a new field has to be added to the copy and, where they exist, to clear
 * and the key table.
 */
#include "Jurisline/Model/KVMeetingInterface.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVListSort.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInfo.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <vector>

namespace {

// The initialiser runs when the program loads. Queued signals and slots can carry these types only
// once they are registered under these names.
const int kRegistered = [] {
    qRegisterMetaType<KVMeetingInfo>("KVMeetingInfo");
    qRegisterMetaType<KVMeetingUserInfo>("KVMeetingUserInfo");
    qRegisterMetaType<KVMeetingUserInfoEx>("KVMeetingUserInfoEx");
    qRegisterMetaType<KVMeetingUserList>("KVMeetingUserList");
    return 0;
}();

// A meeting text beyond this is refused as unreadable (a list of 1,000 meetings of 50
// participants is about 15 MB).
constexpr int kMaxMeetingTextBytes = 64 * 1024 * 1024;
// Only the head of a refused text is logged; the log line holds 1 KB.
constexpr int kLoggedTextBytes = 1024;

// Parses an answer's or a notification's text. On text that is not JSON, writes the class's
// ERROR line ("<what>(<text>) error:<reason>") at the caller's line and gives false. A top level
// that is not an object reads as an empty object.
bool readTop(const QByteArray &json, const char *what, int line, QJsonObject &top)
{
    QString reason;
    // Checked before parsing, so an oversized text costs no parse. A text of exactly 67108864
    // bytes is still accepted.
    if (json.size() > kMaxMeetingTextBytes) {
        reason = QStringLiteral("text of %1 bytes is too long").arg(json.size());
    } else {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
        if (error.error == QJsonParseError::NoError) {
            // A top-level array also ends here, with an empty object and true, so the caller goes
            // on and finds no keys.
            top = doc.object();
            return true;
        }
        reason = error.errorString();
    }
    // The text is cut to its head first and then masked before it is logged. The temporary byte
    // arrays live until the end of this statement, so the pointers taken from them hold for the
    // whole call.
    CKvPlayerSdk::instance()->QvfLog(1, KV_LOG_ERROR, ", %s,%d: %s(%s) error:%s", kvNoPathFileName(__FILE__), line,
                                     what, kvMaskSecrets(json.left(kLoggedTextBytes)).constData(),
                                     reason.toUtf8().constData());
    return false;
}

// Has to be a macro: only then does __LINE__ stand for the line of the calling parser, which tells
// apart parsers that log the same text.
#define KV_READ_TOP(json, what, top) readTop((json), (what), __LINE__, (top))

// One-pass readers of the records that come by the thousand: each key of the object is looked up
// once in the record's table instead of every known key being searched in the object.
template <class T>
struct KeySlot {
    // The kind decides which member counts: Text and Id both use the text pointer but go through
    // different readers, Int uses num, and Special uses only the number in special. The pointers
    // not in use are null and must not be applied to a record.
    enum Kind : quint8 { Text, Id, Int, Special };
    Kind kind;
    QString T::*text;
    int T::*num;
    int special;
};

// Held as function-local statics: built on the first call, then only read.
template <class T>
using KeyTable = QHash<QString, KeySlot<T>>;

template <class T>
KeySlot<T> textSlot(QString T::*m)
{
    return {KeySlot<T>::Text, m, nullptr, 0};
}
// For ids, which are kept as text in the record but read through kvReadId instead of kvReadText.
template <class T>
KeySlot<T> idSlot(QString T::*m)
{
    return {KeySlot<T>::Id, m, nullptr, 0};
}
template <class T>
KeySlot<T> intSlot(int T::*m)
{
    return {KeySlot<T>::Int, nullptr, m, 0};
}
// T cannot be deduced from an int, so the caller has to name it, as in
// specialSlot<M>(MeetingStatus).
template <class T>
KeySlot<T> specialSlot(int which)
{
    return {KeySlot<T>::Special, nullptr, nullptr, which};
}

// Reads every key of obj that the table names; keys of kind Special go to special(which, value).
template <class T, class F>
void readKeys(T &rec, const QJsonObject &obj, const KeyTable<T> &table, F special)
{
    // Runs over the object's keys, not the table's. Unknown keys are skipped, and a field whose
    // key is missing is not touched, so it keeps whatever the record held before.
    for (auto it = obj.constBegin(); it != obj.constEnd(); ++it) {
        const auto slot = table.constFind(it.key());
        if (slot == table.constEnd())
            continue;
        switch (slot->kind) {
        case KeySlot<T>::Text:
            kvReadText(it.value(), rec.*(slot->text));
            break;
        case KeySlot<T>::Id:
            kvReadId(it.value(), rec.*(slot->text));
            break;
        case KeySlot<T>::Int:
            kvReadInt(it.value(), rec.*(slot->num));
            break;
        case KeySlot<T>::Special:
            special(slot->special, it.value());
            break;
        }
    }
}

// For tables without Special slots; if one were present, its value would be dropped silently.
template <class T>
void readKeys(T &rec, const QJsonObject &obj, const KeyTable<T> &table)
{
    readKeys(rec, obj, table, [](int, const QJsonValue &) {});
}

// Role bits need a named person: two empty identities are nobody, not a match.
bool isPerson(const QString &domainCode, const QString &userId, const KVMeetingUserInfo &user)
{
    // Compares domain code and user id only. A participant known just by its token id gets no role
    // bit this way.
    return !domainCode.isEmpty() && !userId.isEmpty() && domainCode == user.strUserDomainCode &&
           userId == user.strUserID;
}

// A meeting id held as text goes out as a number: 0 when the text is not a base-10 integer.
int meetingIdNumber(const QString &id)
{
    // A number outside the int range fails as well: "2147483647" goes out as is, "2147483648" as
    // 0.
    return id.toInt();
}

// Orders the entries by nSequence (not stable), without copying them.
void sortBySequence(QList<KVMeetingUserStatus> &list)
{
    kvSortBySwaps(list, [](const KVMeetingUserStatus &x, const KVMeetingUserStatus &y) { return x.nSequence < y.nSequence; });
}

// Adds to the end of json and does not clear it, so a body that is to stand alone needs an empty
// array from the caller.
void appendJson(QByteArray &json, const QJsonObject &obj)
{
    json.append(QJsonDocument(obj).toJson());
}

} // namespace

// ---- KVMeetingUserInfo ----

KVMeetingUserInfo::KVMeetingUserInfo(QObject *parent) : QObject(parent)
{
    clear();
}

// QObject cannot be copied, so its part starts afresh: the copy has no parent and none of the
// original's connections.
KVMeetingUserInfo::KVMeetingUserInfo(const KVMeetingUserInfo &other) : QObject(nullptr)
{
    *this = other;
}

// Takes identity and service role from the user record. Device, mute, camera and join values stay
// as clear set them, since a user record supplies none here.
KVMeetingUserInfo::KVMeetingUserInfo(const KVUserInfo &user, QObject *parent) : QObject(parent)
{
    clear();
    strUserDomainCode = user.strDomainCode;
    strUserID = user.strUserID;
    strUserTokenID = user.strUserTokenID;
    strUserName = user.strUserName;
    nRoleType = user.nServiceRoleType;
    strServiceRoleName = user.strServiceRoleName;
}

// Makes a participant without a token id; it is valid through domain code and user id alone. The
// device type is 1 here, not the cleared -1.
KVMeetingUserInfo::KVMeetingUserInfo(const QString &domainCode, const QString &userId, const QString &userName,
                                     QObject *parent)
    : QObject(parent)
{
    clear();
    strUserDomainCode = domainCode;
    strUserID = userId;
    strUserName = userName;
    nDevType = 1;
}

// Leaves the QObject part alone, so the target keeps its parent. Every data member has to be
// listed: one left out would keep the target's old value, and the copy constructor, which relies
// on this operator, would lose it too.
KVMeetingUserInfo &KVMeetingUserInfo::operator=(const KVMeetingUserInfo &o)
{
    strUserDomainCode = o.strUserDomainCode;
    strUserID = o.strUserID;
    strUserTokenID = o.strUserTokenID;
    strUserName = o.strUserName;
    nRoleFlags = o.nRoleFlags;
    nDevType = o.nDevType;
    nMuteStatus = o.nMuteStatus;
    nListenStatus = o.nListenStatus;
    nMicStatus = o.nMicStatus;
    nCameraStatus = o.nCameraStatus;
    nCameraAuth = o.nCameraAuth;
    nJoinStatus = o.nJoinStatus;
    strJoinTime = o.strJoinTime;
    nJoinDuration = o.nJoinDuration;
    nCombineStatus = o.nCombineStatus;
    nSequence = o.nSequence;
    strServiceRoleName = o.strServiceRoleName;
    nRoleType = o.nRoleType;
    return *this;
}

// The starting values differ by field and other code relies on them. Most numbers start at -1,
// which tells a value that was never set from a 0 that was. Role bits and listen status start at
// 0, and camera permission at 1.
void KVMeetingUserInfo::clear()
{
    strUserDomainCode.clear();
    strUserID.clear();
    strUserTokenID.clear();
    strUserName.clear();
    nRoleFlags = 0;
    nDevType = -1;
    nMuteStatus = -1;
    nListenStatus = 0;
    nMicStatus = -1;
    nCameraStatus = -1;
    nCameraAuth = 1;
    nJoinStatus = -1;
    strJoinTime.clear();
    nJoinDuration = -1;
    nCombineStatus = -1;
    nSequence = -1;
    strServiceRoleName.clear();
    // Sorts behind every lower role type in kvSortParticipants until a service role is filled in.
    nRoleType = 99;
}

// Does not clear first. The role bits, listen status and service role are not in the table, so the
// JSON cannot set them; KVMeetingInfo::fromJson works out the role bits after this call.
void KVMeetingUserInfo::fromJson(const QJsonObject &obj)
{
    using U = KVMeetingUserInfo;
    static const KeyTable<U> table = {
        {QStringLiteral("strUserDomainCode"), textSlot(&U::strUserDomainCode)},
        {QStringLiteral("strUserID"), idSlot(&U::strUserID)},
        {QStringLiteral("strUserTokenID"), idSlot(&U::strUserTokenID)},
        {QStringLiteral("strUserName"), textSlot(&U::strUserName)},
        {QStringLiteral("nDevType"), intSlot(&U::nDevType)},
        {QStringLiteral("nMuteStatus"), intSlot(&U::nMuteStatus)},
        {QStringLiteral("nMicStatus"), intSlot(&U::nMicStatus)},
        {QStringLiteral("nCameraStatus"), intSlot(&U::nCameraStatus)},
        {QStringLiteral("nCameraAuth"), intSlot(&U::nCameraAuth)},
        {QStringLiteral("nJoinStatus"), intSlot(&U::nJoinStatus)},
        {QStringLiteral("strJoinTime"), textSlot(&U::strJoinTime)},
        {QStringLiteral("nJoinDuration"), intSlot(&U::nJoinDuration)},
        {QStringLiteral("nCombineStatus"), intSlot(&U::nCombineStatus)},
        {QStringLiteral("nSequence"), intSlot(&U::nSequence)},
    };
    readKeys(*this, obj, table);
}

bool KVMeetingUserInfo::isValid() const
{
    // The same parts that equality needs: a domain code and at least one of the two ids.
    return !strUserDomainCode.isEmpty() && (!strUserID.isEmpty() || !strUserTokenID.isEmpty());
}

// Stricter than isSameUser: a participant without a domain code equals nothing, not even itself.
// Two blank records are therefore different, and indexOf on a list finds no blank entry.
bool KVMeetingUserInfo::operator==(const KVMeetingUserInfo &o) const
{
    if (strUserDomainCode.isEmpty())
        return false;
    return isSameUser(o);
}

// Within one domain either id is enough. User ids "7" and "8" with the same token id "t" are the
// same user, because differing user ids do not end the test. Two empty domain codes count as equal
// here, unlike in operator==.
bool KVMeetingUserInfo::isSameUser(const KVMeetingUserInfo &o) const
{
    if (strUserDomainCode != o.strUserDomainCode)
        return false;
    if (!strUserID.isEmpty() && strUserID == o.strUserID)
        return true;
    // Two empty token ids must not count as a match, or all participants of a domain without
    // tokens would be the same user.
    if (strUserTokenID.isEmpty())
        return false;
    return strUserTokenID == o.strUserTokenID;
}

// Orders by domain code, then user id, then token id. This is finer than operator==: two records
// with the same user id but different token ids are equal, yet one sorts before the other, so an
// ordered map would keep both.
bool KVMeetingUserInfo::operator<(const KVMeetingUserInfo &o) const
{
    if (strUserDomainCode != o.strUserDomainCode)
        return strUserDomainCode < o.strUserDomainCode;
    if (strUserID != o.strUserID)
        return strUserID < o.strUserID;
    return strUserTokenID < o.strUserTokenID;
}

// ---- KVMeetingUserInfoEx ----

KVMeetingUserInfoEx::KVMeetingUserInfoEx(QObject *parent) : KVMeetingUserInfo(parent), nStreamNum(1) {}

KVMeetingUserInfoEx::KVMeetingUserInfoEx(const KVMeetingUserInfoEx &other)
    : KVMeetingUserInfo(other), nStreamNum(other.nStreamNum)
{
}

// Builds an empty base with the parent and then assigns, because the base's copy constructor would
// set no parent. The stream number starts at 1.
KVMeetingUserInfoEx::KVMeetingUserInfoEx(const KVMeetingUserInfo &user, QObject *parent)
    : KVMeetingUserInfo(parent), nStreamNum(1)
{
    KVMeetingUserInfo::operator=(user);
}

// Assigns the participant part through the base operator, so fields added there are carried along
// without a change here.
KVMeetingUserInfoEx &KVMeetingUserInfoEx::operator=(const KVMeetingUserInfoEx &o)
{
    KVMeetingUserInfo::operator=(o);
    nStreamNum = o.nStreamNum;
    return *this;
}

// The stream number is part of the identity: the same participant with streams 1 and 2 gives two
// different entries.
bool KVMeetingUserInfoEx::operator==(const KVMeetingUserInfoEx &o) const
{
    return KVMeetingUserInfo::operator==(o) && nStreamNum == o.nStreamNum;
}

bool KVMeetingUserInfoEx::operator<(const KVMeetingUserInfoEx &o) const
{
    if (KVMeetingUserInfo::operator<(o))
        return true;
    // Reached when this base is not smaller. If the other one is, the order is settled; otherwise
    // the participants tie and the stream number decides.
    if (o.KVMeetingUserInfo::operator<(*this))
        return false;
    return nStreamNum < o.nStreamNum;
}

// ---- KVMeetingBaseInfo ----

KVMeetingBaseInfo::KVMeetingBaseInfo(QObject *parent) : QObject(parent)
{
    // Named with its class because a derived part does not exist yet while this constructor runs.
    KVMeetingBaseInfo::clear();
}

KVMeetingBaseInfo::KVMeetingBaseInfo(const KVMeetingBaseInfo &other) : QObject(nullptr)
{
    copyBase(other);
}

KVMeetingBaseInfo &KVMeetingBaseInfo::operator=(const KVMeetingBaseInfo &other)
{
    copyBase(other);
    return *this;
}

// The one field list behind both the copy constructor and the assignment, so the two cannot drift
// apart. A new member has to be added here.
void KVMeetingBaseInfo::copyBase(const KVMeetingBaseInfo &o)
{
    strDomainCode = o.strDomainCode;
    strMeetingID = o.strMeetingID;
    strMeetingName = o.strMeetingName;
    strMeetingDesc = o.strMeetingDesc;
    strTrunkPara = o.strTrunkPara;
    nMeetingType = o.nMeetingType;
    nMeetingMode = o.nMeetingMode;
    strStartTime = o.strStartTime;
    nTimeDuration = o.nTimeDuration;
    nStatus = o.nStatus;
    nMuteStatus = o.nMuteStatus;
    nListenStatus = o.nListenStatus;
    bListenStatusChanged = o.bListenStatusChanged;
    nVoiceIntercom = o.nVoiceIntercom;
    nRecordStatus = o.nRecordStatus;
    nRecordID = o.nRecordID;
    nDesktopSharerMainStreamNum = o.nDesktopSharerMainStreamNum;
    nLockStatus = o.nLockStatus;
    nInitiaterObserve = o.nInitiaterObserve;
    strInitiaterUserDomainCode = o.strInitiaterUserDomainCode;
    strInitiaterUserID = o.strInitiaterUserID;
    strInitiaterUserName = o.strInitiaterUserName;
    strMainUserDomainCode = o.strMainUserDomainCode;
    strMainUserID = o.strMainUserID;
    strMainUserName = o.strMainUserName;
    strKeynoteSpeakerDomainCode = o.strKeynoteSpeakerDomainCode;
    strKeynoteSpeakerTokenID = o.strKeynoteSpeakerTokenID;
    strKeynoteSpeakerUserID = o.strKeynoteSpeakerUserID;
    strDesktopSharerDomainCode = o.strDesktopSharerDomainCode;
    strDesktopSharerTokenID = o.strDesktopSharerTokenID;
    strDesktopSharerUserID = o.strDesktopSharerUserID;
    strMeetingInfo = o.strMeetingInfo;
    layoutInfo = o.layoutInfo;
    nSelfCameraAuth = o.nSelfCameraAuth;
}

// Numbers start at 0 here, where a participant's mostly start at -1, so an unset meeting value
// cannot be told from a 0 that was sent.
void KVMeetingBaseInfo::clear()
{
    strDomainCode.clear();
    strMeetingID.clear();
    strMeetingName.clear();
    strMeetingDesc.clear();
    strTrunkPara.clear();
    nMeetingType = 0;
    nMeetingMode = 0;
    strStartTime.clear();
    nTimeDuration = 0;
    nStatus = 0;
    nMuteStatus = 0;
    nListenStatus = 0;
    bListenStatusChanged = false;
    nVoiceIntercom = 0;
    nRecordStatus = 0;
    nRecordID = 0;
    nDesktopSharerMainStreamNum = 0;
    nLockStatus = 0;
    nInitiaterObserve = 0;
    strInitiaterUserDomainCode.clear();
    strInitiaterUserID.clear();
    strInitiaterUserName.clear();
    strMainUserDomainCode.clear();
    strMainUserID.clear();
    strMainUserName.clear();
    strKeynoteSpeakerDomainCode.clear();
    strKeynoteSpeakerTokenID.clear();
    strKeynoteSpeakerUserID.clear();
    strDesktopSharerDomainCode.clear();
    strDesktopSharerTokenID.clear();
    strDesktopSharerUserID.clear();
    strMeetingInfo.clear();
    // The one number that does not start at 0. When the walk clears the meeting after the user has
    // left, the camera permission returns to this 1.
    nSelfCameraAuth = 1;
}

// Writes only the keys that are present, so callers that reuse a meeting clear it first, as the
// list and info answers do.
void KVMeetingBaseInfo::fromJson(const QJsonObject &obj)
{
    using M = KVMeetingBaseInfo;
    enum { MeetingStatus = 1 };
    static const KeyTable<M> table = {
        {QStringLiteral("strDomainCode"), textSlot(&M::strDomainCode)},
        {QStringLiteral("nMeetingID"), idSlot(&M::strMeetingID)},
        {QStringLiteral("strMeetingName"), textSlot(&M::strMeetingName)},
        {QStringLiteral("strMeetingDesc"), textSlot(&M::strMeetingDesc)},
        {QStringLiteral("strTrunkPara"), textSlot(&M::strTrunkPara)},
        {QStringLiteral("nMeetingType"), intSlot(&M::nMeetingType)},
        {QStringLiteral("nMeetingMode"), intSlot(&M::nMeetingMode)},
        {QStringLiteral("strStartTime"), textSlot(&M::strStartTime)},
        {QStringLiteral("nTimeDuration"), intSlot(&M::nTimeDuration)},
        {QStringLiteral("nStatus"), intSlot(&M::nStatus)},
        {QStringLiteral("nMeetingStatus"), specialSlot<M>(MeetingStatus)},
        {QStringLiteral("nMuteStatus"), intSlot(&M::nMuteStatus)},
        {QStringLiteral("nVoiceIntercom"), intSlot(&M::nVoiceIntercom)},
        // The server's own spelling.
        {QStringLiteral("nRecorecordStatus"), intSlot(&M::nRecordStatus)},
        {QStringLiteral("nRecordID"), intSlot(&M::nRecordID)},
        {QStringLiteral("nDesktopSharerMainStreamNum"), intSlot(&M::nDesktopSharerMainStreamNum)},
        {QStringLiteral("nLockStatus"), intSlot(&M::nLockStatus)},
        {QStringLiteral("nInitiaterObserve"), intSlot(&M::nInitiaterObserve)},
        {QStringLiteral("strInitiaterUserDomainCode"), textSlot(&M::strInitiaterUserDomainCode)},
        {QStringLiteral("strInitiaterUserID"), textSlot(&M::strInitiaterUserID)},
        {QStringLiteral("strInitiaterUserName"), textSlot(&M::strInitiaterUserName)},
        {QStringLiteral("strMainUserDomainCode"), textSlot(&M::strMainUserDomainCode)},
        {QStringLiteral("strMainUserID"), textSlot(&M::strMainUserID)},
        {QStringLiteral("strMainUserName"), textSlot(&M::strMainUserName)},
        {QStringLiteral("strKeynoteSpeakerDomainCode"), textSlot(&M::strKeynoteSpeakerDomainCode)},
        {QStringLiteral("strKeynoteSpeakerTokenID"), textSlot(&M::strKeynoteSpeakerTokenID)},
        {QStringLiteral("strKeynoteSpeakerUserID"), textSlot(&M::strKeynoteSpeakerUserID)},
        {QStringLiteral("strDesktopSharerDomainCode"), textSlot(&M::strDesktopSharerDomainCode)},
        {QStringLiteral("strDesktopSharerTokenID"), textSlot(&M::strDesktopSharerTokenID)},
        {QStringLiteral("strDesktopSharerUserID"), textSlot(&M::strDesktopSharerUserID)},
        {QStringLiteral("strMeetingInfo"), textSlot(&M::strMeetingInfo)},
    };
    // "nStatus" as a number wins over "nMeetingStatus", wherever each stands in the object.
    int meetingStatus = 0;
    bool haveMeetingStatus = false;
    // The value is set aside instead of stored, so the order in which the object yields its keys
    // does not matter. The first argument is ignored because the table has a single Special key.
    readKeys(*this, obj, table, [&](int, const QJsonValue &v) { haveMeetingStatus = kvReadInt(v, meetingStatus); });
    // With nStatus 1 and nMeetingStatus 3 the result is 1. If nStatus is missing or is text, the
    // result is 3.
    if (haveMeetingStatus && !obj.value(QLatin1String("nStatus")).isDouble())
        nStatus = meetingStatus;
}

// Compares identity only: the same meeting with another name or status is still equal. The
// assignment from KVMeetingBaseInfo to KVMeetingInfo depends on this.
bool KVMeetingBaseInfo::operator==(const KVMeetingBaseInfo &o) const
{
    return strDomainCode == o.strDomainCode && strMeetingID == o.strMeetingID;
}

// ---- KVMeetingInfo ----

KVMeetingInfo::KVMeetingInfo(QObject *parent) : KVMeetingBaseInfo(parent) {}

KVMeetingInfo::KVMeetingInfo(const KVMeetingInfo &other)
    : KVMeetingBaseInfo(other), lstJoinUser(other.lstJoinUser), lstUnjoinUser(other.lstUnjoinUser)
{
}

// Both participant lists start empty, because a base record carries none.
KVMeetingInfo::KVMeetingInfo(const KVMeetingBaseInfo &base, QObject *parent) : KVMeetingBaseInfo(parent)
{
    KVMeetingBaseInfo::operator=(base);
}

KVMeetingInfo &KVMeetingInfo::operator=(const KVMeetingInfo &other)
{
    KVMeetingBaseInfo::operator=(other);
    lstJoinUser = other.lstJoinUser;
    lstUnjoinUser = other.lstUnjoinUser;
    return *this;
}

// Takes new meeting fields without losing the participants: the lists stay when domain code and
// meeting id are unchanged, and are emptied when it is another meeting.
KVMeetingInfo &KVMeetingInfo::operator=(const KVMeetingBaseInfo &base)
{
    // Must be tested before the base fields are overwritten; afterwards the two would always be
    // equal and the participants of the old meeting would stay.
    if (!(base == *this)) {
        lstJoinUser.clear();
        lstUnjoinUser.clear();
    }
    KVMeetingBaseInfo::operator=(base);
    return *this;
}

void KVMeetingInfo::clear()
{
    KVMeetingBaseInfo::clear();
    lstJoinUser.clear();
    lstUnjoinUser.clear();
}

void KVMeetingInfo::fromJson(const QJsonObject &obj)
{
    // Comes first because the role bits below are worked out from the initiator, main user,
    // speaker and sharer it reads.
    KVMeetingBaseInfo::fromJson(obj);
    const auto list = obj.constFind(QLatin1String("listUser"));
    // A missing list, or one that is not an array, keeps the present participants. An empty array
    // does not stop here and empties both lists.
    if (list == obj.constEnd() || !list.value().isArray())
        return;
    lstJoinUser.clear();
    lstUnjoinUser.clear();
    const QJsonArray users = list.value().toArray();
    // One object serves all elements. Join status 2 sends it to the joined list and any other
    // value to the not-joined list. An element that is not an object leaves it blank with status
    // -1, so it is still added, as a not-joined entry.
    KVMeetingUserInfo user;
    for (const QJsonValue &v : users) {
        // Without this, ids, states and role bits of the previous element would carry over
        // wherever a key is missing.
        user.clear();
        if (v.isObject())
            user.fromJson(v.toObject());
        // These bits have the values of KVParticipantRole in KVMeetingCenterStatus.h and must stay
        // equal to them. They add up: an initiator who is also the main user gets 0x11.
        if (isPerson(strInitiaterUserDomainCode, strInitiaterUserID, user))
            user.nRoleFlags |= 0x1;
        if (isPerson(strMainUserDomainCode, strMainUserID, user))
            user.nRoleFlags |= 0x10;
        if (isPerson(strKeynoteSpeakerDomainCode, strKeynoteSpeakerUserID, user))
            user.nRoleFlags |= 0x100000;
        if (isPerson(strDesktopSharerDomainCode, strDesktopSharerUserID, user))
            user.nRoleFlags |= 0x100;
        (user.nJoinStatus == 2 ? lstJoinUser : lstUnjoinUser).append(user);
    }
}

// ---- request records ----

KVMeetingStartRequest::KVMeetingStartRequest(QObject *parent) : KVCommonRequest(parent) {}

// Prepares a start request from a meeting. The meeting id is not copied, nor are the type, start
// time and duration; those members of the request keep what they had.
KVMeetingStartRequest &KVMeetingStartRequest::operator=(const KVMeetingInfo &m)
{
    strMeetingDomainCode = m.strDomainCode;
    strMeetingName = m.strMeetingName;
    strMeetingDesc = m.strMeetingDesc;
    strTrunkPara = m.strTrunkPara;
    nMeetingMode = m.nMeetingMode;
    nRecordStatus = m.nRecordStatus;
    nVoiceIntercom = m.nVoiceIntercom;
    strMainUserDomainCode = m.strMainUserDomainCode;
    strMainUserID = m.strMainUserID;
    // The invitations go to the participants not in the meeting; whoever is on the joined list is
    // left out.
    lstInviteUsers = m.lstUnjoinUser;
    return *this;
}

KVReservedMeetingRequest::KVReservedMeetingRequest(QObject *parent) : KVMeetingStartRequest(parent) {}

// Needed because the class's own assignment operator hides the one inherited from
// KVMeetingStartRequest. It adds no field of its own, so anything particular to a reserved meeting
// has to be set separately.
KVReservedMeetingRequest &KVReservedMeetingRequest::operator=(const KVMeetingInfo &meeting)
{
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
    // The id is sent as a number although the record keeps it as text, so text that is not a
    // number goes out as 0.
    obj.insert(QStringLiteral("nMeetingID"), meetingIdNumber(strMeetingID));
    // Sent as 1 or 0; a bool inserted directly would appear as true or false.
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
    // Goes out as a single string value: quotes and line breaks inside it are escaped by the JSON
    // writer.
    obj.insert(QStringLiteral("strMeetingInfo"), strMeetingInfo);
    appendJson(json, obj);
}

// Names the user by token id alone; no user domain code is put in this body.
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
    // Put together on each call, so a changed server address takes effect with the next request.
    // Tolerant mode lets Qt mend small slips in the address, such as a stray space.
    return QUrl(KVMineInfo::instance()->qelHttpUrl() + QStringLiteral("/qel/httpjson/get_meeting_list"),
                QUrl::TolerantMode);
}

// Filters at their neutral value are left out of the body instead of being sent empty. The query
// times, page, size and direction are sent always, even when the times are empty.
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
    obj.insert(QStringLiteral("strQueryStartTime"), strQueryStartTime);
    obj.insert(QStringLiteral("strQueryEndTime"), strQueryEndTime);
    if (nStatus != 0)
        obj.insert(QStringLiteral("nStatus"), nStatus);
    if (!strMeetingKeywords.isEmpty())
        obj.insert(QStringLiteral("strMeetingKeywords"), strMeetingKeywords);
    // Unlike nMode and nStatus, 0 is a value to filter by here; only a negative number leaves the
    // filter out.
    if (nRecordStatus >= 0)
        obj.insert(QStringLiteral("nRecordStatus"), nRecordStatus);
    obj.insert(QStringLiteral("nPage"), nPage);
    obj.insert(QStringLiteral("nSize"), nSize);
    obj.insert(QStringLiteral("nReverse"), nReverse);
    appendJson(json, obj);
}

// ---- answers ----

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

// Each of these lines defines a constructor and a parse for one answer type. The text is used only
// in the error line that readTop writes, and the line number logged there is that of the use
// below, not of the macro.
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
    // The qualified name fixes which parse runs: while this constructor runs, a further derived
    // class is not built yet.
    KVMeetingStartResponse::parse(json);
}

void KVMeetingStartResponse::parse(const QByteArray &json)
{
    QJsonObject top;
    if (!KV_READ_TOP(json, "Parse meeting start response", top))
        return;
    // The common part is read first, and the id is then read without asking whether the result was
    // a success. If the id is missing, strMeetingID keeps its value.
    parseResult(top);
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
    // The two addresses are read independently, so an answer can fill one and leave the other as
    // it was.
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
    // Cleared only after the text has proved readable, so a broken answer keeps the earlier
    // meeting, while a readable one leaves nothing of it behind.
    meetingInfo.clear();
    // The meeting's fields lie at the top level beside the common result, so the whole object is
    // passed on.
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
    // A missing key leaves the domain code unchanged, whereas a key of another type empties it.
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
    // The recording is named by a domain code and this number together; either one missing leaves
    // its member as it was.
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
    // The recording id and the recording state are plain numbers in the record, unlike the meeting
    // id, which is kept as text.
    kvReadInt(top, QLatin1String("nRecordID"), nRecordID);
    kvReadInt(top, QLatin1String("nIsRecording"), nIsRecording);
}

void KVMeetingListResponse::parse(const QByteArray &json)
{
    QJsonObject top;
    if (!KV_READ_TOP(json, "Parse meeting list get by name response", top))
        return;
    parseResult(top);
    const QJsonValue domain = top.value(QLatin1String("strDomainCode"));
    // Overwritten in any case: a missing or non-text code empties it, so no code of an earlier
    // answer is given to the meetings below.
    strDomainCode = domain.isString() ? domain.toString() : QString();
    const QJsonValue total = top.value(QLatin1String("nTotalSize"));
    // Keeps the low 16 bits as a signed number: 65537 becomes 1 and 40000 becomes -25536. A
    // missing total, or one that is not a number, gives 0.
    nTotalSize = total.isDouble() ? static_cast<qint16>(static_cast<quint16>(total.toInt() & 0xffff)) : 0;

    // Emptied before the type check, so an answer without a usable list leaves an empty list, not
    // the previous page.
    lstMeetingInfo.clear();
    const QJsonValue list = top.value(QLatin1String("lstMeetingInfo"));
    if (!list.isArray())
        return;
    const QJsonArray meetings = list.toArray();
    lstMeetingInfo.reserve(meetings.size());
    // Reused for all elements and cleared before each. An element that is not an object is added
    // as a blank meeting, so the list has as many entries as the array.
    KVMeetingInfo meeting;
    for (const QJsonValue &v : meetings) {
        meeting.clear();
        if (v.isObject())
            meeting.fromJson(v.toObject());
        // Set after fromJson, so the answer's code replaces one the element may carry itself, even
        // when the answer's code is empty.
        meeting.strDomainCode = strDomainCode;
        lstMeetingInfo.append(meeting);
    }
}

// ---- notifications ----

KVMeetingInviteNotify::KVMeetingInviteNotify(QObject *parent) : QObject(parent)
{
    clear();
}

KVMeetingInviteNotify::KVMeetingInviteNotify(const QByteArray &json, QObject *parent) : QObject(parent)
{
    // The clear gives every field a known value, because parse leaves fields alone whose keys are
    // missing, and all of them if the text is unreadable.
    clear();
    parse(json);
}

KVMeetingInviteNotify::KVMeetingInviteNotify(const KVMeetingInviteNotify &other) : QObject(nullptr)
{
    *this = other;
}

// Lists every data member by hand, and the copy constructor relies on it. The QObject part is left
// alone, so the target keeps its parent.
KVMeetingInviteNotify &KVMeetingInviteNotify::operator=(const KVMeetingInviteNotify &o)
{
    nMsgSessionID = o.nMsgSessionID;
    strInviteUserDomainCode = o.strInviteUserDomainCode;
    strInviteUserTokenID = o.strInviteUserTokenID;
    strInviteUserName = o.strInviteUserName;
    nInviteStyle = o.nInviteStyle;
    strMeetingDomainCode = o.strMeetingDomainCode;
    strMeetingID = o.strMeetingID;
    strMeetingName = o.strMeetingName;
    strMeetingDesc = o.strMeetingDesc;
    strMeetingStartTime = o.strMeetingStartTime;
    nMeetingType = o.nMeetingType;
    nMeetingStatus = o.nMeetingStatus;
    nMeetingDuration = o.nMeetingDuration;
    strTrunkPara = o.strTrunkPara;
    nVoiceIntercom = o.nVoiceIntercom;
    nSynthesise = o.nSynthesise;
    return *this;
}

// Numbers start at -1, so a field the notification did not carry can be told from a 0 it did
// carry. The flag nSynthesise has no such third state and starts as false.
void KVMeetingInviteNotify::clear()
{
    nMsgSessionID = -1;
    strInviteUserDomainCode.clear();
    strInviteUserTokenID.clear();
    strInviteUserName.clear();
    nInviteStyle = -1;
    strMeetingDomainCode.clear();
    strMeetingID.clear();
    strMeetingName.clear();
    strMeetingDesc.clear();
    strMeetingStartTime.clear();
    nMeetingType = -1;
    nMeetingStatus = -1;
    nMeetingDuration = -1;
    strTrunkPara.clear();
    nVoiceIntercom = -1;
    nSynthesise = false;
}

void KVMeetingInviteNotify::parse(const QByteArray &json)
{
    QJsonObject top;
    if (!KV_READ_TOP(json, "Parse meeting invite req notify ", top))
        return;
    kvReadInt(top, QLatin1String("nMsgSessionID"), nMsgSessionID);
    kvReadText(top, QLatin1String("strInviteUserDomainCode"), strInviteUserDomainCode);
    kvReadId(top, QLatin1String("strInviteUserTokenID"), strInviteUserTokenID);
    kvReadText(top, QLatin1String("strInviteUserName"), strInviteUserName);
    kvReadInt(top, QLatin1String("nInviteStyle"), nInviteStyle);
    kvReadText(top, QLatin1String("strMeetingDomainCode"), strMeetingDomainCode);
    kvReadId(top, QLatin1String("nMeetingID"), strMeetingID);
    kvReadText(top, QLatin1String("strMeetingName"), strMeetingName);
    kvReadText(top, QLatin1String("strMeetingDesc"), strMeetingDesc);
    kvReadText(top, QLatin1String("strMeetingStartTime"), strMeetingStartTime);
    kvReadInt(top, QLatin1String("nMeetingType"), nMeetingType);
    kvReadInt(top, QLatin1String("nMeetingStatus"), nMeetingStatus);
    kvReadInt(top, QLatin1String("nMeetingDuration"), nMeetingDuration);
    kvReadText(top, QLatin1String("strTrunkPara"), strTrunkPara);
    kvReadInt(top, QLatin1String("nVoiceIntercom"), nVoiceIntercom);
    // Sent as a number and kept as a flag: 0 gives false, any other number true. If the key cannot
    // be read, the flag stays as it was.
    int synthesise = 0;
    if (kvReadInt(top, QLatin1String("nSynthesise"), synthesise))
        nSynthesise = synthesise != 0;
}

KVMeetingInviteReplyNotify::KVMeetingInviteReplyNotify(const QByteArray &json, QObject *parent) : QObject(parent)
{
    // There is no clear in this class, so fields whose keys are missing keep the values the object
    // was built with.
    parse(json);
}

void KVMeetingInviteReplyNotify::parse(const QByteArray &json)
{
    QJsonObject top;
    if (!KV_READ_TOP(json, "Parse meeting invite rsp notify ", top))
        return;
    kvReadText(top, QLatin1String("strMeetingDomainCode"), strMeetingDomainCode);
    kvReadId(top, QLatin1String("nMeetingID"), strMeetingID);
    kvReadText(top, QLatin1String("strToUserDomainCode"), strToUserDomainCode);
    // Both ids are read because either one, together with the domain code, can identify a
    // participant, as in KVMeetingUserInfo::isSameUser.
    kvReadId(top, QLatin1String("strUserID"), strUserID);
    kvReadId(top, QLatin1String("strUserTokenID"), strUserTokenID);
    kvReadText(top, QLatin1String("strToUserName"), strToUserName);
    // Passed on as the number received; what counts as consent is left to the receiver.
    kvReadInt(top, QLatin1String("nIsAgree"), nIsAgree);
}

KVMeetingInviteCancelNotify::KVMeetingInviteCancelNotify(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

// Carries only the meeting's identity, so an open invitation has to be matched by domain code and
// meeting id.
void KVMeetingInviteCancelNotify::parse(const QByteArray &json)
{
    QJsonObject top;
    if (!KV_READ_TOP(json, "Parse meeting invite cancel notify ", top))
        return;
    kvReadText(top, QLatin1String("strMeetingDomainCode"), strMeetingDomainCode);
    kvReadId(top, QLatin1String("nMeetingID"), strMeetingID);
}

KVMeetingKickoutNotify::KVMeetingKickoutNotify(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

// Brings the user's identity and the meeting's identity and texts together, so a receiver can name
// the meeting without looking it up.
void KVMeetingKickoutNotify::parse(const QByteArray &json)
{
    QJsonObject top;
    if (!KV_READ_TOP(json, "Parse meeting kickout user notify ", top))
        return;
    kvReadText(top, QLatin1String("strUserDomainCode"), strUserDomainCode);
    kvReadId(top, QLatin1String("strUserID"), strUserID);
    kvReadId(top, QLatin1String("strUserTokenID"), strUserTokenID);
    kvReadText(top, QLatin1String("strMeetingDomainCode"), strMeetingDomainCode);
    kvReadId(top, QLatin1String("nMeetingID"), strMeetingID);
    kvReadText(top, QLatin1String("strMeetingName"), strMeetingName);
    kvReadText(top, QLatin1String("strMeetingDesc"), strMeetingDesc);
    kvReadText(top, QLatin1String("strTrunkPara"), strTrunkPara);
}

KVMeetingHandRaiseNotify::KVMeetingHandRaiseNotify(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

void KVMeetingHandRaiseNotify::parse(const QByteArray &json)
{
    QJsonObject top;
    if (!KV_READ_TOP(json, "Parse meeting status notify ", top))
        return;
    kvReadText(top, QLatin1String("strMeetingDomainCode"), strMeetingDomainCode);
    kvReadId(top, QLatin1String("nMeetingID"), strMeetingID);
    kvReadText(top, QLatin1String("strUserDomainCode"), strUserDomainCode);
    // Read through kvReadText here, where the kickout and reply notifications use kvReadId. No
    // token id is read, so the user can be matched by domain code and user id only.
    kvReadText(top, QLatin1String("strUserID"), strUserID);
}

TurnOnOffCameraNotify::TurnOnOffCameraNotify(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

void TurnOnOffCameraNotify::parse(const QByteArray &json)
{
    QJsonObject top;
    // The same text is logged by the hand, message and status notifications; the line number in
    // the error line tells which parser failed.
    if (!KV_READ_TOP(json, "Parse meeting status notify ", top))
        return;
    kvReadText(top, QLatin1String("strMeetingDomainCode"), strMeetingDomainCode);
    kvReadId(top, QLatin1String("nMeetingID"), strMeetingID);
    // Names no user: the record holds a permission and the meeting it belongs to.
    kvReadInt(top, QLatin1String("nCameraAuth"), nCameraAuth);
}

MeetingMsgNotify::MeetingMsgNotify(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

void MeetingMsgNotify::parse(const QByteArray &json)
{
    QJsonObject top;
    if (!KV_READ_TOP(json, "Parse meeting status notify ", top))
        return;
    kvReadText(top, QLatin1String("strMeetingDomainCode"), strMeetingDomainCode);
    kvReadId(top, QLatin1String("nMeetingID"), strMeetingID);
    // Type and parameter are stored as received, without a range check, so the receiver has to
    // cope with values it does not know.
    kvReadInt(top, QLatin1String("nMsgType"), nMsgType);
    kvReadInt(top, QLatin1String("nParam"), nParam);
}

// Needed because QObject forbids copying, while the status list stores and returns these records
// by value. The copy has no parent.
KVMeetingUserStatus::KVMeetingUserStatus(const KVMeetingUserStatus &other) : QObject(nullptr)
{
    *this = other;
}

// Lists every data member by hand; one left out would be lost whenever a record is put into the
// list.
KVMeetingUserStatus &KVMeetingUserStatus::operator=(const KVMeetingUserStatus &o)
{
    strUserDomainCode = o.strUserDomainCode;
    strUserID = o.strUserID;
    strUserTokenID = o.strUserTokenID;
    strUserName = o.strUserName;
    nUserRole = o.nUserRole;
    nDevType = o.nDevType;
    nMuteStatus = o.nMuteStatus;
    nMicStatus = o.nMicStatus;
    nCameraStatus = o.nCameraStatus;
    nCameraAuth = o.nCameraAuth;
    nPartType = o.nPartType;
    nSequence = o.nSequence;
    return *this;
}

// Two of these keys steer kvWalkMeetingStatus: nPartType 1 takes the user out, 0 and 2 count as
// present, and nUserRole supplies the role bits the walk starts from.
void KVMeetingUserStatus::fromJson(const QJsonObject &obj)
{
    using S = KVMeetingUserStatus;
    static const KeyTable<S> table = {
        {QStringLiteral("strUserDomainCode"), textSlot(&S::strUserDomainCode)},
        {QStringLiteral("strUserID"), idSlot(&S::strUserID)},
        {QStringLiteral("strUserTokenID"), idSlot(&S::strUserTokenID)},
        {QStringLiteral("strUserName"), textSlot(&S::strUserName)},
        {QStringLiteral("nUserRole"), intSlot(&S::nUserRole)},
        {QStringLiteral("nDevType"), intSlot(&S::nDevType)},
        {QStringLiteral("nMuteStatus"), intSlot(&S::nMuteStatus)},
        {QStringLiteral("nMicStatus"), intSlot(&S::nMicStatus)},
        {QStringLiteral("nCameraStatus"), intSlot(&S::nCameraStatus)},
        {QStringLiteral("nCameraAuth"), intSlot(&S::nCameraAuth)},
        {QStringLiteral("nPartType"), intSlot(&S::nPartType)},
        {QStringLiteral("nSequence"), intSlot(&S::nSequence)},
    };
    readKeys(*this, obj, table);
}

KVMeetingStatusNotify::KVMeetingStatusNotify(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

// Fields are looked up by key one at a time, since a notification holds them once; only the
// participants, which can be many, use a key table. The list is sorted at the end, so records
// leave here by sequence, not in the order of the text.
void KVMeetingStatusNotify::parse(const QByteArray &json)
{
    QJsonObject top;
    if (!KV_READ_TOP(json, "Parse meeting status notify ", top))
        return;
    kvReadText(top, QLatin1String("strMeetingDomainCode"), strMeetingDomainCode);
    kvReadId(top, QLatin1String("nMeetingID"), strMeetingID);
    kvReadText(top, QLatin1String("strMeetingName"), strMeetingName);
    kvReadText(top, QLatin1String("strMeetingDesc"), strMeetingDesc);
    kvReadText(top, QLatin1String("strTrunkPara"), strTrunkPara);
    kvReadText(top, QLatin1String("strKeynoteSpeakerDomainCode"), strKeynoteSpeakerDomainCode);
    kvReadText(top, QLatin1String("strKeynoteSpeakerTokenID"), strKeynoteSpeakerTokenID);
    kvReadText(top, QLatin1String("strDesktopSharerDomainCode"), strDesktopSharerDomainCode);
    kvReadText(top, QLatin1String("strDesktopSharerTokenID"), strDesktopSharerTokenID);
    kvReadText(top, QLatin1String("strKeynoteSpeakerUserID"), strKeynoteSpeakerUserID);
    kvReadText(top, QLatin1String("strDesktopSharerUserID"), strDesktopSharerUserID);
    kvReadText(top, QLatin1String("strMeetingInfo"), strMeetingInfo);
    // Spelled normally in this notification, while KVMeetingBaseInfo reads the same state from the
    // key nRecorecordStatus.
    kvReadInt(top, QLatin1String("nRecordStatus"), nRecordStatus);
    kvReadInt(top, QLatin1String("nLockStatus"), nLockStatus);
    kvReadInt(top, QLatin1String("nMeetingStatus"), nMeetingStatus);
    kvReadInt(top, QLatin1String("nMeetingMuteStatus"), nMeetingMuteStatus);
    kvReadInt(top, QLatin1String("nDesktopSharerMainStreamNum"), nDesktopSharerMainStreamNum);

    const QJsonValue list = top.value(QLatin1String("lstMeetingUser"));
    // Without an array the list stays as it was; on a new object that means empty. An empty array
    // goes on and clears it.
    if (!list.isArray())
        return;
    const QJsonArray users = list.toArray();
    lstMeetingUser.clear();
    lstMeetingUser.reserve(users.size());
    for (const QJsonValue &v : users) {
        // A new record per element, so nothing carries over from the one before. An element that
        // is not an object still adds a record with its starting values.
        KVMeetingUserStatus user;
        if (v.isObject())
            user.fromJson(v.toObject());
        lstMeetingUser.append(user);
    }
    // If this list is given to kvWalkMeetingStatus, the order decides who is marked first other:
    // the lowest sequence among those who are not the logged-in user. Equal sequences may come out
    // in either order.
    sortBySequence(lstMeetingUser);
}
