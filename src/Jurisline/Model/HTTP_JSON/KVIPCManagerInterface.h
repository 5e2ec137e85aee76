// The integration server's IP-camera device interface under /qel/httpjson/: the device list
// (one page of a domain's devices, each with its channels and their streams). The request is a
// copyable value that the device manager keeps until its answer comes; the reply reads the
// whole HTTP answer on top of the common result fields.
//
// The body is Qt's indented JSON, keys in ascending order. The reader takes a key only with its
// JSON type; "deviceList" elements are read into cleared records, at most
// kKVIPCListMaxElements of them (one WARNING line beyond). A text that is not JSON, or beyond
// kKVIPCReplyMaxBytes, is logged once with its head masked and leaves the result code -1.
// Plain values: GUI thread by convention.
#ifndef JURISLINE_MODEL_HTTP_JSON_KVIPCMANAGERINTERFACE_H_
#define JURISLINE_MODEL_HTTP_JSON_KVIPCMANAGERINTERFACE_H_

#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/KVDeviceInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// Elements of one list reply beyond this are not read.
constexpr int kKVIPCListMaxElements = 100000;
// An answer beyond this is refused as unreadable.
constexpr int kKVIPCReplyMaxBytes = 16 * 1024 * 1024;

namespace KVIPCRequestUrl {
// The integration server's base address followed by "/qel/httpjson/get_domain_device_list",
// evaluated at every call.
QUrl domainDeviceList();
} // namespace KVIPCRequestUrl

// One page of the devices of a domain.
class KVIPCDeviceListRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVIPCDeviceListRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVIPCDeviceListRequest(const KVIPCDeviceListRequest &other, QObject *parent = nullptr);
    KVIPCDeviceListRequest &operator=(const KVIPCDeviceListRequest &other);

    // "nPage", "nSize", "strDomainCode".
    void toJson(QByteArray &json) override;

    QString strDomainCode;
    int nPage = 0;
    int nSize = 20;
};

class KVIPCDeviceListResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVIPCDeviceListResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    void parse(const QByteArray &json) override;

    // Copied from the request by the device manager.
    QString strDomainCode;
    // The server's count for the query (0 unless a number).
    int nTotalSize = 0;
    QList<KVDeviceInfo> deviceList;
};

#endif // JURISLINE_MODEL_HTTP_JSON_KVIPCMANAGERINTERFACE_H_
