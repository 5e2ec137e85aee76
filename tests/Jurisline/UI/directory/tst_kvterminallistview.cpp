// The Terminal list against the python3 fake server (which records every request) and the fake
// SDK's status notices, offscreen: the request and an empty answer, the online filter locally
// after a load and by a load before one, keywords matching name and pinyin in any case, notices
// taking rows away and back at the end, clicks on added and other rows, stale and failed
// answers. QAbstractItemModelTester watches the model in every test.
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/directory/KVTerminalListView.h"
#include "Jurisline/UI/widgets/UIActivityIndicator.h"
#include "tests/Jurisline/support/kvdirectory_fixture.h"

#include <QAbstractItemModelTester>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <memory>

using namespace kvdir;

namespace {

// Checks how the terminal list turns a server reply into rows. The model keeps the list it was
// sent and shows the part that passes the online filter and the keywords; status notices then
// change the rows without a request. load() sets an answer, reloads and waits for a status, and
// ids() reads the visible rows in order for comparison. The server is shared by the tests, while
// the view, its model and the model's tester are new for each one.
QJsonObject terminal(const QString &id, const QString &name, const QString &pinyin, int status)
{
    return QJsonObject{{"strDomainCode", kDomain},
                       {"strClientID", id},
                       {"strClientName", name},
                       {"strClientNamePinYin", pinyin},
                       {"nStatus", status}};
}

// A non-zero code makes the reply a refusal inside a normally delivered answer. Its text and code
// both turn up in the log: code 7 gives "refused(7)".
QJsonObject terminalReply(const QJsonArray &terminals, int code = 0)
{
    return QJsonObject{{"nResultCode", code}, {"strResultDescribe", code ? "refused" : "OK"}, {"clientList", terminals}};
}

// Court room 1 (on), room 2 (off), hall (on, in a meeting).
QJsonArray threeTerminals()
{
    // Statuses 1 and 4 pass the online filter and 0 does not, so filtering leaves t1 and t3. The
    // capital in "Dating" makes the pinyin differ in case from a search for "DATING" or "dating".
    return {terminal("t1", "Court Room 1", "tingshiyi", 1), terminal("t2", "Court Room 2", "tingshier", 0),
            terminal("t3", "Great Hall", "Dating", 4)};
}

// Reads through the model's rows, so the result is what the view shows after filtering, in row
// order.
QStringList ids(const QAbstractItemModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.index(r, 0).data(KV_ROLE_RECORD).value<KVTerminalInfo>().strClientID;
    return out;
}

// A terminal is looked up by domain and id together. A KVTerminalInfo built from this key alone is
// enough for indexOfTerminal() to find the full record.
KVKey key(const QString &id) { return KVKey(kDomain, id); }

} // namespace

class TstKVTerminalListView : public QObject {
    Q_OBJECT
    std::unique_ptr<JlFakeServer> m_server;
    std::unique_ptr<KVTerminalListView> m_view;
    // Declared after m_view and so destroyed before it, as it watches that view's model.
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    // Fetched from the view at each call, because makeView() replaces the view and its model; a
    // pointer kept across that call would dangle.
    KVTerminalListModel *model() const { return m_view->terminalModel(); }

    void makeView()
    {
        // The old tester goes before the view whose model it watches, and the new one comes last,
        // when there is a model to watch.
        m_tester.reset();
        m_view.reset(new KVTerminalListView);
        m_view->resize(360, 300);
        m_tester.reset(new QAbstractItemModelTester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest));
    }

    // Reloads against the answer and waits for its status.
    bool load(const QJsonObject &reply, int status = KV_LOAD_DONE)
    {
        m_server->answer(kTerminalPath, reply);
        // Set before reload(), so that the statuses from KV_LOAD_SENT onwards are caught. The spy
        // is local: a test that wants the whole sequence keeps its own.
        QSignalSpy spy(model(), &KVTerminalListModel::loadStatusChanged);
        m_view->reload();
        return waitForStatus(spy, status);
    }

private slots:
    void initTestCase()
    {
        installSdkCallback();
        // The spy on QNetworkAccessManager::finished stores its arguments as QVariants, so the
        // reply pointer has to be a known meta type.
        qRegisterMetaType<QNetworkReply *>();
        m_server.reset(new JlFakeServer);
        QVERIFY(m_server->isRunning());
    }

    void init()
    {
        kvfake::Reset();
        loginAt(*m_server);
        // The server lives through the whole run, so it is handed an empty table before each test
        // sets its own answers.
        m_server->setTable(QJsonObject());
        makeView();
    }

    void cleanup()
    {
        m_tester.reset();
        m_view.reset();
    }

    void cleanupTestCase() { m_server.reset(); }

    void emptyListGivesNoRowsAndStatusThree()
    {
        const int before = bodiesOf(*m_server, kTerminalPath).size();
        // A second spy beside the one inside load(), which is gone when load() returns; this one
        // keeps the full sequence for the check below.
        QSignalSpy status(model(), &KVTerminalListModel::loadStatusChanged);
        QVERIFY(load(terminalReply({})));
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(statuses(status), (QList<int>{KV_LOAD_SENT, KV_LOAD_DONE}));
        QVERIFY(m_view->spinner()->isHidden());
        const QVector<JlRecordedRequest> requests = m_server->requests();
        QCOMPARE(bodiesOf(*m_server, kTerminalPath).size(), before + 1);
        QCOMPARE(requests.last().header("Content-Type"), kListContentType);
        QCOMPARE(requests.last().header("X-Token"), kToken);
        // The whole object is compared, so a missing field, an additional one or a changed type
        // fails the test.
        QCOMPARE(bodiesOf(*m_server, kTerminalPath).last(),
                 (QJsonObject{{"strDomainCode", kDomain}, {"strKeywords", ""}, {"nAscOrDesc", -1}}));
    }

    // After a load the filter works on the stored list; before one, it loads.
    void onlineFilterLocallyAfterALoadAndByALoadBefore()
    {
        QVERIFY(load(terminalReply(threeTerminals())));
        QCOMPARE(ids(*model()), (QStringList{"t1", "t2", "t3"}));
        // Counted over all paths. Turning the filter on and off must leave it unchanged, which
        // shows that t2 comes back from the stored list, and in its old place.
        const int before = m_server->requests().size();
        m_view->setFilterOnline(true);
        QCOMPARE(ids(*model()), (QStringList{"t1", "t3"}));
        m_view->setFilterOnline(false);
        QCOMPARE(ids(*model()), (QStringList{"t1", "t2", "t3"}));
        QCOMPARE(m_server->requests().size(), before);

        // A new view has no stored list, so the same filter call has to send a request. The server
        // still holds the answer set by load() above.
        makeView();
        QSignalSpy status(model(), &KVTerminalListModel::loadStatusChanged);
        m_view->setFilterOnline(true);
        QVERIFY(waitForStatus(status, KV_LOAD_DONE));
        QCOMPARE(m_server->requests().size(), before + 1);
        // The answer holds all three terminals, so t2 was dropped on this side and not by the
        // server.
        QCOMPARE(ids(*model()), (QStringList{"t1", "t3"}));
    }

    // Qt Test finds this function by its _data suffix and runs the test once for each row, with
    // init() and so a new view each time.
    void keywordsMatchNameAndPinyinInAnyCase_data()
    {
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("name, other case") << "court room" << QStringList{"t1", "t2"};
        QTest::newRow("pinyin, other case") << "DATING" << QStringList{"t3"};
        QTest::newRow("pinyin part") << "tingshi" << QStringList{"t1", "t2"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    void keywordsMatchNameAndPinyinInAnyCase()
    {
        QFETCH(QString, keywords);
        // The answer holds all three terminals whatever the keywords are, so the narrowing checked
        // below is done by the model.
        m_server->answer(kTerminalPath, terminalReply(threeTerminals()));
        QSignalSpy status(model(), &KVTerminalListModel::loadStatusChanged);
        m_view->setFilterKeywords(keywords);
        QVERIFY(waitForStatus(status, KV_LOAD_DONE));
        // The keywords are also sent, in the case they were typed: the request carries "DATING"
        // and not a lowered form.
        QCOMPARE(bodiesOf(*m_server, kTerminalPath).last().value("strKeywords").toString(), keywords);
        QTEST(ids(*model()), "shown");
    }

    // With the filter on, a terminal going offline disappears and comes back last; one in a
    // meeting counts as online.
    void noticesTakeRowsAwayAndBringThemBackLast()
    {
        QVERIFY(load(terminalReply(threeTerminals())));
        m_view->setFilterOnline(true);
        // The rows are read right after deliver() without waiting, so the notice has to be handled
        // before that call returns.
        deliver(54035, statusNotice("t1", false, "Court Room 1"));
        QCOMPARE(ids(*model()), (QStringList{"t3"}));
        // The last argument puts the terminal in a meeting, seen below as nStatus 4. The notice
        // also carries a new name, which replaces the stored one.
        deliver(54035, statusNotice("t1", true, "Court Room One", true));
        QCOMPARE(ids(*model()), (QStringList{"t3", "t1"}));
        const KVTerminalInfo back = model()->indexOfTerminal(KVTerminalInfo(key("t1"))).data(KV_ROLE_RECORD).value<KVTerminalInfo>();
        QCOMPARE(back.strClientName, QStringLiteral("Court Room One"));
        QCOMPARE(back.nStatus, 4);
        // A notice for a terminal that is not in the list adds no row, even though it reports it
        // online.
        deliver(54035, statusNotice("nobody", true));
        QCOMPARE(ids(*model()), (QStringList{"t3", "t1"}));
    }

    // A click on an added terminal does nothing; select can still uncheck its row.
    void addedTerminalsIgnoreClicksButNotSelect()
    {
        m_view->setCheckable(true);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QVERIFY(load(terminalReply(threeTerminals())));
        // The row is checked first and marked as added afterwards, so the click below meets a
        // checked row that it could uncheck.
        m_view->select({key("t2")}, true);
        m_view->setAdded({key("t2")}, true);
        QSignalSpy checked(m_view.get(), &KVTerminalListView::checkedStatusChanged);
        const auto click = [&](const QString &id) {
            QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {},
                              m_view->visualRect(model()->indexOfTerminal(KVTerminalInfo(key(id)))).center());
        };
        const auto state = [&](const QString &id) {
            return model()->indexOfTerminal(KVTerminalInfo(key(id))).data(Qt::CheckStateRole).toInt();
        };
        click("t2");
        QCOMPARE(state("t2"), int(Qt::Checked));
        QCOMPARE(checked.count(), 0);
        // The same click on a row not marked as added checks it and signals once, which shows that
        // the clicks do reach the rows.
        click("t1");
        QCOMPARE(state("t1"), int(Qt::Checked));
        QCOMPARE(checked.count(), 1);
        m_view->select({key("t2")}, false);
        QCOMPARE(state("t2"), int(Qt::Unchecked));
        // The count is still 1: select() changes the check state without emitting
        // checkedStatusChanged, which came only from the click.
        QCOMPARE(checked.count(), 1);
        QSignalSpy current(m_view.get(), &KVTerminalListView::currentItemChanged);
        m_view->setCurrentTerminal(KVTerminalInfo(key("t3")));
        QCOMPARE(current.count(), 1);
        QCOMPARE(m_view->currentTerminal().strClientID, QStringLiteral("t3"));
        // A row past the end gives a record with no client id, so callers need not check the range
        // first.
        QCOMPARE(m_view->terminalAt(99).strClientID, QString());
    }

    // An answer to an older request changes nothing; failures are status 2 with their line.
    void staleAndFailedAnswers()
    {
        // The two answers are picked by keyword and hold different records, o and n, so the rows
        // at the end tell which request filled the list.
        m_server->answerWhen(kTerminalPath, {{"strKeywords", "old"}}, terminalReply({terminal("o", "Old", "o", 1)}),
                             {{"holdUntil", 2}});
        m_server->answerWhen(kTerminalPath, {{"strKeywords", "new"}}, terminalReply({terminal("n", "New", "n", 1)}));
        // The spy watches the model's own network manager, because finished is emitted for each
        // reply, including one that the model ignores or aborts.
        auto *manager = model()->findChild<QNetworkAccessManager *>();
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        const int asked = bodiesOf(*m_server, kTerminalPath).size();
        m_view->setFilterKeywords(QStringLiteral("old"));
        // The first request must have reached the server before the keywords change, or there
        // might be no older request to outlive.
        QVERIFY(waitForRequests(*m_server, kTerminalPath, asked + 1));
        m_view->setFilterKeywords(QStringLiteral("new"));
        QVERIFY(waitForReplies(finished, 2));
        QCOMPARE(ids(*model()), (QStringList{"n"}));

        // The keywords are still "new", so this plain answer has to take the place of the
        // conditional one set above.
        QVERIFY(load(terminalReply({}, 7), KV_LOAD_FAILED));
        bool logged = false;
        for (const auto &line : kvfake::LogLines())
            logged = logged || QString::fromStdString(line.text).contains("Terminal list get error: refused(7)");
        QVERIFY(logged);
        // The row n was there before this load, so a failed load empties the list and does not
        // keep the earlier rows.
        QCOMPARE(model()->rowCount(), 0);
    }
};

// Generates main() for this class; the moc include after it supplies the meta-object code of a
// class defined in a source file.
QTEST_MAIN(TstKVTerminalListView)
#include "tst_kvterminallistview.moc"
