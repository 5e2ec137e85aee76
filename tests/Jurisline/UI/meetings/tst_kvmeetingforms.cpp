// The meeting list window and the forms it pushes on its page stack, with the real meeting
// centre, the fake SDK and the python3 fake server (the two lists answered by their status
// mask), on a private Xvfb:
// - the join form's three buttons (what the centre asks of the SDK, the capture source it takes,
//   an empty id), its leaving the stack on a successful join only while it is the page shown, a
//   preset id;
// - the create form: the description limit, the default name, tags from the picker (one a
//   contact, wrapping at the area's edge, closed only on their close square), the start handed to
//   the centre in the integration server's domain;
// - the booking form: proposals an hour ahead on the test's clock, a blank name refused, the
//   own user picked but never sent, tags reflowing after a removal, the meeting id of a change,
//   the answers 54487 of its own numbers only;
// - the window: buttons by status and host, the desktop-share right asked once and again after
//   its time-out (shrunk), a late or refused answer, the answer joining the hearing asked about;
//   recording downloads named in the download folder; a reconnection reloading the checked tab;
//   selectMeeting by status; a history list emptied by a date filter.
// Screenshots of the join form and of the window on both tabs.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVStartup.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/meetings/KVAppointMeetingWidget.h"
#include "Jurisline/UI/meetings/KVCreateMeetingWidget.h"
#include "Jurisline/UI/playback/KVDownloader.h"
#include "Jurisline/UI/meetings/KVJoinMeetingWidget.h"
#include "Jurisline/UI/meetings/KVMeetingInfoWidget.h"
#include "Jurisline/UI/meetings/KVMeetingListView.h"
#include "Jurisline/UI/widgets/UIActivityIndicator.h"
#include "Jurisline/UI/app/KVWebViewRequests.h"
#include "tests/Jurisline/support/kvdirectory_fixture.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QDateEdit>
#include <QLabel>
#include <QTimeEdit>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

namespace {

using kvdir::kWaitMs;

// Both tabs of the window load from this one path and differ only in the nStatus mask in the
// request body, so the canned answers and the request counts below go by that field.
const QString kMeetingPath = QStringLiteral("/qel/httpjson/get_meeting_list");

// A hearing of domain D1 hosted by host ("me" is the logged-in user).
QJsonObject hearing(int id, int status, const QString &host = QStringLiteral("me"))
{
    // The id also goes into the name, so hearing(4401, 1) is "Hearing 4401". The start time and
    // the two participants are the same for every hearing, so a test can tell hearings apart only
    // by id, status and host.
    return QJsonObject{{"nMeetingID", id},
                       {"strMeetingName", QStringLiteral("Hearing %1").arg(id)},
                       {"strMeetingDesc", "Civil case"},
                       {"strStartTime", "2026-12-16 09:00:00"},
                       {"nStatus", status},
                       {"strMainUserDomainCode", "D1"},
                       {"strMainUserID", host},
                       {"strMainUserName", host == "me" ? "Me" : "Other"},
                       {"listUser", QJsonArray{QJsonObject{{"strUserDomainCode", "D1"}, {"strUserID", "me"},
                                                           {"strUserName", "Me"}, {"nJoinStatus", 2}},
                                               QJsonObject{{"strUserDomainCode", "D1"}, {"strUserID", "clerk"},
                                                           {"strUserName", "Court Clerk"}, {"nJoinStatus", 0}}}}};
}

// Wraps the hearings as a successful list answer. An empty array is a valid answer too, and the
// tests use it for a tab without rows.
QJsonObject hearings(const QJsonArray &list)
{
    return QJsonObject{{"nResultCode", 0}, {"strDomainCode", "D1"}, {"lstMeetingInfo", list}};
}

// Plays an SDK answer of the given type to the request numbered seq and returns once the dispatch
// centre has passed a datagram on. Callers read seq from the recorded call, since the forms match
// answers by that number. A time-out here marks the test as failed but returns only from this
// helper.
void answerSdk(long type, long seq, const QByteArray &json)
{
    // The spy has to exist before Emit, or a datagram delivered at once would go uncounted and the
    // wait below would run out.
    QSignalSpy handled(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
    kvfake::Emit(type, seq, json.toStdString());
    kvfake::WaitIdle();
    QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), kWaitMs);
}

// Counts the list requests the server has received for one tab. The window already asks for both
// lists while it opens, so tests take a count first and compare against it later, not against a
// fixed number.
int listRequests(const JlFakeServer &server, int mask)
{
    int n = 0;
    // A body without nStatus reads as 0. The comparison adds 1 for a match and 0 otherwise.
    for (const QJsonObject &body : kvdir::bodiesOf(server, kMeetingPath))
        n += body.value("nStatus").toInt() == mask;
    return n;
}

// Gives the arguments of the latest recorded call of that name as one comma-separated string.
// Without such a call it gives a null string, so a comparison fails with a readable message and
// calls.back() is never used on an empty vector.
QString argsOf(const char *name)
{
    const std::vector<kvfake::Call> calls = kvfake::CallsNamed(name);
    return calls.empty() ? QString() : QString::fromStdString(calls.back().args);
}

} // namespace

// The tests share one fake server and the program's singletons (meeting centre, own user, video
// source), so state left by one test would reach the next. init() therefore puts them back before
// each test function and each data row, and tests that start a join also end it themselves. The
// forms are driven through their real buttons and slots; the results are read from the calls
// recorded by kvfake, from the message boxes seen by KVMessageBoxDriver and from the requests the
// server received.
class TstKVMeetingForms : public QObject {
    Q_OBJECT
    std::unique_ptr<JlFakeServer> m_server;

    // The window on a page stack, both lists loaded from the server's answers.
    struct Window {
        // The stack is the window's parent and owns it along with any form pushed later.
        // Destroying the Window struct deletes them all, so the raw pointer below is valid only
        // while the struct lives.
        std::unique_ptr<QStackedWidget> stack;
        KVMeetingInfoWidget *window = nullptr;
    };
    // Opens the window with the given rows in each tab and returns when both lists have settled.
    // Tests that count requests or watch the load status depend on this: a first load still
    // running would be taken for the reload they provoke.
    Window openWindow(const QJsonArray &current, const QJsonArray &history)
    {
        // Both answers are registered before the window is made, so that its first requests
        // already find them.
        m_server->answerWhen(kMeetingPath, {{"nStatus", KVMeetingInfoWidget::kCurrentMask}}, hearings(current));
        m_server->answerWhen(kMeetingPath, {{"nStatus", KVMeetingInfoWidget::kHistoryMask}}, hearings(history));
        Window w;
        w.stack.reset(new QStackedWidget);
        w.stack->resize(1000, 640);
        w.window = new KVMeetingInfoWidget(w.stack.get());
        w.stack->addWidget(w.window);
        w.stack->show();
        // Loaded and idle: the pages the first resizes asked are answered too.
        const auto loaded = [](KVMeetingListView *list, int rows) {
            // For an empty list this can hold before any answer has come, as there are no rows to
            // wait for. The spinner check after it is what shows that loading is over.
            QTRY_COMPARE_WITH_TIMEOUT(list->meetingModel()->rowCount(), rows, kWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(list->spinner()->isHidden(), kWaitMs);
        };
        // The two lists load independently, so each is waited for by itself.
        loaded(w.window->currentList(), current.size());
        loaded(w.window->historyList(), history.size());
        return w;
    }

private slots:
    void initTestCase()
    {
        // Shrinks the program's intervals to a hundredth before any form is made.
        // desktopShareRight waits for a real timer to run out and needs that to happen within
        // kWaitMs.
        kvSetIntervalScale(0.01);
        // The client's fonts, as the program sets them.
        kvSetApplicationFont();
        installSdkCallback();
        // Qt can carry a pointer type through queued signals, and QSignalSpy can record it, only
        // once the type is registered.
        qRegisterMetaType<QNetworkReply *>();
        m_server.reset(new JlFakeServer);
        // When initTestCase fails, QtTest runs none of the tests, so a server that did not start
        // shows up as one failure here.
        QVERIFY(m_server->isRunning());
    }

    void cleanupTestCase() { m_server.reset(); }

    // QtTest calls this before each test function and again before each data row, so a row can
    // count its SDK calls from a known start.
    void init()
    {
        kvfake::Reset();
        kvdir::loginAt(*m_server);
        m_server->setTable(QJsonObject());
        KVMineInfo *mine = KVMineInfo::instance();
        mine->strQelHttpUrl = m_server->baseUrl();
        // Differs on purpose from the hearings' domain D1. In the recorded arguments QD shows that
        // the integration server's domain was taken, and D1 that the domain came from the hearing.
        mine->strQELDomainCode = QStringLiteral("QD");
        // A camera configured: the centre joins.
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(0);
        video->setVideoSourceValue(QStringLiteral("2"));
        KVMeetingCenter *centre = KVMeetingCenter::instance();
        // The centre is one instance for the whole run. Timing out the join drops one that an
        // earlier test may have left pending, even if that test stopped halfway on a failed check.
        centre->onJoiningTimeout();
        centre->meetingInfo().clear();
        // 0 is none of the sources expected below (1, 3 and 5), so a test that finds one of those
        // knows its own click set it.
        centre->m_nCaptureSource = 0;
    }

    // Each row gives the button to press, the id to type and the capture source the centre must
    // hold afterwards.
    void joinButtonsJoinWithTheirSource_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("source");
        QTest::newRow("video") << "toolButtonVideo" << "4401" << 3;
        QTest::newRow("audio") << "toolButtonAudio" << "4402" << 1;
        QTest::newRow("desktop") << "toolButtonScreen" << "4403" << 5;
        // The form does not hold back an empty id: the join goes out with 0 in the id's place and
        // no message is shown.
        QTest::newRow("empty id still goes out") << "toolButtonVideo" << "" << 3;
    }
    void joinButtonsJoinWithTheirSource()
    {
        QFETCH(QString, button);
        QFETCH(QString, id);
        KVMessageBoxDriver driver;
        KVJoinMeetingWidget form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form, kWaitMs));
        // Types the id key by key as a user would. For the empty row this types nothing and the
        // field stays blank.
        QTest::keyClicks(form.idEdit(), id);
        // click() runs the connected slots before it returns, so the SDK call is already recorded
        // on the next line.
        form.findChild<QToolButton *>(button)->click();
        // The form knows only an id, so the domain is the integration server's: id 4401 gives
        // "QD,4401,1" and an empty one "QD,0,1".
        QCOMPARE(argsOf("SetServerMediaAddr"), QStringLiteral("QD,%1,1").arg(id.isEmpty() ? QStringLiteral("0") : id));
        QTEST(KVMeetingCenter::instance()->m_nCaptureSource, "source");
        QCOMPARE(driver.records().size(), 0);
        // The form looks alike in the rows, so one picture is enough.
        if (QTest::currentDataTag() == QByteArray("video"))
            QVERIFY(kvSaveScreenshot(&form, QStringLiteral("join_meeting_form")));
    }

    // A successful join takes the form off the stack only while it is the page shown; a failed
    // one leaves it.
    void successfulJoinLeavesTheStackOnlyWhenShown()
    {
        QStackedWidget stack;
        auto *first = new QWidget;
        stack.addWidget(first);
        // The QPointer turns null when the form is deleted, which the last check on it relies on.
        // A plain pointer would dangle there.
        QPointer<KVJoinMeetingWidget> form = new KVJoinMeetingWidget(QStringLiteral("4401"));
        stack.addWidget(form);
        QCOMPARE(form->idEdit()->text(), QStringLiteral("4401"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Meeting ID Join"));
        KVMeetingCenter *centre = KVMeetingCenter::instance();

        // With another page in front, a successful join must not remove the form, so the stack
        // still holds two pages.
        stack.setCurrentWidget(first);
        emit centre->joinMeetingReply(true);
        QCOMPARE(stack.count(), 2);
        stack.setCurrentWidget(form);
        // The form is in front now, so only the failed result keeps it on the stack. The next emit
        // differs in nothing but the result.
        emit centre->joinMeetingReply(false);
        QCOMPARE(stack.count(), 2);
        emit centre->joinMeetingReply(true);
        QCOMPARE(stack.count(), 1);
        // The form is off the stack at once but is deleted later from the event loop, so this has
        // to wait while the count above does not.
        QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), kWaitMs);

        // Without an id the field starts blank and shows its hint text instead.
        KVJoinMeetingWidget empty;
        QVERIFY(empty.idEdit()->text().isEmpty());
        QVERIFY(!empty.idEdit()->placeholderText().isEmpty());
    }
    // ---- the create form ----

    // The 71st character typed mid-text goes again, the cursor stays; the default name comes
    // back when the form is shown again with an empty name.
    void createFormDescriptionAndDefaultName()
    {
        KVCreateMeetingWidget form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form, kWaitMs));
        // The default name is built from the logged-in user's name, "Me".
        QCOMPARE(form.nameEdit()->text(), QStringLiteral("Me's conference"));
        // Exactly at the limit. The letters are all alike, so an x left in the text would show in
        // the comparison.
        const QString seventy(70, QLatin1Char('a'));
        form.descriptionEdit()->setPlainText(seventy);
        QTextCursor cursor = form.descriptionEdit()->textCursor();
        // With the cursor mid-text the test tells undoing the typed character from cutting the
        // end: cutting would leave the x at 35 and drop the last a.
        cursor.setPosition(35);
        form.descriptionEdit()->setTextCursor(cursor);
        form.descriptionEdit()->setFocus();
        QTest::keyClick(form.descriptionEdit(), Qt::Key_X);
        QCOMPARE(form.descriptionEdit()->toPlainText(), seventy);
        QCOMPARE(form.descriptionEdit()->textCursor().position(), 35);
        // Deleting must still work at the limit: 70 characters become 69.
        QTest::keyClick(form.descriptionEdit(), Qt::Key_Backspace);
        QCOMPARE(form.descriptionEdit()->toPlainText().size(), 69);

        // Clearing alone does not bring the default name back; the next show does.
        form.nameEdit()->clear();
        form.hide();
        form.show();
        QCOMPARE(form.nameEdit()->text(), QStringLiteral("Me's conference"));
    }

    // Tags from the picker's check changes: one a contact; a tag ending exactly at the area's
    // edge starts a new line; a click beside the close square keeps it, one on it removes it.
    void createFormTags()
    {
        KVCreateMeetingWidget form;
        // A fixed size keeps the first tag on the first line, so its x can be read before the area
        // is narrowed by hand.
        form.resize(900, 600);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form, kWaitMs));
        QStandardItemModel picked;
        // Plays one check change of the contact picker: an item carries the contact under UserRole
        // and its state under CheckStateRole, and the form gets the item's index.
        const auto check = [&](const QString &id, int state) {
            KVUserInfo user;
            user.strDomainCode = QStringLiteral("D1");
            user.strUserID = id;
            user.strUserName = QStringLiteral("User ") + id;
            auto *item = new QStandardItem;
            item->setData(QVariant::fromValue(user), Qt::UserRole);
            item->setData(state, Qt::CheckStateRole);
            // The item must be in the model before index() is called, as an item without a model
            // gives an invalid index and the form would read no contact. The model then owns the
            // item.
            picked.appendRow(item);
            form.checkedStatusChanged(item->index());
        };
        // Collects the tags among the area's direct children. Buttons without text are not tags
        // and are left out.
        const auto tags = [&] {
            QList<QPushButton *> out;
            for (QPushButton *b : form.participantsArea()->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly))
                if (!b->text().isEmpty())
                    out << b;
            return out;
        };
        // The second check of u1 must not add a tag, and unchecking u9, who was never picked, must
        // change nothing. One invitee and one tag remain.
        check("u1", Qt::Checked);
        check("u1", Qt::Checked);
        check("u9", Qt::Unchecked);
        QCOMPARE(form.invitees().size(), 1);
        QCOMPARE(tags().size(), 1);
        QPushButton *tag = tags().first();
        QCOMPARE(tag->text(), QStringLiteral("  User u1"));
        QCOMPARE(tag->y(), 0);

        // The first tag does not start at 0 but at x0. Later lines start at 0, as the wrap below
        // shows.
        const int x0 = tag->x();
        // The area's width set by hand: the scroll area would size it to its viewport.
        form.findChild<QScrollArea *>(QStringLiteral("scrollArea"))->setWidgetResizable(false);
        // The area now ends exactly where the tag does. With x0 at 40 and a tag 100 wide, say, a
        // width of 140 sends the tag to the next line, 32 pixels down, while 141 below keeps it on
        // the first.
        form.participantsArea()->resize(x0 + tag->width(), form.participantsArea()->height());
        form.refreshParticipants();
        QCOMPARE(tags().first()->pos(), QPoint(0, 32));
        form.participantsArea()->resize(x0 + tags().first()->width() + 1, form.participantsArea()->height());
        form.refreshParticipants();
        QCOMPARE(tags().first()->pos(), QPoint(x0, 0));

        // The tag is looked up again after refreshParticipants, because a button found before the
        // refresh may no longer be the one shown.
        tag = tags().first();
        const QPoint beside(6, 12);
        // The real pointer is moved as well, since the synthetic click goes straight to the widget
        // and leaves the pointer where it was.
        QCursor::setPos(tag->mapToGlobal(beside));
        QTest::mouseClick(tag, Qt::LeftButton, {}, beside);
        QCOMPARE(form.invitees().size(), 1);
        // 12 pixels in from the right edge and 12 down, which is inside the close square.
        const QPoint onClose(tag->width() - 12, 12);
        QCursor::setPos(tag->mapToGlobal(onClose));
        // The X server moves the pointer in its own time, so the click waits until the new
        // position can be read back.
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), tag->mapToGlobal(onClose), kWaitMs);
        QTest::mouseClick(tag, Qt::LeftButton, {}, onClose);
        QCOMPARE(form.invitees().size(), 0);
        QCOMPARE(tags().size(), 0);
    }

    // "start meeting" hands the name, the description and the invitees to the centre, which
    // takes the integration server's domain when no page request is kept; an empty name is said.
    void createFormStartsInTheIntegrationDomain()
    {
        KVMessageBoxDriver driver;
        // The centre outlives the tests and may still keep a page's request. An empty object
        // clears it, so the domain has to come from the integration server.
        KVMeetingCenter::instance()->setWebStartMeeting(QJsonObject());
        KVCreateMeetingWidget form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form, kWaitMs));
        QStandardItemModel picked;
        KVUserInfo clerk;
        clerk.strDomainCode = QStringLiteral("D1");
        clerk.strUserID = QStringLiteral("clerk");
        clerk.strUserName = QStringLiteral("Clerk");
        auto *item = new QStandardItem;
        item->setData(QVariant::fromValue(clerk), Qt::UserRole);
        item->setData(int(Qt::Checked), Qt::CheckStateRole);
        picked.appendRow(item);
        form.checkedStatusChanged(item->index());

        form.nameEdit()->clear();
        form.findChild<QPushButton *>(QStringLiteral("startMeeting"))->click();
        // The empty name is refused before anything reaches the SDK, as the missing StartMeeting
        // call below confirms.
        QCOMPARE(driver.last().text, QStringLiteral("Please enter meeting title."));
        if (driver.last().box)
            driver.last().box->close();
        QCOMPARE(int(kvfake::CallsNamed("StartMeeting").size()), 0);

        form.nameEdit()->setText(QStringLiteral("Hearing A"));
        form.descriptionEdit()->setPlainText(QStringLiteral("Civil case"));
        form.findChild<QPushButton *>(QStringLiteral("startMeeting"))->click();
        const std::vector<kvfake::Call> started = kvfake::CallsNamed("StartMeeting");
        QCOMPARE(int(started.size()), 1);
        // Splitting at commas works because neither the name nor the description contains one. The
        // first argument is left out of the comparison; the invitees are looked for in the last.
        const QStringList args = QString::fromStdString(started.back().args).split(',');
        QCOMPARE(args.mid(1, 3), (QStringList{"QD", "Hearing A", "Civil case"}));
        QVERIFY(args.last().contains("clerk"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(kvSaveScreenshot(&form, QStringLiteral("create_meeting_form")));
        // The meeting was really started in the centre, which is therefore waiting for a result.
        // Ending that here keeps the state out of the next test.
        KVMeetingCenter::instance()->onJoiningTimeout();
    }

    // ---- the booking form ----

    void bookingProposesAnHourAhead_data()
    {
        // The second row crosses midnight: 23:10 on the 16th plus an hour is 0:10 on the 17th, so
        // the date has to move along with the time.
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::newRow("22:30") << QTime(22, 30) << QDate(2026, 12, 16) << QTime(23, 30);
        QTest::newRow("23:10") << QTime(23, 10) << QDate(2026, 12, 17) << QTime(0, 10);
    }
    void bookingProposesAnHourAhead()
    {
        QFETCH(QTime, now);
        const QDateTime at(QDate(2026, 12, 16), now);
        // The test clock is needed only while the form is constructed, as the form takes its
        // proposal there. It is put back before the checks, so a failing one cannot leave a frozen
        // clock to later tests.
        kvSetClock([at] { return at; });
        KVAppointMeetingWidget form;
        kvSetClock({});
        QTEST(form.dateEdit()->date(), "date");
        QTEST(form.timeEdit()->time(), "time");
        QCOMPARE(form.windowTitle(), QStringLiteral("Create Reserved Meeting"));
    }

    // Picked: me and five others; me gets no tag and is not sent; removing the second tag
    // moves the later ones into the freed places; a blank name is refused.
    void bookingTagsAndWhatIsSent()
    {
        KVMessageBoxDriver driver;
        KVAppointMeetingWidget form;
        form.resize(900, 660);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form, kWaitMs));
        QStandardItemModel picked;
        // As in createFormTags, each call stands for one check change in the picker. The longer
        // "Participant" names make five tags too wide for a single line.
        const auto check = [&](const QString &id, int state) {
            KVUserInfo user;
            user.strDomainCode = QStringLiteral("D1");
            user.strUserID = id;
            user.strUserName = id == "me" ? QStringLiteral("Me") : QStringLiteral("Participant ") + id;
            auto *item = new QStandardItem;
            item->setData(QVariant::fromValue(user), Qt::UserRole);
            item->setData(state, Qt::CheckStateRole);
            picked.appendRow(item);
            form.checkedStatusChanged(item->index());
        };
        const auto tags = [&] {
            QList<QPushButton *> out;
            for (QPushButton *b : form.participantsArea()->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly))
                if (!b->text().isEmpty())
                    out << b;
            return out;
        };
        check("me", Qt::Checked);
        for (const char *id : {"u1", "u2", "u3", "u4", "u5"})
            check(QString::fromLatin1(id), Qt::Checked);
        // The own user counts as an invitee while picking but gets no tag, hence six invitees and
        // five tags.
        QCOMPARE(form.invitees().size(), 6);
        QList<QPushButton *> before = tags();
        QCOMPARE(before.size(), 5);
        // The positions are copied now, because removing a tag rearranges the rest and the old
        // buttons can no longer be asked.
        QList<QPoint> places;
        for (QPushButton *tag : before)
            places << tag->pos();
        // Makes sure that the reflow below has a second line to work on.
        QVERIFY(places.last().y() > 0); // five tags take two lines
        check("u2", Qt::Unchecked);
        const QList<QPushButton *> after = tags();
        QStringList shown;
        for (QPushButton *tag : after)
            shown << tag->text().trimmed();
        QCOMPARE(shown, (QStringList{"Participant u1", "Participant u3", "Participant u4", "Participant u5"}));
        QCOMPARE(after.at(0)->pos(), places.at(0));
        // u3 now stands where u2 was, while u1 before it has not moved.
        QCOMPARE(after.at(1)->pos(), places.at(1));
        // Checks the whole layout pair by pair: a tag either follows its neighbour on the same
        // line with a gap of 4 pixels, or starts a new line at x 0.
        for (int i = 1; i < after.size(); ++i) {
            const QPushButton *prev = after.at(i - 1);
            const bool sameLine = after.at(i)->y() == prev->y();
            QVERIFY(sameLine ? after.at(i)->x() == prev->x() + prev->width() + 4 : after.at(i)->x() == 0);
        }

        // Spaces and a line break are not an empty string, so this name is refused only if the
        // form looks past white space.
        form.nameEdit()->setText(QStringLiteral("  \n  "));
        form.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        QCOMPARE(driver.last().text, QStringLiteral("Meeting name cannot be empty."));
        if (driver.last().box)
            driver.last().box->close();
        QCOMPARE(int(kvfake::CallsNamed("SetPredetermineMeeting").size()), 0);

        form.nameEdit()->setText(QStringLiteral("Appeal"));
        form.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        const std::vector<kvfake::Call> sent = kvfake::CallsNamed("SetPredetermineMeeting");
        QCOMPARE(int(sent.size()), 1);
        // A new booking goes out with meeting id 0; a change carries the booked meeting's id, as
        // bookingAnswers shows with 88.
        QCOMPARE(QString::fromStdString(sent.back().args).section(',', 1, 2), QStringLiteral("QD,0"));
        QStringList invited;
        // Pressing OK has also taken the own user out of the form's list: of the six picked, u2
        // was unchecked and "me" dropped, which leaves four.
        for (const KVMeetingUserInfo &user : form.invitees())
            invited << user.strUserID;
        QCOMPARE(invited, (QStringList{"u1", "u3", "u4", "u5"}));
        QVERIFY(kvSaveScreenshot(&form, QStringLiteral("booking_form")));
    }

    void bookingAnswers_data()
    {
        // The rows vary whether the answer carries the form's own request number, its result code,
        // the message expected and whether the form closes. Only a success closes it.
        QTest::addColumn<bool>("own");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("closed");
        QTest::newRow("booked") << true << 0 << "Set pred meeting succeed." << true;
        QTest::newRow("timed out") << true << -2 << "Set pred meeting timeout." << false;
        QTest::newRow("refused") << true << 5 << "Set pred meeting failed." << false;
        // A success for some other request: it must neither show a message nor close the form,
        // though its code is 0.
        QTest::newRow("another number") << false << 0 << "" << false;
    }
    // A change sends the booked meeting's id; the answers of its own numbers count.
    void bookingAnswers()
    {
        QFETCH(bool, own);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(bool, closed);
        KVMessageBoxDriver driver;
        KVMeetingInfo booked;
        booked.strDomainCode = QStringLiteral("QD");
        booked.strMeetingID = QStringLiteral("88");
        booked.strMeetingName = QStringLiteral("Appeal");
        booked.strStartTime = QStringLiteral("2026-12-20 14:30:00");
        booked.nStatus = 4;
        QStackedWidget stack;
        // A page underneath, so that the stack count tells a closed form (1) from one still open
        // (2).
        stack.addWidget(new QWidget);
        QPointer<KVAppointMeetingWidget> form = new KVAppointMeetingWidget(booked);
        stack.addWidget(form);
        stack.setCurrentWidget(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Modify Reserved Meeting"));
        // The form takes over the booked start and proposes no hour of its own, and the unchanged
        // time goes out again in the call below.
        QCOMPARE(form->timeEdit()->time(), QTime(14, 30));
        form->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        const std::vector<kvfake::Call> sent = kvfake::CallsNamed("SetPredetermineMeeting");
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(QString::fromStdString(sent.back().args).section(',', 1, 3), QStringLiteral("QD,88,2026-12-20 14:30:00"));
        // Adding 7 gives a number this form never sent, so the answer looks like one to somebody
        // else's request.
        answerSdk(54487, own ? sent.back().seq : sent.back().seq + 7,
                  QStringLiteral(R"({"nResultCode":%1,"strResultDescribe":"no"})").arg(code).toUtf8());
        QCOMPARE(driver.records().size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(driver.last().text, message);
            if (driver.last().box)
                driver.last().box->close();
        }
        QCOMPARE(stack.count(), closed ? 1 : 2);
    }

    // ---- the meeting list window ----

    void buttonsFollowStatusAndHost_data()
    {
        // "primary" and "more" are read by QTEST straight from the row, so the test fetches only
        // the other columns. An empty sdkCall means that nothing may reach the SDK.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("more");
        QTest::addColumn<QString>("sdkCall");
        QTest::addColumn<QString>("message");
        QTest::newRow("under way") << 1 << "other" << "Join Meeting" << true << false << "SetServerMediaAddr" << "";
        QTest::newRow("booked, own") << 4 << "me" << "Start Meeting" << true << true << "SetPredetermineMeeting" << "";
        // The start button is disabled for another host's booking, yet the slot behind it refuses
        // with a message of its own as well.
        QTest::newRow("booked, another host's") << 4 << "other" << "Start Meeting" << false << true << ""
                                                << "Sorry, You have no authority to start the meeting.";
    }
    void buttonsFollowStatusAndHost()
    {
        QFETCH(int, status);
        QFETCH(QString, host);
        QFETCH(bool, enabled);
        QFETCH(QString, sdkCall);
        QFETCH(QString, message);
        KVMessageBoxDriver driver;
        Window w = openWindow({hearing(4401, status, host)}, {});
        KVMeetingInfoWidget *window = w.window;
        window->currentList()->setCurrentRow(0);
        auto *primary = window->findChild<QPushButton *>(QStringLiteral("pushButtonVideo"));
        auto *more = window->findChild<QPushButton *>(QStringLiteral("pushButtonMore"));
        QTEST(primary->text(), "primary");
        QCOMPARE(primary->isEnabled(), enabled);
        QCOMPARE(window->findChild<QPushButton *>(QStringLiteral("pushButtonDesktop"))->isEnabled(), enabled);
        // isHidden() tells whether the button itself was hidden, whatever its parents' state,
        // which isVisible() would mix in.
        QTEST(!more->isHidden(), "more");
        QCOMPARE(window->selectedMeeting().strMeetingID, QStringLiteral("4401"));
        // Forgets the calls made so far, so the counts below belong to the slot alone.
        kvfake::Reset();
        // A disabled button cannot be clicked: the slot stands for the click.
        window->videoJoinMeeting();
        if (!sdkCall.isEmpty())
            QCOMPARE(int(kvfake::CallsNamed(sdkCall.toStdString()).size()), 1);
        // Adding both calls up also proves that the other one was not made: a running hearing is
        // joined and not started, a booked one started and not joined.
        QCOMPARE(int(kvfake::CallsNamed("SetServerMediaAddr").size() + kvfake::CallsNamed("SetPredetermineMeeting").size()),
                 sdkCall.isEmpty() ? 0 : 1);
        QCOMPARE(driver.records().size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(driver.last().text, message);
            if (driver.last().box)
                driver.last().box->close();
        }
        // Another host's booking can be neither edited nor deleted. Both slots answer with a
        // message, and no delete request goes out.
        if (status == 4 && host != "me") {
            window->editMeeting();
            QCOMPARE(driver.last().text, QStringLiteral("Sorry, You have no authority to edit the meeting."));
            if (driver.last().box)
                driver.last().box->close();
            window->deleteMeeting();
            QCOMPARE(driver.last().text, QStringLiteral("Sorry, You have no authority to delete the meeting."));
            if (driver.last().box)
                driver.last().box->close();
            QCOMPARE(int(kvfake::CallsNamed("DelMeetingInfo").size()), 0);
        }
        // Rows that joined or started a meeting leave the centre waiting, so the state is cleared
        // for what follows.
        KVMeetingCenter::instance()->onJoiningTimeout();
    }

    // Two clicks ask once; after the time-out a click asks again and the late answer changes
    // nothing; an answer joins the hearing asked about though the selection moved; a refusal
    // is said.
    void desktopShareRight()
    {
        KVMessageBoxDriver driver;
        Window w = openWindow({hearing(4401, 1, "other"), hearing(4402, 1, "other")}, {});
        KVMeetingInfoWidget *window = w.window;
        window->currentList()->setCurrentRow(0);
        auto *desktop = window->findChild<QPushButton *>(QStringLiteral("pushButtonDesktop"));
        desktop->click();
        desktop->click();
        std::vector<kvfake::Call> asked = kvfake::CallsNamed("GetMeetingDesktopShareAuth");
        QCOMPARE(int(asked.size()), 1);
        // The number of the first request is kept so that its answer can be played after the
        // request has timed out.
        const long late = asked.back().seq;
        // The first argument is skipped; the others name the asking user and then the hearing,
        // here D1 and 4401.
        QCOMPARE(QString::fromStdString(asked.back().args).section(',', 1), QStringLiteral("D1,tid-me,D1,4401"));
        // The window's own timer is watched instead of a fixed sleep, so the test goes on as soon
        // as the request has really expired.
        auto *timer = window->findChild<QTimer *>(QStringLiteral("shareAuthTimer"));
        QSignalSpy timedOut(timer, &QTimer::timeout);
        QVERIFY(timedOut.wait(kWaitMs));
        desktop->click();
        asked = kvfake::CallsNamed("GetMeetingDesktopShareAuth");
        QCOMPARE(int(asked.size()), 2);
        // The second request is already out, so this success carries an outdated number and must
        // not lead to a join.
        answerSdk(55254, late, R"({"nResultCode":0})");
        QCOMPARE(int(kvfake::CallsNamed("SetServerMediaAddr").size()), 0);

        // The selection moves to 4402 while the request for 4401 is still open. The join below
        // must go to 4401, in the hearing's domain D1.
        window->currentList()->setCurrentRow(1);
        answerSdk(55254, asked.back().seq, R"({"nResultCode":0})");
        const std::vector<kvfake::Call> joined = kvfake::CallsNamed("SetServerMediaAddr");
        QCOMPARE(int(joined.size()), 1);
        QCOMPARE(QString::fromStdString(joined.back().args), QStringLiteral("D1,4401,1"));
        // The same source as the join form's desktop button sets.
        QCOMPARE(KVMeetingCenter::instance()->m_nCaptureSource, 5);
        KVMeetingCenter::instance()->onJoiningTimeout();

        // Row 1 is still selected, so this is a fresh request with a new number, and result code 3
        // refuses it.
        desktop->click();
        answerSdk(55254, kvfake::CallsNamed("GetMeetingDesktopShareAuth").back().seq, R"({"nResultCode":3})");
        QCOMPARE(driver.last().text, QStringLiteral("get share screen rights fail."));
        if (driver.last().box)
            driver.last().box->close();
    }

    void recordingsDownloadIntoTheFolder_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("file");
        // The file name is the id followed by the start of the first span and the end of the last,
        // written without separators: 05:06:07 becomes 050607 and 10:00:00 becomes 100000.
        QTest::newRow("hearing") << "4401" << "4401(20261216050607~20261216100000).mp4";
        // Only the last part of an id that looks like a path goes into the name, so the file stays
        // in the download folder.
        QTest::newRow("crafted id") << "../../x" << "x(20261216050607~20261216100000).mp4";
    }
    void recordingsDownloadIntoTheFolder()
    {
        QFETCH(QString, id);
        QFETCH(QString, file);
        // Both lists are empty: the meeting is selected from the data handed in, not from a row.
        Window w = openWindow({}, {});
        KVMeetingInfo past;
        past.strDomainCode = QStringLiteral("D1");
        past.strMeetingID = id;
        past.nStatus = 2;
        w.window->selectMeeting(past);
        QCOMPARE(w.window->selectedMeeting().strMeetingID, id);
        w.window->findChild<QPushButton *>(QStringLiteral("pushButtonDownload"))->click();
        const std::vector<kvfake::Call> asked = kvfake::CallsNamed("GetMeetingRecord");
        QCOMPARE(int(asked.size()), 1);
        const auto span = [](const char *begin, const char *end) {
            return QJsonObject{{"strStartTime", begin}, {"strEndTime", end}};
        };
        // One recording with two time spans, an hour apart. It must give a single download whose
        // name covers both.
        const QJsonObject answer{
            {"nResultCode", 0},
            {"recordUrlInfo",
             QJsonObject{{"playbackUrlInfoList",
                          QJsonArray{QJsonObject{{"nRecordID", 77},
                                                 {"strPlaybackUrl", "rtsp://x"},
                                                 {"playbackTimeInfo",
                                                  QJsonArray{span("2026-12-16 05:06:07", "2026-12-16 08:00:00"),
                                                             span("2026-12-16 09:00:00", "2026-12-16 10:00:00")}}}}}}}};
        answerSdk(423, asked.back().seq, QJsonDocument(answer).toJson(QJsonDocument::Compact));
        const QList<CDownloadInfo> tasks = w.window->downloader()->tasks();
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks.first().nRecordID, 77);
        QCOMPARE(tasks.first().strDomainCode, QStringLiteral("D1"));
        // The name and the folder are compared separately; absolutePath() on both sides keeps a
        // relative path or a different spelling of the folder from mattering.
        QCOMPARE(QFileInfo(tasks.first().strFilePath).fileName(), file);
        QCOMPARE(QFileInfo(tasks.first().strFilePath).absolutePath(), QDir(kvClientDownloadDir()).absolutePath());
        QVERIFY(w.window->downloader()->isVisible());
        // Answered once: the same number again adds nothing.
        answerSdk(423, asked.back().seq, QJsonDocument(answer).toJson(QJsonDocument::Compact));
        QCOMPARE(w.window->downloader()->tasks().size(), 1);
    }

    // A reconnection reloads the list of the checked tab only.
    void reconnectionReloadsTheCheckedTab()
    {
        Window w = openWindow({hearing(4401, 1)}, {hearing(3301, 2)});
        // Taken once both lists are idle, so any later increase comes from the reconnections.
        const int current = listRequests(*m_server, KVMeetingInfoWidget::kCurrentMask);
        const int history = listRequests(*m_server, KVMeetingInfoWidget::kHistoryMask);
        // The spies start after the first load and see only status changes caused by a reload.
        QSignalSpy runStatus(w.window->currentList()->meetingModel(), &KVMeetingListModel::loadStatusChanged);
        QSignalSpy hisStatus(w.window->historyList()->meetingModel(), &KVMeetingListModel::loadStatusChanged);
        // Plays the connection being lost and coming back while the current tab is checked. That
        // list must ask exactly once more, and the history list must not even change its status.
        kvdir::deliver(45035, R"({"m_nConnectStatus":0})");
        kvdir::deliver(45035, R"({"m_nConnectStatus":1})");
        QVERIFY(kvdir::waitForStatus(runStatus, 3));
        QCOMPARE(listRequests(*m_server, KVMeetingInfoWidget::kCurrentMask), current + 1);
        QCOMPARE(hisStatus.count(), 0);
        w.window->findChild<QPushButton *>(QStringLiteral("pushButtonHistory"))->click();
        // The history tab is checked now, so the same message reloads the other list. The count of
        // the current list must stay where it was.
        kvdir::deliver(45035, R"({"m_nConnectStatus":1})");
        QVERIFY(kvdir::waitForStatus(hisStatus, 3));
        // The history list's first show may ask one page more for its own height, depending on
        // when its layout runs; the reconnection asks one.
        const int afterHistory = listRequests(*m_server, KVMeetingInfoWidget::kHistoryMask);
        QVERIFY2(afterHistory == history + 1 || afterHistory == history + 2, qPrintable(QString::number(afterHistory - history)));
        QCOMPARE(listRequests(*m_server, KVMeetingInfoWidget::kCurrentMask), current + 1);
    }

    void selectMeetingPicksTabAndRow_data()
    {
        // A row number of -1 means that nothing is selected in that list.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<int>("runRow");
        QTest::addColumn<int>("hisRow");
        QTest::newRow("under way") << 1 << "pushButtonCurrent" << 1 << -1;
        QTest::newRow("ended") << 2 << "pushButtonHistory" << -1 << 0;
        // A status that fits neither tab's meetings falls back to the current tab without
        // selecting a row, although hearing 4401 is in both lists.
        QTest::newRow("unknown status") << 16 << "pushButtonCurrent" << -1 << -1;
    }
    void selectMeetingPicksTabAndRow()
    {
        QFETCH(int, status);
        QFETCH(QString, tab);
        // The same id stands in both lists, so only the status can decide where to look. In the
        // current list 4401 is second, so a selection stuck on the first row would be noticed.
        Window w = openWindow({hearing(4400, 4), hearing(4401, 1)}, {hearing(4401, 2)});
        KVMeetingInfo meeting;
        meeting.strDomainCode = QStringLiteral("D1");
        meeting.strMeetingID = QStringLiteral("4401");
        meeting.nStatus = status;
        w.window->selectMeeting(meeting);
        QVERIFY(w.window->findChild<QPushButton *>(tab)->isChecked());
        QTEST(w.window->currentList()->currentRow(), "runRow");
        QTEST(w.window->historyList()->currentRow(), "hisRow");
        if (status == 1)
            QVERIFY(kvSaveScreenshot(w.stack.get(), QStringLiteral("meeting_list_current")));
    }

    // A date filter that empties the history list keeps the selected meeting's panel.
    void historyEmptiedByDateFilterKeepsThePanel()
    {
        Window w = openWindow({}, {hearing(3301, 2)});
        w.window->findChild<QPushButton *>(QStringLiteral("pushButtonHistory"))->click();
        w.window->historyList()->setCurrentRow(0);
        QCOMPARE(w.window->selectedMeeting().strMeetingID, QStringLiteral("3301"));
        QVERIFY(kvSaveScreenshot(w.stack.get(), QStringLiteral("meeting_list_history")));
        // This answer is keyed by the start of the filtered span, so it applies to the filtered
        // request and not to the load that filled the list.
        m_server->answerWhen(kMeetingPath, {{"strQueryStartTime", "2026-01-01 00:00:00"}}, hearings({}));
        w.window->historyList()->setFilterDatetime(QStringLiteral("2026-01-01 00:00:00"),
                                                   QStringLiteral("2026-01-31 23:59:59"));
        // Checked without waiting: the rows are gone by the time setFilterDatetime returns.
        QCOMPARE(w.window->historyList()->meetingModel()->rowCount(), 0);
        QVERIFY(w.window->historyList()->isVisible());
        // The playback button belongs to the panel of the selected meeting, so seeing it shows
        // that the panel was kept, just as 3301 stays the selected meeting.
        QVERIFY(w.window->findChild<QPushButton *>(QStringLiteral("pushButtonPlayback"))->isVisible());
        QCOMPARE(w.window->selectedMeeting().strMeetingID, QStringLiteral("3301"));
        // The empty list shows its picture through the style sheet, so the picture's name there
        // stands for what the user sees.
        QVERIFY(w.window->historyList()->styleSheet().contains("pic_zanwuhuiyi"));
    }

    // The join-by-id button pushes the join form, preset with a running selected hearing.
    void joinByIdPushesThePresetForm()
    {
        Window w = openWindow({hearing(4401, 1)}, {});
        w.window->currentList()->setCurrentRow(0);
        w.window->findChild<QToolButton *>(QStringLiteral("toolButtonJoin"))->click();
        // The cast gives null if another page is in front, which the next check reports before the
        // form is used. The form belongs to the stack and goes with it.
        auto *form = qobject_cast<KVJoinMeetingWidget *>(w.stack->currentWidget());
        QVERIFY(form);
        QCOMPARE(form->idEdit()->text(), QStringLiteral("4401"));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file has to be included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstKVMeetingForms)
#include "tst_kvmeetingforms.moc"
