// The talk-back records and messages: lenient key reading (truncated and whole numbers, key
// precedence, list replacement), participants by role, refused texts with their log lines, the
// start reply's id default, and the HTTP list reply and request.
#include "Jurisline/Model/HTTP_JSON/KVTalkBackListGet.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/SDK/KVTalkBackInfo.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QJsonDocument>
#include <QVariant>
#include <QtTest>

namespace {

// Parses a fixture and aborts on a syntax error, so that a typo in a test's own JSON cannot pass
// for an empty object and satisfy a check of default values.
QJsonObject obj(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture %s: %s", json.constData(), qPrintable(error.errorString()));
    return doc.object();
}

// Only lines of level 3 count, so other logging does not disturb the tests that expect an exact
// number of lines.
QStringList errorLines()
{
    QStringList lines;
    for (const kvfake::LogLine &line : kvfake::LogLines())
        if (line.level == 3)
            lines << QString::fromStdString(line.text);
    return lines;
}

} // namespace

class TstKVTalkBackInfo : public QObject {
    Q_OBJECT
private slots:
    // Empties the log before each test and data row, since the error line counts are exact.
    void init() { kvfake::Reset(); }

    // Ids and modes are read differently. A fractional id is cut toward zero, 12.9 to 12 and -3.7
    // to -3, and a large one keeps its low 32 bits: 4294967301 is 4294967296 + 5, so it reads as
    // 5. A fractional mode becomes 0 instead. A number sent as text is ignored in both cases.
    void talkBackInfoKeys_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("key");
        QTest::newRow("fractional id truncates")
            << QByteArray(R"({"nTalkbackID": 12.9, "strTalkbackDomainCode": "D"})") << 12 << 7 << "" << "12@D";
        QTest::newRow("negative fraction toward zero")
            << QByteArray(R"({"nTalkbackID": -3.7, "strTalkbackDomainCode": "D"})") << -3 << 7 << "" << "-3@D";
        QTest::newRow("low 32 bits of a big id")
            << QByteArray(R"({"nTalkbackID": 4294967301})") << 5 << 7 << "" << "5@";
        QTest::newRow("second id spelling wins")
            << QByteArray(R"({"nTalkbackID": 1, "nTalkBackID": 2})") << 2 << 7 << "" << "2@";
        QTest::newRow("fractional mode reads 0") << QByteArray(R"({"nMode": 2.5})") << 0 << 0 << "" << "0@";
        QTest::newRow("mode as text leaves it") << QByteArray(R"({"nMode": "2"})") << 0 << 7 << "" << "0@";
        QTest::newRow("talk-back mode wins")
            << QByteArray(R"({"nMode": 1, "nTalkbackMode": 3})") << 0 << 3 << "" << "0@";
        QTest::newRow("start time spellings")
            << QByteArray(R"({"strStartTime": "a", "strTalkbackStartTime": "b"})") << 0 << 7 << "b" << "0@";
        QTest::newRow("id as text leaves it") << QByteArray(R"({"nTalkbackID": "9"})") << 0 << 7 << "" << "0@";
    }

    void talkBackInfoKeys()
    {
        QFETCH(QByteArray, json);
        KVTalkBackInfo info;
        // 7 marks a mode that was not touched: rows expecting 7 show that the key was absent or
        // ignored, rows expecting 0 that it was read as 0.
        info.nMode = 7;
        info.fromJson(obj(json));
        QTEST(info.nTalkbackID, "id");
        QTEST(info.nMode, "mode");
        QTEST(info.strStartTime, "start");
        QTEST(info.key(), "key");
    }

    // QObject cannot be copied, so this class copies its fields itself and a new field has to be
    // added there too. The test fills some fields from JSON and some by hand. The copy gets no
    // parent, so it is not owned by the original's parent.
    void copyCarriesRecordsNotParent()
    {
        QObject parent;
        KVTalkBackInfo info(&parent);
        info.fromJson(obj(R"({"nTalkbackID": 4, "strTalkbackDomainCode": "D", "strFromUserName": "A",
                             "nVoiceIntercom": 1, "nTimeDuration": 61.5})"));
        info.strToUserName = "B";
        info.nToUserVoiceIntercom = 2;
        info.listRecordInfo.append({3, "t"});
        KVTalkBackInfo copy(info);
        QVERIFY(copy.parent() == nullptr);
        QCOMPARE(copy.key(), QString("4@D"));
        QCOMPARE(copy.strFromUserName, QString("A"));
        QCOMPARE(copy.strToUserName, QString("B"));
        QCOMPARE(copy.nToUserVoiceIntercom, 2);
        QCOMPARE(copy.nTimeDuration, 61);
        QCOMPARE(copy.listRecordInfo.size(), 1);
        QCOMPARE(copy.listRecordInfo[0].nRecordID, 3);
        // The manager's signals carry these records inside a QVariant when a spy or a queued
        // connection stores them, so the recordings must survive that trip as well.
        const QVariant v = QVariant::fromValue(info);
        QCOMPARE(v.value<KVTalkBackInfo>().listRecordInfo.size(), 1);

        // clear keeps the domain and the recordings.
        copy.clear();
        // The id goes back to 0 while the domain stays, which makes the key 0@D.
        QCOMPARE(copy.key(), QString("0@D"));
        QVERIFY(copy.strToUserName.isEmpty());
        QCOMPARE(copy.listRecordInfo.size(), 1);
    }

    void detailsListsAndParticipants()
    {
        KVTalkBackDetailInfo detail;
        detail.fromJson(obj(R"({"strDomainCode": "A", "strTalkbackDomainCode": "B", "nTalkBackID": 1, "nTalkbackID": 2,
            "nStatus": 1, "nTalkbackStatus": 4,
            "lstTalkbackUser": [{"strUserID": "x", "nUserRole": 0}, {"strUserID": "y"}, {"strUserID": "z"}],
            "listUserInfo": [{"strUserID": "u1", "nUserRole": 1, "nVoiceIntercom": 1},
                             {"strUserID": "u2", "nUserRole": 1}],
            "listRecordInfo": [{"nRecordID": 9, "strRecordStartTime": "s"}, 5]})"));
        // With both spellings present, nTalkbackID wins here, whereas KVTalkBackInfo lets
        // nTalkBackID win. The domain under strTalkbackDomainCode likewise beats strDomainCode.
        QCOMPARE(detail.key(), QString("2@B"));
        QCOMPARE(detail.nStatus, 4);
        // The two user lists are not joined: listUserInfo replaces the three entries of
        // lstTalkbackUser, which leaves two.
        QCOMPARE(detail.lstTalkbackUser.size(), 2);
        QCOMPARE(detail.lstTalkbackUser[0].strUserID, QString("u1"));
        // The 5 in the array is not an object, but it still takes a place as a default record with
        // id 0, so positions match the JSON.
        QCOMPARE(detail.listRecordInfo.size(), 2);
        QCOMPARE(detail.listRecordInfo[1].nRecordID, 0);
        // Nobody of role 0: the initiator is empty, the invitee the first.
        QVERIFY(detail.initiator().strUserID.isEmpty());
        QCOMPARE(detail.invitee().strUserID, QString("u1"));
        QCOMPARE(detail.invitee().nVoiceIntercom, 1);

        detail.fromJson(obj(R"({"lstTalkbackUser": [{"strUserID": "i", "nUserRole": 1}, {"strUserID": "h"}]})"));
        // User "h" has no nUserRole and counts as role 0, so it is the initiator although it
        // stands second in the list.
        QCOMPARE(detail.initiator().strUserID, QString("h"));
        QCOMPARE(detail.invitee().strUserID, QString("i"));
        // A key absent keeps the list; the case of keys matters.
        detail.fromJson(obj(R"({"strTalkbackName": "other case"})"));
        QCOMPARE(detail.lstTalkbackUser.size(), 2);
        QVERIFY(detail.strTalkBackName.isEmpty());
    }

    // Text that is not JSON: each record logs its own line once and keeps or clears.
    void refusedTexts()
    {
        // Cut off after the comma, so it is not valid JSON, and it holds a token. The log line may
        // quote the beginning of the text but must not show the token.
        const QByteArray bad("{\"strUserTokenID\": \"secret-token\", ");
        KVNotifyPeerUserOption peer(bad);
        // The fields stay at -1 and not 0, because 0 is a real answer: nIsAgree 0 is a refusal.
        QCOMPARE(peer.nTalkbackID, -1);
        QCOMPARE(peer.nIsAgree, -1);
        QCOMPARE(peer.nVoiceIntercom, -1);
        QStringList lines = errorLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(": Parse KVNotifyPeerUserOption({"), qPrintable(lines[0]));
        QVERIFY(!lines[0].contains("secret-token"));

        kvfake::Reset();
        KVTalkBackInfo info;
        info.fromJson(obj(R"({"nTalkbackID": 3, "strTalkbackDomainCode": "D", "strTalkbackName": "n"})"));
        info.parse("nope");
        QCOMPARE(info.key(), QString("0@D"));
        QVERIFY(info.strTalkbackName.isEmpty());
        KVTalkBackDetailInfo detail;
        detail.nUserNum = 3;
        detail.parse("[");
        QCOMPARE(detail.nUserNum, 0);
        // Empty text is refused like any other broken text and logs its line, with nothing between
        // the brackets.
        KVTalkbackNotifyUserSpeakSet speak("");
        QCOMPARE(speak.nSetSpeak, -1);
        KVStartTalkBackResponse start("x");
        // Compared with a fresh KVCommonResponse, so the test follows that class's default result
        // code instead of fixing a number.
        QCOMPARE(start.nResultCode, KVCommonResponse().nResultCode);
        QCOMPARE(start.nTalkbackID, -1);
        lines = errorLines();
        // One line for each of the four refused texts since the Reset, in the order they were
        // parsed.
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].contains(": Parse KVTalkBackInfo response(nope) error:"));
        QVERIFY(lines[1].contains(": Parse KVTalkBackDetailInfo response([) error:"));
        QVERIFY(lines[2].contains(": Parse talk KVTalkbackNotifyUserSpeakSet() error:"));
        QVERIFY(lines[3].contains(": Parse startTalk response(x) error:"));
    }

    void messagesRead()
    {
        const KVNotifyPeerUserOption peer(R"({"strTalkbackDomainCode": "D", "nTalkbackID": 8, "nIsAgree": 1,
            "nVoiceIntercom": 0, "strToUserID": "u", "strToUserName": "N", "strToUserTokenID": "t"})");
        QCOMPARE(peer.key(), QString("8@D"));
        QCOMPARE(peer.nIsAgree, 1);
        QCOMPARE(peer.nVoiceIntercom, 0);
        QCOMPARE(peer.strToUserTokenID, QString("t"));
        // nSetSpeak 0 is a value of its own and must stay apart from the -1 of a message that
        // could not be read.
        const KVTalkbackNotifyUserSpeakSet speak(R"({"nTalkbackID": 8, "nSetSpeak": 0, "strFromUserName": "F"})");
        QCOMPARE(speak.nSetSpeak, 0);
        QCOMPARE(speak.strFromUserName, QString("F"));

        const KVStartTalkBackResponse withId(R"({"nResultCode": 0, "nTalkbackID": 88, "strTalkbackDomainCode": "D2"})");
        QCOMPARE(withId.nResultCode, 0);
        QCOMPARE(withId.nTalkbackID, 88);
        QCOMPARE(withId.strTalkbackDomainCode, QString("D2"));
        // No id in the reply: -1, so the pending record keeps its own.
        const KVStartTalkBackResponse noId(R"({"nResultCode": 1780900004, "strResultDescribe": "start capture fail."})");
        QCOMPARE(noId.nTalkbackID, -1);
        QCOMPARE(noId.nResultCode, 1780900004);
    }

    void listReply()
    {
        const KVTalkBackListGetResponse reply(R"({"nResultCode": 0, "strDomainCode": "R", "nTotalSize": 70000,
            "lstTalkbackInfo": [{"nTalkbackID": 1, "strTalkbackDomainCode": "X", "strTalkbackName": "first"},
                                {"nTalkbackID": 2, "strTalkbackDomainCode": "Y"}, 7]})");
        QCOMPARE(reply.nResultCode, 0);
        // The total is kept in 16 bits: 70000 - 65536 = 4464.
        QCOMPARE(int(reply.nTotalSize), 4464);
        QCOMPARE(reply.lstTalkbackInfo.size(), 3);
        // The reply's own domain R replaces the X and Y given in the entries, so every key in the
        // list ends in R.
        QCOMPARE(reply.lstTalkbackInfo[0].key(), QString("1@R"));
        QCOMPARE(reply.lstTalkbackInfo[1].key(), QString("2@R"));
        QCOMPARE(reply.lstTalkbackInfo[0].strTalkbackName, QString("first"));
        QVERIFY(reply.lstTalkbackInfo[1].strTalkbackName.isEmpty());
        // The 7 is not an object and becomes a default record, which still receives the reply's
        // domain.
        QCOMPARE(reply.lstTalkbackInfo[2].key(), QString("0@R"));

        // Values of the wrong type are skipped: a numeric domain leaves the text empty, and a
        // total sent as text leaves 0.
        const KVTalkBackListGetResponse bare(R"({"nResultCode": 5, "strDomainCode": 3, "nTotalSize": "9"})");
        QCOMPARE(bare.nResultCode, 5);
        QVERIFY(bare.strDomainCode.isEmpty());
        QCOMPARE(int(bare.nTotalSize), 0);
        QVERIFY(bare.lstTalkbackInfo.isEmpty());

        kvfake::Reset();
        const KVTalkBackListGetResponse broken("<html>");
        // Text that is not JSON gives -1, which sets it apart from the codes a server sends, such
        // as 0 or 5 above.
        QCOMPARE(broken.nResultCode, -1);
        QVERIFY(broken.lstTalkbackInfo.isEmpty());
        QCOMPARE(errorLines().size(), 1);
    }

    void listRequestBody()
    {
        KVMineInfo::instance()->setLoginUser("u7", "Name", "DOM");
        // Nothing is sent in this test; the address only has to show up in front of the path in
        // the request's URL.
        KVMineInfo::instance()->strQelHttpUrl = "http://127.0.0.1:1";
        KVTalkBackListGetRequest request;
        QByteArray body;
        request.toJson(body);
        const QJsonObject o = obj(body);
        QCOMPARE(o.size(), 4);
        QCOMPARE(o.value("strDomainCode").toString(), QString("DOM"));
        QCOMPARE(o.value("strUserID").toString(), QString("u7"));
        // The default -1 tells a missing nPage from the expected 0, which toInt would also return
        // for an absent key.
        QCOMPARE(o.value("nPage").toInt(-1), 0);
        QCOMPARE(o.value("nSize").toInt(), 100);
        QCOMPARE(request.url().toString(), QString("http://127.0.0.1:1/qel/httpjson/get_talkback_list"));
    }
};

// These tests need no window system, so the variant that creates only a QCoreApplication is
// enough.
QTEST_GUILESS_MAIN(TstKVTalkBackInfo)
#include "tst_kvtalkbackinfo.moc"
