// The search panel's three lists against the python3 fake server (which records every request
// and answers pages by their body) and the fake SDK, offscreen:
// - the meeting list: page sizes from the height, the last page completed on a resize, merges of
//   overlapping pages (no meeting twice), the next page asked once while in flight, a late page
//   of an old filter dropped, the SDK pushes as one table, deletion gated by the status mask;
// - the all-item list: sections under their titles, the three requests one after another, a
//   failed answer that does not stop the queue, a new search during a queue, title rows that
//   cannot be chosen;
// - the contact list: the online filter at reply time, status notices, check states, the order
//   of the current-row signals.
// QAbstractItemModelTester watches every model.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/UI/directory/KVAllItemListView.h"
#include "Jurisline/UI/directory/KVContactListView.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/meetings/KVMeetingListView.h"
#include "tests/Jurisline/support/kvdirectory_fixture.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QAbstractItemModelTester>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollBar>
#include <QtTest>

#include <memory>

using namespace kvdir;

namespace {

// Path under which the fake server is given meeting answers and under which its recorded requests
// are picked out again, so both sides of a check use the same string.
const QString kMeetingPath = QStringLiteral("/qel/httpjson/get_meeting_list");

// Builds one meeting record with a fixed start time, so records made here differ only by id,
// status and name. An empty name becomes "Hearing <id>", e.g. meeting(7) is "Hearing 7" with
// status 4.
QJsonObject meeting(int id, int status = 4, const QString &name = QString())
{
    return QJsonObject{{"nMeetingID", id},
                       {"strMeetingName", name.isEmpty() ? QStringLiteral("Hearing %1").arg(id) : name},
                       {"strStartTime", "2026-12-16 09:00:00"},
                       {"nStatus", status}};
}

// Meetings first..last (inclusive) as one page answer.
QJsonObject meetingPage(int first, int last, int code = 0)
{
    QJsonArray list;
    for (int id = first; id <= last; ++id)
        list.append(meeting(id));
    // The records go into the answer even when code is not 0. A test that sends a refused page can
    // therefore tell that the result code is what keeps the rows out, not an empty list.
    // nTotalSize is the length of this page alone, not a total over several pages.
    return QJsonObject{{"nResultCode", code},
                       {"strResultDescribe", code ? "refused" : "OK"},
                       {"strDomainCode", kDomain},
                       {"nTotalSize", list.size()},
                       {"lstMeetingInfo", list}};
}

// For answers whose records are out of order, repeated or carry extra fields, which meetingPage()
// with its unbroken run of ids cannot express. It has no nTotalSize.
QJsonObject meetingList(const QJsonArray &list)
{
    return QJsonObject{{"nResultCode", 0}, {"strResultDescribe", "OK"}, {"strDomainCode", kDomain}, {"lstMeetingInfo", list}};
}

QJsonObject terminalReply(const QJsonArray &terminals, int code = 0)
{
    return QJsonObject{{"nResultCode", code}, {"strResultDescribe", code ? "refused" : "OK"}, {"clientList", terminals}};
}

QJsonObject terminal(const QString &id, int status)
{
    return QJsonObject{{"strDomainCode", kDomain}, {"strClientID", id}, {"strClientName", "Room " + id}, {"nStatus", status}};
}

// Reads the ids in row order through the record role. A row holding another type gives a default
// record, so it shows up as an entry without a meeting's id instead of being skipped, and the
// comparison still sees the number of rows.
QStringList meetingIds(const QAbstractItemModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.index(r, 0).data(KV_ROLE_RECORD).value<KVMeetingInfo>().strMeetingID;
    return out;
}

QStringList userIds(const QAbstractItemModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.index(r, 0).data(KV_ROLE_RECORD).value<KVUserInfo>().strUserID;
    return out;
}

// The rows of the all-item list: a title as itself, a record as its kind and id.
QStringList allRows(const QAbstractItemModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        // The kind is told by the exact type id of the variant, so a record is not mistaken for a
        // title. Whatever is none of the three record types is taken as a title and written as its
        // text, e.g. "Meeting", "m1", "m2".
        const QVariant v = model.index(r, 0).data(KV_ROLE_RECORD);
        if (v.userType() == qMetaTypeId<KVMeetingInfo>())
            out << "m" + v.value<KVMeetingInfo>().strMeetingID;
        else if (v.userType() == qMetaTypeId<KVUserInfo>())
            out << "u:" + v.value<KVUserInfo>().strUserID;
        else if (v.userType() == qMetaTypeId<KVTerminalInfo>())
            out << "t:" + v.value<KVTerminalInfo>().strClientID;
        else
            out << v.toString();
    }
    return out;
}

// The pages the server was asked, as "page/size".
QStringList pagesAsked(const JlFakeServer &server)
{
    // Covers every recorded request for the meeting path, in the order bodiesOf() gives them, and
    // not just those of one view. Callers therefore compare the tail or filter by page.
    QStringList out;
    for (const QJsonObject &body : bodiesOf(server, kMeetingPath))
        out << QStringLiteral("%1/%2").arg(body.value("nPage").toInt()).arg(body.value("nSize").toInt());
    return out;
}

// An SDK answer to a call of the list, with the call's sequence number.
void answerSdk(long type, long seq, const QByteArray &json)
{
    // The spy must exist before Emit, or a datagram delivered at once would be missed. WaitIdle
    // lets the fake finish, then the QTRY macro runs the event loop until the dispatch centre has
    // signalled the datagram. A number the list did not send also passes here, since only the
    // delivery is awaited, not an effect.
    QSignalSpy handled(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
    kvfake::Emit(type, seq, json.toStdString());
    kvfake::WaitIdle();
    QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), kWaitMs);
}

QStringList callsOf(const char *name)
{
    QStringList out;
    // Drops the text up to the first comma of the recorded arguments and keeps the rest, so
    // "x,D1,9,1" is compared as "D1,9,1". The sequence number is read from the call itself where a
    // test needs it.
    for (const kvfake::Call &call : kvfake::CallsNamed(name))
        out << QString::fromStdString(call.args).section(',', 1);
    return out;
}

// A substring match over the recorded log lines, so a test can give the fixed part of a message
// without its variable tail.
bool logged(const QString &text)
{
    for (const auto &line : kvfake::LogLines()) {
        if (QString::fromStdString(line.text).contains(text))
            return true;
    }
    return false;
}

QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Requests of the manager still unanswered.
int unanswered(QNetworkAccessManager *manager)
{
    // Looks at the replies that are children of the manager and adds 1 for each still running. A
    // finished reply that has not been deleted yet is still a child but counts as 0.
    int n = 0;
    for (QNetworkReply *reply : manager->findChildren<QNetworkReply *>())
        n += reply->isRunning();
    return n;
}

} // namespace

// One server lives for the whole class, while the fake SDK, the login and the table of answers are
// set anew before each test. Tests that count requests take the count beforehand and compare the
// difference or the tail, so they do not depend on what ran earlier. Qt Test runs the private
// slots in the order they are declared and feeds each slot from its "_data" partner, if it has
// one.
class TstKVSearchLists : public QObject {
    Q_OBJECT
    std::unique_ptr<JlFakeServer> m_server;

    // Points the list address in the shared KVMineInfo singleton at the fake server. The singleton
    // outlives a single test, so init() calls this again each time and no test inherits a changed
    // login.
    void login()
    {
        loginAt(*m_server);
        KVMineInfo::instance()->strQelHttpUrl = m_server->baseUrl();
    }

    // A meeting list of the height, shown, watched by the model tester.
    struct MeetingList {
        // Declared before the tester on purpose: members are destroyed in reverse order, so the
        // tester goes while the view and the model it watches still exist.
        std::unique_ptr<KVMeetingListView> view;
        std::unique_ptr<QAbstractItemModelTester> tester;
        KVMeetingListModel *model() const { return view->meetingModel(); }
    };
    MeetingList makeMeetingList(int height)
    {
        MeetingList list;
        list.view.reset(new KVMeetingListView);
        list.view->resize(300, height);
        list.view->show();
        // Handles the pending show and resize events now, so that the page size is settled and
        // requests caused by showing the view fall before the counts a test takes.
        QCoreApplication::processEvents();
        list.tester.reset(
            new QAbstractItemModelTester(list.model(), QAbstractItemModelTester::FailureReportingMode::QtTest));
        return list;
    }

    // Connects the spy before running act, so a status emitted while act is still running is
    // counted too. The signal is named by its string form because the model comes as a plain
    // QObject: the meeting and the contact model both pass through here.
    static bool waitStatus(QObject *model, int status, const std::function<void()> &act)
    {
        QSignalSpy spy(model, SIGNAL(loadStatusChanged(int)));
        act();
        return waitForStatus(spy, status);
    }

private slots:
    void initTestCase()
    {
        installSdkCallback();
        // QSignalSpy on QNetworkAccessManager::finished stores the signal's argument in a
        // QVariant, which needs this pointer type registered with the meta-type system.
        qRegisterMetaType<QNetworkReply *>();
        m_server.reset(new JlFakeServer);
        QVERIFY(m_server->isRunning());
    }

    void init()
    {
        // Clears what the fake SDK recorded for the test before. The callback installed once in
        // initTestCase() has to survive this, because it is not installed again.
        kvfake::Reset();
        login();
        // An empty table takes away the answers of the previous test, so each test must state
        // those it relies on.
        m_server->setTable(QJsonObject());
    }

    void cleanupTestCase() { m_server.reset(); }

    // ---- meeting list ----

    void pageSizeFollowsTheHeight_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("size");
        // A meeting row is 90 pixels high and the page size is the height divided by it, rounded
        // up: 450 / 90 = 5, while 451 needs a sixth row that is only partly visible. Heights of 0
        // and 40 both give 1, since a page of no rows would ask for nothing.
        QTest::newRow("five rows exactly") << 450 << 5;
        QTest::newRow("a pixel more") << 451 << 6;
        QTest::newRow("no height") << 0 << 1;
        QTest::newRow("lower than a row") << 40 << 1;
    }
    void pageSizeFollowsTheHeight()
    {
        QFETCH(int, height);
        m_server->answer(kMeetingPath, meetingPage(1, 2));
        MeetingList list = makeMeetingList(height);
        // Counted after the view is shown, so the check below sees just the request that reload()
        // sends.
        const int before = bodiesOf(*m_server, kMeetingPath).size();
        QVERIFY(waitStatus(list.model(), KV_LOAD_DONE, [&] { list.view->reload(); }));
        const QList<QJsonObject> bodies = bodiesOf(*m_server, kMeetingPath);
        QCOMPARE(bodies.size(), before + 1);
        QTEST(bodies.last().value("nSize").toInt(), "size");
        QCOMPARE(bodies.last().value("nPage").toInt(), 1);
        const QJsonObject &body = bodies.last();
        QCOMPARE(body.value("strUserID").toString(), QStringLiteral("me"));
        QCOMPARE(body.value("nReverse").toInt(), 2);
        // With no such filter set, the two fields must be left out of the body altogether, not
        // sent with a default value.
        QVERIFY(!body.contains("nMode") && !body.contains("nRecordStatus"));
        QCOMPARE(m_server->requests().last().header("Content-Type"), kListContentType);
        QCOMPARE(m_server->requests().last().header("X-Token"), kToken);
    }

    // 7 rows at page size 5; a resize to 6 asks page 2 of 6, whose answer overlaps the rows
    // listed (and repeats the first meeting, which sits before the page): replaced where they
    // stand, the rest appended, no meeting twice.
    void resizeCompletesTheLastPageAndMergesWithoutDuplicates()
    {
        m_server->answerWhen(kMeetingPath, {{"nPage", 1}, {"nSize", 5}}, meetingPage(1, 5));
        m_server->answerWhen(kMeetingPath, {{"nPage", 2}, {"nSize", 5}}, meetingPage(6, 7));
        // The answer to page 2 of size 6: meeting 7 under a new name, meeting 1 from far above the
        // page, then 8 to 12. Of these seven records two are already listed and five are new, so 7
        // rows grow to 7 + 5 = 12.
        QJsonArray overlap{meeting(7, 1, "Hearing 7 moved"), meeting(1, 4, "Hearing 1 again")};
        for (int id = 8; id <= 12; ++id)
            overlap.append(meeting(id));
        m_server->answerWhen(kMeetingPath, {{"nPage", 2}, {"nSize", 6}}, meetingList(overlap));
        MeetingList list = makeMeetingList(450);
        QVERIFY(waitStatus(list.model(), KV_LOAD_DONE, [&] { list.view->reload(); }));
        // Asking page 2 adds to the rows of page 1 instead of replacing them: 5 + 2 = 7. The last
        // page is then incomplete, which is the state the resize has to deal with.
        QVERIFY(waitStatus(list.model(), KV_LOAD_DONE, [&] { list.model()->reload(2); }));
        QCOMPARE(list.model()->rowCount(), 7);

        QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);
        // 540 / 90 = 6 rows a page. The 7 rows listed hold one full page of 6 and one row more, so
        // page 2 is the one to complete, and it starts at row 6, where meeting 7 stands.
        QVERIFY(waitStatus(list.model(), KV_LOAD_DONE, [&] { list.view->resize(300, 540); }));
        QCOMPARE(pagesAsked(*m_server).mid(pagesAsked(*m_server).size() - 3),
                 (QStringList{"1/5", "2/5", "2/6"}));
        QCOMPARE(meetingIds(*list.model()),
                 (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
        QCOMPARE(list.view->meetingAt(6).strMeetingName, QStringLiteral("Hearing 7 moved"));
        QCOMPARE(list.view->meetingAt(0).strMeetingName, QStringLiteral("Hearing 1 again"));
        // One change for meeting 7 and one for meeting 1. The five new meetings must arrive as
        // inserted rows, and rows the answer does not name must not be reported as changed.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(list.view->rowOfMeeting(list.view->meetingAt(11)), 11);
    }

    // 10 rows of page size 5: the end of the scroll asks page 3, once while it is on its way.
    void scrollToTheEndAsksTheNextPageOnce()
    {
        m_server->answerWhen(kMeetingPath, {{"nPage", 1}}, meetingPage(1, 5));
        m_server->answerWhen(kMeetingPath, {{"nPage", 2}}, meetingPage(6, 10));
        // The answer to page 3 is held until the path /release is requested, so the test decides
        // how long the page stays on its way.
        m_server->answerWhen(kMeetingPath, {{"nPage", 3}}, meetingPage(11, 12), {{"after", "/release"}});
        MeetingList list = makeMeetingList(450);
        QVERIFY(waitStatus(list.model(), KV_LOAD_DONE, [&] { list.view->reload(); }));
        QVERIFY(waitStatus(list.model(), KV_LOAD_DONE, [&] { list.model()->reload(2); }));
        QCOMPARE(list.model()->rowCount(), 10);

        QSignalSpy status(list.model(), &KVMeetingListModel::loadStatusChanged);
        QScrollBar *bar = list.view->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // Reaches the end twice with the top in between. The event loop does not run between these
        // calls, so the second arrival surely finds page 3 still unanswered, and a single "sent"
        // status proves that it was not asked again.
        bar->setValue(bar->maximum());
        bar->setValue(0);
        bar->setValue(bar->maximum());
        QCOMPARE(statuses(status), QList<int>{KV_LOAD_SENT});
        // The release goes through a manager of its own, so it does not mix with the traffic of
        // the list. The reply is declared after its manager and so is deleted first; the other way
        // round the manager would delete its child and the unique_ptr would delete it again.
        QNetworkAccessManager release;
        makeAccessible(release);
        std::unique_ptr<QNetworkReply> released(release.get(QNetworkRequest(QUrl(m_server->baseUrl() + "/release"))));
        QVERIFY(waitForStatus(status, KV_LOAD_DONE));
        QCOMPARE(pagesAsked(*m_server).filter(QRegularExpression("^3/")), QStringList{"3/5"});
        QCOMPARE(list.model()->rowCount(), 12);
    }

    // A filter change while a page is on its way: the late answer is dropped.
    void filterChangeDropsTheLatePage()
    {
        // The answer for "old" is held back so that the request for "new" is made while it is
        // still pending.
        m_server->answerWhen(kMeetingPath, {{"strMeetingKeywords", "old"}}, meetingPage(1, 3), {{"holdUntil", 2}});
        m_server->answerWhen(kMeetingPath, {{"strMeetingKeywords", "new"}}, meetingPage(50, 51));
        MeetingList list = makeMeetingList(450);
        auto *manager = list.model()->findChild<QNetworkAccessManager *>();
        // Watches the manager and not the model's status, since a dropped answer need not show in
        // the status. Two finished replies mean that the late one is over as well, and only then
        // does the comparison of the rows prove anything.
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        const int asked = bodiesOf(*m_server, kMeetingPath).size();
        list.view->setFilterKeywords(QStringLiteral("old"));
        // The filter must not change before the server has the first request, or there would be no
        // page on its way to drop.
        QVERIFY(waitForRequests(*m_server, kMeetingPath, asked + 1));
        list.view->setFilterKeywords(QStringLiteral("new"));
        QVERIFY(waitForReplies(finished, 2));
        QCOMPARE(meetingIds(*list.model()), (QStringList{"50", "51"}));
    }

    void pushes_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("infoAsked");
        // Shape of the 54405 push. It names the meeting and its status but carries no participants
        // and no speaker.
        const auto invite = [](int id, int status) {
            return compact({{"strMeetingDomainCode", kDomain}, {"nMeetingID", id}, {"strMeetingName", "Pushed"},
                            {"nMeetingStatus", status}});
        };
        const auto state = [](int id, int status) {
            return compact({{"strMeetingDomainCode", kDomain}, {"nMeetingID", id}, {"strMeetingName", "Pushed"},
                            {"nMeetingStatus", status}, {"nMeetingMuteStatus", 0}});
        };
        // Shape of the 54487 answer: a result code and the meeting's key, without a status or a
        // name. Whether the meeting belongs in the list is therefore decided by bit 4 of the mask
        // alone, and its data has to be fetched with GetMeetingInfo.
        const auto reserved = [](int id, int code) {
            return compact({{"nResultCode", code}, {"strMeetingDomainCode", kDomain}, {"nMeetingID", id}});
        };
        // The list holds meetings 1 and 2 before each push.
        QTest::newRow("mask 0: invitation adds nothing") << 0 << 54405 << invite(9, 1) << QStringList{"1", "2"} << QStringList{};
        QTest::newRow("mask 0: status adds nothing") << 0 << 54447 << state(9, 1) << QStringList{"1", "2"} << QStringList{};
        QTest::newRow("mask 0: status removes the row") << 0 << 54447 << state(2, 1) << QStringList{"1"} << QStringList{};
        // A status is inside the mask when the two share a bit. Here 1 & 2 = 0, so the listed
        // meeting 1 goes; below, 5 & 1 = 1 lets meeting 9 in.
        QTest::newRow("status outside the mask removes") << 1 << 54447 << state(1, 2) << QStringList{"2"} << QStringList{};
        QTest::newRow("status inside, unlisted: top") << 5 << 54447 << state(9, 1) << QStringList{"9", "1", "2"}
                                                      << QStringList{"D1,9,1"};
        // A listed meeting whose status stays inside keeps its row, and the full record is not
        // fetched; that is done for a row newly put at the top.
        QTest::newRow("status inside, listed: in place") << 5 << 54447 << state(2, 1) << QStringList{"1", "2"} << QStringList{};
        QTest::newRow("invitation inside, unlisted: top") << 4 << 54405 << invite(9, 4) << QStringList{"9", "1", "2"}
                                                          << QStringList{"D1,9,1"};
        QTest::newRow("invitation outside the mask") << 4 << 54405 << invite(9, 1) << QStringList{"1", "2"} << QStringList{};
        QTest::newRow("booked, mask with 4") << 4 << 54487 << reserved(9, 0) << QStringList{"9", "1", "2"}
                                             << QStringList{"D1,9,1"};
        // Unlike a status push, a booking asks for the full record even when the meeting is
        // listed, since the answer itself brings no new data. The row keeps its place.
        QTest::newRow("booked again, listed") << 4 << 54487 << reserved(2, 0) << QStringList{"1", "2"}
                                              << QStringList{"D1,2,1"};
        QTest::newRow("booked, mask without 4") << 3 << 54487 << reserved(9, 0) << QStringList{"1", "2"} << QStringList{};
        QTest::newRow("booking failed") << 4 << 54487 << reserved(9, 5) << QStringList{"1", "2"} << QStringList{};
    }
    void pushes()
    {
        QFETCH(int, mask);
        QFETCH(int, type);
        QFETCH(QByteArray, json);
        // Both meetings come with status 4 whatever the mask, and they are listed even under masks
        // 0, 1 and 3. An answer is thus shown as the server gave it; only the pushes are weighed
        // against the mask.
        m_server->answer(kMeetingPath, meetingPage(1, 2));
        MeetingList list = makeMeetingList(450);
        QVERIFY(waitStatus(list.model(), KV_LOAD_DONE, [&] { list.view->setFilterStatus(mask); }));
        QCOMPARE(list.view->filterStatus(), mask);
        // Forgets the calls made while loading, so that infoAsked holds only what the push itself
        // caused.
        kvfake::Reset();
        deliver(type, json);
        QTEST(meetingIds(*list.model()), "rows");
        QTEST(callsOf("GetMeetingInfo"), "infoAsked");
    }

    // An invitation for a listed meeting takes the base fields anew (those it does not carry
    // back to their defaults) and keeps the participants; the full record's answer replaces the
    // row; answers of numbers the list did not send change nothing.
    void invitationResetsTheBaseAndInfoAnswersReplaceTheRow()
    {
        m_server->answer(kMeetingPath, meetingList({QJsonObject{{"nMeetingID", 7},
                                                                {"strMeetingName", "Hearing 7"},
                                                                {"nStatus", 1},
                                                                {"strKeynoteSpeakerUserID", "judge"},
                                                                {"strDesktopSharerUserID", "clerk"},
                                                                {"listUser", QJsonArray{QJsonObject{
                                                                                 {"strUserDomainCode", kDomain},
                                                                                 {"strUserID", "judge"},
                                                                                 {"nJoinStatus", 2}}}}}}));
        MeetingList list = makeMeetingList(450);
        // Mask 5 contains status 1 of the meeting (5 & 1 = 1), so the invitation below updates the
        // row instead of being ignored.
        QVERIFY(waitStatus(list.model(), KV_LOAD_DONE, [&] { list.view->setFilterStatus(5); }));
        QCOMPARE(list.view->meetingAt(0).lstJoinUser.size(), 1);
        QSignalSpy current(list.view.get(), &KVMeetingListView::currentDataChanged);
        list.view->setCurrentRow(0);
        QCOMPARE(callsOf("GetMeetingInfo"), QStringList{"D1,7,1"});
        // The list matches an SDK answer to its question by this sequence number; the answers
        // below are sent with it or with a number off by 100.
        const long infoSeq = kvfake::CallsNamed("GetMeetingInfo").front().seq;

        deliver(54405, compact({{"strMeetingDomainCode", kDomain}, {"nMeetingID", 7}, {"strMeetingName", "Renamed"},
                                {"nMeetingStatus", 1}}));
        KVMeetingInfo row = list.view->meetingAt(0);
        QCOMPARE(row.strMeetingName, QStringLiteral("Renamed"));
        // The invitation has no field for the speaker or the sharer, so "judge" and "clerk" must
        // not survive from the old row. The participant list is the exception and still holds its
        // one user.
        QCOMPARE(row.strKeynoteSpeakerUserID, QString());
        QCOMPARE(row.strDesktopSharerUserID, QString());
        QCOMPARE(row.lstJoinUser.size(), 1);
        // Counted since before the row was made current: one signal over the choice of the row and
        // the invitation together. The full record below adds the second, while the answer with
        // the foreign number adds none.
        QCOMPARE(current.count(), 1);

        const QByteArray info = compact({{"nResultCode", 0}, {"strDomainCode", kDomain}, {"nMeetingID", 7},
                                         {"strMeetingName", "Full record"}, {"nStatus", 1}});
        answerSdk(54455, infoSeq + 100, info);
        QCOMPARE(list.view->meetingAt(0).strMeetingName, QStringLiteral("Renamed"));
        answerSdk(54455, infoSeq, info);
        row = list.view->meetingAt(0);
        QCOMPARE(row.strMeetingName, QStringLiteral("Full record"));
        // The full record replaces the row as a whole. It names no participants, so the one the
        // invitation had kept is gone now.
        QCOMPARE(row.lstJoinUser.size(), 0);
        QCOMPARE(current.count(), 2);
        // Answered once: the same number again changes nothing.
        answerSdk(54455, infoSeq, compact({{"nResultCode", 0}, {"strDomainCode", kDomain}, {"nMeetingID", 7},
                                           {"strMeetingName", "Again"}}));
        QCOMPARE(list.view->meetingAt(0).strMeetingName, QStringLiteral("Full record"));
    }

    void deleteOnlyWithTheReservedBit_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("reserved bit, deleted") << 4 << 0 << QStringList{"1"};
        // 12 is 8 + 4, so it still contains the reserved bit, and the bit is tested by itself
        // instead of comparing the whole mask with 4. Mask 3 is 1 + 2 and lacks it.
        QTest::newRow("reserved bit, refused: removed all the same") << 12 << 9 << QStringList{"1"};
        QTest::newRow("no reserved bit") << 3 << 0 << QStringList{"1", "2"};
    }
    void deleteOnlyWithTheReservedBit()
    {
        QFETCH(int, mask);
        QFETCH(int, result);
        m_server->answer(kMeetingPath, meetingPage(1, 2));
        MeetingList list = makeMeetingList(450);
        QVERIFY(waitStatus(list.model(), KV_LOAD_DONE, [&] { list.view->setFilterStatus(mask); }));
        list.view->deleteMeeting(list.view->meetingAt(1));
        const std::vector<kvfake::Call> calls = kvfake::CallsNamed("DelMeetingInfo");
        QCOMPARE(int(calls.size()), (mask & 4) ? 1 : 0);
        if (!calls.empty()) {
            QCOMPARE(callsOf("DelMeetingInfo"), QStringList{"D1,2"});
            QCOMPARE(list.model()->rowCount(), 2); // until the answer
            // A success under another number must not delete the row. Had the list ignored the
            // number, the row count below would already be 1.
            answerSdk(54459, calls.front().seq + 1, compact({{"nResultCode", 0}}));
            QCOMPARE(list.model()->rowCount(), 2);
            answerSdk(54459, calls.front().seq, compact({{"nResultCode", result}, {"strResultDescribe", "busy"}}));
            // The text "busy" is sent with success as well as with refusal, so the log line has to
            // depend on the result code and not on the text being there.
            QCOMPARE(logged("Del meeting info error: busy"), result != 0);
        }
        QTEST(meetingIds(*list.model()), "rows");
    }

    // ---- all-item list ----

    // Two meetings, no users, three terminals: 7 rows under two titles; every request goes out
    // only once the one before is answered; titles cannot be chosen.
    void sectionsOneRequestAfterAnother()
    {
        m_server->answer(kMeetingPath, meetingPage(1, 2));
        // An empty section gets no title: "Contacts" is missing from the rows expected below,
        // although the user request is sent and answered.
        m_server->answer(kUserListPath, userListReply({}));
        m_server->answer(kTerminalPath, terminalReply({terminal("t1", 1), terminal("t2", 0), terminal("t3", 1)}));
        KVAllItemListView view;
        QAbstractItemModelTester tester(view.itemModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        view.resize(340, 600);
        view.show();
        auto *manager = view.itemModel()->findChild<QNetworkAccessManager *>();
        int mostInFlight = 0;
        // When a reply finishes it no longer counts as running, so at most the next request of the
        // queue can be seen here. Sending all three at once would show 2 at the first answer.
        connect(manager, &QNetworkAccessManager::finished, this,
                [&] { mostInFlight = std::max(mostInFlight, unanswered(manager)); });
        const int before = m_server->requests().size();
        QSignalSpy status(view.itemModel(), &KVAllItemListModel::loadStatusChanged);
        view.setFilterKeywords(QStringLiteral("court"));
        QVERIFY(waitForStatus(status, KV_LOAD_QUEUE_DONE));
        // One status for each of the three requests as it is sent and a single closing one. The
        // answers in between are not reported one by one.
        QCOMPARE(statuses(status), (QList<int>{1, 1, 1, 4}));
        QVERIFY(mostInFlight <= 1);
        QCOMPARE(allRows(*view.itemModel()), (QStringList{"Meeting", "m1", "m2", "Terminal", "t:t1", "t:t2", "t:t3"}));
        const QVector<JlRecordedRequest> requests = m_server->requests().mid(before);
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests.at(0).path, kMeetingPath);
        QCOMPARE(requests.at(1).path, kUserListPath);
        QCOMPARE(requests.at(2).path, kTerminalPath);
        const QJsonObject meetings = QJsonDocument::fromJson(requests.at(0).body).object();
        // 15 is 1 + 2 + 4 + 8, so the search covers the meetings of all four status bits instead
        // of being narrowed like the filtered meeting list.
        QCOMPARE(meetings.value("nStatus").toInt(), 15);
        QCOMPARE(meetings.value("strMeetingKeywords").toString(), QStringLiteral("court"));
        QVERIFY(!meetings.contains("nPage") || meetings.value("nPage").toInt() == 0);

        // A title is neither selectable nor current, and its double click is swallowed.
        QSignalSpy doubles(&view, &QAbstractItemView::doubleClicked);
        // Row 3 is the "Terminal" title, after the title in row 0 and the two meetings. The rows
        // add up to 30 + 2 * 90 + 30 + 3 * 44 = 372 pixels, less than the 600 of the view, so both
        // click points are visible without scrolling.
        const QPoint title = view.visualRect(view.itemModel()->index(3, 0)).center();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, title);
        QVERIFY(view.currentIndex().row() != 3);
        QVERIFY(view.selectionModel()->selectedIndexes().isEmpty());
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, title);
        QCOMPARE(doubles.count(), 0);
        // The same clicks on the record right below the title do choose the row and do report the
        // double click, which shows that the silence before came from the title and not from the
        // way the clicks are made.
        const QPoint terminalRow = view.visualRect(view.itemModel()->index(4, 0)).center();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, terminalRow);
        QCOMPARE(view.currentIndex().row(), 4);
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, terminalRow);
        QCOMPARE(doubles.count(), 1);
        QCOMPARE(view.itemAt(1).value<KVMeetingInfo>().strMeetingID, QStringLiteral("1"));
        QCOMPARE(view.sizeHintForRow(1), 90);
        QCOMPARE(view.sizeHintForRow(4), 44);
        QCOMPARE(view.sizeHintForRow(0), 30);
    }

    // A failed meeting answer is logged and the user and terminal requests follow.
    void failedAnswerDoesNotStopTheQueue()
    {
        // Result code 7 with two meetings in the body: they must not be listed, although they
        // could be read.
        m_server->answer(kMeetingPath, meetingPage(1, 2, 7));
        m_server->answer(kUserListPath, userListReply({user("u1", "a", 1)}));
        // The second kind of failure, an HTTP error whose body is no usable list. As the terminals
        // come last, the queue must still report its end after it.
        m_server->answer(kTerminalPath, QJsonValue(QStringLiteral("not json")), 500);
        KVAllItemListView view;
        QSignalSpy status(view.itemModel(), &KVAllItemListModel::loadStatusChanged);
        view.setFilterKeywords(QStringLiteral("x"));
        QVERIFY(waitForStatus(status, KV_LOAD_QUEUE_DONE));
        QCOMPARE(allRows(*view.itemModel()), (QStringList{"Contacts", "u:u1"}));
        QVERIFY(logged("Meeting list get error: refused"));
        QVERIFY(logged("Terminal list get http error"));
    }

    // With the tests' interval scale (a transfer limit of 300 ms before), a live server whose
    // answers come half a second late, as on a loaded machine, still fills every section: the
    // limit is for a dead peer, not a slow one.
    void lateAnswersOfALiveServerFillTheSearch()
    {
        m_server->answerWhen(kMeetingPath, {}, meetingPage(1, 1), {{"delay", 0.5}});
        m_server->answerWhen(kUserListPath, {}, userListReply({user("u1", "a", 1)}), {{"delay", 0.5}});
        m_server->answer(kTerminalPath, terminalReply({terminal("t1", 1)}));
        kvSetIntervalScale(0.01);
        KVAllItemListView view;
        QSignalSpy status(view.itemModel(), &KVAllItemListModel::loadStatusChanged);
        view.setFilterKeywords(QStringLiteral("late"));
        // The result is kept and checked only after the scale is back at 1.0. QVERIFY returns from
        // the test on failure, and the short intervals would then stay in force for the tests that
        // follow.
        const bool done = waitForStatus(status, KV_LOAD_QUEUE_DONE);
        kvSetIntervalScale(1.0);
        QVERIFY(done);
        QCOMPARE(allRows(*view.itemModel()), (QStringList{"Meeting", "m1", "Contacts", "u:u1", "Terminal", "t:t1"}));
    }

    // A new search while the old one's first answer is held: every request of the new search
    // goes out once, the old answer sends nothing, one 4 ends it.
    void newSearchDuringTheQueue()
    {
        m_server->answerWhen(kMeetingPath, {{"strMeetingKeywords", "old"}}, meetingPage(1, 1), {{"holdUntil", 2}});
        m_server->answerWhen(kMeetingPath, {{"strMeetingKeywords", "new"}}, meetingPage(5, 5));
        m_server->answer(kUserListPath, userListReply({user("u1", "a", 1)}));
        m_server->answer(kTerminalPath, terminalReply({terminal("t1", 1)}));
        KVAllItemListView view;
        QAbstractItemModelTester tester(view.itemModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto *manager = view.itemModel()->findChild<QNetworkAccessManager *>();
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        QSignalSpy status(view.itemModel(), &KVAllItemListModel::loadStatusChanged);
        const int before = m_server->requests().size();
        view.setFilterKeywords(QStringLiteral("old"));
        QVERIFY(waitForRequests(*m_server, kMeetingPath, bodiesOf(*m_server, kMeetingPath).size()));
        // The new search may start only once the server has recorded the old request; otherwise
        // the two searches would not overlap.
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requests().size() > before, kWaitMs);
        view.setFilterKeywords(QStringLiteral("new"));
        // Four replies: the old meeting request, then meetings, users and terminals of the new
        // search. Waiting for all of them makes sure that the old answer had its chance to send
        // something before the paths are counted.
        QVERIFY(waitForReplies(finished, 4));
        QCoreApplication::processEvents();
        QCOMPARE(unanswered(manager), 0);
        QStringList paths;
        for (const JlRecordedRequest &r : m_server->requests().mid(before))
            paths << r.path;
        QCOMPARE(paths.count(kMeetingPath), 2);
        QCOMPARE(paths.count(kUserListPath), 1);
        QCOMPARE(paths.count(kTerminalPath), 1);
        QCOMPARE(statuses(status).count(KV_LOAD_QUEUE_DONE), 1);
        QCOMPARE(allRows(*view.itemModel()), (QStringList{"Meeting", "m5", "Contacts", "u:u1", "Terminal", "t:t1"}));
    }

    // ---- contact list ----

    // The filter applies to the answer; notices append a user come online at the end and take
    // one gone offline away; switching the filter asks the server again.
    void contactsOnlineFilterAndNotices()
    {
        // The statuses are 1, 0 and 4. The online filter keeps u1 and u3 and drops u2, so any
        // status but 0 counts as online here, not just 1.
        m_server->answer(kUserListPath, userListReply({user("u1", "a", 1), user("u2", "b", 0), user("u3", "c", 4)}));
        KVContactListView view;
        QAbstractItemModelTester tester(view.contactModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        KVContactListModel *model = view.contactModel();
        QVERIFY(waitStatus(model, KV_LOAD_DONE, [&] { view.setFilterKeywords(QString()); }));
        QCOMPARE(userIds(*model), (QStringList{"u1", "u2", "u3"}));
        const int asked = bodiesOf(*m_server, kUserListPath).size();
        QVERIFY(waitStatus(model, KV_LOAD_DONE, [&] { view.setFilterOnline(true); }));
        // The server returns the same three users under either filter. The request is made again,
        // yet the narrowing to two rows happens in the list when the answer arrives.
        QCOMPARE(bodiesOf(*m_server, kUserListPath).size(), asked + 1);
        QCOMPARE(bodiesOf(*m_server, kUserListPath).last().value("nPage").toInt(), -1);
        QCOMPARE(userIds(*model), (QStringList{"u1", "u3"}));

        deliver(54035, statusNotice("u2", true, "User Two"));
        QCOMPARE(userIds(*model), (QStringList{"u1", "u3", "u2"}));
        // The user was filtered out when the answer came, so name and token id of the new row come
        // from the notice.
        QCOMPARE(view.userAt(2).strUserName, QStringLiteral("User Two"));
        QCOMPARE(view.userAt(2).strUserTokenID, QStringLiteral("tid-u2"));
        deliver(54035, statusNotice("u1", false));
        QCOMPARE(userIds(*model), (QStringList{"u3", "u2"}));
        // Going offline is ignored for a user who is not listed: no row is added or removed.
        deliver(54035, statusNotice("u9", false));
        QCOMPARE(userIds(*model), (QStringList{"u3", "u2"}));
        // A row number past the end gives an empty record, so callers may pass one without
        // checking it first.
        QCOMPARE(view.userAt(5).strUserID, QString());
    }

    // Check states only on and off; the current row's number comes before its user.
    void contactsCheckStatesAndCurrentSignals()
    {
        m_server->answer(kUserListPath, userListReply({user("u1", "a", 1), user("u2", "b", 1)}));
        KVContactListView view;
        KVContactListModel *model = view.contactModel();
        QVERIFY(waitStatus(model, KV_LOAD_DONE, [&] { view.reload(); }));
        // Without check boxes the role has to return an invalid value; a view draws a box for any
        // valid one, even for Unchecked.
        QVERIFY(!model->index(0).data(Qt::CheckStateRole).isValid());
        view.setCheckable(true);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy checked(&view, &KVContactListView::checkedStatusChanged);
        const QModelIndex first = model->index(0);
        // The partial state is accepted, as the return value is true, but leaves the row
        // unchecked. Since that is the state it already had, neither dataChanged nor the view's
        // own signal may follow.
        QVERIFY(model->setData(first, int(Qt::PartiallyChecked), Qt::CheckStateRole));
        QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(model->setData(first, int(Qt::Unchecked), Qt::CheckStateRole));
        QCOMPARE(changed.count() + checked.count(), 0);
        QVERIFY(model->setData(first, int(Qt::Checked), Qt::CheckStateRole));
        QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(checked.count(), 1);
        QVERIFY(model->setData(first, int(Qt::Checked), Qt::CheckStateRole));
        // Still 1: setting the state a row already has succeeds without being announced again.
        QCOMPARE(checked.count(), 1);
        // Kept across a reload.
        QVERIFY(waitStatus(model, KV_LOAD_DONE, [&] { view.reload(); }));
        QCOMPARE(model->index(0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

        // Both signals write into one list, which records their order relative to each other; two
        // separate spies would only give the counts.
        QStringList order;
        connect(&view, &KVContactListView::currentRowChanged, this, [&](int row) { order << QString::number(row); });
        connect(&view, &KVContactListView::currentItemChanged, this, [&](KVUserInfo u) { order << u.strUserID; });
        view.setCurrentIndex(model->index(1));
        QCOMPARE(order, (QStringList{"1", "u2"}));
        // The record searched for holds nothing but domain and user id, so the lookup goes by this
        // key and ignores name and status. An unknown key gives -1.
        QCOMPARE(model->indexOf(KVUserInfo(KVKey(kDomain, "u2"))), 1);
        QCOMPARE(model->indexOf(KVUserInfo(KVKey(kDomain, "nobody"))), -1);
    }
};

// Supplies main() with the application object that widget tests need. The class with Q_OBJECT is
// defined in this source file and not in a header, so the moc output has to be included after it.
QTEST_MAIN(TstKVSearchLists)
#include "tst_kvsearchlists.moc"
