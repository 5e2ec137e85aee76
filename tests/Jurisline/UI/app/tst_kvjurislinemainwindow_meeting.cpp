// The main window's hearing conversation on a private Xvfb, through the product's start page and
// the fake SDK scripted with success answers: a start from the page's button to the meeting
// window, joins by media mode, the layout answers that send no participants, the device check
// through its button and the page's start (its answers, the stored switch read with sqlite3), the
// page's refusal and an accepted invitation.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalConfig.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/app/KVJurislineMainWindow.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/UI/checks/KVCheckAudioWidget.h"
#include "Jurisline/UI/checks/KVMeetingCheck.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "Jurisline/UI/app/KVWebView.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/kvlogin_fixture.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "tests/Jurisline/support/kvpage_script.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSoundEffect>
#include <QStackedWidget>
#include <QTcpServer>
#include <QToolButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const int kWaitMs = 30000;

template <typename T> T *child(QObject *parent, const char *name)
{
    T *w = parent->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

QString sqlite(const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {KVLocalDatabase::commonDatabasePath(), sql});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QVariant js(KVWebView *view, const QString &script) { return kvRunPageScript(view, script, kWaitMs); }

QJsonObject msgOf(const QJsonValue &env)
{
    return QJsonDocument::fromJson(env.toObject().value("msg").toString().toUtf8()).object();
}

// The requests the client sent to the page, in order, without the acknowledgements and the court
// device-list request (100801) the meeting window's settings dialog sends as it is built.
QList<int> reqsOf(KVWebView *view)
{
    QList<int> out;
    const QJsonArray all =
        QJsonDocument::fromJson(js(view, "JSON.stringify(window.__rx)").toString().toUtf8()).array();
    for (const QJsonValue &env : all) {
        const int req = env.toObject().value("req").toInt();
        if (req != 100601 && req != 100801)
            out << req;
    }
    return out;
}

QList<QJsonObject> msgsOf(KVWebView *view, int req)
{
    QList<QJsonObject> out;
    const QJsonArray all =
        QJsonDocument::fromJson(js(view, "JSON.stringify(window.__rx)").toString().toUtf8()).array();
    for (const QJsonValue &env : all)
        if (env.toObject().value("req").toInt() == req)
            out << msgOf(env);
    return out;
}

QJsonArray users(std::initializer_list<const char *> ids, const char *domain = "court")
{
    QJsonArray out;
    for (const char *id : ids)
        out.append(QJsonObject{{"userCode", id}, {"domainCode", domain}});
    return out;
}

QList<KVMeetingWidget *> meetingWindows()
{
    QList<KVMeetingWidget *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<KVMeetingWidget *>(w))
            if (m->isVisible())
                out << m;
    return out;
}

std::string captureAnswer()
{
    return R"({"m_nResultCode":0,"m_strResultDsc":"ok","m_nSeqNo":{arg0},"m_nMediaFlag":3,"m_nCaptureScmID":1})";
}

} // namespace

class TstKVJurislineMainWindowMeeting : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_app; // the program's folder: local/config and local/web
    std::unique_ptr<KVJurislineMainWindow> m_window;
    std::unique_ptr<KVMessageBoxDriver> m_driver;
    // Serves the menu's and the participants' pictures.
    std::unique_ptr<JlFakeServer> m_server;
    int m_seenRequests = 0;
    int m_sentinel = 900000;

    // The pictures fetched since the case began, in the order the server saw them.
    QStringList imageGets() const
    {
        QStringList out;
        for (const JlRecordedRequest &r : m_server->requests().mid(m_seenRequests))
            if (r.method == QLatin1String("GET"))
                out << r.path;
        return out;
    }

    // The two menu pictures are fetched first (their order on the wire is the network's).
    bool menuPicturesFetchedFirst() const
    {
        if (!QTest::qWaitFor([&] { return imageGets().size() >= 2; }, kWaitMs))
            return false;
        QStringList first = imageGets().mid(0, 2);
        first.sort();
        return first == QStringList({"/m1.png", "/m1h.png"});
    }

    KVWebView *view() const { return m_window->webView(); }

    void setFields(const QMap<QString, QString> &fields)
    {
        QString script;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            script += QStringLiteral("document.getElementById('%1').value = %2;")
                          .arg(it.key(), QString::fromUtf8(QJsonDocument(QJsonArray{it.value()}).toJson(
                                                               QJsonDocument::Compact))
                                             .mid(1)
                                             .chopped(1));
        js(view(), script + "true");
    }

    void click(const char *id) { js(view(), QStringLiteral("document.getElementById('%1').click(); true").arg(id)); }

    // Returns once the client has handled everything the page sent before (the page's messages
    // are handled in order).
    bool settle()
    {
        const int session = ++m_sentinel;
        js(view(), QStringLiteral("window.bridge.dataMsg_j2c(JSON.stringify({req: 99999, sessionID: %1, msg: '{}'}));"
                                  " true")
                       .arg(session));
        return QTest::qWaitFor(
            [&] {
                for (const QJsonObject &ack : msgsOf(view(), 100601))
                    if (ack.value("reqMsg").toInt() == 99999 && ack.value("sessionID").toInt() == session)
                        return true;
                return false;
            },
            kWaitMs);
    }

    // Opens the device check by the "auto check" button or the page's start; the check once shown.
    KVMeetingCheck *openCheck(const QString &opener)
    {
        if (opener == QLatin1String("auto"))
            QTest::mouseClick(m_window->findChild<QPushButton *>("btnAutoCheck"), Qt::LeftButton);
        else
            click("btnStart");
        KVMeetingCheck *check = nullptr;
        if (!QTest::qWaitFor([&] { return (check = m_window->findChild<KVMeetingCheck *>()) && check->isVisible(); },
                             kWaitMs))
            return nullptr;
        return check;
    }

    // The fake SDK answers a start, a capture and a join with success.
    static void scriptSuccess()
    {
        kvfake::OnCall("StartMeeting", 54403, R"({"nResultCode":0,"nMeetingID":501})");
        kvfake::OnCall("StartCapture", 45013, captureAnswer());
        kvfake::OnCall("JoinMeeting", 54409, R"({"nResultCode":0})");
    }

private slots:
    void initTestCase()
    {
        kvSetIntervalScale(1.0);
        QVERIFY(KVLocalDatabase::createCommonDatabase());
        QVERIFY(m_app.isValid());
        QVERIFY(QDir().mkpath(m_app.filePath("local/config")));
        QVERIFY(QDir().mkpath(m_app.filePath("local/web")));
        QVERIFY(QFile::copy(QString::fromUtf8(JURISLINE_SOURCE_DIR) + QStringLiteral("/web/index.html"),
                            m_app.filePath("local/web/index.html")));
        m_server = std::make_unique<JlFakeServer>();
        QVERIFY(m_server->isRunning());
        for (const char *picture : {"/m1.png", "/m1h.png", "/heads/judge.png", "/heads/clerk.png"})
            m_server->answer(QString::fromLatin1(picture), QStringLiteral("picture"));
        QFile defaults(m_app.filePath("local/web/defaults.js"));
        QVERIFY(defaults.open(QIODevice::WriteOnly));
        defaults.write(QStringLiteral("window.JURISLINE_DEFAULTS = {meetingMenu: [{title: 'Files', type: 1,"
                                      " img: {default: '%1/m1.png', hover: '%1/m1h.png'}}]};\n")
                           .arg(m_server->baseUrl())
                           .toUtf8());
        defaults.close();
        QFile ini(m_app.filePath("local/config/KVConfig.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Web]\nLocalStaticPage=/local/web/index.html\n[Normal]\nWindowSizeState=0\n");
        ini.close();
        KVLocalConfig::instance()->read(m_app.path());
        installSdkCallback();
        m_driver = std::make_unique<KVMessageBoxDriver>();

        m_window = std::make_unique<KVJurislineMainWindow>();
        QVERIFY(view());
        QSignalSpy loaded(view(), &QWebEngineView::loadFinished);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), kWaitMs));
        QVERIFY(!loaded.isEmpty() || loaded.wait(kWaitMs));
        QVERIFY(loaded.first().first().toBool());
        QVERIFY(QTest::qWaitFor([&] { return js(view(), "window.__ready === true").toBool(); }, kWaitMs));
    }

    void cleanupTestCase() { m_window.reset(); }

    void init()
    {
        kvfake::Reset();
        m_driver->clear();
        m_seenRequests = m_server->requests().size();
        kvlogin::logIn();
        KVMineInfo::instance()->bRegistered = true;
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(0);
        video->setVideoSourceValue(QStringLiteral("0"));
        video->setAutoMeetingCheck(true);
        KVMeetingCenter *c = KVMeetingCenter::instance();
        c->meetingInfo() = KVMeetingInfo();
        c->clearInviteNotify();
        c->setServiceCode(QString());
        c->setJoinMode(0);
        js(view(), "document.getElementById('permit').checked = true; document.getElementById('invitees').value = '';"
                   " window.__rx = []; true");
    }

    void cleanup()
    {
        kvSetIntervalScale(1.0);
        for (KVMeetingWidget *w : meetingWindows())
            w->close();
        QCOMPARE(m_driver->unanswered(), 0);
        QVERIFY2(m_driver->failures().isEmpty(), qPrintable(m_driver->failures().join(';')));
        QCOMPARE(m_driver->pendingAnswers(), 0);
    }

    // "Start" with the check switched on: permission, layout, the start, the participants, the
    // page's state and the meeting window, in this order.
    void startFromThePage()
    {
        scriptSuccess();
        // The page's details (100202) give every participant a picture on the server.
        js(view(), QStringLiteral("if (!window.plainAnswer) { window.plainAnswer = answer; answer = function (req, m) {"
                                  " if (req === 100201) (m.userList || []).forEach(function (u) {"
                                  " u.imgUrl = '%1/heads/' + u.userCode + '.png'; }); plainAnswer(req, m); }; } true")
                       .arg(m_server->baseUrl()));
        setFields({{"serviceCode", "S9"}, {"meetName", "Appeal 12"}, {"invitees", "judge, clerk"}, {"mediaMode", "1"}});
        click("btnStart");
        QTRY_COMPARE_WITH_TIMEOUT(meetingWindows().size(), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(reqsOf(view()).contains(100301), kWaitMs);

        const QList<int> order = reqsOf(view());
        QCOMPARE(order, (QList<int>{100306, 100101, 100201, 100301}));
        QCOMPARE(msgsOf(view(), 100306).first(), (QJsonObject{{"serviceCode", "S9"}}));
        QCOMPARE(msgsOf(view(), 100101).first(),
                 (QJsonObject{{"serviceCode", "S9"}, {"userDomainCode", "D1"}, {"userCode", "me"}}));
        QCOMPARE(msgsOf(view(), 100201).first(),
                 (QJsonObject{{"serviceCode", "S9"}, {"userList", users({"judge", "clerk"})}}));
        const QJsonObject state = msgsOf(view(), 100301).first();
        QCOMPARE(state.value("status").toInt(), 0);
        QCOMPARE(state.value("meetingID").toString(), QStringLiteral("501"));

        QCOMPARE(int(kvfake::CallsNamed("StartMeeting").size()), 1);
        const QString start = kvlogin::callArgs("StartMeeting");
        QVERIFY2(start.contains(",court,Appeal 12,Appeal 12,S9,D1,me,") && start.endsWith("[judge:1 clerk:1]"),
                 qPrintable(start));
        QCOMPARE(kvlogin::callArgs("JoinMeeting").section(',', 1, 2), QStringLiteral("court,501"));
        // Mode 1 starts with microphone and camera.
        QCOMPARE(KVMeetingCenter::instance()->m_nCaptureSource, 3);
        QCOMPARE(meetingWindows().first()->serviceCode(), QStringLiteral("S9"));
        // The menu's two pictures before the start, then the participants' pictures after the
        // page's details (100202).
        QVERIFY2(menuPicturesFetchedFirst(), qPrintable(imageGets().join(' ')));
        QTRY_VERIFY_WITH_TIMEOUT(imageGets().mid(2).contains("/heads/judge.png") &&
                                     imageGets().mid(2).contains("/heads/clerk.png"),
                                 kWaitMs);

        m_window->activateWindow();
        m_window->raise();
        QTest::qWait(300);
        const QRect r = m_window->frameGeometry();
        QVERIFY(m_window->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                    .save(kvScreenshotPath("main_window_meeting_started")));
    }

    // A join's media mode picks the selection the other way round to a start: 0 joins with
    // microphone and camera, anything else with the microphone only.
    void joinByMediaMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("selection");
        QTest::newRow("0: microphone and camera") << "0" << 3;
        QTest::newRow("1: microphone only") << "1" << 1;
    }
    void joinByMediaMode()
    {
        QFETCH(QString, mode);
        QFETCH(int, selection);
        scriptSuccess();
        setFields({{"serviceCode", "S5"}, {"meetingID", "4402"}, {"invitees", "judge"}, {"mediaMode", mode}});
        click("btnJoin");
        QTRY_COMPARE_WITH_TIMEOUT(meetingWindows().size(), 1, kWaitMs);
        QCOMPARE(reqsOf(view()), (QList<int>{100101, 100201}));
        QCOMPARE(msgsOf(view(), 100101).first().value("serviceCode").toString(), QStringLiteral("S5"));
        QCOMPARE(msgsOf(view(), 100201).first(), (QJsonObject{{"serviceCode", "S5"}, {"userList", users({"judge"})}}));
        KVMeetingCenter *c = KVMeetingCenter::instance();
        QCOMPARE(c->m_nCaptureSource, selection);
        QCOMPARE(c->serviceCode(), QStringLiteral("S5"));
        QCOMPARE(kvlogin::callArgs("JoinMeeting").section(',', 1, 2), QStringLiteral("court,4402"));
        QCOMPARE(int(kvfake::CallsNamed("StartMeeting").size()), 0);
    }

    // Layout answers of a start that tell the page nobody: the user stays in the current meeting,
    // the media server is not usable, or a pending invitation is fetched first. A user token
    // without the media server's address is enough.
    void layoutAnswerParticipants_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("participants");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("call");
        const QString failed = QStringLiteral("Streaming media service connection failed!");
        QTest::newRow("in a meeting, kept") << "meeting" << false << "" << "";
        QTest::newRow("not registered") << "unregistered" << false << failed << "";
        QTest::newRow("no token, no address") << "no server" << false << failed << "";
        QTest::newRow("token without address") << "token only" << true << "" << "StartMeeting";
        QTest::newRow("invitation pending") << "invitation" << false << "" << "GetMeetingInfo";
    }
    void layoutAnswerParticipants()
    {
        QFETCH(QString, setup);
        QFETCH(bool, participants);
        QFETCH(QString, notice);
        QFETCH(QString, call);
        KVMineInfo *mine = KVMineInfo::instance();
        KVMeetingCenter *c = KVMeetingCenter::instance();
        if (setup == "meeting") {
            kvlogin::enterMeeting("chair");
            m_driver->clickCloseButton(); // "withdraw from the current meeting?" not confirmed
        } else if (setup == "unregistered") {
            mine->bRegistered = false;
        } else if (setup == "no server" || setup == "token only") {
            mine->strQelIP.clear();
            mine->setUserTokenId(setup == "token only" ? QStringLiteral("tk") : QString());
        } else if (setup == "invitation") {
            KVMeetingInviteNotify invite;
            invite.strInviteUserName = QStringLiteral("Judge");
            invite.strMeetingID = QStringLiteral("4403");
            invite.strMeetingDomainCode = QStringLiteral("court");
            c->setInviteNotify(invite);
        }
        setFields({{"serviceCode", "S9"}, {"invitees", "judge"}});
        click("btnStart");
        QTRY_VERIFY_WITH_TIMEOUT(reqsOf(view()).contains(100101), kWaitMs);
        // The page answered 100101 before it sees anything later: the layout has been handled
        // once the next message was, or, when it asks whether to leave the meeting, once the
        // question has been answered.
        QVERIFY(settle());
        if (setup == "meeting") {
            QTRY_VERIFY_WITH_TIMEOUT(!m_driver->records().isEmpty() && m_driver->last().result != -1, kWaitMs);
            QVERIFY(settle());
            QCOMPARE(m_driver->last().text, QStringLiteral("Do you want to withdraw from the current meeting?"));
            QVERIFY(c->isInMeeting());
        }
        QCOMPARE(msgsOf(view(), 100201).size(), participants ? 1 : 0);
        if (notice.isEmpty()) {
            for (const KVMessageBoxDriver::Record &box : m_driver->records())
                QVERIFY2(box.text != QLatin1String("Streaming media service connection failed!"), qPrintable(box.text));
        } else {
            QCOMPARE(m_driver->records().size(), 1);
            QCOMPARE(m_driver->last().title, QStringLiteral("Information"));
            QCOMPARE(m_driver->last().text, notice);
            QCOMPARE(m_driver->last().timeout, 5000);
        }
        if (setup == "meeting")
            QCOMPARE(m_driver->records().size(), 1);
        QCOMPARE(int(kvfake::CallsNamed("StartMeeting").size()), call == "StartMeeting" ? 1 : 0);
        QCOMPARE(int(kvfake::CallsNamed("GetMeetingInfo").size()), call == "GetMeetingInfo" ? 1 : 0);
        // The menu's pictures are asked for whatever follows.
        QVERIFY2(menuPicturesFetchedFirst(), qPrintable(imageGets().join(' ')));
        for (const KVMessageBoxDriver::Record &box : m_driver->records())
            if (box.box)
                box.box->close();
    }

    // The device check as the user meets it, opened by the "auto check" button or by the page's
    // start with the switch off; the media server is a loopback listener (or a closed port). Steps:
    // "ok" confirms the page shown (the network page's result button once it has answered), "no"
    // refuses it, "jump" skips. A meeting start shows as the page's permission request 100306.
    void deviceCheckFlow_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("storedBefore");
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("result"); // the network button's text, or "" when not reached
        QTest::addColumn<bool>("meeting");
        QTest::addColumn<bool>("storedAfter");
        QTest::newRow("auto check, all four") << "auto" << false << true << QStringList{"ok", "ok", "ok", "ok"} << "Success" << false << true;
        QTest::newRow("start, all four") << "start" << false << true << QStringList{"ok", "ok", "ok", "ok"} << "Success" << true << true;
        QTest::newRow("start, no listen") << "start" << false << true << QStringList{"ok", "no"} << "" << false << false;
        QTest::newRow("start, network failed") << "start" << false << false << QStringList{"ok", "ok", "ok", "ok"} << "Failed" << false << false;
        QTest::newRow("auto check, network failed, switch kept") << "auto" << true << false << QStringList{"ok", "ok", "ok", "ok"} << "Failed" << false << true;
        QTest::newRow("start, skip on the speaker page") << "start" << false << true << QStringList{"ok", "jump"} << "" << true << false;
    }
    void deviceCheckFlow()
    {
        QFETCH(QString, opener);
        QFETCH(bool, storedBefore);
        QFETCH(bool, serverUp);
        QFETCH(QStringList, steps);
        QFETCH(QString, result);
        QFETCH(bool, meeting);
        QFETCH(bool, storedAfter);
        // The check's own timers wait for the hand here.
        kvSetIntervalScale(1000);
        QTcpServer media;
        QVERIFY(media.listen(QHostAddress::LocalHost));
        const quint16 port = media.serverPort();
        if (!serverUp)
            media.close();
        KVMineInfo::instance()->strQelIP = QStringLiteral("127.0.0.1");
        KVMineInfo::instance()->nQelPort = port;
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setAutoMeetingCheck(storedBefore);
        QVERIFY(video->save() >= 0);
        js(view(), "document.getElementById('permit').checked = false; true");
        emit m_window->loginStatus(true);

        KVMeetingCheck *check = openCheck(opener);
        QVERIFY(check);
        QCOMPARE(check->isStartMode(), opener == "start");
        QCOMPARE(child<QStackedWidget>(check, "stackedWidget")->currentIndex(), 0);
        QTest::mouseClick(m_window->findChild<QPushButton *>("btnAutoCheck"), Qt::LeftButton);
        QCOMPARE(m_window->findChildren<KVMeetingCheck *>().size(), 1);
        QCOMPARE(check->isStartMode(), opener == "start");
        QTimerEvent start(check->startTimerId());
        QCoreApplication::sendEvent(check, &start);
        QCOMPARE(kvfake::CallsNamed("StartCapture").size(), size_t(1));

        auto *stack = child<QStackedWidget>(check, "stackedWidget");
        const char *answers[2][3] = {{"okTestVideoButton", "okTestAudioButton", "okTestMicroButton"},
                                     {"noTestVideoButton", "noTestAudioButton", "noTestMicroButton"}};
        for (const QString &step : steps) {
            const int page = stack->currentIndex();
            if (step == "jump") {
                QTest::mouseClick(child<QPushButton>(check, "jumpButton"), Qt::LeftButton);
            } else if (page == 3) {
                auto *button = child<QPushButton>(check, "okTestNetButton");
                QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), kWaitMs);
                QCOMPARE(button->text(), result);
                QTest::qWait(50);
                QVERIFY(kvSaveScreenshot(check, "device_check_network_" + result.toLower()));
                QTest::mouseClick(button, Qt::LeftButton);
            } else {
                QTest::mouseClick(child<QPushButton>(check, answers[step == "no"][page]), Qt::LeftButton);
            }
        }
        QVERIFY(!check->isVisible());
        auto *speaker = check->findChild<KVCheckAudioWidget *>();
        QCOMPARE(speaker->progressTimerId(), -1);
        QVERIFY(!speaker->soundEffect());
        QCOMPARE(video->isAutoMeetingCheck(), storedAfter);
        QCOMPARE(sqlite("SELECT IsAutoMeetingCheck FROM T_VIDEO_SOURCE_CONFIG;"), storedAfter ? "1" : "0");
        QVERIFY(settle());
        QCOMPARE(reqsOf(view()), meeting ? QList<int>{100306} : QList<int>());

        // Set, the next start skips the check; otherwise the hidden dialog opens again on its
        // first page with plain pictures.
        js(view(), "window.__rx = []; true");
        click("btnStart");
        QVERIFY(settle());
        if (storedAfter) {
            QCOMPARE(reqsOf(view()), QList<int>{100306});
            QVERIFY(!check->isVisible());
        } else {
            QCOMPARE(reqsOf(view()), QList<int>());
            QVERIFY(check->isVisible());
            QVERIFY(check->isStartMode());
            QCOMPARE(stack->currentIndex(), 0);
            QCOMPARE(child<QToolButton>(check, "testVideoTool")->icon().pixmap(56, 52).toImage(),
                     QPixmap(":/Image2/test_video.png").toImage());
            QCOMPARE(m_window->findChildren<KVMeetingCheck *>().size(), 1);
            // Closed by the window system, it goes (the next row makes a new one).
            QPointer<KVMeetingCheck> closed = check;
            check->close();
            QTRY_VERIFY_WITH_TIMEOUT(closed.isNull(), kWaitMs);
        }
        emit m_window->loginStatus(false);
    }

    // Opened from a start, centred and in start mode; the window system's close deletes it (and
    // stops its camera), and the next opening makes a new one instead of using the old.
    void deviceCheckClosedIsMadeAnew()
    {
        kvSetIntervalScale(1000);
        KVVideoSourceInfo::instance()->setAutoMeetingCheck(false);
        emit m_window->loginStatus(true);
        QPointer<KVMeetingCheck> check = openCheck("start");
        QVERIFY(check);
        QCOMPARE(check->parentWidget(), m_window.get());
        QTRY_VERIFY_WITH_TIMEOUT((check->geometry().center() - m_window->geometry().center()).manhattanLength() <= 2,
                                 kWaitMs);
        QTest::qWait(100);
        QVERIFY(m_window->screen()->grabWindow(0, m_window->x(), m_window->y(), m_window->width(), m_window->height())
                    .save(kvScreenshotPath("main_window_device_check")));
        QTimerEvent start(check->startTimerId());
        QCoreApplication::sendEvent(check, &start);
        check->close();
        QTRY_VERIFY_WITH_TIMEOUT(check.isNull(), kWaitMs);
        QCOMPARE(kvfake::CallsNamed("StopCapture").size(), size_t(1));

        QPointer<KVMeetingCheck> again = openCheck("auto");
        QVERIFY(again);
        QVERIFY(!again->isStartMode());
        QCOMPARE(m_window->findChildren<KVMeetingCheck *>().size(), 1);
        QTest::mouseClick(child<QPushButton>(again, "jumpButton"), Qt::LeftButton);
        QVERIFY(settle());
        QCOMPARE(reqsOf(view()), QList<int>());
        emit m_window->loginStatus(false);
    }

    // The page's answer to 100306: anything but 1 (the start road above) is a refusal.
    void permissionRefused_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("0") << 0;
        QTest::newRow("2") << 2;
        QTest::newRow("-1") << -1;
    }
    void permissionRefused()
    {
        QFETCH(int, code);
        KVMeetingCenter *c = KVMeetingCenter::instance();
        c->setWebStartMeeting(QJsonObject{{"serviceCode", "S3"}, {"isLocalShow", 1}});
        m_window->onStartMeetingPer(QStringLiteral("S3"), code);
        QVERIFY(settle());
        QCOMPARE(reqsOf(view()), QList<int>());
        QCOMPARE(c->joinMode(), 0);

        // The page's own "local show" is the meeting's source flag (it counts for an IP camera).
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(2);
        video->setSessionSourceFlag(false);
        js(view(), "document.getElementById('permit').checked = false; true");
        m_window->startMeetingPer();
        QVERIFY(video->sessionSourceFlag());
        video->setVideoSourceType(0);
        QVERIFY(!video->sessionSourceFlag());
        QVERIFY(settle());
        QCOMPARE(reqsOf(view()), QList<int>{100306});
    }

    // An accepted invitation is joined from here only when it carries a trunk; its intercom flag
    // picks the media.
    void acceptedInvitation_data()
    {
        QTest::addColumn<QString>("trunk");
        QTest::addColumn<int>("intercom");
        QTest::addColumn<int>("selection"); // 0: not joined
        QTest::newRow("no trunk") << "" << 0 << 0;
        QTest::newRow("video") << "T1" << 0 << 3;
        QTest::newRow("voice intercom") << "T1" << 1 << 1;
    }
    void acceptedInvitation()
    {
        QFETCH(QString, trunk);
        QFETCH(int, intercom);
        QFETCH(int, selection);
        KVMeetingCenter *c = KVMeetingCenter::instance();
        c->m_nCaptureSource = 0;
        c->setInviteTitle(QString());
        KVMeetingInviteNotify invite;
        invite.strInviteUserName = QStringLiteral("Judge Li");
        invite.strMeetingID = QStringLiteral("4404");
        invite.strMeetingDomainCode = QStringLiteral("court");
        invite.strTrunkPara = trunk;
        invite.nVoiceIntercom = intercom;
        c->setInviteNotify(invite);
        KVUserInfo judge;
        judge.strUserID = QStringLiteral("judge");
        judge.strDomainCode = QStringLiteral("court");
        emit c->getServiceUserInfo(QStringLiteral("S7"), KVUserList{judge});
        QVERIFY(settle());
        if (selection == 0) {
            QCOMPARE(reqsOf(view()), QList<int>());
            QCOMPARE(int(kvfake::CallsNamed("StartCapture").size()), 0);
            QCOMPARE(c->inviteNotify().strMeetingID, QStringLiteral("4404"));
            return;
        }
        QCOMPARE(msgsOf(view(), 100201),
                 QList<QJsonObject>{QJsonObject({{"serviceCode", "S7"}, {"userList", users({"judge"})}})});
        QCOMPARE(int(kvfake::CallsNamed("StartCapture").size()), 1);
        QCOMPARE(c->m_nCaptureSource, selection);
        QCOMPARE(c->inviteTitle(), QStringLiteral("Judge Li"));
        QVERIFY(c->inviteNotify().strMeetingID.isEmpty());
        QVERIFY(c->inviteNotify().strTrunkPara.isEmpty());
        c->onJoiningTimeout(); // no answer comes: the join ends
    }
};

QTEST_MAIN(TstKVJurislineMainWindowMeeting)
#include "tst_kvjurislinemainwindow_meeting.moc"
