// The web view and its script bridge with a real page: the harness page served by the python3
// fake server talks to the view over "QtWebObj" as the product's pages do. Envelopes,
// acknowledgements, the dispatch table, the origin check, the client-to-page script, renderer
// restarts and downloads through the message-box driver's file dialogs.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVWebEnvelope.h"
#include "Jurisline/UI/KVWebView.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// Upper bound for a single wait, not a fixed delay: the polling helpers return as soon as their
// condition holds, so only a failing test spends the full 20 seconds.
const int kWaitMs = 20000;

// Turns the asynchronous runJavaScript into a blocking call by spinning the event loop until the
// callback has stored its result. On a timeout it warns and returns an invalid QVariant, which
// reads as false, an empty string or an empty list, so polling callers simply try again.
QVariant js(KVWebView *view, const QString &script)
{
    bool done = false;
    QVariant result;
    view->page()->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kWaitMs))
        qWarning("script did not answer: %s", qPrintable(script));
    return result;
}

// Fetches the envelopes the page has collected so far. The array crosses as JSON text and is
// parsed here, so types such as string against object stay distinguishable. If the page has no
// such array yet, the text is empty and the result is an empty array.
QJsonArray received(KVWebView *view)
{
    return QJsonDocument::fromJson(js(view, "JSON.stringify(window.__rx)").toString().toUtf8()).array();
}

// The "msg" member of an envelope is itself JSON text, so it needs a second parse. A "msg" that is
// not a string yields an empty object, whose members then read as 0 or as empty text.
QJsonObject msgOf(const QJsonValue &env)
{
    return QJsonDocument::fromJson(env.toObject().value("msg").toString().toUtf8()).object();
}

// A level of -1 returns every recorded line; any other value selects lines of exactly that level,
// not that level and above.
QStringList logLines(int level = -1)
{
    QStringList out;
    for (const kvfake::LogLine &l : kvfake::LogLines())
        if (level < 0 || l.level == level)
            out << QString::fromStdString(l.text);
    return out;
}

// Counts lines rather than occurrences: a line that contains the text twice still adds 1.
int countLines(const QString &part, int level = -1)
{
    int n = 0;
    for (const QString &l : logLines(level))
        n += l.contains(part) ? 1 : 0;
    return n;
}

// Every signal of the view a page message can reach, recorded by name with its first argument.
struct SignalLog {
    // Both lists grow together in add(), so args[i] belongs to names[i]. Signals without a useful
    // argument leave an empty string in args to keep the indices aligned.
    QStringList names;
    QStringList args;
    void add(const QString &name, const QString &arg = QString())
    {
        names << name;
        args << arg;
    }
};

// Connects one recorder per signal, with the view as context object so the connections end with
// it. Tests compare the whole names list, so an unexpected extra signal, or the same signal twice,
// fails them as surely as a missing one.
void recordSignals(KVWebView *view, SignalLog *log)
{
    // Several request codes share this signal, so the code is stored in front of the message:
    // 100200 with an empty payload is recorded as "100200:{\n}\n".
    QObject::connect(view, &KVWebView::mainWebMsg, view,
                     [log](int req, QString msg) { log->add("mainWebMsg", QString::number(req) + ":" + msg); });
    QObject::connect(view, &KVWebView::meetingWindowInfoRsp, view, [log] { log->add("meetingWindowInfoRsp"); });
    // Only the size of the user list is kept, which is enough to tell whether the entries of the
    // page's array were taken over.
    QObject::connect(view, &KVWebView::getUserInfoRsp, view, [log](QString code, KVUserList users) {
        log->add("getUserInfoRsp", code + ":" + QString::number(users.size()));
    });
    QObject::connect(view, &KVWebView::userLogout, view,
                     [log](QString &user, QString &domain) { log->add("userLogout", user + "@" + domain); });
    QObject::connect(view, &KVWebView::webStartMeeting, view, [log] { log->add("webStartMeeting"); });
    QObject::connect(view, &KVWebView::quitMeeting, view, [log](QString code, QString meeting, int n) {
        log->add("quitMeeting", code + ":" + meeting + ":" + QString::number(n));
    });
    QObject::connect(view, &KVWebView::joinMeeting, view, [log] { log->add("joinMeeting"); });
    QObject::connect(view, &KVWebView::startMeetingPer, view,
                     [log](QString code, int per) { log->add("startMeetingPer", code + ":" + QString::number(per)); });
    QObject::connect(view, &KVWebView::sigSpeechTranscriberBroadcastToJs, view,
                     [log](QString env) { log->add("sigSpeechTranscriberBroadcastToJs", env); });
    QObject::connect(view, &KVWebView::mediaPlay, view, [log](int control, QString url, QString, int state) {
        log->add("mediaPlay", QString::number(control) + ":" + url + ":" + QString::number(state));
    });
    QObject::connect(view, &KVWebView::recordClickRecordPlay, view,
                     [log](QString &m, QString &, QString &r, QString &) { log->add("recordClickRecordPlay", m + ":" + r); });
    QObject::connect(view, &KVWebView::meetingWatch, view,
                     [log](QString &m, QString &, QString &) { log->add("meetingWatch", m); });
    QObject::connect(view, &KVWebView::meetingRecordWnd, view,
                     [log](QString &url, QString &) { log->add("meetingRecordWnd", url); });
    QObject::connect(view, &KVWebView::meetingRecordDownload, view,
                     [log](QString &m, QString &, QString &, QList<QString> &records) {
                         log->add("meetingRecordDownload", m + ":" + QString::number(records.size()));
                     });
    QObject::connect(view, &KVWebView::deviceListInfo, view, [log](QString msg) { log->add("deviceListInfo", msg); });
}

// Builds a page message the way the bridge expects it, with the payload serialised to text inside
// "msg". A session of -1 leaves the "sessionID" key out altogether instead of sending -1.
QString envelope(int req, int session, const QJsonObject &payload)
{
    QJsonObject o{{"req", req}, {"msg", QString::fromUtf8(QJsonDocument(payload).toJson())}};
    if (session != -1)
        o.insert("sessionID", session);
    return QString::fromUtf8(QJsonDocument(o).toJson());
}

} // namespace

// QtTest runs the private slots in declaration order, with init() and cleanup() around each test
// and each data row. A slot ending in _data fills the table for the slot of the same name. The
// servers and the dialog driver are created once and shared, so a test that changes them has to
// put them back.
class TstKVWebView : public QObject {
    Q_OBJECT
private:
    // Root folder of both servers. It is declared before them, so it is destroyed after them and
    // the files outlast the processes that serve them.
    QTemporaryDir m_static;
    // Both servers offer the same files; a page from A and one from B differ in origin alone,
    // which is what the origin test relies on.
    std::unique_ptr<JlFakeServer> m_serverA;
    std::unique_ptr<JlFakeServer> m_serverB;
    std::unique_ptr<KVMessageBoxDriver> m_driver;

    QUrl harnessUrl(JlFakeServer &server) const { return QUrl(server.baseUrl() + "/harness.html"); }

    // A view on the harness page of server A, connected to its bridge.
    std::unique_ptr<KVWebView> openHarness()
    {
        // Returns null when a step fails, because QVERIFY cannot be used in a function that
        // returns a value; callers therefore check the pointer first.
        auto view = std::make_unique<KVWebView>();
        view->resize(800, 600);
        view->show();
        QSignalSpy loaded(view.get(), &QWebEngineView::loadFinished);
        // The accepted origin is set before loading, so it is already in place when the page sends
        // its first message.
        view->setPageOrigin(harnessUrl(*m_serverA));
        view->load(harnessUrl(*m_serverA));
        // wait() also succeeds for a load that failed, so the flag carried by the signal is
        // checked as well.
        if (!loaded.wait(kWaitMs) || !loaded.first().first().toBool())
            return nullptr;
        // A finished load does not yet show that the page's script is connected to the bridge, so
        // its own ready flag is polled before any test sends a message.
        if (!QTest::qWaitFor([&] { return js(view.get(), "window.__ready === true").toBool(); }, kWaitMs))
            return nullptr;
        return view;
    }

    // Everything the page sent before has been handled once this marker is acknowledged.
    bool barrier(KVWebView *view)
    {
        // The marker uses a code that reaches no handler but is still acknowledged, and a session
        // number no other message here uses. The acknowledgement repeats that number inside its
        // "msg", which is how it is recognised among the received envelopes. It works only while
        // the page's origin is accepted, since a dropped message gets no acknowledgement.
        js(view, "send(99998, 424242, '{}')");
        return QTest::qWaitFor(
            [&] {
                const QJsonArray rx = received(view);
                for (const QJsonValue &env : rx)
                    if (msgOf(env).value("sessionID").toInt() == 424242)
                        return true;
                return false;
            },
            kWaitMs);
    }

    // Keeps only acknowledgements (code 100601) and leaves out the marker's own, so other
    // envelopes the client sent do not disturb the count.
    static QJsonArray acksBeforeBarrier(const QJsonArray &rx)
    {
        QJsonArray out;
        for (const QJsonValue &env : rx)
            if (env.toObject().value("req").toInt() == 100601 && msgOf(env).value("sessionID").toInt() != 424242)
                out.append(env);
        return out;
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy can record the argument of downloadRequested only if its pointer type is
        // known to the meta-type system.
        qRegisterMetaType<QWebEngineDownloadItem *>();
        QVERIFY(m_static.isValid());
        QVERIFY(QFile::copy(QStringLiteral(JURISLINE_SOURCE_DIR "/../../tests/Jurisline/support/web/harness.html"),
                            m_static.filePath("harness.html")));
        // The bridge's client script lives in Qt's resources; copying it into the served folder
        // lets the harness page load it from the same server.
        QVERIFY(QFile::copy(QStringLiteral(":/qtwebchannel/qwebchannel.js"), m_static.filePath("qwebchannel.js")));
        // This page shows its text at once, but its load cannot finish until the image request is
        // answered. The back-off test withholds that answer to keep the page visible yet never
        // fully loaded.
        QFile held(m_static.filePath("held.html"));
        QVERIFY(held.open(QIODevice::WriteOnly));
        held.write("<!DOCTYPE html><html><body><p>held</p><img src=\"/held.png\"></body></html>");
        held.close();
        m_serverA = std::make_unique<JlFakeServer>(m_static.path());
        m_serverB = std::make_unique<JlFakeServer>(m_static.path());
        QVERIFY(m_serverA->isRunning());
        QVERIFY(m_serverB->isRunning());
        m_driver = std::make_unique<KVMessageBoxDriver>();
    }

    // Runs before every test and every data row. The interval scale is restored here because a
    // failed check leaves a test early, and a scale of 0.02 would otherwise leak into the tests
    // after it.
    void init()
    {
        kvfake::Reset();
        kvSetIntervalScale(1.0);
        m_driver->clear();
    }

    // Checks made here count against the test that just ran. They catch a dialog nobody expected,
    // a prepared answer nobody used, and a download URL left in the list that all views share.
    void cleanup()
    {
        QCOMPARE(m_driver->unanswered(), 0);
        QCOMPARE(m_driver->failures(), QStringList());
        QCOMPARE(m_driver->pendingAnswers(), 0);
        QVERIFY(KVWebView::lstDownloadUrl.isEmpty());
    }

    // init() does not run after the last test, so the scale is put back once more here.
    void cleanupTestCase() { kvSetIntervalScale(1.0); }

    // Each row sends one script from the real page and states which signal it causes, what is
    // acknowledged and what is logged as an error. Dispatch and acknowledgement are independent:
    // an unknown code is acknowledged without a signal, while a message without a session causes
    // its signal without an acknowledgement.
    void envelopeTable_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("dispatched"); // signal name, empty for none
        QTest::addColumn<int>("ackReq");         // 0: no acknowledgement
        QTest::addColumn<int>("ackSession");
        QTest::addColumn<QString>("errorLine"); // an error-level line expected, empty for none
        QTest::newRow("no session") << "send(100200, null, '{}')"
                                    << "mainWebMsg" << 0 << 0 << "";
        QTest::newRow("session 7") << "send(100200, 7, '{}')"
                                   << "mainWebMsg" << 100200 << 7 << "";
        QTest::newRow("unknown code") << "send(99999, 3, '{}')"
                                      << "" << 99999 << 3 << "";
        // The page's type 3 becomes the level of the log line, so the line is looked for at error
        // level.
        QTest::newRow("page log") << "send(100600, 4, JSON.stringify({type: 3, content: 'x'}))"
                                  << "" << 0 << 0 << "[j2clog]x";
        // An acknowledgement from the page is not acknowledged in turn.
        QTest::newRow("page acknowledgement") << "send(100601, 5, '{}')"
                                              << "" << 0 << 0 << "";
        // The code has to be a JSON number. As the text '100200' it reaches no handler, and
        // despite its valid session it is not acknowledged.
        QTest::newRow("code as text") << "sendRaw(JSON.stringify({req: '100200', sessionID: 1, msg: '{}'}))"
                                      << "" << 0 << 0 << "";
        QTest::newRow("msg as object") << "sendRaw(JSON.stringify({req: 100300, sessionID: 1, msg: {a: 1}}))"
                                       << "" << 0 << 0 << "";
        // A session of -1 behaves like a missing one: the signal is emitted but nothing is
        // acknowledged.
        QTest::newRow("session -1") << "send(100300, -1, '{}')"
                                    << "webStartMeeting" << 0 << 0 << "";
        // QJsonValue::toInt returns its default for a number that is not whole, so 5.5 is expected
        // as session 0, and the message is still acknowledged.
        QTest::newRow("session 5.5") << "send(99999, 5.5, '{}')"
                                     << "" << 99999 << 0 << "";
        // Passes the object itself where the bridge takes text. It arrives as an empty string,
        // which fails to parse, unlike the next two rows, which parse but hold nothing usable.
        QTest::newRow("script object") << "sendRaw({req: 100200, sessionID: 1, msg: '{}'})"
                                       << "" << 0 << 0 << "dataMsg_j2c paser error.";
        QTest::newRow("empty object") << "sendRaw('{}')"
                                      << "" << 0 << 0 << "Js to Cs error, empty content.";
        QTest::newRow("array") << "sendRaw('[]')"
                               << "" << 0 << 0 << "Js to Cs error, empty content.";
    }
    void envelopeTable()
    {
        QFETCH(QString, script);
        QFETCH(QString, dispatched);
        QFETCH(int, ackReq);
        QFETCH(int, ackSession);
        QFETCH(QString, errorLine);
        auto view = openHarness();
        QVERIFY(view);
        SignalLog log;
        recordSignals(view.get(), &log);
        // Clears the lines written while the harness was opening, so the counts below cover only
        // the row's message and the marker.
        kvfake::Reset();
        js(view.get(), script);
        // Needed before checking that something did not happen: without it, an empty signal list
        // or zero acknowledgements could just mean the message was still on its way.
        QVERIFY(barrier(view.get()));
        QCOMPARE(log.names, dispatched.isEmpty() ? QStringList() : QStringList{dispatched});
        const QJsonArray acks = acksBeforeBarrier(received(view.get()));
        if (ackReq == 0) {
            QCOMPARE(acks.size(), 0);
        } else {
            QCOMPARE(acks.size(), 1);
            const QJsonObject ack = acks.first().toObject();
            // Two session numbers are involved: the envelope's own, which must be positive, and
            // the one inside "msg", which repeats the session the page sent.
            QVERIFY(ack.value("sessionID").toInt() > 0);
            QCOMPARE(msgOf(ack).value("reqMsg").toInt(), ackReq);
            QCOMPARE(msgOf(ack).value("sessionID").toInt(), ackSession);
        }
        if (!errorLine.isEmpty())
            QCOMPARE(countLines(errorLine, 3), 1);
        // Every message gets exactly one receipt line (the barrier's included).
        QCOMPARE(countLines("dataMsg_j2c: ", 1), 2);
        // The script object reached the view as empty text, so its receipt line ends right after
        // the prefix.
        if (QTest::currentDataTag() == QLatin1String("script object"))
            QVERIFY(logLines(1).first().endsWith("dataMsg_j2c: "));
    }

    // What a handler sends to the page reaches it before the acknowledgement; the receipt line
    // masks the login's session id.
    void acknowledgementFollowsTheHandlersReply()
    {
        auto view = openHarness();
        QVERIFY(view);
        KVWebView *v = view.get();
        // Sends a reply from inside the handler, while the page's message is still being
        // processed; session 77 belongs to this reply and not to the request.
        connect(v, &KVWebView::mainWebMsg, v, [v](int, QString) {
            v->dataMsg_c2j(kvClientEnvelope(100003, 77, QJsonObject{{"code", 0}}));
        });
        js(v, "send(100200, 7, JSON.stringify({user: {userCode: 'u', sessionId: 'SECRET-SID'}}))");
        // Exactly two envelopes are expected: the reply and the acknowledgement. No marker is sent
        // in this test, as it would add a third envelope and a second receipt line.
        QTRY_COMPARE_WITH_TIMEOUT(received(v).size(), 2, kWaitMs);
        const QJsonArray rx = received(v);
        QCOMPARE(rx[0].toObject().value("req").toInt(), 100003);
        QCOMPARE(rx[1].toObject().value("req").toInt(), 100601);
        QVERIFY(rx[1].toObject().value("msg").isString());
        for (const QString &line : logLines())
            QVERIFY2(!line.contains("SECRET-SID"), qPrintable(line));
        QCOMPARE(countLines("dataMsg_j2c: "), 1);
    }

    // Each code reaches its signal or handler (handlers that only act elsewhere are seen by their
    // effect: the meeting centre's kept record, a notice, a log line).
    void dispatchTable_data()
    {
        QTest::addColumn<int>("req");
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("arg");
        const QJsonObject none;
        // QJsonDocument::toJson() indents by default, so an empty payload is the text "{\n}\n",
        // and the handler passes it on unchanged.
        QTest::newRow("100001") << 100001 << none << "mainWebMsg" << "100001:{\n}\n";
        QTest::newRow("100004") << 100004 << none << "mainWebMsg" << "100004:{\n}\n";
        QTest::newRow("100100") << 100100 << none << "mainWebMsg" << "100100:{\n}\n";
        QTest::newRow("100200") << 100200 << none << "mainWebMsg" << "100200:{\n}\n";
        QTest::newRow("100102") << 100102 << QJsonObject{{"style", QJsonObject{{"width", 640}}}}
                                << "meetingWindowInfoRsp" << "";
        // The list entries are plain numbers, not user objects, and still count as two users.
        QTest::newRow("100202") << 100202 << QJsonObject{{"serviceCode", "S"}, {"userList", QJsonArray{1, 2}}}
                                << "getUserInfoRsp" << "S:2";
        QTest::newRow("100203") << 100203 << QJsonObject{{"userCode", "u"}, {"domainCode", "d"}} << "userLogout"
                                << "u@d";
        QTest::newRow("100300") << 100300 << QJsonObject{{"meetName", "Hearing"}} << "webStartMeeting" << "";
        QTest::newRow("100303") << 100303 << QJsonObject{{"serviceCode", "S"}, {"meetingID", "m"}, {"code", 5}}
                                << "quitMeeting" << "S:m:5";
        QTest::newRow("100305") << 100305 << QJsonObject{{"meetingID", "m9"}} << "joinMeeting" << "";
        // The payload has no per value, so the signal carries 0.
        QTest::newRow("100307") << 100307 << QJsonObject{{"serviceCode", "S"}} << "startMeetingPer" << "S:0";
        // The whole envelope is passed on here; the switch below takes it apart, so no argument is
        // given.
        QTest::newRow("100401") << 100401 << none << "sigSpeechTranscriberBroadcastToJs" << "";
        QTest::newRow("100402") << 100402 << QJsonObject{{"isControl", 1}, {"url", "a.wav"}, {"state", 2}}
                                << "mediaPlay" << "1:a.wav:2";
        QTest::newRow("100600") << 100600 << QJsonObject{{"type", 2}, {"content", "page says"}} << "" << "";
        QTest::newRow("100602") << 100602
                                << QJsonObject{{"type", 2}, {"title", "T"}, {"information", "I"}, {"log", "L"}}
                                << "" << "";
        QTest::newRow("100700") << 100700 << QJsonObject{{"meetingID", "m"}, {"recordID", "r"}}
                                << "recordClickRecordPlay" << "m:r";
        QTest::newRow("100701") << 100701 << QJsonObject{{"meetingID", "m"}} << "meetingWatch" << "m";
        QTest::newRow("100702") << 100702 << QJsonObject{{"url", "u"}} << "meetingRecordWnd" << "u";
        // Only text entries are kept as records: of "a", 2 and "b" the number is skipped, which
        // leaves 2.
        QTest::newRow("100703") << 100703 << QJsonObject{{"meetingID", "m"}, {"arrRecord", QJsonArray{"a", 2, "b"}}}
                                << "meetingRecordDownload" << "m:2";
        // The domain code is missing, so instead of a signal this row expects an error line and a
        // notice to the user.
        QTest::newRow("100704") << 100704 << QJsonObject{{"meetingID", "m"}} << "" << "";
        QTest::newRow("100802") << 100802 << QJsonObject{{"tree", 1}} << "deviceListInfo" << "";
    }
    void dispatchTable()
    {
        QFETCH(int, req);
        QFETCH(QJsonObject, payload);
        QFETCH(QString, signal);
        QFETCH(QString, arg);
        // The entry point is called directly on a view without a page. With nobody to receive the
        // acknowledgements, they are counted by the log line dataMsg_c2j writes.
        KVWebView view;
        SignalLog log;
        recordSignals(&view, &log);
        view.dataMsg_j2c(envelope(req, 11, payload));
        QCOMPARE(log.names, signal.isEmpty() ? QStringList() : QStringList{signal});
        if (!arg.isEmpty())
            QCOMPARE(log.args.first(), arg);
        // Every one of them is acknowledged but the page's log line.
        QCOMPARE(countLines("dataMsg_c2j: "), req == 100600 ? 0 : 1);
        switch (req) {
        case 100102:
            // The meeting centre is a single shared instance that keeps its records between rows,
            // so each check uses a value that only its own row sends.
            QCOMPARE(KVMeetingCenter::instance()->meetingWindowInfo().nWidth, 640);
            break;
        case 100300:
            QCOMPARE(KVMeetingCenter::instance()->webStartMeeting().strMeetName, QStringLiteral("Hearing"));
            break;
        case 100305:
            QCOMPARE(KVMeetingCenter::instance()->webJoinMeeting().strMeetingID, QStringLiteral("m9"));
            break;
        // The forwarded text must be a complete envelope, with the code intact and "msg" still the
        // exact text that was sent in.
        case 100401: {
            const QJsonObject env = QJsonDocument::fromJson(log.args.first().toUtf8()).object();
            QCOMPARE(env.value("req").toInt(), 100401);
            QCOMPARE(env.value("msg").toString(), QString::fromUtf8(QJsonDocument(payload).toJson()));
            break;
        }
        case 100600:
            QCOMPARE(countLines("[j2clog]page says", 2), 1);
            break;
        case 100602:
            // The box may open only once the event loop runs again, so its record is waited for
            // instead of read at once.
            QTRY_COMPARE_WITH_TIMEOUT(m_driver->records().size(), 1, kWaitMs);
            QCOMPARE(m_driver->last().title, QStringLiteral("T"));
            QCOMPARE(m_driver->last().text, QStringLiteral("I"));
            QCOMPARE(m_driver->last().type, 2);
            QCOMPARE(countLines("[j2cmsgBox]L", 2), 1);
            break;
        case 100704:
            QCOMPARE(countLines("meeting domaincode is empty", 3), 1);
            QTRY_COMPARE_WITH_TIMEOUT(m_driver->records().size(), 1, kWaitMs);
            QCOMPARE(m_driver->last().text, QStringLiteral("Meeting start watch failed."));
            break;
        default:
            break;
        }
        // Boxes opened by a row are closed through the meeting centre's signal and waited for, so
        // that none stays open into the next row.
        if (!m_driver->records().isEmpty()) {
            emit KVMeetingCenter::instance()->closeAllMessageBox();
            QTRY_COMPARE_WITH_TIMEOUT(m_driver->openBoxes(), 0, kWaitMs);
        }
    }

    // The page sees one method on "QtWebObj": none of the view's own slots or signals.
    void bridgePublishesOnlyThePageEntry()
    {
        auto view = openHarness();
        QVERIFY(view);
        const QStringList members = js(view.get(), "window.__bridgeMembers").toStringList();
        QSet<QString> viewNames;
        const QMetaObject *mo = &KVWebView::staticMetaObject;
        // Starts after QObject's own methods, so the set holds what QWidget, QWebEngineView and
        // KVWebView add. Comparing by name treats overloads as one.
        for (int i = QObject::staticMetaObject.methodCount(); i < mo->methodCount(); ++i)
            viewNames.insert(QString::fromLatin1(mo->method(i).name()));
        QStringList reachable;
        for (const QString &m : members)
            if (viewNames.contains(m))
                reachable << m;
        // The intersection must be exactly the one entry. Members that come from QObject itself do
        // not count, as they are not in the set.
        QCOMPARE(reachable, QStringList{"dataMsg_j2c"});
        QVERIFY(!members.contains("dataMsg_c2j"));
        QVERIFY(!members.contains("onOpenUrl"));
    }

    // A page that navigated to another origin cannot drive the client.
    void pageOfAnotherOriginIsDropped()
    {
        auto view = openHarness();
        QVERIFY(view);
        SignalLog log;
        recordSignals(view.get(), &log);
        // Created after the harness has opened, so the first load is not among its signals. Each
        // wait() below needs a new signal and is not satisfied by an earlier one.
        QSignalSpy loaded(view.get(), &QWebEngineView::loadFinished);
        // The accepted origin stays that of server A, so the same page from server B now counts as
        // foreign.
        view->load(harnessUrl(*m_serverB));
        QVERIFY(loaded.wait(kWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return js(view.get(), "window.__ready === true").toBool(); }, kWaitMs));
        kvfake::Reset();
        js(view.get(), "send(100200, 9, '{}')");
        // The marker cannot be used here, because a dropped message is never acknowledged; the log
        // line is the sign that the message has arrived and been handled.
        QTRY_COMPARE_WITH_TIMEOUT(countLines("dataMsg_j2c dropped"), 1, kWaitMs);
        QVERIFY(log.names.isEmpty());
        // The colon matters: this prefix belongs to the receipt line of accepted messages and does
        // not match the line about the dropped one.
        QCOMPARE(countLines("dataMsg_j2c: "), 0);
        // Back on its own origin the page is heard again.
        view->load(harnessUrl(*m_serverA));
        QVERIFY(loaded.wait(kWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return js(view.get(), "window.__ready === true").toBool(); }, kWaitMs));
        QVERIFY(barrier(view.get()));
    }

    void clientToPageRunsOnlyAnEnvelope()
    {
        auto view = openHarness();
        QVERIFY(view);
        // Pasted into a script call, this text would close the call and run its own statement. The
        // next one starts with a valid envelope and adds a statement after it, so checking only
        // the beginning would not be enough.
        view->dataMsg_c2j("1);window.__hit=1;(");
        view->dataMsg_c2j("{\"req\":100002,\"sessionID\":1,\"msg\":\"{}\"} ; window.__hit=2");
        // The valid envelope goes last: once the page has it, the two before it have had their
        // chance to run, and the check for __hit below is meaningful.
        view->dataMsg_c2j(kvClientEnvelope(100002, 3, QJsonObject{{"code", 0}, {"status", 200}}));
        QTRY_COMPARE_WITH_TIMEOUT(received(view.get()).size(), 1, kWaitMs);
        const QJsonObject env = received(view.get()).first().toObject();
        QCOMPARE(env.value("req").toInt(), 100002);
        QVERIFY(env.value("msg").isString());
        QCOMPARE(msgOf(env).value("status").toInt(), 200);
        // The variable is still undefined, so neither of the two assignments was executed.
        QCOMPARE(js(view.get(), "typeof window.__hit").toString(), QStringLiteral("undefined"));
        QCOMPARE(countLines("not one JSON object", 3), 2);
    }

    // A killed renderer is reloaded no sooner than 300 ms later, again after the page loaded.
    void killedRendererReloads()
    {
        auto view = openHarness();
        QVERIFY(view);
        QElapsedTimer clock;
        clock.start();
        // Stays -1 until the first kill, so a load that starts before it is not recorded as a
        // wait.
        qint64 killedAt = -1;
        QList<qint64> waits;
        connect(view.get(), &QWebEngineView::renderProcessTerminated, view.get(),
                [&] { killedAt = clock.elapsed(); });
        connect(view.get(), &QWebEngineView::loadStarted, view.get(), [&] {
            if (killedAt >= 0)
                waits << clock.elapsed() - killedAt;
        });
        for (int round = 1; round <= 2; ++round) {
            // A new spy for each round, so the successful load of the previous round cannot be
            // taken for the reload.
            QSignalSpy loaded(view.get(), &QWebEngineView::loadFinished);
            const qint64 pid = view->page()->renderProcessPid();
            QVERIFY(pid > 0);
            // SIGKILL cannot be caught, so the renderer ends without any cleanup; Qt reports this
            // as KilledTerminationStatus, which is the 3 in the log line counted below.
            QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
            QTRY_COMPARE_WITH_TIMEOUT(waits.size(), round, kWaitMs);
            QVERIFY2(waits.last() >= 300, qPrintable(QString::number(waits.last())));
            // Looks at the latest signal instead of the first, so an earlier unsuccessful one does
            // not fail the round.
            QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && loaded.last().first().toBool(), kWaitMs);
            QVERIFY(QTest::qWaitFor([&] { return js(view.get(), "window.__ready === true").toBool(); }, kWaitMs));
        }
        QCOMPARE(countLines("onRenderReopen: Status:3"), 2);
        QVERIFY(barrier(view.get()));
    }

    // A renderer that dies again and again before its page finishes loading (one resource held
    // back) is reloaded at doubling intervals that stop at the cap.
    void rendererDyingBeforeLoadBacksOff()
    {
        const double scale = 0.02; // 300 ms -> 6 ms, the 30 s cap -> 600 ms
        kvSetIntervalScale(scale);
        // With the image never answered, the load does not complete, so no successful load comes
        // between the kills to start the delays afresh.
        m_serverA->act("/held.png", "silent");
        KVWebView view;
        view.resize(400, 300);
        view.show();
        view.setPageOrigin(QUrl(m_serverA->baseUrl()));
        QElapsedTimer clock;
        clock.start();
        qint64 killedAt = -1;
        QList<qint64> waits;
        connect(&view, &QWebEngineView::renderProcessTerminated, &view, [&] { killedAt = clock.elapsed(); });
        connect(&view, &QWebEngineView::loadStarted, &view, [&] {
            if (killedAt >= 0) {
                waits << clock.elapsed() - killedAt;
                // Reset after use, so each kill yields at most one wait even if several loads
                // start after it, and waits[i] belongs to round i.
                killedAt = -1;
            }
        });
        QSignalSpy finished(&view, &QWebEngineView::loadFinished);
        view.load(QUrl(m_serverA->baseUrl() + "/held.html"));
        const int rounds = 9;
        qint64 lastPid = 0;
        for (int i = 0; i < rounds; ++i) {
            // The renderer that shows the held page (not one swapped out by the navigation).
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const qint64 pid = view.page()->renderProcessPid();
                    return pid > 0 && pid != lastPid &&
                           js(&view, "document.body ? document.body.textContent : ''").toString().contains("held");
                },
                kWaitMs));
            lastPid = view.page()->renderProcessPid();
            QCOMPARE(::kill(static_cast<pid_t>(lastPid), SIGKILL), 0);
            QTRY_COMPARE_WITH_TIMEOUT(waits.size(), i + 1, kWaitMs);
        }
        // Confirms the premise of the test: had a load succeeded in between, the delays measured
        // would not be one unbroken series.
        for (const QList<QVariant> &ok : finished)
            QVERIFY(!ok.first().toBool());
        // 6, 12, 24, ... ms, never less than scheduled; from the eighth on the 600 ms cap holds
        // (without it the ninth would wait 1536 ms).
        int expected = kvScaledMs(300);
        QString all;
        for (qint64 w : waits)
            all += QString::number(w) + " ";
        for (int i = 0; i < rounds; ++i) {
            QVERIFY2(waits[i] >= expected, qPrintable(all));
            expected = qMin(expected * 2, kvScaledMs(30000));
        }
        // Waits may run longer than scheduled on a busy machine, so the upper bound is not 600 but
        // the 1536 ms (6 doubled eight times) that an uncapped ninth wait would have reached.
        QVERIFY2(waits[rounds - 1] < 1536, qPrintable(all));
        QVERIFY2(waits[rounds - 1] >= 600, qPrintable(all));
        // Removes the withheld image from the server that the later tests share.
        m_serverA->setTable(QJsonObject());
    }

    // Two live views, one download: one save dialog, the completion notice, the URL released.
    void downloadsGoThroughOneView()
    {
        m_serverA->setTable(QJsonObject{
            {"/dl", QJsonObject{{"body", "hearing minutes"},
                                {"contentType", "application/octet-stream"},
                                {"headers", QJsonObject{{"Content-Disposition", "attachment"}}}}}});
        KVWebView first;
        // Both views use the default profile, so one download request is announced to both; the
        // second view is there to show that it is still handled once.
        KVWebView second;
        QTemporaryDir target;
        QSignalSpy requested(QWebEngineProfile::defaultProfile(), &QWebEngineProfile::downloadRequested);

        // No "fileName": no dialog, nothing kept.
        first.page()->download(QUrl(m_serverA->baseUrl() + "/dl?x=1"));
        QVERIFY(requested.wait(kWaitMs));
        QVERIFY(KVWebView::lstDownloadUrl.isEmpty());

        // A folder in the name is cut off; a cancelled dialog releases the URL.
        const QUrl url(m_serverA->baseUrl() + "/dl?fileName=..%2F..%2Fx.txt");
        QString proposed;
        // The action is queued before the download starts, because the dialog blocks inside the
        // request and the test could not answer it then. It rejects whatever dialog appears, so an
        // unexpected type fails the comparison below instead of hanging the test.
        m_driver->run([&](QDialog *d) {
            auto *dialog = qobject_cast<QFileDialog *>(d);
            if (dialog)
                proposed = dialog->selectedFiles().value(0);
            d->reject();
        });
        second.page()->download(url);
        QVERIFY(requested.wait(kWaitMs));
        QCOMPARE(proposed, QCoreApplication::applicationDirPath() + "/x.txt");
        QVERIFY(KVWebView::lstDownloadUrl.isEmpty());

        // Accepted: one dialog for both views, kept while running, a notice at the end.
        m_driver->chooseFile(target.filePath("minutes.txt"));
        // Uses the same URL as the cancelled attempt, which works only if cancelling has taken it
        // off the list. One answer is queued, so a second dialog from the other view would be
        // reported in cleanup().
        first.page()->download(url);
        QVERIFY(requested.wait(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!m_driver->records().isEmpty(), kWaitMs);
        QCOMPARE(m_driver->last().title, QStringLiteral("Information"));
        QCOMPARE(m_driver->last().text, QString("\"%1\" download completed!").arg(target.filePath("minutes.txt")));
        QCOMPARE(m_driver->last().position, 1);
        // The URL must already be released when the notice appears, not only when the notice is
        // closed.
        QVERIFY(KVWebView::lstDownloadUrl.isEmpty());
        QFile saved(target.filePath("minutes.txt"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("hearing minutes"));
        emit KVMeetingCenter::instance()->closeAllMessageBox();
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->openBoxes(), 0, kWaitMs);
        m_serverA->setTable(QJsonObject());
    }

    void harnessScreenshot()
    {
        auto view = openHarness();
        QVERIFY(view);
        js(view.get(), "send(100200, 1, '{}')");
        // The acknowledgement of this one message is the only envelope the page receives, so its
        // visible counter must read 1 before the picture is taken.
        QTRY_COMPARE_WITH_TIMEOUT(received(view.get()).size(), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(js(view.get(), "document.getElementById('count').textContent").toString() == "1",
                                 kWaitMs);
        QTest::qWait(200); // one frame to paint the new text
        QVERIFY(kvSaveScreenshot(view.get(), "kvwebview_harness"));
    }
};

// Supplies main() with the application object that widgets need. The class is declared in a source
// file, so its generated moc code has to be included after it.
QTEST_MAIN(TstKVWebView)
#include "tst_kvwebview.moc"
