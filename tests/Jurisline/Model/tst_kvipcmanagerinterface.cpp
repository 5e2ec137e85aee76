// The integration server's IP-camera requests and answers: every body as the server gets it
// (byte for byte, read back by python3's json in the same key order) with its address; copies
// that keep session and fields; the readers over the edge cases of their keys; the group tree
// without loops; one masked log line per unreadable answer.
#include "Jurisline/KVLog.h"
#include "Jurisline/Model/HTTP_JSON/KVIPCManagerInterface.h"
#include "Jurisline/Model/HTTP_JSON/KVIPCStorage.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>

namespace {

// Checks the request and answer classes for the IP-camera interface without a network. Requests
// are filled, written with toJson() and compared with the exact expected text, and their addresses
// are built from the base address in KVMineInfo. Answers are parsed from short JSON texts, and
// readSummary() turns the result into one line, so a table row can state each field it expects.
// Error and warning lines are collected by the SDK fake and counted through logLines(), which is
// why init() resets the fake before every test and row.
const char kBase[] = "http://10.1.2.3:8081";

// Gives the lines of one level since the last kvfake::Reset(), in the order they were logged.
QStringList logLines(int level)
{
    QStringList out;
    for (const kvfake::LogLine &line : kvfake::LogLines())
        if (line.level == level)
            out << QString::fromStdString(line.text);
    return out;
}

// The top-level keys of each body in the order python3's json reads them, one list per body.
QList<QStringList> pythonKeyOrder(const QList<QByteArray> &bodies)
{
    // The script splits its input at NUL bytes and prints the keys of each body on one line. A
    // Python dict keeps the order in which keys were read, so the output shows the order in the
    // text, which Qt's sorted QJsonObject could not.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys\n"
                                 "for body in sys.stdin.buffer.read().split(b'\\0'):\n"
                                 "    print(','.join(json.loads(body.decode('utf-8'))))\n")});
    // A failure returns an empty list; the caller compares the size with the number of bodies and
    // so fails instead of passing over it.
    if (!python.waitForStarted(10000))
        return {};
    QByteArray all;
    // The separator goes between bodies and not after the last, since json.loads would reject the
    // empty piece. NUL can't clash with the content, as JSON requires control characters to be
    // escaped.
    for (int i = 0; i < bodies.size(); ++i)
        all += (i ? QByteArray(1, '\0') : QByteArray()) + bodies[i];
    python.write(all);
    // The script reads to the end of its input; without closing the channel it would wait until
    // the time limit.
    python.closeWriteChannel();
    // A body that python can't parse raises an exception there, which shows as a non-zero exit
    // code.
    if (!python.waitForFinished(20000) || python.exitCode() != 0)
        return {};
    QList<QStringList> out;
    // An empty object prints an empty line. That case is handled apart because split() on an empty
    // text gives a list with one empty string, not an empty list.
    for (const QByteArray &line : python.readAllStandardOutput().split('\n'))
        out << (line.isEmpty() ? QStringList() : QString::fromUtf8(line).split(QLatin1Char(',')));
    // "a\nb\n" splits into "a", "b" and "", so the last piece belongs to no body.
    out.removeLast(); // after the last newline
    return out;
}

// JSON written with single quotes, as the tables hold it for reading's sake.
QByteArray j(const char *text)
{
    // Replaces every single quote, so table texts can't contain an apostrophe. An escaped one
    // turns into an escaped double quote, as the channel list row uses for the name with quotes in
    // it.
    return QByteArray(text).replace('\'', '"');
}

template <class Request>
QByteArray bodyOf(Request &request)
{
    // Takes the request by non-const reference; a const request has to be copied first, as the
    // copy test does.
    QByteArray body;
    request.toJson(body);
    return body;
}

KVServiceUrl address(const char *domain, const char *device, const char *channel, const char *stream)
{
    // All four parts are set, so a stream address is told apart from one whose parts are missing;
    // those read as empty between the dashes of key().
    KVServiceUrl url;
    url.strDomainCode = domain;
    url.strDeviceCode = device;
    url.strChannelCode = channel;
    url.strStreamCode = stream;
    return url;
}

QString streams(const KVDeviceChannelInfo &c)
{
    QStringList keys;
    // Gives for example "dom-d1-c1-s1:main". The key contains all four codes, so it also shows
    // which codes a stream took over from its channel or device.
    for (const KVChannelStreamInfo &s : c.streamList)
        keys << s.serviceUrl.key() + ":" + s.strStreamName;
    return keys.join(' ');
}

QString channels(const QList<KVDeviceChannelInfo> &list)
{
    QStringList out;
    // Gives for example "dom/d1/c1:Door:1<...>": codes, name, online state, then the streams. A
    // channel with nothing read prints as "//::0<>".
    for (const KVDeviceChannelInfo &c : list)
        out << QString("%1/%2/%3:%4:%5<%6>")
                   .arg(c.strDomainCode, c.strDeviceCode, c.strChannelCode, c.strChannelName)
                   .arg(c.nOnlineState)
                   .arg(streams(c));
    return out.join(' ');
}

// A reader's result as one line, per class.
QString readSummary(const QString &reader, const QByteArray &json)
{
    // The answer object is created fresh for each call, so a field the text does not set prints
    // its default: the result code, for one, prints as -1.
    if (reader == "devices") {
        KVIPCDeviceListResponse r;
        r.parse(json);
        QStringList devices;
        for (const KVDeviceInfo &d : r.deviceList)
            devices << d.strDeviceCode + "{" + channels(d.channelList) + "}";
        return QString("%1 %2 [%3]").arg(r.nResultCode).arg(r.nTotalSize).arg(devices.join(' '));
    }
    if (reader == "channels") {
        KVIPCChannelListResponse r;
        r.parse(json);
        return QString("%1 %2 [%3]").arg(r.nResultCode).arg(r.nTotalSize).arg(channels(r.lstChannel));
    }
    if (reader == "add") {
        KVIPCDeviceAddResponse r;
        // Set before parsing, so the rows can show which values the reply replaces and which it
        // leaves. Channels inherit this domain when the reply names none.
        r.device.strDomainCode = QStringLiteral("dom"); // what the device manager copies in
        r.device.strDeviceName = QStringLiteral("asked");
        r.parse(json);
        return QString("%1 [%2] %3:%4:%5 [%6]")
            .arg(r.nResultCode)
            .arg(r.strGroupCode, r.device.strDeviceCode, r.device.strDeviceName)
            .arg(r.device.nOnlineState)
            .arg(channels(r.device.channelList));
    }
    if (reader == "param") {
        KVIPCDeviceParamResponse r;
        // The printed domain and device code come from here, since the replies in the table carry
        // neither; a reader that replaced the record as a whole would lose them.
        r.device.strDomainCode = QStringLiteral("dom");
        r.device.strDeviceCode = QStringLiteral("d1");
        r.parse(json);
        return QString("%1 %2/%3:%4:%5")
            .arg(r.nResultCode)
            .arg(r.device.strDomainCode, r.device.strDeviceCode, r.device.strDeviceName)
            .arg(r.device.nDevFormType);
    }
    if (reader == "types") {
        KVIPCSupportDeviceTypeResponse r;
        r.parse(json);
        QStringList types;
        // An element without nDeviceType prints as -1, as in "-1=B".
        for (const KVSupportedDeviceType &t : r.supportedDeviceTypeList)
            types << QString("%1=%2").arg(t.nDeviceType).arg(t.strTypeName);
        return QString("%1 [%2]").arg(r.nResultCode).arg(types.join(' '));
    }
    if (reader == "status") {
        KVIPCRecordStatusResponse r;
        r.parse(json);
        return QString("%1 %2 %3 %4").arg(r.nResultCode).arg(r.m_nIsRecording).arg(r.m_nRecordID).arg(r.m_nRecordType);
    }
    if (reader == "recording") {
        KVIPCRecordingListResponse r;
        r.parse(json);
        QStringList out;
        // The map is walked in the order of its keys, not of the reply: in the table an address
        // with device a is printed before one with b, although b came first.
        for (auto it = r.recordingMap.cbegin(); it != r.recordingMap.cend(); ++it)
            out << QString("%1=%2/%3").arg(it.key().key()).arg(it.value().nRecordID).arg(it.value().nRecordType);
        return QString("%1 [%2]").arg(r.nResultCode).arg(out.join(' '));
    }
    if (reader == "groups") {
        KVIPCGroupListResponse r;
        r.parse(json);
        QStringList out;
        // Groups stay a flat list in reply order. The tree exists only through the child codes,
        // printed between the angle brackets.
        for (const KVIPCGroupInfo &g : r.groupList)
            out << QString("%1(%2)<%3>").arg(g.groupCode, g.domainCode, g.lstChildCodes.join(','));
        return QString("%1 [%2] [%3]").arg(r.nResultCode).arg(r.strDomainCode, out.join(' '));
    }
    if (reader == "groupChannels") {
        KVIPCGroupChannelListResponse r;
        r.parse(json);
        // An element that is no object still takes a place in this list, printed as "//::0<>"; the
        // recording list, by contrast, skips such elements.
        return QString("%1 %2 [%3]").arg(r.nResultCode).arg(r.nTotalSize).arg(channels(r.channelList));
    }
    if (reader == "start") {
        // The storage answers read their text in the constructor, so they have no separate parse()
        // step here.
        const KVIPCStartStorageRsp r(json);
        return QString("%1 [%2] [%3] %4").arg(r.nResultCode).arg(r.strRecordID, r.strDomainCode).arg(r.nStartTimeOffset);
    }
    if (reader == "stop") {
        const KVIPCStopStorageRsp r(json);
        return QString("%1 [%2] %3").arg(r.nResultCode).arg(r.strStartTime).arg(r.nTimeDuration);
    }
    // The three answers of only the common fields.
    std::unique_ptr<KVCommonResponse> r;
    // A reader name that matches none of the branches comes back as text, so a misspelt row fails
    // with the name in its message.
    if (reader == "del")
        r.reset(new KVIPCDeviceDelResponse);
    else if (reader == "paramMod")
        r.reset(new KVIPCDeviceParamModResponse);
    else if (reader == "basic")
        r.reset(new KVIPCChannelBasicParamModResponse);
    else
        return QStringLiteral("no reader ") + reader;
    // Called through the base class, which also holds the two fields printed here.
    r->parse(json);
    return QString("%1 [%2]").arg(r->nResultCode).arg(r->strResultDescribe);
}

} // namespace

class TestKVIPCManagerInterface : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        KVMineInfo::instance()->clear();
        // Set after clear(), so the address stands whatever clear() empties. The request addresses
        // are built from it.
        KVMineInfo::instance()->strQelHttpUrl = QString::fromLatin1(kBase);
        kvfake::Reset();
    }

    // Every request's body and address: exact bytes, keys in python3's reading order too.
    void bodiesAndAddresses()
    {
        // One row per request: the address builder, the last part of the path it must give, a
        // function that fills and writes the request, and the expected text in single quotes.
        struct Row {
            const char *name;
            // Kept as a function and called during the check, because the address depends on the
            // base set in KVMineInfo at that time.
            QUrl (*url)();
            const char *path;
            std::function<QByteArray()> write;
            const char *text;
        };
        const QList<Row> rows = {
            {"device list", KVIPCRequestUrl::domainDeviceList, "get_domain_device_list",
             [] {
                 // Page and size are left alone on purpose: the expected text pins their defaults,
                 // 0 and 20.
                 KVIPCDeviceListRequest r;
                 r.strDomainCode = "court01";
                 return bodyOf(r);
             },
             "{\n    'nPage': 0,\n    'nSize': 20,\n    'strDomainCode': 'court01'\n}\n"},
            {"channel list", KVIPCRequestUrl::channelListByName, "get_channel_list_by_name",
             [] {
                 // The defaults differ from those of the device list: the page starts at -1 here,
                 // and so do both ordering fields.
                 KVIPCChannelListRequest r;
                 r.strDomainCode = "court01";
                 // Quotes in the name must leave as \" or the body would no longer be valid JSON.
                 r.strName = "gate \"east\"";
                 return bodyOf(r);
             },
             "{\n    'nAscOrDesc': -1,\n    'nOrderByID': -1,\n    'nPage': -1,\n    'nSize': 20,\n"
             "    'strDomainCode': 'court01',\n    'strName': 'gate \\'east\\''\n}\n"},
            {"device add", KVIPCRequestUrl::addDevice, "add_device",
             [] {
                 // The three fields not set below (nInGroup, strPlatIP, strDeviceID) are still
                 // sent, as 0 and empty texts; the server gets the full set of keys.
                 KVIPCDeviceAddRequest r;
                 r.strDomainCode = "court01";
                 r.strIP = "192.168.7.9";
                 r.nPort = 8000;
                 r.strDeviceName = "Hall";
                 r.nDeviceType = 3;
                 r.strDeviceUser = "admin";
                 r.strDevicePassword = "s3cret";
                 r.nChannelNum = 4;
                 return bodyOf(r);
             },
             "{\n    'nChannelNum': 4,\n    'nDeviceType': 3,\n    'nInGroup': 0,\n    'nPort': 8000,\n"
             "    'strDeviceID': '',\n    'strDeviceName': 'Hall',\n    'strDevicePassword': 's3cret',\n"
             "    'strDeviceUser': 'admin',\n    'strDomainCode': 'court01',\n    'strIP': '192.168.7.9',\n"
             "    'strPlatIP': ''\n}\n"},
            {"device delete", KVIPCRequestUrl::delDevice, "del_device",
             [] {
                 // unDataDelete is not set and goes out as 1, so a caller that wants 0 has to say
                 // so.
                 KVIPCDeviceDelRequest r;
                 r.strDomainCode = "court01";
                 r.strDeviceCode = "d1";
                 return bodyOf(r);
             },
             "{\n    'strDeviceCode': 'd1',\n    'strDomainCode': 'court01',\n    'unDataDelete': 1\n}\n"},
            {"parameter read", KVIPCRequestUrl::getDeviceParam, "get_device_param",
             [] {
                 KVIPCDeviceParamRequest r;
                 r.device.strDomainCode = "court01";
                 r.device.strDeviceCode = "d1";
                 // The request holds a whole device record but writes just the two codes that
                 // identify it.
                 r.device.strDeviceName = "not sent";
                 return bodyOf(r);
             },
             "{\n    'strDeviceCode': 'd1',\n    'strDomainCode': 'court01'\n}\n"},
            {"parameter change", KVIPCRequestUrl::setDeviceParam, "set_device_param",
             [] {
                 KVIPCDeviceParamModRequest r;
                 r.device.strDomainCode = "court01";
                 r.device.strDeviceCode = "d1";
                 r.device.strDeviceName = "Hall";
                 r.device.strSIPDomainCode = "sip9";
                 r.device.nTransferProtocolType = 1;
                 // nDevFormType is what goes out under the key 'nVideoFormat': the body shows 7,
                 // not the 99 set below.
                 r.device.nDevFormType = 7;
                 r.device.nVideoFormat = 99; // the record's own format field is not sent
                 return bodyOf(r);
             },
             "{\n    'nTransferProtocolType': 1,\n    'nVideoFormat': 7,\n    'strDeviceCode': 'd1',\n"
             "    'strDeviceName': 'Hall',\n    'strDomainCode': 'court01',\n    'strSIPDomainCode': 'sip9'\n}\n"},
            {"channel basic parameters", KVIPCRequestUrl::setVideoChannelBasicParam, "set_videochannel_basic_param",
             [] {
                 KVIPCChannelBasicParamModRequest r;
                 r.channel.strDomainCode = "court01";
                 // The device code is left out of this body; the channel is named by domain and
                 // channel code.
                 r.channel.strDeviceCode = "not sent";
                 r.channel.strChannelCode = "c1";
                 r.channel.strChannelName = "Door";
                 r.channel.strPosition = "north";
                 r.channel.nChannelType = 2;
                 r.channel.strChannelToken = "t1";
                 r.channel.fLatitude = 30.5;
                 r.channel.fLongitude = 114.25;
                 // A whole number is written without decimals, so 12 and not 12.0.
                 r.channel.fHeight = 12;
                 return bodyOf(r);
             },
             "{\n    'fHeight': 12,\n    'fLatitude': 30.5,\n    'fLongitude': 114.25,\n    'nChannelType': 2,\n"
             "    'strChannelCode': 'c1',\n    'strChannelName': 'Door',\n    'strChannelToken': 't1',\n"
             "    'strDomainCode': 'court01',\n    'strPosition': 'north'\n}\n"},
            {"device types", KVIPCRequestUrl::deviceTypeList, "get_device_type_list",
             [] {
                 // Without fields the body is still an object, not an empty text.
                 KVIPCSupportDeviceTypeRequest r;
                 return bodyOf(r);
             },
             "{\n}\n"},
            {"recording status", KVIPCRequestUrl::recordingStatus, "get_recording_status",
             [] {
                 KVIPCRecordStatusRequest r;
                 // The address becomes a nested object with its own keys in sorted order, so the
                 // channel code precedes the domain code although address() sets the domain first.
                 r.serviceUrl = address("court01", "d1", "c1", "s1");
                 return bodyOf(r);
             },
             "{\n    'serviceUrl': {\n        'strChannelCode': 'c1',\n        'strDeviceCode': 'd1',\n"
             "        'strDomainCode': 'court01',\n        'strStreamCode': 's1'\n    }\n}\n"},
            {"recording list", KVIPCRequestUrl::recordingDeviceList, "get_recording_device_list",
             [] {
                 KVIPCRecordingListRequest r;
                 return bodyOf(r);
             },
             "{\n}\n"},
            {"group list", KVIPCRequestUrl::groupList, "get_grouplist",
             [] {
                 KVIPCGroupListRequest r;
                 // The key is 'domainCode' here, not the 'strDomainCode' of the device and channel
                 // requests; the group requests use the form without a prefix.
                 r.domainCode = "court01";
                 return bodyOf(r);
             },
             "{\n    'domainCode': 'court01'\n}\n"},
            {"group channel list", KVIPCRequestUrl::channelByGroup, "get_channel_by_group_ex",
             [] {
                 KVIPCGroupChannelListRequest r;
                 r.domainCode = "court01";
                 r.groupCode = "g1";
                 // The page is set and the size is not, so the body shows 2 beside the default 20.
                 r.nPage = 2;
                 return bodyOf(r);
             },
             "{\n    'domainCode': 'court01',\n    'groupCode': 'g1',\n    'nPage': 2,\n    'nSize': 20\n}\n"},
            {"start storage", KVIPCRequestUrl::startStorage, "start_storage",
             [] {
                 KVIPCStartStorageReq r;
                 // Storage takes a list, so a single address is still wrapped in an array. The
                 // remaining keys in the expected text are the request's defaults.
                 r.serviceUrlList << address("court01", "d1", "c1", "s1");
                 return bodyOf(r);
             },
             "{\n    'nIsRepeat': 0,\n    'nRecordDomainType': 1,\n    'nRecordLocation': 1,\n    'nRecordType': 2,\n"
             "    'serviceUrlList': [\n        {\n            'strChannelCode': 'c1',\n"
             "            'strDeviceCode': 'd1',\n            'strDomainCode': 'court01',\n"
             "            'strStreamCode': 's1'\n        }\n    ],\n    'strFileName': '',\n"
             "    'strScheduleID': '',\n    'unDuration': 0\n}\n"},
            {"stop storage", KVIPCRequestUrl::stopStorage, "stop_storage",
             [] {
                 KVIPCStopStorageReq r;
                 r.serviceUrl = address("court01", "d1", "c1", "s1");
                 // Differs from the domain inside the address on purpose: the two are separate
                 // fields and must not be mixed up.
                 r.strDomainCode = "qel9";
                 // The record id travels as text, so -1 has to appear in quotes.
                 r.strRecordID = QString::number(-1);
                 return bodyOf(r);
             },
             "{\n    'nRecordLocation': 1,\n    'serviceUrl': {\n        'strChannelCode': 'c1',\n"
             "        'strDeviceCode': 'd1',\n        'strDomainCode': 'court01',\n        'strStreamCode': 's1'\n"
             "    },\n    'strDomainCode': 'qel9',\n    'strRecordID': '-1'\n}\n"},
        };
        // A row removed or added by accident is noticed here, before the comparisons below, which
        // just follow the size of the list.
        QCOMPARE(rows.size(), 14);
        QList<QByteArray> bodies;
        QSet<QString> paths;
        for (const Row &row : rows) {
            const QByteArray body = row.write();
            // Prints the body as written, since QVERIFY2 would give only the row's name and leave
            // the difference to be guessed.
            if (body != j(row.text))
                qWarning("%s:\n%s", row.name, body.constData());
            QVERIFY2(body == j(row.text), row.name);
            bodies << body;
            QCOMPARE(row.url(), QUrl(QString::fromLatin1(kBase) + "/qel/httpjson/" + row.path));
            paths << row.url().path();
        }
        // Equal sizes mean that no two rows share a path, so a builder copied without changing its
        // last part is found.
        QCOMPARE(paths.size(), rows.size());

        const QList<QStringList> order = pythonKeyOrder(bodies);
        // Also catches a failed python run, which returns an empty list.
        QCOMPARE(order.size(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            QStringList sorted = order[i];
            std::sort(sorted.begin(), sorted.end());
            // The keys must already stand sorted in the text itself; for the group channel list
            // that is domainCode, groupCode, nPage, nSize.
            QVERIFY2(order[i] == sorted, rows[i].name);
            // Qt's reader must find the same keys as python, so a key lost or read differently by
            // one of them shows.
            QVERIFY2(order[i] == QJsonDocument::fromJson(bodies[i]).object().keys(), rows[i].name);
        }

        // The builders follow the server at every call.
        KVMineInfo::instance()->strQelHttpUrl = QStringLiteral("https://qel.example:9443");
        // The new base has another scheme, host and port, so a builder that had kept the first
        // address would fail.
        QCOMPARE(KVIPCRequestUrl::stopStorage().toString(), QStringLiteral("https://qel.example:9443/qel/httpjson/stop_storage"));
        QCOMPARE(KVIPCRequestUrl::groupList().toString(), QStringLiteral("https://qel.example:9443/qel/httpjson/get_grouplist"));
    }

    // A copy (constructed or assigned) carries the session and every field into the same body.
    void copiesKeepSessionAndFields()
    {
        QObject owner;
        // A generic lambda, so one check serves all request classes. QVERIFY2 returns from the
        // lambda only: after a failure the test goes on with the next class and is still reported
        // as failed.
        auto check = [&owner](auto &original, const char *name) {
            using Request = std::decay_t<decltype(original)>;
            original.nRequestSession = 4711;
            // The copy gets the parent passed here, not the original's.
            const Request copy(original, &owner);
            QVERIFY2(copy.nRequestSession == 4711, name);
            QVERIFY2(copy.parent() == &owner, name);
            // Created first and assigned afterwards; written as one declaration it would call the
            // copy constructor and leave operator= untested.
            Request assigned;
            assigned = original;
            QVERIFY2(assigned.nRequestSession == 4711, name);
            // Assignment takes over fields and session but not a place in an object tree: a
            // QObject's parent stays as it was, here null.
            QVERIFY2(assigned.parent() == nullptr, name);
            // bodyOf() needs a non-const request and copy is const, so copies of the copies are
            // written. That also tests a second round of copying.
            Request a(copy), b(assigned);
            // A field forgotten in a copy would fall back to its default and change the body. This
            // works only for fields given a value other than their default, so a field added to a
            // request has to be set below as well.
            QVERIFY2(bodyOf(a) == bodyOf(original) && bodyOf(b) == bodyOf(original), name);
        };
        KVIPCDeviceListRequest devices;
        devices.strDomainCode = "x";
        // Neither 3 nor 7 is the default (0 and 20), so both show up if they are lost.
        devices.nPage = 3;
        devices.nSize = 7;
        check(devices, "device list");
        KVIPCChannelListRequest channels;
        channels.strDomainCode = "x";
        channels.strName = "n";
        channels.nPage = 1;
        channels.nSize = 2;
        channels.nOrderByID = 3;
        channels.nAscOrDesc = 4;
        check(channels, "channel list");
        KVIPCDeviceAddRequest add;
        add.strDomainCode = "x";
        add.strIP = "1.2.3.4";
        add.nPort = 5;
        add.strDeviceName = "n";
        add.nDeviceType = 6;
        add.strDeviceUser = "u";
        add.strDevicePassword = "p";
        // The default is 0, so a copy that drops the field is seen.
        add.nInGroup = 1;
        add.strPlatIP = "5.6.7.8";
        add.strDeviceID = "id";
        add.nChannelNum = 9;
        check(add, "device add");
        KVIPCDeviceDelRequest del;
        del.strDomainCode = "x";
        del.strDeviceCode = "d";
        // Set to 0 because the default is 1; a 1 here would hide a missing copy.
        del.unDataDelete = 0;
        check(del, "device delete");
        KVIPCDeviceParamRequest param;
        param.device.strDomainCode = "x";
        param.device.strDeviceCode = "d";
        check(param, "parameter read");
        KVIPCDeviceParamModRequest mod;
        mod.device.strDomainCode = "x";
        mod.device.strDeviceCode = "d";
        mod.device.strDeviceName = "n";
        mod.device.strSIPDomainCode = "s";
        mod.device.nTransferProtocolType = 2;
        // Sent as 'nVideoFormat', so this value also reaches the compared body.
        mod.device.nDevFormType = 3;
        check(mod, "parameter change");
        KVIPCChannelBasicParamModRequest basic;
        basic.channel.strDomainCode = "x";
        basic.channel.strChannelCode = "c";
        basic.channel.strChannelName = "n";
        basic.channel.strPosition = "p";
        basic.channel.nChannelType = 4;
        basic.channel.strChannelToken = "t";
        // Halves are exact in binary, so original and copies are written with the same digits.
        basic.channel.fLatitude = 1.5;
        basic.channel.fLongitude = 2.5;
        basic.channel.fHeight = 3.5;
        check(basic, "channel basic parameters");
        KVIPCRecordStatusRequest status;
        // Four different letters, so two codes swapped in copying would change the body.
        status.serviceUrl = address("a", "b", "c", "d");
        check(status, "recording status");
        KVIPCGroupListRequest groups;
        groups.domainCode = "x";
        check(groups, "group list");
        KVIPCGroupChannelListRequest groupChannels;
        groupChannels.domainCode = "x";
        groupChannels.groupCode = "g";
        groupChannels.nPage = 5;
        groupChannels.nSize = 6;
        check(groupChannels, "group channel list");
    }

    void readers_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        // 1 for a text that is no JSON, 0 for valid JSON of an unexpected shape: wrong types and
        // missing keys are read as defaults without a log line.
        QTest::addColumn<int>("errorLines");

        // ---- device list ----
        QTest::newRow("devices: total as a string reads 0, the list still read")
            << "devices" << j("{'nResultCode':0,'nTotalSize':'2','deviceList':[{'strDeviceCode':'d1'},{'strDeviceCode':'d2'}]}")
            << "0 0 [d1{} d2{}]" << 0;
        // The channel names no domain, device or state, so it takes dom, d1 and 1 from the device,
        // and the stream takes the channel's codes in turn: dom-d1-c1-s1. The empty name leaves
        // "::" in the output.
        QTest::newRow("devices: channels of a device inherit its codes")
            << "devices"
            << j("{'nResultCode':0,'nTotalSize':1,'deviceList':[{'strDomainCode':'dom','strDeviceCode':'d1',"
                 "'nOnlineState':1,'channelList':[{'strChannelCode':'c1','streamList':[{'strStreamCode':'s1'}]}]}]}")
            << "0 1 [d1{dom/d1/c1::1<dom-d1-c1-s1:>}]" << 0;
        // A list of the wrong type affects nothing but the list; code 5 still gets through.
        QTest::newRow("devices: list as an object is empty, result still read")
            << "devices" << j("{'nResultCode':5,'strResultDescribe':'busy','deviceList':{'strDeviceCode':'d1'}}")
            << "5 0 []" << 0;
        // An empty text counts as unreadable too: result -1 and one log line, so no reply at all
        // can't pass for success.
        QTest::newRow("devices: empty text") << "devices" << QByteArray() << "-1 0 []" << 1;
        QTest::newRow("devices: not JSON") << "devices" << QByteArray("<html>") << "-1 0 []" << 1;
        // Valid JSON but no object at the top: the result is -1, yet nothing is logged, because
        // the parser reported no error.
        QTest::newRow("devices: top-level array")
            << "devices" << j("[{'nResultCode':0,'deviceList':[{}]}]") << "-1 0 []" << 0;
        // The result code is accepted under a second spelling, with m_ in front; other rows do the
        // same for the description.
        QTest::newRow("devices: m_nResultCode taken") << "devices" << j("{'m_nResultCode':0}") << "0 0 []" << 0;
        // A text "0" is not taken for success: the code stays -1 while the total is read normally.
        QTest::newRow("devices: result code as a string")
            << "devices" << j("{'nResultCode':'0','nTotalSize':3}") << "-1 3 []" << 0;

        // ---- channel list ----
        QTest::newRow("channels: lower-case keys, streams under the channel's codes")
            << "channels"
            << j("{'nResultCode':0,'nTotalSize':2,'lstChannel':["
                 "{'domainCode':'dom','deviceCode':'d1','channelCode':'c1','channelName':'Door','nOnlineState':1,"
                 "'lstStream':[{'streamCode':'s1','streamName':'main'},{'streamCode':'s2','streamName':'sub'}]},"
                 "{'domainCode':'dom','deviceCode':'d2','channelCode':'c9','channelName':'Hall','nOnlineState':0}]}")
            << "0 2 [dom/d1/c1:Door:1<dom-d1-c1-s1:main dom-d1-c1-s2:sub> dom/d2/c9:Hall:0<>]" << 0;
        // The element is counted but its keys are those of another reply, so it comes out with
        // empty fields and without streams.
        QTest::newRow("channels: upper-case keys of other replies are not these")
            << "channels" << j("{'nResultCode':0,'lstChannel':[{'strChannelCode':'c1','streamList':[{'strStreamCode':'s'}]}]}")
            << "0 0 [//::0<>]" << 0;
        QTest::newRow("channels: total as a string")
            << "channels" << j("{'nResultCode':0,'nTotalSize':'9','lstChannel':[]}") << "0 0 []" << 0;

        // ---- device add ----
        QTest::newRow("add: channels inherit the device's domain, code and online state")
            << "add"
            << j("{'nResultCode':0,'strGroupCode':'g1','briefDevice':{'strDeviceCode':'d7','strDeviceName':'Hall',"
                 "'nOnlineState':1,'channelList':[{'strChannelCode':'c1','streamList':[{'strStreamCode':'s1'}]},"
                 "{'strChannelCode':'c2','strDeviceCode':'other','nOnlineState':0}]}}")
            << "0 [g1] d7:Hall:1 [dom/d7/c1::1<dom-d7-c1-s1:> dom/other/c2::0<>]" << 0;
        // briefDevice is a text here, so the record keeps the name "asked" that was set before
        // parsing. The row above shows the other side: a device code or state the channel names
        // itself wins over the inherited one, as in "dom/other/c2::0".
        QTest::newRow("add: no briefDevice keeps what the request gave")
            << "add" << j("{'nResultCode':-2,'briefDevice':'d7'}") << "-2 [] :asked:0 []" << 0;
        // Built without j(), so the single quote stays and makes the text invalid.
        QTest::newRow("add: not JSON") << "add" << QByteArray("{'") << "-1 [] :asked:0 []" << 1;

        // ---- parameters ----
        QTest::newRow("param: the reply's keys over the copied record")
            << "param" << j("{'nResultCode':0,'strDeviceName':'Hall','nDevFormType':4}") << "0 dom/d1:Hall:4" << 0;
        // Codes from the copied record, an empty name and the default form type -1: a reply with
        // just a result must not wipe the record.
        QTest::newRow("param: nothing but the result keeps the record")
            << "param" << j("{'nResultCode':1}") << "1 dom/d1::-1" << 0;
        QTest::newRow("paramMod: result") << "paramMod" << j("{'nResultCode':3,'strResultDescribe':'no'}") << "3 [no]" << 0;
        QTest::newRow("paramMod: not JSON") << "paramMod" << QByteArray("x") << "-1 []" << 1;
        // Both fields come under their m_ names and are read as usual.
        QTest::newRow("basic: m_ keys") << "basic" << j("{'m_nResultCode':0,'m_strResultDescribe':'ok'}") << "0 [ok]" << 0;
        QTest::newRow("del: result") << "del" << j("{'nResultCode':0}") << "0 []" << 0;
        QTest::newRow("del: not JSON") << "del" << QByteArray("}") << "-1 []" << 1;

        // ---- device types ----
        QTest::newRow("types: listed in order")
            << "types" << j("{'nResultCode':0,'supportedDeviceTypeList':[{'nDeviceType':3,'strTypeName':'A'},{'strTypeName':'B'}]}")
            << "0 [3=A -1=B]" << 0;
        QTest::newRow("types: not JSON") << "types" << QByteArray("[") << "-1 []" << 1;

        // ---- recording status ----
        QTest::newRow("status: numbers read")
            << "status" << j("{'nResultCode':0,'m_nIsRecording':1,'m_nRecordID':17,'m_nRecordType':2}") << "0 1 17 2" << 0;
        // A text is not converted to a number, so '1' reads as 0, while the id beside it is still
        // read; the missing type gives 0.
        QTest::newRow("status: recording as a string is not recording")
            << "status" << j("{'nResultCode':0,'m_nIsRecording':'1','m_nRecordID':17}") << "0 0 17 0" << 0;

        // ---- recording list ----
        QTest::newRow("recording: elements without an address object add nothing")
            << "recording"
            << j("{'nResultCode':0,'recordingList':[{'nRecordID':1},{'serviceUrl':'a-b-c-d','nRecordID':2},"
                 "{'serviceUrl':{'strDomainCode':'a','strDeviceCode':'b','strChannelCode':'c','strStreamCode':'d'},"
                 "'nRecordID':3,'nRecordType':2}]}")
            << "0 [a-b-c-d=3/2]" << 0;
        // The key prints as "-b--": empty domain, device b, empty channel and empty stream. An
        // address with one code is enough for an entry, and missing ids give -1, not 0.
        QTest::newRow("recording: an address without ids gives -1 and -1")
            << "recording" << j("{'nResultCode':0,'recordingList':[{'serviceUrl':{'strDeviceCode':'b'}}]}")
            << "0 [-b--=-1/-1]" << 0;
        // The second element names no id and changes just the type, so b ends as 5/2: a later
        // element overwrites what it carries and keeps the rest. For a, the id '9' is a text and
        // reads as -1.
        QTest::newRow("recording: two elements of one address fill one entry")
            << "recording"
            << j("{'nResultCode':0,'recordingList':[{'serviceUrl':{'strDeviceCode':'b'},'nRecordID':5,'nRecordType':1},"
                 "{'serviceUrl':{'strDeviceCode':'b'},'nRecordType':2},{'serviceUrl':{'strDeviceCode':'a'},'nRecordID':'9'}]}")
            << "0 [-a--=-1/-1 -b--=5/2]" << 0;

        // ---- groups ----
        QTest::newRow("groups: children in reply order, whatever the order of parents")
            << "groups"
            << j("{'nResultCode':0,'sDomain':{'domainCode':'dom'},'groupList':["
                 "{'groupCode':'g2','parentCode':'g1'},{'groupCode':'g1','parentCode':'dom'},"
                 "{'groupCode':'g3','parentCode':'g1'},{'groupCode':'g4','parentCode':'g3'}]}")
            << "0 [dom] [g2(dom)<> g1(dom)<g2,g3> g3(dom)<g4> g4(dom)<>]" << 0;
        // The group "dom" has the domain's own code, yet g2, whose parent is dom, is not linked to
        // it; and g1 must not become its own child, or a walk down the tree would not end.
        QTest::newRow("groups: own code or the domain's as parent is nobody's child")
            << "groups"
            << j("{'nResultCode':0,'sDomain':{'domainCode':'dom'},'groupList':["
                 "{'groupCode':'dom','parentCode':''},{'groupCode':'g1','parentCode':'g1'},{'groupCode':'g2','parentCode':'dom'}]}")
            << "0 [dom] [dom(dom)<> g1(dom)<> g2(dom)<>]" << 0;
        // The group is still listed, so it isn't lost although its parent is not in the reply.
        QTest::newRow("groups: an unknown parent is attached to no group")
            << "groups"
            << j("{'nResultCode':0,'sDomain':{'domainCode':'dom'},'groupList':[{'groupCode':'g1','parentCode':'gone'}]}")
            << "0 [dom] [g1(dom)<>]" << 0;
        // Following the children must come to an end, so the links between a and b are dropped; c
        // hangs on a but is not part of the loop and keeps its link.
        QTest::newRow("groups: a two-group loop lists both, linked to neither")
            << "groups"
            << j("{'nResultCode':0,'sDomain':{'domainCode':'dom'},'groupList':[{'groupCode':'a','parentCode':'b'},"
                 "{'groupCode':'b','parentCode':'a'},{'groupCode':'c','parentCode':'a'}]}")
            << "0 [dom] [a(dom)<c> b(dom)<> c(dom)<>]" << 0;
        // x, y and z form the loop and lose their links to each other. r points into the loop
        // without belonging to it, so x keeps r as its child.
        QTest::newRow("groups: a three-group loop under a root keeps the root's link")
            << "groups"
            << j("{'nResultCode':0,'groupList':[{'groupCode':'r','parentCode':'x'},{'groupCode':'x','parentCode':'y'},"
                 "{'groupCode':'y','parentCode':'z'},{'groupCode':'z','parentCode':'x'}]}")
            << "0 [] [r()<> x()<r> y()<> z()<>]" << 0;
        // sDomain is a text instead of an object, so no domain code is found, and the numeric
        // groupName does no harm to the group.
        QTest::newRow("groups: without sDomain the domain codes are empty")
            << "groups" << j("{'nResultCode':0,'sDomain':'dom','groupList':[{'groupCode':'g1','groupName':7}]}")
            << "0 [] [g1()<>]" << 0;

        // ---- group channels ----
        QTest::newRow("groupChannels: read by the channel record")
            << "groupChannels"
            << j("{'nResultCode':0,'nTotalSize':1,'channelList':[{'strDomainCode':'dom','strDeviceCode':'d1',"
                 "'strChannelCode':'c1','strChannelName':'Door','streamList':[{'strStreamCode':'s1'}]},'bad']}")
            << "0 1 [dom/d1/c1:Door:0<dom-d1-c1-s1:> //::0<>]" << 0;

        // ---- storage ----
        QTest::newRow("start: fields")
            << "start" << j("{'nResultCode':0,'strRecordID':'17','strDomainCode':'qel','nStartTimeOffset':3}")
            << "0 [17] [qel] 3" << 0;
        // The reverse of the usual mismatch: a number where a text is expected reads as empty, and
        // the offset given as a text reads as 0.
        QTest::newRow("start: number id is no text")
            << "start" << j("{'nResultCode':0,'strRecordID':17,'nStartTimeOffset':'3'}") << "0 [] [] 0" << 0;
        // An unreadable answer gives -1, so a failed start can't be taken for a running recording.
        QTest::newRow("start: not JSON") << "start" << QByteArray("oops") << "-1 [] [] 0" << 1;
        QTest::newRow("stop: fields")
            << "stop" << j("{'nResultCode':0,'strStartTime':'2026-12-16 10:00:00','nTimeDuration':60}")
            << "0 [2026-12-16 10:00:00] 60" << 0;
        QTest::newRow("stop: not JSON") << "stop" << QByteArray("") << "-1 [] 0" << 1;
    }

    void readers()
    {
        QFETCH(QString, reader);
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QFETCH(int, errorLines);
        // Must come before the count below, as this call does the parsing that writes the log
        // lines.
        QCOMPARE(readSummary(reader, json), expected);
        QCOMPARE(logLines(KV_LOG_ERROR).size(), errorLines);
    }

    // The unreadable answers' log lines: the reader's words, the text masked; the storage lines
    // carry the parser's reason only.
    void unreadableAnswersAreLoggedMasked()
    {
        KVIPCDeviceParamResponse param;
        // Only the closing brace is missing, so the text is cut where a short reply would be; the
        // password is complete in it and has to be masked although the text can't be parsed.
        param.parse(j("{'nResultCode':0,'strDevicePassword':'hunter2','strDeviceName':'Hall'"));
        // The text says 0, but an unreadable answer must not count as success, so the code stays
        // -1.
        QCOMPARE(param.nResultCode, -1);
        QStringList lines = logLines(KV_LOG_ERROR);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(", KVIPCManagerInterface.cpp,"), qPrintable(lines[0]));
        // The start of the answer is logged, with the name of the secret field; the line stays
        // useful for finding out which reply failed.
        QVERIFY2(lines[0].contains(": Parse device para get response({\"nResultCode\":0,\"strDevicePassword\":"), qPrintable(lines[0]));
        QVERIFY2(lines[0].contains(") error:"), qPrintable(lines[0]));
        QVERIFY2(!lines[0].contains("hunter2"), qPrintable(lines[0]));

        // Pairs one reading with the words its log line must contain. The objects are temporaries,
        // since only the line matters; the two storage classes do their reading in the
        // constructor.
        const struct {
            std::function<void()> read;
            const char *words;
        } rows[] = {
            {[] { KVIPCDeviceListResponse().parse("x"); }, ": Parse domain device list get response(x) error:"},
            {[] { KVIPCChannelListResponse().parse("x"); }, ": Parse channel list get by name response(x) error:"},
            {[] { KVIPCDeviceAddResponse().parse("x"); }, ": Parse device info add response(x) error:"},
            {[] { KVIPCDeviceDelResponse().parse("x"); }, ": Parse device info del response(x) error:"},
            {[] { KVIPCDeviceParamModResponse().parse("x"); }, ": Parse device para set response(x) error:"},
            {[] { KVIPCChannelBasicParamModResponse().parse("x"); },
             ": Parse video channel basic para set response(x) error:"},
            {[] { KVIPCSupportDeviceTypeResponse().parse("x"); }, ": Parse support device type get response(x) error:"},
            {[] { KVIPCRecordStatusResponse().parse("x"); }, ": Parse recording status get response(x) error:"},
            {[] { KVIPCRecordingListResponse().parse("x"); }, ": Parse recording device list get response(x) error:"},
            {[] { KVIPCGroupListResponse().parse("x"); }, ": Parse channel group list response(x) error:"},
            {[] { KVIPCGroupChannelListResponse().parse("x"); }, ": Parse group channel list response(x) error:"},
            {[] { KVIPCStartStorageRsp("x"); }, ": Parse start ipc storage response error:"},
            {[] { KVIPCStopStorageRsp("x"); }, ": Parse stop ipc storage response error:"},
        };
        for (const auto &row : rows) {
            // Resets per row, or the count would include the lines of the rows before. QVERIFY2
            // also returns here on the first mismatch and names the words it missed.
            kvfake::Reset();
            row.read();
            lines = logLines(KV_LOG_ERROR);
            QVERIFY2(lines.size() == 1 && lines[0].contains(row.words), row.words);
        }
    }

    // Lists stop at the cap with one warning; the group tree of a long chain (answered leaves
    // first) is linked without a stack of that depth.
    void listsAreCapped()
    {
        QByteArray many = "{\"nResultCode\":0,\"supportedDeviceTypeList\":[";
        // Runs to the cap inclusive, so the reply has one element more than may be kept.
        for (int i = 0; i <= kKVIPCListMaxElements; ++i)
            many += i ? ",{}" : "{}";
        many += "]}";
        KVIPCSupportDeviceTypeResponse types;
        types.parse(many);
        // The first elements up to the cap are kept; the list is shortened, not rejected.
        QCOMPARE(types.supportedDeviceTypeList.size(), kKVIPCListMaxElements);
        // One line for the whole list, not one per dropped element, so a huge reply can't flood
        // the log.
        QCOMPARE(logLines(KV_LOG_WARNING).size(), 1);

        QByteArray chain = "{\"nResultCode\":0,\"groupList\":[";
        const int depth = 50000;
        // Counts down, so g50000 with parent g49999 comes first and each parent follows its child.
        // Links can't rely on the parent having been read already. The parent of g1 is g0, which
        // is not in the reply.
        for (int i = depth; i > 0; --i)
            chain += QByteArray(i == depth ? "" : ",") + "{\"groupCode\":\"g" + QByteArray::number(i) +
                     "\",\"parentCode\":\"g" + QByteArray::number(i - 1) + "\"}";
        chain += "]}";
        KVIPCGroupListResponse groups;
        groups.parse(chain);
        // Also shows that 50000 groups fit under the cap; a lower cap would cut the chain here and
        // this check would fail.
        QCOMPARE(groups.groupList.size(), depth);
        // The first group in the reply is the deepest, g50000, and nothing names it as parent.
        QCOMPARE(groups.groupList.first().lstChildCodes, QStringList());
        QCOMPARE(groups.groupList.last().groupCode, QStringLiteral("g1"));
        // The top of the chain has exactly its direct child, not the groups further down.
        QCOMPARE(groups.groupList.last().lstChildCodes, QStringList{QStringLiteral("g2")});
    }
};

// The include below is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestKVIPCManagerInterface)
#include "tst_kvipcmanagerinterface.moc"
