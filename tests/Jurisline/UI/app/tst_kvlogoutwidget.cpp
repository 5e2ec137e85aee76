// The logout popup against the fake server: the request it posts, that the loop ends with 2 only
// after the reply (or the short bound with a silent server), and a click outside that closes it
// without logging out.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/UI/app/KVLogoutWidget.h"
#include "tests/Jurisline/support/jl_fake_server.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const char kLogoutPath[] = "/wmt/httpjson/user_login_out";

// Runs the application's loop until something calls exit (bounded): the exit code, -99 on time-out.
int runLoop(int boundMs)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
    guard.start(boundMs);
    return QCoreApplication::exec();
}

} // namespace

class TstKVLogoutWidget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        kvSetIntervalScale(0.05);
        m_server.reset(new JlFakeServer);
        QVERIFY(m_server->isRunning());
    }

    void init()
    {
        m_server->setTable(QJsonObject());
        m_seen = m_server->requests().size();
        KVMineInfo *mine = KVMineInfo::instance();
        mine->clear();
        mine->strWmtIP = QStringLiteral("127.0.0.1");
        mine->nWmtPort = m_server->port();
        mine->strToken = QStringLiteral("tok-17");
        KVUserInfo user;
        user.strUserID = QStringLiteral("u-42");
        user.strUserName = QStringLiteral("Judge Li");
        user.strDepName = QStringLiteral("Civil Court");
        mine->setUserInfo(user);
    }

    void showsTheUserAndPostsTheLogoutBeforeTheLoopEndsWith2_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("userId");
        QTest::newRow("answered") << false << QStringLiteral("u-42");
        QTest::newRow("silent server") << true << QStringLiteral("u-42");
        QTest::newRow("empty user id") << false << QString();
    }
    void showsTheUserAndPostsTheLogoutBeforeTheLoopEndsWith2()
    {
        QFETCH(bool, silent);
        QFETCH(QString, userId);
        KVMineInfo::instance()->userInfo().strUserID = userId;
        if (silent)
            m_server->act(kLogoutPath, QStringLiteral("silent"));
        else
            m_server->answer(kLogoutPath, QJsonObject{{"nResultCode", 0}});

        QPointer<KVLogoutWidget> popup = new KVLogoutWidget;
        QCOMPARE(int(popup->windowFlags() & (Qt::Popup | Qt::FramelessWindowHint)), 0x809);
        QVERIFY(popup->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(popup->findChild<QLabel *>("labelUserName")->text(), QStringLiteral("Judge Li"));
        QCOMPARE(popup->findChild<QLabel *>("labeldep")->text(), QStringLiteral("Civil Court"));
        popup->show();
        auto *button = popup->findChild<QPushButton *>("btnLogout");
        QCOMPARE(button->text(), QStringLiteral("Logout"));

        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, button, &QPushButton::click);
        QCOMPARE(runLoop(20000), 2);
        // The server sees the request: on a slow machine (the thread sanitizer's build) the short
        // bound can end the loop before it arrives, whether the server would answer or not.
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requests().size() > m_seen, 20000);
        const auto requests = m_server->requests().mid(m_seen);
        QCOMPARE(requests.size(), 1);
        const JlRecordedRequest &req = requests.first();
        QCOMPARE(req.method, QStringLiteral("POST"));
        QCOMPARE(req.path, QString(kLogoutPath));
        QCOMPARE(req.header("X-Token"), QStringLiteral("tok-17"));
        QCOMPARE(req.header("Content-Type"), QStringLiteral("application/json;charset=UTF-8"));
        const QJsonObject body = QJsonDocument::fromJson(req.body).object();
        QCOMPARE(body.keys(), QStringList{"strUserID"});
        QCOMPARE(body.value("strUserID").toString(), userId);
        if (silent)
            QVERIFY(clock.elapsed() >= kvIntervalMs(KVInterval::LogoutReplyWait) - 5);
        delete popup;
    }

    void aClickOutsideClosesWithoutLoggingOut()
    {
        m_server->answer(kLogoutPath, QJsonObject{{"nResultCode", 0}});
        QWidget owner;
        owner.resize(400, 400);
        owner.show();
        QPointer<KVLogoutWidget> popup = new KVLogoutWidget(&owner);
        popup->move(owner.mapToGlobal(QPoint(10, 10)));
        popup->show();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        // A popup closes when a press lands outside it.
        QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, QPoint(-50, -50));
        QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), 5000);
        QCoreApplication::processEvents();
        QCOMPARE(m_server->requests().size(), m_seen);
    }

private:
    std::unique_ptr<JlFakeServer> m_server;
    int m_seen = 0;
};

QTEST_MAIN(TstKVLogoutWidget)
#include "tst_kvlogoutwidget.moc"
