// The Contacts list against the python3 fake server (which records every request) and the fake
// SDK's status notices, on a private Xvfb: the one unpaged request and its answer filed in
// letter sections, the online filter and the keywords, the logged-in user's entry, status
// notices inserting and removing rows and sections, checks and "Added" marks by click and by
// key, stale replies, and a screenshot of 60 users. QAbstractItemModelTester watches the model
// in every test.
#define QTEST_QPA_MOUSE_HANDLING
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/directory/KVContactItemView.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/widgets/UIActivityIndicator.h"
#include "tests/Jurisline/support/kvdirectory_fixture.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollBar>
#include <QtTest>

#include <memory>

using namespace kvdir;

namespace {

// The tree as text: "A[a1,a2] B[b1]", users by id.
QString describe(const QAbstractItemModel &model)
{
    QStringList sections;
    for (int s = 0; s < model.rowCount(); ++s) {
        const QModelIndex section = model.index(s, 0);
        QStringList users;
        for (int u = 0; u < model.rowCount(section); ++u)
            users << model.index(u, 0, section).data(KV_ROLE_RECORD).value<KVUserInfo>().strUserID;
        sections << section.data(KV_ROLE_RECORD).toString() + "[" + users.join(',') + "]";
    }
    return sections.join(' ');
}

QStringList indexLetters(const KVContactItemView &view)
{
    QStringList out;
    for (int i = 0; i < view.indexList()->count(); ++i)
        out << view.indexList()->item(i)->text();
    return out;
}

KVKey key(const QString &id) { return KVKey(kDomain, id); }

} // namespace

class TstKVContactItemView : public QObject {
    Q_OBJECT
    std::unique_ptr<JlFakeServer> m_server;
    std::unique_ptr<KVContactItemView> m_view;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    KVContactItemModel *model() const { return m_view->contactModel(); }

    // A fresh view (and model tester) over a fresh answer table.
    void makeView()
    {
        m_tester.reset();
        m_view.reset(new KVContactItemView);
        m_view->header()->hide();
        m_view->resize(360, 520);
        m_tester.reset(new QAbstractItemModelTester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest));
    }

    // Loads the list answered with users and waits for the answer.
    bool load(const QJsonArray &users)
    {
        m_server->answer(kUserListPath, userListReply(users));
        QSignalSpy status(model(), &KVContactItemModel::loadStatusChanged);
        m_view->reload();
        return waitForStatus(status, KV_LOAD_DONE);
    }

private slots:
    void initTestCase()
    {
        installSdkCallback();
        qRegisterMetaType<QNetworkReply *>();
        m_server.reset(new JlFakeServer);
        QVERIFY(m_server->isRunning());
    }

    void init()
    {
        kvfake::Reset();
        kvSetIntervalScale(1.0);
        loginAt(*m_server);
        m_server->setTable(QJsonObject());
        makeView();
    }

    void cleanup()
    {
        m_tester.reset();
        m_view.reset();
    }

    void cleanupTestCase() { m_server.reset(); }

    // One request without paging, its headers, and the answer filed: lower-case initials under
    // the upper-case letter, digits, other signs and empty pinyin under "#" last, the reply's
    // order kept within a section.
    void loadFilesUsersInLetterSections()
    {
        const int before = m_server->requests().size();
        QSignalSpy status(model(), &KVContactItemModel::loadStatusChanged);
        QVERIFY(load(QJsonArray{user("z1", "zhang", 1), user("a2", "ao", 1), user("d1", "9lives", 0),
                                user("a1", "ab", 0), user("b1", "bo", 1), user("me", "wo", 1, "Me"),
                                user("e1", "", 1), user("f1", "_x", 1), user("B2", "Bai", 0)}));
        const QVector<JlRecordedRequest> requests = m_server->requests().mid(before);
        QCOMPARE(requests.size(), 1);
        const JlRecordedRequest &request = requests.first();
        QCOMPARE(request.method, QStringLiteral("POST"));
        QCOMPARE(request.path, kUserListPath);
        QCOMPARE(request.header("X-Token"), kToken);
        QCOMPARE(request.header("Content-Type"), kListContentType);
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body, (QJsonObject{{"strDomainCode", kDomain}, {"strKeywords", ""}, {"nOrderByID", -1},
                                    {"nAscOrDesc", -1}, {"nPage", -1}, {"nSize", -1}, {"nDepID", 0},
                                    {"nRoleID", 0}}));

        QCOMPARE(describe(*model()), QStringLiteral("A[a2,a1] B[b1,B2] W[me] Z[z1] #[d1,e1,f1]"));
        QCOMPARE(model()->sectionKeys(), (QList<QChar>{'A', 'B', 'W', 'Z', '#'}));
        QCOMPARE(indexLetters(*m_view), (QStringList{"A", "B", "W", "Z", "#"}));
        QCOMPARE(statuses(status), (QList<int>{KV_LOAD_SENT, KV_LOAD_DONE}));
        QVERIFY(m_view->spinner()->isHidden());
        // Sections carry no flags; the header holds the root.
        QCOMPARE(model()->flags(model()->indexOfSection('A')), Qt::NoItemFlags);
        QVERIFY(model()->headerData(0, Qt::Horizontal, KV_ROLE_RECORD).isValid());
        QVERIFY(m_view->isExpanded(model()->indexOfSection('#')));
    }

    void sectionOrderAndFiling_data()
    {
        QTest::addColumn<QString>("pinyin");
        QTest::addColumn<QString>("letter");
        QTest::newRow("lower case") << "li" << "L";
        QTest::newRow("upper case") << "Li" << "L";
        QTest::newRow("digit") << "3li" << "#";
        QTest::newRow("blank") << " li" << "#";
        QTest::newRow("empty") << "" << "#";
    }
    void sectionOrderAndFiling()
    {
        QFETCH(QString, pinyin);
        KVUserInfo u;
        u.strUserNamePinYin = pinyin;
        QTEST(QString(KVContactItemModel::sectionOf(u)), "letter");
        QVERIFY(KVContactItemModel::sectionLessThan('Z', '#'));
        QVERIFY(!KVContactItemModel::sectionLessThan('#', 'A'));
        QVERIFY(KVContactItemModel::sectionLessThan('A', 'B'));
        QVERIFY(!KVContactItemModel::sectionLessThan('#', '@'));
    }

    // The online filter works on the loaded list without a request; before any load it asks.
    void onlineFilterRebuildsLocallyOrLoads()
    {
        QVERIFY(load(QJsonArray{user("a1", "an", 1), user("a2", "ao", 0), user("b1", "bo", 0),
                                user("me", "wo", 1)}));
        const int before = m_server->requests().size();
        m_view->setFilterOnline(true);
        QCOMPARE(describe(*model()), QStringLiteral("A[a1] W[me]"));
        QCOMPARE(indexLetters(*m_view), (QStringList{"A", "W"}));
        m_view->setFilterOnline(false);
        QCOMPARE(describe(*model()), QStringLiteral("A[a1,a2] B[b1] W[me]"));
        QCOMPARE(m_server->requests().size(), before);

        makeView();
        QSignalSpy status(model(), &KVContactItemModel::loadStatusChanged);
        m_view->setFilterOnline(true);
        QVERIFY(waitForStatus(status, KV_LOAD_DONE));
        QCOMPARE(m_server->requests().size(), before + 1);
        QCOMPARE(describe(*model()), QStringLiteral("A[a1] W[me]"));
        // The same value again changes nothing.
        m_view->setFilterOnline(true);
        QCOMPARE(m_server->requests().size(), before + 1);
    }

    // The server matches the keywords; the logged-in user stays listed while showMe is set.
    void keywordsGoToTheServerAndShowMeKeepsTheUser_data()
    {
        QTest::addColumn<bool>("showMe");
        QTest::addColumn<QString>("tree");
        QTest::newRow("shown") << true << "#[me]";
        QTest::newRow("hidden") << false << "";
    }
    void keywordsGoToTheServerAndShowMeKeepsTheUser()
    {
        QFETCH(bool, showMe);
        m_view->setShowMe(showMe);
        QCOMPARE(m_view->showMe(), showMe);
        m_server->answer(kUserListPath, userListReply(QJsonArray()));
        QSignalSpy status(model(), &KVContactItemModel::loadStatusChanged);
        m_view->setFilterKeywords(QStringLiteral("nobody"));
        QVERIFY(waitForStatus(status, KV_LOAD_DONE));
        QCOMPARE(bodiesOf(*m_server, kUserListPath).last().value("strKeywords").toString(), QStringLiteral("nobody"));
        QTEST(describe(*model()), "tree");
    }

    // The own entry of a list replaces the logged-in record but keeps what the login set.
    void ownEntryUpdatesTheLoggedInUser()
    {
        KVMineInfo *mine = KVMineInfo::instance();
        mine->setLoginAccount(QStringLiteral("me-login"), QString());
        mine->setPriority(7);
        mine->setHeaderImagePath(QStringLiteral("/tmp/me.png"));
        QSignalSpy changed(mine, &KVMineInfo::mineUserInfoChanged);
        QJsonObject own = user("me", "wo", 1, "Me Renamed");
        own.insert("strUserTokenID", "tid-from-list");
        own.insert("strDepName", "Registry");
        QVERIFY(load(QJsonArray{user("a1", "an", 1), own}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(mine->userInfo().strUserName, QStringLiteral("Me Renamed"));
        QCOMPARE(mine->userInfo().strDepName, QStringLiteral("Registry"));
        QCOMPARE(mine->userInfo().strUserTokenID, QStringLiteral("tid-me"));
        QCOMPARE(mine->userInfo().strLoginName, QStringLiteral("me-login"));
        QCOMPARE(mine->userInfo().nPriority, 7);
        QCOMPARE(mine->userInfo().strHeaderImagePath, QStringLiteral("/tmp/me.png"));
        QCOMPARE(describe(*model()), QStringLiteral("A[a1] W[me]"));
    }

    // Notices 54035 on a loaded list: rows and sections come and go with the filters.
    void statusNotices_data()
    {
        QTest::addColumn<bool>("onlineOnly");
        QTest::addColumn<QByteArray>("notice");
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QStringList>("letters");
        // Loaded: a1 (on), a2 (off), b1 (on), c1 (off), l1 (on), q1 (on), me (on).
        QTest::newRow("last of a section goes offline") << true << statusNotice("q1", false)
                                                        << "A[a1] B[b1] L[l1] W[me]" << QStringList{"A", "B", "L", "W"};
        QTest::newRow("hidden user opens its section in place")
            << true << statusNotice("c1", true) << "A[a1] B[b1] C[c1] L[l1] Q[q1] W[me]"
            << QStringList{"A", "B", "C", "L", "Q", "W"};
        QTest::newRow("hidden user appended to its section")
            << true << statusNotice("a2", true) << "A[a1,a2] B[b1] L[l1] Q[q1] W[me]"
            << QStringList{"A", "B", "L", "Q", "W"};
        QTest::newRow("unfiltered row stays when offline")
            << false << statusNotice("q1", false) << "A[a1,a2] B[b1] C[c1] L[l1] Q[q1] W[me]"
            << QStringList{"A", "B", "C", "L", "Q", "W"};
        QTest::newRow("unknown user") << true << statusNotice("x9", true) << "A[a1] B[b1] L[l1] Q[q1] W[me]"
                                      << QStringList{"A", "B", "L", "Q", "W"};
        QTest::newRow("not JSON") << true << QByteArray("{\"strUserID\":") << "A[a1] B[b1] L[l1] Q[q1] W[me]"
                                  << QStringList{"A", "B", "L", "Q", "W"};
    }
    void statusNotices()
    {
        QFETCH(bool, onlineOnly);
        QFETCH(QByteArray, notice);
        QVERIFY(load(QJsonArray{user("a1", "an", 1), user("a2", "ao", 0), user("b1", "bo", 1), user("c1", "ce", 0),
                                user("l1", "li", 1), user("q1", "qi", 1), user("me", "wo", 1)}));
        m_view->setFilterOnline(onlineOnly);
        deliver(54035, notice);
        QTEST(describe(*model()), "tree");
        QTEST(indexLetters(*m_view), "letters");
    }

    // A notice for a shown row updates it in place: name, status, the row's change signal.
    void noticeUpdatesAShownRow()
    {
        QVERIFY(load(QJsonArray{user("a1", "an", 0), user("a2", "ao", 1)}));
        const QModelIndex row = model()->indexOfUser(KVUserInfo(key("a1")));
        QSignalSpy changed(model(), &QAbstractItemModel::dataChanged);
        deliver(54035, statusNotice("a1", true, "Anna", true));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex(), row);
        const KVUserInfo now = row.data(KV_ROLE_RECORD).value<KVUserInfo>();
        QCOMPARE(now.strUserName, QStringLiteral("Anna"));
        QCOMPARE(now.nStatus, 4);
        QCOMPARE(now.strUserTokenID, QStringLiteral("tid-a1"));
        QCOMPARE(describe(*model()), QStringLiteral("A[a1,a2] #[me]"));
    }

    // Clicks flip a row and report it once; an "Added" row does not move; select reports
    // nothing and marks users that have no row yet; clear and reload keep both key sets.
    void checksAndAddedMarks()
    {
        m_view->setCheckable(true);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QVERIFY(load(QJsonArray{user("a1", "an", 1), user("b1", "bo", 1), user("c1", "ce", 1)}));
        m_view->setAdded({key("a1")}, true);
        QSignalSpy checked(m_view.get(), &KVContactItemView::checkedStatusChanged);
        const auto click = [&](const QString &id) {
            const QModelIndex at = model()->indexOfUser(KVUserInfo(key(id)));
            QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, m_view->visualRect(at).center());
        };
        const auto state = [&](const QString &id) {
            return model()->indexOfUser(KVUserInfo(key(id))).data(Qt::CheckStateRole).toInt();
        };

        click("a1");
        QCOMPARE(state("a1"), int(Qt::Unchecked));
        QCOMPARE(checked.count(), 0);
        click("b1");
        QCOMPARE(state("b1"), int(Qt::Checked));
        QCOMPARE(checked.count(), 1);
        QCOMPARE(checked.first().at(0).toModelIndex().data(KV_ROLE_RECORD).value<KVUserInfo>().strUserID,
                 QStringLiteral("b1"));
        click("b1");
        QCOMPARE(state("b1"), int(Qt::Unchecked));
        QCOMPARE(checked.count(), 2);

        // select: rows follow, users without rows are remembered, nothing is reported.
        m_view->select({key("c1"), key("x9")}, true);
        QCOMPARE(state("c1"), int(Qt::Checked));
        QCOMPARE(checked.count(), 2);
        QVERIFY(model()->isChecked(key("x9")));
        m_view->setAdded({key("y9")}, true);

        QVERIFY(load(QJsonArray{user("a1", "an", 1), user("c1", "ce", 1), user("x9", "xi", 1), user("y9", "ya", 1)}));
        QCOMPARE(state("x9"), int(Qt::Checked));
        QCOMPARE(state("c1"), int(Qt::Checked));
        QVERIFY(model()->indexOfUser(KVUserInfo(key("y9"))).data(KV_ROLE_ADDED).toBool());
        QVERIFY(model()->indexOfUser(KVUserInfo(key("a1"))).data(KV_ROLE_ADDED).toBool());
        m_view->clear();
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(model()->checkedKeys(), (KVKeyList{key("c1"), key("x9")}));
        QCOMPARE(model()->addedKeys(), (KVKeyList{key("a1"), key("y9")}));
        m_view->select({key("x9")}, false);
        QCOMPARE(checked.count(), 2);
        QCOMPARE(model()->checkedKeys(), (KVKeyList{key("c1")}));
    }

    // " All" with the online filter on checks only the rows shown.
    void allCheckedLeavesHiddenUsers()
    {
        m_view->setCheckable(true);
        QVERIFY(load(QJsonArray{user("a1", "an", 1), user("a2", "ao", 0), user("b1", "bo", 1)}));
        m_view->setFilterOnline(true);
        QSignalSpy checked(m_view.get(), &KVContactItemView::checkedStatusChanged);
        m_view->setAllChecked(true);
        // The logged-in user, added from the login's record, is offline there.
        QCOMPARE(model()->checkedKeys(), (KVKeyList{key("a1"), key("b1")}));
        QCOMPARE(checked.count(), 2);
        m_view->setFilterOnline(false);
        QCOMPARE(model()->indexOfUser(KVUserInfo(key("a2"))).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(model()->indexOfUser(KVUserInfo(key("a1"))).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    }

    // A double click on a section neither folds nor opens it; on a user it reaches the view.
    void doubleClickOnASectionDoesNothing()
    {
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QVERIFY(load(QJsonArray{user("a1", "an", 1), user("b1", "bo", 1)}));
        const QModelIndex section = model()->indexOfSection('A');
        QVERIFY(m_view->isExpanded(section));
        QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, {}, m_view->visualRect(section).center());
        QVERIFY(m_view->isExpanded(section));
        QSignalSpy current(m_view.get(), &KVContactItemView::currentItemChanged);
        m_view->setCurrentUser(KVUserInfo(key("b1")));
        QCOMPARE(current.count(), 1);
        QCOMPARE(m_view->currentUser().strUserID, QStringLiteral("b1"));
        QCOMPARE(m_view->rowCount(), 3);
    }

    // An answer to an older request changes nothing: after a newer reload (the server holds the
    // first answer until the second request has arrived) and after clear. The spinner follows
    // the newest load.
    void staleRepliesAreDropped()
    {
        m_server->answerWhen(kUserListPath, {{"strKeywords", "old"}}, userListReply({user("o1", "ou", 1)}),
                             {{"holdUntil", 2}});
        m_server->answerWhen(kUserListPath, {{"strKeywords", "new"}}, userListReply({user("n1", "nu", 1)}));
        m_server->answerWhen(kUserListPath, {}, userListReply({}));
        auto *manager = model()->findChild<QNetworkAccessManager *>();
        QVERIFY(manager);
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        QSignalSpy status(model(), &KVContactItemModel::loadStatusChanged);
        const int asked = bodiesOf(*m_server, kUserListPath).size();
        // The held request must reach the server first.
        m_view->setFilterKeywords(QStringLiteral("old"));
        QVERIFY(waitForRequests(*m_server, kUserListPath, asked + 1));
        m_view->setFilterKeywords(QStringLiteral("new"));
        QVERIFY(waitForReplies(finished, 2));
        QCOMPARE(describe(*model()), QStringLiteral("N[n1] #[me]"));
        QCOMPARE(statuses(status), (QList<int>{KV_LOAD_SENT, KV_LOAD_SENT, KV_LOAD_DONE}));
        QVERIFY(m_view->spinner()->isHidden());

        // After clear: the held answer comes once another request has reached the server.
        status.clear();
        m_view->setFilterKeywords(QStringLiteral("old"));
        QVERIFY(!m_view->spinner()->isHidden());
        QVERIFY(waitForRequests(*m_server, kUserListPath, asked + 3));
        m_view->clear();
        QNetworkAccessManager other;
        makeAccessible(other);
        QNetworkRequest release(QUrl(m_server->baseUrl() + kUserListPath));
        release.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        std::unique_ptr<QNetworkReply> releaseReply(other.post(release, QByteArray("{}")));
        QVERIFY(waitForReplies(finished, 3));
        QCOMPARE(model()->rowCount(), 0);
        // clear ends the load: the spinner stops, nothing else is reported.
        QCOMPARE(statuses(status), (QList<int>{KV_LOAD_SENT, KV_LOAD_DONE}));
        QVERIFY(m_view->spinner()->isHidden());
    }

    // Failures: a transport error and a refused answer are logged and reported as status 2.
    void failuresReportStatusTwo_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<QString>("logged");
        QTest::newRow("refused") << QJsonObject{{"body", userListReply({}, 9)}} << "User list get error: refused(9)";
        QTest::newRow("not JSON") << QJsonObject{{"body", "<html>"}} << "User list get error: (-1)";
        QTest::newRow("connection closed") << QJsonObject{{"action", "close"}} << "User list get http error:";
    }
    void failuresReportStatusTwo()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(QString, logged);
        m_server->setTable(QJsonObject{{kUserListPath, entry}});
        QSignalSpy status(model(), &KVContactItemModel::loadStatusChanged);
        m_view->reload();
        QVERIFY(waitForStatus(status, KV_LOAD_FAILED));
        QCOMPARE(statuses(status), (QList<int>{KV_LOAD_SENT, KV_LOAD_FAILED}));
        QCOMPARE(model()->rowCount(), 0);
        bool found = false;
        for (const auto &line : kvfake::LogLines())
            found = found || (line.level == 3 && QString::fromStdString(line.text).contains(logged));
        QVERIFY2(found, qPrintable(logged));
    }

    // 60 users in checkable mode: sections, index bar, "Added" marks and check boxes.
    void screenshotOfSixtyUsers()
    {
        QJsonArray users;
        const QStringList syllables{"an", "bo", "chen", "ding", "fang", "gao", "hu", "jin", "li", "ma", "qian", "wu"};
        for (int i = 0; i < 60; ++i)
            users.append(user(QStringLiteral("u%1").arg(i, 2, 10, QLatin1Char('0')), syllables.at(i % 12) + "xx",
                              i % 5 ? 1 : 0, QStringLiteral("%1 %2").arg(syllables.at(i % 12)).arg(i)));
        m_view->setCheckable(true);
        m_view->setShowMe(false);
        m_view->setAdded({key("u01"), key("u13")}, true);
        m_view->select({key("u02"), key("u04"), key("u14")}, true);
        // As the picker shows it: no frame, no scroll bars.
        m_view->setFrameShape(QFrame::NoFrame);
        m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view->resize(360, 560);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QVERIFY(load(users));
        QCOMPARE(model()->sectionKeys().size(), 12);
        QCoreApplication::processEvents();
        QVERIFY(kvSaveScreenshot(m_view.get(), QStringLiteral("contact_item_view")));

        const QImage shot = m_view->grab().toImage();
        // The first section's first user (u00, offline) and second (u12, online).
        const QRect first = m_view->visualRect(model()->indexOfUser(KVUserInfo(key("u00"))));
        const QRect second = m_view->visualRect(model()->indexOfUser(KVUserInfo(key("u12"))));
        const QPoint origin = m_view->viewport()->mapTo(m_view.get(), QPoint(0, 0));
        const auto iconArea = [&](const QRect &row) {
            return QRect(origin + QPoint(row.left() + 20, row.top() + (row.height() - 16) / 2), QSize(1, 1));
        };
        QVERIFY(kvShowsBundlePicture(shot, iconArea(first), QStringLiteral("Image/tongxunlu_user_offline.png")));
        QVERIFY(!kvShowsBundlePicture(shot, iconArea(first), QStringLiteral("Image/tongxunlu_user.png")));
        QVERIFY(kvShowsBundlePicture(shot, iconArea(second), QStringLiteral("Image/tongxunlu_user.png")));
        QCOMPARE(indexLetters(*m_view).size(), 12);
    }
};

QTEST_MAIN(TstKVContactItemView)
#include "tst_kvcontactitemview.moc"
