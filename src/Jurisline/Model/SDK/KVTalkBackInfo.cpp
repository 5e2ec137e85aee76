/*
 * Turns the SDK's JSON texts about talk-backs into records. A text passes a length check and the
 * parser, and its top object is then read key by key, so a missing key leaves its field alone.
 * Where two keys feed one field, both are read in turn and the later one wins. When a text is
 * refused, the talk-back record and the detail record are cleared, while the answer, the speak
 * notice and the start reply keep the values they had; in each case the refusal is logged.
 */
#include "Jurisline/Model/SDK/KVTalkBackInfo.h"

#include "Jurisline/KVLog.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <cstdint>

namespace {

// The initializer registers the record types with Qt's meta-type system, so that they can travel
// through queued signals under these names. The constant's value has no meaning; only the calls
// matter.
const int kMetaTypes = [] {
    qRegisterMetaType<KVTalkBackInfo>("KVTalkBackInfo");
    qRegisterMetaType<KVTalkBackList>("KVTalkBackList");
    qRegisterMetaType<KVTalkBackDetailInfo>("KVTalkBackDetailInfo");
    qRegisterMetaType<KVNotifyPeerUserOption>("KVNotifyPeerUserOption");
    qRegisterMetaType<KVTalkbackNotifyUserSpeakSet>("KVTalkbackNotifyUserSpeakSet");
    return 0;
}();

// A talk-back message or list beyond this is refused as unreadable.
constexpr int kMaxTalkBackTextBytes = 16 * 1024 * 1024;
// Only the head of a refused text is logged; the log line holds 1 KB.
constexpr int kLoggedTextBytes = 1024;

// Lets initiator() and invitee() return a reference even when no participant matches. The one
// shared object lives until the program ends.
const KVTalkBackUser &emptyTalkBackUser()
{
    static const KVTalkBackUser empty;
    return empty;
}

// Empties the list and reads every element of a present array into a fresh record.
template <class T>
void readList(const QJsonObject &obj, QLatin1String key, QList<T> &list)
{
    // A missing key or a value that is not an array keeps the old list, while an empty array
    // empties it. An element that is not an object still adds a record with default values, so
    // [{"nRecordID":7}, 3] gives two records.
    const QJsonValue v = obj.value(key);
    if (!v.isArray())
        return;
    list.clear();
    const QJsonArray array = v.toArray();
    list.reserve(array.size());
    for (const QJsonValue &element : array) {
        T record;
        record.fromJson(element.toObject());
        list.append(record);
    }
}

} // namespace

QString kvTalkBackKey(int nTalkbackID, const QString &strDomainCode)
{
    return QStringLiteral("%1@%2").arg(nTalkbackID).arg(strDomainCode);
}

namespace {

// Parses text (capped) into its top object (an empty one for a top level that is not an
// object), or gives false with the reason.
bool parseTop(const QByteArray &json, QJsonObject &top, QString &reason)
{
    // Checked before parsing, so an oversized text never costs the memory of a document tree. A
    // text of exactly the cap is still accepted.
    if (json.size() > kMaxTalkBackTextBytes) {
        reason = QStringLiteral("text of %1 bytes is too long").arg(json.size());
        return false;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        reason = error.errorString();
        return false;
    }
    // A top level such as [] counts as success with an empty object. The readers then find no keys
    // and change nothing, and parse() does not clear the record.
    top = doc.object();
    return true;
}

// The line number comes from the reader, so the log entry points at the record that failed and not
// at this helper. The temporary byte arrays live until the call ends, which keeps the passed
// pointers valid.
void logRefused(const QByteArray &json, const char *what, int line, const QString &reason)
{
    CKvPlayerSdk::instance()->QvfLog(1, KV_LOG_ERROR, ", %s,%d: %s(%s) error:%s", kvNoPathFileName(__FILE__), line,
                                     what, kvMaskSecrets(json.left(kLoggedTextBytes)).constData(),
                                     reason.toUtf8().constData());
}

} // namespace

// On false the refusal is already logged and top is untouched, so a caller just returns. Callers
// pass their own __LINE__.
bool kvTalkBackReadTop(const QByteArray &json, const char *what, int line, QJsonObject &top)
{
    (void)kMetaTypes;
    QString reason;
    if (parseTop(json, top, reason))
        return true;
    logRefused(json, what, line, reason);
    return false;
}

// Examples: 12.9 gives 12, -1.5 gives -1, and 4294967297 (2^32 + 1) gives 1. A value that is not a
// number returns false and leaves out as it was.
bool kvReadTruncated(const QJsonValue &v, int &out)
{
    if (!v.isDouble())
        return false;
    const double d = std::trunc(v.toDouble());
    // Beyond 64 bits (or not finite) there are no low bits to keep.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
        // Converting such a double to int64_t would be undefined behaviour, so 1e30 gives 0 and
        // still counts as read. The upper test includes 2^63 itself, which does not fit, while
        // -2^63 does.
        out = 0;
        return true;
    }
    // The step through unsigned types makes the cut to 32 bits a plain modulo 2^32, for negative
    // numbers too.
    out = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(d))));
    return true;
}

void KVTalkBackRecordInfo::fromJson(const QJsonObject &obj)
{
    kvReadText(obj, QLatin1String("strRecordStartTime"), strRecordStartTime);
    kvReadInt(obj, QLatin1String("nRecordID"), nRecordID);
}

KVTalkBackInfo::KVTalkBackInfo(QObject *parent) : QObject(parent) {}

// A QObject cannot be copied, so the base is built anew with the given parent and only the fields
// are taken over. The copy shares neither the parent nor the signal connections of the source.
// Lists and signals that hold this class by value depend on this constructor.
KVTalkBackInfo::KVTalkBackInfo(const KVTalkBackInfo &other, QObject *parent) : QObject(parent)
{
    *this = other;
}

// The fields are copied by hand because QObject has no assignment. A new field must be added here
// too, or it is lost in every copy, including those made for lists and signals. This object's
// parent and connections stay.
KVTalkBackInfo &KVTalkBackInfo::operator=(const KVTalkBackInfo &other)
{
    if (this == &other)
        return *this;
    nTalkbackID = other.nTalkbackID;
    strTalkbackDomainCode = other.strTalkbackDomainCode;
    strTalkbackName = other.strTalkbackName;
    strTalkbackDesc = other.strTalkbackDesc;
    strTrunkPara = other.strTrunkPara;
    nMode = other.nMode;
    strStartTime = other.strStartTime;
    nTimeDuration = other.nTimeDuration;
    nStatus = other.nStatus;
    strFromUserDomainCode = other.strFromUserDomainCode;
    strFromUserTokenID = other.strFromUserTokenID;
    strFromUserID = other.strFromUserID;
    strFromUserName = other.strFromUserName;
    nInviteStyle = other.nInviteStyle;
    nNoneDevice = other.nNoneDevice;
    nVoiceIntercom = other.nVoiceIntercom;
    strToUserDomainCode = other.strToUserDomainCode;
    strToUserTokenID = other.strToUserTokenID;
    strToUserID = other.strToUserID;
    strToUserName = other.strToUserName;
    nToUserVoiceIntercom = other.nToUserVoiceIntercom;
    listRecordInfo = other.listRecordInfo;
    return *this;
}

// Merges into the record and does not reset it: the invited user and the recordings are not read
// here and survive.
void KVTalkBackInfo::fromJson(const QJsonObject &obj)
{
    kvReadText(obj, QLatin1String("strTalkbackDomainCode"), strTalkbackDomainCode);
    kvReadTruncated(obj.value(QLatin1String("nTalkbackID")), nTalkbackID);
    // The second spelling overrides the first: with nTalkbackID 5 and nTalkBackID 9 the id is 9,
    // with the first alone it is 5. The mode and start time pairs below work the same way.
    kvReadTruncated(obj.value(QLatin1String("nTalkBackID")), nTalkbackID);
    kvReadText(obj, QLatin1String("strTalkbackName"), strTalkbackName);
    kvReadText(obj, QLatin1String("strTalkbackDesc"), strTalkbackDesc);
    kvReadText(obj, QLatin1String("strTrunkPara"), strTrunkPara);
    kvReadInt(obj, QLatin1String("nMode"), nMode);
    kvReadInt(obj, QLatin1String("nTalkbackMode"), nMode);
    kvReadText(obj, QLatin1String("strStartTime"), strStartTime);
    kvReadText(obj, QLatin1String("strTalkbackStartTime"), strStartTime);
    kvReadTruncated(obj.value(QLatin1String("nTimeDuration")), nTimeDuration);
    kvReadInt(obj, QLatin1String("nStatus"), nStatus);
    kvReadText(obj, QLatin1String("strFromUserDomainCode"), strFromUserDomainCode);
    kvReadText(obj, QLatin1String("strFromUserTokenID"), strFromUserTokenID);
    kvReadText(obj, QLatin1String("strFromUserID"), strFromUserID);
    kvReadText(obj, QLatin1String("strFromUserName"), strFromUserName);
    kvReadInt(obj, QLatin1String("nInviteStyle"), nInviteStyle);
    kvReadInt(obj, QLatin1String("nNoneDevice"), nNoneDevice);
    kvReadInt(obj, QLatin1String("nVoiceIntercom"), nVoiceIntercom);
}

// A readable text is laid over the old values without clearing first, so a reused record keeps
// fields the new text does not name. Call clear() before it when that is not wanted.
void KVTalkBackInfo::parse(const QByteArray &json)
{
    QJsonObject top;
    QString reason;
    if (parseTop(json, top, reason)) {
        fromJson(top);
        return;
    }
    clear();
    logRefused(json, "Parse KVTalkBackInfo response", __LINE__, reason);
}

// Since the domain stays, key() gives "0@<domain>" afterwards. The fields are reset one by one, so
// a new field needs its own line here.
void KVTalkBackInfo::clear()
{
    nTalkbackID = 0;
    strTalkbackName.clear();
    strTalkbackDesc.clear();
    strTrunkPara.clear();
    nMode = 0;
    strStartTime.clear();
    nTimeDuration = 0;
    nStatus = 0;
    strFromUserDomainCode.clear();
    strFromUserTokenID.clear();
    strFromUserID.clear();
    strFromUserName.clear();
    nInviteStyle = 0;
    nNoneDevice = 0;
    nVoiceIntercom = 0;
    strToUserDomainCode.clear();
    strToUserTokenID.clear();
    strToUserID.clear();
    strToUserName.clear();
    nToUserVoiceIntercom = 0;
}

// A participant whose text has no nUserRole keeps the default 0 and so counts as the initiator.
void KVTalkBackUser::fromJson(const QJsonObject &obj)
{
    kvReadText(obj, QLatin1String("strUserDomainCode"), strUserDomainCode);
    kvReadText(obj, QLatin1String("strUserID"), strUserID);
    kvReadText(obj, QLatin1String("strUserName"), strUserName);
    kvReadText(obj, QLatin1String("strUserTokenID"), strUserTokenID);
    kvReadInt(obj, QLatin1String("nDevType"), nDevType);
    kvReadInt(obj, QLatin1String("nUserRole"), nUserRole);
    kvReadInt(obj, QLatin1String("nVoiceIntercom"), nVoiceIntercom);
    kvReadInt(obj, QLatin1String("nMuteStatus"), nMuteStatus);
}

// Each pair of keys fills one field, and the later key wins if both are present.
void KVTalkBackDetailInfo::fromJson(const QJsonObject &obj)
{
    kvReadText(obj, QLatin1String("strDomainCode"), strTalkbackDomainCode);
    kvReadText(obj, QLatin1String("strTalkbackDomainCode"), strTalkbackDomainCode);
    kvReadText(obj, QLatin1String("strTalkBackName"), strTalkBackName);
    kvReadText(obj, QLatin1String("strTalkBackDesc"), strTalkBackDesc);
    kvReadText(obj, QLatin1String("strTrunkPara"), strTrunkPara);
    kvReadText(obj, QLatin1String("strStartTime"), strStartTime);
    kvReadInt(obj, QLatin1String("nTalkBackID"), nTalkBackID);
    // The order is the reverse of KVTalkBackInfo: with nTalkbackID 5 and nTalkBackID 9 this record
    // takes 5, the other one 9. Swapping the lines would change key() for such a text.
    kvReadInt(obj, QLatin1String("nTalkbackID"), nTalkBackID);
    kvReadInt(obj, QLatin1String("nMode"), nMode);
    kvReadInt(obj, QLatin1String("nTimeDuration"), nTimeDuration);
    kvReadInt(obj, QLatin1String("nUserNum"), nUserNum);
    kvReadInt(obj, QLatin1String("nVoiceIntercom"), nVoiceIntercom);
    kvReadInt(obj, QLatin1String("nStatus"), nStatus);
    kvReadInt(obj, QLatin1String("nTalkbackStatus"), nStatus);
    readList(obj, QLatin1String("lstTalkbackUser"), lstTalkbackUser);
    // Replaces the participants from the key above and does not append to them; an empty array
    // here leaves no participants.
    readList(obj, QLatin1String("listUserInfo"), lstTalkbackUser);
    readList(obj, QLatin1String("listRecordInfo"), listRecordInfo);
}

// As in KVTalkBackInfo, a readable text merges into the present values; only the lists it names
// are replaced as a whole.
void KVTalkBackDetailInfo::parse(const QByteArray &json)
{
    QJsonObject top;
    QString reason;
    if (parseTop(json, top, reason)) {
        fromJson(top);
        return;
    }
    clear();
    logRefused(json, "Parse KVTalkBackDetailInfo response", __LINE__, reason);
}

// Assigning a fresh record resets new members by itself. Unlike KVTalkBackInfo::clear(), it also
// empties the domain and the lists, so key() becomes "0@".
void KVTalkBackDetailInfo::clear()
{
    *this = KVTalkBackDetailInfo();
}

// The reference points into lstTalkbackUser or to the shared empty user. Copy the user if the list
// may change or the record may go away while it is in use.
const KVTalkBackUser &KVTalkBackDetailInfo::initiator() const
{
    for (const KVTalkBackUser &user : lstTalkbackUser)
        if (user.nUserRole == 0)
            return user;
    return emptyTalkBackUser();
}

// Any role but 0 matches and list order decides: roles 0, 2, 1 give the participant of role 2. The
// returned reference has the same lifetime as that of initiator().
const KVTalkBackUser &KVTalkBackDetailInfo::invitee() const
{
    for (const KVTalkBackUser &user : lstTalkbackUser)
        if (user.nUserRole != 0)
            return user;
    return emptyTalkBackUser();
}

// After a refused text the id and the answer stay at -1. A readable text without nIsAgree also
// leaves -1, which KVTalkBack treats like a refusal and stops the play.
KVNotifyPeerUserOption::KVNotifyPeerUserOption(const QByteArray &json)
{
    QJsonObject obj;
    if (!kvTalkBackReadTop(json, "Parse KVNotifyPeerUserOption", __LINE__, obj))
        return;
    kvReadText(obj, QLatin1String("strTalkbackDomainCode"), strTalkbackDomainCode);
    kvReadText(obj, QLatin1String("strToUserDomainCode"), strToUserDomainCode);
    kvReadText(obj, QLatin1String("strToUserID"), strToUserID);
    kvReadText(obj, QLatin1String("strToUserTokenID"), strToUserTokenID);
    kvReadText(obj, QLatin1String("strToUserName"), strToUserName);
    kvReadInt(obj, QLatin1String("nTalkbackID"), nTalkbackID);
    kvReadInt(obj, QLatin1String("nIsAgree"), nIsAgree);
    kvReadInt(obj, QLatin1String("nVoiceIntercom"), nVoiceIntercom);
}

// nSetSpeak stays -1 if the text is refused or lacks the key, so a receiver can tell a missing
// value from a sent 0.
KVTalkbackNotifyUserSpeakSet::KVTalkbackNotifyUserSpeakSet(const QByteArray &json)
{
    QJsonObject obj;
    if (!kvTalkBackReadTop(json, "Parse talk KVTalkbackNotifyUserSpeakSet", __LINE__, obj))
        return;
    kvReadText(obj, QLatin1String("strFromUserDomainCode"), strFromUserDomainCode);
    kvReadText(obj, QLatin1String("strFromUserTokenID"), strFromUserTokenID);
    kvReadText(obj, QLatin1String("strFromUserName"), strFromUserName);
    kvReadText(obj, QLatin1String("strTalkbackDomainCode"), strTalkbackDomainCode);
    kvReadInt(obj, QLatin1String("nTalkbackID"), nTalkbackID);
    kvReadInt(obj, QLatin1String("nSetSpeak"), nSetSpeak);
}

KVStartTalkBackResponse::KVStartTalkBackResponse(const QByteArray &json)
{
    // The class is named because a virtual call made in a constructor does not reach a derived
    // override; a subclass has to run its own parse.
    KVStartTalkBackResponse::parse(json);
}

// A refused text returns before anything is read, so an object parsed a second time keeps its
// earlier reply.
void KVStartTalkBackResponse::parse(const QByteArray &json)
{
    QJsonObject obj;
    if (!kvTalkBackReadTop(json, "Parse startTalk response", __LINE__, obj))
        return;
    // The inherited part reads its fields from the same object, so the text is parsed only once.
    parseResult(obj);
    kvReadText(obj, QLatin1String("strTalkbackDomainCode"), strTalkbackDomainCode);
    kvReadInt(obj, QLatin1String("nTalkbackID"), nTalkbackID);
    kvReadText(obj, QLatin1String("strUserTokenID"), strUserTokenID);
    kvReadText(obj, QLatin1String("strUserDomainCode"), strUserDomainCode);
}
