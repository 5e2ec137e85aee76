// The meeting window on a private Xvfb with two screens and openbox, under the single-instance
// application with a plain activation widget standing for the main window, over the real meeting
// centre and the fake SDK: the form's names (class, parent, visibility in normal and watch mode),
// the left tool bar by the menu and its colour template, the window a scripted join opens (main
// window hidden while it lives, title, media report) and the watch window, the closing question
// answered through the message-box driver, the lost connection and the heartbeat answers (also
// while the question is open), the transcription channel owners going with the window, the
// meeting information for managers and others, the loudspeaker's one connection, full screen on
// the primary screen, wheel, drag and the elided title; the side pages on the harness page of the
// python3 fake server (query items, session cookie and its absence from the profile's cookie
// database after a child run, sentences, media play, quit, page switching, refused addresses);
// the transcript panel (local results, lines other clients broadcast, the moderator timer with
// driven ticks over the local recogniser's token); screenshots of the window in normal and
// watch mode, with a centre page, of the grid in full screen and of the transcript.
#define QTEST_QPA_MOUSE_HANDLING
#include "Jurisline/KVDefine.h"
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVHeaderImageManager.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "Jurisline/QtSingleApplication.h"
#include "Jurisline/UI/meeting/KVFloatMeetingcontrol.h"
#include "Jurisline/UI/meeting/KVMediaPlayer.h"
#include "Jurisline/UI/meeting/KVMeetingFloatWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/meeting/KVSpeechTranscriberWidget.h"
#include "Jurisline/UI/meeting/KVStatusWidget.h"
#include "Jurisline/UI/meeting/KVTranscriberListWidget.h"
#include "Jurisline/UI/meeting/KVUtilsWidget.h"
#include "Jurisline/UI/meeting/PlayOrderControl.h"
#include "Jurisline/UI/app/KVWebView.h"
#include "Jurisline/UI/meeting/ShareScreenControl.h"
#include "Jurisline/UI/app/KVRegisterScreens.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvpage_script.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "tests/support/orx_test_paths.h"
#include "ui_KVMeetingCurrentUserWidget.h"
#include "ui_KVMeetingWidget.h"

#include <QApplication>
#include <QAbstractEventDispatcher>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QtTest>

#include <functional>
#include <memory>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The screen's own pixels over a widget (what a person sees), not the widget's picture of itself.
QImage screenOver(QWidget *w)
{
    QScreen *screen = w->screen();
    const QPoint at = w->mapToGlobal(QPoint()) - screen->geometry().topLeft();
    return screen->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

bool saveScreen(QWidget *w, const char *name)
{
    return screenOver(w).save(kvScreenshotPath(QLatin1String(name)));
}

// True when the screen shows the widget's own colours at the points (in its coordinates).
bool screenShows(QWidget *w, const QList<QPoint> &points)
{
    const QImage own = w->grab().toImage();
    const QImage seen = screenOver(w);
    if (seen.size() != w->size() || own.size() != w->size())
        return false;
    for (const QPoint &p : points) {
        if (!w->rect().contains(p))
            return false;
        const QColor a = own.pixelColor(p), b = seen.pixelColor(p);
        if (qAbs(a.red() - b.red()) > 40 || qAbs(a.green() - b.green()) > 40 || qAbs(a.blue() - b.blue()) > 40)
            return false;
    }
    return true;
}

constexpr int kWaitMs = 10000;
// A page of the fake server loading and connecting its bridge. Under a sanitizer's runtime on a
// loaded machine a page's first load (its renderer process started, the cookie store's first
// report awaited) outlasted 20 s: the bound stretches there, and only there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kPageWaitMs = 60000;
#else
constexpr int kPageWaitMs = 20000;
#endif
const char kCaptureAnswer[] =
    R"({"m_nResultCode":0,"m_strResultDsc":"ok","m_nSeqNo":{arg0},"m_nMediaFlag":3,"m_nCaptureScmID":1})";

KVMeetingCenter *centre() { return KVMeetingCenter::instance(); }

int count(const char *name) { return int(kvfake::CallsNamed(name).size()); }

QStringList argsOf(const char *name)
{
    QStringList out;
    for (const kvfake::Call &call : kvfake::CallsNamed(name))
        out << QString::fromStdString(call.args);
    return out;
}

// The 55238 media reports among the messages sent to the server.
int mediaReports()
{
    int n = 0;
    for (const QString &args : argsOf("SendNetworkMessage"))
        n += args.startsWith(QLatin1String("55238,"));
    return n;
}

// The meeting windows that are not closed yet.
QList<KVMeetingWidget *> windows()
{
    QList<KVMeetingWidget *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<KVMeetingWidget *>(w))
            if (m->testAttribute(Qt::WA_DeleteOnClose))
                out << m;
    return out;
}

// Hands an SDK message to the client as the SDK does and returns once it was delivered.
void deliver(long type, long seq, const QByteArray &json)
{
    QSignalSpy handled(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
    kvfake::Emit(type, seq, json.toStdString());
    kvfake::WaitIdle();
    QElapsedTimer timer;
    timer.start();
    while (handled.isEmpty() && timer.elapsed() < kWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

QJsonObject member(const char *id, int joinStatus = 2)
{
    return QJsonObject{{"strUserID", id},
                       {"strUserDomainCode", "D1"},
                       {"strUserTokenID", QStringLiteral("tok-%1").arg(QLatin1String(id))},
                       {"strUserName", QString::fromLatin1(id).toUpper()},
                       {"nJoinStatus", joinStatus},
                       {"nMicStatus", 1},
                       {"nCameraStatus", 1}};
}

KVUserInfo called(const char *id, int auth)
{
    KVUserInfo user;
    user.strUserID = QString::fromLatin1(id);
    user.strDomainCode = QStringLiteral("D1");
    user.strUserName = QString::fromLatin1(id).toUpper();
    user.nServiceAuth = auth;
    return user;
}

// The centre in hearing 4401 of D1 with the logged-in user "me" joined; "chair" presides unless
// the test makes "me" the chair.
void enterHearing(bool selfChair = false)
{
    KVMeetingInfo &m = centre()->meetingInfo();
    m.strDomainCode = QStringLiteral("D1");
    m.strMeetingID = QStringLiteral("4401");
    m.strMainUserID = selfChair ? QStringLiteral("me") : QStringLiteral("chair");
    m.strMainUserDomainCode = QStringLiteral("D1");
    m.lstJoinUser = {centre()->selfUser()};
}

// Pictures compared premultiplied, as a pixmap keeps them.
QImage iconPicture(const QIcon &icon, int side, QIcon::Mode mode = QIcon::Normal)
{
    return icon.pixmap(side, side, mode).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage bundle(const char *path)
{
    return kvBundlePicture(QString::fromLatin1(path)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A PNG of the given size with a diagonal, written into dir.
QString writePicture(const QTemporaryDir &dir, const QString &name, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int i = 0; i < qMin(size.width(), size.height()); ++i)
        image.setPixel(i, i, qRgb(255, 255, 255));
    const QString path = dir.filePath(name);
    return image.save(path, "PNG") ? path : QString();
}

QVariant pageJs(KVWebView *view, const QString &script) { return kvRunPageScript(view, script, kPageWaitMs); }

QWheelEvent wheel(QWidget *target, int delta)
{
    const QPoint at(target->width() / 2, target->height() / 3);
    return QWheelEvent(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
}

} // namespace

class TstKVMeetingWidget : public QObject {
    Q_OBJECT
public:
    explicit TstKVMeetingWidget(QWidget *mainWindow) : m_main(mainWindow) {}

private:
    QWidget *m_main;
    std::unique_ptr<KVMessageBoxDriver> m_driver;
    QProcess m_wm;
    // The harness page and Qt's channel script, served by the fake server for the side pages.
    QTemporaryDir m_pageDir;
    std::unique_ptr<JlFakeServer> m_pageServer;

    JlFakeServer &pageServer()
    {
        if (!m_pageServer) {
            QFile::copy(QString::fromStdString(orxtest::InSource("tests/Jurisline/support/web/harness.html")),
                        m_pageDir.filePath(QStringLiteral("harness.html")));
            QFile::copy(QStringLiteral(":/qtwebchannel/qwebchannel.js"), m_pageDir.filePath(QStringLiteral("qwebchannel.js")));
            m_pageServer = std::make_unique<JlFakeServer>(m_pageDir.path());
        }
        return *m_pageServer;
    }

    void resetCentre()
    {
        KVMeetingCenter *c = centre();
        c->onJoiningTimeout();
        c->meetingInfo().clear();
        c->clearCallingUsers();
        c->setJoinMode(0);
        c->m_nMediaFlags = -1;
        c->m_nCaptureSource = 0;
        c->m_bJoiningMeeting = false;
        c->m_strMeetingName = QStringLiteral("Appeal 12");
        c->setServiceCode(QStringLiteral("S9"));
        c->dropPendingRequests();
        c->m_vecFilterWindows.clear();
        // An answer is read on top of the one before: a test's panel and sizes are overwritten
        // with the form's own look (the transcript alone, no sizes).
        c->setMeetingWindowInfo(QJsonObject{
            {"menu", QJsonArray()},
            {"style", QJsonObject{{"width", 0}, {"height", 0},
                                  {"rightWin", QJsonObject{{"show", 1}, {"sub", 0}, {"width", 0}, {"height", 0},
                                                           {"url", ""}}}}}});
    }

    // A window opened by a join through the centre: the capture and the join answered by script.
    KVMeetingWidget *joinHearing()
    {
        kvfake::OnCall("StartCapture", 45013, kCaptureAnswer);
        kvfake::OnCall("JoinMeeting", 54409, R"({"nResultCode":0})");
        // The join's own time-out at its full length: shrunk, a slow run (ASan) outlasts it.
        kvSetIntervalScale(1.0);
        centre()->joinMeeting(QStringLiteral("4401"), QStringLiteral("D1"));
        kvSetIntervalScale(0.01);
        QElapsedTimer timer;
        timer.start();
        while (windows().isEmpty() && timer.elapsed() < kWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (windows().isEmpty())
            for (const kvfake::Call &c : kvfake::Journal())
                qWarning() << "JOURNAL" << c.name.c_str() << c.args.c_str();
        if (windows().isEmpty())
            for (const kvfake::LogLine &c : kvfake::LogLines())
                qWarning() << "LOG" << c.text.c_str();
        return windows().value(0);
    }

    // The answer to the window's request for the meeting's information.
    void answerMeetingInfo(QJsonObject meeting, const QJsonArray &users)
    {
        meeting.insert("nResultCode", 0);
        meeting.insert("strDomainCode", "D1");
        meeting.insert("nMeetingID", 4401);
        meeting.insert("listUser", users);
        const auto calls = kvfake::CallsNamed("GetMeetingInfo");
        QVERIFY(!calls.empty());
        deliver(54455, calls.back().seq, QJsonDocument(meeting).toJson(QJsonDocument::Compact));
    }

    static void closeAll()
    {
        for (KVMeetingWidget *w : windows())
            w->close();
        QTRY_VERIFY_WITH_TIMEOUT(windows().isEmpty(), kWaitMs);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    void initTestCase()
    {
        kvSetIntervalScale(0.01);
        installSdkCallback();
        kvRegisterScreens();
        m_driver.reset(new KVMessageBoxDriver);
        QCOMPARE(QGuiApplication::screens().size(), 2);
        // A window manager: windows are maximised, moved and activated as on a desktop.
        m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(m_wm.waitForStarted(kWaitMs), "openbox did not start");
        QWidget probe;
        probe.showMaximized();
        QTRY_COMPARE_WITH_TIMEOUT(probe.frameGeometry().size(), probe.screen()->availableGeometry().size(), kWaitMs);
    }

    void cleanupTestCase()
    {
        m_wm.terminate();
        if (!m_wm.waitForFinished(kWaitMs))
            m_wm.kill();
    }

    void init()
    {
        kvfake::Reset();
        KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
        KVMineInfo::instance()->setUserTokenId(QStringLiteral("tok-me"));
        KVMineInfo::instance()->sessionCookie = QNetworkCookie();
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(0);
        video->setVideoSourceValue(QStringLiteral("0"));
        video->setHideDisplayMeetingControl(false);
        resetCentre();
        m_driver->clear();
        m_main->show();
    }

    void cleanup()
    {
        closeAll();
        QCOMPARE(m_driver->unanswered(), 0);
        QVERIFY2(m_driver->failures().isEmpty(), qPrintable(m_driver->failures().join(';')));
        QCOMPARE(m_driver->pendingAnswers(), 0);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<KVMessageBox *>(w))
                w->close();
    }

    // The page sizes the window after the form's size was centred: it opens whole on the screen,
    // its close button too, however wide the page makes it.
    void pageSizedWindowStaysOnScreen()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize side(area.width() - 40, area.height() - 40);
        centre()->setMeetingWindowInfo(QJsonObject{
            {"menu", QJsonArray()}, {"style", QJsonObject{{"width", side.width()}, {"height", side.height()}}}});
        enterHearing();
        QPointer<KVMeetingWidget> w = new KVMeetingWidget(nullptr, false);
        QCOMPARE(w->size(), side);
        QVERIFY2(area.contains(w->geometry()), qPrintable(QStringLiteral("window %1,%2 %3x%4 on %5x%6")
                                                             .arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height())
                                                             .arg(area.width()).arg(area.height())));
        delete w.data();
    }

    // ---- the form ----

    void formNamesAndVisibility_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<bool>("normal");
        QTest::addColumn<bool>("watch");
        const auto row = [](const char *name, const char *cls, const char *parent, bool normal, bool watch) {
            QTest::newRow(name) << name << cls << parent << normal << watch;
        };
        row("widgetTitle", "QWidget", "centerWidget", true, true);
        row("meetingName", "QLabel", "widgetTitle", true, true);
        row("meetingID", "QLabel", "widgetTitle", true, true);
        row("recordWidget", "QWidget", "widgetTitle", true, false);
        row("labRecordTime", "QLabel", "recordWidget", true, false);
        row("labelSignal", "QLabel", "widgetTitle", true, true);
        row("toolSetting", "QToolButton", "widgetTitle", true, false);
        row("btnMenuMin", "QToolButton", "widgetMenu", true, true);
        row("btnMenuMax", "QToolButton", "widgetMenu", true, true);
        row("btnMenuClose", "QToolButton", "widgetMenu", true, true);
        row("widgetLeftTool", "QWidget", "widgetMain", true, false);
        row("meetingBtn", "QToolButton", "midToolWidget", true, false);
        row("meetingBtn2", "QToolButton", "midToolWidget", true, false);
        row("stackedWidget", "QStackedWidget", "widgetMeetingCenter", true, true);
        row("meetingLayout", "KVMeetingLayoutWidget", "stackedWidget", true, true);
        row("toolRightView", "QToolButton", "meetingLayout", false, false);
        row("toolLeftView", "QToolButton", "meetingLayout", false, false);
        row("widgetBottomTool", "QWidget", "meetingLayout", true, false);
        row("toolMicro", "QToolButton", "widgetBottomTool", true, false);
        row("toolSelMic", "QToolButton", "widgetBottomTool", true, false);
        row("toolVideo", "QToolButton", "widgetBottomTool", true, false);
        row("toolSelCam", "QToolButton", "widgetBottomTool", true, false);
        row("toolAudio", "QToolButton", "widgetBottomTool", true, false);
        row("toolSelAudio", "QToolButton", "widgetBottomTool", true, false);
        row("toolAddUser", "QToolButton", "widgetBottomTool", false, false);
        row("toolRecord", "QToolButton", "widgetBottomTool", true, false);
        row("toolMeetCtrl", "QToolButton", "widgetBottomTool", true, false);
        row("toolShareScreen", "QToolButton", "widgetBottomTool", true, false);
        row("toolShareAppliction", "QToolButton", "widgetBottomTool", false, false);
        row("toolMeetingInfo", "QToolButton", "widgetBottomTool", true, false);
        row("toolSwitchView", "QToolButton", "widgetBottomTool", false, false);
        row("toolMore", "QToolButton", "widgetBottomTool", false, false);
        row("toolShowLayout", "QToolButton", "widgetBottomTool", false, false);
        row("tabWidget", "QWidget", "widgetMain", true, false);
        // The tab buttons only with the answer's operation page.
        row("operationBtn", "QToolButton", "pageToolWidget", false, false);
        row("speechTranscriberBtn", "QToolButton", "pageToolWidget", false, false);
        // Hidden until the transcription runs (no channel with a token when the window opens).
        row("statusWidget", "KVStatusWidget", "widgetRight", false, false);
        row("listWidget", "KVTranscriberListWidget", "widgetRight", true, false);
    }

    void formNamesAndVisibility()
    {
        QFETCH(QString, name);
        QFETCH(QString, cls);
        QFETCH(QString, parent);
        QFETCH(bool, normal);
        QFETCH(bool, watch);
        enterHearing();
        for (const bool watchOnly : {false, true}) {
            centre()->setJoinMode(watchOnly ? 3 : 0);
            QPointer<KVMeetingWidget> w = new KVMeetingWidget(nullptr, watchOnly);
            QCOMPARE(w->objectName(), QStringLiteral("KVMeetingWidget"));
            QCOMPARE(w->minimumSize(), QSize(300, 200));
            auto *widget = w->findChild<QWidget *>(name);
            QVERIFY2(widget, qPrintable(name));
            QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), cls);
            QCOMPARE(widget->parentWidget()->objectName(), parent);
            QVERIFY2(widget->isVisible() == (watchOnly ? watch : normal),
                     qPrintable(QStringLiteral("%1 in %2 mode").arg(name, watchOnly ? "watch" : "normal")));
            delete w;
        }
    }

    // The left tool bar takes the first button for the grid and one button per menu entry, at
    // most two: titles, pictures downloaded for an entry (none when missing or oversized), the
    // checked first button with its white bar; unconfigured buttons stay empty and unchecked.
    void leftButtonsFollowTheMenu_data()
    {
        QTest::addColumn<int>("entries");
        QTest::newRow("no entry") << 0;
        QTest::newRow("one entry") << 1;
        QTest::newRow("three entries") << 3;
    }

    void leftButtonsFollowTheMenu()
    {
        QFETCH(int, entries);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString picture = writePicture(dir, QStringLiteral("a.png"), QSize(48, 48));
        const QString huge = writePicture(dir, QStringLiteral("huge.png"), QSize(2000, 8));
        QJsonArray menu;
        for (int i = 0; i < entries; ++i)
            menu.append(QJsonObject{{"title", QStringLiteral("Page %1").arg(i + 1)},
                                    {"url", QStringLiteral("http://127.0.0.1/p%1").arg(i + 1)},
                                    {"img", QJsonObject{{"default", QStringLiteral("http://127.0.0.1/d%1.png").arg(i + 1)},
                                                        {"hover", QStringLiteral("http://127.0.0.1/h%1.png").arg(i + 1)}}}});
        centre()->setMeetingWindowInfo(QJsonObject{{"menu", menu}});
        // The first entry's normal picture arrived; its selected one is too large to load.
        KVHeaderImage image;
        image.strImageUrl = QStringLiteral("http://127.0.0.1/d1.png");
        image.strLocalPath = picture;
        centre()->onDownHeaderResult(0, image, 0);
        image.strImageUrl = QStringLiteral("http://127.0.0.1/h1.png");
        image.strLocalPath = huge;
        centre()->onDownHeaderResult(0, image, 0);
        enterHearing();
        QPointer<KVMeetingWidget> w = new KVMeetingWidget(nullptr, false);
        Ui::KVMeetingWidget *ui = w->form();
        QCOMPARE(w->leftButtons(), (QList<QToolButton *>{ui->meetingBtn, ui->meetingBtn1, ui->meetingBtn2}));
        const int configured = qMin(3, entries + 1);
        QCOMPARE(w->leftPixNormal().size(), configured);
        QCOMPARE(w->leftPixSelected().size(), configured);
        QCOMPARE(ui->midToolWidget->property("flag").toString(), QStringLiteral("left"));

        QCOMPARE(ui->meetingBtn->text(), QStringLiteral("Video Court"));
        QVERIFY(ui->meetingBtn->isCheckable() && ui->meetingBtn->isChecked());
        QCOMPARE(ui->meetingBtn->styleSheet(), QStringLiteral("QWidget{border-left:2px solid white;}"));
        QCOMPARE(ui->meetingBtn->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(iconPicture(ui->meetingBtn->icon(), 25), bundle("Image2/videocourt_hover.png"));
        QCOMPARE(w->leftPixNormal()[0].toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 bundle("Image2/videocourt.png"));

        for (int i = 1; i < 3; ++i) {
            QToolButton *button = w->leftButtons()[i];
            const bool set = i < configured;
            QCOMPARE(button->text(), set ? QStringLiteral("Page %1").arg(i) : QString());
            QCOMPARE(button->isCheckable(), set);
            QVERIFY(!button->isChecked());
            QVERIFY(button->isVisible());
            QCOMPARE(button->icon().isNull(), !(set && i == 1));
        }
        if (configured > 1) {
            QCOMPARE(w->leftPixNormal()[1].size(), QSize(48, 48));
            QVERIFY(w->leftPixSelected()[1].isNull());
        }
        kvSaveScreenshot(ui->widgetLeftTool, QStringLiteral("meetingwidget_left_%1").arg(entries));
        delete w;
    }

    // The colour template: hovered, pressed and checked buttons below a widget flagged "left"
    // get a left border of the width in the border colour and the selected ground; width 0
    // shows no border.
    void setStyleDrawsTheTemplate_data()
    {
        QTest::addColumn<int>("border");
        QTest::newRow("border 3") << 3;
        QTest::newRow("border 0") << 0;
    }

    void setStyleDrawsTheTemplate()
    {
        QFETCH(int, border);
        enterHearing();
        QPointer<KVMeetingWidget> w = new KVMeetingWidget(nullptr, true);
        QWidget host;
        host.setProperty("flag", QStringLiteral("left"));
        auto *checked = new QToolButton(&host);
        checked->setCheckable(true);
        checked->setChecked(true);
        checked->setGeometry(0, 0, 60, 40);
        auto *plain = new QToolButton(&host);
        plain->setGeometry(0, 50, 60, 40);
        host.resize(60, 90);
        w->setStyle(&host, border, QStringLiteral("#ff0000"), QStringLiteral("#000000"), QStringLiteral("#00ff00"),
                    QStringLiteral("#ffffff"), QStringLiteral("#0000ff"));
        const QImage shot = host.grab().toImage();
        for (int x = 0; x < 5; ++x) {
            const QRgb expected = x < border ? qRgb(255, 0, 0) : qRgb(0, 255, 0);
            QCOMPARE(QColor(shot.pixel(x, 20)).rgb(), QColor(expected).rgb());
        }
        QCOMPARE(QColor(shot.pixel(30, 70)).rgb(), QColor(Qt::black).rgb());
        QCOMPARE(QColor(shot.pixel(2, 70)).rgb(), QColor(Qt::black).rgb());
        const QString sheet = host.styleSheet();
        QVERIFY2(sheet.contains(QStringLiteral("padding-top:%1px").arg(2 * border)), qPrintable(sheet));
        QVERIFY2(sheet.contains(QStringLiteral("padding-left:%1px").arg(border)), qPrintable(sheet));
        delete w;
    }

    // ---- side pages ----

    // Every page of the answer through the fake server: the centre pages in menu order behind
    // the grid and the right-hand page, each requested with exactly the hearing's three query
    // items (its own query dropped); the session cookie only where the integration server is
    // (127.0.0.1, not "localhost"), HttpOnly, never kept on disk, and stored before the page is
    // asked for (the cookie store is asynchronous), or, should the store outlast the bound, the
    // page asked for again once it is stored; a "file:" entry loads nothing.
    // A page listing 100400 twice gets each sentence twice, one listing none gets nothing; the
    // right-hand page opens in front, its media request plays in the small player at the centre
    // offsets, its quit asks the closing question for this hearing only.
    void sidePagesCarryTheHearing()
    {
        JlFakeServer &server = pageServer();
        const QString base = server.baseUrl();
        const QString other = QStringLiteral("http://localhost:%1").arg(server.port());
        KVMineInfo *mine = KVMineInfo::instance();
        mine->sessionCookie = QNetworkCookie("JSESSIONID", "sid-138");
        mine->strQelHttpUrl = base;
        const QJsonArray menu{
            QJsonObject{{"type", 7}, {"title", "Record"}, {"url", base + "/harness.html?token=abc&meetingID=1"},
                        {"msgTypeList", QJsonArray{100400, 100001, 100400}}},
            QJsonObject{{"type", 8}, {"title", "Files"}, {"url", other + "/harness.html"}},
            QJsonObject{{"type", 9}, {"title", "Local"}, {"url", "file:///etc/hostname"}}};
        centre()->setMeetingWindowInfo(QJsonObject{
            {"menu", menu},
            {"style", QJsonObject{{"rightWin", QJsonObject{{"show", 1}, {"sub", 1}, {"width", 320},
                                                           {"url", base + "/harness.html?side=right"}}}}}});
        enterHearing();
        // When the store first reports the login's cookie (perhaps while the window is still
        // being built), none of the new views is asked for a page on the integration server yet
        // (this watch is connected before theirs), unless the store outlasted the views' bound:
        // such a view is asked again right after this watch, and its next finished load is that.
        int stored = 0;
        QList<KVWebView *> loadedBeforeStored;
        QHash<KVWebView *, int> loadedAfterStored;
        const QWidgetList before = QApplication::allWidgets();
        QWebEngineCookieStore *store = QWebEngineProfile::defaultProfile()->cookieStore();
        auto watch = connect(store, &QWebEngineCookieStore::cookieAdded, this, [&](const QNetworkCookie &c) {
            if (c.name() != "JSESSIONID" || c.value() != "sid-138" || ++stored > 1)
                return;
            for (QWidget *widget : QApplication::allWidgets()) {
                auto *view = qobject_cast<KVWebView *>(widget);
                if (!view || before.contains(widget) || view->page()->requestedUrl().host() != QLatin1String("127.0.0.1"))
                    continue;
                loadedBeforeStored << view;
                connect(view, &QWebEngineView::loadFinished, view, [&loadedAfterStored, view](bool ok) {
                    loadedAfterStored[view] += ok;
                });
            }
        });
        QPointer<KVMeetingWidget> w = new KVMeetingWidget(nullptr, false);
        Ui::KVMeetingWidget *ui = w->form();
        QCOMPARE(w->centrePages().size(), 3);
        QCOMPARE(ui->stackedWidget->count(), 4);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(ui->stackedWidget->widget(i + 1), static_cast<QWidget *>(w->centrePages()[i]));
            QCOMPARE(w->centrePages()[i]->strViewTag, QString::number(7 + i));
            QCOMPARE(w->centrePages()[i]->contextMenuPolicy(), Qt::NoContextMenu);
        }
        QVERIFY(!w->centrePages()[0]->settings()->testAttribute(QWebEngineSettings::JavascriptCanAccessClipboard));
        QVERIFY(w->centrePages()[2]->url().isEmpty());
        QVERIFY(w->rightPage());
        QVERIFY(w->rightPage()->settings()->testAttribute(QWebEngineSettings::PluginsEnabled));
        QCOMPARE(ui->pageStackedWidget->count(), 2);
        QCOMPARE(ui->pageStackedWidget->currentWidget(), static_cast<QWidget *>(w->rightPage()));
        QVERIFY(ui->operationBtn->isChecked() && !ui->speechTranscriberBtn->isChecked());
        QVERIFY(ui->operationBtn->isVisible() && ui->speechTranscriberBtn->isVisible());
        QCOMPARE(ui->tabWidget->width(), 320);
        QCOMPARE(w->rightPage()->page()->profile()->persistentCookiesPolicy(),
                 QWebEngineProfile::NoPersistentCookies);
        // The operation tab in front on the transcript tab's ground; the buttons switch both.
        const auto groundWhiteOn = [ui](bool rightHalf) {
            const QImage ground = ui->pageToolWidget->palette().brush(QPalette::Window).texture().toImage();
            const QColor white(Qt::white);
            return !ground.isNull() && QColor(ground.pixel(ground.width() * 3 / 4, 10)) == (rightHalf ? white : QColor("#e9edf3")) &&
                   QColor(ground.pixel(ground.width() / 4, 10)) == (rightHalf ? QColor("#e9edf3") : white);
        };
        QVERIFY(groundWhiteOn(true));
        QCOMPARE(iconPicture(ui->operationBtn->icon(), 24), bundle("Image2/ts_select.png"));
        QCOMPARE(iconPicture(ui->speechTranscriberBtn->icon(), 24), bundle("Image2/st_normal.png"));
        ui->speechTranscriberBtn->click();
        QCOMPARE(ui->pageStackedWidget->currentIndex(), 0);
        QVERIFY(ui->speechTranscriberBtn->isChecked() && !ui->operationBtn->isChecked());
        QCOMPARE(iconPicture(ui->speechTranscriberBtn->icon(), 24), bundle("Image2/st_seiect.png"));
        QVERIFY(groundWhiteOn(true));
        ui->operationBtn->click();
        QCOMPARE(ui->pageStackedWidget->currentIndex(), 1);
        QVERIFY(ui->operationBtn->isChecked() && !ui->speechTranscriberBtn->isChecked());
        QVERIFY(groundWhiteOn(false));
        QTest::qWait(100);
        kvSaveScreenshot(ui->tabWidget, QStringLiteral("meetingwidget_operation_tab"));

        QVERIFY(QTest::qWaitForWindowExposed(w));
        KVWebView *record = w->centrePages()[0];
        KVWebView *files = w->centrePages()[1];
        QVERIFY(QTest::qWaitFor([&] { return stored > 0; }, kPageWaitMs));
        disconnect(watch);
        for (KVWebView *view : loadedBeforeStored)
            QVERIFY(QTest::qWaitFor([&] { return loadedAfterStored.value(view) > 0; }, kPageWaitMs));
        for (KVWebView *view : {record, files, w->rightPage()})
            QVERIFY(QTest::qWaitFor([&] { return pageJs(view, "window.__ready === true").toBool(); }, kPageWaitMs));
        // Each page once with the login where it goes; an integration page asked for before the
        // store reported is asked again (its first request may not have left, or left without).
        int late = 0;
        for (const kvfake::LogLine &l : kvfake::LogLines())
            late += QString::fromStdString(l.text).contains(QLatin1String("did not report the session cookie"));
        QCOMPARE(late, loadedBeforeStored.size());
        int integrationWith = 0;
        int integrationWithout = 0;
        int others = 0;
        for (const JlRecordedRequest &r : server.requests()) {
            if (!r.path.startsWith(QLatin1String("/harness.html")))
                continue;
            QCOMPARE(r.path, QStringLiteral("/harness.html?serviceCode=S9&meetingID=4401&meetingDomainCode=D1"));
            const bool integration = r.header("Host").startsWith(QLatin1String("127.0.0.1"));
            const bool cookie = r.header("Cookie").contains(QLatin1String("JSESSIONID=sid-138"));
            QVERIFY(integration || !cookie);
            others += !integration;
            integrationWith += integration && cookie;
            integrationWithout += integration && !cookie;
        }
        QCOMPARE(others, 1);
        QVERIFY(integrationWith >= 2);
        QVERIFY(integrationWithout <= late);
        QVERIFY(integrationWith + integrationWithout <= 2 + late);
        QCOMPARE(pageJs(record, "document.cookie").toString(), QString()); // HttpOnly

        // One sentence: twice to the page that lists 100400 twice, never to the other.
        const QString sentence = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"req", 100400}, {"sessionID", 31}, {"msg", "{\"msg\":\"All rise\"}"}}).toJson());
        emit w->sigSpeechTranscriberToJs(sentence);
        QVERIFY(QTest::qWaitFor([&] { return pageJs(record, "window.__rx.length").toInt() == 2; }, kPageWaitMs));
        QCOMPARE(pageJs(record, "window.__rx.filter(function(e){return e.req===100400}).length").toInt(), 2);
        QCOMPARE(pageJs(files, "window.__rx.length").toInt(), 0);

        // The right-hand page plays an announcement.
        KVMediaPlayer *player = w->mediaPlayer();
        QVERIFY(player && player->isHidden());
        const QPoint expected = w->mapToGlobal(QPoint(w->width() / 2 - 305, w->height() / 2 - 220));
        pageJs(w->rightPage(), QStringLiteral("send(100402, 7, JSON.stringify({serviceCode:'S9', isControl:1, "
                                              "url:'%1/a.wav', content:'The court rises', state:2}))")
                                   .arg(base));
        QTRY_COMPARE_WITH_TIMEOUT(player->url(), base + "/a.wav", kPageWaitMs);
        QVERIFY(player->isControl());
        QCOMPARE(player->content(), QStringLiteral("The court rises"));
        QCOMPARE(player->state(), 2);
        QCOMPARE(player->pos(), expected);
        player->hide();

        // Its quit for another hearing does nothing; for this one the question comes (cancelled).
        m_driver->run([](QDialog *d) {
            auto *box = qobject_cast<KVMessageBox *>(d);
            QVERIFY(box);
            box->button(QDialogButtonBox::Cancel)->click();
        });
        pageJs(w->rightPage(), "send(100303, 8, JSON.stringify({serviceCode:'S9', meetingID:'44012', code:0}))");
        pageJs(w->rightPage(), "send(100303, 9, JSON.stringify({serviceCode:'S9', meetingID:'4401', code:0}))");
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->records().size(), 1, kPageWaitMs);
        QCOMPARE(m_driver->last().text, QStringLiteral("Whether to quit from the meeting?"));
        QVERIFY(w && centre()->isInMeeting());
        delete w;
    }

    // The default page and the left buttons: with the second entry marked, the third button's
    // page comes to the front once the (shrunk) timer is due, the grid's participants float, the
    // floating bar and the indicators hide; the grid button brings all back. Without a marked
    // entry the window stays on the grid and its layout untouched. A screenshot of the window
    // with the page in front.
    void leftButtonsSwitchPages_data()
    {
        QTest::addColumn<int>("marked"); // the menu entry with defaultShow, -1 none
        QTest::newRow("second entry marked") << 1;
        QTest::newRow("none marked") << -1;
    }

    void leftButtonsSwitchPages()
    {
        QFETCH(int, marked);
        JlFakeServer &server = pageServer();
        QJsonArray menu;
        for (int i = 0; i < 2; ++i)
            menu.append(QJsonObject{{"type", i + 1}, {"title", QStringLiteral("Page %1").arg(i + 1)},
                                    {"url", server.baseUrl() + "/harness.html"}, {"defaultShow", i == marked ? 1 : 0}});
        centre()->setMeetingWindowInfo(QJsonObject{{"menu", menu}});
        // A value with a query's delimiters stays one value.
        centre()->setServiceCode(QStringLiteral("S9 &x=1"));
        enterHearing();
        QPointer<KVMeetingWidget> w = new KVMeetingWidget(nullptr, false);
        Ui::KVMeetingWidget *ui = w->form();
        KVMeetingLayoutWidget *grid = w->layoutWidget();
        QSignalSpy layouts(grid, &KVMeetingLayoutWidget::layoutInfoChanged);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_COMPARE_WITH_TIMEOUT(w->defaultPageTimerId(), -2, kWaitMs);
        QVERIFY(w->leftPageSwitched());
        if (marked < 0) {
            QCOMPARE(ui->stackedWidget->currentIndex(), 0);
            QVERIFY(ui->meetingBtn->isChecked() && !ui->meetingBtn2->isChecked());
            QCOMPARE(layouts.count(), 0);
            QVERIFY(w->recordIndicator()->isVisible() && w->watermark()->isVisible());
            ui->meetingBtn1->click();
            QCOMPARE(ui->stackedWidget->currentIndex(), 1);
        } else {
            QCOMPARE(ui->stackedWidget->currentIndex(), 2);
            QVERIFY(ui->meetingBtn2->isChecked() && !ui->meetingBtn->isChecked());
            QCOMPARE(ui->meetingBtn2->styleSheet(), QStringLiteral("QWidget{border-left:2px solid white;}"));
            QCOMPARE(ui->meetingBtn->styleSheet(), QStringLiteral("QWidget{border-left:none;}"));
        }
        QVERIFY(!w->floatControl()->isVisible());
        QVERIFY(!w->recordIndicator()->isVisible() && !w->watermark()->isVisible());
        QCOMPARE(grid->layoutType(), int(KVMeetingLayout::FloatLayout));
        QVERIFY(grid->floatWidget() && grid->floatWidget()->isVisible());
        if (marked >= 0) {
            KVWebView *page = w->centrePages()[marked];
            QVERIFY(QTest::qWaitFor([&] { return pageJs(page, "window.__ready === true").toBool(); }, kPageWaitMs));
            QTest::qWait(100);
            kvSaveScreenshot(w, QStringLiteral("meetingwidget_centre_page"));
        }

        const auto encodedQuery = [&server] {
            for (const JlRecordedRequest &r : server.requests())
                if (r.path == QLatin1String("/harness.html?serviceCode=S9%20%26x%3D1&meetingID=4401&meetingDomainCode=D1"))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(encodedQuery(), kPageWaitMs);

        ui->meetingBtn->click();
        QCOMPARE(ui->stackedWidget->currentIndex(), 0);
        QVERIFY(ui->meetingBtn->isChecked());
        QVERIFY(w->recordIndicator()->isVisible() && w->watermark()->isVisible());
        QVERIFY(w->floatControl()->isVisible());
        QCOMPARE(w->floatControl()->geometry().topLeft(), grid->mapToGlobal(QPoint(0, 0)));
        QVERIFY(grid->layoutType() != int(KVMeetingLayout::FloatLayout));
        QVERIFY(!grid->floatWidget()->isVisible());
        delete w;
    }

    // A menu entry that names no page of the server: nothing loads, the window still opens, and
    // the answer's own sizes are taken only within bounds.
    void sidePageAddressesRefused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/hostname";
        QTest::newRow("data") << "data:text/html,<script>1</script>";
        QTest::newRow("javascript") << "javascript:alert(1)";
        QTest::newRow("relative") << "harness.html";
    }

    void sidePageAddressesRefused()
    {
        QFETCH(QString, url);
        centre()->setMeetingWindowInfo(QJsonObject{
            {"menu", QJsonArray{QJsonObject{{"type", 1}, {"title", "x"}, {"url", url}}}},
            {"style", QJsonObject{{"width", -5}, {"height", 100000},
                                  {"rightWin", QJsonObject{{"show", 1}, {"sub", 1}, {"url", url}}}}}});
        enterHearing();
        kvfake::Reset();
        QPointer<KVMeetingWidget> w = new KVMeetingWidget(nullptr, false);
        QCOMPARE(w->centrePages().size(), 1);
        QVERIFY(w->centrePages()[0]->url().isEmpty());
        QVERIFY(w->rightPage()->url().isEmpty());
        QCOMPARE(w->minimumSize(), QSize(300, 200));
        int refused = 0;
        for (const kvfake::LogLine &l : kvfake::LogLines())
            refused += QString::fromStdString(l.text).contains(QLatin1String("side page not loaded"));
        QCOMPARE(refused, 2);
        delete w;
    }

    // The login's cookie does not outlive the program: a child run of this program shows a side
    // page on the integration server with the cookie (the server sees it) and ends; no cookie
    // database of its profile holds a "JSESSIONID" afterwards (read with sqlite3).
    void sessionCookieNotKept()
    {
        JlFakeServer &server = pageServer();
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KV_SIDE_PAGE_CHILD"), server.baseUrl());
        env.insert(QStringLiteral("HOME"), home.path());
        for (const char *xdg : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            env.insert(QLatin1String(xdg), home.filePath(QLatin1String(xdg)));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForStarted(kWaitMs));
        if (!child.waitForFinished(3 * kPageWaitMs))
            child.kill();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        bool sent = false;
        for (const JlRecordedRequest &r : server.requests())
            sent = sent || r.header("Cookie").contains(QLatin1String("JSESSIONID=sid-child"));
        QVERIFY(sent);
        QDirIterator files(home.path(), {QStringLiteral("Cookies")}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString db = files.next();
            QProcess sqlite;
            sqlite.start(QStringLiteral("sqlite3"),
                         {db, QStringLiteral("SELECT count(*) FROM cookies WHERE name = 'JSESSIONID';")});
            QVERIFY(sqlite.waitForFinished(kWaitMs));
            QCOMPARE(sqlite.exitCode(), 0);
            QCOMPARE(sqlite.readAllStandardOutput().trimmed(), QByteArray("0"));
        }
    }

    // ---- opening ----

    // A join opens one window: the main window hides while it lives and comes back after it,
    // the title names the hearing, the own media goes to the server once. Watching opens the
    // window without what needs the own media.
    void openedByAJoinOrAWatch()
    {
        QPointer<KVMeetingWidget> w = joinHearing();
        QVERIFY(w);
        QVERIFY(!w->isObserver());
        QVERIFY(!m_main->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Meeting:4401"));
        QCOMPARE(w->form()->meetingID->text(), QStringLiteral("4401"));
        QCOMPARE(w->form()->meetingName->text(), QStringLiteral("Appeal 12"));
        QCOMPARE(mediaReports(), 1);
        QVERIFY(w->isMaximized());
        QVERIFY(w->mediaPlayer());
        QVERIFY(w->form()->widgetBottomTool->isVisible());
        QCOMPARE(w->form()->btnMenuMax->property("isMax").toBool(), true);
        QCOMPARE(w->form()->btnMenuMax->toolTip(), QStringLiteral("Restore"));
        QCOMPARE(w->form()->btnMenuMin->toolTip(), QStringLiteral("Minimize"));
        // The speech token after its short wait; the moderator timer runs, the default page once.
        QTRY_VERIFY_WITH_TIMEOUT(KVSpeechTranscriberManager::instance()->isTokenRequestRunning() ||
                                     KVSpeechTranscriberManager::instance()->isTokenValid(),
                                 kWaitMs);
        QVERIFY(w->moderatorTimerId() != -1);
        QTRY_COMPARE_WITH_TIMEOUT(w->defaultPageTimerId(), -2, kWaitMs);
        QVERIFY(w->checkTimer()->isActive());

        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(!w, kWaitMs);
        QVERIFY(m_main->isVisible());

        resetCentre();
        kvfake::Reset();
        centre()->observeMeeting(QStringLiteral("77"), QStringLiteral("D1"));
        QCOMPARE(windows().size(), 1);
        w = windows().first();
        QVERIFY(w->isObserver());
        QVERIFY(w->isVisible());
        QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!m_main->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Meeting:77"));
        QVERIFY(!w->mediaPlayer());
        Ui::KVMeetingWidget *ui = w->form();
        for (QWidget *gone : QList<QWidget *>{ui->widgetLeftTool, ui->tabWidget, ui->toolSetting, ui->widgetBottomTool,
                                              ui->recordWidget})
            QVERIFY2(gone->isHidden(), qPrintable(gone->objectName()));
        QVERIFY(ui->meetingLayout->isVisible());
        QCOMPARE(w->defaultPageTimerId(), -1);
        QCOMPARE(ui->meetingID->text(), QStringLiteral("77"));
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_COMPARE_WITH_TIMEOUT(w->frameGeometry().size(), w->screen()->availableGeometry().size(), kWaitMs);
        kvSaveScreenshot(w, QStringLiteral("meetingwidget_watch"));
        // The court lists the judge's own earlier leave in the status of the hearing he watches:
        // the watch window stays.
        deliver(54447, 1,
                QByteArray(R"({"strMeetingDomainCode":"D1","nMeetingID":77,"nMeetingStatus":1,"lstMeetingUser":[)"
                           R"({"strUserDomainCode":"D1","strUserID":"me","strUserTokenID":"tok-old","nPartType":1},)"
                           R"({"strUserDomainCode":"D1","strUserID":"v1","strUserTokenID":"tok-v1","nPartType":0}]})"));
        QVERIFY(w && w->isVisible());
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(!w, kWaitMs);
        QVERIFY(m_main->isVisible());
    }

    // ---- leaving and ending ----

    void closingQuestion_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("answer"); // a standard button; -1 the title's close button
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("call"); // what the SDK hears; empty: nothing
        const QString endText = QStringLiteral("Whether to withdraw from the meeting?");
        const QStringList endButtons{"Stop", "Quit", "Cancel"};
        const QString quitText = QStringLiteral("Whether to quit from the meeting?");
        const QStringList quitButtons{"Quit", "Cancel"};
        for (const char *who : {"chair", "calling 1"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, stop").arg(who)))
                << who << int(QDialogButtonBox::Ok) << endText << endButtons << "StopMeeting";
            QTest::newRow(qPrintable(QStringLiteral("%1, quit").arg(who)))
                << who << int(QDialogButtonBox::No) << endText << endButtons << "QuitMeeting";
            QTest::newRow(qPrintable(QStringLiteral("%1, cancel").arg(who)))
                << who << int(QDialogButtonBox::Cancel) << endText << endButtons << "";
        }
        QTest::newRow("calling 0, quit") << "calling 0" << int(QDialogButtonBox::No) << quitText << quitButtons
                                         << "QuitMeeting";
        QTest::newRow("calling 0, box closed") << "calling 0" << -1 << quitText << quitButtons << "";
        QTest::newRow("watching chair, quit")
            << "watch" << int(QDialogButtonBox::No) << "Whether to quit from the watch meeting?"
            << QStringList{"Quit Watch", "Cancel"} << "QuitMeeting";
        QTest::newRow("watching chair, cancel")
            << "watch" << int(QDialogButtonBox::Cancel) << "Whether to quit from the watch meeting?"
            << QStringList{"Quit Watch", "Cancel"} << "";
        QTest::newRow("no meeting") << "none" << 0 << "" << QStringList() << "";
    }

    void closingQuestion()
    {
        QFETCH(QString, who);
        QFETCH(int, answer);
        QFETCH(QString, text);
        QFETCH(QStringList, buttons);
        QFETCH(QString, call);
        if (who != QLatin1String("none"))
            enterHearing(who == QLatin1String("chair") || who == QLatin1String("watch"));
        if (who.startsWith(QLatin1String("calling")))
            centre()->setCallingUsers(KVUserList{called("me", who.endsWith('1') ? 1 : 0)});
        const bool watch = who == QLatin1String("watch");
        if (watch)
            centre()->setJoinMode(3);
        QPointer<KVMeetingWidget> w = new KVMeetingWidget(nullptr, watch);
        kvfake::Reset();
        bool defaultNo = false;
        if (!text.isEmpty()) {
            m_driver->run([&](QDialog *d) {
                auto *box = qobject_cast<KVMessageBox *>(d);
                QVERIFY(box);
                defaultNo = box->button(QDialogButtonBox::No)->isDefault();
                if (answer == -1)
                    box->findChild<QToolButton *>(QStringLiteral("btnMenuClose"))->click();
                else
                    box->button(answer)->click();
            });
        }
        w->form()->btnMenuClose->click();
        if (text.isEmpty()) {
            QCOMPARE(m_driver->records().size(), 0);
        } else {
            QCOMPARE(m_driver->records().size(), 1);
            const KVMessageBoxDriver::Record box = m_driver->last();
            QCOMPARE(box.type, int(KVMessageBox::Question));
            QCOMPARE(box.title, QStringLiteral("Tip"));
            QCOMPARE(box.text, text);
            QVERIFY(box.modal);
            QCOMPARE(QSet<QString>(box.buttons.begin(), box.buttons.end()),
                     QSet<QString>(buttons.begin(), buttons.end()));
            QVERIFY(defaultNo);
        }
        QCOMPARE(count("StopMeeting"), call == QLatin1String("StopMeeting") ? 1 : 0);
        QCOMPARE(count("QuitMeeting"), call == QLatin1String("QuitMeeting") ? 1 : 0);
        const bool closes = !call.isEmpty() || who == QLatin1String("none");
        if (closes) {
            QTRY_VERIFY_WITH_TIMEOUT(!w, kWaitMs);
        } else {
            QCoreApplication::processEvents();
            QVERIFY(w && w->isVisible());
            QVERIFY(centre()->isInMeeting());
        }
    }

    // The server connection lost for good ends the hearing here; other states do nothing. The
    // heartbeat's two codes tell the user and leave; the window goes with the quit's answer.
    void connectionAndHeartbeat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("notice"); // empty: none
        QTest::addColumn<bool>("quits");
        QTest::newRow("connection lost") << 45035 << QByteArray(R"({"m_nConnectStatus":-1})") << "" << true;
        QTest::newRow("reconnecting") << 45035 << QByteArray(R"({"m_nConnectStatus":0})") << "" << false;
        QTest::newRow("connected") << 45035 << QByteArray(R"({"m_nConnectStatus":1})") << "" << false;
        QTest::newRow("connection notice not JSON") << 45035 << QByteArray("-1") << "" << false;
        QTest::newRow("meeting gone") << 55270 << QByteArray(R"({"nResultCode":1720310003})")
                                      << "meeting is not exist." << true;
        QTest::newRow("not in meeting") << 55270 << QByteArray(R"({"nResultCode":1720410017})")
                                        << "user is not in meeting." << true;
        QTest::newRow("other heartbeat code") << 55270 << QByteArray(R"({"nResultCode":5})") << "" << false;
        QTest::newRow("heartbeat ok") << 55270 << QByteArray(R"({"nResultCode":0})") << "" << false;
    }

    void connectionAndHeartbeat()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, json);
        QFETCH(QString, notice);
        QFETCH(bool, quits);
        enterHearing();
        QPointer<KVMeetingWidget> w = new KVMeetingWidget(nullptr, false);
        QSignalSpy stopped(KVSpeechTranscriberManager::instance(), &KVSpeechTranscriberManager::channelStopped);
        kvfake::Reset();
        deliver(type, 7, json);
        QCOMPARE(count("QuitMeeting"), quits ? 1 : 0);
        QCOMPARE(count("StopMeeting"), 0);
        if (!notice.isEmpty()) {
            QCOMPARE(m_driver->records().size(), 1);
            QCOMPARE(m_driver->last().text, notice);
            QCOMPARE(m_driver->last().title, QStringLiteral("Tip"));
            QCOMPARE(m_driver->last().timeout, 5000);
            QCOMPARE(m_driver->last().position, int(KVMessageBox::BottomRight));
            // Open until the centre hears the quit's answer.
            QCoreApplication::processEvents();
            QVERIFY(w && w->isVisible());
            deliver(54429, kvfake::CallsNamed("QuitMeeting")[0].seq, R"({"nResultCode":0})");
            QTRY_VERIFY_WITH_TIMEOUT(!w, kWaitMs);
        } else if (quits) {
            QVERIFY(!stopped.isEmpty());
            QCOMPARE(stopped.first().first().value<void *>(), nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(!w, kWaitMs);
            QCOMPARE(m_driver->records().size(), 0);
        } else {
            QCoreApplication::processEvents();
            QVERIFY(w && w->isVisible());
            QVERIFY(stopped.isEmpty());
            QCOMPARE(m_driver->records().size(), 0);
        }
    }

    // A lost connection while the closing question is open closes and deletes the window inside
    // the question's loop: the question goes with it and its answer acts on nothing.
    void connectionLostDuringTheQuestion()
    {
        enterHearing(true);
        QPointer<KVMeetingWidget> w = new KVMeetingWidget(nullptr, false);
        kvfake::Reset();
        QPointer<QDialog> question;
        m_driver->run([&](QDialog *d) {
            question = d;
            kvfake::Emit(45035, 0, R"({"m_nConnectStatus":-1})");
        });
        w->form()->btnMenuClose->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!question, kWaitMs);
        QCOMPARE(count("QuitMeeting"), 1);
        QCOMPARE(count("StopMeeting"), 0);
        QVERIFY(!centre()->isInMeeting());
    }

    // ---- the transcription's channel owners ----

    // The own user's and the called participants' channel records live in one list; the window
    // takes them with it, the manager keeping none, and the next hearing opens its channels anew.
    void channelOwnersGoWithTheWindow()
    {
        KVSpeechTranscriberManager *speech = KVSpeechTranscriberManager::instance();
        QList<KVUserInfo *> &owners = KVMineInfo::instance()->joinChannelUsers;
        QCOMPARE(owners.size(), 0);
        QCOMPARE(speech->channelCount(), 0);
        QPointer<KVMeetingWidget> w = joinHearing();
        QVERIFY(w);
        QCOMPARE(owners.size(), 1);
        QCOMPARE(speech->channelOwner(QStringLiteral("me")), owners.first());
        centre()->setCallingUsers(KVUserList{called("clerk", 0), called("judge", 0)});
        answerMeetingInfo(QJsonObject{{"strMainUserID", "judge"}, {"strMainUserDomainCode", "D1"}},
                          QJsonArray{member("me"), member("clerk"), member("judge")});
        QTRY_COMPARE_WITH_TIMEOUT(owners.size(), 3, kWaitMs);
        QCOMPARE(speech->channelCount(), 3);
        QVERIFY(speech->channelOwner(QStringLiteral("clerk")));
        QVERIFY(speech->channelOwner(QStringLiteral("judge")));
        const int plays = count("StartPlayMedia");
        QVERIFY(plays >= 2);

        // An invalid meeting stops every view and leaves the controls as they were.
        const QString lock = w->currentUserWidget()->form()->LockButton->text();
        centre()->meetingInfo().strMeetingID.clear();
        emit centre()->meetingInfoChanged();
        QVERIFY(count("StopPlayBySessionID") >= 2);
        QCOMPARE(w->currentUserWidget()->form()->LockButton->text(), lock);
        centre()->meetingInfo().strMeetingID = QStringLiteral("4401");

        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(!w, kWaitMs);
        QCOMPARE(owners.size(), 0);
        QCOMPARE(speech->channelCount(), 0);

        resetCentre();
        kvfake::Reset();
        w = joinHearing();
        QVERIFY(w);
        QCOMPARE(owners.size(), 1);
        QCOMPARE(speech->channelCount(), 1);
        QCOMPARE(speech->channelOwner(QStringLiteral("me")), owners.first());
    }

    // ---- the transcript panel ----

private:
    // The speaker records of the own transcription, as the speech manager keeps them per channel.
    KVUserInfo m_clerk;
    KVUserInfo m_judge;

    // A joined hearing chaired by the judge: clerk and judge called (devices of type 1, with
    // their roles), guest invited but not joined. The clerk's record is complete; the judge's
    // lacks the name, which the calling list has.
    KVMeetingWidget *speechHearing()
    {
        KVMeetingWidget *w = joinHearing();
        if (!w)
            return nullptr;
        KVUserList calling{called("clerk", 0), called("judge", 0)};
        calling[0].strServiceRoleName = QStringLiteral("Clerk of court");
        calling[1].strServiceRoleName = QStringLiteral("Presiding judge");
        for (KVUserInfo &u : calling)
            u.nDevType = 1;
        centre()->setCallingUsers(calling);
        answerMeetingInfo(QJsonObject{{"strMainUserID", "judge"}, {"strMainUserDomainCode", "D1"}},
                          QJsonArray{member("me"), member("clerk"), member("judge"), member("guest", 1)});
        m_clerk = KVUserInfo();
        m_clerk.strUserID = QStringLiteral("clerk");
        m_clerk.strDomainCode = QStringLiteral("D1");
        m_clerk.strUserName = QStringLiteral("Ann Clerk");
        m_clerk.strServiceRoleName = QStringLiteral("Clerk");
        m_judge = KVUserInfo();
        m_judge.strUserID = QStringLiteral("judge");
        return w;
    }

    static KVSpeechTranscriberWidget *transcriptLine(KVMeetingWidget *w, int row)
    {
        return w->form()->listWidget->line(row);
    }

    // The transcript's rows as "name|text".
    static QStringList transcriptRows(KVMeetingWidget *w)
    {
        QStringList rows;
        for (int i = 0; i < w->form()->listWidget->count(); ++i) {
            KVSpeechTranscriberWidget *line = transcriptLine(w, i);
            rows << (line ? line->userName() + QLatin1Char('|') + line->text() : QStringLiteral("?"));
        }
        return rows;
    }

    // The 54519 lines sent to the other participants as "speaker:kind:text"; each names this
    // hearing and goes to the called participants of device type 1 other than the own user.
    static QStringList broadcasts()
    {
        QStringList out;
        for (const QString &args : argsOf("SendNetworkMessage")) {
            if (!args.startsWith(QLatin1String("54519,")))
                continue;
            const QJsonObject message = QJsonDocument::fromJson(args.section(QLatin1Char(','), 2).toUtf8()).object();
            QStringList to;
            for (const QJsonValue &u : message.value("listUser").toArray())
                to << u.toObject().value("strUserID").toString();
            const QJsonObject envelope = QJsonDocument::fromJson(message.value("strMsg").toString().toUtf8()).object();
            const QJsonObject content =
                QJsonDocument::fromJson(envelope.value("content").toString().toUtf8()).object();
            if (envelope.value("type").toInt() != 10000 || content.value("meetingId").toString() != "4401" ||
                to != QStringList{"clerk", "judge"})
                out << QStringLiteral("bad envelope");
            out << QStringLiteral("%1:%2:%3")
                       .arg(content.value("userId").toString())
                       .arg(content.value("nType").toInt())
                       .arg(content.value("msg").toString());
        }
        return out;
    }

    // The 100400 messages for the pages as "speaker:index:text"; each with the hearing's service
    // code, the speaker's domain and a time stamp.
    static QStringList pageSentences(const QSignalSpy &spy)
    {
        QStringList out;
        for (const QList<QVariant> &args : spy) {
            const QJsonObject message = QJsonDocument::fromJson(args.value(0).toString().toUtf8()).object();
            const QJsonObject inner = QJsonDocument::fromJson(message.value("msg").toString().toUtf8()).object();
            bool stamped = false;
            inner.value("timestamp").toString().toLongLong(&stamped);
            if (message.value("req").toInt() != 100400 || !message.value("sessionID").isDouble() ||
                inner.value("serviceCode").toString() != "S9" || inner.value("userDomainCode").toString() != "D1" ||
                !stamped || !inner.value("msgID").isDouble())
                out << QStringLiteral("bad message");
            out << QStringLiteral("%1:%2:%3")
                       .arg(inner.value("userCode").toString())
                       .arg(inner.value("msgID").toInt())
                       .arg(inner.value("msg").toString());
        }
        return out;
    }

    // A type-10000 envelope from the sender, carried by a 54501 as the server delivers it.
    static void receiveLine(const QString &sender, int type, const QString &content)
    {
        const QJsonObject envelope{{"type", type},         {"time", 1},
                                   {"fromUserDomain", "D1"}, {"fromUserId", sender},
                                   {"content", content},   {"sessionID", "s-1"}};
        const QJsonObject carrier{{"nMsgSessionID", 7},
                                  {"strMsg", QString::fromUtf8(QJsonDocument(envelope).toJson())},
                                  {"strUserDomainCode", "D1"},
                                  {"strUserID", sender},
                                  {"strDateTime", "2026-12-16 09:00:00"}};
        deliver(54501, 3, QJsonDocument(carrier).toJson());
    }

private slots:
    // Local results through the speech manager's signal. A step is "<speaker><kind>:<text>"
    // (C clerk, J judge, N no speaker record; index = step number from 1) or "off" (automatic hand-over
    // switched off).
    void localResults_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<bool>("animating");
        QTest::newRow("kind 1 appends, 3 and 2 update the row, 2 goes to the pages")
            << QStringList{"C1:", "C3:all", "C2:all rise"} << QStringList{"Ann Clerk|all rise"}
            << QStringList{"clerk:1:", "clerk:3:all", "clerk:2:all rise"} << QStringList{"clerk:3:all rise"}
            << true;
        QTest::newRow("kind 1 reuses the speaker's last empty row")
            << QStringList{"C1:", "C1:again"} << QStringList{"Ann Clerk|again"}
            << QStringList{"clerk:1:", "clerk:1:again"} << QStringList{} << true;
        QTest::newRow("kind 1 after a finished sentence appends")
            << QStringList{"C1:", "C2:one", "C1:", "C2:two"} << QStringList{"Ann Clerk|one", "Ann Clerk|two"}
            << QStringList{"clerk:1:", "clerk:2:one", "clerk:1:", "clerk:2:two"}
            << QStringList{"clerk:2:one", "clerk:4:two"} << true;
        QTest::newRow("an empty row of another speaker is not reused; the name comes from the calling list")
            << QStringList{"C1:", "J1:", "J2:be seated", "C2:thank you"}
            << QStringList{"Ann Clerk|thank you", "JUDGE|be seated"}
            << QStringList{"clerk:1:", "judge:1:", "judge:2:be seated", "clerk:2:thank you"}
            << QStringList{"judge:3:be seated", "clerk:4:thank you"} << true;
        QTest::newRow("kind 2 with empty text is dropped and not passed on")
            << QStringList{"C1:x", "C2:"} << QStringList{"Ann Clerk|x"} << QStringList{"clerk:1:x"} << QStringList{}
            << true;
        QTest::newRow("kind 2 with the switch off updates and is passed on, not to the pages")
            << QStringList{"off", "C1:", "C2:done"} << QStringList{"Ann Clerk|done"}
            << QStringList{"clerk:1:", "clerk:2:done"} << QStringList{} << true;
        QTest::newRow("kind 2 without a row still goes to the pages")
            << QStringList{"C2:lonely"} << QStringList{} << QStringList{"clerk:2:lonely"}
            << QStringList{"clerk:1:lonely"} << true;
        QTest::newRow("kind 4 is passed on without a row")
            << QStringList{"C4:note"} << QStringList{} << QStringList{"clerk:4:note"} << QStringList{} << true;
        QTest::newRow("kind 5 only stops the animation")
            << QStringList{"C1:x", "C5:end"} << QStringList{"Ann Clerk|x"} << QStringList{"clerk:1:x"}
            << QStringList{} << false;
        QTest::newRow("a result without a speaker record is dropped")
            << QStringList{"N1:x", "N2:x"} << QStringList{} << QStringList{} << QStringList{} << false;
    }

    void localResults()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, pages);
        QFETCH(bool, animating);
        QPointer<KVMeetingWidget> w = speechHearing();
        QVERIFY(w);
        QSignalSpy toPages(w.data(), &KVMeetingWidget::sigSpeechTranscriberToJs);
        KVSpeechTranscriberManager *speech = KVSpeechTranscriberManager::instance();
        w->form()->statusWidget->stopAnimation();
        for (int i = 0; i < steps.size(); ++i) {
            const QString &step = steps[i];
            if (step == "off") {
                emit w->form()->statusWidget->sigChecked(false);
                continue;
            }
            SPEECH_TRANSCRIBER_RESULT_S result;
            result.nIndex = i + 1;
            result.nType = step.mid(1, 1).toInt();
            result.strMsg = step.section(QLatin1Char(':'), 1);
            result.strTaskId = QStringLiteral("task");
            KVUserInfo *speaker = step[0] == 'C' ? &m_clerk : step[0] == 'J' ? &m_judge : nullptr;
            emit speech->sigAppendSpeechTranscriber(speaker, result);
        }
        QCOMPARE(transcriptRows(w), rows);
        QCOMPARE(broadcasts(), sent);
        QCOMPARE(pageSentences(toPages), pages);
        QCOMPARE(w->form()->statusWidget->isAnimating(), animating);
        // The judge's record keeps what the calling list gave it.
        if (steps.join(QString()).contains(QLatin1Char('J'))) {
            QCOMPARE(m_judge.strUserName, QStringLiteral("JUDGE"));
            QCOMPARE(m_judge.strServiceRoleName, QStringLiteral("Presiding judge"));
            QCOMPARE(m_judge.strDomainCode, QStringLiteral("D1"));
        }
        // A sentence handed to the pages marks its row; the row is not offered again.
        for (int i = 0; i < w->form()->listWidget->count(); ++i) {
            KVSpeechTranscriberWidget *line = transcriptLine(w, i);
            QVERIFY(line);
            QCOMPARE(line->m_bSent, pages.contains(QStringLiteral("clerk:%1:%2").arg(line->m_nIndex).arg(line->text())) ||
                                        pages.contains(QStringLiteral("judge:%1:%2").arg(line->m_nIndex).arg(line->text())));
            QCOMPARE(line->m_strServiceCode, QStringLiteral("S9"));
        }
    }

    // Lines other clients broadcast, through the pass-through manager. A line is
    // "<sender>|<envelope type>|<content>"; the hearing is 4401, its joined participants me, clerk
    // and judge, guest is invited.
    void remoteLines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("animating");
        const QString judgeSays = R"({"nType":1,"index":3,"taskId":"t","msg":"all rise","userId":"judge"%1})";
        QTest::newRow("this hearing") << QStringList{"judge|10000|" + judgeSays.arg(R"(,"meetingId":"4401")")}
                                      << QStringList{"JUDGE|all rise"} << true;
        QTest::newRow("nType as text is ignored")
            << QStringList{R"(judge|10000|{"nType":"1","msg":"x","userId":"judge","meetingId":"4401"})"}
            << QStringList{} << false;
        QTest::newRow("a hearing whose id lies inside this one's is ignored")
            << QStringList{"judge|10000|" + judgeSays.arg(R"(,"meetingId":"440")")} << QStringList{} << false;
        QTest::newRow("no meetingId, from a joined participant")
            << QStringList{"clerk|10000|" + judgeSays.arg(QString())} << QStringList{"JUDGE|all rise"} << true;
        QTest::newRow("no meetingId, from a stranger, is ignored")
            << QStringList{"mallory|10000|" + judgeSays.arg(QString())} << QStringList{} << false;
        QTest::newRow("from an invited participant not yet joined, is ignored")
            << QStringList{"guest|10000|" + judgeSays.arg(QString())} << QStringList{} << false;
        QTest::newRow("another envelope type is ignored")
            << QStringList{"judge|10001|" + judgeSays.arg(QString())} << QStringList{} << false;
        QTest::newRow("content that is not JSON is ignored") << QStringList{"judge|10000|nType 1"} << QStringList{}
                                                             << false;
        QTest::newRow("kind 1 always adds a row; 3 updates the user's last row; 5 stops")
            << QStringList{R"(judge|10000|{"nType":1,"msg":"","userId":"judge"})",
                           R"(judge|10000|{"nType":1,"msg":"","userId":"judge"})",
                           R"(judge|10000|{"nType":3,"msg":"be seated","userId":"judge"})",
                           R"(judge|10000|{"nType":2,"msg":"nobody","userId":"clerk"})",
                           R"(judge|10000|{"nType":5,"userId":"judge"})"}
            << QStringList{"JUDGE|", "JUDGE|be seated"} << false;
        QTest::newRow("a speaker the calling list lacks is named from the participants")
            << QStringList{R"(judge|10000|{"nType":1,"msg":"objection","userId":"me"})"}
            << QStringList{"ME|objection"} << true;
    }

    void remoteLines()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, rows);
        QFETCH(bool, animating);
        QPointer<KVMeetingWidget> w = speechHearing();
        QVERIFY(w);
        QSignalSpy toPages(w.data(), &KVMeetingWidget::sigSpeechTranscriberToJs);
        w->form()->statusWidget->stopAnimation();
        for (const QString &line : lines)
            receiveLine(line.section(QLatin1Char('|'), 0, 0), line.section(QLatin1Char('|'), 1, 1).toInt(),
                        line.section(QLatin1Char('|'), 2));
        QCOMPARE(transcriptRows(w), rows);
        QCOMPARE(w->form()->statusWidget->isAnimating(), animating);
        // Remote lines are neither passed on nor handed to the pages, and offer no hand-over.
        QCOMPARE(broadcasts(), QStringList());
        QCOMPARE(toPages.count(), 0);
        for (int i = 0; i < w->form()->listWidget->count(); ++i)
            QVERIFY(!transcriptLine(w, i)->isControllable());
    }

    // The moderator timer with its ticks driven by hand (the intervals stretched so that none
    // fires by itself): the chair and a user who started the hearing (join mode 1) retry the
    // token every 1500 ms until the manager holds one, then start the animation; anyone else's
    // timer counts 100 ticks, stops and never starts again.
    // (The token itself, which loads the recogniser, only for the chair: the same path.)
    void moderatorTimer_data()
    {
        QTest::addColumn<bool>("chair");
        QTest::addColumn<int>("joinMode");
        QTest::addColumn<bool>("control");
        QTest::newRow("the chair") << true << 0 << true;
        QTest::newRow("the user who started the hearing") << false << 1 << true;
        QTest::newRow("another participant") << false << 0 << false;
    }

    void moderatorTimer()
    {
        QFETCH(bool, chair);
        QFETCH(int, joinMode);
        QFETCH(bool, control);
        KVSpeechTranscriberManager *speech = KVSpeechTranscriberManager::instance();
        // The packaged acoustic model with a dictionary of the grammar's words only: a decoder
        // that loads in a moment.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString model = dir.filePath(QStringLiteral("model"));
        QVERIFY(QDir().mkpath(model));
        QVERIFY(QFile::link(QStringLiteral("/usr/share/pocketsphinx/model/en-us/en-us"), model + "/en-us"));
        QFile d(model + "/cmudict-en-us.dict");
        QVERIFY(d.open(QIODevice::WriteOnly));
        d.write("all AO L\nrise R AY Z\nbe B IY\nseated S IY T IH D\n");
        d.close();
        const QString grammar = dir.filePath(QStringLiteral("court.gram"));
        QFile g(grammar);
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.write("#JSGF V1.0;\ngrammar court;\npublic <phrase> = all rise | be seated;\n");
        g.close();
        auto setModel = [&](const QString &modelDir) {
            QSettings s{QLatin1String(KV_ORGANIZATION_DOMAIN), QLatin1String(KV_APPLICATION_NAME)};
            s.setValue(QStringLiteral("Speech/ModelDir"), modelDir);
            s.setValue(QStringLiteral("Speech/Grammar"), grammar);
            s.sync();
        };
        struct Restore {
            std::function<void()> run;
            ~Restore() { run(); }
        } restore{[&] {
            kvSetIntervalScale(0.01);
            QSettings s{QLatin1String(KV_ORGANIZATION_DOMAIN), QLatin1String(KV_APPLICATION_NAME)};
            s.remove(QStringLiteral("Speech"));
        }};
        setModel(dir.filePath(QStringLiteral("no model")));
        QVERIFY(!speech->isTokenValid());

        enterHearing(chair);
        centre()->setJoinMode(joinMode);
        kvSetIntervalScale(1000);
        QPointer<KVMeetingWidget> w = new KVMeetingWidget(nullptr, false);
        KVStatusWidget *status = w->form()->statusWidget;
        QCOMPARE(status->isModerator(), control);
        QVERIFY(!status->isAnimating());
        auto tick = [&] {
            QTimerEvent event(w->moderatorTimerId());
            QCoreApplication::sendEvent(w, &event);
        };
        // The timer's period as registered with the event loop (0 when none runs).
        auto period = [&]() -> qint64 {
            for (const QAbstractEventDispatcher::TimerInfo &t :
                 QAbstractEventDispatcher::instance()->registeredTimers(w))
                if (t.timerId == w->moderatorTimerId())
                    return t.interval;
            return 0;
        };
        QCOMPARE(period(), qint64(kvIntervalMs(KVInterval::MeetingModeratorTick)));

        if (!control) {
            for (int i = 0; i < 99; ++i)
                tick();
            QCOMPARE(w->moderatorTicks(), 1);
            QVERIFY(period() > 0);
            tick();
            QCOMPARE(period(), qint64(0));
            QVERIFY(w->moderatorTimerId() != -1);
            // Not started again by the meeting information, nor by the tokenless state.
            emit centre()->meetingInfoChanged();
            QCOMPARE(period(), qint64(0));
            QVERIFY(!speech->isTokenRequestRunning());
            QVERIFY(!status->isAnimating());
            return;
        }
        // No model, no token: each tick asks again and re-arms the retry.
        for (int round = 0; round < 2; ++round) {
            tick();
            QVERIFY(w->moderatorTimerId() > 0);
            QCOMPARE(period(), qint64(kvIntervalMs(KVInterval::MeetingModeratorRetry)));
            QTRY_VERIFY_WITH_TIMEOUT(!speech->isTokenRequestRunning(), kWaitMs);
            QVERIFY(!speech->isTokenValid());
            QVERIFY(!status->isAnimating());
        }
        if (!chair)
            return;
        // The model is back: the next tick fetches a token, the one after finds it.
        setModel(model);
        tick();
        QCOMPARE(period(), qint64(kvIntervalMs(KVInterval::MeetingModeratorRetry)));
        QTRY_VERIFY_WITH_TIMEOUT(speech->isTokenValid(), 3 * kWaitMs);
        QVERIFY(!status->isAnimating());
        tick();
        QCOMPARE(w->moderatorTimerId(), -1);
        QCOMPARE(period(), qint64(0));
        QVERIFY(status->isAnimating());
        QVERIFY(status->isModerator());
        QCOMPARE(w->moderatorTicks(), 0);
        // With the token held the meeting information starts no timer.
        emit centre()->meetingInfoChanged();
        QCOMPARE(w->moderatorTimerId(), -1);
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(!w, kWaitMs);
        // The window's end releases the meeting's transcription, its token with it.
        QVERIFY(!speech->isTokenValid());
    }

    // What a person looks at: the transcript beside the grid with local and remote lines.
    void screenshotOfTheTranscript()
    {
        QPointer<KVMeetingWidget> w = speechHearing();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        KVSpeechTranscriberManager *speech = KVSpeechTranscriberManager::instance();
        const QList<QPair<KVUserInfo *, QString>> said{
            {&m_judge, "The court is now in session."},
            {&m_clerk, "Case 12 of 2026, the appeal of the plaintiff against the ruling of the district court."}};
        int index = 0;
        for (const auto &s : said) {
            for (int kind : {1, 2}) {
                SPEECH_TRANSCRIBER_RESULT_S result;
                result.nType = kind;
                result.nIndex = ++index;
                result.strMsg = s.second;
                emit speech->sigAppendSpeechTranscriber(s.first, result);
            }
        }
        receiveLine("clerk", 10000, R"({"nType":1,"msg":"Counsel for the plaintiff is present.","userId":"clerk"})");
        QCOMPARE(w->form()->listWidget->count(), 3);
        QVERIFY(w->form()->listWidget->isVisible());
        QVERIFY(w->form()->statusWidget->isVisible());
        QTest::qWait(200);
        QVERIFY(kvSaveScreenshot(w, QStringLiteral("meetingwidget_transcript")));
    }

    // A long hearing: two speakers whose sentences overlap (each kind 3 and 2 lands on its own
    // speaker's row while the other's row is newer) and a remote line now and then. Every row
    // keeps its own text in order, the newest row stands whole in the view after each result, and
    // scrolling to the top shows the first row again.
    void longTranscriptShowsTheNewest()
    {
        QPointer<KVMeetingWidget> w = speechHearing();
        QVERIFY(w);
        w->resize(1280, 720);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        KVSpeechTranscriberManager *speech = KVSpeechTranscriberManager::instance();
        auto *list = w->form()->listWidget;
        QWidget *view = list->viewport();
        QStringList rows;
        const auto said = [](int sentence, const char *who) {
            return QStringLiteral("%1 says sentence %2 of the hearing").arg(QLatin1String(who)).arg(sentence);
        };
        const auto newestWhole = [&] {
            QCoreApplication::processEvents();
            QWidget *line = transcriptLine(w, list->count() - 1);
            if (!line || !line->isVisible())
                return false;
            const int top = line->mapTo(view, QPoint(0, 0)).y();
            return top >= 0 && top + line->height() <= view->height();
        };
        int index = 0;
        for (int s = 0; s < 300; ++s) {
            for (int kind : {1, 3, 2}) {
                for (KVUserInfo *who : {&m_clerk, &m_judge}) {
                    SPEECH_TRANSCRIBER_RESULT_S result;
                    result.nType = kind;
                    result.nIndex = ++index;
                    const QString text = said(s, who == &m_clerk ? "clerk" : "judge");
                    result.strMsg = kind == 1 ? QString() : kind == 3 ? text.left(10) : text;
                    emit speech->sigAppendSpeechTranscriber(who, result);
                    QVERIFY2(newestWhole(), qPrintable(QStringLiteral("sentence %1 kind %2").arg(s).arg(kind)));
                }
            }
            rows << QStringLiteral("Ann Clerk|") + said(s, "clerk") << QStringLiteral("JUDGE|") + said(s, "judge");
            if (s % 50 == 49) {
                receiveLine("clerk", 10000, R"({"nType":1,"msg":"","userId":"clerk"})");
                receiveLine("clerk", 10000, R"({"nType":3,"msg":"counsel is present","userId":"clerk"})");
                rows << QStringLiteral("CLERK|counsel is present");
                QVERIFY(newestWhole());
            }
        }
        QCOMPARE(transcriptRows(w), rows);
        QCoreApplication::processEvents();
        QVERIFY(newestWhole());
        QCOMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
        QVERIFY(kvSaveScreenshot(w->form()->widgetRight, QStringLiteral("meetingwidget_transcript_long")));

        list->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        QWidget *first = transcriptLine(w, 0);
        QVERIFY(first->isVisible());
        QCOMPARE(first->mapTo(view, QPoint(0, 0)).y(), 0);
        QWidget *last = transcriptLine(w, list->count() - 1);
        QVERIFY(!last->isVisible() || last->mapTo(view, QPoint(0, 0)).y() >= view->height());
        QVERIFY(kvSaveScreenshot(w->form()->widgetRight, QStringLiteral("meetingwidget_transcript_long_top")));
    }

    // ---- meeting information ----

    void meetingInfoForRoles_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("lock");
        QTest::addColumn<int>("mute");
        QTest::addColumn<bool>("manager");
        QTest::newRow("chair, unlocked, speaking") << "chair" << 0 << 0 << true;
        QTest::newRow("called with authority, locked, muted") << "calling 1" << 1 << 1 << true;
        QTest::newRow("called without authority, locked") << "calling 0" << 1 << 0 << false;
        QTest::newRow("participant, muted") << "other" << 0 << 1 << false;
    }

    void meetingInfoForRoles()
    {
        QFETCH(QString, who);
        QFETCH(int, lock);
        QFETCH(int, mute);
        QFETCH(bool, manager);
        enterHearing(who == QLatin1String("chair"));
        if (who.startsWith(QLatin1String("calling")))
            centre()->setCallingUsers(KVUserList{called("me", who.endsWith('1') ? 1 : 0)});
        QPointer<KVMeetingWidget> w = new KVMeetingWidget(nullptr, false);
        KVMeetingInfo &info = centre()->meetingInfo();
        info.nLockStatus = lock;
        info.nMuteStatus = mute;
        info.lstJoinUser.append(centre()->selfUser());
        emit centre()->meetingInfoChanged();
        Ui::KVMeetingCurrentUserWidget *panel = w->currentUserWidget()->form();
        QCOMPARE(panel->joinTitle->text(), QStringLiteral("Join user(2)"));
        for (QWidget *managers : QList<QWidget *>{panel->microButton, panel->LockButton, panel->unmuteButton,
                                                  w->form()->recordWidget, w->form()->toolRecord,
                                                  w->shareScreenControl()->toolRecord})
            QVERIFY2(managers->isHidden() == !manager, qPrintable(managers->objectName()));
        QCOMPARE(panel->LockButton->text(), lock ? QStringLiteral("Unlock Meeting") : QStringLiteral("Lock Meeting"));
        const QString blue = QStringLiteral("rgba(0, 148, 255, 200)");
        const QString grey = QStringLiteral("rgba(95, 95, 95, 200)");
        QVERIFY(panel->microButton->styleSheet().contains(mute ? blue : grey));
        QVERIFY(panel->unmuteButton->styleSheet().contains(mute ? grey : blue));
        QVERIFY(w->form()->toolMicro->isVisible() && w->form()->toolVideo->isVisible());
    }

    // The listen status: switched off, the loudspeaker button loses its connection and the sound
    // goes off; on again, exactly one connection; without a new change nothing is touched.
    void listenStatusRewiresTheLoudspeakerOnce()
    {
        enterHearing();
        QPointer<KVMeetingWidget> w = new KVMeetingWidget(nullptr, false);
        QToolButton *audio = w->form()->toolAudio;
        KVMeetingInfo &info = centre()->meetingInfo();
        const auto clickCount = [&] {
            kvfake::Reset();
            audio->click();
            const int n = count("SetGlobalAudioStat");
            CKvPlayerSdk::instance()->SetGlobalAudioStat(1);
            return n;
        };
        QCOMPARE(clickCount(), 1);

        kvfake::Reset();
        info.nListenStatus = 1;
        info.bListenStatusChanged = true;
        emit centre()->meetingInfoChanged();
        QCOMPARE(argsOf("SetGlobalAudioStat"), QStringList{"0"});
        QCOMPARE(iconPicture(audio->icon(), 33), bundle("Image/yangshenqi_close_normal.png"));
        QCOMPARE(iconPicture(w->shareScreenControl()->toolAudio->icon(), 33),
                 bundle("Image/yangshenqi_close_normal.png"));
        QCOMPARE(clickCount(), 0);

        for (int twice = 0; twice < 2; ++twice) {
            kvfake::Reset();
            info.nListenStatus = 0;
            info.bListenStatusChanged = true;
            emit centre()->meetingInfoChanged();
            QCOMPARE(argsOf("SetGlobalAudioStat"), QStringList{"1"});
            QCOMPARE(iconPicture(audio->icon(), 33), bundle("Image/yangshenqi_normal.png"));
            QCOMPARE(iconPicture(audio->icon(), 33, QIcon::Active), bundle("Image/yangshenqi_hover.png"));
            // A click turns the sound off (the button shows it), once.
            QCOMPARE(clickCount(), 1);
            QCOMPARE(iconPicture(audio->icon(), 33), bundle("Image/yangshenqi_close_normal.png"));
        }

        // No new change: the button and the sound stay as they are.
        kvfake::Reset();
        emit centre()->meetingInfoChanged();
        QCOMPARE(count("SetGlobalAudioStat"), 0);
        QCOMPARE(clickCount(), 1);
    }

    // ---- window states, keys, wheel and pointer ----

    // F1 makes the grid a full-screen window of the primary screen, also when the window stands
    // on the second; Esc (through the grid's own window) puts it back as page 0 of the stack.
    void fullScreenOnThePrimaryScreen()
    {
        enterHearing();
        QPointer<KVMeetingWidget> w = new KVMeetingWidget(nullptr, false);
        w->showMeetingNormal();
        const QRect second = QGuiApplication::screens().at(1)->geometry();
        w->move(second.topLeft() + QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(w));
        Ui::KVMeetingWidget *ui = w->form();
        KVMeetingLayoutWidget *grid = ui->meetingLayout;
        QWidget *speaker = w->floatControl()->findChild<QWidget *>(QStringLiteral("toolSpeakerView"));
        QWidget *full = w->floatControl()->findChild<QWidget *>(QStringLiteral("toolFullScreen"));
        QVERIFY(speaker && full);

        QTest::keyClick(w, Qt::Key_F1);
        const QRect primary = QGuiApplication::primaryScreen()->geometry();
        QVERIFY(grid->isWindow());
        QVERIFY(w->isGridFullScreen());
        QCOMPARE(grid->size(), primary.size());
        QVERIFY(grid->fullScreenMode());
        QTRY_COMPARE_WITH_TIMEOUT(grid->geometry(), primary, kWaitMs);
        QCOMPARE(ui->widgetBottomTool->geometry(), QRect(0, primary.height() - 57, primary.width(), 57));
        QVERIFY(full->styleSheet().contains(QLatin1String("tcqp_lone_normal.png")) &&
                full->styleSheet().contains(QLatin1String("height:30px")));
        QCOMPARE(full->toolTip(), QStringLiteral("exit fullscreen"));
        QVERIFY(speaker->styleSheet().contains(QLatin1String("yjst_lone_normal.png")));
        QCOMPARE(speaker->toolTip(), QStringLiteral("speaker view"));
        QVERIFY(w->watermark()->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(QTest::qWaitForWindowExposed(grid));
        kvSaveScreenshot(grid, QStringLiteral("meetingwidget_fullscreen"));
        // The screen itself shows the grid, not the idle overlays over it: the stays-on-top flag
        // makes their X windows anew, and a new one must take the empty shape again (unblended,
        // an unshaped translucent window is black).
        const auto overlaysIdle = [&] {
            return screenShows(grid, {grid->rect().center(), grid->mapFromGlobal(w->recordIndicator()->geometry().center())});
        };
        QTRY_VERIFY_WITH_TIMEOUT(overlaysIdle(), kWaitMs);
        QVERIFY(saveScreen(grid, "meetingwidget_fullscreen_screen"));
        // F1 again changes nothing.
        QTest::keyClick(w, Qt::Key_F1);
        QVERIFY(w->isGridFullScreen());

        // Leaving full screen takes the grid's window away: its key release has nowhere to go.
        const QPointer<QWindow> gridWindow = grid->windowHandle();
        QTest::keyPress(gridWindow, Qt::Key_Escape);
        if (gridWindow)
            QTest::keyRelease(gridWindow, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!grid->isWindow(), kWaitMs);
        QCOMPARE(grid->parentWidget(), ui->stackedWidget);
        QCOMPARE(ui->stackedWidget->indexOf(grid), 0);
        QCOMPARE(ui->stackedWidget->currentIndex(), 0);
        QVERIFY(!grid->fullScreenMode());
        QVERIFY(full->styleSheet().contains(QLatin1String("quanpin_normal.png")) &&
                full->styleSheet().contains(QLatin1String("quanpin_click.png")) &&
                full->styleSheet().contains(QLatin1String("height:34px")));
        QCOMPARE(full->toolTip(), QStringLiteral("fullscreen"));
        QVERIFY(speaker->styleSheet().contains(QLatin1String("hualangshitu_normal.png")) &&
                speaker->styleSheet().contains(QLatin1String("hualangshitu_hover.png")));
        QCOMPARE(speaker->toolTip(), QStringLiteral("switch view"));
        QVERIFY(!(w->watermark()->windowFlags() & Qt::WindowStaysOnTopHint));
        QTRY_COMPARE_WITH_TIMEOUT(grid->size(), ui->stackedWidget->size(), kWaitMs);
        QCOMPARE(ui->widgetBottomTool->geometry(), QRect(0, grid->height() - 57, grid->width(), 57));
        QTRY_VERIFY_WITH_TIMEOUT(overlaysIdle(), kWaitMs);
        QVERIFY(w->floatControl()->isVisible());
        QCOMPARE(w->floatControl()->geometry(), QRect(grid->mapToGlobal(QPoint(0, 0)), QSize(grid->width(), 40)));
        // Esc outside full screen passes on.
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!grid->isWindow());

        // The float bar's button goes both ways.
        emit w->floatControl()->onMainClickedFullscreen();
        QVERIFY(w->isGridFullScreen());
        emit w->floatControl()->onMainClickedFullscreen();
        QVERIFY(!w->isGridFullScreen());
    }

    // The recording notice shows over the raised meeting window: what the screen has at the
    // notice is the notice's own picture (a translucent window unblended: its colour times its
    // alpha), not the window under it.
    void recordNoticeShowsOverTheRaisedWindow()
    {
        QPointer<KVMeetingWidget> w = joinHearing();
        QVERIFY(w);
        w->showMeetingNormal();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(kvActivateWindow(w, kWaitMs));
        KVUtilsWidget *notice = w->recordIndicator();
        const QWidget *grid = w->form()->meetingLayout;
        const QRect g(grid->mapToGlobal(QPoint()), grid->size());
        notice->setRecordStatus(2, g.x(), g.y(), g.width(), g.height(), true, false);
        const QPoint inFill(notice->width() / 2, 3);
        const auto seen = [&] {
            const QImage own = notice->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const QImage screen = screenOver(notice);
            if (screen.size() != notice->size() || own.size() != notice->size())
                return false;
            const QRgb a = own.pixel(inFill), b = screen.pixel(inFill);
            return qAbs(qRed(a) - qRed(b)) < 30 && qAbs(qGreen(a) - qGreen(b)) < 30 && qAbs(qBlue(a) - qBlue(b)) < 30;
        };
        const bool shown = QTest::qWaitFor(seen, kWaitMs);
        QVERIFY(saveScreen(w, "meetingwidget_record_notice"));
        QVERIFY(shown);
    }

    // The bars over the grid (the float bar, the page strip) take no focus as they show: the
    // window's keys (F1, Esc) stay with it. What the window manager reads: their X windows say
    // they take no input focus.
    void barsLeaveTheKeysWithTheWindow()
    {
        QPointer<KVMeetingWidget> w = joinHearing();
        QVERIFY(w);
        w->showMeetingNormal();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QWidget *grid = w->form()->meetingLayout;
        const QPoint centre = grid->mapToGlobal(grid->rect().center());
        QCursor::setPos(centre);
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), centre, kWaitMs);
        w->onCheckWidgetVisible();
        Display *d = XOpenDisplay(nullptr);
        QVERIFY(d);
        for (QWidget *bar : QList<QWidget *>{w->floatControl(), w->playOrderControl()}) {
            QVERIFY2(bar->isVisible(), qPrintable(bar->objectName()));
            XWMHints *hints = XGetWMHints(d, static_cast<Window>(bar->winId()));
            const bool takesFocus = !hints || !(hints->flags & InputHint) || hints->input;
            if (hints)
                XFree(hints);
            QVERIFY2(!takesFocus, bar->metaObject()->className());
        }
        XCloseDisplay(d);
    }

    // The wheel turns the grid's pages without wrapping and stops a running patrol; in the
    // speaker view it moves the strip of thumbnails.
    void wheelTurnsPagesOrScrollsTheStrip()
    {
        enterHearing();
        QPointer<KVMeetingWidget> w = new KVMeetingWidget(nullptr, false);
        KVMeetingLayoutWidget *grid = w->form()->meetingLayout;
        grid->setItemSize(20);
        for (int i = 0; i < 20; ++i) {
            KVMeetingUserInfoEx user;
            user.strUserID = QStringLiteral("p%1").arg(i);
            user.strUserDomainCode = QStringLiteral("D1");
            user.strUserTokenID = QStringLiteral("tok-p%1").arg(i);
            grid->m_lstPlayers[i]->m_userInfo = user;
        }
        grid->setLayoutType(0x108);
        QCOMPARE(grid->pageCount(), 1);
        grid->setLayoutType(0x104);
        QCOMPARE(grid->pageCount(), 5);
        w->patrolTimer()->start(60000);
        // A wheel over the grid reaches the window as the grid leaves it unhandled; Qt passes a
        // sent (not spontaneous) wheel event to no parent, so the test hands it to the window.
        const auto turn = [&](int delta) {
            QWheelEvent e = wheel(w, delta);
            QApplication::sendEvent(w, &e);
            return grid->currentPage();
        };
        QCOMPARE(turn(120), 0);
        QVERIFY(!w->patrolTimer()->isActive());
        QCOMPARE(turn(-120), 1);
        QCOMPARE(turn(0), 2); // no step counts as not positive
        QCOMPARE(turn(-240), 3);
        QCOMPARE(turn(-120), 4);
        QCOMPARE(turn(-120), 4);
        QCOMPARE(turn(120), 3);

        grid->setSpeakLayout(20);
        QCOMPARE(grid->layoutType(), 0x800);
        QVERIFY(grid->speakPerRow() < 19);
        QCOMPARE(grid->speakFirst(), 1);
        QCOMPARE((turn(-120), grid->speakFirst()), 2);
        QCOMPARE((turn(120), grid->speakFirst()), 1);
        QCOMPARE((turn(120), grid->speakFirst()), 1);
    }

    // A press on the title bar drags a window shown normal, never a maximised one; a press in
    // the grid never drags. Maximised and back to normal, the window is as small as it was.
    void dragByTheTitleBarOnly()
    {
        enterHearing();
        QPointer<KVMeetingWidget> w = new KVMeetingWidget(nullptr, false);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QSize maximised = w->size();
        w->showMeetingNormal();
        w->resize(900, 570);
        w->move(200, 150);
        QTRY_COMPARE_WITH_TIMEOUT(w->size(), QSize(900, 570), kWaitMs);
        QVERIFY(w->width() < maximised.width());
        QCOMPARE(w->form()->btnMenuMax->property("isMax").toBool(), false);
        QCOMPARE(w->form()->btnMenuMax->toolTip(), QStringLiteral("Maximize"));
        QTRY_COMPARE_WITH_TIMEOUT(w->pos(), QPoint(200, 150), kWaitMs);
        // The pointer moves on the screen: each step is mapped into the widget where it stands
        // after the window followed the step before. The X server confirms each move later, and
        // a late confirmation of an earlier step sets the window back until the last one comes:
        // the window's place is read after a round trip to the server, once all have come.
        const auto settle = [] {
            QGuiApplication::sync();
            QCoreApplication::processEvents();
        };
        // moves: whether the press drags the window (where it should be after each step).
        const auto drag = [&](QWidget *on, QPoint from, bool moves) {
            settle();
            const QPoint before = w->pos();
            const QPoint start = on->mapToGlobal(from);
            QTest::mousePress(on, Qt::LeftButton, Qt::NoModifier, from);
            for (const QPoint step : {QPoint(30, 20), QPoint(60, 40)}) {
                QTest::mouseMove(on, on->mapFromGlobal(start + step));
                // Qt's window places a test's pointer by its own geometry, which follows the
                // confirmation of the move (from the window manager, which a round trip to the
                // server does not wait for), not the widget's place: the next step waits for it.
                const QPoint expected = before + (moves ? step : QPoint());
                QTest::qWaitFor(
                    [&] {
                        settle();
                        return w->pos() == expected;
                    },
                    kWaitMs);
            }
            QTest::mouseRelease(on, Qt::LeftButton, Qt::NoModifier, on->mapFromGlobal(start + QPoint(60, 40)));
            settle();
            return w->pos() - before;
        };
        QWidget *title = w->form()->meetingID;
        QCOMPARE(drag(title, QPoint(2, 2), true), QPoint(60, 40));
        QCOMPARE(drag(w->form()->meetingLayout, QPoint(100, 100), false), QPoint(0, 0));
        // While a move is on its way, X gives the pointer against where the window was (here
        // 20,10 up and left of where Qt has it): the window follows the pointer on the screen.
        {
            settle();
            const QPoint at = w->pos();
            const QPoint press = title->mapTo(w, QPoint(2, 2));
            QTest::mousePress(title, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
            const QPoint global = w->mapToGlobal(press) + QPoint(40, 30);
            QMouseEvent late(QEvent::MouseMove, press + QPoint(40, 30) + QPoint(20, 10), global, Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w, &late);
            // The window manager's confirmation of the move may come late on a loaded machine.
            QTRY_COMPARE_WITH_TIMEOUT(w->pos() - at, QPoint(40, 30), kWaitMs);
            QTest::mouseRelease(title, Qt::LeftButton, Qt::NoModifier, title->mapFromGlobal(global));
            settle();
        }
        w->showMeetingMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(w->isMaximized(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(w->frameGeometry().topLeft(),
                                  QGuiApplication::primaryScreen()->availableGeometry().topLeft(), kWaitMs);
        QCOMPARE(drag(title, QPoint(2, 2), false), QPoint(0, 0));
        // A double click on the title bar toggles maximised and normal.
        // (The window manager confirms each state a little later: the checks wait for it.)
        QTest::mouseDClick(w->form()->widgetTitle, Qt::LeftButton, Qt::NoModifier, QPoint(400, 20));
        QTRY_VERIFY_WITH_TIMEOUT(!w->isMaximized(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(w->form()->btnMenuMax->property("isMax").toBool(), false, kWaitMs);
        QTest::qWait(50);
        QTest::mouseDClick(w->form()->widgetTitle, Qt::LeftButton, Qt::NoModifier, QPoint(400, 20));
        QTRY_VERIFY_WITH_TIMEOUT(w->isMaximized(), kWaitMs);
        // So does the title bar's maximise button, its tip saying what the next click does.
        QTest::mouseClick(w->form()->btnMenuMax, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isMaximized(), kWaitMs);
        QCOMPARE(w->form()->btnMenuMax->toolTip(), QStringLiteral("Maximize"));
        QTest::qWait(50);
        QTest::mouseClick(w->form()->btnMenuMax, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w->isMaximized(), kWaitMs);
        QCOMPARE(w->form()->btnMenuMax->toolTip(), QStringLiteral("Restore"));
    }

    // The meeting's name is elided to the window's width less 420 pixels, after every resize,
    // with the whole name as tool tip; a long name never holds the window wide.
    void longNameIsElided()
    {
        const QString name = QStringLiteral("Appeal of the estate of the late W. W. Worthington against the "
                                            "municipal water works, second hearing on the evidence");
        centre()->m_strMeetingName = name;
        enterHearing();
        QPointer<KVMeetingWidget> w = new KVMeetingWidget(nullptr, false);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QLabel *label = w->form()->meetingName;
        QCOMPARE(label->toolTip(), name);
        w->showMeetingNormal();
        for (const int width : {900, 1300, 700}) {
            w->resize(width, 570);
            QTRY_COMPARE_WITH_TIMEOUT(w->width(), width, kWaitMs);
            const QString shown = label->text();
            QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
            QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= width - 420);
            QVERIFY(shown.size() > 1);
            QCOMPARE(label->toolTip(), name);
        }
        centre()->m_strMeetingName = QStringLiteral("Appeal 12");
        w->resize(901, 570);
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Appeal 12"), kWaitMs);
        // The server's name wins over the one kept from the join.
        centre()->meetingInfo().strMeetingName = QStringLiteral("Appeal 12 (resumed)");
        emit centre()->meetingInfoChanged();
        QCOMPARE(label->text(), QStringLiteral("Appeal 12 (resumed)"));
    }

    // What a person looks at: the window of a joined hearing with three participants.
    void screenshotOfAHearing()
    {
        QPointer<KVMeetingWidget> w = joinHearing();
        QVERIFY(w);
        answerMeetingInfo(QJsonObject{{"strMainUserID", "me"}, {"strMainUserDomainCode", "D1"},
                                      {"strMeetingName", "Appeal 12"}},
                          QJsonArray{member("me"), member("clerk"), member("judge")});
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTest::qWait(200);
        Ui::KVMeetingWidget *ui = w->form();
        // The bar's shown buttons stand side by side inside it, none over another (a text wider
        // than the form's fixed width is elided by the button).
        QList<QRect> taken;
        for (QToolButton *b : ui->widgetBottomTool->findChildren<QToolButton *>()) {
            if (b->isHidden())
                continue;
            QVERIFY2(ui->widgetBottomTool->rect().contains(b->geometry()), qPrintable(b->objectName()));
            for (const QRect &other : taken)
                QVERIFY2(!other.intersects(b->geometry()), qPrintable(b->objectName()));
            taken << b->geometry();
        }
        QVERIFY(taken.size() >= 8);
        const QImage shot = w->grab().toImage();
        const QPoint micro = ui->toolMicro->mapTo(w, QPoint((ui->toolMicro->width() - 33) / 2, 0));
        QVERIFY(kvShowsBundlePicture(shot, QRect(micro - QPoint(2, 0), QSize(5, 12)),
                                     QStringLiteral("Image/meeting_micro_open.png")));
        kvSaveScreenshot(w, QStringLiteral("meetingwidget_normal"));
    }
};

// The child of sessionCookieNotKept: a plain application (the test's holds the single-instance
// lock) opens a hearing whose one side page lies on the integration server, waits until the page
// loaded with the login's cookie, and ends as the client does.
int sidePageChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    installSdkCallback();
    const QString base = qEnvironmentVariable("KV_SIDE_PAGE_CHILD");
    KVMineInfo *mine = KVMineInfo::instance();
    mine->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
    mine->sessionCookie = QNetworkCookie("JSESSIONID", "sid-child");
    mine->strQelHttpUrl = base;
    centre()->setServiceCode(QStringLiteral("S9"));
    centre()->setMeetingWindowInfo(QJsonObject{
        {"menu", QJsonArray{QJsonObject{{"type", 1}, {"title", "p"}, {"url", base + "/harness.html"}}}}});
    enterHearing();
    auto *w = new KVMeetingWidget(nullptr, false);
    QSignalSpy loaded(w->centrePages().value(0), &QWebEngineView::loadFinished);
    const bool ok = loaded.wait(kPageWaitMs) && loaded.first().first().toBool();
    delete w;
    return ok ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("KV_SIDE_PAGE_CHILD"))
        return sidePageChild(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QtSingleApplication app(argc, argv);
    kvShowSourceTexts(); // behaviour is checked against the forms' own texts
    QWidget mainWindow;
    mainWindow.setObjectName(QStringLiteral("KVJurislineMainWindow"));
    mainWindow.resize(640, 400);
    mainWindow.show();
    app.setActivationWidget(&mainWindow, false);
    TstKVMeetingWidget test(&mainWindow);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kvmeetingwidget.moc"
