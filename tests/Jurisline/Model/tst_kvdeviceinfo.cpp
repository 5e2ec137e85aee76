// The media-source records: the device reader with its alternative keys and inherited codes, the
// stream address keys and orderings, the small records, and the page's court device tree.
#include "Jurisline/Model/KVDeviceInfo.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// Turns a fixture into an object and aborts the run on malformed JSON. Without that, a typo in a
// fixture would yield an empty object and could pass wherever defaults are expected.
QJsonObject obj(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture %s: %s", json.constData(), qPrintable(error.errorString()));
    return doc.object();
}

// Fills the four codes one by one instead of splitting a key, so the ordering test does not depend
// on the key reader.
KVServiceUrl url(const char *d, const char *dev, const char *ch, const char *st)
{
    KVServiceUrl u;
    u.strDomainCode = QString::fromLatin1(d);
    u.strDeviceCode = QString::fromLatin1(dev);
    u.strChannelCode = QString::fromLatin1(ch);
    u.strStreamCode = QString::fromLatin1(st);
    return u;
}

} // namespace

// The slots share no data of their own; what they have in common is the fake SDK's state, which
// init() puts back before each slot and each data row.
class TstKVDeviceInfo : public QObject {
    Q_OBJECT
private slots:
    // The counts below rely on this: microphoneList() expects exactly one SDK call per row, and
    // courtDeviceTree() expects an empty log until its last step.
    void init() { kvfake::Reset(); }

    void deviceKeysAndDefaults_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("transfer");
        QTest::addColumn<int>("protocol");
        // Each pair of keys carries two different values, so the expected column shows which one
        // was taken: 8000 rather than 80, transfer type 2 rather than 1, protocol 4 rather than 3.
        QTest::newRow("later key wins")
            << QByteArray(R"({"strDevIP": "10.0.0.1", "strDeviceIP": "10.0.0.2", "nDevPort": 80, "nDevicePort": 8000,
                             "nDevTransferType": 1, "nTransferProtocolType": 2, "nDevProtocolType": 3,
                             "nProtocolType": 4})")
            << "10.0.0.2" << 8000 << 2 << 4;
        QTest::newRow("older keys alone") << QByteArray(R"({"strDevIP": "10.0.0.1", "nDevPort": 80,
                                                            "nDevTransferType": 1, "nDevProtocolType": 3})")
                                          << "10.0.0.1" << 80 << 1 << 3;
        // A later key of the wrong type counts as absent: the number 5 is no address and the text
        // "8000" no port, so the older keys' values stand. The two types are missing altogether
        // and come out as -1.
        QTest::newRow("later key mistyped") << QByteArray(R"({"strDevIP": "10.0.0.1", "strDeviceIP": 5,
                                                              "nDevPort": 80, "nDevicePort": "8000"})")
                                            << "10.0.0.1" << 80 << -1 << -1;
        // A parse without port keys gives port 0, whereas the types fall back to -1.
        QTest::newRow("nothing") << QByteArray("{}") << "" << 0 << -1 << -1;
    }

    void deviceKeysAndDefaults()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, ip);
        QFETCH(int, port);
        QFETCH(int, transfer);
        QFETCH(int, protocol);
        KVDeviceInfo d;
        d.parse(obj(json));
        QCOMPARE(d.strDeviceIP, ip);
        QCOMPARE(d.nDevicePort, port);
        QCOMPARE(d.nTransferProtocolType, transfer);
        QCOMPARE(d.nProtocolType, protocol);
        // No row supplies this field, so its default must survive each of the parses.
        QCOMPARE(d.nDevFormType, -1);
        // Clearing is not the same as parsing an empty object: the port goes to -1 here, while the
        // row "nothing" reads 0.
        d.clear();
        QCOMPARE(d.nDevicePort, -1);
        QCOMPARE(d.strDeviceIP, QString());
    }

    void channelsInheritAndStreamsAreReplaced()
    {
        KVDeviceInfo d;
        // C1 leaves out domain, device and online state and must take D, V and 1 from the device.
        // C2 names its own domain and state. The longitude is text, and the 7 in the stream list
        // is no object.
        d.parse(obj(R"({"strDomainCode": "D", "strDeviceCode": "V", "nOnlineState": 1, "strDevicePassword": "pw",
                        "channelList": [
                          {"strChannelCode": "C1", "strChannelName": "door", "fLatitude": 30.5, "fLongitude": "120",
                           "streamList": [{"strStreamCode": "S1", "strDomainCode": "X", "strChannelCode": "Y",
                                           "strStreamName": "main", "nStreamType": 1},
                                          {"strStreamName": "sub"}, 7]},
                          {"strDomainCode": "D2", "strChannelCode": "C2", "nOnlineState": 0}]})"));
        QCOMPARE(d.strDevicePassword, QStringLiteral("pw"));
        QCOMPARE(d.channelList.size(), 2);
        // This reference is used again after the second parse below. It holds only because that
        // text has no channel list; a parse that replaced the list would leave it dangling.
        const KVDeviceChannelInfo &c1 = d.channelList[0];
        QCOMPARE((QStringList{c1.strDomainCode, c1.strDeviceCode, c1.strChannelCode}), (QStringList{"D", "V", "C1"}));
        QCOMPARE(c1.nOnlineState, 1);
        QCOMPARE(c1.fLatitude, 30.5);
        // The text "120" is not converted to a number, so the longitude reads 0.0.
        QCOMPARE(c1.fLongitude, 0.0);
        QCOMPARE(c1.streamList.size(), 3);
        // The stream's own codes are the channel's, whatever the element says.
        QCOMPARE(c1.streamList[0].serviceUrl.key(), QStringLiteral("D-V-C1-S1"));
        QCOMPARE(c1.streamList[0].nStreamType, 1);
        // A stream without a code keeps the last separator, so the key ends in a dash and still
        // has four parts.
        QCOMPARE(c1.streamList[1].serviceUrl.key(), QStringLiteral("D-V-C1-"));
        QCOMPARE(c1.streamList[1].nStreamType, -1);
        // The 7 is not skipped: it takes its place as a stream with default values, which keeps
        // the positions in step with the array.
        QCOMPARE(c1.streamList[2].strStreamName, QString());
        const KVDeviceChannelInfo &c2 = d.channelList[1];
        QCOMPARE(c2.strDomainCode, QStringLiteral("D2"));
        // The channel's own 0 beats the device's 1, so a present zero is told apart from a missing
        // key.
        QCOMPARE(c2.nOnlineState, 0);
        QVERIFY(c2.streamList.isEmpty());

        // No "channelList": the channels stay; a channel without "streamList" loses its streams.
        d.parse(obj(R"({"strDeviceName": "gate"})"));
        QCOMPARE(d.channelList.size(), 2);
        // Parsing a copy leaves the channel inside d with its streams, which the last check of
        // this test still needs.
        KVDeviceChannelInfo again(c1);
        again.parse(obj(R"({"strChannelName": "renamed"})"));
        QVERIFY(again.streamList.isEmpty());
        // Unlike the streams, a code missing from the text keeps its earlier value.
        QCOMPARE(again.strChannelCode, QStringLiteral("C1"));

        // A copy has no parent, and the nested channels and streams come along with it.
        const KVDeviceInfo copy(d);
        QCOMPARE(copy.parent(), nullptr);
        QCOMPARE(copy.channelList[0].streamList[0].serviceUrl.key(), QStringLiteral("D-V-C1-S1"));
    }

    void addressKeysRoundTrip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("four") << "A-B-C-D" << QStringList{"A", "B", "C", "D"};
        // Missing parts are read as empty codes. Written back, "A-B" becomes "A-B--", so the codes
        // survive the round trip but the text does not.
        QTest::newRow("two") << "A-B" << QStringList{"A", "B", "", ""};
        // An empty part keeps its place: C stays the channel and does not move up to the device.
        QTest::newRow("empty device") << "A--C-D" << QStringList{"A", "", "C", "D"};
        // Parts after the fourth are dropped, so the key written back is "A-B-C-D".
        QTest::newRow("more parts") << "A-B-C-D-E" << QStringList{"A", "B", "C", "D"};
        QTest::newRow("empty") << "" << QStringList{"", "", "", ""};
    }

    void addressKeysRoundTrip()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, codes);
        const KVServiceUrl u(key);
        QCOMPARE((QStringList{u.strDomainCode, u.strDeviceCode, u.strChannelCode, u.strStreamCode}), codes);
        QCOMPARE(u.key(), codes.join(QLatin1Char('-')));
        // The body starts with a stale stream code and a field foreign to the address. Writing the
        // address must replace the first, even with an empty code, and leave the second alone.
        QJsonObject body{{"strStreamCode", "old"}, {"nRecordType", 2}};
        u.toJson(body);
        QCOMPARE(body.value("strStreamCode").toString(), codes[3]);
        QCOMPARE(body.value("nRecordType").toInt(), 2);
        QCOMPARE(KVServiceUrl(body).key(), u.key());
    }

    void streamKeysClampTheIndex()
    {
        KVDeviceChannelInfo c;
        c.parse(obj(R"({"strDomainCode": "D", "strDeviceCode": "V", "strChannelCode": "C",
                        "streamList": [{"strStreamCode": "S1"}, {"strStreamCode": "S2"}]})"));
        // The valid indices are 0 and 1: 5 is pulled down to the last stream and -1 up to the
        // first.
        QCOMPARE(c.streamKey(5), QStringLiteral("D-V-C-S2"));
        QCOMPARE(c.streamKey(-1), QStringLiteral("D-V-C-S1"));
        QCOMPARE(c.streamKey(1), QStringLiteral("D-V-C-S2"));
        // With no streams the key has three parts and no closing dash, which differs from a stream
        // whose code is empty.
        c.streamList.clear();
        for (int i : {-1, 0, 3})
            QCOMPARE(c.streamKey(i), QStringLiteral("D-V-C"));
    }

    void mapKeysOrder()
    {
        QMap<KVServiceUrl, int> records;
        records.insert(url("d", "v", "c", "2"), 2);
        records.insert(url("d", "v", "c", "1"), 1);
        // An equal address replaces the stored value instead of adding an entry: 1 becomes 3.
        records.insert(url("d", "v", "c", "1"), 3);
        records.insert(url("a", "z", "z", "z"), 0);
        // Domain "a" sorts first despite its high later codes, then stream "1" comes before "2",
        // which gives the values 0, 3, 2.
        QCOMPARE(records.values(), (QList<int>{0, 3, 2}));

        // The two channels differ in name alone. The order ignores the name, so the second insert
        // lands on the first entry and the map keeps one channel with value 2.
        KVDeviceChannelInfo a, b;
        a.strDomainCode = b.strDomainCode = QStringLiteral("d");
        a.strChannelCode = b.strChannelCode = QStringLiteral("c");
        a.strChannelName = QStringLiteral("one");
        b.strChannelName = QStringLiteral("two");
        QMap<KVDeviceChannelInfo, int> channels;
        channels.insert(a, 1);
        channels.insert(b, 2);
        QCOMPARE(channels.size(), 1);
        QCOMPARE(channels.first(), 2);

        KVStreamRecordInfo r1, r2;
        QVERIFY(!(r1 != r2));
        r2.nRecordType = 1;
        QVERIFY(r1 != r2);
    }

    void smallRecords()
    {
        KVWindowInfo w;
        w.parse(obj(R"({"nHwnd": 4194305, "nProcessId": 77, "strProcessName": "okular", "strWindowText": "Brief",
                        "strFilename": "/usr/bin/okular"})"));
        QCOMPARE(w.nHwnd, quint32(4194305));
        QCOMPARE(w.nProcessId, 77);
        QCOMPARE(w.strWindowText, QStringLiteral("Brief"));
        // 3221225473 is above the largest signed 32-bit number, 2147483647, but fits an unsigned
        // one, so a reader going through int would lose it.
        w.parse(obj(R"({"nHwnd": 3221225473})"));
        QCOMPARE(w.nHwnd, quint32(3221225473u));
        // 5000000000 exceeds 4294967295. The result is 0, neither the wrapped value 705032704 nor
        // the handle left from the parse before.
        w.parse(obj(R"({"nHwnd": 5000000000})"));
        QCOMPARE(w.nHwnd, quint32(0));
        w.clear();
        QCOMPARE(w.nProcessId, -1);

        KVCaptureDevice mic;
        mic.parse(obj(R"({"nID": 3, "strName": "麦克风"})"));
        QCOMPARE(mic.strName, QStringLiteral("麦克风"));
        mic.clear();
        QCOMPARE(mic.nID, -1);

        KVSupportedDeviceType type;
        // A number given as text is refused and leaves -1, while the name beside it is still read.
        type.parse(obj(R"({"nDeviceType": "4", "strTypeName": "NVR"})"));
        QCOMPARE(type.nDeviceType, -1);
        QCOMPARE(type.strTypeName, QStringLiteral("NVR"));

        KVIPCGroupInfo group;
        group.groupCode = QStringLiteral("g");
        group.lstChildCodes << "g1";
        const KVIPCGroupInfo groupCopy(group);
        QCOMPARE(groupCopy.lstChildCodes, QStringList{"g1"});
    }

    // The microphone list from the SDK: names outside Latin-1 survive, entries keep their order and
    // defaults; a text without a "deviceList" array keeps the caller's list.
    void microphoneList_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("names"); // "id:name" per entry
        QTest::newRow("two microphones") << QByteArray(R"({"deviceList":[{"nID":0,"strName":"麦克风"},{"nID":2,"strName":"Mikrofon ä"}]})")
                                         << QStringList{"0:麦克风", "2:Mikrofon ä"};
        // Neither a mistyped id nor an element that is no object is dropped; both appear as
        // entries with the defaults.
        QTest::newRow("entry without values") << QByteArray(R"({"deviceList":[{"nID":"1"},7]})")
                                              << QStringList{"-1:", "-1:"};
        QTest::newRow("empty list empties") << QByteArray(R"({"deviceList":[]})") << QStringList{};
        QTest::newRow("not JSON keeps") << QByteArray("deviceList") << QStringList{"9:kept"};
        QTest::newRow("no list keeps") << QByteArray(R"({"devices":[{"nID":1}]})") << QStringList{"9:kept"};
        QTest::newRow("list not an array keeps") << QByteArray(R"({"deviceList":{"nID":1}})") << QStringList{"9:kept"};
        QTest::newRow("empty text keeps") << QByteArray() << QStringList{"9:kept"};
        // The text is valid JSON with an empty list, which would otherwise empty the caller's
        // list. The padding alone brings it past 1048576 bytes, so the kept entry shows that it
        // was refused for its size.
        QTest::newRow("oversized keeps") << (QByteArray("{\"deviceList\":[],\"pad\":\"") + QByteArray(1 << 20, 'x') + QByteArray("\"}"))
                                         << QStringList{"9:kept"};
    }

    void microphoneList()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, names);
        kvfake::SetMicList(answer.toStdString());
        // The list starts with one entry, so that a list left alone and a list replaced by nothing
        // give different results.
        QList<KVCaptureDevice> list;
        KVCaptureDevice kept;
        kept.nID = 9;
        kept.strName = QStringLiteral("kept");
        list.append(kept);
        KVCaptureDevice::parseDeviceList(list);
        QStringList got;
        for (const KVCaptureDevice &d : list)
            got << QStringLiteral("%1:%2").arg(d.nID).arg(d.strName);
        QCOMPARE(got, names);
        // An unusable answer is not asked for a second time.
        QCOMPARE(int(kvfake::CallsNamed("GetMicList").size()), 1);
    }

    void courtDeviceTree()
    {
        // Court c1 comes twice, first with rooms and then without. The rest of the fixture holds
        // ids that are missing or numeric and an element that is no object.
        KVIPCDeviceListInfoResponse tree;
        tree.parse(R"({"nDevListType": 1, "courtList": [
            {"id": "c1", "courtName": "First", "roomList": [
              {"id": "r1", "roomName": "Room 1", "deviceList": [
                {"id": "d1", "deviceName": "Bench", "domainCode": "D", "deviceCode": "V", "channelCode": "C",
                 "streamCode": "S"},
                {"id": "d2", "deviceName": "Dock", "domainCode": "D", "deviceCode": "V", "channelCode": "C2"},
                {"deviceName": "no id"}]},
              {"id": 7, "roomName": "number id"},
              "not an object"]},
            {"courtName": "no id", "roomList": [{"id": "lost"}]},
            {"id": "c2", "courtName": "Second"},
            {"id": "c1", "courtName": "First again"}]})");
        QCOMPARE(tree.nDevListType, 1);
        // A repeated id is listed once; the map keeps the last court.
        QCOMPARE(tree.lstCourtId, (QList<QString>{"c1", "c2"}));
        QCOMPARE(tree.mapCourt.size(), 2);
        QCOMPARE(tree.mapCourt["c1"].strCourtName, QStringLiteral("First again"));
        // The second c1 replaces the first as a whole: rooms are not merged, so Room 1 is gone.
        QVERIFY(tree.mapCourt["c1"].lstRoomId.isEmpty());

        // A second tree is needed to look inside the rooms, since the repeated court wiped them
        // from the first.
        KVIPCDeviceListInfoResponse first;
        first.parse(R"({"nDevListType": 1, "courtList": [{"id": "c1", "courtName": "First", "roomList": [
            {"id": "r1", "roomName": "Room 1", "deviceList": [
              {"id": "d1", "domainCode": "D", "deviceCode": "V", "channelCode": "C", "streamCode": "S"},
              {"id": "d2", "domainCode": "D", "deviceCode": "V", "channelCode": "C2"}, {"id": "d3"},
              {"deviceName": "no id"}]},
            {"id": 7}]}]})");
        // This refers into the map, so it must not be used after the next parse, which empties the
        // map.
        const KVCourtListInfo &court = first.mapCourt["c1"];
        QCOMPARE(court.lstRoomId, (QList<QString>{"r1"}));
        const KVCourtRoomListInfo &room = court.mapRoom["r1"];
        QCOMPARE(room.strRoomName, QStringLiteral("Room 1"));
        // An id is all a device needs to be listed: d3 has nothing else and stays, while the named
        // device without an id is dropped.
        QCOMPARE(room.lstDeviceId, (QList<QString>{"d1", "d2", "d3"}));
        QCOMPARE(room.mapDevice["d1"].key(), QStringLiteral("D-V-C-S"));
        QCOMPARE(room.mapDevice["d2"].key(), QStringLiteral("D-V-C2-"));
        QCOMPARE(room.mapDevice["d3"].key(), QStringLiteral("---"));

        // Without "nDevListType" the earlier type stays; "courtList" as an object empties the tree.
        first.parse(R"({"courtList": {"id": "c1"}})");
        QCOMPARE(first.nDevListType, 1);
        QVERIFY(first.mapCourt.isEmpty() && first.lstCourtId.isEmpty());
        // JSON of an unexpected shape is accepted without a log line; only text that cannot be
        // parsed gets one.
        QVERIFY(kvfake::LogLines().empty());

        // Text that is not JSON: an empty tree and one line.
        tree.parse("{\"courtList\": [");
        QVERIFY(tree.mapCourt.isEmpty() && tree.lstCourtId.isEmpty());
        QCOMPARE(tree.nDevListType, 1);
        const auto lines = kvfake::LogLines();
        QCOMPARE(int(lines.size()), 1);
        QCOMPARE(lines[0].level, 3);
        // The line quotes the broken text in full. Only this middle part is compared, which leaves
        // the prefix and the parser's own wording open.
        QVERIFY2(QByteArray::fromStdString(lines[0].text)
                     .contains(": Parse KVIPCDeviceListInfoResponse JsToCs response({\"courtList\": [) error:"),
                 lines[0].text.c_str());
    }
};

// The records need no windows, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TstKVDeviceInfo)
#include "tst_kvdeviceinfo.moc"
