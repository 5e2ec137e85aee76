/*
 * Fills, resets, copies and compares the meeting and participant values. Reading runs through
 * static tables that tie each JSON key to a member; the meeting reads its own fields first and its
 * participants after them, because the role bits come from comparing each participant with the
 * people named in the meeting. QObject cannot be copied, so the copy code lists the fields by
 * hand: a new field has to be added there and in clear, and in the key table if the server sends
 * it. Participants and meetings differ in how they compare empty identities, which the list
 * handling depends on.
 */
#include "Jurisline/Model/KVMeetingInterfaceValues.h"

#include "Jurisline/Model/KVMeetingInterfaceReading.h"
#include "Jurisline/Model/KVUserInfo.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

// The lambda runs once during static initialisation; its 0 has no meaning and only gives the
// constant something to hold. Queued signals look their argument types up by the name written in
// the signature, so the list is registered under its typedef name as well. The meta-type system
// copies these values, which is one reason they have copy constructors despite being QObjects.
const int kRegistered = [] {
    qRegisterMetaType<KVMeetingInfo>("KVMeetingInfo");
    qRegisterMetaType<KVMeetingUserInfo>("KVMeetingUserInfo");
    qRegisterMetaType<KVMeetingUserInfoEx>("KVMeetingUserInfoEx");
    qRegisterMetaType<KVMeetingUserList>("KVMeetingUserList");
    return 0;
}();

// Role bits need a named person: two empty identities are nobody, not a match.
bool isPerson(const QString &domainCode, const QString &userId, const KVMeetingUserInfo &user)
{
    // Only the user id counts, not the token id: a participant sent with just a token gets no role
    // bit, although isSameUser could match it.
    return !domainCode.isEmpty() && !userId.isEmpty() && domainCode == user.strUserDomainCode &&
           userId == user.strUserID;
}

} // namespace

// ---- KVMeetingUserInfo ----

KVMeetingUserInfo::KVMeetingUserInfo(QObject *parent) : QObject(parent)
{
    // The int members have no initialisers in the class, so without this call they would be
    // indeterminate.
    clear();
}

// The body can skip clear because operator= sets every field; an int left out there would be
// indeterminate in each copy.
KVMeetingUserInfo::KVMeetingUserInfo(const KVMeetingUserInfo &other) : QObject(nullptr)
{
    *this = other;
}

KVMeetingUserInfo::KVMeetingUserInfo(const KVUserInfo &user, QObject *parent) : QObject(parent)
{
    // Defaults come first, so what the directory does not supply reads as not known: the join
    // status stays -1, which counts as not joined.
    clear();
    strUserDomainCode = user.strDomainCode;
    strUserID = user.strUserID;
    strUserTokenID = user.strUserTokenID;
    strUserName = user.strUserName;
    nRoleType = user.nServiceRoleType;
    strServiceRoleName = user.strServiceRoleName;
}

KVMeetingUserInfo::KVMeetingUserInfo(const QString &domainCode, const QString &userId, const QString &userName,
                                     QObject *parent)
    : QObject(parent)
{
    // The token id stays empty, so a picked contact can be matched by its user id only.
    clear();
    strUserDomainCode = domainCode;
    strUserID = userId;
    strUserName = userName;
    nDevType = 1;
}

// Parent, object name and signal connections of the target stay as they are; only the data fields
// change. Assigning an object to itself is harmless, as each field is just set to its own value.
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

void KVMeetingUserInfo::clear()
{
    strUserDomainCode.clear();
    strUserID.clear();
    strUserTokenID.clear();
    strUserName.clear();
    // Has to be 0, since KVMeetingInfo::fromJson adds role bits with OR and never takes one away.
    nRoleFlags = 0;
    nDevType = -1;
    // With -1 a field nothing was read into can be told from a 0 sent by the server.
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
    nRoleType = 99;
}

// Role flags, listen status, service role name and role type have no key here, so they keep their
// values. The flags are set by KVMeetingInfo::fromJson, the service role by the constructor that
// takes a KVUserInfo. Call clear first when reusing an object, because missing keys keep the old
// contents.
void KVMeetingUserInfo::fromJson(const QJsonObject &obj)
{
    using namespace kvmeeting;
    using U = KVMeetingUserInfo;
    // Built on the first call and shared by all objects, which works because the slots hold
    // pointers to members and not to one object. The two ids use idSlot because the server may
    // send them as numbers: 1007 becomes "1007".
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
    return !strUserDomainCode.isEmpty() && (!strUserID.isEmpty() || !strUserTokenID.isEmpty());
}

bool KVMeetingUserInfo::operator==(const KVMeetingUserInfo &o) const
{
    // A cleared participant is not even equal to itself, and operator!= says true for it. QList
    // searches such as contains or indexOf therefore never find an entry without a domain code.
    if (strUserDomainCode.isEmpty())
        return false;
    return isSameUser(o);
}

bool KVMeetingUserInfo::isSameUser(const KVMeetingUserInfo &o) const
{
    if (strUserDomainCode != o.strUserDomainCode)
        return false;
    // Equal user ids settle it, but different ones do not: "u1" and "u2" in the same domain still
    // count as the same user if both carry token "t".
    if (!strUserID.isEmpty() && strUserID == o.strUserID)
        return true;
    // Two missing tokens must not match, or any two people of a domain without tokens would be
    // one.
    if (strUserTokenID.isEmpty())
        return false;
    return strUserTokenID == o.strUserTokenID;
}

// Finer than operator==: two entries with the same user id but tokens "a" and "b" are equal there,
// yet one sorts before the other here. Do not rely on this order to find duplicates. Ids compare
// as text, so "10" comes before "9".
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

// Begins as the camera stream; a caller that means the desktop share sets nStreamNum to 2
// afterwards.
KVMeetingUserInfoEx::KVMeetingUserInfoEx(const KVMeetingUserInfo &user, QObject *parent)
    : KVMeetingUserInfo(parent), nStreamNum(1)
{
    KVMeetingUserInfo::operator=(user);
}

KVMeetingUserInfoEx &KVMeetingUserInfoEx::operator=(const KVMeetingUserInfoEx &o)
{
    // The qualified name is needed: a bare operator= would choose this class's own version and
    // recurse without end.
    KVMeetingUserInfo::operator=(o);
    nStreamNum = o.nStreamNum;
    return *this;
}

bool KVMeetingUserInfoEx::operator==(const KVMeetingUserInfoEx &o) const
{
    // The camera and the desktop share of one person are different entries. The base rule still
    // holds, so without a domain code nothing is equal.
    return KVMeetingUserInfo::operator==(o) && nStreamNum == o.nStreamNum;
}

bool KVMeetingUserInfoEx::operator<(const KVMeetingUserInfoEx &o) const
{
    if (KVMeetingUserInfo::operator<(o))
        return true;
    // The reverse test makes sure stream numbers decide only between equal identities. Without it,
    // user "b" with stream 1 against user "a" with stream 2 would fall through to 1 < 2 and sort
    // first, while "a" also sorts before "b", and sorting needs a consistent order.
    if (o.KVMeetingUserInfo::operator<(*this))
        return false;
    return nStreamNum < o.nStreamNum;
}

// ---- KVMeetingBaseInfo ----

KVMeetingBaseInfo::KVMeetingBaseInfo(QObject *parent) : QObject(parent)
{
    // Gives the int fields their first values. The lists of a KVMeetingInfo do not exist yet at
    // this point and start empty by themselves.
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

// The fields kept by the meeting centre are copied too. A meeting just read from JSON into a new
// object carries their defaults, listen status 0, changed flag false and own camera authorisation
// 1, so assigning it overwrites what the target had there.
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
    // The one number here that does not start at 0; it matches the default nCameraAuth of a
    // participant.
    nSelfCameraAuth = 1;
}

void KVMeetingBaseInfo::fromJson(const QJsonObject &obj)
{
    using namespace kvmeeting;
    using M = KVMeetingBaseInfo;
    // A tag for the key that has no member of its own. The callback below ignores the tag, so a
    // second special key would need it to look at that argument.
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
    // Needed because 0 is a valid status: the number alone could not show whether the key was
    // there.
    bool haveMeetingStatus = false;
    readKeys(*this, obj, table, [&](int, const QJsonValue &v) { haveMeetingStatus = kvReadInt(v, meetingStatus); });
    // The check looks at the object itself, so key order has no influence. With "nStatus" 0 and
    // "nMeetingStatus" 1 the result is 0; with "nStatus" missing or sent as text it is 1. If
    // neither is a number, nStatus keeps its value.
    if (haveMeetingStatus && !obj.value(QLatin1String("nStatus")).isDouble())
        nStatus = meetingStatus;
}

bool KVMeetingBaseInfo::operator==(const KVMeetingBaseInfo &o) const
{
    // Unlike participants, two meetings with empty identities are equal.
    return strDomainCode == o.strDomainCode && strMeetingID == o.strMeetingID;
}

// ---- KVMeetingInfo ----

KVMeetingInfo::KVMeetingInfo(QObject *parent) : KVMeetingBaseInfo(parent) {}

// The lists are implicitly shared, so copying a meeting is cheap until one side changes its
// participants.
KVMeetingInfo::KVMeetingInfo(const KVMeetingInfo &other)
    : KVMeetingBaseInfo(other), lstJoinUser(other.lstJoinUser), lstUnjoinUser(other.lstUnjoinUser)
{
}

KVMeetingInfo::KVMeetingInfo(const KVMeetingBaseInfo &base, QObject *parent) : KVMeetingBaseInfo(parent)
{
    // Qualified to reach the base assignment; the lists stay empty, since a KVMeetingBaseInfo has
    // no participants to give.
    KVMeetingBaseInfo::operator=(base);
}

KVMeetingInfo &KVMeetingInfo::operator=(const KVMeetingInfo &other)
{
    KVMeetingBaseInfo::operator=(other);
    lstJoinUser = other.lstJoinUser;
    lstUnjoinUser = other.lstUnjoinUser;
    return *this;
}

// Chosen by the static type of the argument: a KVMeetingInfo passed as a KVMeetingBaseInfo
// reference ends up here too, and its own lists are then ignored.
KVMeetingInfo &KVMeetingInfo::operator=(const KVMeetingBaseInfo &base)
{
    // Has to come before the base assignment, after which both identities would be equal and old
    // participants would stay. Going from meeting "12" to "13" in one domain empties the lists; a
    // new status for "12" keeps them.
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
    // Must run first, as the role tests below use the initiator, main user, speaker and sharer it
    // reads.
    KVMeetingBaseInfo::fromJson(obj);
    const auto list = obj.constFind(QLatin1String("listUser"));
    // The kept participants also keep their role bits, even if this object has just named another
    // main user or sharer; the bits are worked out only when a list arrives.
    if (list == obj.constEnd() || !list.value().isArray())
        return;
    // Reached for an empty array as well, which leaves the meeting without participants.
    lstJoinUser.clear();
    lstUnjoinUser.clear();
    const QJsonArray users = list.value().toArray();
    KVMeetingUserInfo user;
    for (const QJsonValue &v : users) {
        // One object serves all entries, and fromJson does not reset. Without this, a participant
        // lacking a name would show the previous one's, and role bits would pile up from entry to
        // entry.
        user.clear();
        // An entry that is not an object still goes in as a cleared participant, and its join
        // status -1 puts it in lstUnjoinUser; isValid tells it apart.
        if (v.isObject())
            user.fromJson(v.toObject());
        // The tests are independent, so bits add up: an initiator who also shares the desktop gets
        // 0x1 | 0x100 = 0x101. The bits 0x1000 and 0x10000 are not set here.
        if (isPerson(strInitiaterUserDomainCode, strInitiaterUserID, user))
            user.nRoleFlags |= 0x1;
        if (isPerson(strMainUserDomainCode, strMainUserID, user))
            user.nRoleFlags |= 0x10;
        if (isPerson(strKeynoteSpeakerDomainCode, strKeynoteSpeakerUserID, user))
            user.nRoleFlags |= 0x100000;
        // Last role test before the copy is filed: append stores the fields as they are now, so
        // any further bit has to be set above it. A participant without "nJoinStatus" has -1 and
        // goes to lstUnjoinUser.
        if (isPerson(strDesktopSharerDomainCode, strDesktopSharerUserID, user))
            user.nRoleFlags |= 0x100;
        (user.nJoinStatus == 2 ? lstJoinUser : lstUnjoinUser).append(user);
    }
}
