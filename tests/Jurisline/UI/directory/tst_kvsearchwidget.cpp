// The search panel on a private Xvfb with openbox (windows are activated as on a desktop),
// against the python3 fake server: keystrokes searched once after the pause (the interval
// shrunk), an emptied field clearing the tab, a tab switch searching at once, deactivation
// hiding the panel while a click inside does not, the terminal rows' heights in their tab and in
// All, and screenshots of the All and Meeting tabs. QAbstractItemModelTester watches the four
// lists' models.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/UI/directory/KVAllItemListView.h"
#include "Jurisline/UI/directory/KVContactListView.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/meetings/KVMeetingListView.h"
#include "Jurisline/UI/directory/KVSearchWidget.h"
#include "Jurisline/UI/directory/KVTerminalListView.h"
#include "Jurisline/UI/widgets/UIActivityIndicator.h"
#include "Jurisline/UI/widgets/UIImageLineEdit.h"
#include "tests/Jurisline/support/kvdirectory_fixture.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QAbstractItemModelTester>
#include <QProcess>
#include <QScreen>
#include <QTabWidget>
#include <QtTest>

#include <memory>
#include <vector>

using namespace kvdir;

namespace {

// Drives the panel with key and mouse events and judges it by the requests the fake server
// recorded, the models' rows and the panel's visibility. The server and openbox serve the whole
// run, while init() gives each test fixed answers and a newly opened panel. A search reports
// through loadStatusChanged, so a test sets its spy first, acts, then waits for the final status.
// The answers are set by path alone, so the expected row counts follow from the records below and
// not from the text typed.
const QString kMeetingPath = QStringLiteral("/qel/httpjson/get_meeting_list");

QJsonObject meetings()
{
    QJsonArray list;
    list.append(QJsonObject{{"nMeetingID", 4401},
                            {"strMeetingName", "Civil hearing: Smith v. Jones"},
                            {"strStartTime", "2026-12-16 09:00:00"},
                            {"nStatus", 1}});
    list.append(QJsonObject{{"nMeetingID", 4402},
                            {"strMeetingName", "Appeal 2026/118, reserved for the afternoon session"},
                            {"strStartTime", "2026-12-16 14:30:00"},
                            {"nStatus", 4}});
    return QJsonObject{{"nResultCode", 0}, {"strDomainCode", kDomain}, {"lstMeetingInfo", list}};
}

// One terminal is online and one offline. Both are expected in the All list and in the terminal
// tab, as no test here sets an online filter.
QJsonObject terminals()
{
    QJsonArray list;
    list.append(QJsonObject{{"strDomainCode", kDomain}, {"strClientID", "t1"}, {"strClientName", "Court Room 1"}, {"nStatus", 1}});
    list.append(QJsonObject{{"strDomainCode", kDomain}, {"strClientID", "t2"}, {"strClientName", "Court Room 2"}, {"nStatus", 0}});
    return QJsonObject{{"nResultCode", 0}, {"clientList", list}};
}

QJsonObject users()
{
    QJsonObject judge = user("judge", "faguan", 1, "Judge Li");
    judge.insert("strDepName", "Civil Division");
    return userListReply({judge});
}

} // namespace

// Qt Test runs init() before each test and cleanup() after it, even after a failure, so no typed
// text or chosen tab is carried into the next test.
class TstKVSearchWidget : public QObject {
    Q_OBJECT
    std::unique_ptr<JlFakeServer> m_server;
    std::unique_ptr<KVSearchWidget> m_panel;
    // Declared after m_panel and therefore destroyed before it, because the testers watch models
    // reached through the panel's views.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
    QProcess m_wm;

    // Shown where an opener puts it, active, watched.
    void openPanel()
    {
        // A panel left from an earlier call still has the watched models, so its testers go before
        // reset() destroys it.
        m_testers.clear();
        m_panel.reset(new KVSearchWidget);
        // The casts give the braced list one element type; four different model pointer types
        // could not be deduced for the range loop.
        for (QAbstractItemModel *model :
             {static_cast<QAbstractItemModel *>(m_panel->allView()->itemModel()),
              static_cast<QAbstractItemModel *>(m_panel->meetingView()->meetingModel()),
              static_cast<QAbstractItemModel *>(m_panel->contactView()->contactModel()),
              static_cast<QAbstractItemModel *>(m_panel->terminalView()->terminalModel())})
            m_testers.emplace_back(
                new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest));
        m_panel->move(100, 100);
        m_panel->resize(340, 500);
        m_panel->show();
        // Keystrokes and the hiding on deactivation both depend on the panel being the active
        // window, so the helper waits until it is.
        m_panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_panel.get(), kWaitMs));
    }

    // Types the text and waits for the All list's search to end.
    bool searchAll(const QString &text)
    {
        // The spy exists before the first key, so no status can be missed. The All list ends a
        // search with KV_LOAD_QUEUE_DONE, where the meeting and terminal lists end theirs with
        // KV_LOAD_DONE.
        QSignalSpy status(m_panel->allView()->itemModel(), &KVAllItemListModel::loadStatusChanged);
        QTest::keyClicks(m_panel->searchEdit(), text);
        return waitForStatus(status, KV_LOAD_QUEUE_DONE);
    }

private slots:
    void initTestCase()
    {
        // The pause after a keystroke becomes 5 ms.
        kvSetIntervalScale(0.01);
        installSdkCallback();
        qRegisterMetaType<QNetworkReply *>();
        m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(m_wm.waitForStarted(kWaitMs), "openbox did not start");
        // waitForStarted() only tells that the process runs. A maximised window reaching the
        // screen's available size shows that openbox already manages windows, which the activation
        // checks need.
        QWidget probe;
        probe.showMaximized();
        QTRY_COMPARE_WITH_TIMEOUT(probe.frameGeometry().size(), probe.screen()->availableGeometry().size(), kWaitMs);
        m_server.reset(new JlFakeServer);
        QVERIFY(m_server->isRunning());
    }

    void init()
    {
        kvfake::Reset();
        loginAt(*m_server);
        KVMineInfo::instance()->strQelHttpUrl = m_server->baseUrl();
        m_server->answer(kMeetingPath, meetings());
        m_server->answer(kUserListPath, users());
        m_server->answer(kTerminalPath, terminals());
        openPanel();
    }

    void cleanup()
    {
        m_testers.clear();
        m_panel.reset();
    }

    void cleanupTestCase()
    {
        m_server.reset();
        m_wm.terminate();
        // The exit is awaited, and forced after kWaitMs, so that the QProcess member is not
        // destroyed with its program still running.
        if (!m_wm.waitForFinished(kWaitMs))
            m_wm.kill();
    }

    // Two keystrokes in a row: nothing until the pause, then one search for both; the emptied
    // field clears the list without a request.
    void keystrokesSearchOnceAndAnEmptyFieldClears()
    {
        QVERIFY(m_panel->searchEdit()->hasFocus());
        // The server's record spans the tests, so the count so far is cut off below with
        // mid(before), which leaves the requests of this test.
        const int before = bodiesOf(*m_server, kMeetingPath).size();
        QSignalSpy status(m_panel->allView()->itemModel(), &KVAllItemListModel::loadStatusChanged);
        QTest::keyClicks(m_panel->searchEdit(), QStringLiteral("ci"));
        // Read straight after the keys, ahead of the pause: no status yet means that typing alone
        // has started no load.
        QVERIFY(status.isEmpty());
        QVERIFY(waitForStatus(status, KV_LOAD_QUEUE_DONE));
        const QList<QJsonObject> asked = bodiesOf(*m_server, kMeetingPath).mid(before);
        // A search for each key would give two requests here, one for c and one for ci.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().value("strMeetingKeywords").toString(), QStringLiteral("ci"));
        // Two meetings, one user and two terminals make five records; the other three rows fit one
        // heading ahead of each group.
        QCOMPARE(m_panel->allView()->itemModel()->rowCount(), 8);

        const int requests = m_server->requests().size();
        // Selecting first makes the deletion a single change from ci to nothing, with no c in
        // between to search for.
        m_panel->searchEdit()->selectAll();
        QTest::keyClick(m_panel->searchEdit(), Qt::Key_Delete);
        // The clearing is awaited first and the requests, over all paths, are counted after it, so
        // one sent along with the clearing would show.
        QTRY_COMPARE_WITH_TIMEOUT(m_panel->allView()->itemModel()->rowCount(), 0, kWaitMs);
        QCOMPARE(m_server->requests().size(), requests);
    }

    // Switching from All to Meeting with text in the field searches meetings at once.
    void tabSwitchSearchesAtOnce()
    {
        QVERIFY(searchAll(QStringLiteral("hearing")));
        KVMeetingListModel *meetingModel = m_panel->meetingView()->meetingModel();
        // The spy is set before the switch because the statuses are read right after it without
        // waiting: KV_LOAD_SENT has to be emitted inside setCurrentIndex(), not after the typing
        // pause.
        QSignalSpy status(meetingModel, &KVMeetingListModel::loadStatusChanged);
        m_panel->tabWidget()->setCurrentIndex(1);
        QCOMPARE(statuses(status), QList<int>{KV_LOAD_SENT});
        QCOMPARE(m_panel->searchEdit()->placeholderText(), QStringLiteral("Search meetings"));
        QVERIFY(waitForStatus(status, KV_LOAD_DONE));
        // The All search also asked for meetings with the same keywords, so the last body is the
        // one caused by the tab switch.
        const QJsonObject body = bodiesOf(*m_server, kMeetingPath).last();
        QCOMPARE(body.value("strMeetingKeywords").toString(), QStringLiteral("hearing"));
        QCOMPARE(body.value("nStatus").toInt(), 15);
        QCOMPARE(body.value("nPage").toInt(), 1);
        // The second title does not contain "hearing" and still has its row: the list shows what
        // the server returned without matching the text again.
        QCOMPARE(meetingModel->rowCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->meetingView()->spinner()->isHidden(), kWaitMs);
        QVERIFY(kvSaveScreenshot(m_panel.get(), QStringLiteral("search_panel_meeting")));

        // A meeting chosen: the panel hides and reports its row.
        QSignalSpy clicked(m_panel.get(), &KVSearchWidget::clicked);
        KVMeetingListView *view = m_panel->meetingView();
        // Row 1 is the second meeting, since this list has 2 rows for 2 records and no heading.
        // visualRect() is in viewport coordinates, so the viewport takes the click.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(meetingModel->index(1, 0)).center());
        QCOMPARE(clicked.count(), 1);
        QVERIFY(!m_panel->isVisible());
        // The index outlives the hiding because the model keeps its rows. The numeric nMeetingID
        // 4402 of the reply is a string in the record.
        QCOMPARE(clicked.first().at(0).value<QModelIndex>().data(Qt::UserRole).value<KVMeetingInfo>().strMeetingID,
                 QStringLiteral("4402"));
    }

    // Another window activated hides the panel; a click inside it does not.
    void deactivationHides()
    {
        QVERIFY(searchAll(QStringLiteral("court")));
        QTest::mouseClick(m_panel->tabWidget()->tabBar(), Qt::LeftButton, {},
                          m_panel->tabWidget()->tabBar()->tabRect(2).center());
        QCOMPARE(m_panel->tabWidget()->currentIndex(), 2);
        QTest::mouseClick(m_panel->searchEdit(), Qt::LeftButton);
        QVERIFY(m_panel->isVisible());
        QWidget other;
        other.setWindowTitle(QStringLiteral("other"));
        // The panel was asked to cover x 100 to 440, so a window at x 600 does not overlap it:
        // what hides the panel is the lost activation.
        other.setGeometry(600, 100, 200, 200);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other, kWaitMs));
        // The panel may handle its deactivation a little after the other window counts as active,
        // so the hiding is awaited.
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->isVisible(), kWaitMs);
    }

    // A terminal row is 40 px in its own tab and 44 in All.
    void terminalRowHeights()
    {
        QVERIFY(searchAll(QStringLiteral("room")));
        KVAllItemListView *all = m_panel->allView();
        // Rows 0 to 5 hold the first heading, two meetings, a heading, the user and a heading. The
        // heights below are therefore a terminal's at row 6, a meeting's at row 1 and the user's
        // at row 4.
        QCOMPARE(all->itemModel()->index(6, 0).data(KV_ROLE_RECORD).value<KVTerminalInfo>().strClientID,
                 QStringLiteral("t1"));
        QCOMPARE(all->sizeHintForRow(6), 44);
        QCOMPARE(all->sizeHintForRow(1), 90);
        QCOMPARE(all->sizeHintForRow(4), 70);
        QTRY_VERIFY_WITH_TIMEOUT(all->spinner()->isHidden(), kWaitMs);
        QVERIFY(kvSaveScreenshot(m_panel.get(), QStringLiteral("search_panel_all")));

        // The terminal tab has its own model, which loads on the switch. Its row 0 is t1 with no
        // heading before it, the same record that is 44 high in All.
        QSignalSpy status(m_panel->terminalView()->terminalModel(), &KVTerminalListModel::loadStatusChanged);
        m_panel->tabWidget()->setCurrentIndex(3);
        QVERIFY(waitForStatus(status, KV_LOAD_DONE));
        QCOMPARE(m_panel->terminalView()->terminalModel()->rowCount(), 2);
        QCOMPARE(m_panel->terminalView()->sizeHintForRow(0), 40);
        QCOMPARE(m_panel->searchEdit()->placeholderText(), QStringLiteral("Search meeting terminals"));
    }
};

// Supplies main(), which runs the private slots in the order of their declaration. The moc file is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TstKVSearchWidget)
#include "tst_kvsearchwidget.moc"
