/*
 * Fills device, channel, stream, capture device and window records from JSON, and carries a
 * channel through QDataStream. Parsing runs from the outer record inwards: a device hands its
 * codes to its channels and a channel hands its codes to its streams, so the outer codes must be
 * read first. The field readers leave a member as it was when its key is missing, which makes
 * defaults, inherited values and alternative key names work. Copying goes through hand-written
 * assignments that list the members one by one. The court, room and device tree is built by one
 * shared template that calls each level's own parse.
 */
#include "Jurisline/Model/KVDeviceInfo.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVCommon.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <QJsonArray>
#include <QJsonValue>

namespace {

// A device list is a few hundred bytes; anything past this is not one.
const int kMaxDeviceListBytes = 1 << 20;
// A window listing is a few hundred bytes a window.
const int kMaxWindowListBytes = 1 << 20;

// The initialiser runs with the file's static objects, so the four types are known by name to
// queued connections and QVariant without any set-up call. Only this side effect matters, not the
// value.
const int kRegistered = [] {
    qRegisterMetaType<KVServiceUrl>("KVServiceUrl");
    qRegisterMetaType<KVDeviceInfo>("KVDeviceInfo");
    qRegisterMetaType<KVDeviceChannelInfo>("KVDeviceChannelInfo");
    qRegisterMetaType<KVWindowInfo>("KVWindowInfo");
    return 0;
}();

// Drops the result of kvReadText on purpose: a missing key or a value of another type simply
// leaves out unchanged, and the parse methods build on that.
void readText(const QJsonObject &obj, const char *key, QString &out)
{
    kvReadText(obj, QLatin1String(key), out);
}

void readInt(const QJsonObject &obj, const char *key, int &out)
{
    kvReadInt(obj, QLatin1String(key), out);
}

// Takes the number as it is, fractions included, where readInt would turn 1.5 into 0. A value that
// is no number leaves out unchanged.
void readDouble(const QJsonObject &obj, const char *key, double &out)
{
    const QJsonValue v = obj.value(QLatin1String(key));
    if (v.isDouble())
        out = v.toDouble();
}

// The three codes go in with a single arg call, so a code that itself contains something like %2
// is not expanded again.
QString channelKey(const QString &domain, const QString &device, const QString &channel)
{
    return QStringLiteral("%1-%2-%3").arg(domain, device, channel);
}

} // namespace

// ---- KVServiceUrl ----

KVServiceUrl::KVServiceUrl(const KVServiceUrl &other, QObject *parent) : QObject(parent)
{
    *this = other;
}

KVServiceUrl::KVServiceUrl(const QJsonObject &obj, QObject *parent) : QObject(parent)
{
    parse(obj);
}

// Takes apart what key() builds, provided no code contains a hyphen. "1-2-3" sets domain, device
// and channel and leaves the stream code empty; parts after the fourth are ignored.
KVServiceUrl::KVServiceUrl(const QString &key, QObject *parent) : QObject(parent)
{
    const QStringList parts = key.split(QLatin1Char('-'));
    QString *codes[] = {&strDomainCode, &strDeviceCode, &strChannelCode, &strStreamCode};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        *codes[i] = parts.at(i);
}

// Copies the codes only. The QObject side, with its parent and connections, stays with each
// object, which is why the copy constructor takes its own parent argument.
KVServiceUrl &KVServiceUrl::operator=(const KVServiceUrl &o)
{
    strDomainCode = o.strDomainCode;
    strDeviceCode = o.strDeviceCode;
    strChannelCode = o.strChannelCode;
    strStreamCode = o.strStreamCode;
    return *this;
}

void KVServiceUrl::parse(const QJsonObject &obj)
{
    readText(obj, "strDomainCode", strDomainCode);
    readText(obj, "strDeviceCode", strDeviceCode);
    readText(obj, "strChannelCode", strChannelCode);
    readText(obj, "strStreamCode", strStreamCode);
}

QString KVServiceUrl::key() const
{
    return strDomainCode + QLatin1Char('-') + strDeviceCode + QLatin1Char('-') + strChannelCode + QLatin1Char('-') +
           strStreamCode;
}

// Adds to an object the caller may already have filled: other keys stay, and the four names match
// those parse() reads.
void KVServiceUrl::toJson(QJsonObject &obj) const
{
    obj.insert(QStringLiteral("strDomainCode"), strDomainCode);
    obj.insert(QStringLiteral("strDeviceCode"), strDeviceCode);
    obj.insert(QStringLiteral("strChannelCode"), strChannelCode);
    obj.insert(QStringLiteral("strStreamCode"), strStreamCode);
}

// Compares as text, the first differing code deciding, so "10" sorts before "9". Objects with four
// equal codes count as the same key in an ordered map.
bool KVServiceUrl::operator<(const KVServiceUrl &o) const
{
    if (strDomainCode != o.strDomainCode)
        return strDomainCode < o.strDomainCode;
    if (strDeviceCode != o.strDeviceCode)
        return strDeviceCode < o.strDeviceCode;
    if (strChannelCode != o.strChannelCode)
        return strChannelCode < o.strChannelCode;
    return strStreamCode < o.strStreamCode;
}

// ---- KVChannelStreamInfo ----

KVChannelStreamInfo::KVChannelStreamInfo(const KVChannelStreamInfo &other, QObject *parent) : QObject(parent)
{
    *this = other;
}

KVChannelStreamInfo &KVChannelStreamInfo::operator=(const KVChannelStreamInfo &o)
{
    serviceUrl = o.serviceUrl;
    strStreamName = o.strStreamName;
    nStreamType = o.nStreamType;
    return *this;
}

// Reads only the stream code into serviceUrl. The domain, device and channel codes are expected to
// be there already, put in by KVDeviceChannelInfo::parse.
void KVChannelStreamInfo::parse(const QJsonObject &obj)
{
    readText(obj, "strStreamCode", serviceUrl.strStreamCode);
    readText(obj, "strStreamName", strStreamName);
    readInt(obj, "nStreamType", nStreamType);
}

// Empties all four codes, including those handed down by the channel, so they must be set again
// before the object's key is used.
void KVChannelStreamInfo::clear()
{
    serviceUrl = KVServiceUrl();
    strStreamName.clear();
    nStreamType = -1;
}

// ---- KVDeviceChannelInfo ----

KVDeviceChannelInfo::KVDeviceChannelInfo(const KVDeviceChannelInfo &other, QObject *parent) : QObject(parent)
{
    *this = other;
}

// The copy constructor, clear() and the lists of a device all rely on this assignment. A member
// added to the class but not here would be lost in each copy.
KVDeviceChannelInfo &KVDeviceChannelInfo::operator=(const KVDeviceChannelInfo &o)
{
    strDomainCode = o.strDomainCode;
    strDeviceCode = o.strDeviceCode;
    strChannelCode = o.strChannelCode;
    strChannelName = o.strChannelName;
    nChannelType = o.nChannelType;
    fLatitude = o.fLatitude;
    fLongitude = o.fLongitude;
    fHeight = o.fHeight;
    strPosition = o.strPosition;
    strChannelToken = o.strChannelToken;
    nOnlineState = o.nOnlineState;
    streamList = o.streamList;
    return *this;
}

void KVDeviceChannelInfo::parse(const QJsonObject &obj)
{
    readText(obj, "strDomainCode", strDomainCode);
    readText(obj, "strDeviceCode", strDeviceCode);
    readText(obj, "strChannelCode", strChannelCode);
    readText(obj, "strChannelName", strChannelName);
    readInt(obj, "nChannelType", nChannelType);
    readDouble(obj, "fLatitude", fLatitude);
    readDouble(obj, "fLongitude", fLongitude);
    readDouble(obj, "fHeight", fHeight);
    readText(obj, "strPosition", strPosition);
    readText(obj, "strChannelToken", strChannelToken);
    readInt(obj, "nOnlineState", nOnlineState);

    // The old streams go before the type check, so an object without a streamList leaves the
    // channel with none.
    streamList.clear();
    const QJsonValue streams = obj.value(QLatin1String("streamList"));
    if (!streams.isArray())
        return;
    const QJsonArray array = streams.toArray();
    streamList.reserve(array.size());
    // An entry that is no object still adds a stream, with an empty stream code, so list positions
    // match those of the JSON array.
    for (const QJsonValue &v : array) {
        KVChannelStreamInfo stream;
        stream.serviceUrl.strDomainCode = strDomainCode;
        stream.serviceUrl.strDeviceCode = strDeviceCode;
        stream.serviceUrl.strChannelCode = strChannelCode;
        // Must follow the three assignments only in the sense that parse never sets those codes;
        // the stream's full key needs both steps.
        stream.parse(v.toObject());
        streamList.append(stream);
    }
}

void KVDeviceChannelInfo::clear()
{
    *this = KVDeviceChannelInfo();
}

// The index is clamped rather than refused: with two streams, 5 gives the second and -1 the first.
// Without streams the key has three parts instead of four.
QString KVDeviceChannelInfo::streamKey(int index) const
{
    if (streamList.isEmpty())
        return channelKey(strDomainCode, strDeviceCode, strChannelCode);
    const int at = qBound(0, index, streamList.size() - 1);
    return streamList.at(at).serviceUrl.key();
}

// Only the three codes take part, so two records of one channel with different names or online
// states are equivalent.
bool KVDeviceChannelInfo::operator<(const KVDeviceChannelInfo &o) const
{
    return channelKey(strDomainCode, strDeviceCode, strChannelCode) <
           channelKey(o.strDomainCode, o.strDeviceCode, o.strChannelCode);
}

// ---- KVDeviceInfo ----

KVDeviceInfo::KVDeviceInfo(const KVDeviceInfo &other, QObject *parent) : QObject(parent)
{
    *this = other;
}

// Covers the login and network settings as well as the channels; clear() and the copy constructor
// depend on this list being complete.
KVDeviceInfo &KVDeviceInfo::operator=(const KVDeviceInfo &o)
{
    strDomainCode = o.strDomainCode;
    strDeviceCode = o.strDeviceCode;
    strDeviceName = o.strDeviceName;
    strDeviceIP = o.strDeviceIP;
    nDevicePort = o.nDevicePort;
    nDevFormType = o.nDevFormType;
    nTransferProtocolType = o.nTransferProtocolType;
    nProtocolType = o.nProtocolType;
    nOnlineState = o.nOnlineState;
    strVendorType = o.strVendorType;
    strModelType = o.strModelType;
    strDeviceUser = o.strDeviceUser;
    strDevicePassword = o.strDevicePassword;
    nVideoFormat = o.nVideoFormat;
    strDeviceSn = o.strDeviceSn;
    nIpType = o.nIpType;
    strSubMask = o.strSubMask;
    strDeviceGw = o.strDeviceGw;
    nTimeType = o.nTimeType;
    strNTPServerIp = o.strNTPServerIp;
    strSIPDomainCode = o.strSIPDomainCode;
    nEventSubscribe = o.nEventSubscribe;
    nTimes = o.nTimes;
    nSecondInterval = o.nSecondInterval;
    channelList = o.channelList;
    return *this;
}

void KVDeviceInfo::parse(const QJsonObject &obj)
{
    readText(obj, "strDomainCode", strDomainCode);
    readText(obj, "strDeviceCode", strDeviceCode);
    readText(obj, "strDeviceName", strDeviceName);
    // Several fields come under two key names. The second read wins when both are present:
    // nDevPort 80 with nDevicePort 8000 gives 8000. If just the first is present, the second read
    // changes nothing.
    readText(obj, "strDevIP", strDeviceIP);
    readText(obj, "strDeviceIP", strDeviceIP);
    readInt(obj, "nDevPort", nDevicePort);
    readInt(obj, "nDevicePort", nDevicePort);
    readInt(obj, "nDevFormType", nDevFormType);
    readInt(obj, "nVideoFormat", nVideoFormat);
    readInt(obj, "nDevTransferType", nTransferProtocolType);
    readInt(obj, "nTransferProtocolType", nTransferProtocolType);
    readInt(obj, "nDevProtocolType", nProtocolType);
    readInt(obj, "nProtocolType", nProtocolType);
    readInt(obj, "nOnlineState", nOnlineState);
    readText(obj, "strVendorType", strVendorType);
    readText(obj, "strModelType", strModelType);
    readText(obj, "strDeviceUser", strDeviceUser);
    readText(obj, "strDevicePassword", strDevicePassword);
    readText(obj, "strDeviceSn", strDeviceSn);
    readInt(obj, "nIpType", nIpType);
    readText(obj, "strSubMask", strSubMask);
    readText(obj, "strDeviceGw", strDeviceGw);
    readInt(obj, "nTimeType", nTimeType);
    readText(obj, "strNTPServerIp", strNTPServerIp);
    readText(obj, "strSIPDomainCode", strSIPDomainCode);
    readInt(obj, "nEventSubscribe", nEventSubscribe);
    readInt(obj, "nTimes", nTimes);
    readInt(obj, "nSecondInterval", nSecondInterval);

    const QJsonValue channels = obj.value(QLatin1String("channelList"));
    // Unlike a channel's streams, the channels are kept when the key is missing or no array. An
    // empty array does clear them.
    if (!channels.isArray())
        return;
    const QJsonArray array = channels.toArray();
    channelList.clear();
    channelList.reserve(array.size());
    for (const QJsonValue &v : array) {
        KVDeviceChannelInfo channel;
        // These are defaults that the channel's own keys may replace. They have to be set before
        // parse, because parse copies the codes on into the channel's streams.
        channel.strDomainCode = strDomainCode;
        channel.strDeviceCode = strDeviceCode;
        channel.nOnlineState = nOnlineState;
        channel.parse(v.toObject());
        channelList.append(channel);
    }
}

void KVDeviceInfo::clear()
{
    *this = KVDeviceInfo();
    // Set after the assignment, so a cleared device has port -1 whatever a newly built one starts
    // with.
    nDevicePort = -1;
}

// ---- small records ----

KVIPCGroupInfo::KVIPCGroupInfo(const KVIPCGroupInfo &other, QObject *parent) : QObject(parent)
{
    *this = other;
}

// lstChildCodes holds codes and not group objects, so a copy carries the references to the child
// groups but none of their data.
KVIPCGroupInfo &KVIPCGroupInfo::operator=(const KVIPCGroupInfo &o)
{
    domainCode = o.domainCode;
    parentCode = o.parentCode;
    groupCode = o.groupCode;
    groupName = o.groupName;
    lstChildCodes = o.lstChildCodes;
    return *this;
}

KVStreamRecordInfo::KVStreamRecordInfo(const KVStreamRecordInfo &other, QObject *parent) : QObject(parent)
{
    *this = other;
}

KVStreamRecordInfo &KVStreamRecordInfo::operator=(const KVStreamRecordInfo &o)
{
    nRecordID = o.nRecordID;
    nRecordType = o.nRecordType;
    return *this;
}

KVSupportedDeviceType::KVSupportedDeviceType(const KVSupportedDeviceType &other, QObject *parent) : QObject(parent)
{
    *this = other;
}

KVSupportedDeviceType &KVSupportedDeviceType::operator=(const KVSupportedDeviceType &o)
{
    nDeviceType = o.nDeviceType;
    strTypeName = o.strTypeName;
    return *this;
}

// Both keys are optional on their own: a missing name still lets the type number through, and the
// reverse.
void KVSupportedDeviceType::parse(const QJsonObject &obj)
{
    readInt(obj, "nDeviceType", nDeviceType);
    readText(obj, "strTypeName", strTypeName);
}

KVCaptureDevice::KVCaptureDevice(const KVCaptureDevice &other, QObject *parent) : QObject(parent)
{
    *this = other;
}

KVCaptureDevice &KVCaptureDevice::operator=(const KVCaptureDevice &o)
{
    nID = o.nID;
    strName = o.strName;
    return *this;
}

void KVCaptureDevice::parse(const QJsonObject &obj)
{
    readInt(obj, "nID", nID);
    readText(obj, "strName", strName);
}

// Resets to -1 rather than 0, which keeps a cleared record apart from a device whose number is 0.
void KVCaptureDevice::clear()
{
    nID = -1;
    strName.clear();
}

void KVCaptureDevice::parseDeviceList(QList<KVCaptureDevice> &list)
{
    // The local string owns the bytes until parsing is over. Its size is checked before the cast
    // to int, so the cast cannot overflow, and an oversized answer leaves list as it was.
    const std::string text = CKvPlayerSdk::instance()->GetMicList();
    if (text.size() > size_t(kMaxDeviceListBytes))
        return;
    parseDeviceListText(QByteArray(text.data(), int(text.size())), list);
}

void KVCaptureDevice::parseDeviceListText(const QByteArray &text, QList<KVCaptureDevice> &list)
{
    // Read as the UTF-8 it is: narrowing it to Latin-1 first would turn every name outside
    // Latin-1 into question marks and break the JSON at every other non-ASCII byte.
    if (text.isEmpty() || text.size() > kMaxDeviceListBytes)
        return;
    // Broken JSON gives an empty object here and so an undefined value, which ends in the same
    // early return as a missing key.
    const QJsonValue devices = QJsonDocument::fromJson(text).object().value(QLatin1String("deviceList"));
    if (!devices.isArray())
        return;
    // Cleared only once an array has been found, so a failed read keeps the earlier devices while
    // an empty array removes them.
    list.clear();
    for (const QJsonValue &entry : devices.toArray()) {
        KVCaptureDevice device;
        device.parse(entry.toObject());
        list.append(device);
    }
}

KVWindowInfo::KVWindowInfo(const KVWindowInfo &other, QObject *parent) : QObject(parent)
{
    *this = other;
}

KVWindowInfo &KVWindowInfo::operator=(const KVWindowInfo &o)
{
    nHwnd = o.nHwnd;
    nProcessId = o.nProcessId;
    strProcessName = o.strProcessName;
    strWindowText = o.strWindowText;
    strFilename = o.strFilename;
    return *this;
}

void KVWindowInfo::parse(const QJsonObject &obj)
{
    // An X11 id needs all 32 bits: the signed conversion would drop the upper half.
    const QJsonValue hwnd = obj.value(QLatin1String("nHwnd"));
    // The range tests come first because converting a double outside the range of quint32 is
    // undefined. The comparison after the cast rejects fractions: 12.5 becomes 12, differs, and
    // gives 0, while 4294967295 is kept. A value that is no number leaves nHwnd unchanged.
    if (hwnd.isDouble()) {
        const double id = hwnd.toDouble();
        nHwnd = id >= 0 && id <= 4294967295.0 && id == static_cast<double>(static_cast<quint32>(id))
                    ? static_cast<quint32>(id)
                    : 0;
    }
    readInt(obj, "nProcessId", nProcessId);
    readText(obj, "strProcessName", strProcessName);
    readText(obj, "strWindowText", strWindowText);
    readText(obj, "strFilename", strFilename);
}

void KVWindowInfo::clear()
{
    *this = KVWindowInfo();
}

// Returns the windows in the order of the text, without the excluded one. Text that is too long,
// broken or without a windowsList array gives an empty list and adds nothing to snapshotFiles.
QList<KVWindowInfo> KVWindowInfo::parseWindowList(const QByteArray &text, quint32 exclude, QStringList *snapshotFiles)
{
    QList<KVWindowInfo> windows;
    if (text.size() > kMaxWindowListBytes)
        return windows;
    const QJsonValue list = QJsonDocument::fromJson(text).object().value(QLatin1String("windowsList"));
    if (!list.isArray())
        return windows;
    const QJsonArray entries = list.toArray();
    for (const QJsonValue &entry : entries) {
        if (!entry.isObject())
            continue;
        const QJsonObject obj = entry.toObject();
        KVWindowInfo info;
        info.parse(obj);
        // Collected before the filter below, so the caller also learns the snapshot files of
        // windows that do not reach the result, such as the excluded one.
        if (snapshotFiles && !info.strFilename.isEmpty())
            snapshotFiles->append(info.strFilename);
        // Looks at the raw value because info.nHwnd alone cannot tell a missing id from one read
        // as 0.
        if (obj.value(QLatin1String("nHwnd")).isDouble() && info.nHwnd != exclude)
            windows.append(info);
    }
    // Keeps the first kMaxWindows - 1 windows and the very last one. With a limit of 10, say, 12
    // windows would leave indexes 0 to 8 and 11. The last one is copied first, since erase
    // destroys the original.
    if (windows.size() > kMaxWindows) {
        const KVWindowInfo last = windows.last();
        windows.erase(windows.begin() + (kMaxWindows - 1), windows.end());
        windows.append(last);
    }
    return windows;
}

// Counts from the end, so underscores earlier in the name do no harm: "my_win_640_480_1.png" gives
// 640 by 480. Empty parts are kept, so a missing number reads as 0 instead of shifting its
// neighbours. Fewer than three parts give 0 by 0.
QSize KVWindowInfo::snapshotSizeOf(const QString &fileName)
{
    const QStringList parts = fileName.split(QLatin1Char('_'), Qt::KeepEmptyParts);
    if (parts.size() < 3)
        return QSize(0, 0);
    return QSize(parts.at(parts.size() - 3).toInt(), parts.at(parts.size() - 2).toInt());
}

// ---- the page's device tree ----

namespace {

// Reads the array under key into map and ids: objects only, each by its own parse; an entry
// whose id is empty is dropped, an id already listed is not listed again.
template <class T>
void readLevel(const QJsonObject &obj, const char *key, QMap<QString, T> &map, QList<QString> &ids)
{
    // Both containers are emptied first, so a missing list leaves the level empty. T needs a strId
    // and a parse taking a QJsonObject.
    map.clear();
    ids.clear();
    const QJsonValue list = obj.value(QLatin1String(key));
    if (!list.isArray())
        return;
    for (const QJsonValue &v : list.toArray()) {
        if (!v.isObject())
            continue;
        T entry;
        entry.parse(v.toObject());
        if (entry.strId.isEmpty())
            continue;
        // A repeated id keeps its first position but takes the last data: A, B, A lists A, B, with
        // A's content from the third entry.
        if (!map.contains(entry.strId))
            ids.append(entry.strId);
        map.insert(entry.strId, entry);
    }
}

} // namespace

KVIPCDeviceListInfo::KVIPCDeviceListInfo(const KVIPCDeviceListInfo &other) : QObject(nullptr)
{
    *this = other;
}

KVIPCDeviceListInfo &KVIPCDeviceListInfo::operator=(const KVIPCDeviceListInfo &o)
{
    strId = o.strId;
    strDeviceName = o.strDeviceName;
    strDomainCode = o.strDomainCode;
    strDeviceCode = o.strDeviceCode;
    strChannelCode = o.strChannelCode;
    strStreamCode = o.strStreamCode;
    return *this;
}

void KVIPCDeviceListInfo::parse(const QJsonObject &obj)
{
    // Only a text id is taken. An entry with a numeric id keeps an empty strId and is then dropped
    // by readLevel.
    readText(obj, "id", strId);
    readText(obj, "deviceName", strDeviceName);
    readText(obj, "domainCode", strDomainCode);
    readText(obj, "deviceCode", strDeviceCode);
    readText(obj, "channelCode", strChannelCode);
    readText(obj, "streamCode", strStreamCode);
}

// Same order and separator as KVServiceUrl::key(), so the text constructor of KVServiceUrl can
// take the result apart.
QString KVIPCDeviceListInfo::key() const
{
    return strDomainCode + QLatin1Char('-') + strDeviceCode + QLatin1Char('-') + strChannelCode + QLatin1Char('-') +
           strStreamCode;
}

KVCourtRoomListInfo::KVCourtRoomListInfo(const KVCourtRoomListInfo &other) : QObject(nullptr)
{
    *this = other;
}

KVCourtRoomListInfo &KVCourtRoomListInfo::operator=(const KVCourtRoomListInfo &o)
{
    strId = o.strId;
    strRoomName = o.strRoomName;
    mapDevice = o.mapDevice;
    lstDeviceId = o.lstDeviceId;
    return *this;
}

// The map finds a device by id but sorts by it; lstDeviceId holds the order in which the devices
// were sent. The two must change together.
void KVCourtRoomListInfo::parse(const QJsonObject &obj)
{
    mapDevice.clear();
    lstDeviceId.clear();
    readText(obj, "id", strId);
    readText(obj, "roomName", strRoomName);
    readLevel(obj, "deviceList", mapDevice, lstDeviceId);
}

KVCourtListInfo::KVCourtListInfo(const KVCourtListInfo &other) : QObject(nullptr)
{
    *this = other;
}

KVCourtListInfo &KVCourtListInfo::operator=(const KVCourtListInfo &o)
{
    strId = o.strId;
    strCourtName = o.strCourtName;
    mapRoom = o.mapRoom;
    lstRoomId = o.lstRoomId;
    return *this;
}

// Reading the rooms runs KVCourtRoomListInfo::parse for each of them, which in turn reads its
// devices, so one call fills the whole branch.
void KVCourtListInfo::parse(const QJsonObject &obj)
{
    mapRoom.clear();
    lstRoomId.clear();
    readText(obj, "id", strId);
    readText(obj, "courtName", strCourtName);
    readLevel(obj, "roomList", mapRoom, lstRoomId);
}

// The tree is emptied before the text is looked at, so a syntax error leaves no courts from an
// earlier answer. nDevListType keeps its old value in that case.
void KVIPCDeviceListInfoResponse::parse(const QByteArray &json)
{
    mapCourt.clear();
    lstCourtId.clear();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        // At most the first 1024 bytes of the text go into the log line.
        KV_LOG(KV_LOG_ERROR, "Parse KVIPCDeviceListInfoResponse JsToCs response(%s) error:%s",
               json.left(1024).constData(), error.errorString().toUtf8().constData());
        return;
    }
    // Valid JSON whose top level is no object gives an empty one here: no courts and no log entry.
    const QJsonObject top = doc.object();
    readInt(top, "nDevListType", nDevListType);
    readLevel(top, "courtList", mapCourt, lstCourtId);
}

// ---- data-stream form ----

QDataStream &operator<<(QDataStream &out, const KVDeviceChannelInfo &channel)
{
    // The order and widths written here are the format, and operator>> has to read exactly the
    // same sequence. The casts to qint32 fix the width independently of int.
    out << channel.strDomainCode << channel.strDeviceCode << channel.strChannelCode << channel.strChannelName
        << qint32(channel.nChannelType) << channel.fLatitude << channel.fLongitude << channel.fHeight
        << channel.strPosition << channel.strChannelToken << qint32(channel.nOnlineState);
    // The count goes ahead of the streams so the reader knows how many follow. Each stream carries
    // its own full set of codes.
    out << quint32(channel.streamList.size());
    for (const KVChannelStreamInfo &stream : channel.streamList)
        out << stream.serviceUrl.strDomainCode << stream.serviceUrl.strDeviceCode << stream.serviceUrl.strChannelCode
            << stream.serviceUrl.strStreamCode << stream.strStreamName << qint32(stream.nStreamType);
    return out;
}

QDataStream &operator>>(QDataStream &in, KVDeviceChannelInfo &channel)
{
    // Everything is read into a separate object, so input that ends early or is corrupt leaves
    // channel as it was. The caller learns of it from the stream's status.
    KVDeviceChannelInfo read;
    const auto ok = [&in] { return in.status() == QDataStream::Ok; };
    const auto text = [&](QString &out) {
        in >> out;
        return ok();
    };
    // Goes through a qint32 to match the width the writer used.
    const auto number = [&](int &out) {
        qint32 value = 0;
        in >> value;
        out = value;
        return ok();
    };
    const auto real = [&](double &out) {
        in >> out;
        return ok();
    };
    // The || chain reads from left to right and stops at the first failure, so the order of the
    // calls is the order of the fields in the stream.
    if (!text(read.strDomainCode) || !text(read.strDeviceCode) || !text(read.strChannelCode) ||
        !text(read.strChannelName) || !number(read.nChannelType) || !real(read.fLatitude) ||
        !real(read.fLongitude) || !real(read.fHeight) || !text(read.strPosition) || !text(read.strChannelToken) ||
        !number(read.nOnlineState))
        return in;
    quint32 count = 0;
    in >> count;
    if (!ok())
        return in;
    // Checked before reserve, so a corrupt count can neither request a huge allocation nor turn
    // negative in the cast to int.
    if (count > kKVChannelMaxStreams) {
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    read.streamList.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        KVChannelStreamInfo stream;
        if (!text(stream.serviceUrl.strDomainCode) || !text(stream.serviceUrl.strDeviceCode) ||
            !text(stream.serviceUrl.strChannelCode) || !text(stream.serviceUrl.strStreamCode) ||
            !text(stream.strStreamName) || !number(stream.nStreamType))
            return in;
        read.streamList.append(stream);
    }
    // Reached only after the last stream has been read without error.
    channel = read;
    return in;
}
