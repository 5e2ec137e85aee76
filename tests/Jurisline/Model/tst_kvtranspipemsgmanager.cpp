// The pass-through pipe against the fake SDK: a message's envelope goes on with its sender and
// one receipt; plain words are still confirmed; a stored batch is unpacked and confirmed once;
// the server's answers settle the messages this client sent, and only those.
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVTransPipeMsgManager.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Hands an SDK message over the way the SDK does and returns once it was handled.
void deliver(long type, long seq, const QByteArray &json)
{
    // The spy has to exist before the emit. A datagram handled sooner would go uncounted, and the
    // loop below would then run its full 20 seconds.
    QSignalSpy handled(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
    kvfake::Emit(type, seq, json.toStdString());
    kvfake::WaitIdle();
    QElapsedTimer timer;
    timer.start();
    // Ends at the first datagram or after 20000 ms. A time-out is not reported here, so a caller
    // that expects a signal finds out from its own compare.
    while (handled.isEmpty() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Argument text of the recorded calls with one name, in recorded order. Without an argument it
// looks at the call that expects an answer, so an empty result does not rule out receipts.
QStringList sent(const char *call = "SendNetworkMessage")
{
    QStringList out;
    for (const kvfake::Call &c : kvfake::CallsNamed(call))
        out << QString::fromStdString(c.args);
    return out;
}

// Receipts expect no answer: sent so that the gateway arms no time-out for them.
QStringList receipts() { return sent("SendNetworkMessageWithNoReply"); }

// A sent message's type, then its JSON after the number.
QString typeOf(const QString &args) { return args.section(QLatin1Char(','), 0, 0); }
// Everything from the third field to the end is taken, so commas inside the JSON survive:
// "54504,3,{"a":1,"b":2}" gives {"a":1,"b":2}. Text that is no JSON object gives an empty object,
// whose values read as 0 or empty text.
QJsonObject bodyOf(const QString &args)
{
    return QJsonDocument::fromJson(args.section(QLatin1Char(','), 2).toUtf8()).object();
}

// Tests compare the exact number of these level 3 lines, so a new error line logged on a tested
// path changes their expected counts.
QStringList errorLines()
{
    QStringList out;
    for (const kvfake::LogLine &line : kvfake::LogLines())
        if (line.level == 3)
            out << QString::fromStdString(line.text);
    return out;
}

// The inner text is stored as a JSON string, so an envelope ends up encoded twice and the receiver
// has to parse strMsg a second time. Because it is only a string here, plain words can be passed
// the same way.
QByteArray pipeMessage(int session, const QString &inner)
{
    return QJsonDocument(QJsonObject{{"nMsgSessionID", session},
                                     {"strMsg", inner},
                                     {"strUserDomainCode", "D2"},
                                     {"strUserID", "clerk"},
                                     {"strDateTime", "2026-12-15 09:30:05"}})
        .toJson();
}

} // namespace

// All slots share the one manager, and its pending messages outlive a test. Each test that sends
// therefore also delivers the answers, or the exact pending counts in a later test would be off.
class TstKVTransPipeMsgManager : public QObject {
    Q_OBJECT

    KVTransPipeMsgManager *m = nullptr;

private slots:
    // Registration comes before any delivery, since deliver() waits for the dispatch centre to
    // pass on what the fake SDK emits.
    void initTestCase()
    {
        installSdkCallback();
        m = KVTransPipeMsgManager::instance();
        QCOMPARE(KVTransPipeMsgManager::instance(), m);
    }

    // Qt Test calls this before every test function and every data row, so index 0 and exact
    // counts refer to the current row. The manager itself is not reset.
    void init() { kvfake::Reset(); }

    void envelopeGoesOnWithItsSender()
    {
        QSignalSpy received(m, &KVTransPipeMsgManager::transPipeMsgReceived);
        const QString envelope = "{\"type\":1000,\"fromUserDomain\":\"D2\",\"fromUserId\":\"clerk\","
                                 "\"fromUserName\":\"Clerk\",\"content\":\"start\",\"sessionID\":77,"
                                 "\"cmd\":\"startCapture\",\"seat\":2}";
        // Three different numbers are in play: sequence 3, message session 41 and the envelope's
        // sessionID 77. The receipt below must quote 41, the one from the outer message.
        deliver(54501, 3, pipeMessage(41, envelope));
        QCOMPARE(received.count(), 1);
        const auto request = received[0][0].value<KVUserCommonMsgReq>();
        // The typed fields, and the whole object for keys a receiver reads its own way.
        QCOMPARE(request.type, 1000);
        QCOMPARE(request.fromUserId, QStringLiteral("clerk"));
        QCOMPARE(request.fromUserName, QStringLiteral("Clerk"));
        QCOMPARE(request.content, QStringLiteral("start"));
        // The envelope carries 77 as a JSON number, while the record holds it as text.
        QCOMPARE(request.sessionID, QStringLiteral("77"));
        QCOMPARE(request.envelope().value("cmd").toString(), QStringLiteral("startCapture"));
        // The strSender fields come from the outer message, not the envelope. The stored batch
        // test shows this: its envelope names no sender, yet strSenderUserID is still filled.
        QCOMPARE(request.strSenderDomainCode, QStringLiteral("D2"));
        QCOMPARE(request.strSenderUserID, QStringLiteral("clerk"));
        QCOMPARE(request.time, QDateTime(QDate(2026, 12, 15), QTime(9, 30, 5)));
        const QStringList out = receipts();
        QCOMPARE(out.size(), 1);
        QCOMPARE(typeOf(out[0]), QStringLiteral("54504"));
        // Compared as exact text, so indentation, key order and the final line break are part of
        // what is checked, not just the values.
        QCOMPARE(out[0].section(QLatin1Char(','), 2),
                 QStringLiteral("{\n    \"nMsgSessionID\": 41,\n    \"nResultCode\": 0,\n"
                                "    \"strResultDescribe\": \"OK\"\n}\n"));
        QVERIFY(sent().isEmpty());
        QVERIFY(errorLines().isEmpty());
    }

    void plainWordsAreConfirmedToo()
    {
        QSignalSpy received(m, &KVTransPipeMsgManager::transPipeMsgReceived);
        // The outer object parses but its strMsg does not, so there is no signal and one error
        // line, and the receipt still carries session 42.
        deliver(54501, 3, pipeMessage(42, QStringLiteral("see you at ten")));
        QCOMPARE(received.count(), 0);
        QCOMPARE(errorLines().size(), 1);
        QVERIFY(errorLines()[0].contains("Parse user cmd content message error:"));
        QCOMPARE(receipts().size(), 1);
        QCOMPARE(bodyOf(receipts()[0]).value("nMsgSessionID").toInt(), 42);
        // Not even JSON outside: confirmed with the record's initial number.
        deliver(54501, 3, "garbage");
        // Two now, because the record is cleared between tests and not between deliveries; the new
        // receipt is at index 1.
        QCOMPARE(receipts().size(), 2);
        QCOMPARE(typeOf(receipts()[1]), QStringLiteral("54504"));
    }

    void storedBatchIsUnpackedAndConfirmedOnce()
    {
        const auto stored = [](int seq, const QString &msg) {
            return QJsonObject{{"nSeqNo", seq}, {"strDateTime", "2026-12-14 18:00:00"}, {"strMsg", msg}};
        };
        const QString envelope = "{\"cmd\":\"chat\",\"text\":\"hello\"}";
        // Entry 1 holds an envelope and raises transPipeMsgReceived. Entries 2, 4 and 5 raise
        // offlineMsgReceived, in list order. Entries 3 and 6 raise neither signal and account for
        // the two error lines.
        QJsonArray list{
            stored(1, QJsonDocument(QJsonObject{{"msgID", "20114"}, {"msgbody", QJsonObject{{"strMsgbody", envelope}}}})
                          .toJson(QJsonDocument::Compact)),
            stored(2, "{\"msgID\":7,\"msgbody\":{\"strMsgbody\":\"a note\"}}"),
            stored(3, QStringLiteral("not json")),
            stored(4, "{\"msgbody\":{\"other\":1}}"),
            stored(5, "{\"msgID\":\"x9\",\"msgbody\":{\"strMsgbody\":\"odd id\"}}"),
            stored(6, "{\"msgID\":20114,\"msgbody\":{\"strMsgbody\":\"[broken\"}}")};
        QSignalSpy received(m, &KVTransPipeMsgManager::transPipeMsgReceived);
        QSignalSpy offline(m, &KVTransPipeMsgManager::offlineMsgReceived);
        // Session number and sender stand once on the outer object and hold for the whole batch,
        // which is why the entries carry neither.
        deliver(54515, 9,
                QJsonDocument(QJsonObject{{"nMsgSessionID", 77}, {"strUserDomainCode", "D2"}, {"strUserID", "clerk"},
                                          {"listMsg", list}})
                    .toJson());
        QCOMPARE(received.count(), 1);
        const auto request = received[0][0].value<KVUserCommonMsgReq>();
        QCOMPARE(request.envelope().value("text").toString(), QStringLiteral("hello"));
        QCOMPARE(request.strSenderUserID, QStringLiteral("clerk"));
        // A missing id reads 0, a missing body empty, a textual id that is no number 0.
        QCOMPARE(offline.count(), 3);
        QCOMPARE(offline[0], (QVariantList{7, "a note"}));
        QCOMPARE(offline[1], (QVariantList{0, ""}));
        QCOMPARE(offline[2], (QVariantList{0, "odd id"}));
        QCOMPARE(errorLines().size(), 2);
        const QStringList out = receipts();
        QCOMPARE(out.size(), 1);
        // Six entries give one receipt, of a different type than the 54504 used for a single
        // message.
        QCOMPARE(typeOf(out[0]), QStringLiteral("54517"));
        QCOMPARE(bodyOf(out[0]).value("nMsgSessionID").toInt(), 77);
    }

    // Both answer types must settle a message alike. The third row repeats the first with a
    // non-zero result, which still settles the message but also logs an error.
    void answersSettleTheMessagesSent_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("result");
        QTest::newRow("54504") << 54504 << 0;
        QTest::newRow("54521") << 54521 << 0;
        QTest::newRow("refused") << 54504 << 1720400001;
    }

    void answersSettleTheMessagesSent()
    {
        QFETCH(int, type);
        QFETCH(int, result);
        QSignalSpy results(m, &KVTransPipeMsgManager::sendMsgToUserResult);
        KVSendMsgToUser msg;
        msg.nMsgSessionID = 9001;
        msg.strMsg = QStringLiteral("ping");
        msg.strUserDomainCode = QStringLiteral("D2");
        msg.strUserID = QStringLiteral("judge");
        m->requestSendMsgToUser(msg, msg.nMsgSessionID);
        // Sent under the message's own number.
        QCOMPARE(kvfake::CallsNamed("SendNetworkMessage")[0].seq, 9001L);
        const QJsonObject body = bodyOf(sent()[0]);
        QCOMPARE(typeOf(sent()[0]), QStringLiteral("54501"));
        QCOMPARE(body.value("strMsg").toString(), QStringLiteral("ping"));
        QCOMPARE(body.value("strUserID").toString(), QStringLiteral("judge"));
        // Sending files the message under its number, and the answer is matched against that
        // entry.
        QVERIFY(m->pendingMessages().contains(9001));

        const QByteArray answer = QStringLiteral("{\"nResultCode\":%1,\"strResultDescribe\":\"no\"}").arg(result).toUtf8();
        deliver(type, 9002, answer); // not ours
        QCOMPARE(results.count(), 0);
        // The first delivery removes the pending entry, so the identical second one finds nothing
        // to settle and the count stays at 1.
        deliver(type, 9001, answer);
        deliver(type, 9001, answer); // answered already
        QCOMPARE(results.count(), 1);
        QCOMPARE(results[0][0].toInt(), result);
        // The answer holds no message text, so "ping" can only come from the message kept since
        // sending.
        QCOMPARE(results[0][1].value<KVSendMsgToUser>().strMsg, QStringLiteral("ping"));
        QCOMPARE(results[0][2].toInt(), 9001);
        QVERIFY(m->pendingMessages().isEmpty());
        // One line at most for three deliveries: a refusal is logged once, while the foreign and
        // the repeated answer add none.
        QCOMPARE(errorLines().size(), result == 0 ? 0 : 1);
    }

    void sendWithoutNumberFilesUnderAFreshOne()
    {
        KVSendMsgToUser msg;
        msg.nMsgSessionID = 5;
        // An explicit 0 and an omitted number must act the same. Both messages carry session 5, so
        // filing them under that would let the second replace the first.
        m->requestSendMsgToUser(msg, 0);
        m->requestSendMsgToUser(msg);
        const QList<int> keys = m->pendingMessages().keys();
        QCOMPARE(keys.size(), 2);
        QVERIFY(keys[0] > 0 && keys[1] > 0);
        QCOMPARE(kvfake::CallsNamed("SendNetworkMessage")[1].seq, 5L);
        QSignalSpy results(m, &KVTransPipeMsgManager::sendMsgToUserResult);
        // Settles one of the two while the other must stay pending, which shows that the sequence
        // number picks the entry.
        deliver(54504, keys[1], "{\"nResultCode\":0}");
        QCOMPARE(results.count(), 1);
        QCOMPARE(m->pendingMessages().size(), 1);
        deliver(54504, keys[0], "{\"nResultCode\":0}");
        QVERIFY(m->pendingMessages().isEmpty());
    }
};

// An application object is needed for the event processing in deliver().
QTEST_MAIN(TstKVTransPipeMsgManager)
#include "tst_kvtranspipemsgmanager.moc"
