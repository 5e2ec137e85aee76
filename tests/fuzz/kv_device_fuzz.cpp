// Media-source records, the SDK's microphone list and window listing, the page's court device
// tree, the server configuration reply and the capture-quality notice over arbitrary texts:
// nothing crashes, streams carry their channel's codes, a window listing stays within its cap
// and leaves the excluded window out, every listed id of the tree is a key of its map, listed
// once and never empty.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Jurisline/Model/KVDeviceInfo.h"
#include "Jurisline/Model/KVServerCfgInfo.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

// The SDK's log is all the readers need of the SDK here: a sink that drops the line.
CKvPlayerSdk *CKvPlayerSdk::instance()
{
    alignas(CKvPlayerSdk) static unsigned char storage[sizeof(CKvPlayerSdk)];
    return reinterpret_cast<CKvPlayerSdk *>(storage);
}
void CKvPlayerSdk::QvfLog(LOG_TYPE, LOG_LEVEL, const char *, ...) {}
// The microphone list answers the input being run.
static std::string g_micList;
std::string CKvPlayerSdk::GetMicList()
{
    return g_micList;
}
int currentPlaySession()
{
    return 1;
}

// Qt 5.15's JSON parser itself loses a few blocks on some malformed texts (see kv_reply_fuzz).
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

template <class Map>
void checkLevel(const Map &map, const QList<QString> &ids)
{
    check(QSet<QString>(ids.begin(), ids.end()).size() == ids.size());
    check(ids.size() == map.size());
    for (const QString &id : ids)
        check(!id.isEmpty() && map.contains(id));
}

void readRecords(const QJsonObject &o)
{
    KVDeviceInfo device;
    device.parse(o);
    for (const KVDeviceChannelInfo &c : device.channelList) {
        for (const KVChannelStreamInfo &s : c.streamList)
            check(s.serviceUrl.strDomainCode == c.strDomainCode && s.serviceUrl.strChannelCode == c.strChannelCode);
        c.streamKey(-1);
        c.streamKey(c.streamList.size());
    }
    KVServiceUrl url(o);
    const KVServiceUrl back(url.key());
    if (!url.key().contains(QLatin1Char('-')) || url.key().count(QLatin1Char('-')) == 3)
        check(!(back < url) && !(url < back));
    KVWindowInfo window;
    window.parse(o);
    KVCaptureDevice mic;
    mic.parse(o);
    KVSupportedDeviceType type;
    type.parse(o);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<int>(size));
    // The server configuration reply only adds or replaces names; the capture-quality notice.
    KVServerCfgInfo *cfg = KVServerCfgInfo::instance();
    cfg->clear();
    cfg->setParam(QStringLiteral("kept"), QStringLiteral("1"));
    cfg->parseReply(text);
    check(cfg->param(QStringLiteral("kept")) == QStringLiteral("1") || cfg->param(QStringLiteral("kept")).isEmpty());
    KVCaptureQosNotify qos;
    qos.parse(text);

    // The microphone list is either kept or holds one record per element of "deviceList".
    g_micList.assign(text.constData(), size_t(text.size()));
    QList<KVCaptureDevice> mics;
    mics.append(KVCaptureDevice());
    mics.first().nID = 42;
    KVCaptureDevice::parseDeviceList(mics);
    const QJsonValue listed = QJsonDocument::fromJson(text).object().value(QLatin1String("deviceList"));
    if (listed.isArray())
        check(mics.size() == listed.toArray().size());
    else
        check(mics.size() == 1 && mics.first().nID == 42);

    // A window listing: within the cap, never the excluded window, each kept entry an element
    // of the listing; the snapshot sizes read from any name.
    constexpr quint32 kExcluded = 7;
    QStringList files;
    const QList<KVWindowInfo> windows = KVWindowInfo::parseWindowList(text, kExcluded, &files);
    const QJsonValue listing = QJsonDocument::fromJson(text).object().value(QLatin1String("windowsList"));
    check(windows.size() <= KVWindowInfo::kMaxWindows);
    check(windows.isEmpty() || (listing.isArray() && windows.size() <= listing.toArray().size()));
    check(files.size() <= (listing.isArray() ? listing.toArray().size() : 0));
    for (const KVWindowInfo &window : windows) {
        check(window.nHwnd != kExcluded);
        check(window.strFilename.isEmpty() || files.contains(window.strFilename));
        KVWindowInfo::snapshotSizeOf(window.strFilename);
    }
    KVWindowInfo::snapshotSizeOf(QString::fromUtf8(text));

    KVIPCDeviceListInfoResponse tree;
    tree.parse(text);
    checkLevel(tree.mapCourt, tree.lstCourtId);
    for (const KVCourtListInfo &court : tree.mapCourt) {
        checkLevel(court.mapRoom, court.lstRoomId);
        for (const KVCourtRoomListInfo &room : court.mapRoom) {
            checkLevel(room.mapDevice, room.lstDeviceId);
            for (const KVIPCDeviceListInfo &d : room.mapDevice)
                check(d.key().count(QLatin1Char('-')) >= 3);
        }
    }

    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (doc.isObject()) {
        readRecords(doc.object());
        for (const QJsonValue &v : doc.object())
            if (v.isArray())
                for (const QJsonValue &e : v.toArray())
                    readRecords(e.toObject());
    }
    return 0;
}
