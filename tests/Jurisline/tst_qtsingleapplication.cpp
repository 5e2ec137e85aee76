// The application object under a real X server: dragging "canMove" windows, the keys the filter
// swallows, the knock of a later start raising the minimised activation window, the tray menu
// and its actions, the catalogues beside the program, the start-up names of an InitConfig.ini
// and the web-engine switches. Runs with QtSingleApplication as the application.
#include "Jurisline/KVStartup.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "Jurisline/QtSingleApplication.h"
#include "platform/localpeer/localpeer.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QWindow>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Shows which keys got past the application's filter. The handler does not call the base class, so
// a key that arrives is recorded and has no other effect.
class KeyRecorder : public QWidget {
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *e) override { keys << e->key(); }
};

// Q_OBJECT gives the subclass a meta-object and a class name of its own. Without it the object
// would report itself as a QPushButton, and the "subclass" row could not differ from the plain
// one.
class MyPushButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
};

// The cast is unchecked and holds because main() creates a QtSingleApplication before any test
// runs.
QtSingleApplication *App() { return static_cast<QtSingleApplication *>(qApp); }

}  // namespace

// All tests work on the one application object made in main(), so the activation window, the
// application's names and the environment outlast the test that set them. A test has to set up
// what it relies on instead of counting on a fresh application.
class TestQtSingleApplication : public QObject {
    Q_OBJECT
private slots:
    // The first row meets every condition for a drag; each later row breaks exactly one of them,
    // so a failure points at the condition concerned.
    void dragMovesOnlyANormalCanMoveWindowWithTheLeftButton_data()
    {
        QTest::addColumn<bool>("canMove");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("moves");
        QTest::newRow("normal, left") << true << int(Qt::WindowNoState) << int(Qt::LeftButton) << true;
        QTest::newRow("maximised") << true << int(Qt::WindowMaximized) << int(Qt::LeftButton) << false;
        QTest::newRow("full screen") << true << int(Qt::WindowFullScreen) << int(Qt::LeftButton) << false;
        QTest::newRow("right button") << true << int(Qt::WindowNoState) << int(Qt::RightButton) << false;
        QTest::newRow("no canMove") << false << int(Qt::WindowNoState) << int(Qt::LeftButton) << false;
    }
    void dragMovesOnlyANormalCanMoveWindowWithTheLeftButton()
    {
        QFETCH(bool, canMove);
        QFETCH(int, state);
        QFETCH(int, button);
        QFETCH(bool, moves);
        QWidget w(nullptr, Qt::FramelessWindowHint);
        w.setProperty("canMove", canMove);
        w.setGeometry(100, 100, 300, 200);
        w.setWindowState(Qt::WindowStates(state));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Read only after the window is exposed, since the window manager may have placed it
        // elsewhere than asked.
        const QPoint start = w.pos();
        const Qt::MouseButton b = Qt::MouseButton(button);
        const QPoint local(20, 20);
        QMouseEvent press(QEvent::MouseButtonPress, local, w.mapToGlobal(local), b, b, Qt::NoModifier);
        QApplication::sendEvent(&w, &press);
        // The target is fixed in screen coordinates before the window moves: 40 right and 30 down
        // of the pressed point, which is also the distance the window must travel.
        const QPoint to = w.mapToGlobal(local) + QPoint(40, 30);
        QMouseEvent move(QEvent::MouseMove, w.mapFromGlobal(to), to, Qt::NoButton, b, Qt::NoModifier);
        QApplication::sendEvent(&w, &move);
        // The local point is worked out again here: it is (20, 20) when the window followed the
        // mouse and (60, 50) when it stayed.
        QMouseEvent release(QEvent::MouseButtonRelease, w.mapFromGlobal(to), to, b, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &release);
        QCOMPARE(w.pos() == start + QPoint(40, 30), moves);
        if (!moves)
            QCOMPARE(w.pos(), start);
        // Holds in the refused rows too: a property that was never set reads as false.
        QVERIFY(!w.property("mousePressed").toBool());
    }

    // Three keys times one ordinary and six named windows, plus the letter, make 22 rows. Escape,
    // Return and Enter are swallowed except in the six named windows; a letter gets through
    // anywhere.
    void keysOfTheFilter_data()
    {
        QTest::addColumn<QString>("windowName");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("reaches");
        for (int key : {int(Qt::Key_Escape), int(Qt::Key_Return), int(Qt::Key_Enter)}) {
            // The key's code in hex keeps the row names distinct, for example "dialog 1000000" for
            // Escape.
            const QByteArray k = QByteArray::number(key, 16);
            QTest::newRow("dialog " + k) << QStringLiteral("AnyDialog") << key << false;
            for (const char *name : {"KVJurislineMainWindow", "KVMeetingWidget", "KVPlaybackWidget",
                                     "KVFloatMeetingcontrol", "KVMeetingCurrentUserWidget", "meetingLayout"})
                QTest::newRow(QByteArray(name) + " " + k) << QString::fromLatin1(name) << key << true;
        }
        QTest::newRow("dialog letter") << QStringLiteral("AnyDialog") << int(Qt::Key_A) << true;
    }
    void keysOfTheFilter()
    {
        QFETCH(QString, windowName);
        QFETCH(int, key);
        QFETCH(bool, reaches);
        KeyRecorder w;
        w.setObjectName(windowName);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWindow *window = w.windowHandle();
        // Qt names the native window after its widget with "Window" appended. A filter that sees
        // the key at the native window first meets this longer name, so the test pins it down.
        QCOMPARE(window->objectName(), windowName + QStringLiteral("Window"));
        // Sent to the native window and not to the widget, so the key takes the route of a real
        // key press, through Qt's window-level delivery.
        QTest::keyClick(window, Qt::Key(key));
        QCOMPARE(w.keys.contains(key), reaches);
    }

    // QDialog closes itself when Escape reaches it, so a dialog that is still visible shows that
    // the key was held back.
    void escapeDoesNotCloseAnOrdinaryDialog()
    {
        QDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
    }

    void spaceNeverPressesAPlainButton_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("pressed");
        QTest::newRow("QPushButton") << QStringLiteral("push") << false;
        QTest::newRow("QToolButton") << QStringLiteral("tool") << false;
        QTest::newRow("subclass") << QStringLiteral("sub") << true;
    }
    // A press and release of Space clicks a focused button in plain Qt, so a count of 0 means the
    // filter took the key. Only the exact classes QPushButton and QToolButton are affected; a
    // subclass keeps the usual behaviour.
    void spaceNeverPressesAPlainButton()
    {
        QFETCH(QString, kind);
        QFETCH(bool, pressed);
        QWidget top;
        QAbstractButton *button = kind == QLatin1String("push") ? static_cast<QAbstractButton *>(new QPushButton(&top))
                                  : kind == QLatin1String("tool") ? static_cast<QAbstractButton *>(new QToolButton(&top))
                                                                  : new MyPushButton(&top);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        top.activateWindow();
        button->setFocus();
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(clicked.count(), pressed ? 1 : 0);
    }

    void aKnockRaisesTheMinimisedActivationWindow()
    {
        QWidget w;
        w.setObjectName(QStringLiteral("KVJurislineMainWindow"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        App()->setActivationWidget(&w, true);
        w.setWindowState(Qt::WindowMinimized);
        QVERIFY(w.isMinimized());
        // Set up before the thread starts, so that no message can arrive uncounted.
        QSignalSpy got(App(), &QtSingleApplication::messageReceived);
        // The knock of a second start, from a thread (a process of the same identity).
        QVERIFY(!App()->peer()->isClient());
        // Read here on the main thread; the sender then builds a peer of its own from the copied
        // string and never touches the application's peer.
        const QString id = App()->peer()->applicationId();
        // A plain thread, joined: QThread's finish is signalled inside Qt, where the thread
        // sanitizer sees no ordering.
        std::atomic<bool> done{false};
        // A plain bool is enough: the thread writes it before it ends, and it is read only after
        // join().
        bool sent = false;
        std::thread t([&] {
            sent = QtLocalPeer(nullptr, id).sendMessage(QStringLiteral("Wake up!"), 5000);
            done = true;
        });
        // Waiting this way keeps the event loop running, which the application needs to take the
        // message and answer it. A join() at this point would block the loop, and the sender would
        // wait for its answer until its 5 s were over. The 10 s here leave room for that limit.
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
        // Comes before the checks because a failing QVERIFY returns at once, and destroying a
        // std::thread that was not joined ends the whole program.
        t.join();
        QVERIFY(finished);
        QVERIFY(sent);
        QTRY_COMPARE_WITH_TIMEOUT(got.count(), 1, 5000);
        QCOMPARE(got.at(0).at(0).toString(), QStringLiteral("Wake up!"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.isMinimized(), 5000);
        // The window is a local of this test, so the application must let go of it before it is
        // destroyed.
        App()->setActivationWidget(nullptr, false);
    }

    // The menu is opened from inside exec(), while a timer polls every 20 ms until it is visible,
    // notes its texts and place, and clicks the last action. That click has to end exec() with 0,
    // and the checks run after it.
    void trayContextMenuOpensAboveTheCursorAndExitEndsWithZero()
    {
        QWidget w;
        App()->setActivationWidget(&w, false);
        QCursor::setPos(600, 600);
        QSignalSpy stopped(KVMeetingCenter::instance(), &KVMeetingCenter::stopMeetingReply);
        QSignalSpy channels(KVSpeechTranscriberManager::instance(), &KVSpeechTranscriberManager::channelStopped);
        QStringList texts;
        QRect geometry;
        QTimer::singleShot(0, App(), [] { App()->onActivateWindow(QSystemTrayIcon::Context); });
        QTimer pick;
        QObject::connect(&pick, &QTimer::timeout, [&] {
            QMenu *menu = App()->trayMenu();
            if (!menu || !menu->isVisible())
                return;
            // Stopped before the click, so that a later tick cannot click a second time.
            pick.stop();
            for (QAction *a : menu->actions())
                texts << a->text();
            geometry = menu->geometry();
            kvSaveScreenshot(menu, QStringLiteral("tray_menu"));
            QAction *exit = menu->actions().last();
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(exit).center());
        });
        pick.start(20);
        // A way out when the menu never appears: after 20 s exec() returns 99 and the comparison
        // with 0 fails instead of the test hanging.
        QTimer::singleShot(20000, App(), [] { QCoreApplication::exit(99); });
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(texts, QStringList({QCoreApplication::translate("QtSingleApplication", "show"),
                                     QCoreApplication::translate("QtSingleApplication", "exit")}));
        QCOMPARE(geometry.left(), 600);
        // The bottom edge must lie between 588 and 602, so the menu stands above the cursor at y =
        // 600 with a little play for its frame.
        QVERIFY2(geometry.bottom() <= 600 + 2 && geometry.bottom() >= 600 - 12,
                 qPrintable(QStringLiteral("menu at %1,%2 %3x%4").arg(geometry.x()).arg(geometry.y()).arg(geometry.width()).arg(geometry.height())));
        // Exit has to announce the end of the meeting once and stop the transcriber's channel
        // once, the latter with a null pointer as its argument.
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(channels.count(), 1);
        QCOMPARE(channels.at(0).at(0).value<void *>(), nullptr);
    }

    void trayShowDoubleClickAndTriggerRaiseTheWindow_data()
    {
        QTest::addColumn<int>("reason");
        QTest::newRow("show") << int(QSystemTrayIcon::Context);
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick);
        QTest::newRow("trigger") << int(QSystemTrayIcon::Trigger);
    }
    // The three reasons must end alike: normalMeeting once and the window no longer minimised.
    // Only the "show" row goes through the menu, where the timer clicks the first action; in the
    // other two the call does the work directly.
    void trayShowDoubleClickAndTriggerRaiseTheWindow()
    {
        QFETCH(int, reason);
        QWidget w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.setWindowState(Qt::WindowMinimized);
        App()->setActivationWidget(&w, false);
        QSignalSpy normal(KVMeetingCenter::instance(), &KVMeetingCenter::normalMeeting);
        QTimer pick;
        QObject::connect(&pick, &QTimer::timeout, [&] {
            QMenu *menu = App()->trayMenu();
            if (menu && menu->isVisible()) {
                QAction *show = menu->actions().first();
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(show).center());
            }
        });
        pick.start(20);
        // The count is checked right after this call without waiting, so for the context menu the
        // call must not return before the choice has been made.
        App()->onActivateWindow(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(normal.count(), 1);
        QVERIFY(!w.isMinimized());
        App()->setActivationWidget(nullptr, false);
    }

    void catalogues()
    {
        // Only the client's catalogues are beside the program: Chinese for zh_CN, English for
        // every other locale (this run's is C or en).
        const bool chinese = QLocale::system().name() == QLatin1String("zh_CN");
#ifdef KV_EXPECT_ZH_CN
        // A build made for the Chinese run fails here when the locale is not in force, instead of
        // passing quietly on the English text.
        QVERIFY(chinese);
#endif
        const QString title = chinese ? QStringLiteral("\u63d0\u793a") : QStringLiteral("Notice");
        // The second round repeats the checks after loadLanguage() has run again, so a reload must
        // leave a working client catalogue and still no Qt ones.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(App()->appTranslator());
            QCOMPARE(App()->appTranslator()->translate("KVMessageBox", "Tip"), title);
            QVERIFY(!App()->qtTranslator());
            QVERIFY(!App()->widgetsTranslator());
            App()->loadLanguage();
        }
    }

    // The empty values differ on purpose in what is expected: an empty AppName or OrganizationName
    // leaves the old name, while an empty VersionInfo that is present replaces the version with
    // nothing. Only a missing version key keeps "old".
    void initConfigNames_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("organisation");
        QTest::addColumn<QString>("version");
        const QString keep = QStringLiteral("Jurisline");
        QTest::newRow("no keys") << QString() << keep << keep << QStringLiteral("old");
        QTest::newRow("empty names") << QStringLiteral("[System]\nAppName=\nOrganizationName=\n") << keep << keep
                                     << QStringLiteral("old");
        QTest::newRow("names") << QStringLiteral("[System]\nAppName=Court\nOrganizationName=Bench\n")
                               << QStringLiteral("Court") << QStringLiteral("Bench") << QStringLiteral("old");
        QTest::newRow("empty version") << QStringLiteral("[System]\nVersionInfo=\n") << keep << keep << QString();
        QTest::newRow("version") << QStringLiteral("[System]\nVersionInfo=V1_2\n") << keep << keep << QStringLiteral("V1_2");
    }
    void initConfigNames()
    {
        QFETCH(QString, ini);
        QFETCH(QString, name);
        QFETCH(QString, organisation);
        QFETCH(QString, version);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("InitConfig.ini"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini.toUtf8());
        // Closing writes the buffered text out before QSettings opens the same file.
        f.close();
        // These three are global to the process. Without the reset, the "Court" and "Bench" of one
        // row would still be there in the next, which expects the default names.
        QCoreApplication::setApplicationName(QStringLiteral("Jurisline"));
        QCoreApplication::setOrganizationName(QStringLiteral("Jurisline"));
        QCoreApplication::setApplicationVersion(QStringLiteral("old"));
        QSettings init(path, QSettings::IniFormat);
        // Has to be set before the first value is read. The file is written as UTF-8, but its
        // texts are plain ASCII, which has the same bytes in GBK.
        init.setIniCodec("GBK");
        QtSingleApplication::applyInitConfig(init);
        QCOMPARE(QCoreApplication::applicationName(), name);
        QCOMPARE(QCoreApplication::organizationName(), organisation);
        QCOMPARE(QCoreApplication::applicationVersion(), version);
    }

    // Called twice, the function must add its switch only once and keep the "--disable-gpu" that
    // was already in the variable, with one space between them.
    void chromiumFlagsAreAppended()
    {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        kvAppendChromiumFlags();
        kvAppendChromiumFlags();
        QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), QByteArray("--disable-gpu --disable-features=UseModernMediaControls"));
    }
};

// Written by hand instead of QTEST_MAIN because App() needs a QtSingleApplication. No other
// instance of the same identity may be running: the knock test requires this process to be the one
// that receives.
int main(int argc, char **argv)
{
    // The tests open and close windows all the time. With Qt's default, closing the last one could
    // end exec() with 0, the very result the tray test expects from the exit action.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QtSingleApplication app(argc, argv);
    TestQtSingleApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qtsingleapplication.moc"
