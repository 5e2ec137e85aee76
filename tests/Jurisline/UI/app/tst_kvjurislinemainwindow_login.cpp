// The main window's login through the fake SDK, without a start page (the page's messages are
// read from csToJs): the kick-out question and the second registration, the server's logout
// while the own user chairs, a lost connection ending the run loop's round with a new window,
// and the page's logout of the own user only.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVStartup.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalConfig.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/QtSingleApplication.h"
#include "Jurisline/UI/playback/KVDownloader.h"
#include "Jurisline/UI/app/KVJurislineMainWindow.h"
#include "Jurisline/UI/app/KVWindowNotice.h"
#include "tests/Jurisline/support/kvlogin_fixture.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// What reached the page, with what the login looked like at that moment.
struct PageMessage {
    int req = 0;
    QJsonObject msg;
    size_t unregistsBefore = 0;
    bool contextEmpty = false;
};

using kvlogin::callArgs;
using kvlogin::deliver;
using kvlogin::deliverRegisterAnswer;
using kvlogin::enterMeeting;
using kvlogin::logIn;

bool buttonsShown(QWidget *window)
{
    auto *set = window->findChild<QPushButton *>(QStringLiteral("btnMenuSet"));
    auto *check = window->findChild<QPushButton *>(QStringLiteral("btnAutoCheck"));
    return set && check && !set->isHidden() && !check->isHidden();
}

const char *kRegistered =
    R"({"nResultCode":0,"strUserDomainCode":"QD","strUserDomainName":"Court","strUserTokenID":"tok-me"})";

} // namespace

namespace {

// The text of the notice bar once it shows in window (empty when it did not within 10 s).
QString noticeIn(QWidget *window)
{
    const bool shown = QTest::qWaitFor(
        [window] { return kvWindowNoticeBar() && kvWindowNoticeBar()->parentWidget() == window && kvWindowNoticeBar()->isVisible(); },
        10000);
    const auto *bar = qobject_cast<QLabel *>(kvWindowNoticeBar());
    return shown && bar ? bar->text() : QString();
}

} // namespace

class TstKVJurislineMainWindowLogin : public QObject {
    Q_OBJECT

    QTemporaryDir m_app;
    std::unique_ptr<KVMessageBoxDriver> m_driver;
    std::unique_ptr<KVJurislineMainWindow> m_window;
    QList<PageMessage> m_page;

    // A window whose page messages are collected in m_page.
    KVJurislineMainWindow *watch(KVJurislineMainWindow *window)
    {
        connect(window, &KVJurislineMainWindow::csToJs, this, [this](const QString &text) {
            const QJsonObject env = QJsonDocument::fromJson(text.toUtf8()).object();
            PageMessage m;
            m.req = env.value("req").toInt();
            m.msg = QJsonDocument::fromJson(env.value("msg").toString().toUtf8()).object();
            m.unregistsBefore = kvfake::CallsNamed("UnRegist").size();
            m.contextEmpty = KVMineInfo::instance()->isEmpty();
            m_page << m;
        });
        return window;
    }

    QStringList pageTexts() const
    {
        QStringList out;
        for (const PageMessage &m : m_page)
            out << QStringLiteral("%1 %2").arg(m.req).arg(
                       QString::fromUtf8(QJsonDocument(m.msg).toJson(QJsonDocument::Compact)));
        return out;
    }

private slots:
    void initTestCase()
    {
        // No start page: the window makes no web view.
        QVERIFY(QDir().mkpath(m_app.filePath("local/config")));
        QFile ini(m_app.filePath("local/config/KVConfig.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Web]\nLocalStaticPage=\n[Normal]\nWindowSizeState=0\n");
        ini.close();
        KVLocalConfig::instance()->read(m_app.path());
        kvSetIntervalScale(0.001);
        installSdkCallback();
    }

    void init()
    {
        kvfake::Reset();
        m_page.clear();
        KVMeetingCenter::instance()->meetingInfo().clear();
        logIn();
        m_driver = std::make_unique<KVMessageBoxDriver>();
        m_window.reset(watch(new KVJurislineMainWindow));
        QVERIFY(!m_window->webView());
    }

    void cleanup()
    {
        QCOMPARE(m_driver->unanswered(), 0);
        QVERIFY2(m_driver->failures().isEmpty(), qPrintable(m_driver->failures().join('\n')));
        QCOMPARE(m_driver->pendingAnswers(), 0);
        m_window.reset();
        m_driver.reset();
        KVMeetingCenter::instance()->meetingInfo().clear();
    }

    // The account is in use elsewhere: pushing it out registers again and only the second
    // answer reaches the page; keeping it refuses the login and shows the window.
    void accountInUseQuestion_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("page");
        QTest::addColumn<bool>("registered");
        QTest::newRow("kick out") << "Kick Out" << QStringList({R"(100003 {"code":0})"}) << true;
        QTest::newRow("no kick") << "No Kick" << QStringList({R"(100003 {"code":1})"}) << false;
    }

    void accountInUseQuestion()
    {
        QFETCH(QString, answer);
        QFETCH(bool, registered);
        m_driver->clickButtonText(answer);
        kvfake::SeedPlaySession(40);
        kvfake::OnCall("Regist", 54003, kRegistered);
        QVERIFY(!m_window->isVisible());
        deliverRegisterAnswer(12, R"({"nResultCode":1720200002,"strUserTokenID":"tok-other"})");
        QCOMPARE(m_driver->records().size(), 1);
        QCOMPARE(m_driver->last().text, QString("Others has login. Do you want kick it out?"));
        if (registered) {
            QCOMPARE(callArgs("KickoutUser"), QString("41,tok-other,Jurisline"));
            QCOMPARE(callArgs("Regist"), QString("42,me,Me,10.0.0.5,9000,3,0"));
            QTRY_COMPARE(pageTexts(), QStringList({R"(100003 {"code":0})"}));
            QVERIFY(KVMineInfo::instance()->bRegistered);
            QCOMPARE(KVMineInfo::instance()->strQELDomainCode, QString("QD"));
            QVERIFY(buttonsShown(m_window.get()));
        } else {
            QVERIFY(kvfake::CallsNamed("KickoutUser").empty());
            QVERIFY(kvfake::CallsNamed("Regist").empty());
            QCOMPARE(pageTexts(), QStringList({R"(100003 {"code":1})"}));
            QVERIFY(KVMineInfo::instance()->isEmpty());
            QVERIFY(m_window->isVisible());
            QVERIFY(!buttonsShown(m_window.get()));
        }
    }

    // The server logged the own user out while chairing: the page hears it before anything is
    // torn down, the meeting is stopped for everybody, the buttons hide, a new hidden download
    // window replaces the old one and the notice shows.
    void serverLogoutWhileChairing()
    {
        m_window->show();
        deliverRegisterAnswer(11, kRegistered);
        QVERIFY(buttonsShown(m_window.get()));
        m_page.clear();
        enterMeeting("me");
        QPointer<KVDownloader> oldDownloader = m_window->downloader();

        deliver(54021, 0, "{}");
        QCOMPARE(pageTexts(), QStringList({R"(100204 {"domainCode":"D1","userCode":"me"})"}));
        QCOMPARE(m_page[0].unregistsBefore, size_t(0));
        QVERIFY(!m_page[0].contextEmpty);
        QCOMPARE(kvfake::CallsNamed("StopMeeting").size(), size_t(1));
        QVERIFY(kvfake::CallsNamed("QuitMeeting").empty());
        QCOMPARE(kvfake::CallsNamed("UnRegist").size(), size_t(1));
        QVERIFY(KVMineInfo::instance()->isEmpty());
        QVERIFY(!KVMeetingCenter::instance()->meetingInfo().isValid());
        QVERIFY(!buttonsShown(m_window.get()));
        QVERIFY(!oldDownloader);
        QVERIFY(m_window->downloader() && !m_window->downloader()->isVisible());
        QCOMPARE(m_driver->last().text, QString("You are kicked out, please login again."));
        QCOMPARE(m_driver->last().timeout, 5000);
        // The window stays for the next login.
        QVERIFY(m_window->isVisible());
    }

    // 45035 -1 during a meeting: the meeting is left, the round ends with 1 and the run loop
    // deletes this window and makes a new one; the connection's other states leave it be. This
    // desktop has no tray: each notice shows in the window, the last in the rebuilt one.
    void lostConnectionEndsTheRound()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        QString reconnecting, rebuilt;
        m_window.reset();
        auto &app = *static_cast<QtSingleApplication *>(qApp);
        QSignalSpy stopReply(KVMeetingCenter::instance(), &KVMeetingCenter::stopMeetingReply);
        QList<QPointer<KVJurislineMainWindow>> windows;
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
        guard.start(60000);
        const int rc = kvRunWindowLoop(app, [&]() -> QWidget * {
            auto *window = watch(new KVJurislineMainWindow);
            windows << window;
            if (windows.size() == 1) {
                enterMeeting("chair");
                QTimer::singleShot(0, window, [window, &reconnecting] {
                    deliver(45035, 0, R"({"m_nConnectStatus":0})");
                    reconnecting = noticeIn(window);
                    deliver(45035, 0, R"({"m_nConnectStatus":1})");
                    deliver(45035, 0, R"({"m_nConnectStatus":-1})");
                });
            } else {
                QTimer::singleShot(0, window, [window, &rebuilt] {
                    rebuilt = noticeIn(window);
                    kvSaveScreenshot(window, QStringLiteral("mainwindow_lost_connection_notice"));
                    QCoreApplication::exit(0);
                });
            }
            return window;
        });
        QCOMPARE(rc, 0);
        QCOMPARE(windows.size(), 2);
        QVERIFY(!windows[0] && !windows[1]);
        QCOMPARE(reconnecting, QStringLiteral("Information: Reconnecting to server..."));
        QCOMPARE(rebuilt, QStringLiteral("Information: Disconnect, Please check netwrok or remote server close."));
        QCOMPARE(kvfake::CallsNamed("QuitMeeting").size(), size_t(1));
        QVERIFY(kvfake::CallsNamed("StopMeeting").empty());
        QCOMPARE(stopReply.size(), 1);
        QVERIFY(!KVMeetingCenter::instance()->meetingInfo().isValid());
        // The run loop logs out after each round; the teardown itself does not.
        QCOMPARE(kvfake::CallsNamed("UnRegist").size(), size_t(2));
        QVERIFY(m_page.isEmpty());
    }

    // Only the own user's logout (same user and domain) ends the login.
    void pageLogout_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("endsLogin");
        QTest::newRow("own user") << "me" << "D1" << true;
        QTest::newRow("same id, other domain") << "me" << "D2" << false;
        QTest::newRow("other user") << "chair" << "D1" << false;
    }

    void pageLogout()
    {
        QFETCH(QString, user);
        QFETCH(QString, domain);
        QFETCH(bool, endsLogin);
        m_window->show();
        deliverRegisterAnswer(11, kRegistered);
        enterMeeting("chair");
        m_page.clear();
        m_window->onUserLogout(user, domain);
        QCOMPARE(KVMineInfo::instance()->isEmpty(), endsLogin);
        QCOMPARE(kvfake::CallsNamed("UnRegist").size(), size_t(endsLogin ? 1 : 0));
        QCOMPARE(kvfake::CallsNamed("QuitMeeting").size(), size_t(endsLogin ? 1 : 0));
        QCOMPARE(buttonsShown(m_window.get()), !endsLogin);
        QVERIFY(m_page.isEmpty());
        QVERIFY(m_window->isVisible());
    }
};

int main(int argc, char **argv)
{
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QtSingleApplication app(argc, argv);
    kvShowSourceTexts(); // behaviour is checked against the forms' own texts
    TstKVJurislineMainWindowLogin test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kvjurislinemainwindow_login.moc"
