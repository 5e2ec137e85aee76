// The integration server's IP-camera answers over arbitrary texts: the first byte picks the
// reader (device, channel, add, delete, parameter, type, recording, group, group channel and
// storage answers), the rest is the answer. Nothing crashes; lists stay within their cap and
// hold at most one record per element; streams carry their channel's codes; an answer that is
// no JSON object leaves the result code -1; following the groups' child lists always ends.
#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Jurisline/Model/HTTP_JSON/KVIPCManagerInterface.h"
#include "Jurisline/Model/HTTP_JSON/KVIPCStorage.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

// The SDK's log is all the readers need of the SDK here: a sink that drops the line.
CKvPlayerSdk *CKvPlayerSdk::instance()
{
    alignas(CKvPlayerSdk) static unsigned char storage[sizeof(CKvPlayerSdk)];
    return reinterpret_cast<CKvPlayerSdk *>(storage);
}
void CKvPlayerSdk::QvfLog(LOG_TYPE, LOG_LEVEL, const char *, ...) {}
// The device records' unit also reads the SDK's microphone list; no reader here asks for it.
std::string CKvPlayerSdk::GetMicList()
{
    return std::string();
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

int arraySize(const QJsonDocument &doc, const char *key)
{
    const QJsonValue v = doc.object().value(QLatin1String(key));
    return v.isArray() ? v.toArray().size() : 0;
}

template <class List>
void checkList(const List &list, const QJsonDocument &doc, const char *key)
{
    check(list.size() <= kKVIPCListMaxElements);
    check(list.size() <= arraySize(doc, key));
}

void checkStreams(const QList<KVDeviceChannelInfo> &channels)
{
    for (const KVDeviceChannelInfo &c : channels)
        for (const KVChannelStreamInfo &s : c.streamList)
            check(s.serviceUrl.strDomainCode == c.strDomainCode && s.serviceUrl.strDeviceCode == c.strDeviceCode &&
                  s.serviceUrl.strChannelCode == c.strChannelCode);
}

// Every walk down the child lists ends: no code is met again on its own path.
void checkGroupTree(const QList<KVIPCGroupInfo> &groups)
{
    QHash<QString, QStringList> children;
    for (const KVIPCGroupInfo &g : groups)
        if (!g.lstChildCodes.isEmpty())
            children.insert(g.groupCode, g.lstChildCodes);
    // 0 unseen, 1 on the path, 2 done.
    QHash<QString, int> state;
    for (auto root = children.cbegin(); root != children.cend(); ++root) {
        if (state.value(root.key()) == 2)
            continue;
        QList<QPair<QString, int>> path{{root.key(), 0}};
        state[root.key()] = 1;
        while (!path.isEmpty()) {
            const QString code = path.last().first;
            const QStringList kids = children.value(code);
            if (path.last().second < kids.size()) {
                const QString kid = kids.at(path.last().second++);
                const int s = state.value(kid);
                check(s != 1);
                if (s == 0) {
                    state[kid] = 1;
                    path.append({kid, 0});
                }
                continue;
            }
            state[code] = 2;
            path.removeLast();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65537)
        return 0;
    const int selector = data[0] % 14;
    const QByteArray text(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    int resultCode = -1;
    switch (selector) {
    case 0: {
        KVIPCDeviceListResponse r;
        r.parse(text);
        checkList(r.deviceList, doc, "deviceList");
        for (const KVDeviceInfo &d : r.deviceList)
            checkStreams(d.channelList);
        resultCode = r.nResultCode;
        break;
    }
    case 1: {
        KVIPCChannelListResponse r;
        r.parse(text);
        checkList(r.lstChannel, doc, "lstChannel");
        checkStreams(r.lstChannel);
        resultCode = r.nResultCode;
        break;
    }
    case 2: {
        KVIPCDeviceAddResponse r;
        r.device.strDomainCode = QStringLiteral("dom");
        r.parse(text);
        check(r.device.strDomainCode == QStringLiteral("dom"));
        check(r.device.channelList.size() <= kKVIPCListMaxElements);
        checkStreams(r.device.channelList);
        resultCode = r.nResultCode;
        break;
    }
    case 3: {
        KVIPCDeviceDelResponse r;
        r.parse(text);
        resultCode = r.nResultCode;
        break;
    }
    case 4: {
        KVIPCDeviceParamResponse r;
        r.device.strDeviceCode = QStringLiteral("d1");
        r.parse(text);
        checkStreams(r.device.channelList);
        resultCode = r.nResultCode;
        break;
    }
    case 5: {
        KVIPCDeviceParamModResponse r;
        r.parse(text);
        resultCode = r.nResultCode;
        break;
    }
    case 6: {
        KVIPCChannelBasicParamModResponse r;
        r.parse(text);
        resultCode = r.nResultCode;
        break;
    }
    case 7: {
        KVIPCSupportDeviceTypeResponse r;
        r.parse(text);
        checkList(r.supportedDeviceTypeList, doc, "supportedDeviceTypeList");
        resultCode = r.nResultCode;
        break;
    }
    case 8: {
        KVIPCRecordStatusResponse r;
        r.parse(text);
        resultCode = r.nResultCode;
        break;
    }
    case 9: {
        KVIPCRecordingListResponse r;
        r.parse(text);
        checkList(r.recordingMap, doc, "recordingList");
        resultCode = r.nResultCode;
        break;
    }
    case 10: {
        KVIPCGroupListResponse r;
        r.parse(text);
        checkList(r.groupList, doc, "groupList");
        checkGroupTree(r.groupList);
        for (const KVIPCGroupInfo &g : r.groupList) {
            check(g.domainCode == r.strDomainCode);
            check(!g.lstChildCodes.contains(g.groupCode));
        }
        resultCode = r.nResultCode;
        break;
    }
    case 11: {
        KVIPCGroupChannelListResponse r;
        r.parse(text);
        checkList(r.channelList, doc, "channelList");
        checkStreams(r.channelList);
        resultCode = r.nResultCode;
        break;
    }
    case 12: {
        const KVIPCStartStorageRsp r(text);
        resultCode = r.nResultCode;
        break;
    }
    default: {
        const KVIPCStopStorageRsp r(text);
        resultCode = r.nResultCode;
        break;
    }
    }
    if (!doc.isObject())
        check(resultCode == -1);
    return 0;
}
