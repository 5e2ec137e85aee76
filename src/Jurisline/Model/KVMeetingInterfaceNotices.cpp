/*
 * Turns the meeting centre's JSON notifications into QObject values. Each notification's parse()
 * opens the JSON top level with KV_READ_TOP, gives up before touching a member if that fails, and
 * otherwise reads key by key into its members, while the constructors that take JSON simply run
 * parse(). The status notification also carries a list of participants, which are filled from
 * nested objects through a key table and then put in nSequence order. The invite and the
 * participant can be copied, and their copies carry the data but not the QObject parent.
 */
#include "Jurisline/Model/KVMeetingInterfaceNotices.h"

#include "Jurisline/Model/KVListSort.h"
#include "Jurisline/Model/KVMeetingInterfaceReading.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

// Orders the entries by nSequence (not stable), without copying them.
void sortBySequence(QList<KVMeetingUserStatus> &list)
{
    // The strict < matters: two entries with the same nSequence must compare as neither before the
    // other, which <= would break.
    kvSortBySwaps(list, [](const KVMeetingUserStatus &x, const KVMeetingUserStatus &y) { return x.nSequence < y.nSequence; });
}

} // namespace

KVMeetingInviteNotify::KVMeetingInviteNotify(QObject *parent) : QObject(parent)
{
    // Starts from the unset values, so an invite that was never parsed can be told from one with
    // real zeros.
    clear();
}

KVMeetingInviteNotify::KVMeetingInviteNotify(const QByteArray &json, QObject *parent) : QObject(parent)
{
    // Has to come before parse(), which returns early on JSON it cannot open and would then leave
    // the members without these defaults.
    clear();
    parse(json);
}

KVMeetingInviteNotify::KVMeetingInviteNotify(const KVMeetingInviteNotify &other) : QObject(nullptr)
{
    *this = other;
}

// QObject itself cannot be copied, so the data members are carried over by hand, and the target
// keeps its own parent, object name and connections. A field added to the class needs a line here
// and in clear(), or copies silently lose it. The copy constructor relies on this too.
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

void KVMeetingInviteNotify::clear()
{
    // -1 stands for "not set" in the integer fields, since 0 may be a real value. nSynthesise is a
    // flag and has no such third state: false covers both unset and off.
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

// Does not call clear() itself, so on an object that already holds an invite a failed parse leaves
// the old contents in place.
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
    // The key on the wire is nMeetingID although the member is strMeetingID, here and in the other
    // notifications, so renaming the member must not change the key.
    kvReadId(top, QLatin1String("nMeetingID"), strMeetingID);
    kvReadText(top, QLatin1String("strMeetingName"), strMeetingName);
    kvReadText(top, QLatin1String("strMeetingDesc"), strMeetingDesc);
    kvReadText(top, QLatin1String("strMeetingStartTime"), strMeetingStartTime);
    kvReadInt(top, QLatin1String("nMeetingType"), nMeetingType);
    kvReadInt(top, QLatin1String("nMeetingStatus"), nMeetingStatus);
    kvReadInt(top, QLatin1String("nMeetingDuration"), nMeetingDuration);
    kvReadText(top, QLatin1String("strTrunkPara"), strTrunkPara);
    kvReadInt(top, QLatin1String("nVoiceIntercom"), nVoiceIntercom);
    // The flag arrives as a number, so it goes through a local integer: 0 gives false, 1 or any
    // other number gives true. If the read reports failure, nSynthesise keeps its earlier value,
    // which is false after clear().
    int synthesise = 0;
    if (kvReadInt(top, QLatin1String("nSynthesise"), synthesise))
        nSynthesise = synthesise != 0;
}

KVMeetingInviteReplyNotify::KVMeetingInviteReplyNotify(const QByteArray &json, QObject *parent) : QObject(parent)
{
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
    kvReadId(top, QLatin1String("strUserID"), strUserID);
    kvReadId(top, QLatin1String("strUserTokenID"), strUserTokenID);
    kvReadText(top, QLatin1String("strToUserName"), strToUserName);
    // Kept as the number received, not reduced to a yes or no here.
    kvReadInt(top, QLatin1String("nIsAgree"), nIsAgree);
}

KVMeetingInviteCancelNotify::KVMeetingInviteCancelNotify(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

// Only the domain code and meeting ID are read, the same pair an invite holds, so a cancellation
// has to be matched to its invite by these two; no session ID is taken from it.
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

// Reads two identities: the user concerned, by domain code, user ID and token ID, and the meeting,
// by domain code and meeting ID.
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
    kvReadText(top, QLatin1String("strUserID"), strUserID);
}

TurnOnOffCameraNotify::TurnOnOffCameraNotify(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

void TurnOnOffCameraNotify::parse(const QByteArray &json)
{
    QJsonObject top;
    if (!KV_READ_TOP(json, "Parse meeting status notify ", top))
        return;
    kvReadText(top, QLatin1String("strMeetingDomainCode"), strMeetingDomainCode);
    kvReadId(top, QLatin1String("nMeetingID"), strMeetingID);
    // Stored as received; what the number means is left to the code that consumes the
    // notification.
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
    // nMsgType and nParam are passed on unchecked and uninterpreted, so a consumer should expect
    // types it does not handle.
    kvReadInt(top, QLatin1String("nMsgType"), nMsgType);
    kvReadInt(top, QLatin1String("nParam"), nParam);
}

// Needed because QList::append() stores a copy of the user. The copy gets no parent, so its
// lifetime belongs to the list alone and no parent will try to delete it.
KVMeetingUserStatus::KVMeetingUserStatus(const KVMeetingUserStatus &other) : QObject(nullptr)
{
    *this = other;
}

// Copies data only, leaving the QObject side alone. A new field needs a line here as well as a row
// in the fromJson() table; with the row alone it would be read and then lost when the user is
// appended to the list.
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

void KVMeetingUserStatus::fromJson(const QJsonObject &obj)
{
    using namespace kvmeeting;
    using S = KVMeetingUserStatus;
    // Built once, on the first call, and shared by all users: the rows hold pointers to members
    // rather than to an object, and readKeys() is given the object to fill. The slot kind picks
    // how a value is read, as text, ID or integer.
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
    kvReadInt(top, QLatin1String("nRecordStatus"), nRecordStatus);
    kvReadInt(top, QLatin1String("nLockStatus"), nLockStatus);
    kvReadInt(top, QLatin1String("nMeetingStatus"), nMeetingStatus);
    kvReadInt(top, QLatin1String("nMeetingMuteStatus"), nMeetingMuteStatus);
    kvReadInt(top, QLatin1String("nDesktopSharerMainStreamNum"), nDesktopSharerMainStreamNum);

    const QJsonValue list = top.value(QLatin1String("lstMeetingUser"));
    // A missing key yields an undefined value, which is not an array, so the user list stays as it
    // was. An empty array does pass and empties the list: "no list sent" and "nobody present" are
    // kept apart.
    if (!list.isArray())
        return;
    const QJsonArray users = list.toArray();
    // The received list replaces the old one instead of adding to it, so parsing twice does not
    // double the participants.
    lstMeetingUser.clear();
    lstMeetingUser.reserve(users.size());
    for (const QJsonValue &v : users) {
        // Declared inside the loop so that a key absent from one entry cannot show the previous
        // participant's value.
        KVMeetingUserStatus user;
        // An entry that is not an object still adds a user with its initial values, so the list is
        // as long as the array: an object, the number 5 and another object give three users.
        if (v.isObject())
            user.fromJson(v.toObject());
        lstMeetingUser.append(user);
    }
    // Runs once all users are in: sequences 3, 1, 2 end up as 1, 2, 3. Users with equal sequences
    // may not keep their order from the array.
    sortBySequence(lstMeetingUser);
}
