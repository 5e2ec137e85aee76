// The TopContact list over rows written into the per-user store (its schema from the bundle)
// and the python3 fake server answering each user by the id asked, offscreen: what is asked
// (the 20 most frequent, the own and empty ids skipped, no keywords), rows in answer order with
// status 4 after the last, answers that add nothing, the local filters and status notices.
// QAbstractItemModelTester watches the model in every test.
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/UI/directory/KVContactTopListView.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/widgets/UIActivityIndicator.h"
#include "tests/Jurisline/support/kvdirectory_fixture.h"

#include <QAbstractItemModelTester>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <memory>

using namespace kvdir;

namespace {

QStringList ids(const QAbstractItemModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.index(r, 0).data(KV_ROLE_RECORD).value<KVUserInfo>().strUserID;
    return out;
}

// The ids asked since the from-th user-info request ("!keywords" marks a body that sent some).
QStringList askedIds(const JlFakeServer &server, int from)
{
    QStringList out;
    for (const QJsonObject &body : bodiesOf(server, kUserInfoPath).mid(from))
        out << body.value("userList").toArray().at(0).toString() + (body.contains("strKeywords") ? "!keywords" : "");
    return out;
}

using Frequencies = QList<QPair<QString, int>>;

// The user-info answer for one user.
QJsonObject userInfoReply(const QJsonObject &user) { return userListReply(QJsonArray{user}); }

} // namespace

class TstKVContactTopListView : public QObject {
    Q_OBJECT
    std::unique_ptr<JlFakeServer> m_server;
    std::unique_ptr<KVContactTopListView> m_view;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    KVContactTopListModel *model() const { return m_view->topModel(); }

    // Every id is answered with its user (online unless listed offline).
    void answerUsers(const QStringList &users, const QStringList &offline = {}, const QJsonObject &more = {})
    {
        for (const QString &id : users)
            m_server->answerWhen(kUserInfoPath, {{"userList", QJsonArray{id}}},
                                 userInfoReply(user(id, id, offline.contains(id) ? 0 : 1)), more);
    }

    bool loadAll(int status = KV_LOAD_QUEUE_DONE)
    {
        QSignalSpy spy(model(), &KVContactTopListModel::loadStatusChanged);
        m_view->reload();
        return waitForStatus(spy, status);
    }

private slots:
    void initTestCase()
    {
        installSdkCallback();
        qRegisterMetaType<QNetworkReply *>();
        m_server.reset(new JlFakeServer);
        QVERIFY(m_server->isRunning());
        loginAt(*m_server);
        QVERIFY(KVLocalDatabase::createUserDatabase());
    }

    void init()
    {
        kvfake::Reset();
        loginAt(*m_server);
        m_server->setTable(QJsonObject());
        m_tester.reset();
        m_view.reset(new KVContactTopListView);
        m_tester.reset(new QAbstractItemModelTester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest));
    }

    void cleanup()
    {
        m_tester.reset();
        m_view.reset();
    }

    void cleanupTestCase()
    {
        KVLocalDatabase::closeDatabase(KVLocalDatabase::userDatabasePath());
        m_server.reset();
    }

    void emptyTableSendsNothing()
    {
        QVERIFY(storeFrequencies({}));
        const int before = m_server->requests().size();
        QSignalSpy status(model(), &KVContactTopListModel::loadStatusChanged);
        m_view->reload();
        QCoreApplication::processEvents();
        QCOMPARE(m_server->requests().size(), before);
        QCOMPARE(status.count(), 0);
        QCOMPARE(model()->rowCount(), 0);
    }

    void whatIsAsked_data()
    {
        QTest::addColumn<Frequencies>("rows");
        QTest::addColumn<QStringList>("asked");
        Frequencies many;
        QStringList top20;
        for (int i = 1; i <= 25; ++i)
            many.append({QStringLiteral("u%1").arg(i, 2, 10, QLatin1Char('0')), i});
        for (int i = 25; i > 5; --i)
            top20 << QStringLiteral("u%1").arg(i, 2, 10, QLatin1Char('0'));
        QTest::newRow("the 20 most frequent of 25") << many << top20;
        QTest::newRow("own and empty ids skipped")
            << Frequencies{{"me", 100}, {"", 90}, {"a", 5}, {"b", 3}} << QStringList{"a", "b"};
    }
    void whatIsAsked()
    {
        QFETCH(Frequencies, rows);
        QFETCH(QStringList, asked);
        QVERIFY(storeFrequencies(rows));
        answerUsers(asked);
        const int before = bodiesOf(*m_server, kUserInfoPath).size();
        QVERIFY(loadAll());
        // All go at once: the server sees them in any order.
        QStringList seen = askedIds(*m_server, before);
        seen.sort();
        asked.sort();
        QCOMPARE(seen, asked);
        for (const JlRecordedRequest &r : m_server->requests().mid(m_server->requests().size() - asked.size()))
            QCOMPARE(r.header("Content-Type"), kListContentType);
        QCOMPARE(bodiesOf(*m_server, kUserInfoPath).last().value("strDomainCode").toString(), kDomain);
        QCOMPARE(model()->rowCount(), asked.size());
    }

    // Ten ids, ten requests at once, ten rows in the order the answers came (each answered
    // sooner than the one asked before it), status 4 once, after the last.
    void rowsComeInAnswerOrder()
    {
        Frequencies rows;
        QStringList users;
        for (int i = 0; i < 10; ++i) {
            users << QStringLiteral("f%1").arg(i);
            rows.append({users.last(), 100 - i});
        }
        QVERIFY(storeFrequencies(rows));
        for (int i = 0; i < 10; ++i)
            m_server->answerWhen(kUserInfoPath, {{"userList", QJsonArray{users.at(i)}}},
                                 userInfoReply(user(users.at(i), "f", 1)), {{"delay", (10 - i) * 0.02}});
        auto *manager = model()->findChild<QNetworkAccessManager *>();
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        // Which user each answer was for, read while the reply lives.
        QStringList answered;
        connect(manager, &QNetworkAccessManager::finished, this,
                [&](QNetworkReply *reply) { answered << users.value(kvReplySession(reply) - 5001); });
        QSignalSpy status(model(), &KVContactTopListModel::loadStatusChanged);
        kvfake::SeedPlaySession(5000);
        m_view->reload();
        QVERIFY(waitForReplies(finished, 10));
        QCOMPARE(ids(*model()), answered);
        QVERIFY(answered != users);
        QCOMPARE(statuses(status).count(KV_LOAD_SENT), 10);
        QCOMPARE(statuses(status).count(KV_LOAD_QUEUE_DONE), 1);
        QCOMPARE(statuses(status).last(), int(KV_LOAD_QUEUE_DONE));
        disconnect(manager, nullptr, this, nullptr);
    }

    // Answers that add no row: an empty user list (logged), a failure, another user than the one
    // asked, a user already listed.
    void answersThatAddNothing_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("logged");
        QTest::newRow("empty list") << userListReply({}) << "User info get error: OK(0)";
        QTest::newRow("refused") << userListReply({user("x", "x", 1)}, 4) << "User info get error: refused(4)";
        QTest::newRow("another user") << userInfoReply(user("stranger", "s", 1)) << "names stranger";
        QTest::newRow("a listed user again") << userInfoReply(user("a", "a", 1)) << "names a";
    }
    void answersThatAddNothing()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, logged);
        QVERIFY(storeFrequencies({{"a", 9}, {"x", 1}}));
        answerUsers({"a"});
        m_server->answerWhen(kUserInfoPath, {{"userList", QJsonArray{"x"}}}, answer, {{"delay", 0.2}});
        QVERIFY(loadAll());
        QCOMPARE(ids(*model()), (QStringList{"a"}));
        bool found = false;
        for (const auto &line : kvfake::LogLines())
            found = found || (line.level == 3 && QString::fromStdString(line.text).contains(logged));
        QVERIFY2(found, qPrintable(logged));
    }

    // A reload forgets the answers of the batch before it (held until the new batch is asked);
    // clear() with answers pending ends the load with status 4 and stops the spinner.
    void newerBatchesDropOlderAnswers()
    {
        QVERIFY(storeFrequencies({{"old", 1}}));
        answerUsers({"old"}, {}, {{"holdUntil", 2}});
        answerUsers({"new"});
        auto *manager = model()->findChild<QNetworkAccessManager *>();
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        const int asked = bodiesOf(*m_server, kUserInfoPath).size();
        m_view->reload();
        QVERIFY(waitForRequests(*m_server, kUserInfoPath, asked + 1));
        QVERIFY(storeFrequencies({{"new", 1}}));
        QVERIFY(loadAll());
        QVERIFY(waitForReplies(finished, 2));
        QCOMPARE(ids(*model()), (QStringList{"new"}));

        QVERIFY(storeFrequencies({{"late", 1}}));
        answerUsers({"late"}, {}, {{"delay", 0.3}});
        QSignalSpy status(model(), &KVContactTopListModel::loadStatusChanged);
        m_view->reload();
        QVERIFY(!m_view->spinner()->isHidden());
        m_view->clear();
        QCOMPARE(statuses(status), (QList<int>{KV_LOAD_SENT, KV_LOAD_QUEUE_DONE}));
        QVERIFY(m_view->spinner()->isHidden());
        QVERIFY(waitForReplies(finished, 3));
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(statuses(status).size(), 2);
    }

    // Keywords filter the answers locally; the online filter fetches everything again; a user
    // going offline leaves and comes back last.
    void filtersAndNotices()
    {
        QVERIFY(storeFrequencies({{"anna", 3}, {"bob", 2}, {"carl", 1}}));
        answerUsers({"anna", "bob", "carl"}, {"bob"});
        const int before = bodiesOf(*m_server, kUserInfoPath).size();
        QSignalSpy status(model(), &KVContactTopListModel::loadStatusChanged);
        m_view->setFilterKeywords(QStringLiteral("A"));
        QVERIFY(waitForStatus(status, KV_LOAD_QUEUE_DONE));
        QCOMPARE(askedIds(*m_server, before).size(), 3);
        QStringList shown = ids(*model());
        shown.sort();
        QCOMPARE(shown, (QStringList{"anna", "carl"}));

        m_view->setFilterKeywords(QString());
        QVERIFY(waitForStatus(status, KV_LOAD_QUEUE_DONE, 2));
        m_view->setFilterOnline(true);
        QVERIFY(waitForStatus(status, KV_LOAD_QUEUE_DONE, 3));
        QCOMPARE(askedIds(*m_server, before).size(), 9);
        shown = ids(*model());
        shown.sort();
        QCOMPARE(shown, (QStringList{"anna", "carl"}));

        const QString first = ids(*model()).first();
        deliver(54035, statusNotice(first, false));
        QCOMPARE(model()->rowCount(), 1);
        deliver(54035, statusNotice("bob", true, "Bobby"));
        deliver(54035, statusNotice(first, true));
        QCOMPARE(ids(*model()).mid(1), (QStringList{"bob", first}));
        QCOMPARE(model()->indexOfUser(KVUserInfo(KVKey(kDomain, "bob"))).data(KV_ROLE_RECORD).value<KVUserInfo>().strUserName,
                 QStringLiteral("Bobby"));
    }
};

QTEST_MAIN(TstKVContactTopListView)
#include "tst_kvcontacttoplistview.moc"
