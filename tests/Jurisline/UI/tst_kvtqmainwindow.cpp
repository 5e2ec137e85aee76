// The TQ window: page switching and the header, "Back", search results routed to the meeting page
// or the contact book, the connection-state and kick-out messages, and the version check against
// the fake server's version file with the verified update download.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVServerCfgInfo.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/KVVersionCheck.h"
#include "Jurisline/UI/DownloadUpdatePacket.h"
#include "Jurisline/UI/KVContactBookWidget.h"
#include "Jurisline/UI/KVMeetingInfoWidget.h"
#include "Jurisline/UI/KVSearchWidget.h"
#include "Jurisline/UI/KVTQMainWindow.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Finds a descendant of w by object name and type. A missing or renamed child ends the whole test
// program through qFatal, which names it, so callers use the pointer without a null check.
template <typename T> T *child(QObject *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

// Runs the event loop until something calls exit() and returns the code passed to it. The local
// guard timer ends a loop nobody else ends with -99 after boundMs, so a missing exit fails a
// comparison with 1 instead of hanging the test.
int runLoop(int boundMs)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
    guard.start(boundMs);
    return QCoreApplication::exec();
}

// The body served for /tq/setup.exe. The matching digest is computed from these same bytes, and
// the downloaded file is compared with them.
const QByteArray kInstaller("MZ-this-is-the-installer-payload");

// SHA-256 as 64 lowercase hex digits, the form the version answer carries under "sha256".
QString digestOf(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace

// The server and the temporary directory live as long as the test object, the message box driver
// for one test row, and each window only inside the test function that declares it.
class TstKVTQMainWindow : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices hands "file" addresses here instead of opening a file manager.
    void openedFolder(const QUrl &url) { m_opened.append(url.toLocalFile()); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // On Unix Qt takes its temporary directory from TMPDIR. This puts the update download into
        // m_tmp, where verifiedDownload() looks for it, so it has to be set before a window
        // downloads anything.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        kvSetIntervalScale(0.01);
        installSdkCallback();
        // Qt calls the handler by its name, so openedFolder must stay a slot that takes one QUrl.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openedFolder");
        m_server.reset(new JlFakeServer);
        QVERIFY(m_server->isRunning());
    }

    // Registered when the program is loaded, under the names other code looks them up by; a
    // variant of another type reads back as a default record.
    void recordTypesAreRegisteredByName()
    {
        for (const char *name : {"KVMeetingInfo", "KVTerminalInfo", "KVUserInfo"})
            QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
        QVERIFY(!qvariant_cast<KVUserInfo>(QVariant(QStringLiteral("x"))).isValid());
        QVERIFY(!qvariant_cast<KVMeetingInfo>(QVariant(42)).isValid());
    }

    // Qt Test runs this before every test function and every data row. The singletons and the
    // server outlive a row, so their settings and answers are cleared here.
    void init()
    {
        kvfake::Reset();
        m_opened.clear();
        m_server->setTable(QJsonObject());
        m_driver.reset(new KVMessageBoxDriver);
        KVServerCfgInfo::instance()->clear();
        KVMineInfo::instance()->clear();
        // The "matching digest" row leaves 2.0.exe behind; without this removal the "wrong digest"
        // row after it would find that file and fail.
        for (const QString &name : QDir(m_tmp.path()).entryList(QDir::Files))
            QFile::remove(m_tmp.filePath(name));
    }

    // Runs after every row, so these checks belong to each test. An answer queued for a box that
    // never appeared stays pending and fails the row, which proves that an expected question was
    // really asked.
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
        // isVisible() is true only when the ancestors are shown too, so the visibility checks
        // below need the window on screen.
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
        QPointer<QWidget> guard(detail);
        // Adding a page to a stack that already has one does not make it current; the header
        // changes only with this call.
        contactsStack->setCurrentWidget(detail);
        QVERIFY(!searchBar->isVisible() && back->isVisible());
        QCOMPARE(back->text(), QStringLiteral("Judge Li"));
        back->click();
        // No event loop runs between the click and this check, so the page has to be deleted
        // within the click itself; a deleteLater() would leave the pointer set.
        QVERIFY(guard.isNull());
        QCOMPARE(contactsStack->count(), 1);
        QVERIFY(searchBar->isVisible() && !back->isVisible());
        // On page 0 "Back" does nothing.
        QMetaObject::invokeMethod(&window, "goBack");
        // The button is hidden on page 0, so goBack was called by name. In the same thread that
        // call is direct and the count can be checked at once.
        QCOMPARE(contactsStack->count(), 1);

        meeting->click();
        QVERIFY(meetingStack->isVisible() && !contactsStack->isVisible());
        kvSaveScreenshot(&window, "kvtqmainwindow");
    }

    // "checked" names the tool button expected to be checked afterwards, empty when the record
    // must be ignored. "tab" is the expected contact book tab, with -1 where no tab is expected.
    void searchResultsRouteByRecord_data()
    {
        QTest::addColumn<QVariant>("item");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<int>("tab");
        KVMeetingInfo meeting;
        meeting.strDomainCode = QStringLiteral("d");
        meeting.strMeetingID = QStringLiteral("900");
        KVMeetingInfo noDomain;
        noDomain.strMeetingID = QStringLiteral("900");
        KVUserInfo user;
        user.strDomainCode = QStringLiteral("d");
        user.strUserID = QStringLiteral("u1");
        KVUserInfo userNoDomain;
        userNoDomain.strUserID = QStringLiteral("u1");
        KVTerminalInfo terminal;
        terminal.strDomainCode = QStringLiteral("d");
        terminal.strClientID = QStringLiteral("t1");
        QTest::newRow("meeting") << QVariant::fromValue(meeting) << "toolButtonMeeting" << -1;
        QTest::newRow("user") << QVariant::fromValue(user) << "toolButtonContacts" << 0;
        QTest::newRow("terminal") << QVariant::fromValue(terminal) << "toolButtonContacts" << 2;
        QTest::newRow("meeting without domain") << QVariant::fromValue(noDomain) << "" << -1;
        QTest::newRow("user without domain") << QVariant::fromValue(userNoDomain) << "" << -1;
        QTest::newRow("text") << QVariant(QStringLiteral("x")) << "" << -1;
    }
    void searchResultsRouteByRecord()
    {
        QFETCH(QVariant, item);
        QFETCH(QString, checked);
        QFETCH(int, tab);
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
        // Tab 1 is the expected result of no row (user gives 0, terminal gives 2), so a switch can
        // be told from a tab that was left alone.
        book->setCurrentTab(1);

        QMetaObject::invokeMethod(&window, "popupSearch");
        // The popup is searched for among the top-level widgets. The lambda returns null when
        // there is none, which the cast passes on to the check below.
        auto *search = qobject_cast<KVSearchWidget *>(
            [] { for (QWidget *w : QApplication::topLevelWidgets()) if (qobject_cast<KVSearchWidget *>(w)) return w; return static_cast<QWidget *>(nullptr); }());
        QVERIFY(search);
        QCOMPARE(search->size(), QSize(340, 500));
        // The result goes straight into the popup's model, which takes ownership of the item, so
        // no search has to run. The router sees only the record under Qt::UserRole.
        auto *row = new QStandardItem(QStringLiteral("result"));
        row->setData(item, Qt::UserRole);
        search->model()->appendRow(row);
        emit search->clicked(search->model()->index(0, 0));

        // An ignored record must leave everything as set up above: the contacts side, tab 1, the
        // extra page and no selected meeting.
        if (checked.isEmpty()) {
            QVERIFY(child<QToolButton>(&window, "toolButtonContacts")->isChecked());
            QCOMPARE(book->currentTab(), 1);
            QVERIFY(!extraGuard.isNull());
            QVERIFY(!meetingPage->selectedMeeting().isValid());
            return;
        }
        QVERIFY(child<QToolButton>(&window, checked.toLatin1().constData())->isChecked());
        if (tab < 0) {
            QCOMPARE(meetingPage->selectedMeeting().strMeetingID, QStringLiteral("900"));
        } else {
            QCOMPARE(book->currentTab(), tab);
            // Routing to the contact book has to remove the pages above it, or the result would
            // stay hidden behind the extra page.
            QVERIFY(extraGuard.isNull());
            QCOMPARE(book->currentItem().userType(), item.userType());
        }
    }

    void connectionStateAndKickOut()
    {
        KVTQMainWindow window;
        // 2 and 0 keep the loop running; -1 ends it with 1.
        kvfake::Emit(45035, 1, "{\"m_nConnectStatus\":2}");
        kvfake::Emit(45035, 2, "{\"m_nConnectStatus\":1}");
        kvfake::WaitIdle();
        // exit() has no effect before exec() is running, so the final status is sent from a zero
        // timer that fires inside the loop.
        QTimer::singleShot(0, [] { kvfake::Emit(45035, 3, "{\"m_nConnectStatus\":-1}"); });
        QCOMPARE(runLoop(10000), 1);
        int resent = 0;
        for (const auto &line : kvfake::LogLines())
            resent += QString::fromStdString(line.text).contains(QStringLiteral("resending the own media state"));
        QCOMPARE(resent, 1);

        // Being kicked out ends the loop with 1 as well, so the return code does not tell it from
        // a lost connection; the message text does.
        QTimer::singleShot(0, [] { kvfake::Emit(54021, 4, "{}"); });
        QCOMPARE(runLoop(10000), 1);
        QCOMPARE(m_driver->last().text, QStringLiteral("You are kicked out, please login again."));
        emit KVMeetingCenter::instance()->closeAllMessageBox();
    }

    // "running" is the client's own version, "answer" the version file, "filePort" selects which
    // setting holds the server address, and "asks" tells whether the update question must appear.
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
        // Compared as text, B3 would come after B29 because '3' is greater than '2'; as numbers 3
        // is less than 29. The later digits are larger in the B3 name, so they must not decide
        // either.
        QTest::newRow("B3 is not newer than B29")
            << "V100R001B29_20210207_150000" << file("V100R001B3_20210301_150000", "/tq/setup.exe") << true << false;
        QTest::newRow("B30 is newer than B29")
            << "V100R001B29_20210207_150000" << file("V100R001B30_20210301_150000", "/tq/setup.exe") << true << true;
        QTest::newRow("empty version") << "1.2.3" << file("", "/tq/setup.exe") << true << false;
        QTest::newRow("no installer") << "1.2.3" << file("1.2.4", "/tq/setup.zip") << true << false;
        QTest::newRow("equal") << "1.2.3" << file("1.2.3", "/tq/setup.exe") << true << false;
        // The same trap with dots: as text 1.9.9 comes after 1.10.0, but 9 is less than 10.
        QTest::newRow("older") << "1.10.0" << file("1.9.9", "/tq/setup.exe") << true << false;
        QTest::newRow("unknown running version") << "" << file("1.2.4", "/tq/setup.exe") << true << false;
        // The version becomes the file name of the download (2.0 gives 2.0.exe), so one with
        // slashes could point outside the directory. Its leading 2 is above 1, so only the form of
        // the name can hold the question back.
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
        // init() emptied both stores, so only the address set here can lead to the fake server.
        if (filePort) {
            KVServerCfgInfo::instance()->setParam(QStringLiteral("FILE_SERVICE_IP"), QStringLiteral("127.0.0.1"));
            KVServerCfgInfo::instance()->setParam(QStringLiteral("FILE_SERVICE_PORT"), QString::number(m_server->port()));
        } else {
            // Without a file-service port the media server's address is used as it stands.
            KVMineInfo::instance()->strQelIP = QStringLiteral("127.0.0.1:%1").arg(m_server->port());
        }
        // Requests of earlier rows may still be listed, so this row's are counted from here.
        const int seen = m_server->requests().size();
        // The click must be queued before the question can open. Rows that expect no question
        // queue nothing, since a leftover answer fails cleanup().
        if (asks)
            m_driver->clickButton(QDialogButtonBox::Cancel);
        emit KVServerCfgInfo::instance()->haveServerCfgInfo();
        // Checked straight after the emit, so the address has to be worked out within the signal's
        // handler and not later.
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
            QCOMPARE(window.newVersion(), answer.value("versionName").toString());
            // The answer has been read by now; this lets events already posted run, so that a
            // question waiting among them would be counted.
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
        // A well-formed digest of other bytes, so the row tests the comparison and not the format.
        QTest::newRow("wrong digest") << digestOf("other") << false;
        QTest::newRow("no digest") << QString() << false;
    }
    void verifiedDownload()
    {
        QFETCH(QString, digest);
        QFETCH(bool, kept);
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
        // 2.0 is newer than 1.0 and the path ends in .exe, so the question comes up in every row
        // and only the digest decides the outcome.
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
        QSignalSpy verified(panel, &DownloadUpdatePacket::downloadVerified);
        QSignalSpy failed(panel, &DownloadUpdatePacket::downloadFailed);
        m_driver->clickButtonText(QStringLiteral("Update"));
        emit KVServerCfgInfo::instance()->haveServerCfgInfo();
        // Either signal ends the wait, and exactly one may have come. The file checks below then
        // settle which outcome it was.
        QTRY_VERIFY_WITH_TIMEOUT(verified.size() + failed.size() == 1, 10000);
        const QString target = m_tmp.filePath(QStringLiteral("2.0.exe"));
        QCOMPARE(QFile::exists(target), kept);
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
        if (kept) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), kInstaller);
            // The installer is stored without the owner's execute permission, and the user is
            // shown its folder instead of having it started.
            QVERIFY(!(file.permissions() & QFileDevice::ExeUser));
            QCOMPARE(m_opened, QStringList{m_tmp.path()});
        } else {
            QVERIFY(m_opened.isEmpty());
            // init() emptied the directory, so any file here, under whatever name, would come from
            // the rejected download.
            QCOMPARE(QDir(m_tmp.path()).entryList(QDir::Files).size(), 0);
        }
        // No digest: nothing is even fetched.
        if (digest.isEmpty()) {
            // mid(seen) leaves out the earlier rows, which did fetch the installer.
            for (const auto &req : m_server->requests().mid(seen))
                QVERIFY(req.path != QStringLiteral("/tq/setup.exe"));
        }
        emit KVMeetingCenter::instance()->closeAllMessageBox();
    }

private:
    // Created with the test object, before TMPDIR is changed, and deleted with its contents when
    // that object goes.
    QTemporaryDir m_tmp;
    std::unique_ptr<JlFakeServer> m_server;
    std::unique_ptr<KVMessageBoxDriver> m_driver;
    // Local paths received by openedFolder() since the last init().
    QStringList m_opened;
};

QTEST_MAIN(TstKVTQMainWindow)
#include "tst_kvtqmainwindow.moc"
