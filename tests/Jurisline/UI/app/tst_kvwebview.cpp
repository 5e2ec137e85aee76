// The web view and its script bridge with a real page: the harness page served by the python3
// fake server talks to the view over "QtWebObj" as the product's pages do. Envelopes,
// acknowledgements, the dispatch table, the origin check, the client-to-page script, renderer
// restarts and downloads through the message-box driver's file dialogs; which pages get the
// login's session cookie.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVWebEnvelope.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "Jurisline/UI/app/KVWebView.h"
#include "Jurisline/UI/app/KVWebViewRequests.h"
#include "Jurisline/UI/app/KVRegisterScreens.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "tests/Jurisline/support/kvpage_script.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// Upper limit in milliseconds for the waits in these tests. The waits poll or listen for a signal
// and end as soon as their condition holds, so a large value costs time only when something fails.
const int kWaitMs = 20000;

// Runs script in the view's page and hands back its value. Callers convert the QVariant
// themselves; an invalid one converts to false, an empty string or an empty list, which the
// polling callers read as "not yet".
QVariant js(KVWebView *view, const QString &script) { return kvRunPageScript(view, script, kWaitMs); }

// Takes a snapshot of the envelopes the page has collected in window.__rx. The page turns the list
// into text and it is parsed again here, so nested values arrive as plain QJson types. Text that
// is not a JSON array gives an empty array, and each call asks the page anew.
QJsonArray received(KVWebView *view)
{
    return QJsonDocument::fromJson(js(view, "JSON.stringify(window.__rx)").toString().toUtf8()).array();
}

// An envelope's msg is itself JSON text, so it needs a second parse. A msg that is not a string,
// or does not hold an object, yields an empty object here; tests that care about the difference
// check isString() on their own.
QJsonObject msgOf(const QJsonValue &env)
{
    return QJsonDocument::fromJson(env.toObject().value("msg").toString().toUtf8()).object();
}

// The captured log lines in the order they were written. A negative level lets lines of any level
// through, otherwise the level must match exactly.
QStringList logLines(int level = -1)
{
    QStringList out;
    for (const kvfake::LogLine &l : kvfake::LogLines())
        if (level < 0 || l.level == level)
            out << QString::fromStdString(l.text);
    return out;
}

// Counts lines, not occurrences: a line that holds part twice still adds one. Comparing the result
// with 1 therefore also catches a message that was logged twice.
int countLines(const QString &part, int level = -1)
{
    int n = 0;
    for (const QString &l : logLines(level))
        n += l.contains(part) ? 1 : 0;
    return n;
}

// Every signal of the view a page message can reach, recorded by name with its first argument.
struct SignalLog {
    // names and args run in parallel: add() appends to both, so entry i of one belongs to entry i
    // of the other. A signal recorded without an argument leaves an empty string in args to keep
    // the indexes together.
    QStringList names;
    QStringList args;
    void add(const QString &name, const QString &arg = QString())
    {
        names << name;
        args << arg;
    }
};

// Connects the view's signals to log. The view is the context object, so Qt drops the connections
// with it, and log is held by plain pointer and must live as long as signals can arrive. Emission
// in the same thread calls the lambdas directly, so the log is complete when a direct dataMsg_j2c
// call returns.
void recordSignals(KVWebView *view, SignalLog *log)
{
    QObject::connect(view, &KVWebView::mainWebMsg, view,
                     [log](int req, QString msg) { log->add("mainWebMsg", QString::number(req) + ":" + msg); });
    QObject::connect(view, &KVWebView::meetingWindowInfoRsp, view, [log] { log->add("meetingWindowInfoRsp"); });
    // Only the number of users is kept here, which is enough for the dispatch table; recordDetails
    // writes out each user's role and id.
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
    // The size of the record list shows which entries of the page's array survived: {"a", 2, "b"}
    // is expected as 2, because the number among the texts is left out.
    QObject::connect(view, &KVWebView::meetingRecordDownload, view,
                     [log](QString &m, QString &, QString &, QList<QString> &records) {
                         log->add("meetingRecordDownload", m + ":" + QString::number(records.size()));
                     });
    QObject::connect(view, &KVWebView::deviceListInfo, view, [log](QString msg) { log->add("deviceListInfo", msg); });
}

// Builds the text a page would send. The payload goes in as indented JSON text, not as a nested
// object, so an empty payload becomes "{\n}\n", the form the dispatch table expects back from
// mainWebMsg.
QString envelope(int req, int session, const QJsonObject &payload)
{
    QJsonObject o{{"req", req}, {"msg", QString::fromUtf8(QJsonDocument(payload).toJson())}};
    // A session of -1 leaves the key out altogether, which gives a message that asks for no
    // acknowledgement.
    if (session != -1)
        o.insert("sessionID", session);
    return QString::fromUtf8(QJsonDocument(o).toJson());
}

// The script that makes the harness page send msg (any text) under req.
QString sendScript(int req, int session, const QString &msg)
{
    // Qt does the quoting: msg is wrapped in a one-element array, written as JSON, and the outer
    // brackets are cut off. For the text {x the array is ["{x"] and the piece kept is "{x" with
    // its quotes, a valid script string. Quotes and line breaks in msg are escaped on the way.
    const QByteArray quoted = QJsonDocument(QJsonArray{msg}).toJson(QJsonDocument::Compact);
    // msg is filled in last, so a percent sign followed by a digit inside it is not taken for one
    // of the place markers.
    return QStringLiteral("send(%1, %2, %3)").arg(req).arg(session).arg(QString::fromUtf8(quoted.mid(1, quoted.size() - 2)));
}

// The handlers' signals with every argument the page decides, and the meeting centre's relay of
// the device tree.
void recordDetails(KVWebView *view, QObject *ctx, SignalLog *log)
{
    // Each user is written as role/id. A list holding a number and then an object with role 2 and
    // code u reads "99/,2/u": the number still counts as a user, with role 99 and no id.
    QObject::connect(view, &KVWebView::getUserInfoRsp, ctx, [log](QString code, KVUserList users) {
        QStringList parts;
        for (const KVUserInfo &u : users)
            parts << QString::number(u.nServiceRoleType) + "/" + u.strUserID;
        log->add("getUserInfoRsp", code + ":" + parts.join(","));
    });
    QObject::connect(view, &KVWebView::quitMeeting, ctx, [log](QString code, QString meeting, int n) {
        log->add("quitMeeting", code + ":" + meeting + ":" + QString::number(n));
    });
    QObject::connect(view, &KVWebView::startMeetingPer, ctx,
                     [log](QString code, int per) { log->add("startMeetingPer", code + ":" + QString::number(per)); });
    // The session number of this envelope is not known beforehand, so only whether it is positive
    // goes into the log, as 1 or 0. A message with the text abc is recorded as "100401:abc:1".
    QObject::connect(view, &KVWebView::sigSpeechTranscriberBroadcastToJs, ctx, [log](QString env) {
        const QJsonObject o = QJsonDocument::fromJson(env.toUtf8()).object();
        log->add("sigSpeechTranscriberBroadcastToJs",
                 QString::number(o.value("req").toInt()) + ":" + o.value("msg").toString() + ":" +
                     QString::number(o.value("sessionID").toInt() > 0));
    });
    QObject::connect(view, &KVWebView::recordClickRecordPlay, ctx,
                     [log](QString &m, QString &, QString &, QString &) { log->add("recordClickRecordPlay", m); });
    QObject::connect(view, &KVWebView::meetingWatch, ctx,
                     [log](QString &m, QString &, QString &) { log->add("meetingWatch", m); });
    QObject::connect(view, &KVWebView::meetingRecordWnd, ctx,
                     [log](QString &url, QString &) { log->add("meetingRecordWnd", url); });
    QObject::connect(view, &KVWebView::meetingRecordDownload, ctx,
                     [log](QString &m, QString &, QString &, QList<QString> &) { log->add("meetingRecordDownload", m); });
    QObject::connect(view, &KVWebView::mediaPlay, ctx, [log](int, QString, QString, int) { log->add("mediaPlay"); });
    QObject::connect(view, &KVWebView::userLogout, ctx,
                     [log](QString &user, QString &domain) { log->add("userLogout", user + "@" + domain); });
    // As the main window wires it: the page's device tree goes on as the centre's signal.
    QObject::connect(view, &KVWebView::deviceListInfo, KVMeetingCenter::instance(), &KVMeetingCenter::deviceListInfo);
    // This half of the relay ends with ctx, but the connection from the view to the centre above
    // has no such context. pageHandlerTable has to undo that one itself.
    QObject::connect(KVMeetingCenter::instance(), &KVMeetingCenter::deviceListInfo, ctx,
                     [log](QString msg) { log->add("centre.deviceListInfo", msg); });
}

// Stands in for the desktop's handler of the schemes a page may ask to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // URLs in the order they were handed over. An empty list after a request means that none of
    // the caught schemes was opened.
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds the handler by its name in the meta-object, so this has to stay a
    // slot called open that takes one QUrl.
    void open(const QUrl &url) { opened << url; }
};

// Schemes routed to a UrlCatcher while a test asks for URLs to be opened. The ones a page must not
// open are listed too, so a request that slips through is recorded instead of starting a program
// on the machine. The handlers are global to the process and must be unset before the catcher goes
// out of scope.
const char *const kCaughtSchemes[] = {"http", "https", "file", "javascript", "ftp"};

} // namespace

// Qt Test runs the private slots as tests in the order they are declared, with init() and
// cleanup() around each table row, and takes the rows of a test from the slot of the same name
// ending in _data. State that outlives a row, such as the meeting centre, the user's data, the
// servers' tables and the shared page, has to be put back by the test that changes it.
class TstKVWebView : public QObject {
    Q_OBJECT
private:
    // Folder both servers serve from. It is declared before them and so is destroyed after them.
    QTemporaryDir m_static;
    // The two servers offer the same files and differ by their port. That alone makes them two
    // origins to the browser, which is what the origin tests need.
    std::unique_ptr<JlFakeServer> m_serverA;
    std::unique_ptr<JlFakeServer> m_serverB;
    // One driver serves the whole run. init() empties it before each row and cleanup() checks that
    // the row left nothing behind in it.
    std::unique_ptr<KVMessageBoxDriver> m_driver;
    std::unique_ptr<KVWebView> m_page; // the harness page shared by the rows of the handler table

    QUrl harnessUrl(JlFakeServer &server) const { return QUrl(server.baseUrl() + "/harness.html"); }

    // A view on the harness page of server A, connected to its bridge.
    std::unique_ptr<KVWebView> openHarness()
    {
        // Returns null when the page does not load or its bridge does not come up in time, so
        // callers check the pointer before they use it. The caller owns the view, and a fresh view
        // starts with an empty window.__rx.
        auto view = std::make_unique<KVWebView>();
        view->resize(800, 600);
        view->show();
        // The spy has to exist before load() is called, or a quick loadFinished could be missed.
        QSignalSpy loaded(view.get(), &QWebEngineView::loadFinished);
        // Names the origin whose messages the view accepts. load() alone does not change it, and
        // pageOfAnotherOriginIsDropped depends on that.
        view->setPageOrigin(harnessUrl(*m_serverA));
        view->load(harnessUrl(*m_serverA));
        if (!loaded.wait(kWaitMs) || !loaded.first().first().toBool())
            return nullptr;
        // loadFinished does not say that the script channel is connected, because that handshake
        // runs asynchronously in the page. Messages sent before the page sets __ready could be
        // lost, so the flag is polled.
        if (!QTest::qWaitFor([&] { return js(view.get(), "window.__ready === true").toBool(); }, kWaitMs))
            return nullptr;
        return view;
    }

    // Everything the page sent before has been handled once this marker is acknowledged.
    bool barrier(KVWebView *view)
    {
        // The code 99998 has no handler, yet it is acknowledged like any message with a session,
        // so the marker triggers no signal. The session number 424242 is what tells its
        // acknowledgement from the others, and no test may use it for a message of its own.
        js(view, "send(99998, 424242, '{}')");
        return QTest::qWaitFor(
            [&] {
                // The list is fetched again on each poll, since the acknowledgement arrives while
                // the wait runs the event loop.
                const QJsonArray rx = received(view);
                for (const QJsonValue &env : rx)
                    if (msgOf(env).value("sessionID").toInt() == 424242)
                        return true;
                return false;
            },
            kWaitMs);
    }

    // Keeps the acknowledgements (code 100601) in their order and drops the barrier's own,
    // recognised by the session it carries in msg. Other envelopes the client sent to the page are
    // dropped too.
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
        // QSignalSpy can store the argument of downloadRequested only when its pointer type is
        // known to the meta-type system.
        qRegisterMetaType<QWebEngineDownloadItem *>();
        kvRegisterScreens();
        QVERIFY(m_static.isValid());
        QVERIFY(QFile::copy(QString::fromUtf8(JURISLINE_SOURCE_DIR) + QStringLiteral("/../../tests/Jurisline/support/web/harness.html"),
                            m_static.filePath("harness.html")));
        // The channel script comes from the resources of the Qt that the test is linked with, so
        // the page's side and the client's side of the bridge belong together.
        QVERIFY(QFile::copy(QStringLiteral(":/qtwebchannel/qwebchannel.js"), m_static.filePath("qwebchannel.js")));
        // A page whose text shows at once but whose image can be held back by the server. While
        // /held.png gets no answer, the load does not finish, although the body can already be
        // read by script.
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

    void init()
    {
        // Starts a row from a known state: no captured log lines or SDK calls, real-time intervals
        // and an empty driver. The interval scale matters because rendererDyingBeforeLoadBacksOff
        // shrinks it and leaves the resetting to this method.
        kvfake::Reset();
        kvSetIntervalScale(1.0);
        m_driver->clear();
    }

    void cleanup()
    {
        // Checked after each row, whatever it tested: a dialog nobody expected, or an answer that
        // was prepared but not used, fails the row that caused it and not a later one.
        QCOMPARE(m_driver->unanswered(), 0);
        QCOMPARE(m_driver->failures(), QStringList());
        QCOMPARE(m_driver->pendingAnswers(), 0);
        // The list of running downloads is static and shared by all views. An entry left here
        // would carry over into later tests.
        QVERIFY(KVWebView::lstDownloadUrl.isEmpty());
    }

    void cleanupTestCase()
    {
        // The shared page is a live web view, so it is closed here while both servers are still
        // running.
        m_page.reset();
        kvSetIntervalScale(1.0);
    }

    // Each row sends one message from the real page. With ackReq 0 no acknowledgement may arrive
    // and ackSession is not looked at.
    void envelopeTable_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("dispatched"); // signal name, empty for none
        QTest::addColumn<int>("ackReq");         // 0: no acknowledgement
        QTest::addColumn<int>("ackSession");
        QTest::addColumn<QString>("errorLine"); // an error-level line expected, empty for none
        // A message without a session is still dispatched, but nothing is acknowledged. Dispatch
        // and acknowledgement are separate decisions, as the next rows show from the other side.
        QTest::newRow("no session") << "send(100200, null, '{}')"
                                    << "mainWebMsg" << 0 << 0 << "";
        QTest::newRow("session 7") << "send(100200, 7, '{}')"
                                   << "mainWebMsg" << 100200 << 7 << "";
        // The reverse case: no handler knows the code, so no signal comes, but the page still gets
        // its acknowledgement.
        QTest::newRow("unknown code") << "send(99999, 3, '{}')"
                                      << "" << 99999 << 3 << "";
        QTest::newRow("page log") << "send(100600, 4, JSON.stringify({type: 3, content: 'x'}))"
                                  << "" << 0 << 0 << "[j2clog]x";
        // An acknowledgement sent by the page is not acknowledged in turn, even with a session;
        // otherwise the two sides could answer each other without end.
        QTest::newRow("page acknowledgement") << "send(100601, 5, '{}')"
                                              << "" << 0 << 0 << "";
        // A code given as text is not converted, so '100200' reaches no handler and earns no
        // acknowledgement. The next row is the same for msg: it has to be text, and an object
        // there stops the message.
        QTest::newRow("code as text") << "sendRaw(JSON.stringify({req: '100200', sessionID: 1, msg: '{}'}))"
                                      << "" << 0 << 0 << "";
        QTest::newRow("msg as object") << "sendRaw(JSON.stringify({req: 100300, sessionID: 1, msg: {a: 1}}))"
                                       << "" << 0 << 0 << "";
        // The value -1 counts as no session: the handler runs, but no acknowledgement follows.
        QTest::newRow("session -1") << "send(100300, -1, '{}')"
                                    << "webStartMeeting" << 0 << 0 << "";
        // 5.5 is not a whole number, and QJsonValue::toInt() gives its default, 0, for such a
        // value. The message is still acknowledged, and the session reads as 0.
        QTest::newRow("session 5.5") << "send(99999, 5.5, '{}')"
                                     << "" << 99999 << 0 << "";
        // Here the page passes a script object where text is expected. It arrives as empty text,
        // so the parse fails and the receipt line ends right after its colon.
        QTest::newRow("script object") << "sendRaw({req: 100200, sessionID: 1, msg: '{}'})"
                                       << "" << 0 << 0 << "dataMsg_j2c paser error.";
        QTest::newRow("empty object") << "sendRaw('{}')"
                                      << "" << 0 << 0 << "Js to Cs error, empty content.";
        QTest::newRow("array") << "sendRaw('[]')"
                               << "" << 0 << 0 << "Js to Cs error, empty content.";
    }
    // Sends the row's script from a fresh harness page, waits for the barrier, and then compares
    // the signals, the acknowledgements and the log. The barrier is what makes the "nothing
    // happened" rows meaningful: without it they would pass simply because the message had not
    // arrived yet.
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
        // Opening the page may log lines of its own. Clearing them here lets the receipt count
        // below come out as two: the row's message and the barrier's.
        kvfake::Reset();
        js(view.get(), script);
        QVERIFY(barrier(view.get()));
        QCOMPARE(log.names, dispatched.isEmpty() ? QStringList() : QStringList{dispatched});
        const QJsonArray acks = acksBeforeBarrier(received(view.get()));
        if (ackReq == 0) {
            QCOMPARE(acks.size(), 0);
        } else {
            QCOMPARE(acks.size(), 1);
            const QJsonObject ack = acks.first().toObject();
            // Two session numbers are involved. The envelope carries a positive one of the
            // client's own, while the session the page asked with comes back inside msg next to
            // reqMsg.
            QVERIFY(ack.value("sessionID").toInt() > 0);
            QCOMPARE(msgOf(ack).value("reqMsg").toInt(), ackReq);
            QCOMPARE(msgOf(ack).value("sessionID").toInt(), ackSession);
        }
        if (!errorLine.isEmpty())
            QCOMPARE(countLines(errorLine, 3), 1);
        // Every message gets exactly one receipt line (the barrier's included).
        QCOMPARE(countLines("dataMsg_j2c: ", 1), 2);
        // The row's message was sent before the barrier, so its receipt is the first line at this
        // level.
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
        // The reply is sent from inside the signal, while the view is still handling the message.
        // As the connection is direct, the reply is on its way before the handler returns and the
        // acknowledgement goes out.
        connect(v, &KVWebView::mainWebMsg, v, [v](int, QString) {
            v->dataMsg_c2j(kvClientEnvelope(100003, 77, QJsonObject{{"code", 0}}));
        });
        js(v, "send(100200, 7, JSON.stringify({user: {userCode: 'u', sessionId: 'SECRET-SID'}}))");
        // Two envelopes are due, the handler's reply with code 100003 and the acknowledgement with
        // code 100601. Waiting for both before reading the list lets the order be checked by
        // index.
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
        // An empty signal column means that no signal may be emitted. An empty arg column means
        // only that the argument is not compared in this row.
        QTest::addColumn<int>("req");
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("arg");
        const QJsonObject none;
        QTest::newRow("100001") << 100001 << none << "mainWebMsg" << "100001:{\n}\n";
        QTest::newRow("100004") << 100004 << none << "mainWebMsg" << "100004:{\n}\n";
        QTest::newRow("100100") << 100100 << none << "mainWebMsg" << "100100:{\n}\n";
        QTest::newRow("100200") << 100200 << none << "mainWebMsg" << "100200:{\n}\n";
        QTest::newRow("100102") << 100102 << QJsonObject{{"style", QJsonObject{{"width", 640}}}}
                                << "meetingWindowInfoRsp" << "";
        // The list holds two bare numbers and is still counted as two users, so entries are not
        // dropped for having the wrong type.
        QTest::newRow("100202") << 100202 << QJsonObject{{"serviceCode", "S"}, {"userList", QJsonArray{1, 2}}}
                                << "getUserInfoRsp" << "S:2";
        QTest::newRow("100203") << 100203 << QJsonObject{{"userCode", "u"}, {"domainCode", "d"}} << "userLogout"
                                << "u@d";
        QTest::newRow("100300") << 100300 << QJsonObject{{"meetName", "Hearing"}} << "webStartMeeting" << "";
        QTest::newRow("100303") << 100303 << QJsonObject{{"serviceCode", "S"}, {"meetingID", "m"}, {"code", 5}}
                                << "quitMeeting" << "S:m:5";
        QTest::newRow("100305") << 100305 << QJsonObject{{"meetingID", "m9"}} << "joinMeeting" << "";
        // The payload has no code, and the missing value is passed on as 0.
        QTest::newRow("100307") << 100307 << QJsonObject{{"serviceCode", "S"}} << "startMeetingPer" << "S:0";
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
        // Only text entries count as record ids: of "a", 2 and "b" two remain.
        QTest::newRow("100703") << 100703 << QJsonObject{{"meetingID", "m"}, {"arrRecord", QJsonArray{"a", 2, "b"}}}
                                << "meetingRecordDownload" << "m:2";
        QTest::newRow("100704") << 100704 << QJsonObject{{"meetingID", "m"}} << "" << "";
        QTest::newRow("100802") << 100802 << QJsonObject{{"tree", 1}} << "deviceListInfo" << "";
    }
    // Calls the view's entry slot directly, without a page or a server. The handlers run before
    // the call returns, so signals, kept records and log lines can be compared at once; only the
    // notices open later and have to be waited for.
    void dispatchTable()
    {
        QFETCH(int, req);
        QFETCH(QJsonObject, payload);
        QFETCH(QString, signal);
        QFETCH(QString, arg);
        KVWebView view;
        SignalLog log;
        recordSignals(&view, &log);
        // Session 11 stands for any value that asks for an acknowledgement, which is then counted
        // through its log line.
        view.dataMsg_j2c(envelope(req, 11, payload));
        QCOMPARE(log.names, signal.isEmpty() ? QStringList() : QStringList{signal});
        if (!arg.isEmpty())
            QCOMPARE(log.args.first(), arg);
        // Every one of them is acknowledged but the page's log line.
        QCOMPARE(countLines("dataMsg_c2j: "), req == 100600 ? 0 : 1);
        // Effects that the recorded signals do not show. The meeting centre keeps what the page
        // sent for 100102, 100300 and 100305, and the other cases leave a log line, a notice or a
        // passed-on envelope.
        switch (req) {
        case 100102:
            QCOMPARE(KVMeetingCenter::instance()->meetingWindowInfo().nWidth, 640);
            break;
        case 100300:
            QCOMPARE(KVMeetingCenter::instance()->webStartMeeting().strMeetName, QStringLiteral("Hearing"));
            break;
        case 100305:
            QCOMPARE(KVMeetingCenter::instance()->webJoinMeeting().strMeetingID, QStringLiteral("m9"));
            break;
        case 100401: {
            // The signal carries the whole envelope as text, not just the payload. Its msg has to
            // be exactly the text that was sent, indentation included.
            const QJsonObject env = QJsonDocument::fromJson(log.args.first().toUtf8()).object();
            QCOMPARE(env.value("req").toInt(), 100401);
            QCOMPARE(env.value("msg").toString(), QString::fromUtf8(QJsonDocument(payload).toJson()));
            break;
        }
        case 100600:
            QCOMPARE(countLines("[j2clog]page says", 2), 1);
            break;
        case 100602:
            // The notice opens after the call has returned, so the record is waited for before its
            // fields are read.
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
        // A notice left open would be counted by cleanup() or show up in a later row, so it is
        // closed through the centre's signal and its end is waited for.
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
        // The names the page found on its bridge object when the channel came up.
        const QStringList members = js(view.get(), "window.__bridgeMembers").toStringList();
        QSet<QString> viewNames;
        const QMetaObject *mo = &KVWebView::staticMetaObject;
        // Starting at QObject's method count skips what any QObject has, such as destroyed and
        // deleteLater. What remains are the names the view adds or inherits from the widget and
        // web view classes between.
        for (int i = QObject::staticMetaObject.methodCount(); i < mo->methodCount(); ++i)
            viewNames.insert(QString::fromLatin1(mo->method(i).name()));
        QStringList reachable;
        for (const QString &m : members)
            if (viewNames.contains(m))
                reachable << m;
        // An exact list is compared, so a second method that becomes reachable fails the test just
        // as a missing dataMsg_j2c does.
        QCOMPARE(reachable, QStringList{"dataMsg_j2c"});
        QVERIFY(!members.contains("dataMsg_c2j"));
        QVERIFY(!members.contains("onOpenUrl"));
    }

    // The login's session cookie goes only to http(s) pages of the integration server's host.
    void sessionCookieRule_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("allowed");
        // Port and path play no part; only the scheme and the host are compared. The https row
        // with port 9443 is allowed for the same reason.
        QTest::newRow("same host, http") << "http://127.0.0.1:8080/court/menu?a=1" << true;
        QTest::newRow("same host, https, other port") << "https://127.0.0.1:9443/x" << true;
        QTest::newRow("localhost is another host") << "http://localhost:8080/x" << false;
        QTest::newRow("other host") << "http://10.0.0.7:8080/x" << false;
        QTest::newRow("host as a prefix") << "http://127.0.0.10:8080/x" << false;
        QTest::newRow("file") << "file:///127.0.0.1/x" << false;
        QTest::newRow("data") << "data:text/html,127.0.0.1" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("no host") << "http:///x" << false;
    }
    void sessionCookieRule()
    {
        QFETCH(QString, page);
        QFETCH(bool, allowed);
        QCOMPARE(kvSessionCookieAllowed(QUrl(page), QUrl(QStringLiteral("http://127.0.0.1:8080/"))), allowed);
    }

    // A store that reports the login's cookie only after the bound: the page is loaded at the
    // bound and asked for again when the store reports, so its last request and the page's own
    // later ones carry the login; a page that replaced it meanwhile stays. (The bound is 0 here:
    // the store's report crosses threads and comes after it.) No log line holds the cookie.
    void lateCookieReportLoadsAgain_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("nothing newer") << false;
        QTest::newRow("a newer page meanwhile") << true;
    }
    void lateCookieReportLoadsAgain()
    {
        QFETCH(bool, replaced);
        KVMineInfo *mine = KVMineInfo::instance();
        // The login data lives in a singleton shared by all tests. The old values are kept here
        // and put back at the end.
        const QNetworkCookie kept = mine->sessionCookie;
        const QString keptServer = mine->strQelHttpUrl;
        // Each row has its own cookie value, sid-late-0 or sid-late-1, so a late report that
        // belongs to the first row cannot be mistaken for the second row's.
        const QByteArray secret = QByteArray("sid-late-") + QByteArray::number(int(replaced));
        mine->sessionCookie = QNetworkCookie("JSESSIONID", secret);
        mine->strQelHttpUrl = m_serverA->baseUrl();
        // The query differs by row as well, which lets the requests of this row be found in the
        // server's record by their full path.
        const QString path = QStringLiteral("/harness.html?late=%1").arg(replaced);
        const QUrl target(m_serverA->baseUrl() + path);
        KVWebView view;
        view.resize(400, 300);
        view.show();
        view.setCookieStoreWaitMs(0);
        // Connected before the view's own watch, so it runs first: what the view had asked for
        // when the store reported, and the host's newer page.
        QUrl requestedAtReport;
        auto watch = connect(view.page()->profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded, &view,
                             [&](const QNetworkCookie &c) {
                                 // Reports about other cookies are ignored, and so is a repeated
                                 // report of this one: once requestedAtReport is set the lambda
                                 // does nothing more.
                                 if (c.value() != secret || !requestedAtReport.isEmpty())
                                     return;
                                 requestedAtReport = view.page()->requestedUrl();
                                 // Runs before the view's own reaction to the same report. By the
                                 // time the view decides whether to load again, the page it had
                                 // asked for has already been replaced by the one from server B.
                                 if (replaced)
                                     view.load(harnessUrl(*m_serverB));
                             });
        view.loadWithSessionCookie(target, "side page");
        QTRY_VERIFY_WITH_TIMEOUT(!requestedAtReport.isEmpty(), kWaitMs);
        // The lambda has done its work once the report is in. With it gone, later cookie reports
        // can no longer start another load.
        disconnect(watch);
        QCOMPARE(requestedAtReport, target);
        const auto asked = [&] {
            QStringList cookies; // the Cookie header of each request for the page
            for (const JlRecordedRequest &r : m_serverA->requests())
                if (r.path == path)
                    cookies << r.header("Cookie");
            return cookies;
        };
        const QString login = QStringLiteral("JSESSIONID=") + QString::fromLatin1(secret);
        // The Cookie header of the page's script asked for after the page's last request.
        const auto scriptAfterPage = [&] {
            const QVector<JlRecordedRequest> all = m_serverA->requests();
            int last = all.size() - 1;
            while (last >= 0 && all[last].path != path)
                --last;
            QString script = "<none>";
            for (int i = last + 1; i < all.size(); ++i)
                if (all[i].path == QLatin1String("/qwebchannel.js"))
                    script = all[i].header("Cookie");
            return script;
        };
        // Both servers send the same page, so __ready alone does not say which one is showing; the
        // port in the page's address does. Scripts give location.port as text, hence the quotes.
        const auto readyOn = [&](JlFakeServer &server) {
            return QTest::qWaitFor(
                [&] {
                    return js(&view, QStringLiteral("window.__ready === true && location.port === '%1'").arg(server.port()))
                        .toBool();
                },
                kWaitMs);
        };
        if (replaced) {
            QVERIFY(readyOn(*m_serverB));
            QCOMPARE(view.page()->requestedUrl(), harnessUrl(*m_serverB));
            // The first request may have left before the newer page took over, or may have been
            // cancelled in time, so either none or one is right. Two would mean that the view had
            // loaded the replaced page again.
            QVERIFY(asked().size() <= 1);
            QCOMPARE(countLines("loading the page again"), 0);
        } else {
            // Asked for again at the report (the first request may not have left by then).
            QCOMPARE(countLines("loading the page again", 1), 1);
            // The script request follows the page's own, so once it carries the login, the last
            // page request is in the record too and can be checked without waiting.
            QTRY_COMPARE_WITH_TIMEOUT(scriptAfterPage(), login, kWaitMs);
            QCOMPARE(asked().last(), login);
            QVERIFY(readyOn(*m_serverA));
            QCOMPARE(view.page()->requestedUrl(), target);
            // One request at the bound and one at the report are the most there can be. More would
            // mean that the view keeps reloading.
            QVERIFY(asked().size() <= 2);
        }
        // Holds for both rows: passing the bound is logged once, with the bound of 0 ms in the
        // text, whether or not the page is loaded again afterwards.
        QCOMPARE(countLines("did not report the session cookie within 0 ms", 2), 1);
        for (const QString &line : logLines())
            QVERIFY2(!line.contains(QString::fromLatin1(secret)), qPrintable(line));
        mine->sessionCookie = kept;
        mine->strQelHttpUrl = keptServer;
    }

    // A page that navigated to another origin cannot drive the client.
    void pageOfAnotherOriginIsDropped()
    {
        auto view = openHarness();
        QVERIFY(view);
        SignalLog log;
        recordSignals(view.get(), &log);
        QSignalSpy loaded(view.get(), &QWebEngineView::loadFinished);
        // setPageOrigin is not called again, so the view still expects server A while the page now
        // comes from server B.
        view->load(harnessUrl(*m_serverB));
        QVERIFY(loaded.wait(kWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return js(view.get(), "window.__ready === true").toBool(); }, kWaitMs));
        kvfake::Reset();
        js(view.get(), "send(100200, 9, '{}')");
        // The dropped message leaves a line of its own. It reads "dataMsg_j2c dropped", without
        // the colon of a normal receipt, so the count of receipts below stays at zero.
        QTRY_COMPARE_WITH_TIMEOUT(countLines("dataMsg_j2c dropped"), 1, kWaitMs);
        QVERIFY(log.names.isEmpty());
        QCOMPARE(countLines("dataMsg_j2c: "), 0);
        // Back on its own origin the page is heard again.
        view->load(harnessUrl(*m_serverA));
        QVERIFY(loaded.wait(kWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return js(view.get(), "window.__ready === true").toBool(); }, kWaitMs));
        // An acknowledged barrier shows the whole round trip at work again, from the page to the
        // client and back.
        QVERIFY(barrier(view.get()));
    }

    // Text given to dataMsg_c2j ends up as script in the page, so anything but a single JSON
    // object could run as code there. Two such texts are sent before a proper envelope; when the
    // envelope has arrived, the other two have been dealt with as well.
    void clientToPageRunsOnlyAnEnvelope()
    {
        auto view = openHarness();
        QVERIFY(view);
        // Written to close a surrounding call and open another: placed between the brackets of f(
        // ) it reads f(1);window.__hit=1;() and sets the marker before the rest fails.
        view->dataMsg_c2j("1);window.__hit=1;(");
        // Starts with a complete envelope and goes on with a statement. Checking only the
        // beginning of the text would accept it, so the whole text has to be one object.
        view->dataMsg_c2j("{\"req\":100002,\"sessionID\":1,\"msg\":\"{}\"} ; window.__hit=2");
        view->dataMsg_c2j(kvClientEnvelope(100002, 3, QJsonObject{{"code", 0}, {"status", 200}}));
        QTRY_COMPARE_WITH_TIMEOUT(received(view.get()).size(), 1, kWaitMs);
        const QJsonObject env = received(view.get()).first().toObject();
        QCOMPARE(env.value("req").toInt(), 100002);
        QVERIFY(env.value("msg").isString());
        QCOMPARE(msgOf(env).value("status").toInt(), 200);
        // If either text had run, __hit would be a number.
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
        qint64 killedAt = -1;
        QList<qint64> waits;
        // The time is taken when Qt reports the loss of the renderer, not when the signal was sent
        // to it, since the delay before the reload counts from that report.
        connect(view.get(), &QWebEngineView::renderProcessTerminated, view.get(),
                [&] { killedAt = clock.elapsed(); });
        // Loads from before the first kill are ignored. After it each loadStarted adds an entry,
        // so the count equals the round only if one reload follows each kill.
        connect(view.get(), &QWebEngineView::loadStarted, view.get(), [&] {
            if (killedAt >= 0)
                waits << clock.elapsed() - killedAt;
        });
        for (int round = 1; round <= 2; ++round) {
            QSignalSpy loaded(view.get(), &QWebEngineView::loadFinished);
            // Asked for in each round, because the reload runs in a new process.
            const qint64 pid = view->page()->renderProcessPid();
            QVERIFY(pid > 0);
            QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
            QTRY_COMPARE_WITH_TIMEOUT(waits.size(), round, kWaitMs);
            QVERIFY2(waits.last() >= 300, qPrintable(QString::number(waits.last())));
            // The list may also hold a failed load from the moment the renderer went away. Only a
            // last entry that succeeded shows that the reload worked.
            QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && loaded.last().first().toBool(), kWaitMs);
            QVERIFY(QTest::qWaitFor([&] { return js(view.get(), "window.__ready === true").toBool(); }, kWaitMs));
        }
        // Status 3 is Qt's KilledTerminationStatus, the one reported for a renderer ended by
        // SIGKILL.
        QCOMPARE(countLines("onRenderReopen: Status:3"), 2);
        QVERIFY(barrier(view.get()));
    }

    // A renderer that dies again and again before its page finishes loading (one resource held
    // back) is reloaded at doubling intervals that stop at the cap.
    void rendererDyingBeforeLoadBacksOff()
    {
        const double scale = 0.02; // 300 ms -> 6 ms, the 30 s cap -> 600 ms
        kvSetIntervalScale(scale);
        // The image request gets no answer, so loadFinished(true) cannot come and the view has no
        // successful load after which to start its delays afresh.
        m_serverA->act("/held.png", "silent");
        KVWebView view;
        view.resize(400, 300);
        view.show();
        view.setPageOrigin(QUrl(m_serverA->baseUrl()));
        QElapsedTimer clock;
        clock.start();
        qint64 killedAt = -1;
        QList<qint64> waits;
        QList<int> scheduled;
        // Connected after the view's own handler: the reload it has just scheduled is due.
        connect(&view, &QWebEngineView::renderProcessTerminated, &view, [&] {
            killedAt = clock.elapsed();
            scheduled << view.pendingReloadMs();
        });
        // killedAt is cleared after use, so one wait is recorded for one kill and a loadStarted
        // without a kill before it is ignored.
        connect(&view, &QWebEngineView::loadStarted, &view, [&] {
            if (killedAt >= 0) {
                waits << clock.elapsed() - killedAt;
                killedAt = -1;
            }
        });
        QSignalSpy finished(&view, &QWebEngineView::loadFinished);
        view.load(QUrl(m_serverA->baseUrl() + "/held.html"));
        // Nine rounds reach the cap twice. From 6 ms the delays are 6, 12, 24, 48, 96, 192 and
        // 384; the eighth would be 768 and becomes 600, and so does the ninth.
        const int rounds = 9;
        qint64 lastPid = 0;
        for (int i = 0; i < rounds; ++i) {
            // The renderer that shows the held page (not one swapped out by the navigation).
            QVERIFY(QTest::qWaitFor(
                [&] {
                    // Right after the reload the old process id may still be reported. Requiring a
                    // new id, together with the page's text, makes sure that the kill hits the
                    // renderer that took over.
                    const qint64 pid = view.page()->renderProcessPid();
                    return pid > 0 && pid != lastPid &&
                           js(&view, "document.body ? document.body.textContent : ''").toString().contains("held");
                },
                kWaitMs));
            lastPid = view.page()->renderProcessPid();
            QCOMPARE(::kill(static_cast<pid_t>(lastPid), SIGKILL), 0);
            QTRY_COMPARE_WITH_TIMEOUT(waits.size(), i + 1, kWaitMs);
        }
        // A single successful load would break the series of delays, so the schedule below means
        // something only if every load failed.
        for (const QList<QVariant> &ok : finished)
            QVERIFY(!ok.first().toBool());
        // 6, 12, 24, ... ms, and from the eighth on the 600 ms cap (without it the ninth would
        // wait 1536 ms); no reload comes sooner than scheduled. The schedule, not the measured
        // wait, shows the cap: a loaded machine only makes waits longer.
        int expected = kvScaledMs(300);
        // Pairs of scheduled and measured delays, shown when a check fails. scheduled is read with
        // value() because its length is checked only afterwards.
        QString all;
        for (int i = 0; i < rounds; ++i)
            all += QStringLiteral("%1/%2 ").arg(scheduled.value(i)).arg(waits[i]);
        QCOMPARE(scheduled.size(), rounds);
        for (int i = 0; i < rounds; ++i) {
            QVERIFY2(scheduled[i] == expected, qPrintable(all));
            QVERIFY2(waits[i] >= expected, qPrintable(all));
            // The same rule the view has to follow: double the delay, but not beyond the scaled 30
            // s.
            expected = qMin(expected * 2, kvScaledMs(30000));
        }
        QCOMPARE(scheduled[rounds - 1], 600);
        // The server is shared with the tests that follow, so its table is emptied again.
        m_serverA->setTable(QJsonObject());
    }

    // Two live views, one download: one save dialog, the completion notice, the URL released.
    void downloadsGoThroughOneView()
    {
        m_serverA->setTable(QJsonObject{
            {"/dl", QJsonObject{{"body", "hearing minutes"},
                                {"contentType", "application/octet-stream"},
                                {"headers", QJsonObject{{"Content-Disposition", "attachment"}}}}}});
        // Both views use the default profile, whose one downloadRequested signal announces the
        // downloads of either. That is why two dialogs or two notices for one file are possible at
        // all and have to be ruled out.
        KVWebView first;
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
        // Prepared before the download starts, because the dialog blocks its caller while it is
        // open. The callback notes the proposed name and then cancels.
        m_driver->run([&](QDialog *d) {
            auto *dialog = qobject_cast<QFileDialog *>(d);
            if (dialog)
                proposed = dialog->selectedFiles().value(0);
            d->reject();
        });
        second.page()->download(url);
        QVERIFY(requested.wait(kWaitMs));
        // The name in the URL decodes to ../../x.txt. Only the last part is used, so the dialog
        // proposes x.txt in the program's own folder and the dots cannot lead out of it.
        QCOMPARE(proposed, QCoreApplication::applicationDirPath() + "/x.txt");
        QVERIFY(KVWebView::lstDownloadUrl.isEmpty());

        // Accepted: one dialog for both views, kept while running, a notice at the end.
        m_driver->chooseFile(target.filePath("minutes.txt"));
        // The same URL as in the cancelled round, so this step also shows that a released URL can
        // be downloaded again.
        first.page()->download(url);
        QVERIFY(requested.wait(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!m_driver->records().isEmpty(), kWaitMs);
        QCOMPARE(m_driver->last().title, QStringLiteral("Information"));
        QCOMPARE(m_driver->last().text, QString("\"%1\" download completed!").arg(target.filePath("minutes.txt")));
        QCOMPARE(m_driver->last().position, 1);
        QVERIFY(KVWebView::lstDownloadUrl.isEmpty());
        QFile saved(target.filePath("minutes.txt"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The notice comes after the file is complete, so its content can be read without further
        // waiting.
        QCOMPARE(saved.readAll(), QByteArray("hearing minutes"));
        emit KVMeetingCenter::instance()->closeAllMessageBox();
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->openBoxes(), 0, kWaitMs);
        m_serverA->setTable(QJsonObject());
    }

    // The page's requests through the harness page, one row each: what reaches the client, the
    // log line and the notice each leaves.
    void pageHandlerTable_data()
    {
        // Each row is sent as raw text by the page, which also allows messages that are not JSON.
        // absentPart is searched at any level, while logPart has to appear exactly once at
        // logLevel.
        QTest::addColumn<int>("req");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QString>("signal"); // empty: none
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("logPart"); // a line expected once, empty for none
        QTest::addColumn<int>("logLevel");
        QTest::addColumn<QString>("absentPart"); // a line that must not be written
        QTest::addColumn<QString>("notice");     // the notice text shown, empty for none
        QTest::newRow("100202 without userList")
            << 100202 << R"({"serviceCode":"S"})" << "getUserInfoRsp" << "S:" << "" << 0 << "paser error" << "";
        QTest::newRow("100202 number then object")
            << 100202 << R"({"serviceCode":"S","userList":[1,{"userCode":"u","roleType":2}]})" << "getUserInfoRsp"
            << "S:99/,2/u" << "" << 0 << "paser error" << "";
        // A logout request that cannot be parsed leaves an error line and must not emit
        // userLogout.
        QTest::newRow("100203 not JSON") << 100203 << "{x" << "" << "" << "paser error." << 3 << "" << "";
        QTest::newRow("100303 code 5") << 100303 << R"({"serviceCode":"S","meetingID":"m","code":5})"
                                       << "quitMeeting" << "S:m:5" << "" << 0 << "" << "";
        // A code sent as the text "5" is not converted and arrives as 0, whereas the number 5 in
        // the row above arrives as 5.
        QTest::newRow("100303 code \"5\"") << 100303 << R"({"serviceCode":"S","meetingID":"m","code":"5"})"
                                          << "quitMeeting" << "S:m:0" << "" << 0 << "" << "";
        QTest::newRow("100307 without code")
            << 100307 << R"({"serviceCode":"S"})" << "startMeetingPer" << "S:0" << "" << 0 << "" << "";
        QTest::newRow("100602 type 2") << 100602 << R"({"type":2,"title":"T","information":"I","log":"L"})" << ""
                                       << "" << "[j2cmsgBox]L" << 2 << "" << "I";
        // Type 4 is not accepted for a message box: neither the log line nor the notice may
        // appear. Type 0 is treated the same way for the page's log request further down.
        QTest::newRow("100602 type 4") << 100602 << R"({"type":4,"title":"T","information":"I","log":"L"})" << ""
                                       << "" << "" << 0 << "[j2cmsgBox]" << "";
        QTest::newRow("100600 type 3") << 100600 << R"({"type":3,"content":"x"})" << "" << "" << "[j2clog]x" << 3
                                       << "" << "";
        QTest::newRow("100600 type 0") << 100600 << R"({"type":0,"content":"x"})" << "" << "" << "" << 0
                                       << "[j2clog]" << "";
        QTest::newRow("100704 without domain code")
            << 100704 << R"({"meetingID":"41","userList":[{"userCode":"u"}]})" << "" << ""
            << "start watch failed. error:meeting domaincode is empty!" << 3 << "" << "Meeting start watch failed.";
        QTest::newRow("100704 empty domain code")
            << 100704 << R"({"meetingID":"41","meetingDomainCode":""})" << "" << ""
            << "start watch failed. error:meeting domaincode is empty!" << 3 << "" << "Meeting start watch failed.";
        // The four requests share one error text, so a single loop covers them. The message is the
        // bare word meetingID, which is not valid JSON. newRow copies its name, so the temporary
        // string may go away.
        for (int req = 100700; req <= 100703; ++req)
            QTest::newRow(qPrintable(QString::number(req) + " not JSON"))
                << req << "meetingID" << "" << "" << "start monitor paser error." << 3 << "" << "";
        // This code's text is passed on without being parsed, so a message that is not JSON is no
        // error here.
        QTest::newRow("100401 abc") << 100401 << "abc" << "sigSpeechTranscriberBroadcastToJs" << "100401:abc:1"
                                    << "" << 0 << "paser error" << "";
        QTest::newRow("100802 through the centre") << 100802 << R"({"courtList":[]})" << "centre.deviceListInfo"
                                                   << R"({"courtList":[]})" << "" << 0 << "" << "";
    }
    // All rows use one page that stays open, which saves loading it each time but means that a row
    // has to undo its connections and its changes to the centre before the next one starts.
    void pageHandlerTable()
    {
        QFETCH(int, req);
        QFETCH(QString, msg);
        QFETCH(QString, signal);
        QFETCH(QString, arg);
        QFETCH(QString, logPart);
        QFETCH(int, logLevel);
        QFETCH(QString, absentPart);
        QFETCH(QString, notice);
        if (!m_page)
            m_page = openHarness();
        QVERIFY(m_page);
        KVMeetingCenter *centre = KVMeetingCenter::instance();
        // A user placed in the centre as a marker. No row is a complete watch request, so the
        // centre's list must come out unchanged; the row that brings a userList but no domain code
        // is the one most likely to overwrite it.
        KVUserInfo sentinel;
        sentinel.strUserID = QStringLiteral("kept");
        centre->setCallingUsers(KVUserList{sentinel});
        // Context of the recording connections. When it is destroyed at the end of the row, the
        // shared page no longer calls lambdas that point to this row's log.
        QObject ctx;
        SignalLog log;
        recordDetails(m_page.get(), &ctx, &log);
        kvfake::Reset();
        js(m_page.get(), sendScript(req, 31, msg));
        QVERIFY(barrier(m_page.get()));
        // Without this each row would add another relay from the shared page to the centre, and
        // the device tree row would see the signal once for each row that ran before it.
        QObject::disconnect(m_page.get(), &KVWebView::deviceListInfo, centre, &KVMeetingCenter::deviceListInfo);
        QCOMPARE(log.names, signal.isEmpty() ? QStringList() : QStringList{signal});
        if (!signal.isEmpty())
            QCOMPARE(log.args.first(), arg);
        if (!logPart.isEmpty())
            QCOMPARE(countLines(logPart, logLevel), 1);
        if (!absentPart.isEmpty())
            QCOMPARE(countLines(absentPart), 0);
        // Watching never reached the centre here.
        QCOMPARE(kvfake::CallsNamed("SetServerMediaAddr").size(), size_t(0));
        QCOMPARE(centre->callingUsers().size(), 1);
        QCOMPARE(centre->callingUsers().first().strUserID, QStringLiteral("kept"));
        if (notice.isEmpty()) {
            QCOMPARE(m_driver->records().size(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_driver->records().size(), 1, kWaitMs);
            QCOMPARE(m_driver->last().text, notice);
            // Notices close by themselves after 5000 ms and do not block the window, so a page
            // cannot hold up the user with them.
            QCOMPARE(m_driver->last().timeout, 5000);
            QCOMPARE(m_driver->last().position, 1);
            QCOMPARE(m_driver->last().modal, false);
            if (req == 100602) {
                QCOMPARE(m_driver->last().title, QStringLiteral("T"));
                QCOMPARE(m_driver->last().type, 2);
                // The page's warning as the user sees it.
                QPointer<QDialog> box = m_driver->last().box;
                QVERIFY(box);
                QTest::qWait(200); // one frame to paint
                // The notice may time out while the event loop runs for the repaint. The QPointer
                // is then null, and the picture is skipped.
                if (box)
                    QVERIFY(kvSaveScreenshot(box, "kvwebview_page_notice"));
            } else {
                // A notice raised by the client itself has the title "Tip"; only a 100602 request
                // brings its own title.
                QCOMPARE(m_driver->last().title, QStringLiteral("Tip"));
            }
            emit centre->closeAllMessageBox();
            QTRY_COMPARE_WITH_TIMEOUT(m_driver->openBoxes(), 0, kWaitMs);
        }
        centre->clearCallingUsers();
    }

    // A watch request with its domain code hands the page's users to the centre and watches.
    void watchRequestObservesTheMeeting()
    {
        KVMeetingCenter *centre = KVMeetingCenter::instance();
        centre->clearCallingUsers();
        KVWebView view;
        kvfake::Reset();
        // The list holds one object and the bare number 7. Both become users, which gives the two
        // entries checked below, the first with the id u1.
        view.dataMsg_j2c(envelope(100704, 3,
                                  QJsonObject{{"meetingID", "41"},
                                              {"meetingDomainCode", "D"},
                                              {"userList", QJsonArray{QJsonObject{{"userCode", "u1"}}, 7}}}));
        QCOMPARE(centre->callingUsers().size(), 2);
        QCOMPARE(centre->callingUsers().first().strUserID, QStringLiteral("u1"));
        const auto addr = kvfake::CallsNamed("SetServerMediaAddr");
        QCOMPARE(addr.size(), size_t(1));
        // Domain code, meeting id and a final 1, in this order, as they reach the SDK fake.
        QCOMPARE(QString::fromStdString(addr.front().args), QStringLiteral("D,41,1"));
        QCOMPARE(kvfake::CallsNamed("ObserverMeetingState").size(), size_t(1));
        // The centre takes over the watched meeting's id, which is why so much has to be put back
        // below.
        QCOMPARE(centre->meetingID(), QStringLiteral("41"));
        QCOMPARE(m_driver->records().size(), 0);
        // Leave the centre as it was for the rest of the program.
        centre->m_bJoiningMeeting = false;
        centre->meetingInfo().strMeetingID.clear();
        centre->meetingInfo().strDomainCode.clear();
        centre->setJoinMode(0);
        centre->clearCallingUsers();
        // The window takes its own top-level popups with it: they are gathered first.
        QList<QPointer<KVMeetingWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *meeting = qobject_cast<KVMeetingWidget *>(w))
                windows << meeting;
        // Deleting one window may already have destroyed another in the list. Its QPointer is null
        // by then, and deleting a null pointer does nothing.
        for (const QPointer<KVMeetingWidget> &w : windows)
            delete w.data();
    }

    // What the centre and the player ask the view to tell the page arrives there as 100302,
    // 100801 and 100403.
    void clientMessagesReachThePage()
    {
        auto view = openHarness();
        QVERIFY(view);
        KVMeetingCenter *centre = KVMeetingCenter::instance();
        QObject ctx;
        // The test wires the centre's signals to the view's slots itself, with ctx as context so
        // that the connections end with this test and do not reach later views.
        connect(centre, &KVMeetingCenter::recordStatus, &ctx,
                [&](QString a, QString b, QString c, QString d, int e) { view->onRecordStatus(a, b, c, d, e); });
        connect(centre, &KVMeetingCenter::deviceListInfoRequest, &ctx, [&] { view->onDeviceListInfoReq(); });
        // The user's data is a singleton, so a copy is kept and only the two fields that the
        // device request reports are changed.
        KVUserInfo me = KVMineInfo::instance()->userInfo();
        KVUserInfo mine = me;
        mine.strUserID = QStringLiteral("u1");
        mine.strDomainCode = QStringLiteral("D1");
        KVMineInfo::instance()->setUserInfo(mine);
        kvfake::Reset();
        emit centre->recordStatus("S", "m7", "D7", "r9", 1);
        emit centre->deviceListInfoRequest();
        view->onMediaPlayState("S", 2);
        // Put back before the event loop runs again. The expected D1 and u1 therefore also show
        // that the message is built at the moment of the request and not when it is delivered.
        KVMineInfo::instance()->setUserInfo(me);
        QTRY_COMPARE_WITH_TIMEOUT(received(view.get()).size(), 3, kWaitMs);
        const QJsonArray rx = received(view.get());
        QCOMPARE(rx[0].toObject().value("req").toInt(), 100302);
        QCOMPARE(msgOf(rx[0]), (QJsonObject{{"serviceCode", "S"}, {"meetingID", "m7"}, {"domainCode", "D7"},
                                            {"recordID", "r9"}, {"status", 1}}));
        QCOMPARE(rx[1].toObject().value("req").toInt(), 100801);
        QCOMPARE(msgOf(rx[1]), (QJsonObject{{"userDomainCode", "D1"}, {"userCode", "u1"}}));
        QCOMPARE(rx[2].toObject().value("req").toInt(), 100403);
        QCOMPARE(msgOf(rx[2]), (QJsonObject{{"serviceCode", "S"}, {"state", 2}}));
        // Each message carries its own session number. A set of three values without 0 shows that
        // none is repeated and none is missing.
        QSet<int> sessions;
        for (const QJsonValue &env : rx)
            sessions.insert(env.toObject().value("sessionID").toInt());
        QCOMPARE(sessions.size(), 3);
        QVERIFY(!sessions.contains(0));
        QCOMPARE(countLines("onRecordStatus recordID:r9", 1), 1);
    }

    // A page opens web addresses and the client's own non-executable files, nothing else; the
    // desktop is never reached for a refused request (the schemes are caught by the test).
    void openUrl_data()
    {
        // The paths exist only at run time, so the rows use place markers that openUrl fills in.
        // An empty opened column means that the request has to be refused.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("path");   // %F file, %S data file, %X executable, %L link out,
        QTest::addColumn<QString>("opened"); // %O outside, %D download folder, %H data folder
        QTest::newRow("https address") << 0 << "https://court.example/case?id=1" << "https://court.example/case?id=1";
        QTest::newRow("http address") << 0 << "http://127.0.0.1:8080/x" << "http://127.0.0.1:8080/x";
        QTest::newRow("javascript address") << 0 << "javascript:alert(1)" << "";
        QTest::newRow("ftp address") << 0 << "ftp://court.example/minutes.txt" << "";
        // Type 0 is for web addresses only. The same file that type 1 opens is refused when it
        // comes as an address.
        QTest::newRow("file address as type 0") << 0 << "file://%F" << "";
        QTest::newRow("file in download") << 1 << "%F" << "file://%F";
        QTest::newRow("file URL in download") << 1 << "file://%F" << "file://%F";
        QTest::newRow("data file with a space") << 2 << "%S" << "file://%S";
        QTest::newRow("executable in download") << 1 << "%X" << "";
        QTest::newRow("file outside the folders") << 1 << "%O" << "";
        // The link lies in the download folder and its target outside, so comparing the path as
        // given would accept it. The target has to be looked at.
        QTest::newRow("link out of download") << 1 << "%L" << "";
        // The file beside the data folder is really created, so the refusal comes from its place
        // and not from its absence.
        QTest::newRow("dot-dot out of the data folder") << 1 << "%H/../outside.txt" << "";
        QTest::newRow("missing file") << 1 << "%D/kvwebview-missing.txt" << "";
        QTest::newRow("the folder itself") << 1 << "%D" << "";
        QTest::newRow("relative path") << 1 << "download/x.txt" << "";
    }
    // Creates one file for each marker, sends a 100103 request straight to the view, and compares
    // what the caught schemes received. The files and handlers are cleaned up before the first
    // check on the result, because a failing QCOMPARE leaves the method at once.
    void openUrl()
    {
        QFETCH(int, type);
        QFETCH(QString, path);
        QFETCH(QString, opened);
        QTemporaryDir outside;
        // The process id in the names keeps parallel runs apart and avoids hitting a user's own
        // files.
        const QString pid = QString::number(::getpid());
        const QString dl = kvClientDownloadDir();
        const QString data = documentsPath();
        QVERIFY(QDir().mkpath(dl));
        const QString file = dl + "/kvwebview-" + pid + ".txt";
        const QString exe = dl + "/kvwebview-" + pid + ".sh";
        const QString link = dl + "/kvwebview-" + pid + "-link.txt";
        const QString dataFile = data + "/minutes " + pid + ".txt";
        const QString out = outside.filePath("outside.txt");
        const QString beside = QDir(data + "/..").absolutePath() + "/outside.txt";
        // All files get the same script header. The plain text files are still expected to open,
        // so the content does not decide what counts as executable.
        for (const QString &f : {file, exe, dataFile, out, beside}) {
            QFile w(f);
            QVERIFY(w.open(QIODevice::WriteOnly));
            w.write("#!/bin/sh\n");
        }
        QVERIFY(QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // QFile::link does not replace an existing entry, so a leftover from an earlier run is
        // removed first.
        QFile::remove(link);
        QVERIFY(QFile::link(out, link));
        auto expand = [&](QString t) {
            return t.replace("%F", file).replace("%S", dataFile).replace("%X", exe).replace("%L", link)
                .replace("%O", out).replace("%D", dl).replace("%H", data);
        };
        UrlCatcher catcher;
        for (const char *scheme : kCaughtSchemes)
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
        KVWebView view;
        kvfake::Reset();
        view.dataMsg_j2c(envelope(100103, 5, QJsonObject{{"type", type}, {"urlPath", expand(path)}}));
        // The catcher is a local object, and a handler that stayed registered would point to it
        // after it is gone.
        for (const char *scheme : kCaughtSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
        for (const QString &f : {file, exe, link, dataFile, beside})
            QFile::remove(f);
        if (opened.isEmpty()) {
            QCOMPARE(catcher.opened, QList<QUrl>());
            QCOMPARE(countLines("open url refused", 3), 1);
        } else {
            QCOMPARE(catcher.opened.size(), 1);
            const QString want = expand(opened);
            QCOMPARE(catcher.opened.first(),
                     want.startsWith("file://") ? QUrl::fromLocalFile(want.mid(7)) : QUrl(want));
            QCOMPARE(countLines("open url refused"), 0);
        }
    }

    // A recording download saves where the user may keep files, else in the client's folder.
    void recordDownloadFolder_data()
    {
        // kept tells whether the folder the page asked for is used as it stands; otherwise the
        // client's download folder takes its place.
        QTest::addColumn<QString>("asked"); // %HOME home, %D download folder, %T outside
        QTest::addColumn<bool>("kept");
        QTest::newRow("inside home") << "%HOME/rec" << true;
        QTest::newRow("inside download") << "%D/rec" << true;
        QTest::newRow("outside home") << "%T" << false;
        QTest::newRow("relative") << "rec" << false;
        // This folder is not created by the test. A missing folder is replaced by the default and
        // not made on request.
        QTest::newRow("missing") << "%HOME/none" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("link out of home") << "%HOME/out" << false;
        QTest::newRow("a file") << "%HOME/rec/f" << false;
    }
    void recordDownloadFolder()
    {
        QFETCH(QString, asked);
        QFETCH(bool, kept);
        QTemporaryDir outside;
        const QString home = QDir::homePath();
        const QString dl = kvClientDownloadDir();
        // The outside rows mean something only if the temporary folder does not lie below the home
        // folder, so this is checked first.
        QVERIFY(!outside.path().startsWith(home + "/"));
        QVERIFY(QDir().mkpath(home + "/rec"));
        QVERIFY(QDir().mkpath(dl + "/rec"));
        QFile f(home + "/rec/f");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Any old link is removed before the new one is made, since QFile::link fails when the
        // name is taken.
        QFile::remove(home + "/out");
        QVERIFY(QFile::link(outside.path(), home + "/out"));
        asked.replace("%HOME", home).replace("%D", dl).replace("%T", outside.path());
        KVWebView view;
        QString saved;
        QList<QString> records;
        // The signal hands over references, so the values are copied here for the checks after the
        // call.
        connect(&view, &KVWebView::meetingRecordDownload, &view,
                [&](QString &, QString &, QString &dir, QList<QString> &lst) {
                    saved = dir;
                    records = lst;
                });
        view.dataMsg_j2c(envelope(100703, 4,
                                  QJsonObject{{"meetingID", "m"}, {"saveDirectory", asked},
                                              {"arrRecord", QJsonArray{"7", 3, "8"}}}));
        QFile::remove(home + "/out");
        QCOMPARE(saved, kept ? asked : dl);
        // The number 3 between the two texts is left out, so only the text ids reach the download.
        QCOMPARE(records, (QList<QString>{"7", "8"}));
    }

    // Whatever a page writes, each of its log requests and each receipt stays one log line.
    void pageTextStaysOneLogLine()
    {
        KVWebView view;
        kvfake::Reset();
        // The session of -1 leaves the key out, so no acknowledgement is logged and only receipts
        // and page lines remain to be counted. The envelope is indented JSON, so its receipt has
        // real line breaks to replace as well.
        view.dataMsg_j2c(envelope(100600, -1, QJsonObject{{"type", 1}, {"content", "a\nb\r\n, x.cpp,1: forged"}}));
        view.dataMsg_j2c(envelope(100602, -1, QJsonObject{{"type", 1}, {"title", "T"}, {"information", "I"},
                                                          {"log", "L\n, x.cpp,1: forged"}}));
        // Broken JSON with a raw line break in it. It gets no further than its receipt line, which
        // has to stay in one piece all the same.
        view.dataMsg_j2c("{\"req\":1,\n, x.cpp,1: forged");
        // Each line break character becomes one space: the \n after a gives one, and the \r\n
        // after b gives two.
        QCOMPARE(countLines("[j2clog]a b  , x.cpp,1: forged", 1), 1);
        QCOMPARE(countLines("[j2cmsgBox]L , x.cpp,1: forged", 1), 1);
        // Counted as well as checked, so that a line split in two, with the forged part alone on
        // the second, would not go unnoticed.
        int forged = 0;
        for (const QString &line : logLines())
            if (line.contains("forged")) {
                ++forged;
                QVERIFY2(!line.contains('\n') && !line.contains('\r'), qPrintable(line));
            }
        QCOMPARE(forged, 5); // three receipts and the two page lines
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->records().size(), 1, kWaitMs);
        emit KVMeetingCenter::instance()->closeAllMessageBox();
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->openBoxes(), 0, kWaitMs);
    }

    // Hostile payloads under every page code reach the handlers, the meeting centre and the fake
    // SDK without harm, and each is still acknowledged.
    void hostilePayloadsUnderEveryCode()
    {
        const int codes[] = {100102, 100103, 100202, 100203, 100300, 100303, 100305, 100307, 100401, 100402,
                             100600, 100602, 100700, 100701, 100702, 100703, 100704, 100802};
        const QString deep = QString(600, '[') + QString(600, ']');
        // Texts that are empty, cut short, of the wrong JSON type or deeply nested, then objects
        // whose fields have the wrong type or do not fit: -2147483649 is one below the smallest
        // 32-bit int, 1e300 is far above the largest, and one text is 70000 characters long.
        const QStringList payloads = {
            "", "{", "[]", "null", "7", "\"s\"", deep, "{\"userList\":{\"a\":1},\"type\":\"1\"}",
            "{\"userList\":[null,[],{\"userCode\":5,\"roleType\":1e300}],\"code\":-2147483649}",
            "{\"type\":1.5,\"urlPath\":\"\\u0000/etc/passwd\",\"saveDirectory\":\"/\",\"arrRecord\":{}}",
            "{\"style\":{\"width\":\"640\"},\"meetingDomainCode\":7,\"lstUser\":7}",
            "{\"content\":\"" + QString(70000, 'x') + "\",\"type\":2}"};
        UrlCatcher catcher;
        for (const char *scheme : kCaughtSchemes)
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
        KVWebView view;
        kvfake::Reset();
        // Serves as session number and as count. 18 codes with 12 payloads each make 216 messages;
        // the 12 sent as 100600 are not acknowledged, so 204 acknowledgements are expected.
        int sent = 0;
        for (int req : codes)
            for (const QString &p : payloads) {
                QJsonObject env{{"req", req}, {"sessionID", ++sent}, {"msg", p}};
                view.dataMsg_j2c(QString::fromUtf8(QJsonDocument(env).toJson()));
            }
        for (const char *scheme : kCaughtSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
        // Every message is acknowledged but the page's log lines.
        QCOMPARE(countLines("dataMsg_c2j: "), sent - payloads.size());
        // One payload has a urlPath that begins with a null character and a type of 1.5. Neither
        // it nor any other may lead to something being opened.
        QCOMPARE(catcher.opened, QList<QUrl>());
        // The only payload with a meetingDomainCode gives it as the number 7, which is not
        // accepted as a domain code, so no watch starts.
        QCOMPARE(kvfake::CallsNamed("SetServerMediaAddr").size(), size_t(0));
        // Some payloads raise notices, and how many is not checked here. They only have to be
        // closed before cleanup() looks at the driver.
        if (!m_driver->records().isEmpty()) {
            emit KVMeetingCenter::instance()->closeAllMessageBox();
            QTRY_COMPARE_WITH_TIMEOUT(m_driver->openBoxes(), 0, kWaitMs);
        }
        KVMeetingCenter::instance()->clearCallingUsers();
    }

    // Saves a picture of the harness page after one exchange. The acknowledgement has to arrive
    // first, and then the page's own counter has to show 1, so the picture does not catch the
    // state before the update.
    void harnessScreenshot()
    {
        auto view = openHarness();
        QVERIFY(view);
        js(view.get(), "send(100200, 1, '{}')");
        QTRY_COMPARE_WITH_TIMEOUT(received(view.get()).size(), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(js(view.get(), "document.getElementById('count').textContent").toString() == "1",
                                 kWaitMs);
        QTest::qWait(200); // one frame to paint the new text
        QVERIFY(kvSaveScreenshot(view.get(), "kvwebview_harness"));
    }
};

// Provides main() with a QApplication, which the widgets and web views need, and runs the test
// class. The moc file is included after it because the Q_OBJECT classes are defined in this source
// file and not in a header.
QTEST_MAIN(TstKVWebView)
#include "tst_kvwebview.moc"
