// The TQ window: page switching and the header, "Back", search results routed to the meeting page
// or the contact book, the connection-state and server-logout messages through the fake SDK (the
// logout ends a hearing the user chairs, else leaves it), the installer's error tips, and the
// version check against the fake server's version file with the verified update download.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVServerCfgInfo.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/KVVersionCheck.h"
#include "Jurisline/QtSingleApplication.h"
#include "Jurisline/UI/app/DownloadUpdatePacket.h"
#include "Jurisline/UI/directory/KVAllItemListView.h"
#include "Jurisline/UI/directory/KVContactBookWidget.h"
#include "Jurisline/UI/meetings/KVMeetingInfoWidget.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/playback/KVPlaybackWidget.h"
#include "Jurisline/UI/directory/KVSearchWidget.h"
#include "Jurisline/UI/settings/KVSysConfigDlg.h"
#include "Jurisline/UI/app/KVTQMainWindow.h"
#include "Jurisline/UI/widgets/UIImageLineEdit.h"
#include "Jurisline/UI/widgets/UIOpacityWidget.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "tests/Jurisline/support/kvtray_host.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Finds a descendant at any depth by its object name. A missing name ends the whole program
// through qFatal instead of returning null, so callers use the result unchecked; renaming a widget
// in a form therefore stops the run with the name in the message.
template <typename T> T *child(QObject *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

// Collects the shown windows of one class, for windows the main window opens without handing out a
// pointer. Hidden ones are skipped, which lets a test tell a closed window that still exists from
// an open one. The caller does not own the pointers.
template <typename T> QList<T *> visibleTopLevels()
{
    QList<T *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w))
            if (t->isVisible())
                out << t;
    return out;
}

// Runs the application's loop and returns the code given to exit, or -99 when nothing ended it
// within boundMs. The guard timer is local, so it dies on return and cannot end a later loop.
int runLoop(int boundMs)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
    guard.start(boundMs);
    return QCoreApplication::exec();
}

// Upper bound in milliseconds for the search's waits; they return as soon as their condition
// holds, so a large value costs time only in a failing run.
const int kWaitMs = 20000;

// Served as the body of /tq/setup.exe and hashed by digestOf for the version file. Since the
// digest is computed from it, the text can change without any other edit.
const QByteArray kInstaller("MZ-this-is-the-installer-payload");

// A round of the loop that ended by the test's own marker.
const int kRoundDone = 7;

// The own user "me" of D1.
void logIn()
{
    // Id, display name and domain, in that order. init() clears the user again, so a test that
    // needs one must call this itself, with the same "me" and D1 that enterMeeting puts among the
    // participants.
    KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
}

KVMeetingUserInfo person(const char *id)
{
    KVMeetingUserInfo user;
    user.strUserID = QString::fromLatin1(id);
    user.strUserDomainCode = QStringLiteral("D1");
    return user;
}

// The own user joined in hearing 4401 of D1, chaired by chair.
void enterMeeting(const char *chair)
{
    // A reference into the shared centre, so the assignments take effect at once and last until
    // init() clears the record for the next test.
    KVMeetingInfo &m = KVMeetingCenter::instance()->meetingInfo();
    m.strDomainCode = QStringLiteral("D1");
    m.strMeetingID = QStringLiteral("4401");
    m.strMainUserID = QString::fromLatin1(chair);
    m.strMainUserDomainCode = QStringLiteral("D1");
    // Both people take part whoever chairs. With chair "me" the own user is the main user and
    // "chair" is just an attendee; with "chair" the roles are the other way round.
    m.lstJoinUser = {person("me"), person("chair")};
}

// SHA-256 as 64 lower-case hex digits, the form in which the tests put it under "sha256" in the
// version file.
QString digestOf(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace

// The tests work on process-wide singletons and one fake server, so init() has to bring them back
// to a known state before each test and each data row. Tests then set up user, hearing and server
// answers, and create the window last or just before the signal that starts the action.
class TstKVTQMainWindow : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices hands "file" addresses here instead of opening a file manager.
    void openedFolder(const QUrl &url) { m_opened.append(url.toLocalFile()); }

private slots:
    // Runs once. A failed check here keeps the test functions from running at all, so they can
    // rely on the temporary directory and the server.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // On Unix, Qt's temporary path follows TMPDIR. Pointing it at a private directory makes
        // the update land where verifiedDownload looks for it, and lets init() delete files there
        // without touching others.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        kvSetIntervalScale(0.01);
        installSdkCallback();
        // The slot is looked up by its name at run time, so renaming openedFolder without this
        // string still compiles but the opened folders are no longer recorded.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openedFolder");
        m_server.reset(new JlFakeServer);
        QVERIFY(m_server->isRunning());
    }

    // Registered when the program is loaded, under the names other code looks them up by; a
    // variant of another type reads back as a default record.
    void recordTypesAreRegisteredByName()
    {
        // Declaring a type for QVariant does not make its name known; that takes a registration at
        // run time. Without one the lookup by name gives UnknownType.
        for (const char *name : {"KVMeetingInfo", "KVTerminalInfo", "KVUserInfo"})
            QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
        // qvariant_cast returns a default-built value when the variant cannot be converted, so
        // code reading such a record can use isValid() instead of checking the variant's type.
        QVERIFY(!qvariant_cast<KVUserInfo>(QVariant(QStringLiteral("x"))).isValid());
        QVERIFY(!qvariant_cast<KVMeetingInfo>(QVariant(42)).isValid());
    }

    void init()
    {
        // serverLogoutEndsOrLeavesTheHearing reads the whole journal and connectionStates counts
        // the calls in it, so calls left from an earlier row would be added to theirs.
        kvfake::Reset();
        m_opened.clear();
        // Removes the answers set by the test before. The list of received requests is not relied
        // on to be empty: tests that count requests note its size first.
        m_server->setTable(QJsonObject());
        m_driver.reset(new KVMessageBoxDriver);
        KVServerCfgInfo::instance()->clear();
        KVMineInfo::instance()->clear();
        KVMeetingCenter::instance()->meetingInfo().clear();
        // The row "matching digest" leaves 2.0.exe behind, while the next row, "wrong digest",
        // expects an empty directory; without this step it would fail on the earlier row's file.
        for (const QString &name : QDir(m_tmp.path()).entryList(QDir::Files))
            QFile::remove(m_tmp.filePath(name));
    }

    // Fails the test if a message box opened without a prepared answer, if the driver noted a
    // failure, or if a prepared answer was never used. A test must therefore prepare an answer
    // just when a question will come.
    void cleanup()
    {
        QCOMPARE(m_driver->unanswered(), 0);
        QVERIFY2(m_driver->failures().isEmpty(), qPrintable(m_driver->failures().join(';')));
        QCOMPARE(m_driver->pendingAnswers(), 0);
        m_driver.reset();
    }

    void toolButtonsSwitchStacksAndBackPopsOnlyAboveTheFirstPage()
    {
        KVTQMainWindow window;
        // isVisible() is true only when the ancestors are shown too, so the window has to be up
        // before the pages' visibility means anything.
        window.show();
        auto *meeting = child<QToolButton>(&window, "toolButtonMeeting");
        auto *contacts = child<QToolButton>(&window, "toolButtonContacts");
        auto *meetingStack = child<QStackedWidget>(&window, "stackedWidgetMeeting");
        auto *contactsStack = child<QStackedWidget>(&window, "stackedWidgetContacts");
        auto *searchBar = child<QWidget>(&window, "widgetSearchBar");
        auto *back = child<QPushButton>(&window, "pushButtonBack");
        QVERIFY(meeting->isChecked());
        QVERIFY(meetingStack->isVisible() && !contactsStack->isVisible());
        QVERIFY(searchBar->isVisible() && !back->isVisible());

        contacts->click();
        QVERIFY(!meetingStack->isVisible() && contactsStack->isVisible());

        // A second page: the header shows "Back" with the page's title; "Back" removes it.
        auto *detail = new QWidget;
        detail->setWindowTitle(QStringLiteral("Judge Li"));
        contactsStack->addWidget(detail);
        // Turns null when the page is deleted, which tells deletion from mere removal out of the
        // stack. It is checked right after the click with no event loop in between, so "Back" has
        // to delete the page at once.
        QPointer<QWidget> guard(detail);
        // Adding a page to a stack that already has one does not make it current. The header
        // changes on this call, not on addWidget.
        contactsStack->setCurrentWidget(detail);
        QVERIFY(!searchBar->isVisible() && back->isVisible());
        QCOMPARE(back->text(), QStringLiteral("Judge Li"));
        back->click();
        QVERIFY(guard.isNull());
        QCOMPARE(contactsStack->count(), 1);
        QVERIFY(searchBar->isVisible() && !back->isVisible());
        // On page 0 "Back" does nothing.
        QMetaObject::invokeMethod(&window, "goBack");
        QCOMPARE(contactsStack->count(), 1);

        meeting->click();
        QVERIFY(meetingStack->isVisible() && !contactsStack->isVisible());
        // The tool bar shows the bundle's pictures: the head picture, meeting and contacts.
        const QImage drawn = window.grab().toImage();
        // Maps the widget's rectangle into the window's coordinates, because the grabbed image
        // covers the whole window, and compares that part with the named picture.
        const auto shows = [&](const char *name, const char *picture) {
            const auto *w = window.findChild<QWidget *>(QLatin1String(name));
            return w && kvShowsBundlePicture(drawn, QRect(w->mapTo(&window, QPoint()), w->size()), QLatin1String(picture));
        };
        QVERIFY(shows("toolButtonMeeting", "Image/caidan_huiyi.png"));
        QVERIFY(shows("toolButtonContacts", "Image/caidan_tongxunlu.png"));
        // The counter-check: the contacts button must not match the meeting picture, which shows
        // that the comparison can tell the two apart.
        QVERIFY(!shows("toolButtonContacts", "Image/caidan_huiyi.png"));
        QVERIFY(drawn.save(kvScreenshotPath("kvtqmainwindow")));
    }

    // The settings button veils the content area; the dialog shows centred on the veil after its
    // first paint, and closing it removes the veil.
    void settingsDialogOverAVeil()
    {
        KVTQMainWindow window;
        window.show();
        // The click and the global positions compared below need a window that is really on the
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(child<QPushButton>(&window, "pushButtonSetting"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(visibleTopLevels<KVSysConfigDlg>().size(), 1, 10000);
        const QList<UIOpacityWidget *> veils = visibleTopLevels<UIOpacityWidget>();
        QCOMPARE(veils.size(), 1);
        // Both the veil and the dialog delete themselves on closing. QPointers make that visible
        // at the end, where plain pointers would dangle.
        QPointer<UIOpacityWidget> veil = veils.first();
        QPointer<KVSysConfigDlg> dialog = visibleTopLevels<KVSysConfigDlg>().first();
        auto *content = child<QWidget>(&window, "widgetContent");
        // The veil is a window of its own with a geometry in screen coordinates, so the content
        // area's corner has to be mapped to the screen before the two can be compared.
        QCOMPARE(veil->geometry(), QRect(content->mapToGlobal(QPoint(0, 0)), content->size()));
        QCOMPARE(veil->colour(), QColor(QStringLiteral("gray")));
        QCOMPARE(veil->opacity(), 0.3);
        // Centres are whole pixels. A veil 401 wide from x 0 has its centre at 200, a dialog 300
        // wide placed at (401 - 300) / 2 = 50 has 199; one pixel off in each direction adds up to
        // 2.
        QVERIFY((dialog->geometry().center() - veil->geometry().center()).manhattanLength() <= 2);
        QTest::qWait(50);
        // Takes the whole screen, since window, veil and dialog are separate top-level windows and
        // grabbing one would miss the others. The short wait before it lets them paint.
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(kvScreenshotPath("kvtqmainwindow_settings")));
        dialog->close();
        QTRY_VERIFY_WITH_TIMEOUT(veil.isNull() && dialog.isNull(), 10000);
    }

    // A recorded meeting opens in the playback window over this one, which hides until the
    // playback window closes; the playback window goes with this window.
    void playbackReplacesTheWindowUntilClosed()
    {
        // Declared outside the inner block so that it outlives the main window and can show, after
        // the block, that the playback window was deleted with it.
        QPointer<KVPlaybackWidget> playback;
        {
            KVTQMainWindow window;
            window.setGeometry(40, 50, 900, 600);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QVERIFY(visibleTopLevels<KVPlaybackWidget>().isEmpty());
            KVMeetingInfo meeting;
            meeting.strMeetingID = QStringLiteral("4401");
            meeting.strMeetingName = QStringLiteral("Hearing 7");
            // Sends the page's signal directly in place of a user's choice. The connected code
            // runs within the emit, so the playback window is expected on the very next line.
            emit child<KVMeetingInfoWidget>(&window, "KVMeetingInfoWidget")->startPlaybackMeeting(meeting);
            QCOMPARE(visibleTopLevels<KVPlaybackWidget>().size(), 1);
            playback = visibleTopLevels<KVPlaybackWidget>().first();
            QCOMPARE(playback->meetingInfo().strMeetingID, QString("4401"));
            QCOMPARE(playback->geometry(), window.geometry());
            QVERIFY(!window.isVisible());

            playback->close();
            // Closing the playback window brings this one back within the same call. The playback
            // window is only hidden, not deleted: the pointer is used again below.
            QVERIFY(window.isVisible());
            QVERIFY(!playback->isVisible());
            // Opened again, the same window shows the next meeting.
            meeting.strMeetingID = QStringLiteral("4402");
            emit child<KVMeetingInfoWidget>(&window, "KVMeetingInfoWidget")->startPlaybackMeeting(meeting);
            // Comparing the whole list checks two things: exactly one playback window is shown,
            // and it is the same object as before.
            QCOMPARE(visibleTopLevels<KVPlaybackWidget>(), QList<KVPlaybackWidget *>({playback.data()}));
            QCOMPARE(playback->meetingInfo().strMeetingID, QString("4402"));
        }
        QVERIFY(playback.isNull());
    }

    // A search typed into the panel, answered by the fake server, and one row of its All list
    // clicked: a meeting, user or terminal with its domain reaches its page; one without a
    // domain, or a section title, changes nothing.
    void searchResultsRouteByRecord_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<int>("tab");
        // The last two columns are the button expected to be checked and the contact book's tab.
        // An empty button name means nothing may change; tab -1 means no tab is expected, as a
        // meeting leads to the meeting page.
        QTest::newRow("meeting") << "meeting" << "d" << 1 << "toolButtonMeeting" << -1;
        QTest::newRow("user") << "user" << "d" << 1 << "toolButtonContacts" << 0;
        QTest::newRow("terminal") << "terminal" << "d" << 1 << "toolButtonContacts" << 2;
        QTest::newRow("meeting without domain") << "meeting" << "" << 1 << "" << -1;
        QTest::newRow("user without domain") << "user" << "" << 1 << "" << -1;
        QTest::newRow("section title") << "meeting" << "d" << 0 << "" << -1;
    }
    void searchResultsRouteByRecord()
    {
        QFETCH(QString, kind);
        QFETCH(QString, domain);
        QFETCH(int, row);
        QFETCH(QString, checked);
        QFETCH(int, tab);
        KVMineInfo *mine = KVMineInfo::instance();
        mine->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("d"));
        // The URL and the address with port below lead to the same fake server, which tells the
        // services apart by the request's path.
        mine->strQelHttpUrl = m_server->baseUrl();
        mine->strWmtIP = QStringLiteral("127.0.0.1");
        mine->nWmtPort = m_server->port();
        const QJsonArray none;
        const QJsonArray meetings{QJsonObject{{"nMeetingID", 900}, {"strMeetingName", "Hearing"}, {"nStatus", 4}}};
        const QJsonArray users{QJsonObject{{"strDomainCode", domain}, {"strUserID", "u1"}, {"strUserName", "U"}}};
        const QJsonArray terminals{QJsonObject{{"strDomainCode", domain}, {"strClientID", "t1"}, {"strClientName", "T"}}};
        // A meeting's domain stands at the top level of the answer, not in the meeting's own
        // record as for users and terminals. For the row without a domain the key is left out
        // altogether.
        QJsonObject meetingAnswer{{"nResultCode", 0}, {"lstMeetingInfo", kind == "meeting" ? meetings : none}};
        if (!domain.isEmpty())
            meetingAnswer.insert("strDomainCode", domain);
        m_server->answer(QStringLiteral("/qel/httpjson/get_meeting_list"), meetingAnswer);
        // All three lists are answered with success, two of them empty. The All list then holds
        // one section: its title in row 0 and the record in row 1, which is why two rows are
        // expected below.
        m_server->answer(QStringLiteral("/wmt/httpjson/get_user_list"),
                         QJsonObject{{"nResultCode", 0}, {"userList", kind == "user" ? users : none}});
        m_server->answer(QStringLiteral("/wmt/httpjson/get_conference_client_list"),
                         QJsonObject{{"nResultCode", 0}, {"clientList", kind == "terminal" ? terminals : none}});

        KVTQMainWindow window;
        window.show();
        auto *book = window.findChild<KVContactBookWidget *>();
        auto *meetingPage = window.findChild<KVMeetingInfoWidget *>();
        auto *contactsStack = child<QStackedWidget>(&window, "stackedWidgetContacts");
        // Start on the contacts side with an extra page, so a meeting result has to switch.
        child<QToolButton>(&window, "toolButtonContacts")->click();
        auto *extra = new QWidget;
        contactsStack->addWidget(extra);
        QPointer<QWidget> extraGuard(extra);
        // No result leads to tab 1, so starting there makes a move to tab 0 or 2 visible, and a
        // tab still at 1 proves that nothing was routed.
        book->setCurrentTab(1);

        QMetaObject::invokeMethod(&window, "popupSearch");
        const QList<KVSearchWidget *> panels = visibleTopLevels<KVSearchWidget>();
        QCOMPARE(panels.size(), 1);
        KVSearchWidget *search = panels.first();
        QCOMPARE(search->size(), QSize(340, 500));
        KVAllItemListView *all = search->allView();
        // Both spies have to exist before the text is set, as setting it starts the search and a
        // signal sent earlier would be lost.
        QSignalSpy status(all->itemModel(), &KVAllItemListModel::loadStatusChanged);
        QSignalSpy clicked(search, &KVSearchWidget::clicked);
        search->searchEdit()->setText(QStringLiteral("h"));
        // Waits for the first status change, so that last() below has an entry to read. The status
        // can change several times; the test goes on once the latest value is 4.
        QVERIFY(status.wait(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(status.last().at(0).toInt() == 4, kWaitMs);
        QCOMPARE(all->itemModel()->rowCount(), 2);
        // Item views take mouse events on their viewport, and visualRect() is in the viewport's
        // coordinates, so the two fit together without mapping.
        QTest::mouseClick(all->viewport(), Qt::LeftButton, {}, all->visualRect(all->itemModel()->index(row, 0)).center());
        // A click on a title leaves the panel open and sends nothing. A click on a record closes
        // it and sends clicked once, even if the record has no domain; dropping that one is left
        // to the code behind the signal.
        QCOMPARE(search->isVisible(), row == 0);
        QCOMPARE(clicked.count(), row == 0 ? 0 : 1);

        if (checked.isEmpty()) {
            // The starting state has to be untouched: contacts side, tab 1, the extra page still
            // in the stack and no meeting selected.
            QVERIFY(child<QToolButton>(&window, "toolButtonContacts")->isChecked());
            QCOMPARE(book->currentTab(), 1);
            QVERIFY(!extraGuard.isNull());
            QVERIFY(!meetingPage->selectedMeeting().isValid());
            return;
        }
        QVERIFY(child<QToolButton>(&window, checked.toLatin1().constData())->isChecked());
        if (tab < 0) {
            // The server sent the id as the number 900; the record holds it as text.
            QCOMPARE(meetingPage->selectedMeeting().strMeetingID, QStringLiteral("900"));
        } else {
            QCOMPARE(book->currentTab(), tab);
            // A contact result returns the stack to the book and deletes the page that lay above
            // it, so the found entry is not hidden behind an old page.
            QVERIFY(extraGuard.isNull());
            // The current item is a variant, so its type id tells whether the user or the terminal
            // record was selected.
            QCOMPARE(book->currentItem().userType(),
                     kind == "user" ? qMetaTypeId<KVUserInfo>() : qMetaTypeId<KVTerminalInfo>());
        }
    }

    // Connection notices through the SDK, each row's in order within one round of the loop: the
    // round ends with 1 only when the connection is lost, and only a connection that is back
    // sends the own media state of the hearing again.
    void connectionStates_data()
    {
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("mediaReports");
        QTest::addColumn<int>("reconnected");
        QTest::newRow("back again") << QStringList({R"({"m_nConnectStatus":1})"}) << kRoundDone << 1 << 1;
        // Five notices in one round, none of which may have an effect. The text "1" is not the
        // number 1, and a bare 1 is no object to read a state from.
        QTest::newRow("reconnecting, unknown, missing, textual, not JSON")
            << QStringList({R"({"m_nConnectStatus":0})", R"({"m_nConnectStatus":2})", R"({})",
                            R"({"m_nConnectStatus":"1"})", "1"})
            << kRoundDone << 0 << 0;
        QTest::newRow("lost") << QStringList({R"({"m_nConnectStatus":-1})"}) << 1 << 0 << 0;
    }

    void connectionStates()
    {
        QFETCH(QStringList, notices);
        logIn();
        // The media state belongs to a hearing, so the own user has to be in one for the "back
        // again" row to have something to send.
        enterMeeting("chair");
        KVTQMainWindow window;
        QSignalSpy reconnected(qApp, SIGNAL(qvfConnectStatusNotify(int)));
        // Connected after the window, so it hears each notice after the window did; a lost
        // connection has ended the round before this timer can fire.
        QTimer done;
        done.setSingleShot(true);
        done.setInterval(1);
        connect(&done, &QTimer::timeout, [] { QCoreApplication::exit(kRoundDone); });
        int delivered = 0;
        // The timer is the connection's context object, so the connection ends with it and the
        // captured local variables are not used after the test. In the five-notice row the timer
        // starts at the fifth notice, and the round ends with kRoundDone.
        connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, &done, [&](int type) {
            if (type == 45035 && ++delivered == notices.size())
                done.start();
        });
        // Sent from inside the running loop, because an exit() called before exec() has no effect
        // and the "lost" row would then run until the guard's -99.
        QTimer::singleShot(0, [&] {
            for (int i = 0; i < notices.size(); ++i)
                kvfake::Emit(45035, i + 1, notices.at(i).toStdString());
        });
        QTEST(runLoop(10000), "exitCode");
        QCOMPARE(delivered, notices.size());
        int reports = 0;
        // A media report is recognised by 55238 as the call's first argument; other network
        // messages are not counted. The comparison adds 1 or 0.
        for (const kvfake::Call &call : kvfake::CallsNamed("SendNetworkMessage"))
            reports += QString::fromStdString(call.args).startsWith(QStringLiteral("55238,"));
        QTEST(reports, "mediaReports");
        QTEST(int(reconnected.size()), "reconnected");
        if (!reconnected.isEmpty())
            QCOMPARE(reconnected[0][0].toInt(), 1);
    }

    // A real tray: the window's connection notices show as the application's balloons.
    void connectionNoticesShowAsTrayBalloons()
    {
        KVTrayHost tray;
        // Where no tray can be started the test is skipped with the reason, not failed, as that
        // says nothing about the window.
        if (!tray.start())
            QSKIP(qPrintable(tray.reason()));
        auto *app = static_cast<QtSingleApplication *>(qApp);
        // The icon has no geometry until the tray has taken it in, so this waits for that before
        // any notice is sent.
        QTRY_VERIFY_WITH_TIMEOUT(!app->trayIcon()->geometry().isEmpty(), 10000);
        KVTQMainWindow window;
        kvfake::Emit(45035, 1, R"({"m_nConnectStatus":0})");
        QTRY_COMPARE_WITH_TIMEOUT(KVTrayHost::balloons(), QStringList({"Information|Reconnecting to server..."}), 10000);
        // State 0 can be sent directly since it leaves the loop alone. State -1 ends the round, so
        // it has to be sent while runLoop is running.
        QTimer::singleShot(0, [] { kvfake::Emit(45035, 2, R"({"m_nConnectStatus":-1})"); });
        QCOMPARE(runLoop(10000), 1);
        QTRY_COMPARE_WITH_TIMEOUT(
            KVTrayHost::balloons(),
            QStringList({"Information|Disconnect, Please check netwrok or remote server close."}), 10000);
        KVTrayHost::closeBalloons();
    }

    // The server logs the user out: a hearing the user chairs ends for everybody, one the user
    // only attends is left, and the round ends with 1 under the notice.
    void serverLogoutEndsOrLeavesTheHearing_data()
    {
        QTest::addColumn<QString>("chair");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("while chairing") << "me" << QStringList({"StopMeeting"});
        QTest::newRow("while another chairs") << "chair" << QStringList({"QuitMeeting"});
        QTest::newRow("outside any hearing") << QString() << QStringList();
    }

    void serverLogoutEndsOrLeavesTheHearing()
    {
        QFETCH(QString, chair);
        logIn();
        if (!chair.isEmpty())
            enterMeeting(chair.toLatin1().constData());
        KVTQMainWindow window;
        QTimer::singleShot(0, [] { kvfake::Emit(54021, 4, "{}"); });
        QCOMPARE(runLoop(10000), 1);
        QStringList calls;
        // Keeps the two hearing calls in their order and ignores the rest. Comparing the full list
        // also proves that the other call was not made: chairing gives StopMeeting alone,
        // attending QuitMeeting alone.
        for (const kvfake::Call &call : kvfake::Journal()) {
            const QString name = QString::fromStdString(call.name);
            if (name == QLatin1String("StopMeeting") || name == QLatin1String("QuitMeeting"))
                calls << name;
        }
        QTEST(calls, "calls");
        QVERIFY(!KVMeetingCenter::instance()->meetingInfo().isValid());
        const KVMessageBoxDriver::Record tip = m_driver->last();
        QCOMPARE(tip.title, QStringLiteral("Tip"));
        QCOMPARE(tip.text, QStringLiteral("You are kicked out, please login again."));
        QCOMPARE(tip.timeout, 5000);
        QCOMPARE(tip.position, int(KVMessageBox::BottomRight));
        // The tip does not hold up the code and is still open here; closing it keeps it out of the
        // next test.
        emit KVMeetingCenter::instance()->closeAllMessageBox();
    }

    // Each installer failure has its own tip.
    void installErrorsShowTheirTip_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        // The texts are compared exactly, so the missing full stop after the read and unknown
        // errors counts too.
        QTest::newRow("start") << int(QProcess::FailedToStart) << "Install process start failed.";
        QTest::newRow("crash") << int(QProcess::Crashed) << "Install process crashed.";
        QTest::newRow("time-out") << int(QProcess::Timedout) << "Install process time out.";
        QTest::newRow("read") << int(QProcess::ReadError) << "Install process read error";
        QTest::newRow("write") << int(QProcess::WriteError) << "Install process write error.";
        QTest::newRow("unknown") << int(QProcess::UnknownError) << "Install process unknown error";
    }

    void installErrorsShowTheirTip()
    {
        QFETCH(int, error);
        KVTQMainWindow window;
        // Calls the slot by name and at once, so the tip is recorded when the next line reads it.
        // The argument's type name has to match the slot's signature; otherwise invokeMethod
        // returns false and the check fails.
        QVERIFY(QMetaObject::invokeMethod(&window, "installError", Qt::DirectConnection,
                                          Q_ARG(QProcess::ProcessError, QProcess::ProcessError(error))));
        QCOMPARE(m_driver->records().size(), 1);
        QCOMPARE(m_driver->last().title, QStringLiteral("Tip"));
        QTEST(m_driver->last().text, "text");
        QCOMPARE(m_driver->last().timeout, 5000);
        emit KVMeetingCenter::instance()->closeAllMessageBox();
    }

    void versionCheck_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("filePort");
        QTest::addColumn<bool>("asks");
        const QString digest = digestOf(kInstaller);
        auto file = [&](const QString &name, const QString &path) {
            return QJsonObject{{"versionName", name}, {"path", path}, {"sha256", digest}};
        };
        QTest::newRow("newer with installer") << "1.2.3" << file("1.2.4", "/tq/setup.exe") << true << true;
        QTest::newRow("newer, media server address") << "1.2.3" << file("1.2.4", "/tq/setup.exe") << false << true;
        // The build number decides, compared as a number: 3 is less than 29 although "3" sorts
        // after "2" as text, and the later date in the name does not outweigh it.
        QTest::newRow("B3 is not newer than B29")
            << "V100R001B29_20210207_150000" << file("V100R001B3_20210301_150000", "/tq/setup.exe") << true << false;
        QTest::newRow("B30 is newer than B29")
            << "V100R001B29_20210207_150000" << file("V100R001B30_20210301_150000", "/tq/setup.exe") << true << true;
        // Compared as plain characters, a small v sorts after a capital V and would pass for a
        // newer version.
        QTest::newRow("differing only in case is not newer")
            << "V100R001B29_20210207_150000" << file("v100R001B29_20210207_150000", "/tq/setup.exe") << true << false;
        QTest::newRow("empty version") << "1.2.3" << file("", "/tq/setup.exe") << true << false;
        // The version is newer, but without an .exe to fetch there is nothing to offer.
        QTest::newRow("no installer") << "1.2.3" << file("1.2.4", "/tq/setup.zip") << true << false;
        QTest::newRow("equal") << "1.2.3" << file("1.2.3", "/tq/setup.exe") << true << false;
        // Again numbers, not text: 10 is greater than 9, so 1.9.9 is older than 1.10.0.
        QTest::newRow("older") << "1.10.0" << file("1.9.9", "/tq/setup.exe") << true << false;
        QTest::newRow("unknown running version") << "" << file("1.2.4", "/tq/setup.exe") << true << false;
        // The version name becomes the name of the downloaded file, as 2.0.exe in
        // verifiedDownload. One with slashes would lead out of the directory, so it is not offered
        // although it begins with a higher number.
        QTest::newRow("version naming a path") << "1.2.3" << file("2/../../x", "/tq/setup.exe") << true << false;
    }
    void versionCheck()
    {
        QFETCH(QString, running);
        QFETCH(QJsonObject, answer);
        QFETCH(bool, filePort);
        QFETCH(bool, asks);
        QCoreApplication::setApplicationVersion(running);
        m_server->answer(QStringLiteral("/tq/pc.version"), answer);
        KVTQMainWindow window;
        QVERIFY(window.noUpdate());
        if (filePort) {
            KVServerCfgInfo::instance()->setParam(QStringLiteral("FILE_SERVICE_IP"), QStringLiteral("127.0.0.1"));
            KVServerCfgInfo::instance()->setParam(QStringLiteral("FILE_SERVICE_PORT"), QString::number(m_server->port()));
        } else {
            // Without a file-service port the media server's address is used as it stands.
            KVMineInfo::instance()->strQelIP = QStringLiteral("127.0.0.1:%1").arg(m_server->port());
        }
        const int seen = m_server->requests().size();
        // The answer is prepared before the check starts, because the box can open at any time
        // after that. Cancel keeps a download from starting; in the rows without a question an
        // unused answer would fail cleanup().
        if (asks)
            m_driver->clickButton(QDialogButtonBox::Cancel);
        // Stands for the arrival of the server's configuration. The version address is built
        // within the emit, so the parameters above have to be set first.
        emit KVServerCfgInfo::instance()->haveServerCfgInfo();
        QCOMPARE(window.versionUrl(), m_server->baseUrl() + QStringLiteral("/tq/pc.version"));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), seen + 1, 10000);
        if (asks) {
            QTRY_VERIFY_WITH_TIMEOUT(!window.noUpdate(), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(m_driver->records().size(), 1, 10000);
            QCOMPARE(m_driver->last().text, QStringLiteral("Updated Version Detected!\n Do you want to UPDATE?"));
            QCOMPARE(m_driver->last().buttons.value(0), QStringLiteral("Update"));
        } else {
            // Let the answer arrive, then nothing must have asked.
            // The answer's path is appended to the base when the answer has been read.
            QTRY_VERIFY_WITH_TIMEOUT(window.downloadUrl().endsWith(answer.value("path").toString()), 10000);
            // The version is stored even when it is refused, so this shows that the answer was
            // read and the missing question is a decision, not a lost reply.
            QCOMPARE(window.newVersion(), answer.value("versionName").toString());
            // Gives a question that was only queued after the answer the chance to open before the
            // count is checked.
            QCoreApplication::processEvents();
            QCOMPARE(m_driver->records().size(), 0);
            QVERIFY(window.noUpdate());
        }
        QCOMPARE(m_server->requests().at(seen).method, QStringLiteral("GET"));
    }

    void verifiedDownload_data()
    {
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("kept");
        QTest::newRow("matching digest") << digestOf(kInstaller) << true;
        // A well-formed digest of other bytes, so the file is fetched in full and refused on
        // comparison.
        QTest::newRow("wrong digest") << digestOf("other") << false;
        QTest::newRow("no digest") << QString() << false;
    }
    void verifiedDownload()
    {
        QFETCH(QString, digest);
        QFETCH(bool, kept);
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
        QJsonObject answer{{"versionName", "2.0"}, {"path", "/tq/setup.exe"}};
        if (!digest.isEmpty())
            answer.insert("sha256", digest);
        m_server->answer(QStringLiteral("/tq/pc.version"), answer);
        m_server->answer(QStringLiteral("/tq/setup.exe"), QString::fromLatin1(kInstaller));
        KVServerCfgInfo::instance()->setParam(QStringLiteral("FILE_SERVICE_IP"), QStringLiteral("127.0.0.1"));
        KVServerCfgInfo::instance()->setParam(QStringLiteral("FILE_SERVICE_PORT"), QString::number(m_server->port()));
        const int seen = m_server->requests().size();
        KVTQMainWindow window;
        auto *panel = window.findChild<DownloadUpdatePacket *>();
        // The spies are set up before the configuration signal, as the whole chain from the check
        // to the download starts with it.
        QSignalSpy verified(panel, &DownloadUpdatePacket::downloadVerified);
        QSignalSpy failed(panel, &DownloadUpdatePacket::downloadFailed);
        m_driver->clickButtonText(QStringLiteral("Update"));
        emit KVServerCfgInfo::instance()->haveServerCfgInfo();
        // Exactly one outcome is expected. The row without a digest also ends in downloadFailed,
        // although it fetches no installer.
        QTRY_VERIFY_WITH_TIMEOUT(verified.size() + failed.size() == 1, 10000);
        // Temporary directory, version name and .exe make up the target. The .part name checked
        // below must be gone after success and after failure alike.
        const QString target = m_tmp.filePath(QStringLiteral("2.0.exe"));
        QCOMPARE(QFile::exists(target), kept);
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
        if (kept) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), kInstaller);
            // The installer is kept without execute permission, and its folder is opened once
            // through the handler set in initTestCase().
            QVERIFY(!(file.permissions() & QFileDevice::ExeUser));
            QCOMPARE(m_opened, QStringList{m_tmp.path()});
        } else {
            QVERIFY(m_opened.isEmpty());
            QCOMPARE(QDir(m_tmp.path()).entryList(QDir::Files).size(), 0);
        }
        // No digest: nothing is even fetched.
        if (digest.isEmpty()) {
            for (const auto &req : m_server->requests().mid(seen))
                QVERIFY(req.path != QStringLiteral("/tq/setup.exe"));
        }
        emit KVMeetingCenter::instance()->closeAllMessageBox();
    }

private:
    QTemporaryDir m_tmp;
    std::unique_ptr<JlFakeServer> m_server;
    std::unique_ptr<KVMessageBoxDriver> m_driver;
    // Local paths passed to openedFolder, in order; emptied by init().
    QStringList m_opened;
};

int main(int argc, char **argv)
{
    // Tests close their last visible window while the program has to go on. With the default
    // setting that could end a loop with code 0, which none of the tests expects.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The window's notices and the reconnect signal go through this class, and a test casts qApp
    // to it, so a plain QApplication as made by QTEST_MAIN would not do.
    QtSingleApplication app(argc, argv);
    kvShowSourceTexts(); // behaviour is checked against the forms' own texts
    TstKVTQMainWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_kvtqmainwindow.moc"
