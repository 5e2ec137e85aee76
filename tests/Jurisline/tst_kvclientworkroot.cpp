// The client's work root as scripts/open_client.sh lays it out (scripts/client_work_root.sh,
// sample/client/conf/orx.sql), with this program in its bin/: the node the SDK boots there loads
// the sound player, and a play session's sound reaches ALSA's default device (ALSA's file
// plug-in into a FIFO the test reads): a 440 Hz tone of a local file is heard at its pitch.
#include "Jurisline/Model/KVDispatchCenter.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "tests/support/qvf_test_sound.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kWaitMs = 30000;
const char kRootVar[] = "JURISLINE_SOUND_WORK_ROOT";

// The JSON of the SDK message of that type naming the session, or an empty object.
QJsonObject sessionMessage(const QSignalSpy &spy, int type, int session)
{
    for (const QList<QVariant> &args : spy) {
        if (args.at(0).toInt() != type)
            continue;
        const QJsonObject json = QJsonDocument::fromJson(args.at(2).toByteArray()).object();
        if (json.value("m_nServiceSessionID").toInt(-1) == session)
            return json;
    }
    return QJsonObject();
}

// The pitch of 16-bit mono sound at rate: the middle one of the periods between its rising zero
// crossings (where the player's blocks join, a period may come out short or long).
double pitch(const std::vector<int16_t> &sound, int rate)
{
    std::vector<size_t> periods;
    size_t last = 0;
    for (size_t i = 1; i < sound.size(); ++i) {
        if (sound[i - 1] < 0 && sound[i] >= 0) {
            if (last)
                periods.push_back(i - last);
            last = i;
        }
    }
    if (periods.size() < 10)
        return 0;
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    return double(rate) / double(periods[periods.size() / 2]);
}

} // namespace

class TstKVClientWorkRoot : public QObject {
    Q_OBJECT

    std::string m_root;
    std::unique_ptr<qvftest::CPcmFifoTap> m_tap;
    int m_nPlaying = 0;  // the session a check left running

private slots:
    void initTestCase()
    {
        m_root = std::getenv(kRootVar);
        QVERIFY2(QFile::exists(QString::fromStdString(m_root + "/conf/orx.db")), "not in a work root");
        // ALSA's default device writes into the tap; set before the node's first use of ALSA.
        m_tap = std::make_unique<qvftest::CPcmFifoTap>(m_root + "/default.raw");
        QVERIFY(m_tap->Ok());
        std::ofstream(m_root + "/asoundrc") << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \""
                                            << m_root << "/default.raw\"\n  format \"raw\"\n}\n";
        ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + m_root + "/asoundrc").c_str(), 1);
        installSdkCallback();
        QVERIFY2(CKvPlayerSdk::instance(), "the SDK's node did not boot");
    }

    void aPlayedToneIsHeard()
    {
        const QString clip = QString::fromStdString(m_root + "/tone.mp4");
        QCOMPARE(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=160x120:r=25:d=4",
                                             "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4",
                                             "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "1", clip}),
                 0);
        QSignalSpy datagrams(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
        CKvPlayerSdk *sdk = CKvPlayerSdk::instance();
        CPlayParams play;
        play.m_nSessionID = sdk->GetPlaySession();
        play.m_nPlayMode = 4;
        play.m_bEnableVideo = 0;
        play.m_strUrl = clip.toStdString();
        QVERIFY(sdk->StartPlayMedia(&play));
        m_nPlaying = play.m_nSessionID;
        QTRY_VERIFY_WITH_TIMEOUT(!sessionMessage(datagrams, 45005, play.m_nSessionID).isEmpty(), kWaitMs);
        QCOMPARE(sessionMessage(datagrams, 45005, play.m_nSessionID).value("m_nCode").toInt(-1), 0);
        // Half a second of the tone as the device got it (silence left out): 48 kHz mono, as the
        // stream is.
        QTRY_VERIFY2_WITH_TIMEOUT(m_tap->Sound().size() >= 24000,
                                  qPrintable(QStringLiteral("%1 bytes, peak %2").arg(m_tap->Bytes()).arg(m_tap->Peak())),
                                  kWaitMs);
        const double heard = pitch(m_tap->Sound(), 48000);
        QVERIFY2(heard > 430 && heard < 450, qPrintable(QString::number(heard)));
        m_nPlaying = 0;
        QCOMPARE(sdk->StopPlayBySessionID(play.m_nSessionID), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!sessionMessage(datagrams, 45011, play.m_nSessionID).isEmpty(), kWaitMs);
    }

    // A check that failed half-way leaves no play running into the program's exit.
    void cleanup()
    {
        if (m_nPlaying == 0)
            return;
        QSignalSpy datagrams(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
        if (CKvPlayerSdk::instance()->StopPlayBySessionID(m_nPlaying) == 0)
            QTest::qWaitFor([&] { return !sessionMessage(datagrams, 45011, m_nPlaying).isEmpty(); }, kWaitMs);
        m_nPlaying = 0;
    }

    void cleanupTestCase() { m_tap.reset(); }
};

int main(int argc, char **argv)
{
    const char *root = std::getenv(kRootVar);
    if (!root)
        return kvRunFromAWorkRoot(argv, kRootVar);
    int rc = 0;
    {
        QCoreApplication app(argc, argv);
        TstKVClientWorkRoot test;
        rc = QTest::qExec(&test, argc, argv);
    }
    kvLeaveWorkRoot(root, rc, "tst_kvclientworkroot");
    return rc;
}

#include "tst_kvclientworkroot.moc"
