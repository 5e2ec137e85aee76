/*
 * Turns request and message objects into JSON text and fills reply, message and notice objects
 * from the JSON that comes back. A request supplies its address through KVRequestUrl and its body
 * through toJson; a reply decodes the top-level object, hands it to parseResult for the shared
 * result part, then reads its own keys. Lists mostly pass through arrayOf, which limits how many
 * elements are read, and logUnread, which reports the remainder; meeting recordings apply limits
 * of their own. Lists are emptied before they are refilled, so parsing a second text into the same
 * object does not mix the two. The message and recording types are QObjects, so their copies are
 * made field by field and start without a parent.
 */
#include "Jurisline/Model/KVUserInterface.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/SDK/KVSdkText.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

// The base address is asked for on every call, not stored, so a request built later follows
// whatever address KVMineInfo gives at that time. The two parts are simply joined, so path has to
// bring its own leading slash.
QUrl wmtUrl(const char *path)
{
    return QUrl(KVMineInfo::instance()->wmtHttpUrl() + QLatin1String(path), QUrl::TolerantMode);
}

// Adds to the end of json and does not empty it first, so a caller should pass an empty buffer:
// two bodies in one buffer are not a valid JSON document. QJsonObject keeps its keys sorted, so
// the order in which callers list them has no effect on the text.
void appendBody(const QJsonObject &obj, QByteArray &json)
{
    json.append(QJsonDocument(obj).toJson(QJsonDocument::Indented));
}

// The array under key when it is one (else empty). Only the first cap elements are read; the
// number left out goes to *unread.
QJsonArray arrayOf(const QJsonObject &obj, const char *key, int cap, int *count, int *unread)
{
    // A missing key gives an undefined value, which is not an array, so both counts become 0 and
    // the caller's loop does nothing. With 12 elements and a cap of 10, *count is 10 and *unread
    // is 2.
    const QJsonValue v = obj.value(QLatin1String(key));
    const QJsonArray array = v.isArray() ? v.toArray() : QJsonArray();
    *count = qMin(array.size(), cap);
    *unread = array.size() - *count;
    // The array comes back whole, so callers must loop up to *count and not up to array.size(), or
    // the cap has no effect.
    return array;
}

// Called once after a list's loop, so an oversized list costs one warning and not one per element.
void logUnread(const char *what, int read, int unread)
{
    if (unread > 0)
        KV_LOG(KV_LOG_WARNING, "%s: %d elements read, %d beyond the cap left out", what, read, unread);
}

// The keys of the one-user and channel messages; the bodies are equal for equal fields.
QJsonObject messageBody(int nGroupType, int nImportant, int nMsgSessionID, const QString &strMsg,
                        const QString &strUserDomainCode, const QString &strUserID)
{
    // The arguments are three ints followed by three strings, so two swapped ones still compile;
    // keep both toJson callers in step with this order.
    return QJsonObject{{QStringLiteral("nGroupType"), nGroupType},
                       {QStringLiteral("nImportant"), nImportant},
                       {QStringLiteral("nMsgSessionID"), nMsgSessionID},
                       {QStringLiteral("strMsg"), strMsg},
                       {QStringLiteral("strUserDomainCode"), strUserDomainCode},
                       {QStringLiteral("strUserID"), strUserID}};
}

// Seconds since the epoch as a time, only for a whole number of seconds within years 1 to 9999
// (anything else would overflow the conversion).
bool readEpochSeconds(const QJsonValue &v, QDateTime &out)
{
    // Text, null and a missing key all stop here, and out keeps the time it had.
    if (!v.isDouble())
        return false;
    const double seconds = v.toDouble();
    // The range is tested while the value is still a double, because casting a double that does
    // not fit into qint64 is undefined behaviour. The limits are the first second of year 1 and
    // the last second of year 9999, both in UTC.
    if (!std::isfinite(seconds) || seconds < -62135596800.0 || seconds > 253402300799.0)
        return false;
    // Built as UTC, so the stored time does not depend on the time zone of the machine.
    out = QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC);
    return true;
}

// A login reply's number: a present key of another type reads as 0.
void readAnyNumber(const QJsonObject &obj, const char *key, int &out)
{
    // Only an absent key leaves out alone. A JSON null counts as present, and toInt() turns it
    // into 0, as it does the text "5".
    const QJsonValue v = obj.value(QLatin1String(key));
    if (!v.isUndefined())
        out = v.toInt();
}

// A 16-bit port: anything outside 0..65535 reads as 0 rather than wrapping.
void readPort(const QJsonObject &obj, const char *key, quint16 &out)
{
    // An absent key returns before anything is written, so the port keeps its earlier value; the 0
    // below is for a key that is present but unusable.
    if (!obj.contains(QLatin1String(key)))
        return;
    // Read into a full int first, so that the range can be tested before narrowing. A direct cast
    // would turn 65616 into port 80 (65616 - 65536); here it becomes 0.
    int value = 0;
    readAnyNumber(obj, key, value);
    out = (value >= 0 && value <= 65535) ? quint16(value) : quint16(0);
}

} // namespace

// ---- addresses ----

QUrl KVRequestUrl::departmentInfo() { return wmtUrl("/wmt/httpjson/get_department_info"); }
QUrl KVRequestUrl::userList() { return wmtUrl("/wmt/httpjson/get_user_list"); }
QUrl KVRequestUrl::userInfo() { return wmtUrl("/wmt/httpjson/get_user_info"); }
QUrl KVRequestUrl::conferenceClientList() { return wmtUrl("/wmt/httpjson/get_conference_client_list"); }
QUrl KVRequestUrl::forceCapture() { return wmtUrl("/wmt/httpjson/force_capture"); }
QUrl KVRequestUrl::userLogin() { return wmtUrl("/wmt/httpjson/user_login"); }
QUrl KVRequestUrl::userLogout() { return wmtUrl("/wmt/httpjson/user_login_out"); }
QUrl KVRequestUrl::modifyUserPassword() { return wmtUrl("/wmt/httpjson/mod_user_pwd"); }

// Gives 32 lowercase hex digits, for an empty password too. The digest is taken over one byte per
// character, and toLatin1 cannot represent characters above 0xff, so the digest does not tell
// whether any were lost; kvPasswordIsLatin1 answers that.
QString kvPasswordDigest(const QString &password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5).toHex());
}

// Looks at UTF-16 units: é (0xe9) passes, € (0x20ac) fails, and a character stored as a surrogate
// pair fails on its first half. An empty password passes.
bool kvPasswordIsLatin1(const QString &password)
{
    for (const QChar c : password) {
        if (c.unicode() > 0xff)
            return false;
    }
    return true;
}

// ---- directory requests ----

QUrl KVDepartmentListRequest::url() const { return KVRequestUrl::departmentInfo(); }

void KVDepartmentListRequest::toJson(QByteArray &json)
{
    appendBody(QJsonObject{{QStringLiteral("nAscOrDesc"), nAscOrDesc},
                           {QStringLiteral("nOrderByID"), nOrderByID},
                           {QStringLiteral("strKeywords"), strKeywords}},
               json);
}

QUrl KVUserListRequest::url() const { return KVRequestUrl::userList(); }

void KVUserListRequest::toJson(QByteArray &json)
{
    appendBody(QJsonObject{{QStringLiteral("nAscOrDesc"), nAscOrDesc},
                           {QStringLiteral("nDepID"), nDepID},
                           {QStringLiteral("nOrderByID"), nOrderByID},
                           {QStringLiteral("nPage"), nPage},
                           {QStringLiteral("nRoleID"), nRoleID},
                           {QStringLiteral("nSize"), nSize},
                           {QStringLiteral("strDomainCode"), strDomainCode},
                           {QStringLiteral("strKeywords"), strKeywords}},
               json);
}

QUrl KVUserInfoRequest::url() const { return KVRequestUrl::userInfo(); }

void KVUserInfoRequest::toJson(QByteArray &json)
{
    // The key takes an array, so the single id is wrapped in one; KVUserInfoResponse accordingly
    // reads just the first element of the reply's userList.
    appendBody(QJsonObject{{QStringLiteral("strDomainCode"), strDomainCode},
                           {QStringLiteral("userList"), QJsonArray{strUserID}}},
               json);
}

QUrl KVTerminalListRequest::url() const { return KVRequestUrl::conferenceClientList(); }

void KVTerminalListRequest::toJson(QByteArray &json)
{
    appendBody(QJsonObject{{QStringLiteral("nAscOrDesc"), nAscOrDesc},
                           {QStringLiteral("strDomainCode"), strDomainCode},
                           {QStringLiteral("strKeywords"), strKeywords}},
               json);
}

// ---- directory replies ----

void KVDepartmentListResponse::parse(const QByteArray &json)
{
    // The macro introduces top and may leave the method here. The clearing comes after it, so in
    // that case the departments from an earlier reply stay in place.
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse department list get response", kKVDirectoryReplyMaxBytes);
    parseResult(top);
    departments.clear();
    int count = 0, unread = 0;
    const QJsonArray list = arrayOf(top, "departmentInfoList", kKVUserListMaxElements, &count, &unread);
    for (int i = 0; i < count; ++i) {
        KVDepartmentInfo dep;
        // The domain has to be in place before dep.parse, which uses it for the parent's key, and
        // before insertDepartment, which files the entry under domain and id together.
        dep.strDomainCode = strDomainCode;
        dep.parse(list.at(i).toObject());
        // Parents and children are linked on insertion in either order, so no second pass over the
        // list is needed. Two elements with the same key end as one entry, so the map can hold
        // fewer entries than count.
        departments.insertDepartment(dep);
    }
    logUnread("Department list", count, unread);
}

void KVUserListResponse::parse(const QByteArray &json)
{
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse user list get response", kKVDirectoryReplyMaxBytes);
    parseResult(top);
    // Set to 0 first, so a reply without the number does not go on showing the total of the
    // previous one. The total is the server's own figure and is not compared with the number of
    // elements read.
    nTotalSize = 0;
    kvReadInt(top, QLatin1String("nTotalSize"), nTotalSize);
    userList.clear();
    int count = 0, unread = 0;
    const QJsonArray list = arrayOf(top, "userList", kKVUserListMaxElements, &count, &unread);
    userList.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The record is appended empty and then filled in place, which saves copying a filled
        // QObject with its many strings. An element that is not an object is read as an empty
        // object and still takes its place, so positions match those in the reply's array.
        userList.append(KVUserInfo());
        userList.last().parse(list.at(i).toObject());
    }
    logUnread("User list", count, unread);
}

void KVUserInfoResponse::parse(const QByteArray &json)
{
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse user info get response", kKVDirectoryReplyMaxBytes);
    parseResult(top);
    // Cleared before the list is looked at, so a reply with a missing or empty userList leaves a
    // cleared user and not the one from the last reply.
    user.clear();
    const QJsonValue list = top.value(QLatin1String("userList"));
    if (list.isArray() && !list.toArray().isEmpty())
        user.parse(list.toArray().first().toObject());
}

void KVTerminalListResponse::parse(const QByteArray &json)
{
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse terminal info get response", kKVDirectoryReplyMaxBytes);
    parseResult(top);
    // Same scheme as the user list: clear, reserve the capped count, then append and fill each
    // terminal in place.
    clientList.clear();
    int count = 0, unread = 0;
    const QJsonArray list = arrayOf(top, "clientList", kKVUserListMaxElements, &count, &unread);
    clientList.reserve(count);
    for (int i = 0; i < count; ++i) {
        clientList.append(KVTerminalInfo());
        clientList.last().parse(list.at(i).toObject());
    }
    logUnread("Terminal list", count, unread);
}

// ---- one-user message ----

KVSendMsgToUser::KVSendMsgToUser(const QByteArray &json, QObject *parent) : QObject(parent)
{
    // The class name in the call makes plain which parse runs: during construction an override in
    // a derived class would not be reached in any case.
    KVSendMsgToUser::parse(json);
}

// QObject has no copy constructor, so the base is built afresh with a null parent and the fields
// follow through operator=. The copy therefore belongs to whoever holds it, not to the original's
// parent.
KVSendMsgToUser::KVSendMsgToUser(const KVSendMsgToUser &other) : QObject(nullptr)
{
    *this = other;
}

// Copies message fields and nothing of the QObject part: parent, object name and signal
// connections stay as they are on both sides.
KVSendMsgToUser &KVSendMsgToUser::operator=(const KVSendMsgToUser &other)
{
    // The batch stays with the message that was read.
    nMsgSessionID = other.nMsgSessionID;
    strMsg = other.strMsg;
    nImportant = other.nImportant;
    strUserDomainCode = other.strUserDomainCode;
    strUserID = other.strUserID;
    nGroupType = other.nGroupType;
    strDateTime = other.strDateTime;
    // The target's own batch is dropped as well, since it would otherwise sit beside the fields of
    // a different message.
    listMsg.clear();
    return *this;
}

// Writes the six keys of messageBody. strDateTime and listMsg are not among them, so a message
// that is parsed and written again loses its time and its stored batch.
void KVSendMsgToUser::toJson(QByteArray &json) const
{
    appendBody(messageBody(nGroupType, nImportant, nMsgSessionID, strMsg, strUserDomainCode, strUserID), json);
}

void KVSendMsgToUser::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse user cmd message ");
    kvReadInt(top, QLatin1String("nMsgSessionID"), nMsgSessionID);
    kvReadText(top, QLatin1String("strMsg"), strMsg);
    kvReadInt(top, QLatin1String("nImportant"), nImportant);
    kvReadText(top, QLatin1String("strUserDomainCode"), strUserDomainCode);
    kvReadId(top, QLatin1String("strUserID"), strUserID);
    kvReadInt(top, QLatin1String("nGroupType"), nGroupType);
    kvReadText(top, QLatin1String("strDateTime"), strDateTime);
    // Emptied whether or not the key is present; without listMsg the count is 0 and the batch
    // stays empty.
    listMsg.clear();
    int count = 0, unread = 0;
    const QJsonArray list = arrayOf(top, "listMsg", kKVUserListMaxElements, &count, &unread);
    listMsg.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QJsonObject obj = list.at(i).toObject();
        // A new item for each element, so a key missing from one element cannot pick up the value
        // of the element before it.
        KVSendMsgItem item;
        kvReadInt(obj, QLatin1String("nSeqNo"), item.nSeqNo);
        kvReadText(obj, QLatin1String("strDateTime"), item.strDateTime);
        kvReadText(obj, QLatin1String("strMsg"), item.strMsg);
        listMsg.append(item);
    }
    logUnread("Stored messages", count, unread);
}

// ---- channel message ----

KVSendMsgToChannel::KVSendMsgToChannel(const KVSendMsgToChannel &other) : QObject(nullptr)
{
    *this = other;
}

KVSendMsgToChannel &KVSendMsgToChannel::operator=(const KVSendMsgToChannel &other)
{
    strUserDomainCode = other.strUserDomainCode;
    strUserID = other.strUserID;
    nGroupType = other.nGroupType;
    nMsgSessionID = other.nMsgSessionID;
    strMsg = other.strMsg;
    nImportant = other.nImportant;
    return *this;
}

void KVSendMsgToChannel::toJson(QByteArray &json) const
{
    appendBody(messageBody(nGroupType, nImportant, nMsgSessionID, strMsg, strUserDomainCode, strUserID), json);
}

void KVSendMsgToChannel::parse(const QByteArray &) {}

// ---- multi-user message ----

KVSendMsgToMutilUsers::KVSendMsgToMutilUsers(const QByteArray &json, QObject *parent) : QObject(parent)
{
    KVSendMsgToMutilUsers::parse(json);
}

KVSendMsgToMutilUsers::KVSendMsgToMutilUsers(const KVSendMsgToMutilUsers &other) : QObject(nullptr)
{
    *this = other;
}

KVSendMsgToMutilUsers &KVSendMsgToMutilUsers::operator=(const KVSendMsgToMutilUsers &other)
{
    nMsgSessionID = other.nMsgSessionID;
    strMsg = other.strMsg;
    nImportant = other.nImportant;
    listUser = other.listUser;
    return *this;
}

void KVSendMsgToMutilUsers::toJson(QByteArray &json) const
{
    // One object per addressee, in the order of listUser. With no addressees the key is still
    // written, as an empty array.
    QJsonArray users;
    for (const KVKey &key : listUser)
        users.append(QJsonObject{{QStringLiteral("strUserDomainCode"), key.strDomainCode},
                                 {QStringLiteral("strUserID"), key.strID}});
    appendBody(QJsonObject{{QStringLiteral("listUser"), users},
                           {QStringLiteral("nImportant"), nImportant},
                           {QStringLiteral("nMsgSessionID"), nMsgSessionID},
                           {QStringLiteral("strMsg"), strMsg}},
               json);
}

void KVSendMsgToMutilUsers::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse user cmd message ");
    kvReadText(top, QLatin1String("strMsg"), strMsg);
    kvReadInt(top, QLatin1String("nImportant"), nImportant);
    listUser.clear();
    int count = 0, unread = 0;
    const QJsonArray list = arrayOf(top, "listUser", kKVUserListMaxElements, &count, &unread);
    listUser.reserve(count);
    // Elements are not filtered: one that lacks a domain code or id is still appended, with that
    // part empty, so listUser ends with exactly count entries.
    for (int i = 0; i < count; ++i) {
        const QJsonObject obj = list.at(i).toObject();
        KVKey key;
        kvReadText(obj, QLatin1String("strUserDomainCode"), key.strDomainCode);
        kvReadId(obj, QLatin1String("strUserID"), key.strID);
        listUser.append(key);
    }
    logUnread("Message addressees", count, unread);
}

// ---- content envelope ----

KVUserCommonMsgReq::KVUserCommonMsgReq(const QByteArray &json, QObject *parent) : QObject(parent)
{
    KVUserCommonMsgReq::parse(json);
}

KVUserCommonMsgReq::KVUserCommonMsgReq(const KVUserCommonMsgReq &other) : QObject(nullptr)
{
    *this = other;
}

KVUserCommonMsgReq &KVUserCommonMsgReq::operator=(const KVUserCommonMsgReq &other)
{
    type = other.type;
    time = other.time;
    fromUserDomain = other.fromUserDomain;
    fromUserId = other.fromUserId;
    fromUserTokenId = other.fromUserTokenId;
    fromUserName = other.fromUserName;
    content = other.content;
    sessionID = other.sessionID;
    sessionName = other.sessionName;
    groupType = other.groupType;
    groupDomainCode = other.groupDomainCode;
    groupID = other.groupID;
    sessionUserList = other.sessionUserList;
    strSenderDomainCode = other.strSenderDomainCode;
    strSenderUserID = other.strSenderUserID;
    // The received object travels with the copy. QJsonObject shares its data until one side
    // changes it, so this costs little even for a large message.
    m_envelope = other.m_envelope;
    return *this;
}

// strSenderDomainCode, strSenderUserID and the kept m_envelope are not written, so they do not
// survive being written out and parsed again.
void KVUserCommonMsgReq::toJson(QByteArray &json) const
{
    QJsonArray users;
    for (const KVSessionUser &user : sessionUserList)
        users.append(QJsonObject{{QStringLiteral("strUserDomainCode"), user.strUserDomainCode},
                                 {QStringLiteral("strUserID"), user.strUserID},
                                 {QStringLiteral("strUserName"), user.strUserName}});
    // An invalid time is written as 0. readEpochSeconds accepts 0 as the start of 1970, so a
    // reader of this text gets a valid time where the sender had none.
    const QJsonObject obj{{QStringLiteral("content"), content},
                          {QStringLiteral("fromUserDomain"), fromUserDomain},
                          {QStringLiteral("fromUserId"), fromUserId},
                          {QStringLiteral("fromUserName"), fromUserName},
                          {QStringLiteral("fromUserTokenId"), fromUserTokenId},
                          {QStringLiteral("groupDomainCode"), groupDomainCode},
                          {QStringLiteral("groupID"), groupID},
                          {QStringLiteral("groupType"), groupType},
                          {QStringLiteral("sessionID"), sessionID},
                          {QStringLiteral("sessionName"), sessionName},
                          {QStringLiteral("sessionUserList"), users},
                          {QStringLiteral("time"), time.isValid() ? time.toSecsSinceEpoch() : qint64(0)},
                          {QStringLiteral("type"), type}};
    // Assigns to json, unlike the bodies that go through appendBody, so anything the buffer held
    // before is replaced.
    json = QJsonDocument(obj).toJson(QJsonDocument::Indented);
}

void KVUserCommonMsgReq::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse user cmd message ");
    read(top);
}

// Kept apart from parse so that the fields can also be filled from an object that is already
// decoded, without going through text again.
void KVUserCommonMsgReq::read(const QJsonObject &top)
{
    // Holds the object as received, including keys not read below and the full content, even when
    // the content member is shortened further down.
    m_envelope = top;
    kvReadInt(top, QLatin1String("type"), type);
    // The result is not checked: a missing or out-of-range time leaves the member at its earlier
    // value.
    readEpochSeconds(top.value(QLatin1String("time")), time);
    kvReadText(top, QLatin1String("fromUserDomain"), fromUserDomain);
    kvReadText(top, QLatin1String("fromUserId"), fromUserId);
    kvReadText(top, QLatin1String("fromUserTokenId"), fromUserTokenId);
    kvReadText(top, QLatin1String("fromUserName"), fromUserName);
    // The length is tested only when this text supplied the content. Size and limit both count
    // UTF-16 units, not visible characters.
    if (kvReadText(top, QLatin1String("content"), content) && content.size() > kKVEnvelopeContentMaxChars) {
        const int total = content.size();
        int cut = kKVEnvelopeContentMaxChars;
        // Keeps a surrogate pair from being split. With a limit of 10, a high surrogate at index 9
        // has its other half at index 10, beyond the cut, so the cut moves to 9 and the whole
        // character goes. The limit must be at least 1 for this index to exist.
        if (content.at(cut - 1).isHighSurrogate())
            --cut;
        content.truncate(cut);
        KV_LOG(KV_LOG_WARNING, "Message content of %d characters cut to %d", total, cut);
    }
    kvReadId(top, QLatin1String("sessionID"), sessionID);
    kvReadText(top, QLatin1String("sessionName"), sessionName);
    kvReadInt(top, QLatin1String("groupType"), groupType);
    kvReadText(top, QLatin1String("groupDomainCode"), groupDomainCode);
    kvReadText(top, QLatin1String("groupID"), groupID);
    sessionUserList.clear();
    int count = 0, unread = 0;
    const QJsonArray list = arrayOf(top, "sessionUserList", kKVUserListMaxElements, &count, &unread);
    sessionUserList.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QJsonObject obj = list.at(i).toObject();
        KVSessionUser user;
        kvReadText(obj, QLatin1String("strUserDomainCode"), user.strUserDomainCode);
        kvReadText(obj, QLatin1String("strUserID"), user.strUserID);
        kvReadText(obj, QLatin1String("strUserName"), user.strUserName);
        sessionUserList.append(user);
    }
    logUnread("Conversation members", count, unread);
}

// ---- force capture ----

void KVForceCaptureRequest::toJson(QByteArray &json)
{
    // Holds the six keys of messageBody plus strDomainCode and strFromUserId, written out
    // separately, so a key changed in messageBody has to be changed here too.
    appendBody(QJsonObject{{QStringLiteral("nGroupType"), nGroupType},
                           {QStringLiteral("nImportant"), nImportant},
                           {QStringLiteral("nMsgSessionID"), nMsgSessionID},
                           {QStringLiteral("strDomainCode"), strDomainCode},
                           {QStringLiteral("strFromUserId"), strFromUserId},
                           {QStringLiteral("strMsg"), strMsg},
                           {QStringLiteral("strUserDomainCode"), strUserDomainCode},
                           {QStringLiteral("strUserID"), strUserID}},
               json);
}

KVForceCaptureResponse::KVForceCaptureResponse(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)
{
    KVForceCaptureResponse::parse(json);
}

void KVForceCaptureResponse::parse(const QByteArray &json)
{
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse force capture get response", kKVSdkTextMaxBytes);
    parseResult(top);
    kvReadInt(top, QLatin1String("nMsgSessionID"), nMsgSessionID);
}

// ---- user status ----

namespace {

// Links statusKey to the switch in KVUserStatusNotify; None means the key is not one the notice
// reads. A new field needs an entry here, a branch in statusKey under the exact length of its
// name, and a case in that switch.
enum class StatusKey { None, DomainCode, TokenId, UserId, UserName, DevType, Online, Capture, Talkback, Meeting,
                       TrunkDomainCode, TrunkId, TrunkName, Speaking };

// The field a key of the status notice names: told apart by length and one letter, then
// confirmed whole.
StatusKey statusKey(const QString &key)
{
    // Compares the whole name, so an unknown key that merely shares length and letter with a known
    // one gives None.
    const auto is = [&key](StatusKey field, const char *name) {
        return key == QLatin1String(name) ? field : StatusKey::None;
    };
    // The length picks the candidates, so a name placed under the wrong length would never match.
    // It also guarantees that the at() calls below stay inside the key.
    switch (key.size()) {
    case 7: return is(StatusKey::Online, "nOnline");
    case 8: return is(StatusKey::DevType, "nDevType");
    case 9: return key.at(0) == QLatin1Char('s') ? is(StatusKey::UserId, "strUserID")
                                                 : is(StatusKey::Speaking, "nSpeaking");
    case 11: return is(StatusKey::UserName, "strUserName");
    case 14:
        // Three names have 14 characters. The first letter singles out strUserTokenID, then the
        // second tells nCaptureStatus from nMeetingStatus.
        return key.at(0) == QLatin1Char('s')   ? is(StatusKey::TokenId, "strUserTokenID")
               : key.at(1) == QLatin1Char('C') ? is(StatusKey::Capture, "nCaptureStatus")
                                               : is(StatusKey::Meeting, "nMeetingStatus");
    // Both names start with "nT", so the third letter decides: for nTrunkChannelID it is 'r', not
    // 'a', and the key is compared with that name.
    case 15: return key.at(2) == QLatin1Char('a') ? is(StatusKey::Talkback, "nTalkbackStatus")
                                                  : is(StatusKey::TrunkId, "nTrunkChannelID");
    case 17: return is(StatusKey::DomainCode, "strUserDomainCode");
    case 19: return is(StatusKey::TrunkName, "strTrunkChannelName");
    case 25: return is(StatusKey::TrunkDomainCode, "strTrunkChannelDomainCode");
    default: return StatusKey::None;
    }
}

} // namespace

// Reads the notice and derives nStatus in one go. A key that is absent leaves its member at the
// initial value.
KVUserStatusNotify::KVUserStatusNotify(const QByteArray &json, QObject *parent) : QObject(parent)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse user status notify");
    // Every list reads these by the hundred: one walk over the keys instead of a search per key.
    for (auto it = top.constBegin(); it != top.constEnd(); ++it) {
        const StatusKey key = statusKey(it.key());
        if (key == StatusKey::None)
            continue;
        const QJsonValue v = it.value();
        // Declared inside the loop, so each key starts from 0 and no flag carries over to the next
        // key.
        int flag = 0;
        switch (key) {
        // Cannot be reached, as None was skipped above; it is here so that the switch names every
        // value of the enum.
        case StatusKey::None: break;
        case StatusKey::DomainCode: kvReadText(v, strUserDomainCode); break;
        case StatusKey::TokenId: kvReadId(v, strUserTokenID); break;
        case StatusKey::UserId: kvReadId(v, strUserID); break;
        case StatusKey::UserName: kvReadText(v, strUserName); break;
        case StatusKey::DevType: kvReadInt(v, nDevType); break;
        // A flag is true for exactly 1. Any other number, or a value that cannot be read as one,
        // sets it to false, and the same holds for the three flags below.
        case StatusKey::Online: bOnline = kvReadInt(v, flag) && flag == 1; break;
        case StatusKey::Capture: bCapture = kvReadInt(v, flag) && flag == 1; break;
        case StatusKey::Talkback: bTalkback = kvReadInt(v, flag) && flag == 1; break;
        case StatusKey::Meeting: bMeeting = kvReadInt(v, flag) && flag == 1; break;
        case StatusKey::TrunkDomainCode: kvReadText(v, strTrunkChannelDomainCode); break;
        // The key is named as a number, but the member it fills is text.
        case StatusKey::TrunkId: kvReadId(v, strTrunkChannelID); break;
        case StatusKey::TrunkName: kvReadText(v, strTrunkChannelName); break;
        case StatusKey::Speaking: kvReadInt(v, nSpeaking); break;
        }
    }
    // Worked out after the loop because it needs all four flags, and the keys can come in any
    // order. The first true flag wins, from meeting down to online: a user who is online and in
    // talkback gets 3, and one with no flag set gets 0.
    nStatus = bMeeting ? 4 : bTalkback ? 3 : bCapture ? 2 : bOnline ? 1 : 0;
}

// ---- meeting recordings ----

PlaybackTimeInfo::PlaybackTimeInfo(const PlaybackTimeInfo &other) : QObject(nullptr)
{
    *this = other;
}

PlaybackTimeInfo &PlaybackTimeInfo::operator=(const PlaybackTimeInfo &other)
{
    strStartTime = other.strStartTime;
    strEndTime = other.strEndTime;
    return *this;
}

void PlaybackTimeInfo::parse(const QJsonObject &obj)
{
    kvReadText(obj, QLatin1String("strStartTime"), strStartTime);
    kvReadText(obj, QLatin1String("strEndTime"), strEndTime);
}

PlaybackMeetingUrlInfo::PlaybackMeetingUrlInfo(const PlaybackMeetingUrlInfo &other) : QObject(nullptr)
{
    *this = other;
}

PlaybackMeetingUrlInfo &PlaybackMeetingUrlInfo::operator=(const PlaybackMeetingUrlInfo &other)
{
    nRecordID = other.nRecordID;
    strPlaybackUrl = other.strPlaybackUrl;
    nBeginOffset = other.nBeginOffset;
    playbackTimeInfo = other.playbackTimeInfo;
    return *this;
}

// maxSpans is what remains of a budget that the caller shares out among recordings. *dropped is
// added to, not set, so one counter can run over all of them; it may be null.
void PlaybackMeetingUrlInfo::parse(const QJsonObject &obj, int maxSpans, int *dropped)
{
    kvReadText(obj, QLatin1String("strPlaybackUrl"), strPlaybackUrl);
    kvReadInt(obj, QLatin1String("nRecordID"), nRecordID);
    kvReadInt(obj, QLatin1String("nBeginOffset"), nBeginOffset);
    // Emptied before the type check, so an entry without a span array ends with no spans and not
    // with old ones.
    playbackTimeInfo.clear();
    const QJsonValue spans = obj.value(QLatin1String("playbackTimeInfo"));
    if (!spans.isArray())
        return;
    const QJsonArray array = spans.toArray();
    // The smallest of array size, general list limit and remaining budget, never below 0. With 50
    // spans, a budget of 30 and a larger list limit, count is 30 and 20 are added to *dropped;
    // with a budget of 0 all 50 are dropped.
    const int count = qBound(0, qMin(array.size(), kKVSdkListMaxElements), maxSpans);
    if (dropped)
        *dropped += array.size() - count;
    playbackTimeInfo.reserve(count);
    // Each element is read in place into a copy of one empty span: a QObject costs an
    // allocation, and a temporary per element would double them.
    const PlaybackTimeInfo empty;
    for (int i = 0; i < count; ++i) {
        playbackTimeInfo.append(empty);
        // An element that is not an object reads as an empty one: an empty span.
        playbackTimeInfo.last().parse(array.at(i).toObject());
    }
}

KVMeetingRecordRsp::KVMeetingRecordRsp(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

void KVMeetingRecordRsp::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse force KVMeetingRecordRsp get response");
    kvReadInt(top, QLatin1String("nResultCode"), nResultCode);
    kvReadText(top, QLatin1String("strResultDescribe"), strResultDescribe);
    // Cleared ahead of the two shape checks, so a reply without recordUrlInfo or without its list
    // gives no recordings, while the result code and description are still filled.
    playbackUrlInfoList.clear();
    const QJsonValue holder = top.value(QLatin1String("recordUrlInfo"));
    if (!holder.isObject())
        return;
    const QJsonValue list = holder.toObject().value(QLatin1String("playbackUrlInfoList"));
    if (!list.isArray())
        return;
    const QJsonArray array = list.toArray();
    const int count = qMin(array.size(), kKVSdkListMaxElements);
    // One budget for the whole reply: limiting each recording alone would still let many
    // recordings add up to a very large number of spans.
    int spansLeft = kKVMeetingRecordMaxSpans;
    int dropped = 0;
    playbackUrlInfoList.reserve(count);
    const PlaybackMeetingUrlInfo empty;
    for (int i = 0; i < count; ++i) {
        playbackUrlInfoList.append(empty);
        // The reference is good for this pass only, since the next append may move the list's
        // elements.
        PlaybackMeetingUrlInfo &entry = playbackUrlInfoList.last();
        entry.parse(array.at(i).toObject(), spansLeft, &dropped);
        // Only spans actually kept use up the budget. Starting from 100, a recording with 60
        // leaves 40; the next, with 70, keeps 40 and drops 30. Later recordings are still listed
        // with their address, but without spans.
        spansLeft -= entry.playbackTimeInfo.size();
    }
    if (count < array.size() || dropped > 0)
        KV_LOG(KV_LOG_WARNING, "Meeting records: %d recordings, %d read; %d spans dropped", array.size(), count,
               dropped);
}

KVMeetingRecordInfoRsp::KVMeetingRecordInfoRsp(const QByteArray &json, QObject *parent) : QObject(parent)
{
    parse(json);
}

void KVMeetingRecordInfoRsp::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse force KVMeetingRecordInfoRsp get response");
    kvReadInt(top, QLatin1String("nResultCode"), nResultCode);
    kvReadText(top, QLatin1String("strResultDescribe"), strResultDescribe);
    const QJsonValue info = top.value(QLatin1String("playbackUrlInfo"));
    // Without the object, playbackUrlInfo keeps what it held, while the result code and
    // description have already been read.
    if (!info.isObject())
        return;
    const QJsonObject obj = info.toObject();
    // Fills two members directly instead of calling PlaybackMeetingUrlInfo::parse, so nRecordID
    // and the spans of playbackUrlInfo are not touched here.
    kvReadText(obj, QLatin1String("strPlaybackUrl"), playbackUrlInfo.strPlaybackUrl);
    kvReadInt(obj, QLatin1String("nBeginOffset"), playbackUrlInfo.nBeginOffset);
}

// ---- account ----

void KVUserLoginRequest::toJson(QByteArray &json)
{
    // strPassword is written as it stands; kvPasswordDigest is not called here, so the caller must
    // have put the field in the form the server expects.
    appendBody(QJsonObject{{QStringLiteral("nClientType"), nClientType},
                           {QStringLiteral("strIP"), strIP},
                           {QStringLiteral("strLoginName"), strLoginName},
                           {QStringLiteral("strMAC"), strMAC},
                           {QStringLiteral("strPassword"), strPassword}},
               json);
}

KVUserLoginResponse::KVUserLoginResponse(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)
{
    KVUserLoginResponse::parse(json);
}

void KVUserLoginResponse::parse(const QByteArray &json)
{
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse login response", kKVSdkTextMaxBytes);
    parseResult(top);
    kvReadId(top, QLatin1String("strUserID"), strUserID);
    kvReadText(top, QLatin1String("strUserName"), strUserName);
    kvReadText(top, QLatin1String("strDomainCode"), strDomainCode);
    kvReadText(top, QLatin1String("strToken"), strToken);
    kvReadText(top, QLatin1String("strQelIP"), strQelIP);
    // The ports go through readPort, so a number that does not fit 16 bits arrives as 0 and not as
    // some other port.
    readPort(top, "nQelPort", nQelPort);
    readPort(top, "nQelHttpPort", nQelHttpPort);
    // For these three a present value of the wrong type gives 0, so a priority or role from an
    // earlier reply does not linger.
    readAnyNumber(top, "nPriority", nPriority);
    readAnyNumber(top, "nRoleType", nRoleType);
    readAnyNumber(top, "nRoleID", nRoleID);
}

void KVUserLogoutRequest::toJson(QByteArray &json)
{
    appendBody(QJsonObject{{QStringLiteral("strUserID"), strUserID}}, json);
}

// Stores both digests whatever the outcome and tests the new password alone, since that is the one
// being set. The answer is also kept in m_bSendable. toJson does not look at it, so the caller has
// to act on a false result before sending.
bool KVUserPasswordModRequest::setPasswords(const QString &oldPassword, const QString &newPassword)
{
    strOldPassword = kvPasswordDigest(oldPassword);
    strNewPassword = kvPasswordDigest(newPassword);
    m_bSendable = kvPasswordIsLatin1(newPassword);
    return m_bSendable;
}

// Sends the digests left by setPasswords, which therefore has to run first.
void KVUserPasswordModRequest::toJson(QByteArray &json)
{
    appendBody(QJsonObject{{QStringLiteral("strDomainCode"), strDomainCode},
                           {QStringLiteral("strNewPassword"), strNewPassword},
                           {QStringLiteral("strOldPassword"), strOldPassword},
                           {QStringLiteral("strUserID"), strUserID}},
               json);
}

KVUserPasswordModResponse::KVUserPasswordModResponse(const QByteArray &json, QObject *parent)
    : KVCommonResponse(parent)
{
    KVUserPasswordModResponse::parse(json);
}

void KVUserPasswordModResponse::parse(const QByteArray &json)
{
    // The reply is read for its common result part alone; no further keys are taken from it.
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse password mod response", kKVSdkTextMaxBytes);
    parseResult(top);
}

KVUserRegisterResponse::KVUserRegisterResponse(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)
{
    KVUserRegisterResponse::parse(json);
}

void KVUserRegisterResponse::parse(const QByteArray &json)
{
    KV_SDK_TOP_OR_RETURN(json, top, "Parse user register response");
    parseResult(top);
    // Each of the three values is cleared when it cannot be read, so a reused object never pairs
    // the domain or token of an earlier registration with the result of this one.
    if (!kvReadText(top, QLatin1String("strUserDomainCode"), strUserDomainCode))
        strUserDomainCode.clear();
    if (!kvReadText(top, QLatin1String("strUserDomainName"), strUserDomainName))
        strUserDomainName.clear();
    if (!kvReadId(top, QLatin1String("strUserTokenID"), strUserTokenID))
        strUserTokenID.clear();
}
