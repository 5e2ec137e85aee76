// The start page's login end to end with the real SDK: the program lays out a work root as
// scripts/open_client.sh does (scripts/client_work_root.sh, with itself in bin/), re-runs itself
// from there so the SDK boots its node in that root, and points the page's server settings at the
// python3 gateway peer (tests/support/gateway_peer.py). The page's form logs in; the node's
// gateway plug-in carries the registration to the peer and its answer back as 54003; the page
// hears 100003, the buttons show and the context holds the peer's domain code and token. A
// peer that answers "account in use" brings up the kick-out question: pushing the other login
// out goes to the peer and registers again; keeping it refuses the login. The peer's answers
// carry a seeded password, its digest and the tokens under plain and escaped names: at the end
// no log file of the client or its node holds any of them.
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/QtSingleApplication.h"
#include "Jurisline/UI/app/KVJurislineMainWindow.h"
#include "Jurisline/UI/app/KVWebView.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/kvgateway_peer.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "tests/Jurisline/support/kvpage_script.h"

#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <cstdlib>
#include <memory>

namespace {

const int kWaitMs = 60000;
const char kRootVar[] = "JURISLINE_E2E_WORK_ROOT";
const char kSeedPassword[] = "Seeded-Pw-7731";

// Every file under dir with the secrets it holds, one "file: secret" each.
QStringList secretsIn(const QString &dir, const QList<QByteArray> &secrets)
{
    QStringList found;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.readAll();
        for (const QByteArray &secret : secrets)
            if (text.contains(secret))
                found << QStringLiteral("%1: %2").arg(file.fileName(), QString::fromUtf8(secret));
    }
    return found;
}

// True once some file under dir holds text.
bool someFileHolds(const QString &dir, const QByteArray &text)
{
    return !secretsIn(dir, {text}).isEmpty();
}

QVariant js(KVWebView *view, const QString &script) { return kvRunPageScript(view, script, kWaitMs); }

// "req msg" (msg compact) of every envelope the page received, in order.
QStringList pageReceived(KVWebView *view)
{
    QStringList out;
    const QJsonArray rx = QJsonDocument::fromJson(js(view, "JSON.stringify(window.__rx)").toString().toUtf8()).array();
    for (const QJsonValue &env : rx) {
        const QJsonDocument msg = QJsonDocument::fromJson(env.toObject().value("msg").toString().toUtf8());
        out << QStringLiteral("%1 %2").arg(env.toObject().value("req").toInt()).arg(QString::fromUtf8(msg.toJson(QJsonDocument::Compact)));
    }
    return out;
}

QStringList registerResults(KVWebView *view)
{
    return pageReceived(view).filter(QRegularExpression(QStringLiteral("^100003 ")));
}

bool buttonsShown(QWidget *window)
{
    auto *set = window->findChild<QPushButton *>(QStringLiteral("btnMenuSet"));
    auto *check = window->findChild<QPushButton *>(QStringLiteral("btnAutoCheck"));
    return set && check && set->isVisible() && check->isVisible();
}

// The python3 gateway peer: its report lines, and the carriers it got as JSON by type.
} // namespace

class TstKVJurislineMainWindowSdk : public QObject {
    Q_OBJECT

    std::unique_ptr<KVMessageBoxDriver> m_driver;
    std::unique_ptr<KVGatewayPeer> m_peer;
    std::unique_ptr<KVJurislineMainWindow> m_window;
    std::unique_ptr<QSignalSpy> m_datagrams;

    // The page's server settings name the peer (as open_client.sh names its servers).
    bool pointPageAtPeer()
    {
        QFile defaults(QCoreApplication::applicationDirPath() + "/local/web/defaults.js");
        if (!defaults.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        defaults.write(QStringLiteral("window.JURISLINE_DEFAULTS = {\n"
                                      "  mediaServer: { ip: \"127.0.0.1\", port: %1, domainCode: \"court\" }\n"
                                      "};\n")
                           .arg(m_peer->port())
                           .toUtf8());
        return true;
    }

    // A shown main window whose start page is loaded and connected to the client.
    bool openWindow()
    {
        m_window = std::make_unique<KVJurislineMainWindow>();
        KVWebView *view = m_window->webView();
        if (!view)
            return false;
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        m_window->show();
        if (loaded.isEmpty() && !loaded.wait(kWaitMs))
            return false;
        return loaded.first().first().toBool() &&
               QTest::qWaitFor([&] { return js(view, "window.__ready === true").toBool(); }, kWaitMs);
    }

    // The page's login form as a user fills it in (the server fields come from the settings).
    void logInFromThePage()
    {
        js(m_window->webView(), "document.getElementById('userCode').value = 'u1001';"
                                "document.getElementById('name').value = 'Clerk Wang';"
                                "document.getElementById('btnLogin').click(); true");
    }

    // The registration answers the client's dispatch centre handed on, as result codes.
    QList<int> registerAnswers() const
    {
        QList<int> out;
        for (const QList<QVariant> &args : *m_datagrams)
            if (args.at(0).toInt() == 54003)
                out << QJsonDocument::fromJson(args.at(2).toByteArray()).object().value("nResultCode").toInt(-1);
        return out;
    }

    // The registration reached the peer with the page's user and the peer's own address.
    void checkRegistrationRequest(const QJsonObject &req)
    {
        QCOMPARE(req.value("strUserID").toString(), QString("u1001"));
        QCOMPARE(req.value("strUserName").toString(), QString("Clerk Wang"));
        QCOMPARE(req.value("strServerIP").toString(), QString("127.0.0.1"));
        QCOMPARE(req.value("nServerPort").toInt(), m_peer->port());
        QCOMPARE(req.value("nDevType").toInt(), 3);
    }

    // The logout is a barrier: once the peer has it, it has every carrier sent before it.
    bool logOutAtThePeer()
    {
        CKvPlayerSdk::instance()->UnRegist(currentPlaySession());
        return QTest::qWaitFor([this] { return !m_peer->carriers(54005).isEmpty(); }, kWaitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QCoreApplication::applicationDirPath() + "/../conf/orx.db"), "not in a work root");
        installSdkCallback();
        QVERIFY2(CKvPlayerSdk::instance(), "the SDK's node did not boot");
        m_driver = std::make_unique<KVMessageBoxDriver>();
    }

    void init()
    {
        KVMineInfo::instance()->clear();
        m_datagrams = std::make_unique<QSignalSpy>(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
    }

    void cleanup()
    {
        if (m_peer && m_peer->port() && m_peer->carriers(54005).isEmpty())
            QVERIFY(logOutAtThePeer());
        m_window.reset();
        m_peer.reset();
        KVMineInfo::instance()->clear();
        QCOMPARE(m_driver->unanswered(), 0);
        QVERIFY2(m_driver->failures().isEmpty(), qPrintable(m_driver->failures().join('\n')));
        QCOMPARE(m_driver->pendingAnswers(), 0);
        m_driver->clear();
    }

    // The peer accepts: 54003 result 0 comes back, the page hears code 0, the buttons show and
    // the context holds what the peer answered.
    void registrationAccepted()
    {
        m_peer = std::make_unique<KVGatewayPeer>();
        QVERIFY(m_peer->start({"--domain", "QD-peer", "--seed-password", kSeedPassword}));
        QVERIFY(pointPageAtPeer());
        QVERIFY(openWindow());
        QVERIFY(!buttonsShown(m_window.get()));

        logInFromThePage();
        QTRY_COMPARE_WITH_TIMEOUT(registerResults(m_window->webView()), QStringList({R"(100003 {"code":0})"}), kWaitMs);
        QCOMPARE(m_peer->carriers(54001).size(), 1);
        checkRegistrationRequest(m_peer->carriers(54001).first());
        QCOMPARE(m_peer->answers(54003), QList<int>({0}));
        QCOMPARE(registerAnswers(), QList<int>({0}));
        QVERIFY(buttonsShown(m_window.get()));
        KVMineInfo *mine = KVMineInfo::instance();
        QVERIFY(mine->bRegistered);
        QCOMPARE(mine->strQELDomainCode, QString("QD-peer"));
        QCOMPARE(mine->strQELDomainName, QString("Peer court"));
        QCOMPARE(mine->userInfo().strUserTokenID, QString("tok-peer-1"));
        QVERIFY(m_driver->records().isEmpty());
        // One more frame of the page with the envelope listed.
        QTRY_VERIFY_WITH_TIMEOUT(js(m_window->webView(), "document.getElementById('envelopes').textContent.indexOf('100003') >= 0").toBool(), kWaitMs);
        QVERIFY(kvSaveScreenshot(m_window.get(), QStringLiteral("mainwindow_sdk_registered")));
    }

    // The peer answers that the account is logged in elsewhere: the question shows. Pushing
    // the other login out sends its token to the peer and registers again; keeping it refuses.
    void accountInUse_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("kick");
        QTest::newRow("kick out") << "Kick Out" << true;
        QTest::newRow("no kick") << "No Kick" << false;
    }

    void accountInUse()
    {
        QFETCH(QString, answer);
        QFETCH(bool, kick);
        m_peer = std::make_unique<KVGatewayPeer>();
        QVERIFY(m_peer->start({"--refuse", "1720200002", "--seed-password", kSeedPassword}));
        QVERIFY(pointPageAtPeer());
        QVERIFY(openWindow());
        const QString shot = QStringLiteral("mainwindow_sdk_question_%1").arg(kick ? "kick" : "keep");
        m_driver->run([answer, shot](QDialog *box) {
            kvSaveScreenshot(box, shot);
            for (QPushButton *button : box->findChildren<QPushButton *>())
                if (button->isVisible() && button->text() == answer)
                    return button->click();
            box->reject();
        });

        logInFromThePage();
        const QString expected = kick ? R"(100003 {"code":0})" : R"(100003 {"code":1})";
        QTRY_COMPARE_WITH_TIMEOUT(registerResults(m_window->webView()), QStringList({expected}), kWaitMs);
        QCOMPARE(m_driver->records().size(), 1);
        QCOMPARE(m_driver->last().text, QString("Others has login. Do you want kick it out?"));
        QCOMPARE(m_driver->last().buttons, QStringList({"Kick Out", "No Kick"}));
        KVMineInfo *mine = KVMineInfo::instance();
        if (kick) {
            QCOMPARE(registerAnswers(), QList<int>({1720200002, 0}));
            QCOMPARE(m_peer->carriers(54017).size(), 1);
            QCOMPARE(m_peer->carriers(54017).first().value("strKickUserTokenID").toString(), QString("tok-other"));
            QCOMPARE(m_peer->carriers(54017).first().value("strKickReason").toString(), QString("Jurisline"));
            QCOMPARE(m_peer->carriers(54001).size(), 2);
            checkRegistrationRequest(m_peer->carriers(54001).last());
            QVERIFY(mine->bRegistered);
            QCOMPARE(mine->userInfo().strUserTokenID, QString("tok-peer-2"));
            QVERIFY(buttonsShown(m_window.get()));
        } else {
            QCOMPARE(registerAnswers(), QList<int>({1720200002}));
            QVERIFY(mine->isEmpty());
            QVERIFY(!buttonsShown(m_window.get()));
            QVERIFY(m_window->isVisible());
            QVERIFY(logOutAtThePeer());
            QCOMPARE(m_peer->carriers(54017).size(), 0);
            QCOMPARE(m_peer->carriers(54001).size(), 1);
        }
    }

    // The logs of the whole run, once the last logout's answer is written: no seeded password,
    // digest or token, whatever name carried it.
    void cleanupTestCase()
    {
        m_driver.reset();
        const QString logs = QString::fromLocal8Bit(qgetenv(kRootVar)) + QStringLiteral("/log");
        QVERIFY(QTest::qWaitFor([&] { return someFileHolds(logs, "MsgType(54007)"); }, kWaitMs));
        const QByteArray digest = QCryptographicHash::hash(kSeedPassword, QCryptographicHash::Md5).toHex();
        const QStringList found = secretsIn(logs, {kSeedPassword, digest, "tok-peer-", "tok-other"});
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
        // The check reads what it should: the datagrams were logged, masked.
        QVERIFY(someFileHolds(logs, "\"str\\u0050assword\":\"***\""));
    }
};

int main(int argc, char **argv)
{
    if (!std::getenv(kRootVar))
        return kvRunFromAWorkRoot(argv, kRootVar);
    const char *root = std::getenv(kRootVar);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    int rc = 0;
    {
        QtSingleApplication app(argc, argv);
        kvShowSourceTexts(); // behaviour is checked against the forms' own texts
        TstKVJurislineMainWindowSdk test;
        rc = QTest::qExec(&test, argc, argv);
    }
    // A failed run keeps the node's logs among the test artefacts.
    kvLeaveWorkRoot(root, rc, "tst_kvjurislinemainwindow_sdk");
    return rc;
}

#include "tst_kvjurislinemainwindow_sdk.moc"
