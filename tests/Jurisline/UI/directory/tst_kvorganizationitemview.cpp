// The Organization tree against the python3 fake server (one department list, then one user list
// per department, answered by the request's "nDepID") and the fake SDK's status notices, on a
// private Xvfb: nesting by parent links and key order, replies in any order, tri-state checks by
// key and by click with the click told apart from a double click, "Added" users kept checked,
// cycles of parent links, the online filter, status notices, the logged-in user, stale replies
// and a screenshot of 60 users. QAbstractItemModelTester watches the model in every test.
#define QTEST_QPA_MOUSE_HANDLING
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDataNode.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/directory/KVOrganizationItemView.h"
#include "Jurisline/UI/widgets/UIActivityIndicator.h"
#include "tests/Jurisline/support/kvdirectory_fixture.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace kvdir;

namespace {

QJsonObject department(int id, int parent, const QString &name = QString())
{
    return QJsonObject{{"nDepID", id}, {"nParentID", parent}, {"strName", name.isEmpty() ? QString::number(id) : name}};
}

QJsonObject departmentReply(const QJsonArray &departments)
{
    return QJsonObject{{"nResultCode", 0}, {"strResultDescribe", "OK"}, {"departmentInfoList", departments}};
}

// The tree as text: "10{11{u3},u1,u2} 12 9{u4}", departments by id, users by id.
QString describe(const QAbstractItemModel &model, const QModelIndex &parent = QModelIndex())
{
    QStringList parts;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex at = model.index(r, 0, parent);
        const QVariant record = at.data(KV_ROLE_RECORD);
        QString text = record.userType() == qMetaTypeId<KVUserInfo>() ? record.value<KVUserInfo>().strUserID
                                                                      : record.value<KVDepartmentInfo>().strDepID;
        if (model.rowCount(at) > 0)
            text += "{" + describe(model, at).replace(' ', ',') + "}";
        parts << text;
    }
    return parts.join(' ');
}

KVKey key(const QString &id) { return KVKey(kDomain, id); }

} // namespace

class TstKVOrganizationItemView : public QObject {
    Q_OBJECT
    std::unique_ptr<JlFakeServer> m_server;
    std::unique_ptr<KVOrganizationItemView> m_view;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    KVOrganizationItemModel *model() const { return m_view->organizationModel(); }

    void makeView()
    {
        m_tester.reset();
        m_view.reset(new KVOrganizationItemView);
        m_view->header()->hide();
        m_view->setFrameShape(QFrame::NoFrame);
        m_view->resize(360, 560);
        m_tester.reset(new QAbstractItemModelTester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest));
    }

    // The table: the departments and, per department id, its users.
    void serve(const QJsonArray &departments, const QMap<int, QJsonArray> &users, const QJsonObject &more = {})
    {
        m_server->setTable(QJsonObject{{kDepartmentPath, QJsonObject{{"body", departmentReply(departments)}}}});
        for (auto it = users.cbegin(); it != users.cend(); ++it)
            m_server->answerWhen(kUserListPath, {{"nDepID", it.key()}}, userListReply(it.value()), more);
        m_server->answerWhen(kUserListPath, {}, userListReply({}));
    }

    // Reloads and waits until no request is pending any more.
    bool load()
    {
        auto *manager = model()->findChild<QNetworkAccessManager *>();
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        QSignalSpy status(model(), &KVOrganizationItemModel::loadStatusChanged);
        m_view->reload();
        if (!waitForReplies(finished, 1))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kWaitMs) {
            const QList<int> seen = statuses(status);
            if (!seen.isEmpty() && seen.last() == KV_LOAD_DONE && seen.count(KV_LOAD_SENT) == finished.count())
                return true;
            status.wait(50);
        }
        return false;
    }

    QModelIndex userRow(const QString &id) const { return model()->indexOfUser(KVUserInfo(key(id))); }
    QModelIndex departmentRow(const QString &id) const
    {
        return model()->indexOfDepartment(KVDepartmentInfo(key(id)));
    }
    int state(const QModelIndex &at) const { return at.data(Qt::CheckStateRole).toInt(); }

    void click(const QModelIndex &at)
    {
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, m_view->visualRect(at).center());
    }

    // Waits until the view's click timer has run out (or was stopped).
    bool clickSettled()
    {
        auto *timer = m_view->findChild<QTimer *>();
        return timer && QTest::qWaitFor([timer] { return !timer->isActive(); }, kWaitMs);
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
        // The 300 ms click wait becomes 15 ms.
        kvSetIntervalScale(0.05);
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

    // Key order (id 10 before 9), a missing parent at the top level, sub-departments before
    // users, one user-list request per department with the list content type.
    void departmentsNestAndTakeTheirUsers()
    {
        serve({department(9, 0), department(10, 0), department(11, 10), department(12, 99)},
              {{10, {user("u1", "u", 1), user("u2", "u", 0)}}, {11, {user("u3", "u", 1)}}, {9, {user("u4", "u", 1)}}});
        const int before = m_server->requests().size();
        QSignalSpy status(model(), &KVOrganizationItemModel::loadStatusChanged);
        QVERIFY(load());
        QCOMPARE(describe(*model()), QStringLiteral("10{11{u3},u1,u2} 12 9{u4}"));
        QCOMPARE(statuses(status), (QList<int>{1, 3, 1, 1, 1, 1, 3}));
        QVERIFY(m_view->spinner()->isHidden());

        const QVector<JlRecordedRequest> requests = m_server->requests().mid(before);
        QCOMPARE(requests.size(), 5);
        for (const JlRecordedRequest &r : requests) {
            QCOMPARE(r.header("Content-Type"), kListContentType);
            QCOMPARE(r.header("X-Token"), kToken);
        }
        QCOMPARE(requests.first().path, kDepartmentPath);
        QCOMPARE(QJsonDocument::fromJson(requests.first().body).object(),
                 (QJsonObject{{"strKeywords", ""}, {"nOrderByID", -1}, {"nAscOrDesc", 0}}));
        QList<int> asked;
        for (const JlRecordedRequest &r : requests.mid(1)) {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            asked << body.value("nDepID").toInt();
            QCOMPARE(body.value("strDomainCode").toString(), kDomain);
            QCOMPARE(body.value("nPage").toInt(), -1);
            QCOMPARE(body.value("nSize").toInt(), -1);
            QCOMPARE(body.value("nRoleID").toInt(), 0);
        }
        std::sort(asked.begin(), asked.end());
        QCOMPARE(asked, (QList<int>{9, 10, 11, 12}));
        QCOMPARE(m_view->rowCount(), 3);
    }

    void emptyDepartmentListEndsLoaded()
    {
        serve({}, {});
        QSignalSpy status(model(), &KVOrganizationItemModel::loadStatusChanged);
        QVERIFY(load());
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(statuses(status).last(), int(KV_LOAD_DONE));
    }

    // 40 departments whose user lists come back out of order (each answer delayed less than
    // the one asked before it) build the tree they build in order.
    void repliesInAnyOrderBuildTheSameTree()
    {
        QJsonArray departments;
        QMap<int, QJsonArray> users;
        QStringList top;
        QMap<int, QStringList> nested;
        for (int i = 0; i < 40; ++i) {
            const int id = 100 + i;
            departments.append(department(id, i < 8 ? 0 : 100 + i % 8));
            users.insert(id, {user(QStringLiteral("u%1a").arg(id), "u", 1), user(QStringLiteral("u%1b").arg(id), "u", 1)});
            if (i >= 8)
                nested[100 + i % 8] << QString::number(id) + QStringLiteral("{u%1a,u%1b}").arg(id);
        }
        for (int i = 0; i < 8; ++i) {
            const int id = 100 + i;
            QStringList children = nested.value(id);
            children << QStringLiteral("u%1a").arg(id) << QStringLiteral("u%1b").arg(id);
            top << QString::number(id) + "{" + children.join(',') + "}";
        }
        m_server->setTable(QJsonObject{{kDepartmentPath, QJsonObject{{"body", departmentReply(departments)}}}});
        // A client sends six requests to a server at a time: within each six, the later asked
        // is answered first.
        for (auto it = users.cbegin(); it != users.cend(); ++it)
            m_server->answerWhen(kUserListPath, {{"nDepID", it.key()}}, userListReply(it.value()),
                                 {{"delay", (139 - it.key()) * 0.006}});
        QSignalSpy inserted(model(), &QAbstractItemModel::rowsInserted);
        QVERIFY(load());
        QCOMPARE(describe(*model()), top.join(' '));
        QStringList order;
        for (const QList<QVariant> &args : qAsConst(inserted))
            order << args.at(0).toModelIndex().data(KV_ROLE_RECORD).value<KVDepartmentInfo>().strDepID;
        QStringList asked = order;
        std::sort(asked.begin(), asked.end());
        QCOMPARE(order.size(), 40);
        QVERIFY2(order != asked, qPrintable(order.join(',')));
    }

    // Departments follow their users; a click on a partly checked department checks all below
    // it; a double click opens or folds without checking; an added user stays checked.
    void checksFollowTheTree()
    {
        serve({department(1, 0), department(2, 1)},
              {{1, {user("a", "a", 1), user("b", "b", 1), user("z", "z", 1)}}, {2, {user("c", "c", 1)}}});
        m_view->setCheckable(true);
        m_view->setAdded({key("z")}, true);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QVERIFY(load());
        m_view->expandAll();
        QCOMPARE(describe(*model()), QStringLiteral("1{2{c},a,b,z}"));
        // The added user comes checked: its department is partly checked.
        QCOMPARE(state(userRow("z")), int(Qt::Checked));
        QCOMPARE(state(departmentRow("1")), int(Qt::PartiallyChecked));

        QSignalSpy checked(m_view.get(), &KVOrganizationItemView::checkedStatusChanged);
        m_view->select({key("c")}, true);
        QCOMPARE(state(departmentRow("2")), int(Qt::Checked));
        QCOMPARE(state(departmentRow("1")), int(Qt::PartiallyChecked));
        QCOMPARE(checked.count(), 0);

        click(departmentRow("1"));
        QTRY_COMPARE_WITH_TIMEOUT(state(departmentRow("1")), int(Qt::Checked), kWaitMs);
        for (const char *id : {"a", "b", "c", "z"})
            QCOMPARE(state(userRow(id)), int(Qt::Checked));
        QCOMPARE(model()->checkedKeys(), (KVKeyList{key("a"), key("b"), key("c")}));
        QStringList reported;
        for (const QList<QVariant> &args : qAsConst(checked)) {
            const QVariant record = args.at(0).toModelIndex().data(KV_ROLE_RECORD);
            reported << (record.userType() == qMetaTypeId<KVUserInfo>() ? record.value<KVUserInfo>().strUserID
                                                                        : "dep" + record.value<KVDepartmentInfo>().strDepID);
        }
        reported.sort();
        QCOMPARE(reported, (QStringList{"a", "b", "dep1"}));

        // Unchecking the department leaves the added user checked.
        click(departmentRow("1"));
        QTRY_COMPARE_WITH_TIMEOUT(state(userRow("a")), int(Qt::Unchecked), kWaitMs);
        QCOMPARE(state(userRow("c")), int(Qt::Unchecked));
        QCOMPARE(state(userRow("z")), int(Qt::Checked));
        // Clicking the added user changes nothing.
        click(userRow("z"));
        QVERIFY(clickSettled());
        QCOMPARE(state(userRow("z")), int(Qt::Checked));

        // A double click folds the department and checks nothing.
        const int before = state(departmentRow("1"));
        QVERIFY(m_view->isExpanded(departmentRow("1")));
        QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, {}, m_view->visualRect(departmentRow("1")).center());
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->isExpanded(departmentRow("1")), kWaitMs);
        QVERIFY(clickSettled());
        QCOMPARE(state(departmentRow("1")), before);
        QCOMPARE(state(userRow("a")), int(Qt::Unchecked));
    }

    // A department that is its own parent and a two-department cycle are each listed once at
    // the top level; a department below a cycle member stays below it (and the tree is deleted
    // once, under ASan).
    void parentCyclesAreFiledAtTheTopLevel()
    {
        serve({department(3, 0), department(5, 5), department(6, 7), department(7, 6), department(8, 6)},
              {{6, {user("u6", "u", 1)}}, {5, {user("u5", "u", 1)}}});
        QVERIFY(load());
        QCOMPARE(describe(*model()), QStringLiteral("3 5{u5} 6{8,u6} 7"));
    }

    // An answer of an older load changes nothing: a department list after a newer reload (held
    // until the second request arrived) and a user list after clear.
    void staleRepliesAreDropped()
    {
        auto *manager = model()->findChild<QNetworkAccessManager *>();
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        m_server->answerWhen(kDepartmentPath, {{"strKeywords", "old"}}, departmentReply({department(1, 0)}),
                             {{"holdUntil", 2}});
        m_server->answerWhen(kDepartmentPath, {{"strKeywords", "new"}}, departmentReply({department(2, 0)}));
        m_server->answerWhen(kUserListPath, {{"release", true}}, userListReply({}));
        m_server->answerWhen(kUserListPath, {}, userListReply({user("u", "u", 1)}), {{"holdUntil", 2}});
        const int usersBefore = bodiesOf(*m_server, kUserListPath).size();
        QSignalSpy status(model(), &KVOrganizationItemModel::loadStatusChanged);
        const int asked = bodiesOf(*m_server, kDepartmentPath).size();
        // The held request must reach the server first.
        m_view->setFilterKeywords(QStringLiteral("old"));
        QVERIFY(waitForRequests(*m_server, kDepartmentPath, asked + 1));
        m_view->setFilterKeywords(QStringLiteral("new"));
        QVERIFY(waitForReplies(finished, 2));
        QCOMPARE(describe(*model()), QStringLiteral("2"));
        // Department 2's user list is held: clear, then release it with a request of our own.
        QVERIFY(waitForRequests(*m_server, kUserListPath, usersBefore + 1));
        m_view->clear();
        QCOMPARE(statuses(status), (QList<int>{1, 1, 3, 1, 3}));
        QNetworkAccessManager other;
        makeAccessible(other);
        QNetworkRequest release(QUrl(m_server->baseUrl() + kUserListPath));
        release.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        std::unique_ptr<QNetworkReply> releaseReply(other.post(release, QByteArray(R"({"release":true})")));
        QVERIFY(waitForReplies(finished, 3));
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(statuses(status).size(), 5);
        QVERIFY(m_view->spinner()->isHidden());
    }

    // The online filter re-files the stored users without a request; notices update the first
    // department (key order) holding the user, remove rows and append them at the end.
    void onlineFilterAndNotices()
    {
        serve({department(1, 0), department(2, 0)},
              {{1, {user("a", "a", 1), user("b", "b", 0), user("c", "c", 1)}}, {2, {user("a", "a", 1), user("d", "d", 0)}}});
        QVERIFY(load());
        QCOMPARE(describe(*model()), QStringLiteral("1{a,b,c} 2{a,d}"));
        const int before = m_server->requests().size();
        m_view->setFilterOnline(true);
        QCOMPARE(describe(*model()), QStringLiteral("1{a,c} 2{a}"));
        QCOMPARE(m_server->requests().size(), before);

        deliver(54035, statusNotice("b", true));
        QCOMPARE(describe(*model()), QStringLiteral("1{a,c,b} 2{a}"));
        deliver(54035, statusNotice("a", false));
        QCOMPARE(describe(*model()), QStringLiteral("1{c,b} 2{a}"));
        deliver(54035, statusNotice("x", true));
        QCOMPARE(describe(*model()), QStringLiteral("1{c,b} 2{a}"));
        deliver(54035, statusNotice("c", true, "Cecilia"));
        QCOMPARE(userRow("c").data(KV_ROLE_RECORD).value<KVUserInfo>().strUserName, QStringLiteral("Cecilia"));
        m_view->setFilterOnline(false);
        QCOMPARE(describe(*model()), QStringLiteral("1{a,b,c} 2{a,d}"));

        // Before any load, a new filter value loads.
        makeView();
        serve({department(1, 0)}, {});
        QSignalSpy status(model(), &KVOrganizationItemModel::loadStatusChanged);
        m_view->setFilterOnline(true);
        QVERIFY(waitForStatus(status, KV_LOAD_DONE, 2));
        QCOMPARE(describe(*model()), QStringLiteral("1"));
    }

    // The logged-in user's entry: its name reaches the logged-in record with the token id kept;
    // showMe hides and shows its row.
    void loggedInUser()
    {
        serve({department(1, 0)}, {{1, {user("a", "a", 1), user("me", "wo", 1, "Me Renamed")}}});
        QVERIFY(load());
        QCOMPARE(KVMineInfo::instance()->userInfo().strUserName, QStringLiteral("Me Renamed"));
        QCOMPARE(KVMineInfo::instance()->userInfo().strUserTokenID, QStringLiteral("tid-me"));
        QCOMPARE(describe(*model()), QStringLiteral("1{a,me}"));
        m_view->setShowMe(false);
        QCOMPARE(describe(*model()), QStringLiteral("1{a}"));
        deliver(54035, statusNotice("me", true));
        QCOMPARE(describe(*model()), QStringLiteral("1{a}"));
        m_view->setShowMe(true);
        QCOMPARE(describe(*model()), QStringLiteral("1{a,me}"));
        QVERIFY(m_view->showMe());
    }

    // 60 users in five departments in checkable mode.
    void screenshotOfSixtyUsers()
    {
        QMap<int, QJsonArray> users;
        const QStringList names{"Chen", "Li", "Wang", "Zhao", "Liu", "Yang"};
        for (int i = 0; i < 60; ++i)
            users[1 + i / 12].append(user(QStringLiteral("u%1").arg(i), "u", i % 4 ? 1 : 0,
                                          QStringLiteral("%1 %2").arg(names.at(i % 6)).arg(i)));
        serve({department(1, 0, "Civil Division"), department(2, 1, "Registry"), department(3, 0, "Criminal Division"),
               department(4, 3, "Clerks"), department(5, 0, "Archive")},
              users);
        m_view->setCheckable(true);
        m_view->setAdded({key("u1"), key("u13")}, true);
        m_view->select({key("u2"), key("u3"), key("u12"), key("u14")}, true);
        m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QVERIFY(load());
        m_view->expand(departmentRow("1"));
        QCoreApplication::processEvents();
        QVERIFY(kvSaveScreenshot(m_view.get(), QStringLiteral("organization_item_view")));

        const QImage shot = m_view->grab().toImage();
        const QPoint origin = m_view->viewport()->mapTo(m_view.get(), QPoint(0, 0));
        const auto iconAt = [&](const QModelIndex &at, int dx) {
            const QRect row = m_view->visualRect(at);
            return QRect(origin + QPoint(row.left() + dx, row.top() + (row.height() - 16) / 2), QSize(1, 1));
        };
        QVERIFY(kvShowsBundlePicture(shot, iconAt(departmentRow("1"), -24), "Image/tongxunlu_yizhankai.png"));
        QVERIFY(kvShowsBundlePicture(shot, iconAt(departmentRow("2"), -24), "Image/tongxunlu_yishouqi.png"));
        QVERIFY(kvShowsBundlePicture(shot, iconAt(userRow("u0"), 2), "Image/tongxunlu_user_offline.png"));
        QVERIFY(kvShowsBundlePicture(shot, iconAt(userRow("u1"), 2), "Image/tongxunlu_user.png"));
        QVERIFY(!kvShowsBundlePicture(shot, iconAt(userRow("u1"), 2), "Image/tongxunlu_user_offline.png"));
        QCOMPARE(state(departmentRow("2")), int(Qt::PartiallyChecked));
    }
};

QTEST_MAIN(TstKVOrganizationItemView)
#include "tst_kvorganizationitemview.moc"
