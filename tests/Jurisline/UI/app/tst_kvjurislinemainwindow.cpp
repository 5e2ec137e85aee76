// The main window on a private Xvfb with the product's start page: the window states and colours
// of the local appearance settings, the maximise button, an empty start page, the close prompt,
// the settings dialog over its veil, and the page's requests sent by the real start page: window
// sizes, network tests against the fake server, the update notice and the web login with its
// registration through the fake SDK.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVHeaderImageManager.h"
#include "Jurisline/Model/KVLocalConfig.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVProgramUpdater.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "Jurisline/UI/playback/KVDownloader.h"
#include "Jurisline/UI/app/KVJurislineMainWindow.h"
#include "Jurisline/UI/settings/KVSysConfigDlg.h"
#include "Jurisline/UI/app/KVWebView.h"
#include "Jurisline/UI/widgets/UIOpacityWidget.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "tests/Jurisline/support/kvpage_script.h"
#include "tests/support/orx_test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineProfile>
#include <QtTest>

#include <memory>

namespace {

// Upper bound in milliseconds for the waits that use it. These waits poll or listen and return as
// soon as their condition holds, so the large value costs time only when a test fails.
const int kWaitMs = 30000;

// Finds a descendant by object name and type, at any depth. A missing one ends the whole run
// through qFatal, so callers use the result without a null check; renaming a widget in the window
// therefore stops the program here instead of failing a single test.
template <typename T> T *child(QObject *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

// Runs a script in the page and waits for its value, so a test can read page state as if by a
// plain call. Scripts run only for their effect end in "true" to give a simple result.
QVariant js(KVWebView *view, const QString &script) { return kvRunPageScript(view, script, kWaitMs); }

// Reads the envelopes the page has collected in window.__rx. They cross as one JSON string and are
// parsed again here; if the text is empty or no array, the result is an empty array rather than an
// error.
QJsonArray received(KVWebView *view)
{
    return QJsonDocument::fromJson(js(view, "JSON.stringify(window.__rx)").toString().toUtf8()).array();
}

// An envelope carries its msg as JSON text inside JSON, so it needs a second parse. A missing or
// malformed msg gives an empty object, whose numbers then read as 0 and whose strings read as
// empty.
QJsonObject msgOf(const QJsonValue &env)
{
    return QJsonDocument::fromJson(env.toObject().value("msg").toString().toUtf8()).object();
}

// Filters the collected envelopes by request number and keeps their order. The page is asked
// afresh on each call, so polling this function sees envelopes that arrived in the meantime.
QJsonArray envelopesOf(KVWebView *view, int req)
{
    QJsonArray out;
    for (const QJsonValue &env : received(view))
        if (env.toObject().value("req").toInt() == req)
            out.append(env);
    return out;
}

// Counts the captured log lines of level 3 and above. Tests take the count before opening a window
// and compare it afterwards, so they check that opening added no errors, not that the log is
// empty.
int errorLines()
{
    int n = 0;
    for (const kvfake::LogLine &l : kvfake::LogLines())
        n += l.level >= 3 ? 1 : 0;
    return n;
}

// Renders the widget off screen and reads one pixel. The point is used directly as an image
// position, so it equals the widget's own coordinates only at a device pixel ratio of 1.
QColor pixelAt(QWidget *w, QPoint p)
{
    return w->grab().toImage().pixelColor(p);
}

// Runs the application's event loop and returns its exit code, with a guard that leaves with -99
// after boundMs. The odd code keeps a timeout apart from the codes the tests expect, 0 and 7. The
// guard is local, so its timer is gone once the loop returns.
int runLoop(int boundMs)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
    guard.start(boundMs);
    return QCoreApplication::exec();
}

// Lists the shown top-level widgets of one class. The class must be a QObject type with Q_OBJECT
// for qobject_cast to tell it from others; hidden instances are left out, so a count of 1 means
// one on screen.
template <typename T> QList<T *> visibleTopLevels()
{
    QList<T *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w))
            if (t->isVisible())
                out << t;
    return out;
}

} // namespace

class TstKVJurislineMainWindow : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_app; // stands for the program's folder: local/config and local/web
    // The window manager openbox, started in initTestCase and kept running for the whole run,
    // because the maximised sizes the tests expect depend on it.
    QProcess m_wm;
    // The window shared by the tests that talk through the page. pageWindow() makes it on first
    // use and resets it for later users, which saves loading the start page for each data row.
    std::unique_ptr<KVJurislineMainWindow> m_pageWindow;
    std::unique_ptr<JlFakeServer> m_server;
    std::unique_ptr<KVMessageBoxDriver> m_driver;
    // The last session number used by pageSend(). It only grows, even across tests, so an
    // acknowledgement of an earlier envelope can't be taken for that of the current one.
    int m_session = 1000;

    // KVConfig.ini with the [Normal] lines given and the start page (an empty page: none).
    void configure(const QString &normal, const QString &page = QStringLiteral("/local/web/index.html"))
    {
        // Truncating drops the settings of the previous test, so a key left out of "normal" is
        // absent from the file. The file must be closed before read() below, or its text could
        // still sit in the buffer.
        QFile ini(m_app.filePath("local/config/KVConfig.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[Web]\nLocalStaticPage=%1\n[Normal]\n%2\n").arg(page, normal).toUtf8());
        ini.close();
        // The configuration is one shared instance, so this reload affects windows made
        // afterwards. A test therefore calls configure() before it constructs its window.
        KVLocalConfig::instance()->read(m_app.path());
    }

    // A window of the configuration, shown, with its start page connected to the client.
    std::unique_ptr<KVJurislineMainWindow> openWindow()
    {
        // Every step that fails returns null, and the caller has to check the pointer. A null web
        // view is one such case, so tests of a window without a start page construct the window
        // directly.
        auto window = std::make_unique<KVJurislineMainWindow>();
        KVWebView *view = window->webView();
        if (!view)
            return nullptr;
        // The spy is set up before the window is shown, because waiting for exposure runs the
        // event loop and the load may finish during it.
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get(), kWaitMs))
            return nullptr;
        // The emptiness check comes first: if the signal has already been caught, wait() would
        // wait for a second one and time out.
        if (loaded.isEmpty() && !loaded.wait(kWaitMs))
            return nullptr;
        // loadFinished is also emitted for a failed load; its argument tells the two apart.
        if (!loaded.first().first().toBool())
            return nullptr;
        // The end of loading isn't enough to send requests. The page sets __ready itself, and
        // until then the test polls, running the event loop between the tries.
        if (!QTest::qWaitFor([&] { return js(view, "window.__ready === true").toBool(); }, kWaitMs))
            return nullptr;
        return window;
    }

    // Sends an envelope through the page's own send(); returns once the client acknowledged it.
    bool pageSend(KVJurislineMainWindow *window, int req, const QJsonObject &msg)
    {
        KVWebView *view = window->webView();
        // The page's session is set first so that the number of the acknowledgement is known
        // beforehand. A call reads like: session = 1000; send(100001, {"url":"..."}). Compact JSON
        // is valid as a script literal, and it's filled in last, so a percent sign in it is not
        // taken for a placeholder.
        js(view, QStringLiteral("session = %1; send(%2, %3)")
                     .arg(m_session)
                     .arg(req)
                     .arg(QString::fromUtf8(QJsonDocument(msg).toJson(QJsonDocument::Compact))));
        // The page is expected to count up before it sends: with session set to 1000 the
        // acknowledgement must carry 1001. m_session then also stands at 1001, and the next
        // envelope is acknowledged with 1002.
        const int expected = ++m_session;
        return QTest::qWaitFor(
            [&] {
                // Envelopes of request 100601 are the acknowledgements. They pile up in __rx
                // during a test, so they are searched for the expected number instead of taking
                // the first or last. An acknowledgement doesn't mean that an answer to the request
                // has arrived too.
                for (const QJsonValue &env : envelopesOf(view, 100601))
                    if (msgOf(env).value("sessionID").toInt() == expected)
                        return true;
                return false;
            },
            kWaitMs);
    }

    // One window on the start page (state 0) for the page's requests, set back to normal with
    // its title bar and without the envelopes of earlier tests.
    KVJurislineMainWindow *pageWindow()
    {
        // Made once, on the first call. If opening fails, m_pageWindow stays null and the next
        // caller tries again.
        if (!m_pageWindow) {
            configure(QStringLiteral("WindowSizeState=0"));
            m_pageWindow = openWindow();
            if (!m_pageWindow)
                return nullptr;
        }
        KVJurislineMainWindow *w = m_pageWindow.get();
        // showNormalAndMaximized() toggles between the two states, so it may be called only when
        // the window is maximised; otherwise it would maximise a normal one.
        if (w->isMaximized())
            w->showNormalAndMaximized();
        // Undoes the fixed size a 100100 command of type 3 leaves behind. With minimum and maximum
        // still equal, the later checks that the size is not fixed would fail.
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        child<QWidget>(w, "widgetTitle")->show();
        // Emptied last, so tests can count envelopes from zero, for example exactly one 100002.
        js(w->webView(), "window.__rx = []; true");
        return w;
    }

    QString configuredPage() const { return m_app.filePath("local/web/index.html"); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_app.isValid());
        QVERIFY(QDir().mkpath(m_app.filePath("local/config")));
        QVERIFY(QDir().mkpath(m_app.filePath("local/web")));
        // The start page with its style and the client's logo, as the build lays them out.
        for (const QString &file : {QStringLiteral("web/index.html"), QStringLiteral("web/jurisline.css"),
                                    QStringLiteral("resources/svg/logo.svg")})
            QVERIFY(QFile::copy(QString::fromStdString(orxtest::InSource("src/Jurisline/" + file.toStdString())),
                                m_app.filePath("local/web/" + QFileInfo(file).fileName())));
        QFile defaults(m_app.filePath("local/web/defaults.js"));
        QVERIFY(defaults.open(QIODevice::WriteOnly));
        defaults.write("window.JURISLINE_DEFAULTS = {mediaServer: {ip: '127.0.0.1', port: 9000, domainCode: 'court'}};\n");
        defaults.close();
        QFile icon(m_app.filePath("local/home.png"));
        QVERIFY(icon.open(QIODevice::WriteOnly));
        // Only a loadable picture is needed, since windowStates checks that the logo label has a
        // pixmap and not what it shows. The pixels are therefore left unset.
        QImage(30, 30, QImage::Format_RGB32).save(&icon, "PNG");
        icon.close();
        // A window manager, so that maximising sizes windows as on a desktop.
        m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(m_wm.waitForStarted(kWaitMs), "openbox did not start");
        {
            // A started process doesn't yet manage windows. The probe is maximised and watched
            // until its frame fills the available area, which shows that the manager is at work
            // before a test relies on it.
            QWidget probe;
            probe.showMaximized();
            QTRY_COMPARE_WITH_TIMEOUT(probe.frameGeometry().size(), probe.screen()->availableGeometry().size(), kWaitMs);
        }
        installSdkCallback();
        m_server = std::make_unique<JlFakeServer>();
        QVERIFY(m_server->isRunning());
        m_driver = std::make_unique<KVMessageBoxDriver>();
    }

    // Runs before each test and each data row. It clears what the tests share, so counts such as
    // the number of "Regist" calls start from zero, and sets the interval scale back to 1 after
    // the login test has raised it.
    void init()
    {
        kvfake::Reset();
        kvSetIntervalScale(1.0);
        m_driver->clear();
        m_server->setTable(QJsonObject());
        KVMineInfo::instance()->clear();
        KVSpeechTranscriberManager::instance()->release();
    }

    void cleanupTestCase()
    {
        // The window goes first, while the window manager is still running. The manager is then
        // asked to end and is killed if it has not done so after 5 seconds; the last wait collects
        // the killed process and returns at once if it had ended already.
        m_pageWindow.reset();
        m_wm.terminate();
        if (!m_wm.waitForFinished(5000))
            m_wm.kill();
        m_wm.waitForFinished(5000);
    }

    // Runs after each test and data row, and holds the tests to a rule: a message box must have an
    // answer queued for it, and a queued answer must be used. A box that appears unexpectedly, or
    // one that never appears, fails the test here.
    void cleanup()
    {
        QCOMPARE(m_driver->unanswered(), 0);
        QVERIFY2(m_driver->failures().isEmpty(), qPrintable(m_driver->failures().join(';')));
        QCOMPARE(m_driver->pendingAnswers(), 0);
    }

    // The appearance settings: title, colours, height and the window's size by state.
    void windowStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("titleShown");
        QTest::addColumn<QSize>("size"); // for a window that is not maximised
        QTest::addColumn<bool>("fixed");
        // State 3 gives a fixed window of 860 by 560. The two maximised rows carry an invalid
        // size, because their expected size is taken from the screen when the test runs.
        QTest::newRow("3 fixed") << 3 << false << true << QSize(860, 560) << true;
        QTest::newRow("2 maximised without title") << 2 << true << false << QSize() << false;
        QTest::newRow("1 maximised") << 1 << true << true << QSize() << false;
        QTest::newRow("0 as built") << 0 << false << true << QSize(1080, 648) << false;
    }
    void windowStates()
    {
        QFETCH(int, state);
        QFETCH(bool, maximised);
        QFETCH(bool, titleShown);
        QFETCH(QSize, size);
        QFETCH(bool, fixed);
        // Colours are written as three hexadecimal parts, so ff,ee,00 is expected as QColor(0xff,
        // 0xee, 0x00) and 20,40,80 as QColor(0x20, 0x40, 0x80). The three colours differ, so one
        // applied in the wrong place shows up below.
        configure(QStringLiteral("ApplicationTitle=Court of Appeal\nApplicationTitleHeight=48\n"
                                 "ApplicationTitleFontColor=ff,ee,00\nApplicationTitleBkColor=20,40,80\n"
                                 "ApplicationBkColor=f0,e0,d0\nHomeIconPath=/local/home.png\n"
                                 "WindowSizeState=%1\n")
                      .arg(state));
        const int errorsBefore = errorLines();
        auto window = openWindow();
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("KVJurislineMainWindow"));
        QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(window->property("canMove").toBool());
        QVERIFY(window->downloader() && !window->downloader()->isVisible());
        QCOMPARE(window->webView()->url(), QUrl::fromLocalFile(configuredPage()));

        auto *title = child<QWidget>(window.get(), "widgetTitle");
        auto *titleLabel = child<QLabel>(window.get(), "titleLabel");
        QCOMPARE(titleLabel->text(), QStringLiteral("Court of Appeal"));
        QCOMPARE(titleLabel->palette().color(QPalette::WindowText), QColor(0xff, 0xee, 0x00));
        QCOMPARE(title->height(), 48);
        QVERIFY(!child<QLabel>(window.get(), "logoLabel")->pixmap(Qt::ReturnByValue).isNull());
        // Before a login the settings and check buttons are hidden.
        QVERIFY(!child<QPushButton>(window.get(), "btnMenuSet")->isVisible());
        QVERIFY(!child<QPushButton>(window.get(), "btnAutoCheck")->isVisible());

        QCOMPARE(window->isMaximized(), maximised);
        QCOMPARE(title->isVisible(), titleShown);
        if (!maximised)
            QCOMPARE(window->size(), size);
        else
            QTRY_COMPARE_WITH_TIMEOUT(window->size(), window->screen()->availableGeometry().size(), kWaitMs);
        // Equal minimum and maximum sizes are how Qt expresses a fixed size, so this one
        // comparison covers both outcomes.
        QCOMPARE(window->minimumSize() == window->maximumSize(), fixed);

        // Sampled colours: the title bar and the page's frame (the web area's 1-pixel margin).
        if (titleShown)
            QCOMPARE(pixelAt(window.get(), QPoint(window->width() / 2, 4)), QColor(0x20, 0x40, 0x80));
        // The sample lies at the left edge, halfway down, inside the margin where the page doesn't
        // cover the frame. mapTo turns the point into window coordinates, as pixelAt() grabs the
        // whole window.
        const auto *web = child<QWidget>(window.get(), "webWidget");
        QCOMPARE(pixelAt(window.get(), web->mapTo(window.get(), QPoint(0, web->height() / 2))), QColor(0xf0, 0xe0, 0xd0));
        QCOMPARE(errorLines(), errorsBefore);
        if (state == 3 || state == 2) {
            // The page is drawn by the web engine, so the picture comes from the screen.
            QTest::qWait(300);
            const QRect r = window->frameGeometry();
            QVERIFY(window->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                        .save(kvScreenshotPath(QStringLiteral("main_window_state%1").arg(state))));
        }
        if (titleShown) {
            // The title bar's buttons show the bundle's pictures.
            const QImage drawn = window->grab().toImage();
            // One grab serves both buttons. Each button's top-left corner is mapped into window
            // coordinates to match it. The row without a title bar is left out, since its buttons
            // aren't shown.
            const char *const buttons[][2] = {{"btnMenuMin", "Image2/min_2.png"}, {"btnMenuClose", "Image2/close_2.png"}};
            for (const auto &button : buttons) {
                const auto *b = child<QPushButton>(window.get(), button[0]);
                QVERIFY2(kvShowsBundlePicture(drawn, QRect(b->mapTo(window.get(), QPoint()), QSize(1, 1)),
                                              QLatin1String(button[1])),
                         button[0]);
            }
        }
    }

    void maximiseButtonTwiceReturnsToNormal()
    {
        configure(QStringLiteral("WindowSizeState=0"));
        KVJurislineMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The one button serves both ways: its tooltip and picture name the action the next click
        // will take, so they change with the window's state and are checked after each click.
        auto *max = child<QPushButton>(&window, "btnMenuMax");
        QTest::mouseClick(max, Qt::LeftButton);
        QVERIFY(window.isMaximized());
        QCOMPARE(max->toolTip(), QStringLiteral("restore down"));
        QVERIFY(max->styleSheet().contains(":/Image2/huifu.png"));
        QTest::mouseClick(max, Qt::LeftButton);
        QVERIFY(!window.isMaximized());
        QCOMPARE(max->toolTip(), QStringLiteral("max"));
        QVERIFY(max->styleSheet().contains(":/Image2/max_2.png"));
        // The state flips at once, but the size is set by the window manager a little later, so it
        // is polled until the original 1080 by 648 is back.
        QTRY_COMPARE_WITH_TIMEOUT(window.size(), QSize(1080, 648), kWaitMs);
    }

    void anEmptyStartPageGivesNoViewAndNoError()
    {
        configure(QStringLiteral("WindowSizeState=3"), QStringLiteral("/local/web/missing.html"));
        // A page file that doesn't exist is read as an empty setting, so the window sees the same
        // as with no page configured: it makes no web view and its stack stays empty.
        QCOMPARE(KVLocalConfig::instance()->m_strLocalStaticPage, QString());
        const int errorsBefore = errorLines();
        KVJurislineMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.webView());
        QCOMPARE(child<QStackedWidget>(&window, "stackedWidget")->count(), 0);
        QVERIFY(window.findChildren<KVWebView *>().isEmpty());
        QCOMPARE(errorLines(), errorsBefore);
        QCOMPARE(m_driver->records().size(), 0);
    }

    // The close button asks; "Cancel" or closing the prompt keeps the window, "Exit" ends the
    // loop with 0.
    void closePrompt_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("ends");
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("prompt closed") << "close" << false;
        QTest::newRow("exit") << "exit" << true;
    }
    void closePrompt()
    {
        QFETCH(QString, answer);
        QFETCH(bool, ends);
        // An empty page keeps the web engine out of this test; only the prompt matters here.
        configure(QStringLiteral("WindowSizeState=3"), QString());
        KVJurislineMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (answer == "cancel")
            m_driver->clickButtonText(QStringLiteral("Cancel"));
        else if (answer == "close")
            m_driver->clickCloseButton();
        else
            m_driver->clickButtonText(QStringLiteral("Exit"));
        // The click is deferred until the loop is running, because an exit requested before exec()
        // would have no effect on it.
        QTimer::singleShot(0, &window, [&] {
            QTest::mouseClick(child<QPushButton>(&window, "btnMenuClose"), Qt::LeftButton);
            // When the window is to stay, nothing else would end the loop, so the test leaves it
            // with 7 after the click returns. The codes then tell the cases apart: "exit" gives 0,
            // "cancel" and "close" give 7, and a hang gives -99.
            if (!ends)
                QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
        });
        const int rc = runLoop(kWaitMs);
        QCOMPARE(rc, ends ? 0 : 7);
        QCOMPARE(window.isVisible(), !ends);
        QCOMPARE(m_driver->records().size(), 1);
        const KVMessageBoxDriver::Record box = m_driver->last();
        QCOMPARE(box.title, QStringLiteral("Question"));
        QCOMPARE(box.text, QStringLiteral("Are you sure exit application?"));
        QVERIFY(box.buttons.contains(QStringLiteral("Exit")));
        QVERIFY(box.buttons.contains(QStringLiteral("Cancel")));
    }

    // The settings button (shown after a login) veils the content with the dialog centred on the
    // veil; closing the dialog removes the veil.
    void settingsDialogOverAVeil()
    {
        configure(QStringLiteral("WindowSizeState=0"), QString());
        KVJurislineMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window's signal is emitted by hand in place of a real login, which is enough to show
        // the two buttons.
        emit window.loginStatus(true);
        auto *set = child<QPushButton>(&window, "btnMenuSet");
        QVERIFY(set->isVisible());
        QVERIFY(child<QPushButton>(&window, "btnAutoCheck")->isVisible());
        QTest::mouseClick(set, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(visibleTopLevels<KVSysConfigDlg>().size(), 1, kWaitMs);
        const QList<UIOpacityWidget *> veils = visibleTopLevels<UIOpacityWidget>();
        QCOMPARE(veils.size(), 1);
        // QPointers turn null when the object is destroyed, so the check after closing proves that
        // veil and dialog were deleted and not just hidden.
        QPointer<UIOpacityWidget> veil = veils.first();
        QPointer<KVSysConfigDlg> dialog = visibleTopLevels<KVSysConfigDlg>().first();
        auto *main = child<QWidget>(&window, "widgetMain");
        // The veil is a top-level window of its own, so its geometry is in screen coordinates and
        // the content area has to be mapped to them before comparing.
        QCOMPARE(veil->geometry(), QRect(main->mapToGlobal(QPoint(0, 0)), main->size()));
        QCOMPARE(veil->colour(), QColor(QStringLiteral("gray")));
        QCOMPARE(veil->opacity(), 0.3);
        // Centres are whole pixels, so halving odd sizes can shift one by a pixel in each
        // direction; a distance of 2 allows for both.
        QVERIFY((dialog->geometry().center() - veil->geometry().center()).manhattanLength() <= 2);
        QTest::qWait(50);
        // The whole screen is grabbed, because the veil and the dialog are separate windows and
        // would be missing from a grab of the main window.
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(kvScreenshotPath("main_window_settings")));

        QTest::mouseClick(child<QPushButton>(dialog.data(), "btnClose"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(veil.isNull() && dialog.isNull(), kWaitMs);
        emit window.loginStatus(false);
        QVERIFY(!set->isVisible());
    }

    // 100100 from the page.
    void windowSizeCommands_data()
    {
        QTest::addColumn<bool>("startMaximised");
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("titleShown");
        QTest::addColumn<QSize>("fixedSize"); // invalid: not fixed
        // A fixed size cannot stay maximised on the desktop; the command itself does not toggle
        // (the button still offers "restore down").
        QTest::newRow("3 fixes the size without toggling") << true << QList<int>{3} << false << true << QSize(1280, 720);
        // The types of a row are sent in order to one window. "2 then 0" checks that leaving the
        // maximised state brings the title bar back, and "3, 1" that maximising lifts the fixed
        // size.
        QTest::newRow("2 on a normal window") << false << QList<int>{2} << true << false << QSize();
        QTest::newRow("2 then 0") << false << QList<int>{2, 0} << false << true << QSize();
        QTest::newRow("1 after a fixed size") << false << QList<int>{3, 1} << true << true << QSize();
        QTest::newRow("-1 does nothing") << false << QList<int>{-1} << false << true << QSize();
        QTest::newRow("4 does nothing") << false << QList<int>{4} << false << true << QSize();
    }
    void windowSizeCommands()
    {
        QFETCH(bool, startMaximised);
        QFETCH(QList<int>, types);
        QFETCH(bool, maximised);
        QFETCH(bool, titleShown);
        QFETCH(QSize, fixedSize);
        KVJurislineMainWindow *window = pageWindow();
        QVERIFY(window);
        if (startMaximised)
            window->showNormalAndMaximized();
        auto *title = child<QWidget>(window, "widgetTitle");
        if (types.first() == 0)
            title->hide();
        // Waiting for each acknowledgement keeps the commands in order. Width and height go along
        // with every type, but only type 3 is expected to use them, so the other rows also check
        // that they are ignored.
        for (int type : types)
            QVERIFY(pageSend(window, 100100, QJsonObject{{"winType", type}, {"width", 1280}, {"height", 720}}));
        QCOMPARE(window->isMaximized(), maximised);
        QCOMPARE(title->isVisible(), titleShown);
        // The button changes only when the window is toggled. In the first row the window starts
        // maximised and ends fixed, true or false gives "restore down"; in "2 then 0" both are
        // false and the text is "max".
        QCOMPARE(child<QPushButton>(window, "btnMenuMax")->toolTip(),
                 QString(startMaximised || maximised ? "restore down" : "max"));
        if (fixedSize.isValid()) {
            QCOMPARE(window->minimumSize(), fixedSize);
            QCOMPARE(window->maximumSize(), fixedSize);
        } else {
            QVERIFY(window->minimumSize() != window->maximumSize());
        }
    }

    // 100001 answered with 100002 through the page; replies are released.
    void networkTests_data()
    {
        // Qt reports an HTTP error status as an error of the reply.
        QTest::addColumn<QString>("target"); // "ok", "404", "closed"
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        // Code 0 stands for a test that succeeded and 1 for one that failed. The status is the
        // HTTP status, and 0 where no response came at all, as with the closed port.
        QTest::newRow("reachable") << "ok" << 200 << 0;
        QTest::newRow("http error status") << "404" << 404 << 1;
        QTest::newRow("closed port") << "closed" << 0 << 1;
    }
    void networkTests()
    {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(int, code);
        m_server->answer("/ping", QJsonObject{{"ok", true}});
        m_server->answer("/gone", QStringLiteral("gone"), 404);
        QString url;
        if (target == "closed") {
            // Listening without a port number lets the system pick a free one. The probe is
            // destroyed at the end of this block, so nothing listens there when the page's request
            // is made and the connection is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            url = QStringLiteral("http://127.0.0.1:%1/ping").arg(probe.serverPort());
        } else {
            url = m_server->baseUrl() + (target == "ok" ? "/ping" : "/gone");
        }
        KVJurislineMainWindow *window = pageWindow();
        QVERIFY(window);
        // The manager is a child of the window and the replies are children of the manager, which
        // lets the last check count the replies still alive.
        auto *manager = window->findChild<QNetworkAccessManager *>();
        QVERIFY(manager);
        QVERIFY(pageSend(window, 100001, QJsonObject{{"url", url}}));
        // The acknowledgement pageSend() waits for comes separately from the network result, so
        // the answer has to be awaited on its own.
        QTRY_COMPARE_WITH_TIMEOUT(envelopesOf(window->webView(), 100002).size(), 1, kWaitMs);
        const QJsonObject answer = msgOf(envelopesOf(window->webView(), 100002).first());
        QCOMPARE(answer.value("status").toInt(), status);
        QCOMPARE(answer.value("code").toInt(), code);
        QCOMPARE(answer.contains("error"), code == 1);
        if (code == 1)
            QVERIFY(!answer.value("error").toString().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The macro evaluates this lambda on every try. Deletions scheduled with
                // deleteLater() are carried out here, so a reply still found under the manager is
                // one that was not released.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return manager->findChildren<QNetworkReply *>().isEmpty();
            }(),
            kWaitMs);
    }

    void ofTwoNetworkTestsOnlyTheSecondIsAnswered()
    {
        // The first is answered only once the second has reached the server, however slowly
        // the page sends them.
        m_server->setTable(QJsonObject{{"/slow", QJsonObject{{"status", 200}, {"body", "slow"}, {"after", "/fast"}}},
                                       {"/fast", QJsonObject{{"status", 200}, {"body", "fast"}}}});
        KVJurislineMainWindow *window = pageWindow();
        QVERIFY(window);
        // Counts finished requests, whether or not the page is told about them. Both must be over
        // before the envelopes are counted, or a late second answer could be missed.
        QSignalSpy done(window->findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished);
        QVERIFY(pageSend(window, 100001, QJsonObject{{"url", m_server->baseUrl() + "/slow"}}));
        QVERIFY(pageSend(window, 100001, QJsonObject{{"url", m_server->baseUrl() + "/fast"}}));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, kWaitMs);
        // This envelope has no work of its own. Its acknowledgement comes back behind the messages
        // sent earlier, so once it is here an extra 100002 would already be in __rx.
        QVERIFY(pageSend(window, 99999, QJsonObject())); // everything sent before has arrived
        QCOMPARE(envelopesOf(window->webView(), 100002).size(), 1);
    }

    // 100004 reaches the updater: a newer optional offer with a digest asks the user (declined
    // here: nothing is fetched); without a digest only a notice names the version.
    void updateNoticeGoesToTheUpdater()
    {
        KVJurislineMainWindow *window = pageWindow();
        QVERIFY(window);
        // The offers below are compared with this version, so 2.4.1 and 2.4.2 both count as newer.
        // It is set back to empty at the end for the tests that follow.
        QCoreApplication::setApplicationVersion(QStringLiteral("2.4.0"));
        // Queued before the offer is sent, so it is ready when the box opens. The text must match
        // the button's label letter for letter, and the label is spelled this way.
        m_driver->clickButtonText(QStringLiteral("Cancle"));
        // A SHA-256 digest in hexadecimal has 64 digits. It is sent in capitals, and the question
        // below still appears, so the case of the letters must not matter.
        const QString digest(64, QLatin1Char('a'));
        QVERIFY(pageSend(window, 100004,
                         QJsonObject{{"versionCode", "41"}, {"versionName", "2.4.1"}, {"message", "fixes"},
                                     {"path", m_server->baseUrl() + "/setup.exe"}, {"isForcedUpdate", 0},
                                     {"sha256", digest.toUpper()}}));
        // A box is recorded when it opens, with a result of -1 until it has been answered. Waiting
        // for both conditions makes sure that the refusal has gone through.
        QTRY_VERIFY_WITH_TIMEOUT(!m_driver->records().isEmpty() && m_driver->last().result != -1, kWaitMs);
        QCOMPARE(m_driver->last().text, QStringLiteral("Would you like to download the update now?"));
        QCOMPARE(m_driver->last().buttons, (QStringList{"OK", "Cancle"}));
        KVUpdater *updater = KVProgramUpdater::instance()->updater();
        QCOMPARE(updater->latestVersion(), QStringLiteral("2.4.1"));
        QCOMPARE(updater->message(), QStringLiteral("fixes"));
        QVERIFY(!updater->isForced());

        // The second offer has no digest. Its isForcedUpdate of -1 must count as forced, so the
        // updater can't test for 1 alone; even so the user gets only the notice.
        QVERIFY(pageSend(window, 100004,
                         QJsonObject{{"versionCode", "42"}, {"versionName", "2.4.2"}, {"message", "more"},
                                     {"path", m_server->baseUrl() + "/setup.exe"}, {"isForcedUpdate", -1}}));
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->last().text, QStringLiteral("A new version 2.4.2 is available."), kWaitMs);
        QVERIFY(updater->isForced());
        // Both offers pointed at this path on the fake server, so a download started by either of
        // them would be in its list.
        for (const JlRecordedRequest &r : m_server->requests())
            QVERIFY2(r.path != QLatin1String("/setup.exe"), "the package was fetched");
        QCoreApplication::setApplicationVersion(QString());
    }

    // 100200 from the page's login form.
    void webLoginFromTheForm()
    {
        KVJurislineMainWindow *window = pageWindow();
        QVERIFY(window);
        // The login's session cookie is kept in memory only: nothing outlives the program.
        QCOMPARE(window->webView()->page()->profile()->persistentCookiesPolicy(),
                 QWebEngineProfile::NoPersistentCookies);
        KVWebView *view = window->webView();
        KVMineInfo *mine = KVMineInfo::instance();
        mine->bRegistered = true; // an earlier registration
        // A distinctive text, so that the search through the log lines below can't match by
        // chance.
        const QString secret = QStringLiteral("S3ss10nV4lue");
        m_server->answer(QStringLiteral("/heads/u1001.png"), QStringLiteral("picture"));
        // The server's port is known only at run time, so the picture's address is put into the
        // page's defaults by script before the login is sent.
        js(view, QStringLiteral("defaults.imgUrl = '%1/heads/u1001.png'; true").arg(m_server->baseUrl()));
        // The token thread's start is stretched to a second: the test sees the registration only
        // after some event-loop turns, which take tens of milliseconds on a busy machine.
        kvSetIntervalScale(10.0);
        js(view, QStringLiteral("document.getElementById('userCode').value = 'u1001';"
                                "document.getElementById('name').value = 'Clerk Wang';"
                                "document.getElementById('domainCode').value = 'court';"
                                "document.getElementById('phoneNum').value = '13800000000';"
                                "document.getElementById('sessionId').value = '%1';"
                                "document.getElementById('serverPort').value = '9100';"
                                "document.getElementById('httpUrl').value = 'http://127.0.0.1:8080';"
                                "document.getElementById('btnLogin').click(); true")
                     .arg(secret));
        QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(kvfake::CallsNamed("Regist").size()), 1, kWaitMs);
        // Started when the registration is first seen, a few event-loop turns after the login, so
        // it measures somewhat less than the true delay of the token thread.
        QElapsedTimer sinceLogin;
        sinceLogin.start();
        QVERIFY(!KVSpeechTranscriberManager::instance()->isTokenRequestRunning());
        QVERIFY(!KVSpeechTranscriberManager::instance()->isTokenValid());

        QCOMPARE(mine->strQelIP, QStringLiteral("127.0.0.1"));
        QCOMPARE(mine->nQelPort, quint16(9100));
        QCOMPARE(mine->strQelHttpUrl, QStringLiteral("http://127.0.0.1:8080"));
        QCOMPARE(mine->strQELDomainCode, QStringLiteral("court"));
        // No video-service server known: the directory asks the HTTP server the page named.
        QCOMPARE(mine->wmtHttpUrl(), QStringLiteral("http://127.0.0.1:8080"));
        // Set to true above, so a login has to withdraw the earlier registration instead of
        // keeping it for the new user.
        QVERIFY(!mine->bRegistered);
        QVERIFY(!mine->bIpcPermission);
        QCOMPARE(mine->userInfo().strUserID, QStringLiteral("u1001"));
        QCOMPARE(mine->userInfo().strUserName, QStringLiteral("Clerk Wang"));
        QCOMPARE(mine->userInfo().strDomainCode, QStringLiteral("court"));
        QCOMPARE(mine->userInfo().strMobilePhone, QStringLiteral("13800000000"));
        QCOMPARE(KVLocalDatabase::userDatabasePath(), documentsPath() + "/court_u1001.db");
        QVERIFY(QFileInfo::exists(documentsPath() + "/court_u1001.db"));
        QVERIFY(KVLocalDatabase::isOpen(KVLocalDatabase::userDatabasePath()));
        // The own head image is fetched after the store is made, and handed to the context.
        QTRY_COMPARE_WITH_TIMEOUT(mine->userInfo().strHeaderImagePath.isEmpty(), false, kWaitMs);
        int headGets = 0;
        // A comparison adds 1 or 0. Exactly one is expected: the picture is fetched, and not
        // fetched twice.
        for (const JlRecordedRequest &r : m_server->requests())
            headGets += r.method == "GET" && r.path == "/heads/u1001.png";
        QCOMPARE(headGets, 1);
        QVERIFY(QFileInfo(mine->userInfo().strHeaderImagePath).isFile());
        // The arguments are compared as a single string, which fixes their order as well. The
        // leading sequence number is taken from the call itself, because it isn't known
        // beforehand.
        const kvfake::Call regist = kvfake::CallsNamed("Regist").front();
        QCOMPARE(QString::fromStdString(regist.args),
                 QStringLiteral("%1,u1001,Clerk Wang,127.0.0.1,9100,3,0").arg(regist.seq));
        QCOMPARE(mine->sessionCookie.name(), QByteArray("JSESSIONID"));
        QCOMPARE(mine->sessionCookie.value(), secret.toUtf8());

        // The login line names the servers, never the session id.
        bool logged = false;
        // Two checks in one pass: no line at all may contain the session id, and at least one line
        // of level 1 must name the request, the address, the port and the HTTP address together.
        for (const kvfake::LogLine &l : kvfake::LogLines()) {
            const QString text = QString::fromStdString(l.text);
            QVERIFY2(!text.contains(secret), qPrintable(text));
            logged = logged || (text.contains("100200") && text.contains("127.0.0.1") && text.contains("9100") &&
                                text.contains("http://127.0.0.1:8080") && l.level == 1);
        }
        QVERIFY(logged);

        // Either state will do, since a quick request may have started and finished between two
        // polls.
        QTRY_VERIFY_WITH_TIMEOUT(KVSpeechTranscriberManager::instance()->isTokenRequestRunning() ||
                                     KVSpeechTranscriberManager::instance()->isTokenValid(),
                                 kWaitMs);
        // At scale 10 the start takes about a second, so it is about 100 ms unscaled. The bound of
        // 300 lies between the two: it fails if the token thread starts without the delay, and
        // leaves room for the late start of the clock.
        QVERIFY2(sinceLogin.elapsed() >= 300, qPrintable(QString::number(sinceLogin.elapsed())));

        // A second login replaces the user and the cookie and registers again; a server typed
        // into the login form stays the video-service server.
        mine->strWmtIP = QStringLiteral("10.0.0.5");
        mine->nWmtPort = 8088;
        js(view, "document.getElementById('userCode').value = 'u2002';"
                 "document.getElementById('name').value = 'Judge Li';"
                 "document.getElementById('sessionId').value = 'second';"
                 "document.getElementById('btnLogin').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(kvfake::CallsNamed("Regist").size()), 2, kWaitMs);
        QCOMPARE(mine->userInfo().strUserID, QStringLiteral("u2002"));
        QCOMPARE(mine->sessionCookie.value(), QByteArray("second"));
        QCOMPARE(mine->wmtHttpUrl(), QStringLiteral("http://10.0.0.5:8088"));
        const kvfake::Call again = kvfake::CallsNamed("Regist").back();
        QCOMPARE(QString::fromStdString(again.args), QStringLiteral("%1,u2002,Judge Li,127.0.0.1,9100,3,0").arg(again.seq));
        // Each registration needs its own sequence number, so that a result can be matched to the
        // login it belongs to.
        QVERIFY(again.seq != regist.seq);
        QVERIFY(QFileInfo::exists(documentsPath() + "/court_u2002.db"));
        // The store of the previous user must be closed when the user changes, though its file
        // stays on disk.
        QVERIFY(!KVLocalDatabase::isOpen(documentsPath() + "/court_u1001.db"));
    }

    // The per-user store is named after the page's domain and user code; a code that is no plain
    // file-name word is named by its hash, so it stays in the folder.
    void userStoreNames_data()
    {
        QTest::addColumn<QString>("userCode");
        QTest::addColumn<QString>("fileName"); // empty: the domain and a hash of the code
        // Letters, digits, hyphen, dot and underscore are kept as they are: the code u-1.a_b in
        // the domain court gives court_u-1.a_b.db. The rows below each break the rule in a
        // different way.
        QTest::newRow("plain") << "u-1.a_b" << "court_u-1.a_b.db";
        QTest::newRow("parent folder") << "../x" << "";
        QTest::newRow("absolute") << "/etc/passwd" << "";
        QTest::newRow("dots only") << ".." << "";
        QTest::newRow("no letters") << QString::fromUtf8("\xe6\xb3\x95\xe9\x99\xa2") << "";
    }
    void userStoreNames()
    {
        QFETCH(QString, userCode);
        QFETCH(QString, fileName);
        KVJurislineMainWindow *window = pageWindow();
        QVERIFY(window);
        // Sent straight through send() and not through the form, with just the user and the media
        // server, so the odd codes reach the client exactly as written.
        QVERIFY(pageSend(window, 100200,
                         QJsonObject{{"user", QJsonObject{{"userCode", userCode}, {"name", "n"}, {"domainCode", "court"}}},
                                     {"mediaServer", QJsonObject{{"ip", "127.0.0.1"}, {"port", 9000}}}}));
        const QFileInfo store(KVLocalDatabase::userDatabasePath());
        // The main check of this test: whatever the code contains, "../x" and "/etc/passwd"
        // included, the store must lie directly in the documents folder and not above or below it.
        QCOMPARE(store.absolutePath(), QDir(documentsPath()).absolutePath());
        QVERIFY(store.exists());
        if (fileName.isEmpty())
            QVERIFY(QRegularExpression("^court_[0-9a-f]{32}\\.db$").match(store.fileName()).hasMatch());
        else
            QCOMPARE(store.fileName(), fileName);
        // An unusual code changes only the file's name; the login still goes on to a single
        // registration.
        QCOMPARE(static_cast<int>(kvfake::CallsNamed("Regist").size()), 1);
        // Closes the store this row opened, so that no open database is carried over into the next
        // one.
        KVLocalDatabase::closeDatabase(KVLocalDatabase::userDatabasePath());
    }

private:
};

QTEST_MAIN(TstKVJurislineMainWindow)
#include "tst_kvjurislinemainwindow.moc"
