// The integration server's IP-camera interface under /qel/httpjson/: devices (list, add, delete,
// parameter read and change), channels (list by name, basic parameters), the device types it
// can add, the recording state of one stream and of all recorded streams, device groups and
// the channels of a group. The storage requests are in KVIPCStorage.h. Requests are values the
// device manager copies until their answer comes; replies read the whole HTTP answer on top of
// the common result fields. Nothing here sends: the device manager posts and routes by the
// KVIPCRequestUrl builders.
//
// Bodies are Qt's indented JSON, keys in ascending order. A reader takes a key only with its
// JSON type; list elements are read into cleared records, at most kKVIPCListMaxElements of them
// (one WARNING line beyond). A text that is not JSON, or beyond kKVIPCReplyMaxBytes, is logged
// once with its head masked (device passwords travel in these answers) and leaves the result
// code -1. Plain values: GUI thread by convention.
#ifndef JURISLINE_MODEL_HTTP_JSON_KVIPCMANAGERINTERFACE_H_
#define JURISLINE_MODEL_HTTP_JSON_KVIPCMANAGERINTERFACE_H_

#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/KVDeviceInfo.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

// Elements of one list reply beyond this are not read.
constexpr int kKVIPCListMaxElements = 100000;
// An answer beyond this is refused as unreadable.
constexpr int kKVIPCReplyMaxBytes = 16 * 1024 * 1024;

// The integration server's base address followed by each operation's path, evaluated at every
// call so they follow the current server.
namespace KVIPCRequestUrl {
QUrl setVideoChannelBasicParam(); // set_videochannel_basic_param
QUrl channelListByName();         // get_channel_list_by_name
QUrl addDevice();                 // add_device
QUrl delDevice();                 // del_device
QUrl domainDeviceList();          // get_domain_device_list
QUrl setDeviceParam();            // set_device_param
QUrl getDeviceParam();            // get_device_param
QUrl channelByGroup();            // get_channel_by_group_ex
QUrl groupList();                 // get_grouplist
QUrl recordingStatus();           // get_recording_status
QUrl recordingDeviceList();       // get_recording_device_list
QUrl deviceTypeList();            // get_device_type_list
// The base address followed by "/qel/httpjson/" and name (the storage builders use it too).
QUrl qelPath(const char *name);
} // namespace KVIPCRequestUrl

// ---- requests ----

// One page of the devices of a domain.
class KVIPCDeviceListRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVIPCDeviceListRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVIPCDeviceListRequest(const KVIPCDeviceListRequest &other, QObject *parent = nullptr);
    KVIPCDeviceListRequest &operator=(const KVIPCDeviceListRequest &other);
    void toJson(QByteArray &json) override;

    QString strDomainCode;
    int nPage = 0;
    int nSize = 20;
};

// One page of the channels whose name matches.
class KVIPCChannelListRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVIPCChannelListRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVIPCChannelListRequest(const KVIPCChannelListRequest &other, QObject *parent = nullptr);
    KVIPCChannelListRequest &operator=(const KVIPCChannelListRequest &other);
    void toJson(QByteArray &json) override;

    QString strDomainCode;
    QString strName;
    int nPage = -1;
    int nSize = 20;
    int nOrderByID = -1;
    int nAscOrDesc = -1;
};

// A device to register; the server needs its password, so the body carries it.
class KVIPCDeviceAddRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVIPCDeviceAddRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVIPCDeviceAddRequest(const KVIPCDeviceAddRequest &other, QObject *parent = nullptr);
    KVIPCDeviceAddRequest &operator=(const KVIPCDeviceAddRequest &other);
    void toJson(QByteArray &json) override;

    QString strDomainCode;
    QString strIP;
    int nPort = 0;
    QString strDeviceName;
    // A type number of the supported-type list.
    int nDeviceType = -1;
    QString strDeviceUser;
    QString strDevicePassword;
    int nInGroup = 0;
    QString strPlatIP;
    QString strDeviceID;
    int nChannelNum = 0;
};

class KVIPCDeviceDelRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVIPCDeviceDelRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVIPCDeviceDelRequest(const KVIPCDeviceDelRequest &other, QObject *parent = nullptr);
    KVIPCDeviceDelRequest &operator=(const KVIPCDeviceDelRequest &other);
    void toJson(QByteArray &json) override;

    QString strDomainCode;
    QString strDeviceCode;
    int unDataDelete = 1;
};

// Reads a device's parameters: sends the record's domain and device codes.
class KVIPCDeviceParamRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVIPCDeviceParamRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVIPCDeviceParamRequest(const KVIPCDeviceParamRequest &other, QObject *parent = nullptr);
    KVIPCDeviceParamRequest &operator=(const KVIPCDeviceParamRequest &other);
    void toJson(QByteArray &json) override;

    KVDeviceInfo device;
};

// Changes a device's parameters: codes, name, SIP domain, transfer protocol, and the record's
// device-format type under "nVideoFormat" (its own nVideoFormat is not sent).
class KVIPCDeviceParamModRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVIPCDeviceParamModRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVIPCDeviceParamModRequest(const KVIPCDeviceParamModRequest &other, QObject *parent = nullptr);
    KVIPCDeviceParamModRequest &operator=(const KVIPCDeviceParamModRequest &other);
    void toJson(QByteArray &json) override;

    KVDeviceInfo device;
};

// Changes a channel's name, position, type, token and place; its device code is not sent.
class KVIPCChannelBasicParamModRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVIPCChannelBasicParamModRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVIPCChannelBasicParamModRequest(const KVIPCChannelBasicParamModRequest &other, QObject *parent = nullptr);
    KVIPCChannelBasicParamModRequest &operator=(const KVIPCChannelBasicParamModRequest &other);
    void toJson(QByteArray &json) override;

    KVDeviceChannelInfo channel;
};

// The device types the server can add; the body is an empty object.
class KVIPCSupportDeviceTypeRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVIPCSupportDeviceTypeRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    void toJson(QByteArray &json) override;
};

// The recording state of one stream.
class KVIPCRecordStatusRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVIPCRecordStatusRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVIPCRecordStatusRequest(const KVIPCRecordStatusRequest &other, QObject *parent = nullptr);
    KVIPCRecordStatusRequest &operator=(const KVIPCRecordStatusRequest &other);
    void toJson(QByteArray &json) override;

    KVServiceUrl serviceUrl;
};

// Every stream the server records; the body is an empty object.
class KVIPCRecordingListRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVIPCRecordingListRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    void toJson(QByteArray &json) override;
};

// The device groups of a domain.
class KVIPCGroupListRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVIPCGroupListRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVIPCGroupListRequest(const KVIPCGroupListRequest &other, QObject *parent = nullptr);
    KVIPCGroupListRequest &operator=(const KVIPCGroupListRequest &other);
    void toJson(QByteArray &json) override;

    QString domainCode;
};

// One page of the channels of a group.
class KVIPCGroupChannelListRequest : public KVCommonRequest {
    Q_OBJECT
public:
    explicit KVIPCGroupChannelListRequest(QObject *parent = nullptr) : KVCommonRequest(parent) {}
    KVIPCGroupChannelListRequest(const KVIPCGroupChannelListRequest &other, QObject *parent = nullptr);
    KVIPCGroupChannelListRequest &operator=(const KVIPCGroupChannelListRequest &other);
    void toJson(QByteArray &json) override;

    QString domainCode;
    QString groupCode;
    int nPage = 0;
    int nSize = 20;
};

// ---- replies ----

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

// Channels in the reply's lower-case keys; each "lstStream" element is a stream under its
// channel's codes.
class KVIPCChannelListResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVIPCChannelListResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    void parse(const QByteArray &json) override;

    // Copied from the request by the device manager.
    QString strDomainCode;
    int nTotalSize = 0;
    QList<KVDeviceChannelInfo> lstChannel;
};

// The added device's "briefDevice": code, name, online state and channels, the channels under
// the device's codes and online state unless they name their own.
class KVIPCDeviceAddResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVIPCDeviceAddResponse(QObject *parent = nullptr);
    void parse(const QByteArray &json) override;

    // Cleared; the device manager fills the request's part before parse.
    KVDeviceInfo device;
    QString strGroupCode;
};

class KVIPCDeviceDelResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVIPCDeviceDelResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    void parse(const QByteArray &json) override;

    // Copied from the request by the device manager.
    QString strDomainCode;
    QString strDeviceCode;
};

// The whole answer is one device record, read over what the device manager copied in.
class KVIPCDeviceParamResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVIPCDeviceParamResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    void parse(const QByteArray &json) override;

    KVDeviceInfo device;
};

class KVIPCDeviceParamModResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVIPCDeviceParamModResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    void parse(const QByteArray &json) override;
};

class KVIPCChannelBasicParamModResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVIPCChannelBasicParamModResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    void parse(const QByteArray &json) override;

    // Copied from the request by the device manager.
    KVDeviceChannelInfo channel;
};

class KVIPCSupportDeviceTypeResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVIPCSupportDeviceTypeResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    void parse(const QByteArray &json) override;

    QList<KVSupportedDeviceType> supportedDeviceTypeList;
};

// Each of the three takes its key when a number, else 0.
class KVIPCRecordStatusResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVIPCRecordStatusResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    void parse(const QByteArray &json) override;

    int m_nIsRecording = 0;
    int m_nRecordID = 0;
    int m_nRecordType = 0;
};

// Recorded streams by address; two elements of one address fill one entry (a key the later
// one lacks keeps the earlier value), an element without a "serviceUrl" object adds nothing.
class KVIPCRecordingListResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVIPCRecordingListResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    void parse(const QByteArray &json) override;

    QMap<KVServiceUrl, KVStreamRecordInfo> recordingMap;
};

// Groups in reply order, each with the codes of the groups that name it as parent (in reply
// order). A group whose parent is empty, its own code or the domain's is nobody's child; a link
// that would close a loop is left out, so following the child lists always ends.
class KVIPCGroupListResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVIPCGroupListResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    void parse(const QByteArray &json) override;

    // "domainCode" of the answer's "sDomain" object.
    QString strDomainCode;
    QList<KVIPCGroupInfo> groupList;
};

class KVIPCGroupChannelListResponse : public KVCommonResponse {
    Q_OBJECT
public:
    explicit KVIPCGroupChannelListResponse(QObject *parent = nullptr) : KVCommonResponse(parent) {}
    void parse(const QByteArray &json) override;

    // Copied from the request by the device manager.
    QString domainCode;
    QString groupCode;
    int nPage = 0;
    int nSize = 20;
    int nTotalSize = 0;
    QList<KVDeviceChannelInfo> channelList;
};

// The common helpers of this unit and the storage unit.
namespace KVIPCJson {
// Appends body as an indented document.
void appendBody(QByteArray &json, const QJsonObject &body);
// How many elements of array a reader takes (the cap), with one WARNING line naming what when
// some are left out.
int cappedCount(const QJsonArray &array, const char *what);
} // namespace KVIPCJson

#endif // JURISLINE_MODEL_HTTP_JSON_KVIPCMANAGERINTERFACE_H_
