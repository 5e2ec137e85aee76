// The request and reply bases: the common result fields with their alternative keys, and the
// send procedure against the python3 fake server (headers, session attribute, body, transport
// errors, released replies).
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

// A request with a body. QJsonObject keeps its keys sorted, so nCount is written before strName
// whatever the order of the inserts.
class NamedRequest : public KVCommonRequest {
public:
    QString strName;
    int nCount = 0;
    void toJson(QByteArray &json) override
    {
        QJsonObject o;
        o.insert("strName", strName);
        o.insert("nCount", nCount);
        json.append(QJsonDocument(o).toJson());
    }
};

// Leaves the array untouched, so the request goes out with an empty body.
class EmptyRequest : public KVCommonRequest {
public:
    void toJson(QByteArray &) override {}
};

// An owner as the client's owners are: its own manager, one reply slot that reads the session
// back, parses unless the transport failed, and releases every reply.
class Owner : public QObject {
    Q_OBJECT
public:
    Owner()
    {
        // The manager emits finished for failed replies too, so this one slot sees the end of
        // every request posted through it.
        connect(&manager, &QNetworkAccessManager::finished, this, &Owner::onReply);
    }
    QNetworkAccessManager manager;
    struct Result {
        int session;
        QNetworkReply::NetworkError error;
        bool parsed;
        int resultCode;
        QVariant replySession;
    };
    QVector<Result> results;
    // A QPointer turns null when its object is deleted, which lets the tests see that a reply was
    // really released.
    QVector<QPointer<QNetworkReply>> released;

private slots:
    void onReply(QNetworkReply *reply)
    {
        // parsed false and code -1 stand unless the transport succeeded. The last field reads the
        // attribute from the reply itself, to show that it is not found there.
        Result r{kvReplySession(reply), reply->error(), false, -1,
                 reply->attribute(KV_REQUEST_SESSION_ATTRIBUTE)};
        if (reply->error() == QNetworkReply::NoError) {
            KVCommonResponse response;
            response.parse(reply->readAll());
            r.parsed = true;
            r.resultCode = response.nResultCode;
        }
        results.append(r);
        released.append(reply);
        // The reply is still delivering its signal here, so it may only be deleted later, from the
        // event loop.
        reply->deleteLater();
    }
};

} // namespace

// QtTest calls initTestCase once, then init before each test and each data row, and
// cleanupTestCase at the end. Because the server is shared, its record of requests grows from test
// to test, and each test sets up the paths it uses.
class TstKVCommon : public QObject {
    Q_OBJECT
    // One server for the whole program: a python start costs seconds on a loaded machine.
    std::unique_ptr<JlFakeServer> m_server;

private slots:
    void initTestCase()
    {
        m_server.reset(new JlFakeServer);
        // A failure here makes QtTest skip the tests instead of letting each run into its
        // timeouts.
        QVERIFY(m_server->isRunning());
    }
    void cleanupTestCase() { m_server.reset(); }

    // Log, token and interval scale belong to the whole process. Without this reset, the 0.01
    // scale or the token set by one test would reach the next.
    void init()
    {
        kvfake::Reset();
        KVMineInfo::instance()->clear();
        kvSetIntervalScale(1.0);
    }

    void commonFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("msgType");
        QTest::newRow("plain") << QByteArray(R"({"nResultCode":0,"strResultDescribe":"ok","nMsgType":7})") << 0
                               << "ok" << 7;
        QTest::newRow("only m_ keys") << QByteArray(R"({"m_nResultCode":0,"m_strResultDescribe":"fine"})") << 0
                                      << "fine" << -1;
        // A number under the plain key wins even when the other key reports 0. Neither text key is
        // present, so the text comes out empty.
        QTest::newRow("plain beats m_") << QByteArray(R"({"nResultCode":5,"m_nResultCode":0})") << 5 << "" << -1;
        // The type decides, not the presence of the key: "0" is a string and 1 is no string, so
        // both fields move on to their m_ keys.
        QTest::newRow("code as text falls back")
            << QByteArray(R"({"nResultCode":"0","m_nResultCode":3,"strResultDescribe":1,"m_strResultDescribe":"m"})")
            << 3 << "m" << -1;
        QTest::newRow("code as text alone") << QByteArray(R"({"nResultCode":"0","nMsgType":"2"})") << -1 << "" << -1;
        // Valid JSON without an object on top gives the defaults and, unlike text that cannot be
        // parsed, no log line.
        QTest::newRow("top-level array") << QByteArray(R"([{"nResultCode":0}])") << -1 << "" << -1;
        // 2.5 is a number but not a whole one, so it ends as 0 and not as the -1 of a missing
        // code; 1e3 is whole and reads as 1000.
        QTest::newRow("fraction") << QByteArray(R"({"nResultCode":2.5,"nMsgType":1e3})") << 0 << "" << 1000;
    }
    void commonFields()
    {
        QFETCH(QByteArray, json);
        KVCommonResponse r;
        // Preset so that the rows without a text show that parse clears the old one.
        r.strResultDescribe = QStringLiteral("stale");
        r.parse(json);
        QTEST(r.nResultCode, "code");
        QTEST(r.resultDescribe(), "text");
        QTEST(r.nMsgType, "msgType");
        QCOMPARE(r.nSession, -1);
        QCOMPARE(int(kvfake::LogLines().size()), 0);
        const KVCommonResponse built(json);
        QCOMPARE(built.nResultCode, r.nResultCode);
    }

    void unparsableReplyIsLoggedMaskedAndChangesNothing()
    {
        // The second text lacks its closing brace, so its nResultCode of 0 must not be taken over,
        // and the secrets in it must not reach the log.
        for (const QByteArray &text :
             {QByteArray(), QByteArray(R"({"strUserTokenID":"sekret-77","strPassword":"pw-9","nResultCode":0)")}) {
            // init runs once for both texts, so the log is emptied here to make the count of one
            // line hold for each.
            kvfake::Reset();
            KVCommonResponse r;
            r.nMsgType = 4;
            r.nResultCode = 2;
            r.strResultDescribe = QStringLiteral("kept");
            r.parse(text);
            QCOMPARE(r.nMsgType, 4);
            QCOMPARE(r.nResultCode, 2);
            QCOMPARE(r.strResultDescribe, QStringLiteral("kept"));
            const auto lines = kvfake::LogLines();
            QCOMPARE(int(lines.size()), 1);
            QCOMPARE(lines[0].type, 1);
            QCOMPARE(lines[0].level, 3);
            const QByteArray line = QByteArray::fromStdString(lines[0].text);
            QVERIFY2(!line.contains("sekret-77") && !line.contains("pw-9"), line.constData());
            QVERIFY2(line.contains("KVCommon.cpp"), line.constData());
        }
    }

    void requestsCarryHeadersSessionAndSortedBody()
    {
        JlFakeServer &server = *m_server;
        server.answer("/qel/httpjson/op", QJsonObject{{"nResultCode", 0}});
        KVMineInfo::instance()->strToken = QStringLiteral("tok_en");
        // Earlier tests may have left requests in the shared server's record; only those after
        // this mark count.
        const int recordedBefore = server.requests().size();
        Owner owner;

        NamedRequest fresh;
        fresh.strName = QStringLiteral("Hearing 1");
        fresh.nCount = 3;
        NamedRequest preset;
        // 0 is a preset session like 4242 and is kept; only the untouched default is replaced by a
        // new positive number.
        preset.nRequestSession = 0;
        EmptyRequest empty;
        empty.nRequestSession = 4242;
        kvPostRequest(&owner.manager, fresh, QUrl(server.baseUrl() + "/qel/httpjson/op"));
        kvPostRequest(&owner.manager, preset, QUrl(server.baseUrl() + "/qel/httpjson/op"));
        kvPostRequest(&owner.manager, empty, QUrl(server.baseUrl() + "/qel/httpjson/op"));
        QVERIFY(fresh.nRequestSession > 0);
        QCOMPARE(preset.nRequestSession, 0);
        QTRY_COMPARE_WITH_TIMEOUT(owner.results.size(), 3, 20000);

        QList<int> sessions;
        for (const auto &r : owner.results) {
            QVERIFY(r.parsed);
            QCOMPARE(r.resultCode, 0);
            QCOMPARE(r.replySession.isValid(), false); // the attribute is on the request, not the reply
            sessions << r.session;
        }
        // The three requests run at the same time and may finish in any order, so the sessions are
        // compared sorted.
        std::sort(sessions.begin(), sessions.end());
        QList<int> expected{0, fresh.nRequestSession, 4242};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(sessions, expected);

        const auto recorded = server.requests().mid(recordedBefore);
        QCOMPARE(recorded.size(), 3);
        QByteArray freshBody, emptyBody("unset");
        for (const auto &r : recorded) {
            QCOMPARE(r.method, QStringLiteral("POST"));
            QCOMPARE(r.path, QStringLiteral("/qel/httpjson/op"));
            QCOMPARE(r.header("Content-Type"), QStringLiteral("application/json;charset=UTF-8"));
            QCOMPARE(r.header("X-Token"), QStringLiteral("tok_en"));
            // Bodies are told apart by content, since arrival order is not fixed: the preset
            // request has strName but no "Hearing", the empty one has neither. The start value
            // "unset" keeps a body that was never found from passing as empty.
            if (r.body.contains("Hearing"))
                freshBody = r.body;
            else if (!r.body.contains("strName"))
                emptyBody = r.body;
        }
        QCOMPARE(freshBody, QByteArray("{\n    \"nCount\": 3,\n    \"strName\": \"Hearing 1\"\n}\n"));
        QCOMPARE(emptyBody, QByteArray());
        // Deletion happens in the event loop after the slot returns, so the pointers are polled
        // and not checked at once.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(owner.released.begin(), owner.released.end(),
                                             [](const QPointer<QNetworkReply> &p) { return p.isNull(); }),
                                 5000);
    }

    void serverRepliesThroughTheOwner()
    {
        JlFakeServer &server = *m_server;
        server.answer("/a", QJsonObject{{"m_nResultCode", 0}, {"m_strResultDescribe", "fine"}});
        server.answer("/b", QJsonObject{{"nResultCode", 5}, {"m_nResultCode", 0}});
        server.answer("/empty", QString());
        server.answer("/error", QJsonObject{{"nResultCode", 0}}, 500);
        Owner owner;
        // One request at a time, so the single result belongs to this path; takeFirst empties the
        // list for the next round.
        for (const char *path : {"/a", "/b", "/empty", "/error"}) {
            NamedRequest r;
            kvPostRequest(&owner.manager, r, QUrl(server.baseUrl() + path));
            QTRY_COMPARE_WITH_TIMEOUT(owner.results.size(), 1, 20000);
            const auto res = owner.results.takeFirst();
            if (QByteArray(path) == "/a")
                QCOMPARE(res.resultCode, 0);
            else if (QByteArray(path) == "/b")
                QCOMPARE(res.resultCode, 5);
            else if (QByteArray(path) == "/empty")
                QVERIFY(res.parsed && res.resultCode == -1);
            else
                QVERIFY(!res.parsed && res.error != QNetworkReply::NoError);
        }
    }

    void refusedAndSilentEndAsTransportErrors()
    {
        JlFakeServer &server = *m_server;
        server.act("/silent", "silent");
        server.act("/close", "close");
        // A port nobody listens on: bound, then closed.
        quint16 refused;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            // The system picked this free port; the probe closes at the end of the block, and a
            // connection to it is then refused.
            refused = probe.serverPort();
        }
        // By that figure the full scale means 30 s, longer than the 20 s wait below, so the silent
        // request would still be open when the wait gives up.
        kvSetIntervalScale(0.01); // 300 ms
        Owner owner;
        NamedRequest a, b, c;
        kvPostRequest(&owner.manager, a, QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(refused)));
        kvPostRequest(&owner.manager, b, QUrl(server.baseUrl() + "/silent"));
        kvPostRequest(&owner.manager, c, QUrl(server.baseUrl() + "/close"));
        QTRY_COMPARE_WITH_TIMEOUT(owner.results.size(), 3, 20000);
        for (const auto &r : owner.results) {
            QVERIFY(!r.parsed);
            QVERIFY(r.error != QNetworkReply::NoError);
            // Only the silent request has to end by cancellation on the client's side; for the
            // refused and the closed one any transport error will do. The session tells them
            // apart, as the order of the results is open.
            if (r.session == b.nRequestSession)
                QCOMPARE(r.error, QNetworkReply::OperationCanceledError);
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(owner.released.begin(), owner.released.end(),
                                             [](const QPointer<QNetworkReply> &p) { return p.isNull(); }),
                                 5000);
    }
};

// Runs without a GUI but with the event loop that the network replies need. The moc file is
// included because the Q_OBJECT classes are defined in this source file.
QTEST_GUILESS_MAIN(TstKVCommon)
#include "tst_kvcommon.moc"
