// The contact picker with its four lists against the python3 fake server (user, department,
// terminal and user-info answers, recorded requests), the per-user store's frequency table and
// the fake SDK, on a private Xvfb: one load per list with the filter on from the start, the
// search after the last keystroke, page changes loading empty pages only, " All" and the online
// box, current items per page, checks mirrored across the user pages with one signal, "Added"
// marks on every page, and screenshots of the four pages in checkable mode.
#define QTEST_QPA_MOUSE_HANDLING
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/UI/directory/KVContactItemView.h"
#include "Jurisline/UI/directory/KVContactManagerWidget.h"
#include "Jurisline/UI/directory/KVContactTopListView.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/directory/KVOrganizationItemView.h"
#include "Jurisline/UI/directory/KVTerminalListView.h"
#include "Jurisline/UI/widgets/UIActivityIndicator.h"
#include "tests/Jurisline/support/kvdirectory_fixture.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "ui_KVContactManagerWidget.h"

#include <QAbstractItemModelTester>
#include <QNetworkReply>
#include <QtTest>

#include <memory>

using namespace kvdir;

namespace {

// Users and terminals share this one domain, so the id alone tells two keys apart in these tests.
KVKey key(const QString &id) { return KVKey(kDomain, id); }

// The pinyin is just the lowercased name: "Court Room 1" gives "court room 1". A status of 1
// passes the online filter and 0 does not, so of the two rooms only "t1" gets a row while the
// filter is on.
QJsonObject terminal(const QString &id, const QString &name, int status)
{
    return QJsonObject{{"strDomainCode", kDomain}, {"strClientID", id}, {"strClientName", name},
                       {"strClientNamePinYin", name.toLower()}, {"nStatus", status}};
}

// The success envelope of the terminal list. An empty array is still a successful answer, which
// pageChangesLoadEmptyPagesOnly uses to get a loaded page without rows.
QJsonObject terminalReply(const QJsonArray &terminals)
{
    return QJsonObject{{"nResultCode", 0}, {"strResultDescribe", "OK"}, {"clientList", terminals}};
}

// Same envelope as the terminal reply, but the array has its own name; only departments travel
// here, their users come from separate user-list requests.
QJsonObject departmentReply(const QJsonArray &departments)
{
    return QJsonObject{{"nResultCode", 0}, {"strResultDescribe", "OK"}, {"departmentInfoList", departments}};
}

// The bodies of the user-list requests for one department (0: the contact list).
QList<QJsonObject> userListsOf(const JlFakeServer &server, int department, int from = 0)
{
    QList<QJsonObject> out;
    // The server goes on recording through the whole run, so callers pass the count they took
    // earlier and only later bodies are looked at. A body without "nDepID" reads as 0 and counts
    // as a contact list request.
    for (const QJsonObject &body : bodiesOf(server, kUserListPath).mid(from)) {
        if (body.value("nDepID").toInt() == department)
            out << body;
    }
    return out;
}

// The check state of a row, -1 without a row.
int stateOf(const QModelIndex &row) { return row.isValid() ? row.data(Qt::CheckStateRole).toInt() : -1; }

} // namespace

// One server and one frequency table serve the whole run, while init() renews the answers and
// makePicker() builds a fresh picker for each test. Since recorded requests pile up across tests,
// the tests take the counts first and compare against them. Everything reached through form()
// needs makePicker() to have run before.
class TstKVContactManagerWidget : public QObject {
    Q_OBJECT
    std::unique_ptr<JlFakeServer> m_server;
    // Replaced by makePicker() and dropped in cleanup(); in between tests it is null, and the
    // accessors below dereference it unchecked.
    std::unique_ptr<KVContactManagerWidget> m_picker;
    // They watch models that belong to the picker. Declared after it, they are also destroyed
    // before it if the test object goes away with both still set.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;

    Ui::KVContactManagerWidget *form() const { return m_picker->form(); }
    KVContactItemModel *contacts() const { return form()->contactItemView->contactModel(); }
    KVOrganizationItemModel *organization() const { return form()->organizationItemView->organizationModel(); }
    KVTerminalListModel *terminals() const { return form()->terminalListView->terminalModel(); }
    KVContactTopListModel *top() const { return form()->topContactView->topModel(); }

    // Anna (on), Bo (off), Chen (on); Civil (Anna, Bo) and Registry (Chen); court rooms 1 (on)
    // and 2 (off); frequent: Anna, Bo, Chen.
    void serveTheCourt(const QJsonArray &terminalList)
    {
        // The third argument is the online status: Anna and Chen pass the filter, Bo does not.
        const QJsonObject anna = user("a1", "anna", 1, "Anna");
        const QJsonObject bo = user("b1", "bo", 0, "Bo");
        const QJsonObject chen = user("c1", "chen", 1, "Chen");
        m_server->setTable(QJsonObject{
            {kDepartmentPath, QJsonObject{{"body", departmentReply({QJsonObject{{"nDepID", 1}, {"strName", "Civil"}},
                                                                   QJsonObject{{"nDepID", 2}, {"strName", "Registry"}}})}}},
            {kTerminalPath, QJsonObject{{"body", terminalReply(terminalList)}}}});
        // Both departments are answered by their id. The condition-free answer below serves the
        // contact list, whose request names no real department.
        m_server->answerWhen(kUserListPath, {{"nDepID", 1}}, userListReply({anna, bo}));
        m_server->answerWhen(kUserListPath, {{"nDepID", 2}}, userListReply({chen}));
        m_server->answerWhen(kUserListPath, {}, userListReply({anna, bo, chen}));
        // User infos are asked for one user at a time, so each condition is a list of exactly one
        // id. Three frequent users therefore mean three requests, the "+ 3" in the tests' counts.
        for (const QJsonObject &who : {anna, bo, chen})
            m_server->answerWhen(kUserInfoPath, {{"userList", QJsonArray{who.value("strUserID")}}},
                                 userListReply({who}));
    }

    static QJsonArray twoRooms() { return {terminal("t1", "Court Room 1", 1), terminal("t2", "Court Room 2", 0)}; }

    // A new picker, watched by model testers, once every list has its answers (all four
    // spinners stopped).
    void makePicker()
    {
        // The testers still refer to the old picker's models, so they have to go before the reset
        // on the next line deletes it.
        m_testers.clear();
        m_picker.reset(new KVContactManagerWidget);
        // The testers are attached before the wait below runs the event loop, so rows that arrive
        // during the wait are checked as they are inserted. In QtTest mode a broken model rule
        // fails the running test.
        for (QAbstractItemModel *model :
             std::initializer_list<QAbstractItemModel *>{contacts(), organization(), terminals(), top()})
            m_testers.emplace_back(new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest));
        // The picker has not been shown yet, so isVisible() would be false for every child.
        // isHidden() tells whether the spinner itself was hidden, whatever its parent's state.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return form()->contactItemView->spinner()->isHidden() &&
                       form()->organizationItemView->spinner()->isHidden() &&
                       form()->terminalListView->spinner()->isHidden() && form()->topContactView->spinner()->isHidden();
            },
            kWaitMs));
        // The store ranks three users, but offline Bo is filtered out, which leaves Anna and Chen.
        QCOMPARE(top()->rowCount(), 2);
    }

    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // view. The row must be laid out: tests show the picker, switch to the page and expand the
    // tree before they click.
    void click(QAbstractItemView *view, const QModelIndex &at)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(at).center());
    }

private slots:
    void initTestCase()
    {
        installSdkCallback();
        // Lets signal arguments of this type be stored in a QSignalSpy or cross a queued
        // connection.
        qRegisterMetaType<QNetworkReply *>();
        m_server.reset(new JlFakeServer);
        QVERIFY(m_server->isRunning());
        loginAt(*m_server);
        // The database must exist before the frequencies on the next line can be stored. They are
        // written once, so all tests see the same ranking: Anna 5, Bo 4, Chen 3.
        QVERIFY(KVLocalDatabase::createUserDatabase());
        QVERIFY(storeFrequencies({{"a1", 5}, {"b1", 4}, {"c1", 3}}));
    }

    void init()
    {
        kvfake::Reset();
        // Scaled intervals shrink to a twentieth: a nominal 1000 ms would take 50 ms. Tests that
        // wait on a delay must ask kvIntervalMs() for it and not use a fixed time.
        kvSetIntervalScale(0.05);
        loginAt(*m_server);
        // Puts back the standard answers, since some tests replace them on the shared server.
        serveTheCourt(twoRooms());
    }

    void cleanup()
    {
        // Same order as in makePicker(): testers first, then the picker that holds their models.
        m_testers.clear();
        m_picker.reset();
    }

    void cleanupTestCase()
    {
        KVLocalDatabase::closeDatabase(KVLocalDatabase::userDatabasePath());
        m_server.reset();
    }

    // One request per list (and the departments' user lists), each with the filter already on.
    void aNewPickerLoadsEachListOnceWithTheFilterOn()
    {
        // Counts taken before the picker exists, because its lists start loading without any
        // further call.
        const int users = bodiesOf(*m_server, kUserListPath).size();
        const int departments = bodiesOf(*m_server, kDepartmentPath).size();
        const int rooms = bodiesOf(*m_server, kTerminalPath).size();
        const int infos = bodiesOf(*m_server, kUserInfoPath).size();
        makePicker();
        // Department 0 is the contact list; 1 and 2 are the Organization page filling Civil and
        // Registry. Only bodies recorded after the baseline count.
        QCOMPARE(userListsOf(*m_server, 0, users).size(), 1);
        QCOMPARE(userListsOf(*m_server, 1, users).size(), 1);
        QCOMPARE(userListsOf(*m_server, 2, users).size(), 1);
        QCOMPARE(bodiesOf(*m_server, kDepartmentPath).size(), departments + 1);
        QCOMPARE(bodiesOf(*m_server, kTerminalPath).size(), rooms + 1);
        // One request for each user in the frequency table. Bo is asked for too: his status is
        // only known from the answer, and the filter drops him afterwards.
        QCOMPARE(bodiesOf(*m_server, kUserInfoPath).size(), infos + 3);
        QVERIFY(form()->checkBoxOnline->isChecked());
        QVERIFY(contacts()->filterOnline() && organization()->filterOnline() && terminals()->filterOnline() &&
                top()->filterOnline());
        // Offline Bo is on no page.
        QVERIFY(!contacts()->indexOfUser(KVUserInfo(key("b1"))).isValid());
        QVERIFY(!organization()->indexOfUser(KVUserInfo(key("b1"))).isValid());
        QVERIFY(!top()->indexOfUser(KVUserInfo(key("b1"))).isValid());
        // Court Room 2 is offline, so one of the two served rooms is left.
        QCOMPARE(terminals()->rowCount(), 1);
        QCOMPARE(form()->stackWidget->currentIndex(), 0);
        QVERIFY(form()->pushButtonContact->isChecked());
        // " All" starts hidden although Contacts is the current page; it takes a page change to
        // Contacts or setCheckAllVisible(true) to show it.
        QVERIFY(form()->checkBoxAll->isHidden());
        QCOMPARE(form()->searchEdit->placeholderText(), QStringLiteral("Search"));
    }

    // Five keys faster than the (scaled) delay: one keyword load per list, after the last.
    void theSearchGoesOutOnceAfterTheLastKey()
    {
        makePicker();
        // The initial loads are finished by now, so whatever exceeds these counts was caused by
        // typing.
        const int users = bodiesOf(*m_server, kUserListPath).size();
        const int departments = bodiesOf(*m_server, kDepartmentPath).size();
        const int rooms = bodiesOf(*m_server, kTerminalPath).size();
        const int infos = bodiesOf(*m_server, kUserInfoPath).size();
        QTest::keyClicks(form()->searchEdit, QStringLiteral("court"));
        // These waits only prove that the expected number of requests arrived. The exact counts
        // come after the extra wait below, which gives surplus requests time to show up.
        QVERIFY(waitForRequests(*m_server, kUserInfoPath, infos + 3));
        QVERIFY(waitForRequests(*m_server, kTerminalPath, rooms + 1));
        QVERIFY(waitForRequests(*m_server, kDepartmentPath, departments + 1));
        // Four delays are enough for a search started by an earlier key to go out as well, which
        // would make the counts below too high.
        QTest::qWait(kvIntervalMs(KVInterval::ContactSearchDelay) * 4);
        const QList<QJsonObject> contactLoads = userListsOf(*m_server, 0, users);
        QCOMPARE(contactLoads.size(), 1);
        // The full word shows that the one load belongs to the last key and not to a prefix such
        // as "cou".
        QCOMPARE(contactLoads.first().value("strKeywords").toString(), QStringLiteral("court"));
        QCOMPARE(bodiesOf(*m_server, kDepartmentPath).mid(departments).size(), 1);
        QCOMPARE(bodiesOf(*m_server, kDepartmentPath).last().value("strKeywords").toString(), QStringLiteral("court"));
        QCOMPARE(bodiesOf(*m_server, kTerminalPath).mid(rooms).size(), 1);
        QCOMPARE(bodiesOf(*m_server, kTerminalPath).last().value("strKeywords").toString(), QStringLiteral("court"));
        // TopContact asks again without keywords and filters what comes.
        QCOMPARE(bodiesOf(*m_server, kUserInfoPath).mid(infos).size(), 3);
        QVERIFY(!bodiesOf(*m_server, kUserInfoPath).last().contains("strKeywords"));
        QTRY_COMPARE_WITH_TIMEOUT(top()->keywords(), QStringLiteral("court"), kWaitMs);
        // Neither Anna nor Chen matches "court", so filtering on the client side leaves no row,
        // even though the server sent the same three users again.
        QTRY_COMPARE_WITH_TIMEOUT(top()->rowCount(), 0, kWaitMs);
    }

    // An empty page loads when it is shown, a filled one does not; " All" belongs to Contacts.
    void pageChangesLoadEmptyPagesOnly()
    {
        // Replaces the answers from init() before the picker is built, so the Terminal page
        // finishes its first load with no rows.
        serveTheCourt({});
        makePicker();
        QCOMPARE(terminals()->rowCount(), 0);
        // The rooms are available from here on, but the page only gets them if it sends another
        // request.
        m_server->answer(kTerminalPath, terminalReply(twoRooms()));
        const int rooms = bodiesOf(*m_server, kTerminalPath).size();
        const int users = bodiesOf(*m_server, kUserListPath).size();
        QSignalSpy pages(m_picker.get(), &KVContactManagerWidget::currentChanged);
        // Goes through the button while the later changes use setCurrentTab(); both ways must
        // report currentChanged.
        form()->pushButtonTerminal->click();
        QCOMPARE(form()->stackWidget->currentIndex(), 2);
        QVERIFY(waitForRequests(*m_server, kTerminalPath, rooms + 1));
        // Two rooms are served, and the online filter keeps one.
        QTRY_COMPARE_WITH_TIMEOUT(terminals()->rowCount(), 1, kWaitMs);
        QVERIFY(form()->checkBoxAll->isHidden());
        m_picker->setCurrentTab(0);
        QVERIFY(!form()->checkBoxAll->isHidden());
        QVERIFY(form()->pushButtonContact->isChecked());
        m_picker->setCurrentTab(1);
        QVERIFY(form()->checkBoxAll->isHidden());
        // Contacts already had rows, so returning to it asked for nothing. The terminal count
        // below stays at the single request made when the empty page was opened.
        QCOMPARE(userListsOf(*m_server, 0, users).size(), 0);
        QCOMPARE(bodiesOf(*m_server, kTerminalPath).size(), rooms + 1);
        // The pages were 2, 0 and 1, one signal for each change.
        QCOMPARE(pages.size(), 3);
        QCOMPARE(pages.at(0).at(0).toInt(), 2);
        QCOMPARE(pages.at(2).at(0).toInt(), 1);

        m_picker->setOnlineFilterVisible(false);
        QVERIFY(form()->checkBoxOnline->isHidden());
        m_picker->setOnlineFilterVisible(true);
        QVERIFY(!form()->checkBoxOnline->isHidden());
        // Organization is the current page here and hides " All" by itself, so this shows that the
        // explicit call overrides the page's choice.
        m_picker->setCheckAllVisible(true);
        QVERIFY(!form()->checkBoxAll->isHidden());
    }

    // Pages 0 to 3 are Contacts, Organization, Terminal and TopContact. A page outside that range,
    // such as 7 or -1, addresses every page that can hold the record's type. The expected names
    // are joined in the order in which the test collects them.
    void currentItemsByPage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("current");
        QTest::newRow("user on Contacts") << "user" << 0 << "contacts";
        QTest::newRow("user on Organization") << "user" << 1 << "organization";
        QTest::newRow("user on Terminal") << "user" << 2 << "";
        QTest::newRow("user on TopContact") << "user" << 3 << "top";
        QTest::newRow("user on no page") << "user" << 7 << "contacts,organization,top";
        QTest::newRow("terminal on Terminal") << "terminal" << 2 << "terminals";
        QTest::newRow("terminal on Contacts") << "terminal" << 0 << "";
        QTest::newRow("terminal on no page") << "terminal" << -1 << "terminals";
        QTest::newRow("other record") << "text" << -1 << "";
    }
    void currentItemsByPage()
    {
        QFETCH(QString, kind);
        QFETCH(int, page);
        makePicker();
        // The third kind is a plain string equal to Anna's id, so a picker that matched on the id
        // text and ignored the record type would fail the "other record" row.
        const QVariant record = kind == "user"       ? QVariant::fromValue(KVUserInfo(key("a1")))
                                : kind == "terminal" ? QVariant::fromValue(KVTerminalInfo(key("t1")))
                                                     : QVariant(QStringLiteral("a1"));
        m_picker->setCurrentItem(record, page);
        QStringList current;
        // Without a current row the record does not carry Anna's id, so the page adds no name.
        // Pages are read one by one to catch an item set on a page that was not addressed.
        if (m_picker->currentItem(0).value<KVUserInfo>().strUserID == "a1")
            current << "contacts";
        if (m_picker->currentItem(1).value<KVUserInfo>().strUserID == "a1")
            current << "organization";
        if (m_picker->currentItem(3).value<KVUserInfo>().strUserID == "a1")
            current << "top";
        if (m_picker->currentItem(2).value<KVTerminalInfo>().strClientID == "t1")
            current << "terminals";
        QTEST(current.join(','), "current");
        // The type holds for every data row, also when the page has nothing current: a page
        // answers with its own kind of record, and only an unknown page such as 5 gives an invalid
        // variant.
        QCOMPARE(m_picker->currentItem(2).userType(), qMetaTypeId<KVTerminalInfo>());
        QCOMPARE(m_picker->currentItem(0).userType(), qMetaTypeId<KVUserInfo>());
        QVERIFY(!m_picker->currentItem(5).isValid());
    }

    // A user checked on Contacts is checked on Organization and TopContact with one signal;
    // unchecked on TopContact it is unchecked on the other two; a terminal is mirrored nowhere.
    void checksAreMirroredWithOneSignal()
    {
        makePicker();
        // Has to come before the clicks, which are expected to toggle check marks.
        m_picker->setCheckable(true);
        m_picker->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_picker.get()));
        QSignalSpy checked(m_picker.get(), &KVContactManagerWidget::checkedStatusChanged);
        // Any model other than the first two is taken as TopContact. A missing row gives -1, which
        // equals no check state, so a lost row cannot pass as unchecked.
        const auto anna = [&](QAbstractItemModel *model) {
            if (model == contacts())
                return stateOf(contacts()->indexOfUser(KVUserInfo(key("a1"))));
            if (model == organization())
                return stateOf(organization()->indexOfUser(KVUserInfo(key("a1"))));
            return stateOf(top()->indexOfUser(KVUserInfo(key("a1"))));
        };

        click(form()->contactItemView, contacts()->indexOfUser(KVUserInfo(key("a1"))));
        // Three models change, but only the clicked page reports; the mirrored changes must stay
        // silent.
        QCOMPARE(checked.count(), 1);
        QCOMPARE(checked.last().at(0).toModelIndex().data(KV_ROLE_RECORD).value<KVUserInfo>().strUserID,
                 QStringLiteral("a1"));
        QCOMPARE(anna(contacts()), int(Qt::Checked));
        QCOMPARE(anna(organization()), int(Qt::Checked));
        QCOMPARE(anna(top()), int(Qt::Checked));

        m_picker->setCurrentTab(3);
        // The second click lands on a row that was checked only by mirroring, so it toggles to
        // unchecked and the change travels back to the other two pages.
        click(form()->topContactView, top()->indexOfUser(KVUserInfo(key("a1"))));
        QCOMPARE(checked.count(), 2);
        QCOMPARE(anna(contacts()), int(Qt::Unchecked));
        QCOMPARE(anna(organization()), int(Qt::Unchecked));
        QCOMPARE(anna(top()), int(Qt::Unchecked));

        m_picker->setCurrentTab(1);
        QVERIFY(QTest::qWaitFor([&] { return form()->organizationItemView->isVisible(); }, kWaitMs));
        // Chen's row sits below Registry and has no area to click while the department is
        // collapsed.
        form()->organizationItemView->expandAll();
        click(form()->organizationItemView, organization()->indexOfUser(KVUserInfo(key("c1"))));
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(top()->indexOfUser(KVUserInfo(key("c1")))), int(Qt::Checked), kWaitMs);
        QCOMPARE(stateOf(contacts()->indexOfUser(KVUserInfo(key("c1")))), int(Qt::Checked));
        // The user and its department, whose state follows.
        QStringList reported;
        // The first two signals belong to Anna's clicks above and are skipped.
        for (const QList<QVariant> &args : checked.mid(2)) {
            const QVariant record = args.at(0).toModelIndex().data(KV_ROLE_RECORD);
            reported << (record.userType() == qMetaTypeId<KVUserInfo>() ? record.value<KVUserInfo>().strUserID
                                                                        : QStringLiteral("department"));
        }
        // The order of the two signals is left open, but their number is not: a repeated signal
        // would lengthen the list and fail the comparison.
        reported.sort();
        QCOMPARE(reported, (QStringList{"c1", "department"}));

        m_picker->setCurrentTab(2);
        // A fresh base count, as the Organization click added more than one signal.
        const int before = checked.count();
        click(form()->terminalListView, terminals()->indexOfTerminal(KVTerminalInfo(key("t1"))));
        QCOMPARE(checked.count(), before + 1);
        QCOMPARE(checked.last().at(0).toModelIndex().data(KV_ROLE_RECORD).userType(), qMetaTypeId<KVTerminalInfo>());
        QVERIFY(!contacts()->isChecked(key("t1")) && !organization()->isChecked(key("t1")) &&
                !top()->isChecked(key("t1")));

        // The picker's own select reaches all four lists and reports nothing.
        m_picker->select({key("a1")});
        QCOMPARE(checked.count(), before + 1);
        // The terminal page holds no row for "a1" and still reports it as checked: the selection
        // is kept by key and does not depend on loaded rows.
        QVERIFY(contacts()->isChecked(key("a1")) && organization()->isChecked(key("a1")) && top()->isChecked(key("a1")) &&
                terminals()->isChecked(key("a1")));
        m_picker->deselect({key("a1")});
        QVERIFY(!contacts()->isChecked(key("a1")) && !top()->isChecked(key("a1")));
        QCOMPARE(checked.count(), before + 1);
    }

    // setAdded marks on all four pages, rows loaded later included.
    void addedMarksReachEveryPage()
    {
        makePicker();
        // "z9" is in none of the lists yet; it stands for a row that arrives after the mark was
        // set.
        m_picker->setAdded({key("a1"), key("t1"), key("z9")});
        QVERIFY(contacts()->indexOfUser(KVUserInfo(key("a1"))).data(KV_ROLE_ADDED).toBool());
        QVERIFY(organization()->indexOfUser(KVUserInfo(key("a1"))).data(KV_ROLE_ADDED).toBool());
        QVERIFY(top()->indexOfUser(KVUserInfo(key("a1"))).data(KV_ROLE_ADDED).toBool());
        QVERIFY(terminals()->indexOfTerminal(KVTerminalInfo(key("t1"))).data(KV_ROLE_ADDED).toBool());
        m_server->answer(kUserListPath, userListReply({user("z9", "zi", 1, "Zhu")}));
        // The spy must exist before reload(), or a status change during that call would be missed.
        QSignalSpy status(contacts(), &KVContactItemModel::loadStatusChanged);
        form()->contactItemView->reload();
        QVERIFY(waitForStatus(status, KV_LOAD_DONE));
        // Zhu's row came with the reload, so the model must have kept the key and applied it to
        // the new row.
        QVERIFY(contacts()->indexOfUser(KVUserInfo(key("z9"))).data(KV_ROLE_ADDED).toBool());
    }

    // The four pages in checkable mode, with checks and "Added" marks.
    void screenshotsOfTheFourPages()
    {
        makePicker();
        m_picker->setCheckable(true);
        m_picker->setCheckAllVisible(true);
        // Marks and checks go to different users, so the pictures show both states side by side;
        // "t1" gives the Terminal page a mark as well.
        m_picker->setAdded({key("c1"), key("t1")});
        m_picker->select({key("a1")});
        m_picker->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_picker.get()));
        // The picker is never resized here, so this pins its own initial size and keeps the
        // screenshots comparable.
        QCOMPARE(m_picker->size(), QSize(460, 577));
        // Indexed by page number, so the order must follow the stack's pages.
        const char *names[] = {"contact_picker_contacts", "contact_picker_organization", "contact_picker_terminal",
                               "contact_picker_topcontact"};
        for (int page = 0; page < 4; ++page) {
            m_picker->setCurrentTab(page);
            // Only matters on page 1 and is simply repeated for the others. The events processed
            // next let the layout settle before the picture is taken.
            form()->organizationItemView->expandAll();
            QCoreApplication::processEvents();
            QVERIFY(kvSaveScreenshot(m_picker.get(), QString::fromLatin1(names[page])));
        }
        // The online box shows the bundle's checked indicator.
        const QImage shot = m_picker->grab().toImage();
        QCheckBox *box = form()->checkBoxOnline;
        // The grab covers the whole picker, so the box's corner is mapped from its own coordinates
        // into the picker's.
        const QRect area(box->mapTo(m_picker.get(), QPoint(0, 0)), box->size());
        // The filter is on from the start, so the box must show the checked picture. Requiring the
        // unchecked one to be absent rules out a match that would accept either.
        QVERIFY(kvShowsBundlePicture(shot, area, QStringLiteral("Image/tongxunlu_gouxuan_press.png")));
        QVERIFY(!kvShowsBundlePicture(shot, area, QStringLiteral("Image/tongxunlu_gouxuan.png")));
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the private slots in the
// order they are declared.
QTEST_MAIN(TstKVContactManagerWidget)
#include "tst_kvcontactmanagerwidget.moc"
