// The hand-over of SDK messages: every message the fake SDK's thread calls back with reaches
// every subscriber once, in order, on the GUI thread; the log line of each (but the two
// periodic notices) with its secrets masked; the logout answer's context clearing; the notices
// windows follow (user status, meeting status, a play's stop) also handed out read, right after
// their raw form; that an application's event filter meets no message made on the SDK's thread;
// and that an event of another type is not taken for an SDK message.
#include "Jurisline/KVDefine.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

namespace {

// Drives the dispatch centre from the fake SDK and checks what comes out on the Qt side. A test
// connects its listeners, calls kvfake::Emit, and runs the event loop through drainUntil() until
// the raw messages have arrived; then it compares the recorded copies and the fake's log lines.
// Subscriber takes a snapshot of thread and login context inside its slot, because both must be
// judged at the moment of delivery. The centre and KVMineInfo are process-wide singletons, so
// listeners are tied to local objects, and init() resets the fake before each test function and
// data row.
struct Received {
    int type;
    int session;
    QByteArray data;
    bool onGuiThread;
    bool contextEmpty;
};

class Subscriber : public QObject {
    Q_OBJECT
public:
    // Connects on construction, so a subscriber has to exist before the first Emit of a test; a
    // message delivered earlier is not replayed to it and would leave drainUntil() short.
    explicit Subscriber(QObject *parent = nullptr) : QObject(parent)
    {
        connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this, &Subscriber::onDatagram);
    }
    QVector<Received> received;

public slots:
    void onDatagram(int type, int session, QByteArray data)
    {
        // Thread and context are evaluated here, inside the slot. Read after the loop they would
        // show only the final state, and the logout test could not tell the message before the
        // clearing from the one after it.
        received.push_back({type, session, data, QThread::currentThread() == qApp->thread(),
                            KVMineInfo::instance()->isEmpty()});
    }
};

// Processes posted events until n messages arrived; bounded so a lost message fails the test.
bool drainUntil(const Subscriber &subscriber, int n)
{
    // Waits on the fake first; the loop below then handles what has been posted to the GUI thread.
    kvfake::WaitIdle();
    QElapsedTimer timer;
    timer.start();
    // Each pass is limited to 50 ms so that the count and the 20 s limit are looked at again even
    // when events keep coming.
    while (subscriber.received.size() < n && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Equality, not "at least": the loop also ends when one pass delivers too many, so 4 messages
    // where 3 were expected return false.
    return subscriber.received.size() == n;
}

} // namespace

class TestKVDispatchCenter : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Qt Test calls init() before every data row too, which is why a row may expect an exact
        // number of log lines.
        installSdkCallback();
        kvfake::Reset();
    }

    void messagesReachEverySubscriberInOrderOnTheGuiThread()
    {
        // Both are connected before the first Emit, so both must see the complete run.
        Subscriber first, second;
        const int count = 10000;
        // Types cycle through ordinary answers, the two unlogged notices and an empty text.
        const long types[] = {54003, 45070, 45035, 45016, 423, 54021};
        // Types at places 1 and 3 of the six are not logged. In 10000 messages those two places
        // come up 1667 times each, so 3334 messages leave no line and 6666 do.
        int logged = 0;
        for (int i = 0; i < count; ++i) {
            const long type = types[i % 6];
            if (type != 45070 && type != 45016)
                ++logged;
            // The session number carries the index, which makes a lost, doubled or swapped message
            // visible. An empty text comes at every seventh message; as 7 and 6 share no factor it
            // meets each type in turn: i = 0 is 54003, i = 7 is 45070, i = 14 is 45035.
            kvfake::Emit(type, i, i % 7 == 0 ? std::string() : "{\"n\":" + std::to_string(i) + "}");
        }
        // Waits for the first subscriber alone. The second must be complete at the same moment,
        // since one emission of the signal serves both.
        QVERIFY(drainUntil(first, count));
        QCOMPARE(second.received.size(), count);
        for (int i = 0; i < count; ++i) {
            const Received &r = first.received[i];
            QCOMPARE(r.session, i);
            QCOMPARE(r.type, static_cast<int>(types[i % 6]));
            QCOMPARE(r.session, i);
            // An empty text has to arrive as an empty array and not be dropped; QByteArray
            // compares a null and an empty array as equal.
            QCOMPARE(r.data, i % 7 == 0 ? QByteArray() : QByteArray("{\"n\":") + QByteArray::number(i) + "}");
            QVERIFY(r.onGuiThread);
            QCOMPARE(second.received[i].session, i);
        }
        const auto lines = kvfake::LogLines();
        QCOMPARE(static_cast<int>(lines.size()), logged);
        for (const auto &line : lines) {
            QCOMPARE(line.type, 1);
            QCOMPARE(line.level, 1);
            // QVERIFY2 prints the whole line on failure, where a bare check would show just the
            // expression.
            QVERIFY2(QByteArray(line.text.c_str()).startsWith(", KVDispatchCenter.cpp,"), line.text.c_str());
            QVERIFY(line.text.find("MsgType(45070)") == std::string::npos);
            QVERIFY(line.text.find("MsgType(45016)") == std::string::npos);
        }
        // Message 0 falls on i % 7 == 0, so its text is empty: hence 0 bytes and nothing after the
        // colon.
        QVERIFY(lines[0].text.find("Receive MsgType(54003) seqNo(0) SDK datagram(0 bytes): ") != std::string::npos);
    }

    // An application-wide filter reads every event before its receiver, while the SDK's thread
    // still calls back: no event carries a message of ours across the threads (what crosses goes
    // through the centre's lock), so such a filter reads nothing that thread wrote unlocked.
    void anApplicationFilterReadsNoMessageMadeOnTheSdkThread()
    {
        struct Filter : QObject {
            int messages = 0;
            qint64 read = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                // Reading the type of each event touches its memory, and the sum later proves that
                // the filter ran.
                read += event->type();
                // The cast is valid only behind this type check, as other events are not
                // KVMessageEvent objects.
                if (event->type() == KVMessageEventType)
                    read += static_cast<KVMessageEvent *>(event)->m_datagram.size() + ++messages;
                // False lets the event go on to its receiver; true would swallow it and the
                // subscriber would wait in vain.
                return false;
            }
        } filter;
        // Installed on the application object, the filter sees events for the GUI thread's objects
        // before they do. It must be in place before the first Emit.
        qApp->installEventFilter(&filter);
        Subscriber subscriber;
        const int count = 500;
        for (int i = 0; i < count; ++i)
            kvfake::Emit(54003, i, "{\"n\":" + std::to_string(i) + "}");
        // Drained while the fake SDK's thread is still calling back.
        QElapsedTimer timer;
        timer.start();
        // drainUntil() is not used here because it waits for the fake to go idle first. Short
        // slices of 5 ms let delivery and new callbacks overlap.
        while (subscriber.received.size() < count && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Taken out before the checks, because a failing QCOMPARE returns from the function at
        // once.
        qApp->removeEventFilter(&filter);
        QCOMPARE(subscriber.received.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(subscriber.received[i].session, i);
        QCOMPARE(filter.messages, 0);
        // Without this the zero above would also hold for a filter that had met no event.
        QVERIFY(filter.read > 0);
    }

    void logoutAnswerFindsTheContextAlreadyEmpty()
    {
        Subscriber subscriber;
        // Fills the context first, so that the empty context seen later is the result of a
        // clearing and not the starting state.
        KVMineInfo::instance()->userInfo().strUserID = QStringLiteral("judge1");
        KVMineInfo::instance()->userInfo().strUserTokenID = QStringLiteral("tok");
        kvfake::Emit(54003, 1, "{}");
        kvfake::Emit(54007, 2, "{\"nResultCode\":0}");
        QVERIFY(drainUntil(subscriber, 2));
        // The ordinary answer leaves the context alone, and 54007 clears it before the signal goes
        // out: a window handling the logout answer already finds nobody logged in.
        QVERIFY(!subscriber.received[0].contextEmpty);
        QVERIFY(subscriber.received[1].contextEmpty);
        QVERIFY(KVMineInfo::instance()->isEmpty());
    }

    void userStatusIsHandedOutReadRightAfterItsRawMessage()
    {
        QStringList seen;
        KVDispatchCenter *centre = KVDispatchCenter::instance();
        // Context object of the lambdas. The centre outlives this function, so the connections
        // must end here; declared after seen, guard is destroyed first and no lambda can write
        // into a dead list.
        QObject guard;
        connect(centre, &KVDispatchCenter::receiveDatagram, &guard,
                [&seen](int type, int, QByteArray) { seen << QString::number(type); });
        connect(centre, &KVDispatchCenter::userStatusChanged, &guard, [&seen](const KVUserStatusNotify &n) {
            seen << QStringLiteral("status %1/%2 %3 %4").arg(n.strUserDomainCode, n.strUserID, n.strUserName).arg(n.nStatus);
        });
        Subscriber subscriber;
        // Online 1 with meeting status 1 is expected to read as nStatus 4, so the two fields are
        // combined into one number.
        kvfake::Emit(54035, -1, R"({"strUserDomainCode":"D","strUserID":"u1","strUserName":"Ann","nOnline":1,"nMeetingStatus":1})");
        kvfake::Emit(54003, 1, "{}");
        // An unreadable notice is still handed out in both forms, the read one with empty texts
        // and status 0. Hence "status /  0", with two spaces round the empty name.
        kvfake::Emit(54035, -1, "not json");
        // Counts the three raw messages; the two read forms show up in seen alone, which therefore
        // has five entries.
        QVERIFY(drainUntil(subscriber, 3));
        QCOMPARE(seen, (QStringList{"54035", "status D/u1 Ann 4", "54003", "54035", "status /  0"}));
    }

    void noticesAreHandedOutReadRightAfterTheirRawMessages_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("seen");
        QTest::newRow("meeting ended")
            << 54447 << QByteArray(R"({"strMeetingDomainCode":"MD","nMeetingID":12,"nMeetingStatus":2})")
            << QStringList{"54447", "meeting MD/12 2"};
        // Unreadable text gives an empty address and status -1, which differs from the values a
        // readable notice carries in the row above.
        QTest::newRow("meeting unreadable") << 54447 << QByteArray("not json") << QStringList{"54447", "meeting / -1"};
        QTest::newRow("play stopped") << 45011 << QByteArray(R"({"m_nCode":0,"m_nServiceSessionID":7})")
                                      << QStringList{"45011", "play stopped 7"};
        // The stop is announced even when its text can't be read, then with session 0.
        QTest::newRow("stop unreadable") << 45011 << QByteArray("not json") << QStringList{"45011", "play stopped 0"};
        QTest::newRow("an answer") << 54003 << QByteArray("{}") << QStringList{"54003"};
    }

    void noticesAreHandedOutReadRightAfterTheirRawMessages()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, json);
        QStringList seen;
        KVDispatchCenter *centre = KVDispatchCenter::instance();
        // All three read signals are connected for each row, so a notice handed out under the
        // wrong signal, or under two, changes the list.
        QObject guard;
        connect(centre, &KVDispatchCenter::receiveDatagram, &guard,
                [&seen](int t, int, QByteArray) { seen << QString::number(t); });
        connect(centre, &KVDispatchCenter::meetingStatusChanged, &guard, [&seen](const KVMeetingStatusNotify &n) {
            seen << QStringLiteral("meeting %1/%2 %3").arg(n.strMeetingDomainCode, n.strMeetingID).arg(n.nMeetingStatus);
        });
        connect(centre, &KVDispatchCenter::playStopped, &guard,
                [&seen](int session) { seen << QStringLiteral("play stopped %1").arg(session); });
        connect(centre, &KVDispatchCenter::userStatusChanged, &guard,
                [&seen](const KVUserStatusNotify &) { seen << QStringLiteral("user status"); });
        Subscriber subscriber;
        kvfake::Emit(type, 1, json.toStdString());
        QVERIFY(drainUntil(subscriber, 1));
        // Compares with the column "seen" of the current row, raw type first and read form second.
        QTEST(seen, "seen");
    }

    void eventOfAnotherTypeIsNotAnSdkMessage()
    {
        QSignalSpy spy(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
        const auto other = static_cast<QEvent::Type>(QEvent::registerEventType());
        QVERIFY(other != KVMessageEventType);
        // sendEvent() does not take ownership and returns after delivery, so the event may live on
        // the stack and the spy can be read without running the loop.
        QEvent event(other);
        QCoreApplication::sendEvent(KVDispatchCenter::instance(), &event);
        QCOMPARE(spy.count(), 0);
        KVMessageEvent message(7, 8, "x");
        // The counterpart of the check above: the same direct delivery with the right type is
        // handled and gives one signal, so the zero was due to the type.
        QVERIFY(QCoreApplication::sendEvent(KVDispatchCenter::instance(), &message));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 7);
    }

    void secretsAreMaskedInTheLog_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("no secrets") << QByteArray("{\"strUserID\":\"a\"}") << QByteArray("{\"strUserID\":\"a\"}");
        QTest::newRow("token string") << QByteArray("{\"strUserTokenID\":\"T-1\",\"x\":1}")
                                      << QByteArray("{\"strUserTokenID\":\"***\",\"x\":1}");
        // The escaped quote belongs to the value: a mask that stopped at it would leave w in the
        // log. Spaces round the colon stay as they were.
        QTest::newRow("spaced and escaped") << QByteArray("{\"strPassword\" : \"p\\\"w\", \"y\":2}")
                                            << QByteArray("{\"strPassword\" : \"***\", \"y\":2}");
        // A bare number is replaced without adding quotes.
        QTest::newRow("number") << QByteArray("{\"sessionId\":12345}") << QByteArray("{\"sessionId\":***}");
        QTest::newRow("nested, several") << QByteArray("{\"a\":{\"tokenId\":\"k\",\"strDevicePassword\":\"d\"},\"strToken\":\"t\"}")
                                         << QByteArray("{\"a\":{\"tokenId\":\"***\",\"strDevicePassword\":\"***\"},\"strToken\":\"***\"}");
        QTest::newRow("inside a carried JSON text")
            << QByteArray("{\"msg\":\"{\\\"strPassword\\\":\\\"pw\\\",\\\"tokenId\\\":77,\\\"a\\\":1}\"}")
            << QByteArray("{\"msg\":\"{\\\"strPassword\\\":\\\"***\\\",\\\"tokenId\\\":***,\\\"a\\\":1}\"}");
        // A value with no closing quote is masked to the end of the text and gets a quote of its
        // own.
        QTest::newRow("cut short") << QByteArray("{\"strToken\":\"abc") << QByteArray("{\"strToken\":\"***\"");
        // Names by pattern, however they are spelt: escapes decoded, any case, any prefix.
        QTest::newRow("escaped names")
            << QByteArray("{\"strUserToken\\u0049D\":\"T-2\",\"str\\u0050assword\":\"p2\",\"str\\u0055ser\\u0050wd\":\"d2\"}")
            << QByteArray("{\"strUserToken\\u0049D\":\"***\",\"str\\u0050assword\":\"***\",\"str\\u0055ser\\u0050wd\":\"***\"}");
        // The last field shows the limit of the pattern: strUserID stays readable.
        QTest::newRow("kick token, plain password, user pwd")
            << QByteArray("{\"strKickUserTokenID\":\"K\",\"password\":\"p\",\"strUserPwd\":\"d\",\"strUserID\":\"u\"}")
            << QByteArray("{\"strKickUserTokenID\":\"***\",\"password\":\"***\",\"strUserPwd\":\"***\",\"strUserID\":\"u\"}");
        QTest::newRow("secret, key id, cookie, authorization")
            << QByteArray("{\"client_secret\":\"s\",\"strKeyID\":\"k\",\"Cookie\":\"JSESSIONID=c\",\"Authorization\":\"Bearer a\"}")
            << QByteArray("{\"client_secret\":\"***\",\"strKeyID\":\"***\",\"Cookie\":\"***\",\"Authorization\":\"***\"}");
        // The name is escaped twice, once in the inner text and once by the outer one; it must be
        // decoded through both levels to be recognised.
        QTest::newRow("escaped name inside a carried JSON text")
            << QByteArray("{\"msg\":\"{\\\"str\\\\u0050assword\\\":\\\"p3\\\",\\\"n\\\":1}\"}")
            << QByteArray("{\"msg\":\"{\\\"str\\\\u0050assword\\\":\\\"***\\\",\\\"n\\\":1}\"}");
    }

    void secretsAreMaskedInTheLog()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, logged);
        // The masking is checked alone first, so a failure further down points to the logging
        // path.
        QCOMPARE(kvMaskSecrets(json), logged);
        Subscriber subscriber;
        // Type 54003 is one of the logged types; 45070 or 45016 would leave no line to compare.
        kvfake::Emit(54003, 5, json.toStdString());
        QVERIFY(drainUntil(subscriber, 1));
        QCOMPARE(subscriber.received[0].data, json); // subscribers get the text unmasked
        const auto lines = kvfake::LogLines();
        QCOMPARE(static_cast<int>(lines.size()), 1);
        // Compares the end of the line, so nothing may follow the masked text.
        QVERIFY2(QByteArray(lines[0].text.c_str()).endsWith(": " + logged), lines[0].text.c_str());
    }
};

// The include below brings in the moc output, needed because the Q_OBJECT classes are defined in
// this .cpp and not in a header.
QTEST_MAIN(TestKVDispatchCenter)
#include "tst_kvdispatchcenter.moc"
