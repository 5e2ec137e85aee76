// The records of media sources: IP-camera devices with their channels and streams, the address
// of one stream (and its key text), device groups, recording states, the device types a server
// can add, local capture devices and the desktop windows that can be shared. Each reads itself
// leniently from one JSON object: a key missing or of another type leaves the member as it was.
// QObject values copied by field (never the parent). GUI thread only.
#ifndef JURISLINE_MODEL_KVDEVICEINFO_H_
#define JURISLINE_MODEL_KVDEVICEINFO_H_

#include <QDataStream>
#include <QJsonObject>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

// The address of one stream; its key is "domain-device-channel-stream".
class KVServiceUrl : public QObject {
    Q_OBJECT
public:
    explicit KVServiceUrl(QObject *parent = nullptr) : QObject(parent) {}
    KVServiceUrl(const KVServiceUrl &other, QObject *parent = nullptr);
    explicit KVServiceUrl(const QJsonObject &obj, QObject *parent = nullptr);
    // Taken apart at every "-": a code holding "-" itself does not survive the round trip.
    explicit KVServiceUrl(const QString &key, QObject *parent = nullptr);
    KVServiceUrl &operator=(const KVServiceUrl &other);

    void parse(const QJsonObject &obj);
    QString key() const;
    // Sets the four codes in obj, leaving its other members.
    void toJson(QJsonObject &obj) const;
    bool operator<(const KVServiceUrl &other) const;

    QString strDomainCode;
    QString strDeviceCode;
    QString strChannelCode;
    QString strStreamCode;
};

class KVChannelStreamInfo : public QObject {
    Q_OBJECT
public:
    explicit KVChannelStreamInfo(QObject *parent = nullptr) : QObject(parent) {}
    KVChannelStreamInfo(const KVChannelStreamInfo &other, QObject *parent = nullptr);
    KVChannelStreamInfo &operator=(const KVChannelStreamInfo &other);

    // Only the stream's own keys: the owning channel sets the other three codes.
    void parse(const QJsonObject &obj);
    void clear();

    KVServiceUrl serviceUrl;
    QString strStreamName;
    int nStreamType = -1;
};

class KVDeviceChannelInfo : public QObject {
    Q_OBJECT
public:
    explicit KVDeviceChannelInfo(QObject *parent = nullptr) : QObject(parent) {}
    KVDeviceChannelInfo(const KVDeviceChannelInfo &other, QObject *parent = nullptr);
    KVDeviceChannelInfo &operator=(const KVDeviceChannelInfo &other);

    // Replaces the stream list (emptied without a "streamList" array); streams take this
    // channel's codes.
    void parse(const QJsonObject &obj);
    void clear();
    // The key of the stream at index (clamped to the list); without streams the three-code
    // channel key.
    QString streamKey(int index) const;
    // By the "domain-device-channel" text only.
    bool operator<(const KVDeviceChannelInfo &other) const;

    QString strDomainCode;
    QString strDeviceCode;
    QString strChannelCode;
    QString strChannelName;
    int nChannelType = -1;
    double fLatitude = 0;
    double fLongitude = 0;
    double fHeight = 0;
    QString strPosition;
    QString strChannelToken;
    int nOnlineState = 0;
    QList<KVChannelStreamInfo> streamList;
};

class KVDeviceInfo : public QObject {
    Q_OBJECT
public:
    explicit KVDeviceInfo(QObject *parent = nullptr) : QObject(parent) {}
    KVDeviceInfo(const KVDeviceInfo &other, QObject *parent = nullptr);
    KVDeviceInfo &operator=(const KVDeviceInfo &other);

    // Of two keys for one member the later wins; a "channelList" array replaces the channels
    // (which inherit the device's codes and online state), without one they stay.
    void parse(const QJsonObject &obj);
    // Every member to its default, the port to -1.
    void clear();

    QString strDomainCode;
    QString strDeviceCode;
    QString strDeviceName;
    QString strDeviceIP;
    int nDevicePort = 0;
    int nDevFormType = -1;
    int nTransferProtocolType = -1;
    int nProtocolType = -1;
    int nOnlineState = 0;
    QString strVendorType;
    QString strModelType;
    QString strDeviceUser;
    QString strDevicePassword;
    int nVideoFormat = 0;
    QString strDeviceSn;
    int nIpType = 0;
    QString strSubMask;
    QString strDeviceGw;
    int nTimeType = 0;
    QString strNTPServerIp;
    QString strSIPDomainCode;
    int nEventSubscribe = 0;
    int nTimes = 0;
    int nSecondInterval = 0;
    QList<KVDeviceChannelInfo> channelList;
};

// One device group of a domain, with the codes of its child groups.
class KVIPCGroupInfo : public QObject {
    Q_OBJECT
public:
    explicit KVIPCGroupInfo(QObject *parent = nullptr) : QObject(parent) {}
    KVIPCGroupInfo(const KVIPCGroupInfo &other, QObject *parent = nullptr);
    KVIPCGroupInfo &operator=(const KVIPCGroupInfo &other);

    QString domainCode;
    QString parentCode;
    QString groupCode;
    QString groupName;
    QStringList lstChildCodes;
};

class KVStreamRecordInfo : public QObject {
    Q_OBJECT
public:
    explicit KVStreamRecordInfo(QObject *parent = nullptr) : QObject(parent) {}
    KVStreamRecordInfo(const KVStreamRecordInfo &other, QObject *parent = nullptr);
    KVStreamRecordInfo &operator=(const KVStreamRecordInfo &other);
    bool operator!=(const KVStreamRecordInfo &other) const
    {
        return nRecordID != other.nRecordID || nRecordType != other.nRecordType;
    }

    int nRecordID = -1;
    int nRecordType = -1;
};

class KVSupportedDeviceType : public QObject {
    Q_OBJECT
public:
    explicit KVSupportedDeviceType(QObject *parent = nullptr) : QObject(parent) {}
    KVSupportedDeviceType(const KVSupportedDeviceType &other, QObject *parent = nullptr);
    KVSupportedDeviceType &operator=(const KVSupportedDeviceType &other);
    void parse(const QJsonObject &obj);

    int nDeviceType = -1;
    QString strTypeName;
};

// A local camera or microphone as the SDK lists it.
class KVCaptureDevice : public QObject {
    Q_OBJECT
public:
    explicit KVCaptureDevice(QObject *parent = nullptr) : QObject(parent) {}
    KVCaptureDevice(const KVCaptureDevice &other, QObject *parent = nullptr);
    KVCaptureDevice &operator=(const KVCaptureDevice &other);
    void parse(const QJsonObject &obj);
    void clear();

    // Fills `list` with the microphones the player SDK lists ({"deviceList":[{"nID","strName"}]},
    // UTF-8). An empty, unreadable or oversized text, or one without a "deviceList" array, leaves
    // the list as it was.
    static void parseDeviceList(QList<KVCaptureDevice> &list);
    // The reading step over a given text (the SDK's answer).
    static void parseDeviceListText(const QByteArray &text, QList<KVCaptureDevice> &list);

    int nID = -1;
    QString strName;
};

// A desktop window that can be shared.
class KVWindowInfo : public QObject {
    Q_OBJECT
public:
    // A listing keeps at most this many windows.
    static constexpr int kMaxWindows = 256;

    explicit KVWindowInfo(QObject *parent = nullptr) : QObject(parent) {}
    KVWindowInfo(const KVWindowInfo &other, QObject *parent = nullptr);
    KVWindowInfo &operator=(const KVWindowInfo &other);
    void parse(const QJsonObject &obj);
    void clear();

    // The windows of the SDK's listing ({"windowsList":[...]}, UTF-8) in its order, without the
    // window `exclude`. An entry without a numeric "nHwnd" is no window (it would read as the
    // desktop's 0) and is dropped. Over kMaxWindows the first windows and the last one (the SDK
    // lists the desktop last) are kept. A text that is no listing, or longer than 1 MB, gives
    // none. snapshotFiles, when given, receives every snapshot file the listing's entries name,
    // those left out too.
    static QList<KVWindowInfo> parseWindowList(const QByteArray &text, quint32 exclude,
                                               QStringList *snapshotFiles = nullptr);
    // The picture size the SDK writes into a snapshot's name, "<index>_<width>_<height>_.bmp":
    // the third and second parts from the end when split at "_"; a part that is no number, or a
    // name of fewer parts, reads as 0.
    static QSize snapshotSizeOf(const QString &fileName);

    // An X11 window id (0: the whole desktop); a number outside 32 bits reads as 0.
    quint32 nHwnd = 0;
    int nProcessId = -1;
    QString strProcessName;
    QString strWindowText;
    QString strFilename;
};

// ---- the page's device tree (answer 100802): courts, their rooms, the rooms' devices ----

class KVIPCDeviceListInfo : public QObject {
    Q_OBJECT
public:
    explicit KVIPCDeviceListInfo(QObject *parent = nullptr) : QObject(parent) {}
    KVIPCDeviceListInfo(const KVIPCDeviceListInfo &other);
    KVIPCDeviceListInfo &operator=(const KVIPCDeviceListInfo &other);
    void parse(const QJsonObject &obj);
    // "domain-device-channel-stream", always three separators.
    QString key() const;

    QString strId;
    QString strDeviceName;
    QString strDomainCode;
    QString strDeviceCode;
    QString strChannelCode;
    QString strStreamCode;
};

// In each of the three levels the list keeps the page's order and the map the lookup; an entry
// without a text id is dropped with everything under it, and an id is listed once (the map keeps
// the last entry of that id).
class KVCourtRoomListInfo : public QObject {
    Q_OBJECT
public:
    explicit KVCourtRoomListInfo(QObject *parent = nullptr) : QObject(parent) {}
    KVCourtRoomListInfo(const KVCourtRoomListInfo &other);
    KVCourtRoomListInfo &operator=(const KVCourtRoomListInfo &other);
    void parse(const QJsonObject &obj);

    QString strId;
    QString strRoomName;
    QMap<QString, KVIPCDeviceListInfo> mapDevice;
    QList<QString> lstDeviceId;
};

class KVCourtListInfo : public QObject {
    Q_OBJECT
public:
    explicit KVCourtListInfo(QObject *parent = nullptr) : QObject(parent) {}
    KVCourtListInfo(const KVCourtListInfo &other);
    KVCourtListInfo &operator=(const KVCourtListInfo &other);
    void parse(const QJsonObject &obj);

    QString strId;
    QString strCourtName;
    QMap<QString, KVCourtRoomListInfo> mapRoom;
    QList<QString> lstRoomId;
};

class KVIPCDeviceListInfoResponse : public QObject {
    Q_OBJECT
public:
    explicit KVIPCDeviceListInfoResponse(QObject *parent = nullptr) : QObject(parent) {}
    // Empties the tree, then reads the page's text; text that is not JSON logs one ERROR line.
    // nDevListType keeps its value unless the text holds one.
    void parse(const QByteArray &json);

    // 1: the court device tree.
    int nDevListType = 0;
    QMap<QString, KVCourtListInfo> mapCourt;
    QList<QString> lstCourtId;
};

// At most this many streams are read from one channel's data-stream form.
constexpr quint32 kKVChannelMaxStreams = 64;
// The data-stream form of a channel (the drag payload "IPCData"): domain, device and channel
// codes, name (texts), type (qint32), latitude, longitude, height (doubles), position and token
// (texts), online state (qint32), then a quint32 count of streams, each its four codes and name
// (texts) and type (qint32). Reading checks the stream after every field and refuses a count
// above kKVChannelMaxStreams before reading any stream; a refused or cut payload leaves the
// channel as it was, with the stream's status set.
QDataStream &operator<<(QDataStream &out, const KVDeviceChannelInfo &channel);
QDataStream &operator>>(QDataStream &in, KVDeviceChannelInfo &channel);

Q_DECLARE_METATYPE(KVServiceUrl)
Q_DECLARE_METATYPE(KVDeviceInfo)
Q_DECLARE_METATYPE(KVDeviceChannelInfo)
Q_DECLARE_METATYPE(KVWindowInfo)

#endif // JURISLINE_MODEL_KVDEVICEINFO_H_
