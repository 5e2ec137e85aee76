// The main window's login session against the fake SDK, with a stand-in host window that
// records what the session asks of the window: the registration answer (page told, context
// filled, cameras applied; the kick-out question and the second registration; refusals),
// the connection states (tray notices, the application's reconnect signal, -1 ending the run
// loop's round, also from inside the open question), the server's logout, and the teardown's
// steps per occasion, interleaved with the SDK calls they make. With trayer on the program's own
// Xvfb the notices show as Qt's balloons from the application's real tray icon.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVStartup.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVPendingAnswers.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "Jurisline/QtSingleApplication.h"
#include "Jurisline/UI/app/KVLoginSession.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "tests/Jurisline/support/kvlogin_fixture.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "tests/Jurisline/support/kvtray_host.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

namespace {

// The SDK calls of a login, as they enter the shared event list.
const QStringList kSdkCalls = {"QuitMeeting", "StopMeeting", "UnRegist", "KickoutUser", "Regist"};

// One ordered list of what happened: the host's steps, the centres' signals and the SDK's
// login calls, each SDK call entered when the next step is recorded (or when read).
class EventLog {
public:
    void reset()
    {
        m_events.clear();
        m_journalSeen = 0;
    }
    void add(const QString &event)
    {
        flushJournal();
        m_events << event;
    }
    QStringList events()
    {
        flushJournal();
        return m_events;
    }

private:
    void flushJournal()
    {
        const std::vector<kvfake::Call> journal = kvfake::Journal();
        for (size_t i = m_journalSeen; i < journal.size(); ++i) {
            const QString name = QString::fromStdString(journal[i].name);
            if (kSdkCalls.contains(name))
                m_events << "sdk:" + name;
        }
        m_journalSeen = journal.size();
    }
    QStringList m_events;
    size_t m_journalSeen = 0;
};

EventLog &Log()
{
    static EventLog log;
    return log;
}

// The window's side of the session: every request is logged; SDK messages come through the
// dispatch centre as the window's receiveSdkDatagram gets them.
class HostWindow : public QWidget, public KVLoginSessionHost {
public:
    HostWindow() : session(this)
    {
        setObjectName(QStringLiteral("KVJurislineMainWindow"));
        connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
                [this](int type, int seq, QByteArray datagram) { session.receiveSdkDatagram(type, seq, datagram); });
    }
    void sendToPage(int req, const QJsonObject &msg) override
    {
        Log().add(QStringLiteral("page %1 %2").arg(req).arg(QString::fromUtf8(QJsonDocument(msg).toJson(QJsonDocument::Compact))));
    }
    void showTrayMessage(QString title, QString text, int msecs) override
    {
        Log().add(QStringLiteral("tray %1|%2|%3").arg(title, text).arg(msecs));
        // As the main window shows its notices.
        if (auto *app = qobject_cast<QtSingleApplication *>(QCoreApplication::instance()))
            app->trayIcon()->showMessage(title, text, QSystemTrayIcon::Information, msecs);
    }
    void emitLoginStatus(bool status) override { Log().add(QStringLiteral("loginStatus %1").arg(status)); }
    void closePlaybackWindow() override { Log().add(QStringLiteral("closePlayback")); }
    void replaceDownloader() override
    {
        Log().add(QStringLiteral("replaceDownloader"));
        // What the context held when the teardown ended.
        contextEmptyAtEnd = lastContextEmptyAtEnd = KVMineInfo::instance()->isEmpty();
    }
    void showWindow() override { Log().add(QStringLiteral("showWindow")); }

    KVLoginSession session;
    bool contextEmptyAtEnd = false;
    static bool lastContextEmptyAtEnd;
};
bool HostWindow::lastContextEmptyAtEnd = true;

using kvlogin::callArgs;
using kvlogin::deliver;
using kvlogin::deliverRegisterAnswer;
using kvlogin::enterMeeting;

// The arguments after the leading sequence number.
QString argsAfterSeq(const char *name, int index = 0)
{
    const QString all = callArgs(name, index);
    return all.mid(all.indexOf(QLatin1Char(',')) + 1);
}

// The own user "me" of D1, logged in at the integration server 10.0.0.5:9000, priority 4.
void logIn()
{
    kvlogin::logIn();
    KVMineInfo::instance()->setPriority(4);
}

QtSingleApplication *App() { return static_cast<QtSingleApplication *>(qApp); }

const char *kRegistered =
    R"({"nResultCode":0,"strUserDomainCode":"QD","strUserDomainName":"Court","strUserTokenID":"tok-me"})";

} // namespace

class TstKVLoginSession : public QObject {
    Q_OBJECT

    QScopedPointer<HostWindow> host;
    QScopedPointer<KVMessageBoxDriver> driver;

private slots:
    void initTestCase()
    {
        kvSetIntervalScale(0.001);
        installSdkCallback();
        KVMeetingCenter *centre = KVMeetingCenter::instance();
        connect(centre, &KVMeetingCenter::stopMeetingReply, this, [] { Log().add(QStringLiteral("stopMeetingReply")); });
        connect(KVSpeechTranscriberManager::instance(), &KVSpeechTranscriberManager::channelStopped, this,
                [](void *owner) { Log().add(owner ? QStringLiteral("stopChannel owner") : QStringLiteral("stopChannel")); });
    }

    void init()
    {
        kvfake::Reset();
        Log().reset();
        KVMeetingCenter::instance()->meetingInfo().clear();
        KVPendingAnswers::instance()->clear();
        logIn();
        host.reset(new HostWindow);
        driver.reset(new KVMessageBoxDriver);
    }

    void cleanup()
    {
        QCOMPARE(driver->unanswered(), 0);
        QVERIFY2(driver->failures().isEmpty(), qPrintable(driver->failures().join('\n')));
        QCOMPARE(driver->pendingAnswers(), 0);
        driver.reset();
        host.reset();
        KVMeetingCenter::instance()->meetingInfo().clear();
    }

    void registeredFillsTheContextAndAppliesTheCamera()
    {
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(0);
        video->setVideoSourceValue(QStringLiteral("9"));
        kvfake::SetCameraList(R"({"deviceList":[{"strName":"x"},{"nID":3},{"nID":5}]})");
        deliverRegisterAnswer(11, kRegistered);
        QCOMPARE(Log().events(), QStringList({"loginStatus 1", R"(page 100003 {"code":0})"}));
        const KVMineInfo *mine = KVMineInfo::instance();
        QVERIFY(mine->bRegistered);
        QCOMPARE(mine->strQELDomainCode, QString("QD"));
        QCOMPARE(mine->strQELDomainName, QString("Court"));
        QCOMPARE(KVMineInfo::instance()->userInfo().strUserTokenID, QString("tok-me"));
        // The stored camera is gone: the first listed one replaces it.
        QCOMPARE(video->videoSourceValue(), QString("3"));
        QCOMPARE(argsAfterSeq("SetUserUseIPC"), QString(",0"));
        QCOMPARE(callArgs("SetCaptureProperty"), QString("1,1,0,1"));
        QCOMPARE(driver->records().size(), 0);
    }

    void refusedRegistrations_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("asked");
        QTest::newRow("account in use, no kick") << 1720200002 << true;
        QTest::newRow("other refusal") << 5 << false;
        QTest::newRow("answer that is not JSON") << -1 << false;
    }

    void refusedRegistrations()
    {
        QFETCH(int, result);
        QFETCH(bool, asked);
        KVMineInfo::instance()->bRegistered = true;
        if (asked)
            driver->clickButtonText(QStringLiteral("No Kick"));
        deliverRegisterAnswer(12,
                result < 0 ? std::string("{\"nResultCode\":")
                           : QStringLiteral(R"({"nResultCode":%1,"strUserTokenID":"tok-other"})").arg(result).toStdString());
        QCOMPARE(Log().events(), QStringList({R"(page 100003 {"code":1})", "showWindow"}));
        QVERIFY(KVMineInfo::instance()->isEmpty());
        QVERIFY(kvfake::CallsNamed("KickoutUser").empty());
        QVERIFY(kvfake::CallsNamed("Regist").empty());
        QCOMPARE(driver->records().size(), asked ? 1 : 0);
    }

    // A registration answer to no request of this client (answered already, never asked, a
    // server notice) changes nothing: no page message, no question, the login as it was. Its log
    // line comes at most once a second per message type.
    void unaskedRegistrationAnswersChangeNothing()
    {
        deliverRegisterAnswer(11, kRegistered);
        Log().reset();
        const struct {
            long seq;
            const char *json;
        } unasked[] = {
            {11, R"({"nResultCode":5})"},
            {77, R"({"nResultCode":0,"strUserTokenID":"tok-thief","strUserDomainCode":"X"})"},
            {-1, R"({"nResultCode":1720200002,"strUserTokenID":"tok-other"})"},
        };
        for (const auto &answer : unasked)
            deliver(54003, answer.seq, answer.json);
        QCOMPARE(Log().events(), QStringList());
        QCOMPARE(driver->records().size(), 0);
        KVMineInfo *mine = KVMineInfo::instance();
        QVERIFY(mine->bRegistered);
        QCOMPARE(mine->userInfo().strUserTokenID, QString("tok-me"));
        QCOMPARE(mine->strQELDomainCode, QString("QD"));

        KVPendingAnswers *table = KVPendingAnswers::instance();
        const struct {
            int type;
            qint64 nowMs;
            bool logged;
        } lines[] = {{54003, 100000, true}, {54003, 100999, false}, {54409, 100999, true}, {54003, 101000, true}};
        for (const auto &line : lines)
            QCOMPARE(table->reportUnmatched(line.type, 1, line.nowMs), line.logged);
    }

    // The kick-out question, then the kick and a second registration with the context as it is
    // after the question (a message handled inside it changed the name); its answer is handled
    // as the first.
    void kickOutRegistersAgain()
    {
        driver->run([](QDialog *box) {
            KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me Renamed"), QStringLiteral("D1"));
            auto *kick = qobject_cast<KVMessageBox *>(box)->button(QDialogButtonBox::Ok);
            QVERIFY(kick);
            kick->click();
        });
        kvfake::SeedPlaySession(40);
        kvfake::OnCall("Regist", 54003, kRegistered);
        deliverRegisterAnswer(12, R"({"nResultCode":1720200002,"strUserTokenID":"tok-other"})");

        const KVMessageBoxDriver::Record box = driver->last();
        QCOMPARE(box.title, QString("Question"));
        QCOMPARE(box.text, QString("Others has login. Do you want kick it out?"));
        QCOMPARE(box.buttons, QStringList({"Kick Out", "No Kick"}));
        QCOMPARE(box.timeout, 0);
        QCOMPARE(box.position, 0);
        QVERIFY(box.modal);

        QCOMPARE(callArgs("KickoutUser"), QString("41,tok-other,Jurisline"));
        QCOMPARE(callArgs("Regist"), QString("42,me,Me Renamed,10.0.0.5,9000,3,4"));
        // Nothing reached the page until the second answer.
        QTRY_COMPARE(Log().events(), QStringList({"sdk:KickoutUser", "sdk:Regist", "loginStatus 1",
                                                 R"(page 100003 {"code":0})"}));
        QVERIFY(KVMineInfo::instance()->bRegistered);
        QCOMPARE(KVMineInfo::instance()->userInfo().strUserID, QString("me"));
    }

    void connectionStates_data()
    {
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("reconnected");
        QTest::newRow("reconnecting, then back")
            << QStringList({R"({"m_nConnectStatus":0})", R"({"m_nConnectStatus":1})"})
            << QStringList({"tray Information|Reconnecting to server...|10000",
                            "tray Information|Reconnect to server success.|10000"})
            << 1;
        QTest::newRow("unknown, missing and textual states")
            << QStringList({R"({"m_nConnectStatus":2})", R"({})", R"({"m_nConnectStatus":"1"})", "1"})
            << QStringList() << 0;
    }

    void connectionStates()
    {
        QFETCH(QStringList, notices);
        QSignalSpy reconnected(App(), &QtSingleApplication::qvfConnectStatusNotify);
        KVMineInfo::instance()->bRegistered = true;
        for (const QString &notice : notices)
            deliver(45035, 0, notice.toStdString());
        QTEST(Log().events(), "events");
        QTEST(int(reconnected.size()), "reconnected");
        if (!reconnected.isEmpty())
            QCOMPARE(reconnected[0][0].toInt(), 1);
        QVERIFY(KVMineInfo::instance()->bRegistered);
    }

    // A real tray: each notice replaces the balloon of the one before.
    void connectionNoticesShowAsTrayBalloons()
    {
        KVTrayHost tray;
        if (!tray.start())
            QSKIP(qPrintable(tray.reason()));
        // The icon made before the tray existed is embedded once the tray appears.
        QTRY_VERIFY_WITH_TIMEOUT(!App()->trayIcon()->geometry().isEmpty(), 10000);
        deliver(45035, 0, R"({"m_nConnectStatus":0})");
        QTRY_COMPARE_WITH_TIMEOUT(KVTrayHost::balloons(), QStringList({"Information|Reconnecting to server..."}), 10000);
        deliver(45035, 0, R"({"m_nConnectStatus":1})");
        QTRY_COMPARE_WITH_TIMEOUT(KVTrayHost::balloons(), QStringList({"Information|Reconnect to server success."}),
                                  10000);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && qstrcmp(w->metaObject()->className(), "QBalloonTip") == 0)
                kvSaveScreenshot(w, QStringLiteral("loginsession_reconnected_balloon"));
        KVTrayHost::closeBalloons();
    }

    // The teardown's steps in order for each occasion, with the SDK calls they make.
    void teardownSteps_data()
    {
        QTest::addColumn<int>("occasion");
        QTest::addColumn<QString>("chair");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("contextEmpty");
        QTest::newRow("lost, no meeting")
            << int(KVLoginSession::Lost) << ""
            << QStringList({"closePlayback", "stopChannel", "loginStatus 0", "stopMeetingReply", "replaceDownloader"})
            << false;
        QTest::newRow("lost while chairing")
            << int(KVLoginSession::Lost) << "me"
            << QStringList({"sdk:QuitMeeting", "closePlayback", "stopChannel", "loginStatus 0", "stopMeetingReply",
                            "replaceDownloader"})
            << false;
        QTest::newRow("kicked while chairing")
            << int(KVLoginSession::Kicked) << "me"
            << QStringList({"sdk:StopMeeting", "closePlayback", "stopChannel", "stopMeetingReply", "sdk:UnRegist",
                            "loginStatus 0", "replaceDownloader"})
            << true;
        QTest::newRow("kicked while another chairs")
            << int(KVLoginSession::Kicked) << "chair"
            << QStringList({"sdk:QuitMeeting", "closePlayback", "stopChannel", "stopMeetingReply", "sdk:UnRegist",
                            "loginStatus 0", "replaceDownloader"})
            << true;
        QTest::newRow("logout while chairing")
            << int(KVLoginSession::Logout) << "me"
            << QStringList({"sdk:QuitMeeting", "closePlayback", "stopChannel", "stopMeetingReply", "sdk:UnRegist",
                            "loginStatus 0", "replaceDownloader"})
            << true;
    }

    void teardownSteps()
    {
        QFETCH(int, occasion);
        QFETCH(QString, chair);
        if (!chair.isEmpty())
            enterMeeting(chair.toLatin1().constData());
        host->session.teardown(KVLoginSession::Teardown(occasion));
        QTEST(Log().events(), "events");
        QTEST(host->contextEmptyAtEnd, "contextEmpty");
        QVERIFY(!KVMeetingCenter::instance()->meetingInfo().isValid());
    }

    // The server's logout while the own user chairs: the page hears it before anything is torn
    // down, the meeting is stopped for everybody, then the notice.
    void serverLogoutWhileChairing()
    {
        enterMeeting("me");
        deliver(54021, 0, "{}");
        const QStringList events = Log().events();
        QCOMPARE(events.value(0), QString(R"(page 100204 {"domainCode":"D1","userCode":"me"})"));
        QCOMPARE(events.mid(1), QStringList({"sdk:StopMeeting", "closePlayback", "stopChannel", "stopMeetingReply",
                                             "sdk:UnRegist", "loginStatus 0", "replaceDownloader"}));
        QVERIFY(kvfake::CallsNamed("QuitMeeting").empty());
        QVERIFY(KVMineInfo::instance()->isEmpty());
        const KVMessageBoxDriver::Record notice = driver->last();
        QCOMPARE(notice.title, QString("Tip"));
        QCOMPARE(notice.text, QString("You are kicked out, please login again."));
        QCOMPARE(notice.timeout, 5000);
        QCOMPARE(notice.position, 1);
        QVERIFY(!notice.modal);
    }

    // 45035 -1 in a meeting ends the run loop's round with 1; the next round has a new window.
    // Also from inside the open kick-out question: exit ends every loop.
    void lostConnectionEndsTheRound_data()
    {
        QTest::addColumn<bool>("insideQuestion");
        QTest::newRow("in a meeting") << false;
        QTest::newRow("while the kick-out question is open") << true;
    }

    void lostConnectionEndsTheRound()
    {
        QFETCH(bool, insideQuestion);
        host.reset();
        int rounds = 0;
        if (insideQuestion)
            driver->run([](QDialog *) { deliver(45035, 0, R"({"m_nConnectStatus":-1})"); });
        const int rc = kvRunWindowLoop(*App(), [&]() -> QWidget * {
            auto *window = new HostWindow;
            if (++rounds == 1) {
                enterMeeting("chair");
                QTimer::singleShot(0, window, [insideQuestion] {
                    if (insideQuestion)
                        deliverRegisterAnswer(3, R"({"nResultCode":1720200002,"strUserTokenID":"tok-other"})");
                    else
                        deliver(45035, 0, R"({"m_nConnectStatus":-1})");
                });
            } else {
                QTimer::singleShot(0, window, [] { QCoreApplication::exit(0); });
            }
            return window;
        });
        QCOMPARE(rc, 0);
        QCOMPARE(rounds, 2);
        // The run loop logs out between rounds; the teardown itself neither logs out nor clears.
        QStringList teardown = {"sdk:QuitMeeting", "closePlayback", "stopChannel", "loginStatus 0",
                                "stopMeetingReply", "replaceDownloader",
                                "tray Information|Disconnect, Please check netwrok or remote server close.|10000"};
        // The question's loop ended without an answer: as "No Kick".
        if (insideQuestion)
            teardown << R"(page 100003 {"code":1})" << "showWindow";
        teardown << "sdk:UnRegist" << "sdk:UnRegist";
        QCOMPARE(Log().events(), teardown);
        QVERIFY(!HostWindow::lastContextEmptyAtEnd);
    }
};

int main(int argc, char **argv)
{
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QtSingleApplication app(argc, argv);
    kvShowSourceTexts(); // behaviour is checked against the forms' own texts
    TstKVLoginSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kvloginsession.moc"
