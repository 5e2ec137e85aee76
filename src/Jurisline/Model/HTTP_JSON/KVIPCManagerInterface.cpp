#include "Jurisline/Model/HTTP_JSON/KVIPCManagerInterface.h"

#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/SDK/KVSdkText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QUrl KVIPCRequestUrl::domainDeviceList()
{
    return QUrl(KVMineInfo::instance()->qelHttpUrl() + QLatin1String("/qel/httpjson/get_domain_device_list"),
                QUrl::TolerantMode);
}

KVIPCDeviceListRequest::KVIPCDeviceListRequest(const KVIPCDeviceListRequest &other, QObject *parent)
    : KVCommonRequest(other)
{
    setParent(parent);
    *this = other;
}

KVIPCDeviceListRequest &KVIPCDeviceListRequest::operator=(const KVIPCDeviceListRequest &other)
{
    KVCommonRequest::operator=(other);
    strDomainCode = other.strDomainCode;
    nPage = other.nPage;
    nSize = other.nSize;
    return *this;
}

void KVIPCDeviceListRequest::toJson(QByteArray &json)
{
    const QJsonObject body{{QStringLiteral("nPage"), nPage},
                           {QStringLiteral("nSize"), nSize},
                           {QStringLiteral("strDomainCode"), strDomainCode}};
    json.append(QJsonDocument(body).toJson(QJsonDocument::Indented));
}

void KVIPCDeviceListResponse::parse(const QByteArray &json)
{
    KV_TEXT_TOP_OR_RETURN(json, top, "Parse domain device list get response", kKVIPCReplyMaxBytes);
    parseResult(top);
    nTotalSize = 0;
    kvReadInt(top, QLatin1String("nTotalSize"), nTotalSize);
    deviceList.clear();
    const QJsonValue list = top.value(QLatin1String("deviceList"));
    if (!list.isArray())
        return;
    const QJsonArray array = list.toArray();
    const int count = qMin(array.size(), kKVIPCListMaxElements);
    if (count < array.size())
        KV_LOG(KV_LOG_WARNING, "domain device list: %d devices read, %d beyond the cap left out", count,
               array.size() - count);
    deviceList.reserve(count);
    KVDeviceInfo device;
    for (int i = 0; i < count; ++i) {
        device.clear();
        device.parse(array.at(i).toObject());
        deviceList.append(device);
    }
}
