// The client's start-up and run loop.
//
// In process: rounds through the window factory with codes 1, 2, 7 then 0 make four windows, one
// at a time, with the per-login state cleaned up and the SDK logged out between rounds while the
// centres stay; -1 ends at once; the start-up tags of an InitConfig.ini reach the log.
// As processes ("--client": the client's main over the fake SDK, windows that end their round
// with the codes of KV_ROUND_CODES or stay with "hold"): the callback is removed last, then the
// SDK's node is stopped; a second start from the same folder leaves with 0 at once, creates no
// window and registers no callback, and the first one's minimised window comes back; a copy in
// another folder runs alongside; a socket left by a killed instance does not block the next start.
#include "Jurisline/KVStartup.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVChatWidgetInfo.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVServerCfgInfo.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "Jurisline/QtSingleApplication.h"
#include "platform/nls/nls.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace {

// A window that ends its round with the next code, or stays ("hold").
class RoundWindow : public QWidget {
public:
    static int alive, made;
    explicit RoundWindow(int code) : m_code(code)
    {
        ++alive;
        ++made;
        setObjectName(QStringLiteral("KVJurislineMainWindow"));
    }
    ~RoundWindow() override { --alive; }

protected:
    void showEvent(QShowEvent *) override
    {
        if (m_code != kHold) {
            QTimer::singleShot(0, [code = m_code] { QCoreApplication::exit(code); });
            return;
        }
        // Minimised, so a knock shows by coming back.
        QTimer::singleShot(0, this, [this] {
            setWindowState(Qt::WindowMinimized);
            std::printf("READY\n");
            std::fflush(stdout);
        });
    }
    void changeEvent(QEvent *e) override
    {
        if (e->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized) && m_code == kHold) {
            std::printf("RESTORED\n");
            std::fflush(stdout);
        }
        QWidget::changeEvent(e);
    }

public:
    static constexpr int kHold = -1000;

private:
    int m_code;
};
int RoundWindow::alive = 0;
int RoundWindow::made = 0;

QtSingleApplication *App() { return static_cast<QtSingleApplication *>(qApp); }

int ClientChild(int argc, char **argv)
{
    const QByteArray spec = qgetenv("KV_ROUND_CODES");
    QList<int> codes;
    for (const QByteArray &c : spec.split(','))
        codes << (c == "hold" ? RoundWindow::kHold : c.toInt());
    int next = 0;
    const int rc = kvClientMain(argc, argv, [&] {
        const int code = next < codes.size() ? codes[next++] : 0;
        return new RoundWindow(code);
    });
    for (const kvfake::Call &c : kvfake::Journal())
        std::printf("CALL %s(%s)\n", c.name.c_str(), c.args.c_str());
    std::printf("WINDOWS %d\n", RoundWindow::made);
    return rc;
}

QString Program() { return QCoreApplication::applicationFilePath(); }

// Starts the client child with the codes; the working folder is dir.
QProcess *StartClient(const QString &program, const QString &codes, const QString &dir, QObject *parent)
{
    auto *p = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV_ROUND_CODES"), codes);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(dir);
    p->start(program, {QStringLiteral("--client")});
    return p;
}

bool WaitForLine(QProcess *p, const QByteArray &line, int ms, QByteArray *seen)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        *seen += p->readAllStandardOutput();
        if (seen->contains(line))
            return true;
        p->waitForReadyRead(100);
    }
    return false;
}

void Stop(QProcess *p)
{
    p->kill();
    p->waitForFinished(5000);
}

}  // namespace

class TestKVRunLoop : public QObject {
    Q_OBJECT
private slots:
    void roundsMakeFreshWindowsAndCleanUpBetween()
    {
        kvfake::Reset();
        RoundWindow::made = 0;
        KVDispatchCenter *dispatch = KVDispatchCenter::instance();
        KVMeetingCenter *meeting = KVMeetingCenter::instance();
        const QList<int> codes = {1, 2, 7, 0};
        int next = 0, maxAlive = 0;
        QStringList problems;
        const int rc = kvRunWindowLoop(*App(), [&]() -> QWidget * {
            maxAlive = qMax(maxAlive, RoundWindow::alive + 1);
            if (next > 0) {
                // What the round before left is gone.
                if (!KVServerCfgInfo::instance()->isEmpty())
                    problems << QStringLiteral("server configuration kept");
                if (!KVChatWidgetInfo::instance()->m_mapChatWidgets.isEmpty() ||
                    !KVChatWidgetInfo::instance()->m_lstChatSessions.isEmpty())
                    problems << QStringLiteral("chat sessions kept");
                if (KVLocalDatabase::isOpen(KVLocalDatabase::userDatabasePath()))
                    problems << QStringLiteral("user database open");
                if (AlibabaNls::NlsClient::hasInstance())
                    problems << QStringLiteral("speech client kept");
            }
            if (KVDispatchCenter::instance() != dispatch || KVMeetingCenter::instance() != meeting)
                problems << QStringLiteral("centres replaced");
            // This round's login state.
            KVServerCfgInfo::instance()->setParam(QStringLiteral("FILE_SERVICE_IP"), QStringLiteral("127.0.0.1"));
            KVChatWidgetInfo::instance()->m_mapChatWidgets.insert(QStringLiteral("s"), nullptr);
            KVChatWidgetInfo::instance()->m_lstChatSessions.append(KVChatSessionInfo());
            KVLocalDatabase::createUserDatabase();
            KVSpeechTranscriberManager::instance()->startTokenThread();
            return new RoundWindow(codes[next++]);
        });
        QCOMPARE(rc, 0);
        QCOMPARE(RoundWindow::made, 4);
        QCOMPARE(maxAlive, 1);
        QCOMPARE(RoundWindow::alive, 0);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        QVERIFY(KVServerCfgInfo::instance()->isEmpty());
        QVERIFY(!AlibabaNls::NlsClient::hasInstance());
        // StopCapture(-1) then UnRegist with a fresh session after every round.
        QStringList calls;
        QSet<int> sessions;
        for (const kvfake::Call &c : kvfake::Journal()) {
            if (c.name == "StopCapture" || c.name == "UnRegist")
                calls << QString::fromStdString(c.name + "(" + c.args + ")");
            if (c.name == "UnRegist")
                sessions << c.seq;
        }
        QCOMPARE(calls.size(), 8);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(calls[2 * i], QStringLiteral("StopCapture(-1)"));
            QVERIFY(calls[2 * i + 1].startsWith(QStringLiteral("UnRegist(")));
        }
        QCOMPARE(sessions.size(), 4);
    }

    void aNegativeCodeEndsAtOnce()
    {
        RoundWindow::made = 0;
        QCOMPARE(kvRunWindowLoop(*App(), [] { return new RoundWindow(-1); }), -1);
        QCOMPARE(RoundWindow::made, 1);
    }

    void startUpTagsReachTheLog_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("none") << QStringLiteral("[System]\nVersionInfo=V1\n") << QStringList();
        QTest::newRow("pf") << QStringLiteral("[Tag]\nPfTag=court-7\n") << QStringList{QStringLiteral("pf tag: court-7")};
        QTest::newRow("both") << QStringLiteral("[Tag]\nPfTag=a\nTqTag=b\n")
                              << QStringList{QStringLiteral("pf tag: a"), QStringLiteral("tq tag: b")};
    }
    void startUpTagsReachTheLog()
    {
        QFETCH(QString, ini);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("InitConfig.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini.toUtf8());
        f.close();
        kvfake::Reset();
        QSettings init(f.fileName(), QSettings::IniFormat);
        kvLogInitConfigTags(init);
        QStringList logged;
        for (const auto &l : kvfake::LogLines()) {
            const QString text = QString::fromStdString(l.text);
            QVERIFY2(text.startsWith(QStringLiteral(", KVStartup.cpp,")), qPrintable(text));
            logged << text.mid(text.indexOf(QStringLiteral(": ")) + 2);
        }
        QCOMPARE(logged, lines);
    }

    void processRoundsEndWithTheCallbackRemovedLast()
    {
        QTemporaryDir dir;
        QProcess *p = StartClient(Program(), QStringLiteral("1,2,7,0"), dir.path(), this);
        QVERIFY(p->waitForFinished(30000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        const QList<QByteArray> out = p->readAllStandardOutput().split('\n');
        QList<QByteArray> calls;
        for (const QByteArray &l : out)
            if (l.startsWith("CALL "))
                calls << l.mid(5);
        QVERIFY(out.contains("WINDOWS 4"));
        QVERIFY(!calls.isEmpty());
        QCOMPARE(calls.first(), QByteArray("SetCBFunc(fn,0)"));
        // The callback goes last of the requests; only the node's stop comes after it.
        QVERIFY(calls.size() >= 2);
        QCOMPARE(calls.at(calls.size() - 2), QByteArray("SetCBFunc(null,0)"));
        QCOMPARE(calls.last(), QByteArray("StopNode(3000)"));
        QCOMPARE(calls.count("StopCapture(-1)"), 4);
    }

    void aSecondStartWakesTheFirstAndLeaves()
    {
        QTemporaryDir dir;
        QProcess *first = StartClient(Program(), QStringLiteral("hold"), dir.path(), this);
        QByteArray seen;
        QVERIFY2(WaitForLine(first, "READY", 20000, &seen), seen.constData());
        QElapsedTimer clock;
        clock.start();
        QProcess *second = StartClient(Program(), QStringLiteral("1,0"), dir.path(), this);
        QVERIFY(second->waitForFinished(10000));
        const qint64 took = clock.elapsed();
        QCOMPARE(second->exitCode(), 0);
        const QByteArray out = second->readAllStandardOutput();
        QVERIFY2(out.contains("WINDOWS 0") && !out.contains("CALL SetCBFunc"), out.constData());
        QVERIFY2(WaitForLine(first, "RESTORED", 10000, &seen), seen.constData());
        qInfo("second start left after %lld ms", took);

        // A copy in another folder is another identity: it runs alongside.
        QTemporaryDir other;
        const QString copy = other.filePath(QStringLiteral("copy_of_client"));
        QVERIFY(QFile::copy(Program(), copy));
        QFile::setPermissions(copy, QFile::permissions(Program()));
        QProcess *beside = StartClient(copy, QStringLiteral("hold"), other.path(), this);
        QByteArray besideSeen;
        QVERIFY2(WaitForLine(beside, "READY", 20000, &besideSeen), besideSeen.constData());
        QCOMPARE(first->state(), QProcess::Running);
        Stop(beside);
        Stop(first);
    }

    void aKilledInstanceDoesNotBlockTheNextStart()
    {
        QTemporaryDir dir;
        QProcess *first = StartClient(Program(), QStringLiteral("hold"), dir.path(), this);
        QByteArray seen;
        QVERIFY2(WaitForLine(first, "READY", 20000, &seen), seen.constData());
        Stop(first);  // SIGKILL: the socket stays behind
        QProcess *next = StartClient(Program(), QStringLiteral("0"), dir.path(), this);
        QVERIFY(next->waitForFinished(20000));
        QCOMPARE(next->exitCode(), 0);
        QVERIFY(next->readAllStandardOutput().contains("WINDOWS 1"));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--client") == 0)
        return ClientChild(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QtSingleApplication app(argc, argv);
    TestKVRunLoop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kvrunloop.moc"
