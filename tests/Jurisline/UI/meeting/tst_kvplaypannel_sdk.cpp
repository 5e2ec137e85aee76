// A channel dropped on a play panel, through the real SDK: the program lays out a work root as
// scripts/open_client.sh does (scripts/client_work_root.sh, with itself in bin/) and re-runs
// itself from there, so the SDK boots its node with the gateway, RTC, play chain, decoder and
// X11 drawer plug-ins. It logs in to the python3 gateway peer, which answers the client's media
// address request (584) with a loopback listener of the test and the live service's two address
// requests (383) with a URL. The drop travels the whole road: the peer is asked for the media
// address and for the channel's stream and its sub stream, the play chain opens the play's RTC
// link to the media server the peer named, and stopPlay ends in PlayStop. No media server
// stand-in answers that link, so the play never reaches Playing here.
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDeviceInfo.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/meeting/KVPlayPannel.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/kvgateway_peer.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kWaitMs = 60000;
const char kRootVar[] = "JURISLINE_PLAY_WORK_ROOT";

// The python3 gateway peer: its stdout lines, the first naming its port.
// A drop of mime on the panel while a drag of this application runs.
void dropFromThisApplication(QWidget *panel, QMimeData *mime)
{
    QWidget source;
    auto *drag = new QDrag(&source);
    drag->setMimeData(mime);
    QTimer::singleShot(0, [panel, mime] {
        // The drop goes to the widget the enter made the drag's target.
        const QPoint at = panel->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &enter);
        QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &drop);
        QDrag::cancel();
    });
    drag->exec(Qt::CopyAction);
}

} // namespace

class TstKVPlayPannelSdk : public QObject {
    Q_OBJECT

    // Where the peer sends the play's media: the RTC link connects here.
    QTcpServer m_media;
    KVGatewayPeer m_peer;

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QCoreApplication::applicationDirPath() + "/../conf/orx.db"), "not in a work root");
        installSdkCallback();
        QVERIFY2(CKvPlayerSdk::instance(), "the SDK's node did not boot");
        QVERIFY(m_media.listen(QHostAddress::LocalHost));
        QVERIFY(m_peer.start({"--live-url", "rtsp://127.0.0.1:8554/live", "--media-port",
                              QString::number(m_media.serverPort())}));
        const int peerPort = m_peer.port();

        // Registered with the peer: the gateway carries the plays' address requests.
        QSignalSpy datagrams(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
        QCOMPARE(CKvPlayerSdk::instance()->Regist(currentPlaySession(), "u1001", "Clerk", "127.0.0.1", peerPort, 3, 1),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QList<QVariant> &args : datagrams)
                    if (args.at(0).toInt() == 54003)
                        return true;
                return false;
            }(),
            kWaitMs);
        KVMineInfo *mine = KVMineInfo::instance();
        mine->setLoginUser(QStringLiteral("u1001"), QStringLiteral("Clerk"), QStringLiteral("QD"));
        mine->strQelIP = QStringLiteral("127.0.0.1");
        mine->nQelPort = quint16(peerPort);
    }

    void droppedChannelTravelsTheRoad()
    {
        QWidget window;
        window.resize(640, 480);
        auto *panel = new KVPlayPannel(&window);
        panel->setGeometry(0, 0, 640, 480);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        KVDeviceChannelInfo channel;
        channel.strDomainCode = QStringLiteral("QD");
        channel.strDeviceCode = QStringLiteral("cam7");
        channel.strChannelCode = QStringLiteral("ch1");
        channel.strChannelName = QStringLiteral("Court room 1");
        KVChannelStreamInfo stream;
        stream.serviceUrl.strDomainCode = channel.strDomainCode;
        stream.serviceUrl.strDeviceCode = channel.strDeviceCode;
        stream.serviceUrl.strChannelCode = channel.strChannelCode;
        stream.serviceUrl.strStreamCode = QStringLiteral("main");
        channel.streamList << stream;
        QByteArray payload;
        QDataStream out(&payload, QIODevice::WriteOnly);
        out << channel;
        auto *mime = new QMimeData;
        mime->setData("IPCData", payload);
        dropFromThisApplication(panel, mime);

        QVERIFY(panel->sessionID() > 0);
        QCOMPARE(panel->playStatus(), int(KVPlayPannel::PlayInit));
        QVERIFY(panel->isLoadingShown());
        // The media address, then the channel's stream and its sub stream.
        QTRY_COMPARE_WITH_TIMEOUT(m_peer.carriers(383).size(), 2, kWaitMs);
        QCOMPARE(m_peer.carriers(584).size(), 1);
        const QJsonObject main = m_peer.carriers(383)[0].value("serviceUrl").toObject();
        const QJsonObject sub = m_peer.carriers(383)[1].value("serviceUrl").toObject();
        QCOMPARE(main, (QJsonObject{{"strDomainCode", "QD"}, {"strDeviceCode", "cam7"}, {"strChannelCode", "ch1"},
                                    {"strStreamCode", "main"}}));
        QCOMPARE(sub.value("strStreamCode").toString(), QString());
        // The play chain opens the play's link to the media server the peer named.
        QTRY_VERIFY_WITH_TIMEOUT(m_media.hasPendingConnections(), kWaitMs);
        QVERIFY(kvSaveScreenshot(&window, QStringLiteral("kvplaypannel_sdk_starting")));

        panel->stopPlay();
        QTRY_COMPARE_WITH_TIMEOUT(panel->playStatus(), int(KVPlayPannel::PlayStop), kWaitMs);
        QVERIFY(!panel->isLoadingShown());
    }

    void cleanupTestCase()
    {
        CKvPlayerSdk::instance()->UnRegist(currentPlaySession());
        m_peer.stop();
    }
};

namespace {

// Lays out a work root in a new temporary folder with a copy of this program in bin/ and runs
// that copy in place of this process; returns only when that failed.
int runFromAWorkRoot(char **argv)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/jurisline-play.XXXXXX";
    std::vector<char> self(4096);
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0 || !::mkdtemp(&root[0]))
        return 1;
    const std::string program(self.data(), size_t(n));
    ::setenv("BUILD_DIR", orxtest::BuildRoot().c_str(), 1);
    const std::string script = orxtest::InSource("scripts/client_work_root.sh");
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("bash", "bash", script.c_str(), root.c_str(), program.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the work root %s was not laid out\n", root.c_str());
        std::filesystem::remove_all(root);
        return 1;
    }
    ::setenv(kRootVar, root.c_str(), 1);
    const std::string copy = root + "/bin/" + std::filesystem::path(program).filename().string();
    ::execv(copy.c_str(), argv);
    std::perror("execv");
    std::filesystem::remove_all(root);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const char *root = std::getenv(kRootVar);
    if (!root)
        return runFromAWorkRoot(argv);
    int rc = 0;
    {
        QApplication app(argc, argv);
        TstKVPlayPannelSdk test;
        rc = QTest::qExec(&test, argc, argv);
    }
    // A failed run keeps the node's logs among the test artefacts.
    std::error_code ec;
    if (rc != 0) {
        const std::filesystem::path logs = orxtest::InBuild("test-artefacts/tst_kvplaypannel_sdk_log");
        std::filesystem::remove_all(logs, ec);
        std::filesystem::copy(std::filesystem::path(root) / "log", logs, std::filesystem::copy_options::recursive, ec);
    }
    std::filesystem::remove_all(root, ec);
    return rc;
}

#include "tst_kvplaypannel_sdk.moc"
