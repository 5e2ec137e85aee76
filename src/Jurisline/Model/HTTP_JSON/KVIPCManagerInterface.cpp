/*
 * Builds the addresses and JSON bodies of the device, channel, group and recording calls and reads
 * their JSON replies into typed fields; nothing here sends. A request is filled by its user,
 * copied by way of assignment and turned into a body by toJson, which appends to the caller's
 * buffer. A reply's parse takes the text within a size limit, reads the common result and then the
 * call's own fields, with list lengths cut by cappedCount. The group reply does more: it turns
 * parent codes into child lists and uses components to leave out loops.
 */
#include "Jurisline/Model/HTTP_JSON/KVIPCManagerInterface.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/SDK/KVSdkText.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVector>

#include <utility>

// ---- addresses ----

QUrl KVIPCRequestUrl::qelPath(const char *name)
{
    // The server part is read from KVMineInfo on every call, so a changed address takes effect
    // with the next URL built and none has to be refreshed. name is taken as Latin-1, which the
    // plain ASCII names below satisfy.
    return QUrl(KVMineInfo::instance()->qelHttpUrl() + QLatin1String("/qel/httpjson/") + QLatin1String(name),
                QUrl::TolerantMode);
}

QUrl KVIPCRequestUrl::setVideoChannelBasicParam() { return qelPath("set_videochannel_basic_param"); }
QUrl KVIPCRequestUrl::channelListByName() { return qelPath("get_channel_list_by_name"); }
QUrl KVIPCRequestUrl::addDevice() { return qelPath("add_device"); }
QUrl KVIPCRequestUrl::delDevice() { return qelPath("del_device"); }
QUrl KVIPCRequestUrl::domainDeviceList() { return qelPath("get_domain_device_list"); }
QUrl KVIPCRequestUrl::setDeviceParam() { return qelPath("set_device_param"); }
QUrl KVIPCRequestUrl::getDeviceParam() { return qelPath("get_device_param"); }
QUrl KVIPCRequestUrl::channelByGroup() { return qelPath("get_channel_by_group_ex"); }
QUrl KVIPCRequestUrl::groupList() { return qelPath("get_grouplist"); }
QUrl KVIPCRequestUrl::recordingStatus() { return qelPath("get_recording_status"); }
QUrl KVIPCRequestUrl::recordingDeviceList() { return qelPath("get_recording_device_list"); }
QUrl KVIPCRequestUrl::deviceTypeList() { return qelPath("get_device_type_list"); }

// ---- shared helpers ----

void KVIPCJson::appendBody(QByteArray &json, const QJsonObject &body)
{
    // Appends, so the buffer must come in empty if the body is to be the whole text. QJsonObject
    // keeps its keys sorted, which is why the order of the initialiser lists in the toJson methods
    // has no effect on the bytes produced.
    json.append(QJsonDocument(body).toJson(QJsonDocument::Indented));
}

int KVIPCJson::cappedCount(const QJsonArray &array, const char *what)
{
    // Bounds the work and memory a long reply can cost. Callers loop up to this count, not to
    // array.size(), and so keep the elements at the front: were the cap 100, an array of 130 would
    // give 100 and a warning that names 30 left out.
    const int count = qMin(array.size(), kKVIPCListMaxElements);
    if (count < array.size())
        KV_LOG(KV_LOG_WARNING, "%s: %d elements read, %d beyond the cap left out", what, count, array.size() - count);
    return count;
}

namespace {

using KVIPCJson::appendBody;
using KVIPCJson::cappedCount;

void readDouble(const QJsonObject &obj, const char *key, double &out)
{
    // A missing key or a value that is not a number leaves out as it was, so the caller's preset
    // stands. A number written as a JSON string counts as not a number.
    const QJsonValue v = obj.value(QLatin1String(key));
    if (v.isDouble())
        out = v.toDouble();
}

// The array under key, or an empty one for a missing key or another type.
bool arrayOf(const QJsonObject &obj, const char *key, QJsonArray &out)
{
    // out is written only on success; it ends up empty otherwise because the callers pass a fresh
    // array. Most of them return on false, so their own list must already be in the state they
    // want by then.
    const QJsonValue v = obj.value(QLatin1String(key));
    if (!v.isArray())
        return false;
    out = v.toArray();
    return true;
}

QJsonObject serviceUrlObject(const KVServiceUrl &url)
{
    QJsonObject obj;
    url.toJson(obj);
    return obj;
}

// Strongly connected components of a graph given as adjacency lists (iterative, so a chain of
// the list cap does not exhaust the stack). Returns each node's component number.
QVector<int> components(const QVector<QVector<int>> &adj)
{
    // Tarjan's algorithm: index is the order of first visit, low the smallest index known to be
    // reachable from the node, and stack holds the visited nodes whose component is still open.
    // With edges 0 -> 1, 1 -> 0 and 2 -> 0, nodes 0 and 1 get component 0 and node 2 gets
    // component 1. Every edge must lead to a valid position in adj, as nothing checks it.
    const int n = adj.size();
    QVector<int> index(n, -1), low(n, 0), comp(n, -1);
    QVector<bool> onStack(n, false);
    QVector<int> stack;
    QVector<QPair<int, int>> calls; // node, next edge
    int counter = 0;
    int compCount = 0;
    for (int root = 0; root < n; ++root) {
        if (index[root] != -1)
            continue;
        index[root] = low[root] = counter++;
        stack.append(root);
        onStack[root] = true;
        calls.append(qMakePair(root, 0));
        while (!calls.isEmpty()) {
            // Node and edge are copied out, not held by reference, because the append to calls
            // further down may move its elements.
            const int u = calls.last().first;
            const int edge = calls.last().second;
            if (edge < adj[u].size()) {
                // Moved on before the descent, so that u resumes at its next edge once it is on
                // top again; otherwise it would look at the same edge twice.
                ++calls.last().second;
                const int w = adj[u][edge];
                if (index[w] == -1) {
                    index[w] = low[w] = counter++;
                    stack.append(w);
                    onStack[w] = true;
                    calls.append(qMakePair(w, 0));
                } else if (onStack[w]) {
                    // Only a node still on stack can share u's component. One that has left it
                    // belongs to a finished component and must not lower low[u], or separate
                    // components would run together.
                    low[u] = qMin(low[u], index[w]);
                }
                continue;
            }
            // Nothing reached from u leads to an open node visited before it, so u and all that
            // lies above it on stack form one complete component.
            if (low[u] == index[u]) {
                int w;
                do {
                    w = stack.takeLast();
                    onStack[w] = false;
                    comp[w] = compCount;
                } while (w != u);
                ++compCount;
            }
            calls.removeLast();
            // Stands for the step after a recursive call returns: the calling node takes over the
            // lowest index its child reached. calls is empty here only when the root itself has
            // just finished.
            if (!calls.isEmpty())
                low[calls.last().first] = qMin(low[calls.last().first], low[u]);
        }
    }
    return comp;
}

// Request copies: the base fields (session included) and then the class's own by assignment.
template <class Request>
void copyInto(Request &self, const Request &other, QObject *parent)
{
    // The copy belongs to the parent passed in, not to the parent of other; with a null parent
    // nothing owns it and the caller has to delete it.
    self.setParent(parent);
    self = other;
}

} // namespace

// ---- requests ----

KVIPCDeviceListRequest::KVIPCDeviceListRequest(const KVIPCDeviceListRequest &other, QObject *parent)
    : KVCommonRequest(other)
{
    // The initialiser list copies the base alone; the class's own fields are filled by this
    // assignment. That makes operator= the one place that lists what a copy carries: a field added
    // to the class but not there would be missing from every copy. The other request classes with
    // a copy constructor follow the same scheme.
    copyInto(*this, other, parent);
}

KVIPCDeviceListRequest &KVIPCDeviceListRequest::operator=(const KVIPCDeviceListRequest &other)
{
    // A hand-written operator= does not assign the base by itself. Without this call an assigned
    // request would keep its old common fields, the session among them.
    KVCommonRequest::operator=(other);
    strDomainCode = other.strDomainCode;
    nPage = other.nPage;
    nSize = other.nSize;
    return *this;
}

void KVIPCDeviceListRequest::toJson(QByteArray &json)
{
    appendBody(json, {{QStringLiteral("nPage"), nPage},
                      {QStringLiteral("nSize"), nSize},
                      {QStringLiteral("strDomainCode"), strDomainCode}});
}

KVIPCChannelListRequest::KVIPCChannelListRequest(const KVIPCChannelListRequest &other, QObject *parent)
    : KVCommonRequest(other)
{
    copyInto(*this, other, parent);
}

KVIPCChannelListRequest &KVIPCChannelListRequest::operator=(const KVIPCChannelListRequest &other)
{
    KVCommonRequest::operator=(other);
    strDomainCode = other.strDomainCode;
    strName = other.strName;
    nPage = other.nPage;
    nSize = other.nSize;
    nOrderByID = other.nOrderByID;
    nAscOrDesc = other.nAscOrDesc;
    return *this;
}

void KVIPCChannelListRequest::toJson(QByteArray &json)
{
    appendBody(json, {{QStringLiteral("strDomainCode"), strDomainCode},
                      {QStringLiteral("strName"), strName},
                      {QStringLiteral("nPage"), nPage},
                      {QStringLiteral("nSize"), nSize},
                      {QStringLiteral("nOrderByID"), nOrderByID},
                      {QStringLiteral("nAscOrDesc"), nAscOrDesc}});
}

KVIPCDeviceAddRequest::KVIPCDeviceAddRequest(const KVIPCDeviceAddRequest &other, QObject *parent)
    : KVCommonRequest(other)
{
    copyInto(*this, other, parent);
}

KVIPCDeviceAddRequest &KVIPCDeviceAddRequest::operator=(const KVIPCDeviceAddRequest &other)
{
    KVCommonRequest::operator=(other);
    strDomainCode = other.strDomainCode;
    strIP = other.strIP;
    nPort = other.nPort;
    strDeviceName = other.strDeviceName;
    nDeviceType = other.nDeviceType;
    strDeviceUser = other.strDeviceUser;
    strDevicePassword = other.strDevicePassword;
    nInGroup = other.nInGroup;
    strPlatIP = other.strPlatIP;
    strDeviceID = other.strDeviceID;
    nChannelNum = other.nChannelNum;
    return *this;
}

void KVIPCDeviceAddRequest::toJson(QByteArray &json)
{
    // strDevicePassword enters the body exactly as the field holds it, so a log line that shows
    // this text has to pass it through kvMaskSecrets first.
    appendBody(json, {{QStringLiteral("strDomainCode"), strDomainCode},
                      {QStringLiteral("strIP"), strIP},
                      {QStringLiteral("nPort"), nPort},
                      {QStringLiteral("strDeviceName"), strDeviceName},
                      {QStringLiteral("nDeviceType"), nDeviceType},
                      {QStringLiteral("strDeviceUser"), strDeviceUser},
                      {QStringLiteral("strDevicePassword"), strDevicePassword},
                      {QStringLiteral("nInGroup"), nInGroup},
                      {QStringLiteral("strPlatIP"), strPlatIP},
                      {QStringLiteral("strDeviceID"), strDeviceID},
                      {QStringLiteral("nChannelNum"), nChannelNum}});
}

KVIPCDeviceDelRequest::KVIPCDeviceDelRequest(const KVIPCDeviceDelRequest &other, QObject *parent)
    : KVCommonRequest(other)
{
    copyInto(*this, other, parent);
}

KVIPCDeviceDelRequest &KVIPCDeviceDelRequest::operator=(const KVIPCDeviceDelRequest &other)
{
    KVCommonRequest::operator=(other);
    strDomainCode = other.strDomainCode;
    strDeviceCode = other.strDeviceCode;
    unDataDelete = other.unDataDelete;
    return *this;
}

void KVIPCDeviceDelRequest::toJson(QByteArray &json)
{
    appendBody(json, {{QStringLiteral("strDomainCode"), strDomainCode},
                      {QStringLiteral("strDeviceCode"), strDeviceCode},
                      {QStringLiteral("unDataDelete"), unDataDelete}});
}

KVIPCDeviceParamRequest::KVIPCDeviceParamRequest(const KVIPCDeviceParamRequest &other, QObject *parent)
    : KVCommonRequest(other)
{
    copyInto(*this, other, parent);
}

KVIPCDeviceParamRequest &KVIPCDeviceParamRequest::operator=(const KVIPCDeviceParamRequest &other)
{
    KVCommonRequest::operator=(other);
    device = other.device;
    return *this;
}

void KVIPCDeviceParamRequest::toJson(QByteArray &json)
{
    // The request holds a whole KVDeviceInfo, but only the two codes that pick out the device are
    // sent; the other fields may stay unset.
    appendBody(json, {{QStringLiteral("strDomainCode"), device.strDomainCode},
                      {QStringLiteral("strDeviceCode"), device.strDeviceCode}});
}

KVIPCDeviceParamModRequest::KVIPCDeviceParamModRequest(const KVIPCDeviceParamModRequest &other, QObject *parent)
    : KVCommonRequest(other)
{
    copyInto(*this, other, parent);
}

KVIPCDeviceParamModRequest &KVIPCDeviceParamModRequest::operator=(const KVIPCDeviceParamModRequest &other)
{
    KVCommonRequest::operator=(other);
    device = other.device;
    return *this;
}

// Six values of device go out. A change to another field of the KVDeviceInfo does not leave the
// client through this request.
void KVIPCDeviceParamModRequest::toJson(QByteArray &json)
{
    // Device replies fill nDevFormType from "nDevFormType"; the server takes it as "nVideoFormat".
    appendBody(json, {{QStringLiteral("strDomainCode"), device.strDomainCode},
                      {QStringLiteral("strDeviceCode"), device.strDeviceCode},
                      {QStringLiteral("strDeviceName"), device.strDeviceName},
                      {QStringLiteral("strSIPDomainCode"), device.strSIPDomainCode},
                      {QStringLiteral("nTransferProtocolType"), device.nTransferProtocolType},
                      {QStringLiteral("nVideoFormat"), device.nDevFormType}});
}

KVIPCChannelBasicParamModRequest::KVIPCChannelBasicParamModRequest(const KVIPCChannelBasicParamModRequest &other,
                                                                   QObject *parent)
    : KVCommonRequest(other)
{
    copyInto(*this, other, parent);
}

KVIPCChannelBasicParamModRequest &
KVIPCChannelBasicParamModRequest::operator=(const KVIPCChannelBasicParamModRequest &other)
{
    KVCommonRequest::operator=(other);
    channel = other.channel;
    return *this;
}

void KVIPCChannelBasicParamModRequest::toJson(QByteArray &json)
{
    // Sends what channel holds for every field listed, edited or not, since the request keeps no
    // record of changes. To alter one value, start from a copy of the current channel; a field
    // left unset goes out with whatever value it has.
    appendBody(json, {{QStringLiteral("strDomainCode"), channel.strDomainCode},
                      {QStringLiteral("strChannelCode"), channel.strChannelCode},
                      {QStringLiteral("strChannelName"), channel.strChannelName},
                      {QStringLiteral("strPosition"), channel.strPosition},
                      {QStringLiteral("nChannelType"), channel.nChannelType},
                      {QStringLiteral("strChannelToken"), channel.strChannelToken},
                      {QStringLiteral("fLatitude"), channel.fLatitude},
                      {QStringLiteral("fLongitude"), channel.fLongitude},
                      {QStringLiteral("fHeight"), channel.fHeight}});
}

void KVIPCSupportDeviceTypeRequest::toJson(QByteArray &json)
{
    // The call has no arguments, yet its body is a JSON object without members and not an empty
    // text.
    appendBody(json, QJsonObject());
}

KVIPCRecordStatusRequest::KVIPCRecordStatusRequest(const KVIPCRecordStatusRequest &other, QObject *parent)
    : KVCommonRequest(other)
{
    copyInto(*this, other, parent);
}

KVIPCRecordStatusRequest &KVIPCRecordStatusRequest::operator=(const KVIPCRecordStatusRequest &other)
{
    KVCommonRequest::operator=(other);
    serviceUrl = other.serviceUrl;
    return *this;
}

void KVIPCRecordStatusRequest::toJson(QByteArray &json)
{
    // The address goes in as a nested object whose keys KVServiceUrl::toJson chooses.
    // KVIPCRecordingListResponse reads an object under the same key back through KVServiceUrl's
    // constructor, so the two forms have to stay in step.
    appendBody(json, {{QStringLiteral("serviceUrl"), serviceUrlObject(serviceUrl)}});
}

void KVIPCRecordingListRequest::toJson(QByteArray &json)
{
    appendBody(json, QJsonObject());
}

KVIPCGroupListRequest::KVIPCGroupListRequest(const KVIPCGroupListRequest &other, QObject *parent)
    : KVCommonRequest(other)
{
    copyInto(*this, other, parent);
}

KVIPCGroupListRequest &KVIPCGroupListRequest::operator=(const KVIPCGroupListRequest &other)
{
    KVCommonRequest::operator=(other);
    domainCode = other.domainCode;
    return *this;
}

void KVIPCGroupListRequest::toJson(QByteArray &json)
{
    // The two group requests write domainCode and groupCode without the "str" prefix that the
    // device and channel requests use. The keys are part of the wire format: bringing them into
    // line with the others would change what the server receives.
    appendBody(json, {{QStringLiteral("domainCode"), domainCode}});
}

KVIPCGroupChannelListRequest::KVIPCGroupChannelListRequest(const KVIPCGroupChannelListRequest &other,
                                                           QObject *parent)
    : KVCommonRequest(other)
{
    copyInto(*this, other, parent);
}

KVIPCGroupChannelListRequest &KVIPCGroupChannelListRequest::operator=(const KVIPCGroupChannelListRequest &other)
{
    KVCommonRequest::operator=(other);
    domainCode = other.domainCode;
    groupCode = other.groupCode;
    nPage = other.nPage;
    nSize = other.nSize;
    return *this;
}

void KVIPCGroupChannelListRequest::toJson(QByteArray &json)
{
    appendBody(json, {{QStringLiteral("domainCode"), domainCode},
                      {QStringLiteral("groupCode"), groupCode},
                      {QStringLiteral("nPage"), nPage},
                      {QStringLiteral("nSize"), nSize}});
}

// ---- replies ----

void KVIPCDeviceListResponse::parse(const QByteArray &json)
{
    // The macro declares top and may leave the method, in which case none of the lines below run
    // and the fields they set keep their earlier values. This holds for every parse here.
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse domain device list get response", kKVIPCReplyMaxBytes);
    parseResult(top);
    // Reset before the read, so that no total from an earlier parse survives in a response object
    // used twice.
    nTotalSize = 0;
    kvReadInt(top, QLatin1String("nTotalSize"), nTotalSize);
    // Emptied before the array is looked up: a reply without deviceList then gives an empty list
    // and not the devices of the reply before.
    deviceList.clear();
    QJsonArray array;
    if (!arrayOf(top, "deviceList", array))
        return;
    const int count = cappedCount(array, "domain device list");
    deviceList.reserve(count);
    KVDeviceInfo device;
    for (int i = 0; i < count; ++i) {
        // One scratch object serves the whole loop, so it has to be cleared each round or a field
        // missing from one element would show the value of the element before. An element that is
        // not an object becomes an empty one and still adds an entry.
        device.clear();
        device.parse(array.at(i).toObject());
        deviceList.append(device);
    }
}

void KVIPCChannelListResponse::parse(const QByteArray &json)
{
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse channel list get by name response", kKVIPCReplyMaxBytes);
    parseResult(top);
    nTotalSize = 0;
    kvReadInt(top, QLatin1String("nTotalSize"), nTotalSize);
    lstChannel.clear();
    QJsonArray array;
    if (!arrayOf(top, "lstChannel", array))
        return;
    const int count = cappedCount(array, "channel list by name");
    lstChannel.reserve(count);
    KVDeviceChannelInfo channel;
    KVChannelStreamInfo stream;
    for (int i = 0; i < count; ++i) {
        const QJsonObject obj = array.at(i).toObject();
        channel.clear();
        // The fields are read one by one and not with KVDeviceChannelInfo::parse, which the other
        // channel replies use. This reply names its codes domainCode, deviceCode and channelCode,
        // and its streams sit under lstStream.
        kvReadText(obj, QLatin1String("domainCode"), channel.strDomainCode);
        kvReadText(obj, QLatin1String("deviceCode"), channel.strDeviceCode);
        kvReadText(obj, QLatin1String("channelCode"), channel.strChannelCode);
        kvReadText(obj, QLatin1String("channelName"), channel.strChannelName);
        kvReadInt(obj, QLatin1String("nOnlineState"), channel.nOnlineState);
        readDouble(obj, "fLatitude", channel.fLatitude);
        readDouble(obj, "fLongitude", channel.fLongitude);
        QJsonArray streams;
        if (arrayOf(obj, "lstStream", streams)) {
            // The cap applies to each channel's streams separately, on top of the cap on the
            // channels themselves.
            const int streamCount = cappedCount(streams, "channel list streams");
            for (int s = 0; s < streamCount; ++s) {
                const QJsonObject so = streams.at(s).toObject();
                stream.clear();
                // The stream elements bring only their own code and name. The channel's three
                // codes are copied in to complete the address, so they must have been read before
                // this loop.
                stream.serviceUrl.strDomainCode = channel.strDomainCode;
                stream.serviceUrl.strDeviceCode = channel.strDeviceCode;
                stream.serviceUrl.strChannelCode = channel.strChannelCode;
                kvReadText(so, QLatin1String("streamCode"), stream.serviceUrl.strStreamCode);
                kvReadText(so, QLatin1String("streamName"), stream.strStreamName);
                // Streams add up in the scratch channel, so the clear at the head of the outer
                // loop has to leave streamList empty, or a channel would also carry the streams of
                // those before it.
                channel.streamList.append(stream);
            }
        }
        lstChannel.append(channel);
    }
}

KVIPCDeviceAddResponse::KVIPCDeviceAddResponse(QObject *parent) : KVCommonResponse(parent)
{
    // Gives device a defined start, because parse fills only part of it: two texts, the online
    // state and the channel list. All else in device stays as it was before the call, and a reply
    // without briefDevice leaves the whole of it alone.
    device.clear();
}

void KVIPCDeviceAddResponse::parse(const QByteArray &json)
{
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse device info add response", kKVIPCReplyMaxBytes);
    parseResult(top);
    kvReadText(top, QLatin1String("strGroupCode"), strGroupCode);
    const QJsonValue brief = top.value(QLatin1String("briefDevice"));
    if (!brief.isObject())
        return;
    const QJsonObject obj = brief.toObject();
    kvReadText(obj, QLatin1String("strDeviceCode"), device.strDeviceCode);
    kvReadText(obj, QLatin1String("strDeviceName"), device.strDeviceName);
    kvReadInt(obj, QLatin1String("nOnlineState"), device.nOnlineState);
    device.channelList.clear();
    QJsonArray array;
    if (!arrayOf(obj, "channelList", array))
        return;
    const int count = cappedCount(array, "added device channels");
    device.channelList.reserve(count);
    KVDeviceChannelInfo channel;
    for (int i = 0; i < count; ++i) {
        channel.clear();
        // Preset from the device before the element is parsed, so that values the element brings
        // itself are written last and win. The device's code and state must therefore be read
        // first. Its domain code is not taken from the reply: the channels get the one device held
        // when parse began.
        channel.strDomainCode = device.strDomainCode;
        channel.strDeviceCode = device.strDeviceCode;
        channel.nOnlineState = device.nOnlineState;
        channel.parse(array.at(i).toObject());
        device.channelList.append(channel);
    }
}

void KVIPCDeviceDelResponse::parse(const QByteArray &json)
{
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse device info del response", kKVIPCReplyMaxBytes);
    // Nothing beyond the common result is taken from this reply, so success or failure is all a
    // caller learns from it. The two replies to parameter changes work the same way.
    parseResult(top);
}

void KVIPCDeviceParamResponse::parse(const QByteArray &json)
{
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse device para get response", kKVIPCReplyMaxBytes);
    parseResult(top);
    // The device's fields lie at the top level beside the result and not in an object of their
    // own, hence the same object is read twice.
    device.parse(top);
}

void KVIPCDeviceParamModResponse::parse(const QByteArray &json)
{
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse device para set response", kKVIPCReplyMaxBytes);
    parseResult(top);
}

void KVIPCChannelBasicParamModResponse::parse(const QByteArray &json)
{
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse video channel basic para set response", kKVIPCReplyMaxBytes);
    parseResult(top);
}

void KVIPCSupportDeviceTypeResponse::parse(const QByteArray &json)
{
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse support device type get response", kKVIPCReplyMaxBytes);
    parseResult(top);
    supportedDeviceTypeList.clear();
    QJsonArray array;
    if (!arrayOf(top, "supportedDeviceTypeList", array))
        return;
    const int count = cappedCount(array, "supported device types");
    supportedDeviceTypeList.reserve(count);
    KVSupportedDeviceType type;
    for (int i = 0; i < count; ++i) {
        // A fresh value takes the place of the clear() used for the other scratch objects, with
        // the same purpose: nothing of the previous type may carry over.
        type = KVSupportedDeviceType();
        type.parse(array.at(i).toObject());
        supportedDeviceTypeList.append(type);
    }
}

void KVIPCRecordStatusResponse::parse(const QByteArray &json)
{
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse recording status get response", kKVIPCReplyMaxBytes);
    parseResult(top);
    // All three go back to 0 together, so a reply that names only some of them is not mixed with
    // the status read before. The JSON keys carry the "m_" prefix too, so renaming a member must
    // leave its key alone.
    m_nIsRecording = m_nRecordID = m_nRecordType = 0;
    kvReadInt(top, QLatin1String("m_nIsRecording"), m_nIsRecording);
    kvReadInt(top, QLatin1String("m_nRecordID"), m_nRecordID);
    kvReadInt(top, QLatin1String("m_nRecordType"), m_nRecordType);
}

void KVIPCRecordingListResponse::parse(const QByteArray &json)
{
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse recording device list get response", kKVIPCReplyMaxBytes);
    parseResult(top);
    recordingMap.clear();
    QJsonArray array;
    if (!arrayOf(top, "recordingList", array))
        return;
    const int count = cappedCount(array, "recording device list");
    for (int i = 0; i < count; ++i) {
        const QJsonObject obj = array.at(i).toObject();
        const QJsonValue url = obj.value(QLatin1String("serviceUrl"));
        // The address is the map's key, so an element without one has nowhere to go and is passed
        // over. It still counts towards the cap.
        if (!url.isObject())
            continue;
        // A new entry starts as (-1, -1); a later element of one address overwrites what it has.
        KVStreamRecordInfo &record = recordingMap[KVServiceUrl(url.toObject())];
        kvReadInt(obj, QLatin1String("nRecordID"), record.nRecordID);
        kvReadInt(obj, QLatin1String("nRecordType"), record.nRecordType);
    }
}

void KVIPCGroupListResponse::parse(const QByteArray &json)
{
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse channel group list response", kKVIPCReplyMaxBytes);
    parseResult(top);
    // Read before the groups, because every group is given this code and the loop compares parent
    // codes with it. Without an sDomain object the code already held by the response is used.
    const QJsonValue domain = top.value(QLatin1String("sDomain"));
    if (domain.isObject())
        kvReadText(domain.toObject(), QLatin1String("domainCode"), strDomainCode);
    QJsonArray array;
    if (!arrayOf(top, "groupList", array))
        return;
    // Cleared only once the array is known to be there: unlike the other list replies, one without
    // groupList leaves the groups of an earlier parse in place.
    groupList.clear();
    const int count = cappedCount(array, "channel group list");
    groupList.reserve(count);

    // Every code met, as a node; the links child -> parent in reply order.
    QHash<QString, int> node;
    auto nodeOf = [&node](const QString &code) {
        // Numbers the codes 0, 1, 2 and so on as they are first met and gives a known code its old
        // number. The numbers have no gaps, which lets adj, comp and codeOf be plain vectors
        // indexed by them.
        const auto it = node.constFind(code);
        if (it != node.constEnd())
            return it.value();
        const int id = node.size();
        node.insert(code, id);
        return id;
    };
    QVector<QPair<int, int>> links;
    KVIPCGroupInfo group;
    for (int i = 0; i < count; ++i) {
        const QJsonObject obj = array.at(i).toObject();
        group = KVIPCGroupInfo();
        group.domainCode = strDomainCode;
        kvReadText(obj, QLatin1String("groupCode"), group.groupCode);
        kvReadText(obj, QLatin1String("groupName"), group.groupName);
        kvReadText(obj, QLatin1String("parentCode"), group.parentCode);
        groupList.append(group);
        // An empty parent, the group itself or the domain marks a group at the top, which needs no
        // link. Codes that occur in no link never become nodes. The two nodeOf calls may run in
        // either order; the numbers are mere labels, so the result is the same.
        if (!group.parentCode.isEmpty() && group.parentCode != group.groupCode && group.parentCode != strDomainCode)
            links.append(qMakePair(nodeOf(group.groupCode), nodeOf(group.parentCode)));
    }
    if (links.isEmpty())
        return;

    // A link between two codes of one strongly connected component lies on a loop: leaving all
    // of those out keeps the child lists a tree (or a forest) however the answer is ordered.
    QVector<QVector<int>> adj(node.size());
    // The edges run from child to parent. Their direction does not matter for finding loops, as a
    // loop stays one when every edge is turned round.
    for (const auto &link : std::as_const(links))
        adj[link.first].append(link.second);
    const QVector<int> comp = components(adj);
    // The reverse of node, from number back to code, for writing the child lists.
    QVector<QString> codeOf(node.size());
    for (auto it = node.constBegin(); it != node.constEnd(); ++it)
        codeOf[it.value()] = it.key();
    // Suppose A names B as its parent, B names A, and C names A. A and B share a component, so
    // both links between them go, while C -> A joins two components and stays: A gets the child C,
    // and B gets none. Children stand in the order of the reply.
    QHash<QString, QStringList> children;
    for (const auto &link : std::as_const(links))
        if (comp[link.first] != comp[link.second])
            children[codeOf[link.second]].append(codeOf[link.first]);
    // A parent code that no group in the list has as its own finds no taker here, and its children
    // appear in no child list. parentCode is left as received, so a walk upwards through it can
    // still go round a loop; a walk down through lstChildCodes cannot.
    for (KVIPCGroupInfo &g : groupList) {
        const auto it = children.constFind(g.groupCode);
        if (it != children.constEnd())
            g.lstChildCodes = it.value();
    }
}

void KVIPCGroupChannelListResponse::parse(const QByteArray &json)
{
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse group channel list response", kKVIPCReplyMaxBytes);
    parseResult(top);
    nTotalSize = 0;
    kvReadInt(top, QLatin1String("nTotalSize"), nTotalSize);
    channelList.clear();
    QJsonArray array;
    if (!arrayOf(top, "channelList", array))
        return;
    const int count = cappedCount(array, "group channel list");
    channelList.reserve(count);
    KVDeviceChannelInfo channel;
    for (int i = 0; i < count; ++i) {
        channel.clear();
        // The elements have the form KVDeviceChannelInfo::parse reads, as in the reply to adding a
        // device. No code is preset from outside here, so a channel's domain and device codes are
        // known only if its element brings them.
        channel.parse(array.at(i).toObject());
        channelList.append(channel);
    }
}
