// The records read from a page message's "msg" text: the main window's four (parsed in their
// constructors from bytes) and the meeting records (parsed from the top-level object). A key
// counts only when present with the stated JSON type; a text that is not JSON logs one line.
#include "Jurisline/Model/KVParseInterface.h"
#include "Jurisline/Model/KVWebMeetingMsg.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// A literal with a typing error gives an empty object here, not a failure, so it would look like a
// message with its keys missing.
QJsonObject obj(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Keeps the lines of level 3, in the order logged, so other log output does not disturb the
// counts.
QStringList errorLines()
{
    QStringList out;
    for (const kvfake::LogLine &l : kvfake::LogLines())
        if (l.level == 3)
            out << QString::fromStdString(l.text);
    return out;
}

} // namespace

class TstKVPageRecords : public QObject {
    Q_OBJECT
private slots:
    void init() { kvfake::Reset(); }

    void forcedUpdateNeedsANumber_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QString>("versionCode");
        // A JSON true does not count as a number, so it does not force the update.
        QTest::newRow("boolean true") << QByteArray(R"({"isForcedUpdate":true,"versionCode":"2.1"})") << false
                                      << "2.1";
        // The two keys want different types: the number 1 forces the update, while the number 21
        // leaves the version code empty because that one must be a string.
        QTest::newRow("number 1") << QByteArray(R"({"isForcedUpdate":1,"versionCode":21})") << true << "";
        QTest::newRow("number 0") << QByteArray(R"({"isForcedUpdate":0})") << false << "";
        // 0.5 is not zero and yet does not force the update; a plain non-zero test on the number
        // would break this row. The next row does the same for a number beyond the range of an
        // int.
        QTest::newRow("fraction") << QByteArray(R"({"isForcedUpdate":0.5})") << false << "";
        QTest::newRow("huge") << QByteArray(R"({"isForcedUpdate":3e10})") << false << "";
    }
    void forcedUpdateNeedsANumber()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, forced);
        QFETCH(QString, versionCode);
        KVClientUpdateJsToCsParse r(json);
        // bValid says that the text was read as JSON. It stays true when a key is missing or has
        // the wrong type, so callers still have to check the fields.
        QVERIFY(r.bValid);
        QCOMPARE(r.bForcedUpdate, forced);
        QCOMPARE(r.strVersionCode, versionCode);
    }

    void loginRecordReadsItsTwoObjects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("userCode");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("ipc");
        QTest::newRow("whole") << QByteArray(
            R"({"user":{"domainCode":"d","userCode":"u1","sessionId":"s","isIpcPermission":2},)"
            R"("mediaServer":{"ip":"127.0.0.1","port":9000}})") << "u1" << "127.0.0.1" << 9000 << 2;
        // The port has to be a whole JSON number: "9000" as text and 9000.5 both give 0 and are
        // not converted.
        QTest::newRow("port as text") << QByteArray(R"({"user":{"userCode":"u1"},"mediaServer":{"port":"9000"}})")
                                      << "u1" << "" << 0 << 0;
        QTest::newRow("port fractional") << QByteArray(R"({"mediaServer":{"port":9000.5}})") << "" << "" << 0 << 0;
        // The two objects are read independently. A user that is not an object leaves its fields
        // empty, but the media server's IP still arrives.
        QTest::newRow("user as a string") << QByteArray(R"({"user":"u1","mediaServer":{"ip":"10.0.0.1"}})") << ""
                                          << "10.0.0.1" << 0 << 0;
        QTest::newRow("userCode at the top level") << QByteArray(R"({"userCode":"u1","user":{}})") << "" << "" << 0
                                                   << 0;
        // An array is proper JSON, so the record is valid with its fields at their defaults, and
        // no error line is written.
        QTest::newRow("array top level") << QByteArray("[1,2]") << "" << "" << 0 << 0;
    }
    void loginRecordReadsItsTwoObjects()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, userCode);
        QFETCH(QString, ip);
        QFETCH(int, port);
        QFETCH(int, ipc);
        KVLoginJsToCsParse r(json);
        QVERIFY(r.bValid);
        QCOMPARE(r.strUserCode, userCode);
        QCOMPARE(r.strQelIP, ip);
        QCOMPARE(r.nQelPort, port);
        QCOMPARE(r.nIpcPermission, ipc);
        QVERIFY(errorLines().isEmpty());
    }

    void windowSizeAndNetTest()
    {
        KVWndSizeJsToCsParse size(R"({"winType":3})");
        QVERIFY(size.bValid);
        QCOMPARE(size.nWinType, 3);
        // A missing size reads as 0 and does not make the record invalid.
        QCOMPARE(size.nWidth, 0);
        QCOMPARE(size.nHeight, 0);
        KVNetTestJsToCsParse empty(R"({"url":""})");
        QVERIFY(empty.bValid);
        QVERIFY(empty.url.isEmpty());
        const QJsonObject address{{"url", QStringLiteral("http:%1127.0.0.1:8/a b").arg(QLatin1String("//"))}};
        KVNetTestJsToCsParse tolerant(QJsonDocument(address).toJson());
        // The space in the address is tolerated: the URL still parses, with its path and port
        // intact.
        QCOMPARE(tolerant.url.path(QUrl::FullyDecoded), QStringLiteral("/a b"));
        QCOMPARE(tolerant.url.port(), 8);
    }

    // Not JSON: one error line naming the record kind, the text masked, bValid false, fields kept.
    void textThatIsNotJsonLogsOneLine_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("login") << 0 << "Parse Login JsToCs";
        QTest::newRow("net test") << 1 << "Parse NetTest JsToCs";
        QTest::newRow("window size") << 2 << "Parse WndSize JsToCs";
        QTest::newRow("update") << 3 << "Parse ClientUpdate JsToCs";
    }
    void textThatIsNotJsonLogsOneLine()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        // The text breaks off before its closing braces, which makes it invalid JSON. It carries a
        // session id so that the test can see whether the log line gives it away.
        const QByteArray text = R"({"user":{"sessionId":"secret-42")";
        // Starts as true so that a case which forgot to store its result would fail the check
        // below.
        bool valid = true;
        switch (kind) {
        case 0: {
            KVLoginJsToCsParse r(text);
            valid = r.bValid;
            // The id stands in the text before the point where it breaks off, so this shows that
            // nothing is taken over from a partly read message.
            QVERIFY(r.strSessionId.isEmpty());
            break;
        }
        case 1:
            // Parsing happens in the constructor, so the flag can be read from the temporary
            // within the same expression.
            valid = KVNetTestJsToCsParse(text).bValid;
            break;
        case 2:
            valid = KVWndSizeJsToCsParse(text).bValid;
            break;
        default:
            valid = KVClientUpdateJsToCsParse(text).bValid;
            break;
        }
        QVERIFY(!valid);
        const QStringList lines = errorLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(name), qPrintable(lines.first()));
        QVERIFY2(!lines.first().contains("secret-42"), qPrintable(lines.first()));
    }

    void aLoneBraceAndAnOverlongTextStayInvalid()
    {
        KVWndSizeJsToCsParse r("{");
        QVERIFY(!r.bValid);
        // The same record can be parsed again after a failure, and a good text sets bValid back to
        // true.
        r.parse(R"({"winType":2})");
        QVERIFY(r.bValid);
        QCOMPARE(r.nWinType, 2);
        QByteArray big = "{\"winType\":1,\"pad\":\"";
        // The padding alone reaches the limit, and the key and braces push the text over it. The
        // JSON is well formed, so its length is the reason for the refusal.
        big += QByteArray(kKVPageTextMaxBytes, 'x') + "\"}";
        r.parse(big);
        QVERIFY(!r.bValid);
        QCOMPARE(r.nWinType, 2); // kept
        // One line for the lone brace and one for the overlong text; the good parse between them
        // logs nothing.
        QCOMPARE(errorLines().size(), 2);
    }

    void startRequestReadsAfterAMissingUserList()
    {
        KVWebStartMeeting r;
        // The list is left out to show that the remaining keys are still read. The name stays
        // empty because this record reads "meetName", unlike the join record, which reads
        // "meetingName".
        r.parse(obj(R"({"serviceCode":"s","meetingName":"x","isRecord":1,"mediaMode":true,"isLocalShow":1})"));
        QCOMPARE(r.strServiceCode, QStringLiteral("s"));
        QVERIFY(r.strMeetName.isEmpty());
        QCOMPARE(r.nIsRecord, 1);
        QCOMPARE(r.nMediaMode, 0); // a boolean is not a number
        QCOMPARE(r.nIsLocalShow, 1);
        QVERIFY(r.lstUser.isEmpty());
        // The entry 1 is not an object but keeps its place as a default user, so positions in
        // lstUser match those in the message.
        r.parse(obj(R"({"meetName":"Hearing","userList":[1,{"userCode":"u","type":4}]})"));
        QCOMPARE(r.strMeetName, QStringLiteral("Hearing"));
        QVERIFY(r.strServiceCode.isEmpty()); // the record starts empty again
        QCOMPARE(r.nIsRecord, 0);
        QCOMPARE(r.lstUser.size(), 2);
        QVERIFY(r.lstUser[0].strUserID.isEmpty());
        QCOMPARE(r.lstUser[0].nStreamNum, 1); // the user record's defaults
        QCOMPARE(r.lstUser[1].strUserID, QStringLiteral("u"));
        QCOMPARE(r.lstUser[1].nDevType, 4);
    }

    void aSecondJoinReplacesTheFirst()
    {
        KVWebJoinMeeting r;
        r.parse(obj(R"({"serviceCode":"s1","meetingID":"m1","meetingName":"n","mediaMode":1,)"
                    R"("userList":[{"userCode":"a","auth":3},{"userCode":"b"}]})"));
        QCOMPARE(r.strMeetingName, QStringLiteral("n"));
        QCOMPARE(r.lstUser.size(), 2);
        QCOMPARE(r.lstUser[0].nServiceAuth, 3);
        // parse() starts from an empty record: the service code, name and media mode of the first
        // message are gone, not merged with the second.
        r.parse(obj(R"({"meetingID":"m2","userList":[{"userCode":"c"}]})"));
        QVERIFY(r.strServiceCode.isEmpty());
        QVERIFY(r.strMeetingName.isEmpty());
        QCOMPARE(r.strMeetingID, QStringLiteral("m2"));
        QCOMPARE(r.nMediaMode, 0);
        QCOMPARE(r.lstUser.size(), 1);
        QCOMPARE(r.lstUser[0].strUserID, QStringLiteral("c"));
        // A message without a user list also empties the list, so no users of the previous meeting
        // remain.
        r.parse(obj(R"({"meetingID":"m3"})"));
        QVERIFY(r.lstUser.isEmpty());
    }

    void windowLayoutReadsCumulatively()
    {
        // Unlike the meeting records above, this one keeps values between calls, so the same
        // object has to be used for successive answers.
        KVWebMeetingWindowInfoRsp r;
        r.parse(obj(R"({"menu":[{"type":1,"title":"a"},2],"style":{"width":1,"height":2,)"
                    R"("rightWin":{"show":1,"sub":1,"width":300,"height":400,"url":"u"}}})"));
        // The entry 2 is not an object and still takes a slot in the menu.
        QCOMPARE(r.lstMenu.size(), 2);
        QCOMPARE(r.lstMenu[0].strTitle, QStringLiteral("a"));
        QCOMPARE(r.nRightWinWidth, 300);
        // "style" alone with a size: the right panel keeps the previous answer; the menu empties.
        r.parse(obj(R"({"menu":[],"style":{"width":800,"height":600}})"));
        QVERIFY(r.lstMenu.isEmpty());
        QCOMPARE(r.nWidth, 800);
        QCOMPARE(r.nHeight, 600);
        QCOMPARE(r.nRightWinShow, 1);
        QCOMPARE(r.nRightWinWidth, 300);
        QCOMPARE(r.strRightWinUrl, QStringLiteral("u"));
        // "menu" alone: only the menu changes; a "style" that is not an object reads nothing.
        r.parse(obj(R"({"menu":[{"title":"b"}],"style":5})"));
        QCOMPARE(r.lstMenu.size(), 1);
        QCOMPARE(r.nWidth, 800);
        // A style of 5 is skipped as a whole, so both the window size and the right panel keep
        // their earlier numbers.
        QCOMPARE(r.nRightWinHeight, 400);
    }

    void oneMessageRecords()
    {
        KVWebMeetingRecordDownload d;
        d.parse(obj(R"({"meetingID":"m","meetingDomainCode":"d","saveDirectory":"/tmp","arrRecord":["a",2,"b",null]})"));
        // Entries that are not strings are dropped here, so four entries give two records. User
        // lists differ: there a wrong entry keeps its slot.
        QCOMPARE(d.lstRecord, (QList<QString>{"a", "b"}));
        QCOMPARE(d.strSaveDirectory, QStringLiteral("/tmp"));

        KVWebMeetingNewWatchPlay w;
        w.parse(obj(R"({"meetingID":"m","serviceCode":"s","userList":[{"roleType":2,"roleName":"judge",)"
                    R"("userCode":"u","name":"N","imgUrl":"i","domainCode":"d"},"x"]})"));
        QVERIFY(w.strMeetingDomainCode.isEmpty());
        QCOMPARE(w.lstUser.size(), 2);
        QCOMPARE(w.lstUser[0].nServiceRoleType, 2);
        QCOMPARE(w.lstUser[0].strServiceRoleName, QStringLiteral("judge"));
        QCOMPARE(w.lstUser[0].strUserName, QStringLiteral("N"));
        QCOMPARE(w.lstUser[0].strHeaderImageUrl, QStringLiteral("i"));
        // Compared with a fresh user record rather than a fixed number, so the test follows a
        // change of that default.
        QCOMPARE(w.lstUser[1].nServiceRoleType, KVUserInfo().nServiceRoleType);

        KVWebMeetingRecordPlay p;
        p.parse(obj(R"({"meetingID":7,"recordID":"r","title":"t","meetingDomainCode":"d"})"));
        QVERIFY(p.strMeetingID.isEmpty()); // a number is not a string
        QCOMPARE(p.strRecordID, QStringLiteral("r"));
        KVWebOpenMeetingRecordWnd o;
        o.parse(obj(R"({"title":"t","url":"u"})"));
        QCOMPARE(o.strUrl, QStringLiteral("u"));
        KVWebMeetingWatchPlay wp;
        wp.parse(obj(R"({"title":"t","meetingDomainCode":"d"})"));
        QCOMPARE(wp.strMeetingDomainCode, QStringLiteral("d"));
    }
};

// These records need no window system, so the test runs with a core application and works without
// a display.
QTEST_GUILESS_MAIN(TstKVPageRecords)
#include "tst_kvpagerecords.moc"
