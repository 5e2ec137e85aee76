// The panel playing for real on a private Xvfb: its node (booted from this program's work root)
// loads the play-chain manager, the decoder and the drawer. A live play of a clip served by the
// GStreamer RTSP test server in window 0 and a file play of an MP4 made by ffmpeg in window 1 draw
// their pictures (screenshot, sampled colours); the file's play-time notices reach the host; a
// start the manager refuses frees its window; the title bar's snapshot button writes a JPEG of the
// file's picture that ffprobe reads; a stop clears the window. A screen capture through
// a real capture chain previews in window 0 and records the screen and a memory microphone into an
// MP4 that ffprobe reads; its start answer reaches the host; a stop ends the chain and frees the
// window.
#include "qvf/win32/view_panel/panel_wnd.h"
#include "qvf/win32/view_panel/player_wnd.h"
#include "qvf/win32/view_panel/view_panel.h"

#include "orx/orx_appmanager.h"
#include "panel_work_root.h"
#include "platform/pcmin/pcm_in.h"
#include "qvf/message/qvf_local_msg.h"
#include "support/orx_test_child.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// After Qt: Xlib's macros clash with its names.
#include "panel_gui_support.h"

using namespace paneltest;

namespace {

// What reached the host: start answers' codes by session, play times by session, stop answers.
class PlayHost : public CWndQ {
public:
    std::map<int, int> startCodes;
    std::map<int, std::vector<unsigned>> playTimes;
    std::vector<int> stops;
    std::vector<int> captureCodes;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg != WM_PANEL_ORX_NOTIFY)
            return 0;
        if (wParam == CStartPlayRsp::kMsgType) {
            const auto *rsp = reinterpret_cast<const CStartPlayRsp *>(lParam);
            startCodes[rsp->m_nServiceSessionID] = rsp->m_nCode;
        } else if (wParam == CNotifyPlayTimeMsg::kMsgType) {
            const auto *n = reinterpret_cast<const CNotifyPlayTimeMsg *>(lParam);
            playTimes[n->m_nServiceSessionID].push_back(n->m_nPlayTime);
        } else if (wParam == CStartAVCaptureRsp::kMsgType) {
            captureCodes.push_back(reinterpret_cast<const CStartAVCaptureRsp *>(lParam)->m_nResultCode);
        } else if (wParam == CStopPlayRsp::kMsgType) {
            stops.push_back(reinterpret_cast<const CStopPlayRsp *>(lParam)->m_nServiceSessionID);
        }
        return 0;
    }
};

} // namespace

class TstViewPanelE2e : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<orxtest::ChildProcess> m_rtsp;
    std::string m_rtspUrl;
    std::string m_blueClip;

    static bool MakeClip(const std::string &path, const char *colour)
    {
        return std::system(("ffmpeg -v error -y -f lavfi -i color=c=" + std::string(colour) +
                            ":s=160x120:r=25:d=60 -c:v libx264 -g 25 -bf 0 -pix_fmt yuv420p '" + path + "' </dev/null")
                               .c_str()) == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir::setCurrent(m_dir.path());
        CViewPanel booter;
        booter.InitOrx();
        QVERIFY(CViewPanel::m_bInit);
        const std::string orange = m_dir.filePath("orange.mp4").toStdString();
        m_blueClip = m_dir.filePath("blue.mp4").toStdString();
        QVERIFY(MakeClip(orange, "0xF08020"));
        QVERIFY(MakeClip(m_blueClip, "0x2040F0"));
        // The GStreamer test server runs until its stdin ends: a FIFO it holds open itself never does.
        m_rtsp.reset(new orxtest::ChildProcess(
            {"/bin/sh", "-c", "mkfifo \"$1\" && exec /usr/bin/python3 \"$2\" \"$3\" <>\"$1\"", "sh",
             m_dir.filePath("rtsp.in").toStdString(), orxtest::SupportDir() + "/rtsp_test_server.py",
             "( filesrc location=" + orange + " ! qtdemux name=d d.video_0 ! queue ! h264parse ! "
             "rtph264pay config-interval=-1 name=pay0 pt=96 )"}));
        std::string portLine;
        QVERIFY2(m_rtsp->ReadLine(portLine, 20000) && portLine.rfind("PORT ", 0) == 0,
                 "the GStreamer RTSP server did not start (bash scripts/deps.sh)");
        m_rtspUrl = "rtsp://127.0.0.1:" + portLine.substr(5) + "/test";
    }

    void cleanupTestCase() { m_rtsp.reset(); }

    void liveAndFilePlaysDrawAndStop()
    {
        PlayHost host;
        QVERIFY(host.CreateEx(HWND(0), "host", QRect(40, 40, 800, 600)));
        CViewPanel view;
        QVERIFY(view.CreatePanel(host.GetSafeHwnd()) != 0);
        CPanelWnd *panel = CViewPanelInternals::Panel(view);
        panel->setGeometry(0, 0, 800, 600);
        view.SetLayout(4);
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        Settle();

        const int live = view.StartRealPlayByUrl(0, m_rtspUrl, "", "", 0, 0, 0, 0, "live", true, false, false, 1, 0);
        const int file = view.StartPlayFile(1, m_blueClip, "file", true, false, 0);
        QVERIFY(live > 0 && file > 0);
        QTRY_VERIFY_WITH_TIMEOUT(host.startCodes.count(live) && host.startCodes.count(file), 30000);
        QCOMPARE(host.startCodes[live], 0);
        QCOMPARE(host.startCodes[file], 0);
        CPlayerWnd *first = panel->PlayerOf(0), *second = panel->PlayerOf(1);
        QTRY_VERIFY_WITH_TIMEOUT(first->Render().IsShown() && second->Render().IsShown(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(Near(ScreenPixel(first->mapToGlobal(QPoint(200, 150))), qRgb(0xF0, 0x80, 0x20), 40) &&
                                     Near(ScreenPixel(second->mapToGlobal(QPoint(200, 150))), qRgb(0x20, 0x40, 0xF0), 40),
                                 30000);
        QVERIFY(first->m_bPlaying && second->m_bPlaying);
        Screenshot("view_panel_e2e_playing.png");
        // The file's play time goes on.
        QTRY_VERIFY_WITH_TIMEOUT(host.playTimes[file].size() >= 2 &&
                                     host.playTimes[file].back() > host.playTimes[file].front(),
                                 30000);

        // The snapshot button of the file window's title bar: a JPEG of the shown picture in
        // SnapShots below the work root, named by window, session and time.
        QVERIFY(MoveTo(second->mapToGlobal(QPoint(200, 150))));
        CTitleBarWnd &bar = second->m_TitleBar;
        QTRY_VERIFY_WITH_TIMEOUT(bar.isVisible(), 10000);
        int snapButton = -1;
        for (const auto &b : bar.m_mapCommand)
            if (b.second == 0x87C7)
                snapButton = b.first;
        QVERIFY(snapButton != -1);
        const QDir shots(QString::fromStdString(COrxAppManager::Instance()->GetWorkRoot()) + "/SnapShots");
        const QStringList pattern{QString("WinID1_SessionID%1_*.jpg").arg(file)};
        QVERIFY(Click(bar.mapToGlobal(bar.m_mapRect[snapButton].center())));
        QTRY_COMPARE_WITH_TIMEOUT(shots.entryList(pattern, QDir::Files).size(), 1, 30000);
        const QString shot = shots.filePath(shots.entryList(pattern, QDir::Files)[0]);
        QVERIFY2(QRegularExpression("_\\d{4}-\\d\\d-\\d\\d_\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{3}\\.jpg$")
                     .match(shot)
                     .hasMatch(),
                 qPrintable(shot));
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", shot});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(shot).size() > 0, 10000);
        QVERIFY(probe.waitForFinished(30000) && probe.exitCode() == 0);
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("mjpeg,160,120"));
        QFile::remove(shot);

        // A start the manager refuses (a recording without server): its failure, and the window
        // is free again.
        const int refused = view.StartPlayBackByRecordID(2, "", 0, "svc/r", 1, 0, 1.0, "none", true, false, 1);
        QVERIFY(refused > 0);
        QCOMPARE(panel->PlayerOf(2)->m_nSessionID, refused);
        QTRY_VERIFY_WITH_TIMEOUT(host.startCodes.count(refused), 30000);
        QVERIFY(host.startCodes[refused] != 0);
        QCOMPARE(panel->PlayerOf(2)->m_nSessionID, -1);

        // Stops: the windows are free and show their background again.
        QVERIFY(view.StopPlayBySessionID(live));
        QVERIFY(view.StopPlayBySessionID(file));
        QCOMPARE(first->m_nSessionID, -1);
        QTRY_VERIFY_WITH_TIMEOUT(host.stops.size() >= 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!first->Render().IsShown() && !second->Render().IsShown(), 10000);
        Settle();
        QVERIFY(Near(ScreenPixel(second->mapToGlobal(QPoint(200, 150))), qRgb(0x64, 0x64, 0x64), 8));
        Screenshot("view_panel_e2e_stopped.png");
    }

    void aScreenCaptureRecordsAndPreviews()
    {
        PlayHost host;
        QVERIFY(host.CreateEx(HWND(0), "host", QRect(40, 40, 800, 600)));
        CViewPanel view;
        QVERIFY(view.CreatePanel(host.GetSafeHwnd()) != 0);
        CPanelWnd *panel = CViewPanelInternals::Panel(view);
        panel->setGeometry(0, 0, 800, 600);
        view.SetLayout(4);
        // What the capture takes: a red area beside the host.
        QWidget scene;
        scene.setWindowFlags(Qt::FramelessWindowHint);
        scene.setAutoFillBackground(true);
        QPalette red;
        red.setColor(QPalette::Window, QColor(0xE0, 0x20, 0x20));
        scene.setPalette(red);
        scene.setGeometry(860, 40, 320, 240);
        scene.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host) && QTest::qWaitForWindowExposed(&scene));
        Settle();
        const QRect area(scene.mapToGlobal(QPoint(0, 0)), QSize(320, 240));

        CPcmInMemorySource mic("panel-e2e-mic");
        int micId = -1;
        const std::vector<SPcmInDeviceInfo> mics = PcmInListDevices();
        for (size_t i = 0; i < mics.size(); ++i)
            if (mics[i].name == mic.Name())
                micId = static_cast<int>(i);
        QVERIFY(micId >= 0);
        const std::string file = m_dir.filePath("capture.mp4").toStdString();

        QVERIFY(!CViewPanel::IsCaptureStarted());
        // Recording only: the record flag comes from the path, the screen flag from the export.
        QVERIFY(view.StartCaptureScreen("s", 0, area.left(), area.top(), area.width(), area.height(), 25, micId,
                                        "PCMA", 8000, 1, 64000, 0, "", 0, "", 0, 320, 240, 25, 512, 0, file, 320,
                                        240, 512, 0, "", 3, 1));
        QVERIFY(CViewPanel::IsCaptureStarted());
        QVERIFY(!panel->m_KvPlayer.IsCaptureStarted(2));
        QTRY_VERIFY_WITH_TIMEOUT(!host.captureCodes.empty(), 30000);
        QCOMPARE(host.captureCodes, std::vector<int>{0});
        QTRY_VERIFY_WITH_TIMEOUT(mic.StartedDevices() == 1, 10000);
        // Tone on the microphone every frame time, while the preview comes and a second after.
        int pushed = 0;
        auto tone = [&] {
            std::vector<int16_t> samples(320);
            for (size_t k = 0; k < samples.size(); ++k)
                samples[k] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * double(pushed * 320 + k) / 8000));
            mic.Push(samples.data(), samples.size() * sizeof(int16_t));
            ++pushed;
        };
        // The preview in window 0 shows the red area.
        CPlayerWnd *first = panel->PlayerOf(0);
        const QPoint inFirst = first->mapToGlobal(QPoint(200, 150));
        QVERIFY(QTest::qWaitFor(
            [&] {
                tone();
                QTest::qWait(40);
                return Near(ScreenPixel(inFirst), qRgb(0xE0, 0x20, 0x20), 40);
            },
            30000));
        Screenshot("view_panel_e2e_capture.png");
        for (int i = 0; i < 25; ++i) {
            tone();
            QTest::qWait(40);
        }
        QVERIFY(view.StopCapture(1));
        QVERIFY(!CViewPanel::IsCaptureStarted());
        QVERIFY(!view.StopCapture(1));
        // The window shows its background again.
        QTRY_VERIFY_WITH_TIMEOUT(!first->Render().IsShown(), 10000);
        Settle();
        QVERIFY(Near(ScreenPixel(inFirst), qRgb(0x64, 0x64, 0x64), 8));

        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "default=nw=1",
                                QString::fromStdString(file)});
        QVERIFY(probe.waitForFinished(30000));
        const QString streams = QString::fromUtf8(probe.readAllStandardOutput());
        // The recorder keeps G.711 as AAC.
        QVERIFY2(streams.contains("codec_name=h264") && streams.contains("codec_name=aac"),
                 qPrintable(streams.simplified()));
    }
};

int main(int argc, char **argv)
{
    const std::string root = paneltest::EnterWorkRoot(
        argv,
        std::string(orxtest::WorkRoot::HeartbeatSql()) + orxtest::WorkRoot::ListenConnectSql() +
            "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '2', 0, 0);"
            "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);"
            "CREATE TABLE T_PLUGIN (PLUGIN_NAME VARCHAR, INUSE INTEGER, NODE_TYPE INTEGER, NODE_ID INTEGER, "
            "PRI INTEGER);"
            "INSERT INTO T_PLUGIN VALUES ('playchain', 1, 1831, 1, 2);"
            "INSERT INTO T_PLUGIN VALUES ('ffdecd', 1, 1831, 1, 3);"
            "INSERT INTO T_PLUGIN VALUES ('gdipaintd', 1, 1831, 1, 4);",
        {"playchain.so", "ffdecd.so", "gdipaintd.so"});
    if (root.empty())
        return 1;
    int rc = 0;
    {
        QApplication app(argc, argv);
        TstViewPanelE2e test;
        rc = QTest::qExec(&test, argc, argv);
    }
    paneltest::LeaveWorkRoot(root, rc != 0, "tst_view_panel_e2e");
    paneltest::EndProgram(rc);
}

#include "tst_view_panel_e2e.moc"
