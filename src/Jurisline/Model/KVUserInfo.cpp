/*
 * Holds the value behaviour of the user, terminal, department and menu records: defaults, copying,
 * filling from the servers' JSON, and a user's data-stream form. The constructors of the first
 * three either call clear() and then fill what their source knows, or copy through operator=.
 * parse() changes only the fields its JSON supplies, so whatever was set before stays.
 * insertDepartment ties separately received departments into a tree by their keys. A new field has
 * to be added to clear() and operator= alike, and to the stream operators if it is to travel.
 */
#include "Jurisline/Model/KVUserInfo.h"

#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/KVMeetingInterface.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

// The initialiser runs once during static initialisation, so queued signals can carry these types
// without a registering call elsewhere. The value itself is only a carrier for that side effect.
const int kRegistered = [] {
    qRegisterMetaType<KVUserInfo>("KVUserInfo");
    qRegisterMetaType<KVTerminalInfo>("KVTerminalInfo");
    qRegisterMetaType<KVUserList>("KVUserList");
    qRegisterMetaType<KVTerminalList>("KVTerminalList");
    qRegisterMetaType<KVKeyList>("KVKeyList");
    return 0;
}();

void readString(const QJsonObject &obj, const char *key, QString &out)
{
    kvReadText(obj, QLatin1String(key), out);
}

void readInt(const QJsonObject &obj, const char *key, int &out)
{
    kvReadInt(obj, QLatin1String(key), out);
}

// Ids the servers send either as text or as a number.
void readStringOrNumber(const QJsonObject &obj, const char *key, QString &out)
{
    kvReadId(obj, QLatin1String(key), out);
}

// Department ids: a number counts only above 0 (0 marks "no parent").
bool readDepartmentId(const QJsonValue &v, QString &out)
{
    // A text is taken as it stands, even "0"; the limit above 0 holds for numbers only. So 7
    // becomes "7", while 0 gives false and leaves out untouched.
    if (v.isString()) {
        out = v.toString();
        return true;
    }
    if (v.isDouble() && v.toInt() > 0) {
        out = QString::number(v.toInt());
        return true;
    }
    return false;
}

} // namespace

// ---- KVUserInfo ----

KVUserInfo::KVUserInfo(QObject *parent) : QObject(parent)
{
    clear();
}

// The parent comes from the argument and not from other: QObject's parent, children and
// connections are no part of the copied value. No clear() is needed, because operator= sets every
// field that clear() does.
KVUserInfo::KVUserInfo(const KVUserInfo &other, QObject *parent) : QObject(parent)
{
    *this = other;
}

KVUserInfo::KVUserInfo(const KVKey &key, QObject *parent) : QObject(parent)
{
    clear();
    strDomainCode = key.strDomainCode;
    strUserID = key.strID;
}

// The client id takes the place of the user id. The terminal's nStatus is not carried over, so the
// new user keeps the -1 from clear().
KVUserInfo::KVUserInfo(const KVTerminalInfo &terminal, QObject *parent) : QObject(parent)
{
    clear();
    strDomainCode = terminal.strDomainCode;
    strUserID = terminal.strClientID;
    strUserName = terminal.strClientName;
    strUserNamePinYin = terminal.strClientNamePinYin;
}

// Takes over the token as well as the names and types; what a participant record does not supply
// here, the status among it, stays at its default.
KVUserInfo::KVUserInfo(const KVMeetingUserInfo &participant, QObject *parent) : QObject(parent)
{
    clear();
    strDomainCode = participant.strUserDomainCode;
    strUserID = participant.strUserID;
    strUserTokenID = participant.strUserTokenID;
    strUserName = participant.strUserName;
    nDevType = participant.nDevType;
    nRoleType = participant.nRoleType;
}

// Written out by hand because QObject cannot be assigned. A field missing from this list would be
// lost in every copy, and would stay unset in one made by the copy constructor. The password and
// the token are copied too; it is the stream form that leaves the password out.
KVUserInfo &KVUserInfo::operator=(const KVUserInfo &o)
{
    if (this == &o)
        return *this;
    strDomainCode = o.strDomainCode;
    strUserID = o.strUserID;
    strUserTokenID = o.strUserTokenID;
    strUserName = o.strUserName;
    strUserNamePinYin = o.strUserNamePinYin;
    strLoginName = o.strLoginName;
    strPassword = o.strPassword;
    strMobilePhone = o.strMobilePhone;
    strLastLoginTime = o.strLastLoginTime;
    strCollectTime = o.strCollectTime;
    strRemark = o.strRemark;
    strRoleName = o.strRoleName;
    strTrunkChannelDomainCode = o.strTrunkChannelDomainCode;
    strTrunkChannelName = o.strTrunkChannelName;
    strDepName = o.strDepName;
    dLongitude = o.dLongitude;
    dLatitude = o.dLatitude;
    dHeight = o.dHeight;
    nRoleType = o.nRoleType;
    nSex = o.nSex;
    nStatus = o.nStatus;
    nPriority = o.nPriority;
    nRoleID = o.nRoleID;
    nDepID = o.nDepID;
    nTrunkChannelID = o.nTrunkChannelID;
    nSpeaking = o.nSpeaking;
    nDevType = o.nDevType;
    strHeaderImageUrl = o.strHeaderImageUrl;
    strHeaderImagePath = o.strHeaderImagePath;
    nServiceRoleType = o.nServiceRoleType;
    strServiceRoleName = o.strServiceRoleName;
    nStreamNum = o.nStreamNum;
    nServiceAuth = o.nServiceAuth;
    return *this;
}

// Back to the state of a new record. Not every default is zero: nStatus is -1, nServiceRoleType 99
// and nStreamNum 1, so zeroing the numbers would not do the same.
void KVUserInfo::clear()
{
    strDomainCode.clear();
    strUserID.clear();
    strUserTokenID.clear();
    strUserName.clear();
    strUserNamePinYin.clear();
    strLoginName.clear();
    strPassword.clear();
    strMobilePhone.clear();
    strLastLoginTime.clear();
    strCollectTime.clear();
    strRemark.clear();
    strRoleName.clear();
    strTrunkChannelDomainCode.clear();
    strTrunkChannelName.clear();
    strDepName.clear();
    dLongitude = 0.0;
    dLatitude = 0.0;
    dHeight = 0.0;
    nRoleType = 0;
    nSex = 0;
    nStatus = -1;
    nPriority = 0;
    nRoleID = 0;
    nDepID = 0;
    nTrunkChannelID = 0;
    nSpeaking = 0;
    nDevType = 0;
    strHeaderImageUrl.clear();
    strHeaderImagePath.clear();
    nServiceRoleType = 99;
    strServiceRoleName.clear();
    // The camera: 0 would select the desktop share.
    nStreamNum = 1;
    nServiceAuth = 0;
}

// Members of obj that are unknown or of the wrong JSON type are passed over and their fields keep
// their values; call clear() first when a reused record must not show old data. The password, the
// header image, the service fields and nStreamNum have no key here, so a reply cannot change them.
void KVUserInfo::parse(const QJsonObject &obj)
{
    // One pass over the reply's members: a user list holds thousands of records, and looking up
    // every known key in turn costs several times the walk.
    for (auto it = obj.constBegin(); it != obj.constEnd(); ++it) {
        const QString key = it.key();
        const QJsonValue v = it.value();
        // At most one of these four is set per member, and which one it is also fixes the JSON
        // type accepted below. All four stay null for an unknown key, and nothing is stored.
        QString *str = nullptr;
        QString *strOrNum = nullptr;
        double *dbl = nullptr;
        int *num = nullptr;
        // The first letter narrows the comparisons: "nSex" is compared with two names and not with
        // the texts before them. The size test keeps at(0) off an empty key and sends it to
        // default.
        switch (key.size() > 1 ? key.at(0).unicode() : 0) {
        case 's':
            if (key == QLatin1String("strDomainCode"))
                str = &strDomainCode;
            else if (key == QLatin1String("strUserID"))
                strOrNum = &strUserID;
            else if (key == QLatin1String("strUserTokenID"))
                strOrNum = &strUserTokenID;
            else if (key == QLatin1String("strTrunkChannelDomainCode"))
                str = &strTrunkChannelDomainCode;
            else if (key == QLatin1String("strTrunkChannelName"))
                str = &strTrunkChannelName;
            else if (key == QLatin1String("strLoginName"))
                str = &strLoginName;
            else if (key == QLatin1String("strUserName"))
                str = &strUserName;
            else if (key == QLatin1String("strUserNamePinYin"))
                str = &strUserNamePinYin;
            else if (key == QLatin1String("strMobilePhone"))
                str = &strMobilePhone;
            else if (key == QLatin1String("strLastLoginTime"))
                str = &strLastLoginTime;
            else if (key == QLatin1String("strCollectTime"))
                str = &strCollectTime;
            else if (key == QLatin1String("strRemark"))
                str = &strRemark;
            else if (key == QLatin1String("strRoleName"))
                str = &strRoleName;
            else if (key == QLatin1String("strDepName"))
                str = &strDepName;
            break;
        case 'd':
            if (key == QLatin1String("dLongitude"))
                dbl = &dLongitude;
            else if (key == QLatin1String("dLatitude"))
                dbl = &dLatitude;
            else if (key == QLatin1String("dHeight"))
                dbl = &dHeight;
            break;
        case 'n':
            if (key == QLatin1String("nRoleType"))
                num = &nRoleType;
            else if (key == QLatin1String("nSex"))
                num = &nSex;
            else if (key == QLatin1String("nStatus"))
                num = &nStatus;
            else if (key == QLatin1String("nPriority"))
                num = &nPriority;
            else if (key == QLatin1String("nRoleID"))
                num = &nRoleID;
            else if (key == QLatin1String("nDepID"))
                num = &nDepID;
            else if (key == QLatin1String("nDevType"))
                num = &nDevType;
            else if (key == QLatin1String("nTrunkChannelID"))
                num = &nTrunkChannelID;
            else if (key == QLatin1String("nSpeaking"))
                num = &nSpeaking;
            break;
        default:
            break;
        }
        // The type has to fit the target: "nSex":"1" is ignored, as a text does not fill a number,
        // while the two ids go through kvReadId. A fraction such as 1.5 meant for an int stores 0,
        // the default of toInt().
        if (str && v.isString())
            *str = v.toString();
        else if (strOrNum)
            kvReadId(v, *strOrNum);
        else if (dbl && v.isDouble())
            *dbl = v.toDouble();
        else if (num && v.isDouble())
            *num = v.toInt();
    }
}

// ---- KVTerminalInfo ----

KVTerminalInfo::KVTerminalInfo(QObject *parent) : QObject(parent)
{
    clear();
}

KVTerminalInfo::KVTerminalInfo(const KVTerminalInfo &other, QObject *parent) : QObject(parent)
{
    *this = other;
}

// Only the key is known at this point; the names stay empty and nStatus stays -1 until parse() or
// an assignment fills them.
KVTerminalInfo::KVTerminalInfo(const KVKey &key, QObject *parent) : QObject(parent)
{
    clear();
    strDomainCode = key.strDomainCode;
    strClientID = key.strID;
}

// Needs no test for self-assignment: QString and int can be copied onto themselves.
KVTerminalInfo &KVTerminalInfo::operator=(const KVTerminalInfo &o)
{
    strDomainCode = o.strDomainCode;
    strClientID = o.strClientID;
    strClientName = o.strClientName;
    strClientNamePinYin = o.strClientNamePinYin;
    nStatus = o.nStatus;
    return *this;
}

void KVTerminalInfo::clear()
{
    strDomainCode.clear();
    strClientID.clear();
    strClientName.clear();
    strClientNamePinYin.clear();
    nStatus = -1;
}

void KVTerminalInfo::parse(const QJsonObject &obj)
{
    // The id goes through the reader that takes text or number, the names through the one for
    // text, so a numeric id still ends up as the QString that keys are built from.
    readStringOrNumber(obj, "strClientID", strClientID);
    readString(obj, "strClientName", strClientName);
    readString(obj, "strClientNamePinYin", strClientNamePinYin);
    readString(obj, "strDomainCode", strDomainCode);
    readInt(obj, "nStatus", nStatus);
}

// ---- KVDepartmentInfo ----

KVDepartmentInfo::KVDepartmentInfo(QObject *parent) : QObject(parent)
{
    clear();
}

KVDepartmentInfo::KVDepartmentInfo(const KVDepartmentInfo &other, QObject *parent) : QObject(parent)
{
    *this = other;
}

// The key's id becomes the department's own id; the parent fields stay empty, so it hangs under no
// parent until they are set.
KVDepartmentInfo::KVDepartmentInfo(const KVKey &key, QObject *parent) : QObject(parent)
{
    clear();
    strDomainCode = key.strDomainCode;
    strDepID = key.strID;
}

// The child keys are copied with the rest, so a copy keeps the links that insertDepartment made up
// to then, but later links reach only the entry in the map.
KVDepartmentInfo &KVDepartmentInfo::operator=(const KVDepartmentInfo &o)
{
    strDomainCode = o.strDomainCode;
    strDepID = o.strDepID;
    strName = o.strName;
    strDesceribe = o.strDesceribe;
    nDepType = o.nDepType;
    nPpriority = o.nPpriority;
    lstUsers = o.lstUsers;
    strParentDomainCode = o.strParentDomainCode;
    strParentID = o.strParentID;
    lstChildKeys = o.lstChildKeys;
    return *this;
}

void KVDepartmentInfo::clear()
{
    strDomainCode.clear();
    strDepID.clear();
    strName.clear();
    strDesceribe.clear();
    nDepType = 0;
    nPpriority = 0;
    lstUsers.clear();
    strParentDomainCode.clear();
    strParentID.clear();
    lstChildKeys.clear();
}

void KVDepartmentInfo::parse(const QJsonObject &obj)
{
    // The parent is taken to lie in the department's own domain, and this JSON is not asked for a
    // domain: strDomainCode must be set before parse(). In domain "A", an nParentID of 7 gives the
    // parent "A" and "7"; 0 leaves both parent fields as they were.
    if (readDepartmentId(obj.value(QLatin1String("nParentID")), strParentID))
        strParentDomainCode = strDomainCode;
    readDepartmentId(obj.value(QLatin1String("nDepID")), strDepID);
    readString(obj, "strName", strName);
    readString(obj, "strDesceribe", strDesceribe);
    readInt(obj, "nDepType", nDepType);
    readInt(obj, "nPpriority", nPpriority);
}

// ---- KVMenuInfo ----

KVMenuInfo::KVMenuInfo(QObject *parent) : QObject(parent), nType(-1), bDefaultShow(false) {}

KVMenuInfo::KVMenuInfo(const KVMenuInfo &other, QObject *parent) : QObject(parent)
{
    *this = other;
}

KVMenuInfo &KVMenuInfo::operator=(const KVMenuInfo &o)
{
    nType = o.nType;
    strTitle = o.strTitle;
    strUrl = o.strUrl;
    strImgDefault = o.strImgDefault;
    strImgHover = o.strImgHover;
    strImgDefaultFile = o.strImgDefaultFile;
    strImgHoverFile = o.strImgHoverFile;
    bDefaultShow = o.bDefaultShow;
    lstMsgTypes = o.lstMsgTypes;
    return *this;
}

void KVMenuInfo::parse(const QJsonObject &obj)
{
    readString(obj, "title", strTitle);
    readString(obj, "url", strUrl);
    const QJsonValue img = obj.value(QLatin1String("img"));
    // Without an "img" object both image addresses keep their values; inside one, each is read on
    // its own.
    if (img.isObject()) {
        readString(img.toObject(), "hover", strImgHover);
        readString(img.toObject(), "default", strImgDefault);
    }
    readInt(obj, "type", nType);
    const QJsonValue show = obj.value(QLatin1String("defaultShow"));
    // Counts as a number only: 0 hides, 1 shows, and a JSON true is ignored, which leaves the
    // constructor's false in a new object.
    if (show.isDouble())
        bDefaultShow = show.toInt() != 0;
    const QJsonValue types = obj.value(QLatin1String("msgTypeList"));
    if (types.isArray()) {
        // Entries are appended to what the list already holds, so a second parse() on the same
        // object adds to the first. Elements that are not numbers are skipped one by one.
        const QJsonArray arr = types.toArray();
        for (const QJsonValue &t : arr)
            if (t.isDouble())
                lstMsgTypes.append(t.toInt());
    }
}

// ---- KVDepartmentMap ----

KVDepartmentMap::iterator KVDepartmentMap::insertDepartment(KVDepartmentInfo &dep)
{
    // Links work in both directions, so departments may arrive in any order. If 7 with parent 3
    // comes first, no parent is found and 7 waits in the map; when 3 comes, the loop below finds 7
    // and adds it to the children of 3. If 3 comes first, 7 is added to it right here.
    const KVKey own = dep.key();
    auto parent = find(dep.parentKey());
    if (parent != end() && !parent->lstChildKeys.contains(own))
        parent->lstChildKeys.append(own);
    // Walks the whole map on each insert, so loading n departments takes on the order of n * n
    // steps. The contains() test keeps a child from being listed twice when dep already names it.
    for (auto it = cbegin(); it != cend(); ++it) {
        if (it->parentKey() == own && !dep.lstChildKeys.contains(it.key()))
            dep.lstChildKeys.append(it.key());
    }
    // Comes last because the map stores a copy: children added to dep afterwards would not reach
    // it. An entry under the same key is replaced, and its children are kept since the loop has
    // just collected them again. The caller's dep holds the same child keys.
    return insert(own, dep);
}

// ---- data-stream form ----

QDataStream &operator<<(QDataStream &out, const KVUserInfo &user)
{
    // Same layout as the stored blob, except that the twelfth text carries the real token here.
    // The sixth, the password's slot, is written null so that the positions after it hold.
    out << user.strDomainCode << user.strUserID << user.strUserName << user.strUserNamePinYin << user.strLoginName
        << QString() << user.strMobilePhone << user.strLastLoginTime << user.strCollectTime << user.strRemark
        << user.strRoleName << user.strUserTokenID << user.strTrunkChannelDomainCode << user.strTrunkChannelName
        << user.strDepName;
    out << user.dLongitude << user.dLatitude << user.dHeight;
    // Fixed at 32 bits, whatever the width of int, to match what the reader takes.
    out << qint32(user.nRoleType) << qint32(user.nSex) << qint32(user.nStatus) << qint32(user.nPriority)
        << qint32(user.nRoleID) << qint32(user.nDepID) << qint32(user.nTrunkChannelID) << qint32(user.nSpeaking)
        << qint32(user.nDevType);
    return out;
}

// Reads into a local record, so a stream that fails midway leaves user untouched; the caller has
// to look at in.status() to tell. On success the whole record is replaced, and fields the stream
// does not carry, such as the header image and nStreamNum, fall back to their defaults.
QDataStream &operator>>(QDataStream &in, KVUserInfo &user)
{
    KVUserInfo read;
    QString unfilled;
    // Each field only while the stream is still whole: a cut or damaged payload stops at once.
    const auto ok = [&in] { return in.status() == QDataStream::Ok; };
    // The order of this list is the order on the wire and must match operator<<. The sixth text is
    // read into unfilled only to step over it, so strPassword stays empty whatever the payload
    // holds.
    for (QString *text : {&read.strDomainCode, &read.strUserID, &read.strUserName, &read.strUserNamePinYin,
                          &read.strLoginName, &unfilled, &read.strMobilePhone, &read.strLastLoginTime,
                          &read.strCollectTime, &read.strRemark, &read.strRoleName, &read.strUserTokenID,
                          &read.strTrunkChannelDomainCode, &read.strTrunkChannelName, &read.strDepName}) {
        in >> *text;
        if (!ok())
            return in;
    }
    for (double *number : {&read.dLongitude, &read.dLatitude, &read.dHeight}) {
        in >> *number;
        if (!ok())
            return in;
    }
    for (int *number : {&read.nRoleType, &read.nSex, &read.nStatus, &read.nPriority, &read.nRoleID, &read.nDepID,
                        &read.nTrunkChannelID, &read.nSpeaking, &read.nDevType}) {
        // Goes through a qint32 to take exactly the four bytes written, and the field is set only
        // after the read has succeeded.
        qint32 value = 0;
        in >> value;
        if (!ok())
            return in;
        *number = value;
    }
    // Reached only when all 27 values came through whole.
    user = read;
    return in;
}
