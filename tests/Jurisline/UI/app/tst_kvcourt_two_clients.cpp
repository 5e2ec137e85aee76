// Two clients in one hearing of the court stand-in, end to end with the real SDK and a node each
// on one private Xvfb with a window manager: client A (Judge Wang, the chair of "S-1") runs in
// the test's process, client B (Counsel Li, a participant) is a second copy of this program in a
// work root, HOME and process of its own, driven one command a line (runCourtPeer). Each takes
// the devices scripts/open_client.sh gives a machine without any (scripts/client_devices.sh): a
// folder camera of moving colour bars, a private PulseAudio whose microphone plays the user's
// tone (A 440 Hz, B 330 Hz) and whose speaker the test records.
// Both join S-1: each sees the other's picture move in the other's tile after B's join
// and hears the other's tone; B, not the chair, is refused when it mutes everybody and A is
// still heard; B leaves and A's tile for B goes; B joins again; A ends the hearing and B's
// window closes with the server's notice.
//
// The times from a join to the other's moving picture and from a leave to the tile going are
// logged.
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/QtSingleApplication.h"
#include "Jurisline/UI/app/KVJurislineMainWindow.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/kvcourt_client.h"
#include "tests/Jurisline/support/kvcourt_peer.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

const int kWaitMs = 60000;
const char kRootVar[] = "JURISLINE_COURT_WORK_ROOT";
const char kPeerVar[] = "JURISLINE_COURT_PEER";
const QString kJudge = QStringLiteral("Judge Wang");
const QString kCounsel = QStringLiteral("Counsel Li");
// A on the left half of the screen, B on the right: a grab of one's window never shows the other.
const QRect kAreaA(0, 0, 940, 700);
const QRect kAreaB(960, 0, 940, 700);

// Client B: this program again in peer mode, with a HOME of its own.
class PeerClient {
public:
    ~PeerClient() { stop(); }

    bool start(const QString &home, int waitMs)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QString::fromLatin1(kRootVar));
        env.insert(QString::fromLatin1(kPeerVar), QStringLiteral("1"));
        for (const char *sub : {"", "/.config", "/.local/share", "/.cache", "/runtime"}) {
            if (!QDir().mkpath(home + QLatin1String(sub)))
                return false;
        }
        QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("XDG_CACHE_HOME", home + "/.cache");
        env.insert("XDG_RUNTIME_DIR", home + "/runtime");
        m_proc.setProcessEnvironment(env);
        m_proc.setStandardErrorFile(kvScreenshotPath(QStringLiteral("court_peer_stderr")).replace(".png", ".txt"));
        m_proc.start(QCoreApplication::applicationFilePath(), QStringList());
        return m_proc.waitForStarted(waitMs) && !next(waitMs, true).isEmpty();
    }

    // Sends one command and returns its answer line ("ok ..." or "fail ..."), empty on a time-out.
    QString ask(const QString &command, int waitMs = kWaitMs)
    {
        send(command);
        const QString line = answer(waitMs);
        if (!line.startsWith(QLatin1String("ok")))
            qWarning("client B: %s -> %s", qPrintable(command), qPrintable(line));
        return line;
    }
    // A command whose answer is read later (A checks meanwhile).
    void send(const QString &command) { m_proc.write(command.toUtf8() + '\n'); }
    QString answer(int waitMs = kWaitMs) { return next(waitMs, false); }
    bool ok(const QString &command, int waitMs = kWaitMs) { return ask(command, waitMs).startsWith("ok"); }

    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.write("quit\n");
        m_proc.closeWriteChannel();
        if (!m_proc.waitForFinished(60000)) {
            m_proc.kill();
            m_proc.waitForFinished(10000);
        }
    }

private:
    // The next line that answers ("ready" when starting); other output is passed over.
    QString next(int waitMs, bool ready)
    {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                m_pending += m_proc.readAllStandardOutput();
                int nl;
                while (found.isEmpty() && (nl = m_pending.indexOf('\n')) >= 0) {
                    const QString line = QString::fromUtf8(m_pending.left(nl)).trimmed();
                    m_pending.remove(0, nl + 1);
                    if (ready ? line == QLatin1String("ready")
                              : line.startsWith(QLatin1String("ok")) || line.startsWith(QLatin1String("fail")))
                        found = line;
                }
                return !found.isEmpty() || m_proc.state() == QProcess::NotRunning;
            },
            waitMs);
        return found;
    }

    QProcess m_proc;
    QByteArray m_pending;
};

} // namespace

class TstKVCourtTwoClients : public QObject {
    Q_OBJECT

    KVCourtPeer m_court;
    QTemporaryDir m_state;
    KVCourtClient m_a;
    PeerClient m_b;
    std::unique_ptr<KVMessageBoxDriver> m_driver;

    // Waits until check holds, for at most waitMs; the time it took, -1 on a time-out.
    static qint64 timeUntil(const std::function<bool()> &check, int waitMs = kWaitMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!check()) {
            if (clock.elapsed() > waitMs)
                return -1;
            QTest::qWait(50);
        }
        return clock.elapsed();
    }

    bool courtSaid(const QString &pattern) const { return !m_court.events(QRegularExpression(pattern)).isEmpty(); }

    // The last second of B's speaker peaks within 5 Hz of A's 440 and stands well out of the
    // band around it; A's within 5 Hz of B's 330 (the virtual participants' tones, 523 Hz and
    // up, lie outside both bands).
    bool bHearsTone()
    {
        const QStringList w = m_b.ask(QStringLiteral("peak 380 500")).split(QLatin1Char(' '));
        return w.size() == 3 && qAbs(w[1].toDouble() - 440) <= 5 && w[2].toDouble() > 20;
    }
    bool aHearsTone()
    {
        double prominence = 0;
        return qAbs(m_a.soundPeak(270, 390, &prominence) - 330) <= 5 && prominence > 20;
    }

    bool aSeesBars() { return KVCourtClient::tileShowsBars(kCounsel); }
    bool aSeesMoving() { return KVCourtClient::tileMoves(kCounsel); }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QCoreApplication::applicationDirPath() + "/../conf/orx.db"), "not in a work root");
        QVERIFY(m_state.isValid());
        QVERIFY2(m_court.start(m_state.filePath("court"), 120000), "the court did not start");
        QVERIFY(kvInstallCourtPage(QCoreApplication::applicationDirPath(), m_court.httpUrl()));
        QVERIFY2(KVCourtClient::startWindowManager(), "openbox did not start");
        if (!m_a.prepareDevices(kJudge, 440))
            QSKIP(qPrintable(m_a.reason()));
        m_a.setArea(kAreaA);
        installSdkCallback();
        QVERIFY2(CKvPlayerSdk::instance(), "the SDK's node did not boot");
        m_driver = std::make_unique<KVMessageBoxDriver>();

        QVERIFY2(m_b.start(m_state.filePath("b-home"), 120000), "client B did not start");
        QVERIFY(m_b.ok("devices 330 " + kCounsel));
        QVERIFY(m_b.ok(QStringLiteral("area %1 %2 %3 %4").arg(kAreaB.x()).arg(kAreaB.y()).arg(kAreaB.width()).arg(kAreaB.height())));
        QVERIFY2(m_b.ok("boot", 120000), "client B's SDK did not boot");
        QVERIFY(m_b.ok("page " + m_court.httpUrl()));
    }

    void cleanupTestCase()
    {
        m_b.stop();
        m_a.closeWindow();
        m_driver.reset();
        m_court.stop();
        // What the court saw, for a failure's reader (it logs no secret).
        QFile log(QString::fromStdString(orxtest::InBuild("test-artefacts/tst_kvcourt_two_clients_court.log")));
        if (log.open(QIODevice::WriteOnly | QIODevice::Truncate))
            log.write(m_court.lines().join(QLatin1Char('\n')).toUtf8() + '\n');
    }

    void hearingOfTwo()
    {
        // A logs in and joins S-1, then B.
        QVERIFY(m_a.openWindow(kWaitMs));
        m_a.logIn(QStringLiteral("u1001"), kvCourtPassword(QStringLiteral("u1001")), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_a.pageView(kWaitMs), QStringLiteral("list"), kWaitMs);
        QVERIFY(m_a.clickPage(QStringLiteral("join-S-1"), kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(KVCourtClient::meetingWindow() != nullptr, kWaitMs);
        QVERIFY(m_a.placeMeeting(kWaitMs));
        // B's own steps (its window, the login, the list) are each bounded by kWaitMs there and
        // answer "fail" when one runs out: A waits for all of them.
        QVERIFY(m_b.ok("login u1002", 3 * kWaitMs));
        QElapsedTimer joined;
        joined.start();
        QVERIFY(m_b.ok("join S-1", 3 * kWaitMs));
        qInfo("B's meeting window was open and placed %lld ms after its Join", joined.elapsed());
        joined.start(); // B has joined: its window is open

        // Each sees the other's picture move in the other's tile: A's and B's checks run side by
        // side, each timed from its first grab (the picture changed in the moments after it). The
        // times are logged, not bounded: on a loaded machine they say nothing of the client.
        qint64 aSees = -1, bSees = -1;
        while ((aSees < 0 || bSees < 0) && joined.elapsed() < kWaitMs) {
            const qint64 at = joined.elapsed();
            if (bSees < 0)
                m_b.send(QStringLiteral("moves ") + kJudge);
            if (aSees < 0 && aSeesMoving())
                aSees = at;
            if (bSees < 0 && m_b.answer(10000).startsWith(QLatin1String("ok")))
                bSees = at;
        }
        qInfo("after B's join: A saw B's picture move in %lld ms, B saw A's in %lld ms", aSees, bSees);
        QVERIFY2(aSees >= 0, qPrintable("A's tile for B does not move after B's joining: " +
                                         KVCourtClient::tileState(kCounsel)));
        QVERIFY2(bSees >= 0, qPrintable("B's tile for A does not move after B's joining: " + m_b.ask("state " + kJudge)));
        QVERIFY(KVCourtClient::tiles()[kCounsel]->labelUserName->text() == kCounsel);
        QVERIFY(aSeesBars());
        // Each side page shows the court's announcement page before the shots (B's comes seconds
        // after its window on a loaded machine).
        QVERIFY2(KVCourtClient::sidePageShown(kWaitMs), "A's side page did not load");
        QVERIFY2(m_b.ok(QStringLiteral("sidepage")), "B's side page did not load");
        // At 940 x 700 every button of the bars shows its words whole.
        const QStringList clipped = kvClippedButtons(KVCourtClient::meetingWindow());
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
        QVERIFY(KVCourtClient::saveShot(KVCourtClient::meetingWindow(), QStringLiteral("court_two_a_in_hearing")));
        QVERIFY(m_b.ok(QStringLiteral("shot court_two_b_in_hearing")));

        // Each hears the other's tone on its own speaker.
        const qint64 heard = timeUntil([this] { return bHearsTone() && aHearsTone(); });
        qInfo("A and B heard each other %lld ms after seeing each other", heard);
        QVERIFY2(heard >= 0, qPrintable("A and B do not hear each other's tones: B " + m_b.ask("peak 380 500")));

        // B is no chair: muting everybody is refused by the court, and A is still heard.
        QVERIFY(m_b.ok("muteall"));
        QTRY_VERIFY_WITH_TIMEOUT(courtSaid("^answer \\d+ 54471 \\d+ 1720410021$"), kWaitMs);
        QVERIFY(!courtSaid("^answer \\d+ 54471 \\d+ 0$"));
        // Past a second of sound played after the refusal, A is heard (a muted A would stay
        // silent; a loaded machine may drop a moment of sound).
        QTest::qWait(1500);
        QVERIFY2(timeUntil([this] { return bHearsTone(); }, 10000) >= 0, "A went silent after B's refused mute");

        // B leaves: A's tile for B goes (no picture, the absent placeholder or no tile at all).
        QVERIFY(m_b.ok("leave"));
        const qint64 gone = timeUntil(
            [] { return !KVCourtClient::tiles().contains(kCounsel) || KVCourtClient::tileAbsent(kCounsel); });
        qInfo("A's tile for B went %lld ms after B left", gone);
        QVERIFY2(gone >= 0, "A's tile for B stays after B left");
        // The tile is marked absent first; its last picture is cleared when its play has stopped.
        QVERIFY2(timeUntil([this] { return !aSeesBars(); }) >= 0, "A's tile for B still shows B's picture");
        QVERIFY(KVCourtClient::saveShot(KVCourtClient::meetingWindow(), QStringLiteral("court_two_b_left")));

        // B joins again and is seen again.
        QVERIFY(m_b.ok("join S-1", 3 * kWaitMs));
        QVERIFY2(timeUntil([this] { return aSeesBars(); }) >= 0, "A does not see B after B joined again");

        // A, the chair, ends the hearing: B's window closes with the server's notice.
        KVMeetingCenter::instance()->stopMeeting();
        QTRY_VERIFY_WITH_TIMEOUT(courtSaid("^answer \\d+ 54433 \\d+ 0$"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_b.ask("window"), QStringLiteral("ok closed"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_b.ask("boxes").contains(QStringLiteral("Meeting(ID:1001) has stop.")), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(KVCourtClient::meetingWindow() == nullptr, kWaitMs);
        QVERIFY(m_b.ok(QStringLiteral("shot court_two_b_after_end")));
    }
};

int main(int argc, char **argv)
{
    const char *root = std::getenv(kRootVar);
    if (!root)
        return kvRunFromWorkRoot(argv, kRootVar);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const bool peer = std::getenv(kPeerVar) != nullptr;
    int rc = 0;
    {
        QtSingleApplication app(argc, argv);
        kvShowSourceTexts(); // behaviour is checked against the forms' own texts
        if (peer) {
            rc = runCourtPeer(kWaitMs);
        } else {
            TstKVCourtTwoClients test;
            rc = QTest::qExec(&test, argc, argv);
        }
    }
    std::error_code ec;
    // B's log is kept always: a failure shows in A, whose program B's outcome does not reach.
    if (rc != 0 || peer) {
        const std::filesystem::path logs =
            orxtest::InBuild(std::string("test-artefacts/tst_kvcourt_two_clients_log") + (peer ? "_b" : "_a"));
        std::filesystem::remove_all(logs, ec);
        std::filesystem::copy(std::filesystem::path(root) / "log", logs, std::filesystem::copy_options::recursive, ec);
    }
    std::filesystem::remove_all(root, ec);
    return rc;
}

#include "tst_kvcourt_two_clients.moc"
