// SIGTERM and SIGINT end the client, as processes ("--client": the client's main over the fake
// SDK, on the test's Xvfb). In a hearing, with its meeting window open and the closing question
// of the main window waiting in its nested loop, a stop leaves the meeting as a quit does (the
// server answers), ends the question's loop, logs out, stops the node and exits 0 within 5 s;
// a stop at the main loop alone ends the same way.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVStartup.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/QtSingleApplication.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <signal.h>

#include <cstdio>

namespace {

// Under a sanitizer's runtime the child starts and stops several times slower (a loaded machine
// took over 30 s to a READY that takes 4 s without): its intervals, the stop deadline among them,
// and every bound here stretch by this factor there, and stay as they are in other builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 4;
#else
constexpr int kSlowdown = 1;
#endif

void Say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The main window of the child: in a hearing it opens the meeting window and asks the closing
// question, as the real window's close does; READY once the stop may come.
class StopWindow : public QWidget {
public:
    explicit StopWindow(bool hearing) : m_bHearing(hearing) { setObjectName(QStringLiteral("KVJurislineMainWindow")); }

protected:
    void showEvent(QShowEvent *) override
    {
        if (m_bStarted)
            return;
        m_bStarted = true;
        QTimer::singleShot(0, this, [this] {
            if (!m_bHearing) {
                Say("READY");
                return;
            }
            KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
            KVMeetingInfo &m = KVMeetingCenter::instance()->meetingInfo();
            m.strDomainCode = QStringLiteral("D1");
            m.strMeetingID = QStringLiteral("4401");
            m.strMainUserID = QStringLiteral("chair");
            m.strMainUserDomainCode = QStringLiteral("D1");
            m.lstJoinUser = {KVMeetingCenter::instance()->selfUser()};
            kvfake::OnCall("QuitMeeting", 54429, "{\"nResultCode\":0}");
            if (!KVMeetingCenter::instance()->isInMeeting())
                Say("NOT IN THE HEARING");
            auto *meeting = new KVMeetingWidget(nullptr, false);  // owns itself
            meeting->showMaximizedWindow();
            // Once the question is up, inside its loop.
            auto *poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, [poll] {
                for (QWidget *w : QApplication::allWidgets()) {
                    auto *box = qobject_cast<QDialog *>(w);
                    if (box && box->isVisible()) {
                        poll->stop();
                        kvSaveScreenshot(box, QStringLiteral("stopsignal_question"));
                        Say("READY");
                        return;
                    }
                }
            });
            poll->start(100);
            // Without a parent, as the main window asks it: the meeting window hides the main
            // window, and a box with a parent stands inside it.
            const int answer = KVMessageBox::question(nullptr, tr("Question"), tr("Are you sure exit application?"),
                                                      tr("Exit"), tr("Cancel"), 0, 0);
            std::printf("QUESTION ENDED %d\n", answer);
            std::fflush(stdout);
        });
    }

private:
    bool m_bHearing;
    bool m_bStarted = false;
};

int ClientChild(int argc, char **argv)
{
    const bool hearing = qgetenv("KV_STOP_STATE") == "hearing";
    kvSetIntervalScale(kSlowdown);
    const int rc = kvClientMain(argc, argv, [hearing] { return new StopWindow(hearing); });
    for (const kvfake::Call &c : kvfake::Journal())
        std::printf("CALL %s(%s)\n", c.name.c_str(), c.args.c_str());
    std::printf("IN MEETING %d\n", KVMeetingCenter::instance()->isInMeeting() ? 1 : 0);
    std::fflush(stdout);
    return rc;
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

// The names of the calls the child journalled, in order.
QStringList CallNames(const QByteArray &output)
{
    QStringList names;
    for (const QByteArray &line : output.split('\n'))
        if (line.startsWith("CALL "))
            names << QString::fromUtf8(line.mid(5, line.indexOf('(') - 5));
    return names;
}

} // namespace

class TestKVStopSignal : public QObject {
    Q_OBJECT
private slots:
    void aStopEndsTheClientFromAnyState_data()
    {
        QTest::addColumn<int>("signum");
        QTest::addColumn<QString>("state");
        QTest::newRow("SIGTERM in a hearing with the closing question") << int(SIGTERM) << "hearing";
        QTest::newRow("SIGINT in a hearing with the closing question") << int(SIGINT) << "hearing";
        QTest::newRow("SIGTERM at the main loop") << int(SIGTERM) << "idle";
    }

    void aStopEndsTheClientFromAnyState()
    {
        QFETCH(int, signum);
        QFETCH(QString, state);
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KV_STOP_STATE"), state);
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(dir.path());
        // The child's complaints (a sanitizer's reports among them) show in this test's output.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--client")});
        QByteArray seen;
        QVERIFY2(WaitForLine(&child, "READY", 30000 * kSlowdown, &seen), seen.constData());

        QElapsedTimer clock;
        clock.start();
        ::kill(static_cast<pid_t>(child.processId()), signum);
        const bool ended = child.waitForFinished(10000 * kSlowdown);
        const qint64 took = clock.elapsed();
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        seen += child.readAllStandardOutput();
        QVERIFY2(ended, seen.constData());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(took < 5000 * kSlowdown, qPrintable(QStringLiteral("%1 ms").arg(took)));
        qInfo("ended %lld ms after the signal", static_cast<long long>(took));

        // Left as a quit leaves (the answer came), logged out, the node stopped last.
        const QStringList calls = CallNames(seen);
        const bool hearing = state == QLatin1String("hearing");
        QCOMPARE(calls.contains(QStringLiteral("QuitMeeting")), hearing);
        QVERIFY2(seen.contains("IN MEETING 0"), seen.constData());
        if (hearing) {
            QVERIFY2(seen.contains("QUESTION ENDED"), seen.constData());
            QVERIFY(calls.indexOf(QStringLiteral("QuitMeeting")) < calls.indexOf(QStringLiteral("UnRegist")));
        }
        QVERIFY(calls.contains(QStringLiteral("UnRegist")));
        QCOMPARE(calls.value(calls.size() - 1), QStringLiteral("StopNode"));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--client") == 0)
        return ClientChild(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QtSingleApplication app(argc, argv);
    TestKVStopSignal test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kvstopsignal.moc"
