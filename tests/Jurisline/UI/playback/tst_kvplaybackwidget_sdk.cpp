// The playback window with the real SDK under Xvfb: the program lays out a work root as
// scripts/open_client.sh does and re-runs itself from there, so the SDK boots its node. It logs in
// to the python3 gateway peer, which answers the recording request (422) with a 423 whose address
// is an RTSP server of the test (tests/support/rtsp_test_server.py) serving a 60 s H.264 + AAC
// clip made by ffmpeg, and the live address request (54417) with a 54419 naming the same stream.
// A recording asked as the record page asks it plays into the render area (the clip's colour),
// 45017 gives its length, positions grow, a seek with the slider moves them to the seek point and
// they go on from there, a pause holds them and a resume lets them go on, and a seek after the
// resume moves them on from its point within seconds; the live watch plays the
// same server's stream. Four tiles of the meeting grid play it at once (support/kvtile_live_play.h):
// every tile shows it, and at steady play the render service of each (its counter lines) draws
// its pictures at the stream's rate.
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "Jurisline/UI/playback/KVPlaybackWidget.h"
#include "Jurisline/UI/playback/UISliderWidget.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/kvgateway_peer.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "tests/Jurisline/support/kvtile_live_play.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

#include <X11/Xlib.h>

namespace {

const int kWaitMs = 60000;
const char kRootVar[] = "JURISLINE_PLAYBACK_WORK_ROOT";
// The clip's picture: one flat colour.
const QColor kClipColour(0x30, 0x50, 0xd0);

// A child process whose stdout is read line by line.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// What the screen shows at the centre of w.
QColor centreColour(QWidget *w)
{
    const QPoint c = w->mapToGlobal(w->rect().center());
    return w->screen()->grabWindow(0, c.x(), c.y(), 1, 1).toImage().pixelColor(0, 0);
}

// The position the time label shows, in seconds.
int shownPosition(QLabel *label)
{
    const QStringList hms = label->text().section('/', 0, 0).split(':');
    return hms.size() == 3 ? hms[0].toInt() * 3600 + hms[1].toInt() * 60 + hms[2].toInt() : -1;
}

bool saveScreen(QWidget *w, const QString &name)
{
    // The window's inside: x() and y() are its frame's place, above and left of it.
    const QPoint at = w->mapToGlobal(QPoint());
    const QPixmap shot = w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height());
    const QString dir = QString::fromStdString(orxtest::InBuild("test-artefacts/screenshots"));
    QDir().mkpath(dir);
    return shot.save(dir + "/" + name + ".png");
}

// What the X server has of a tile's render window: its state, size and place in the tile's
// window (the panel's own flags say what it asked for).
QString serverView(KVMeetingPlayer *tile)
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return QStringLiteral("no display");
    const Window win = static_cast<Window>(tile->renderWinId());
    const Window top = static_cast<Window>(tile->window()->winId());
    QString out = QStringLiteral("gone");
    XWindowAttributes a;
    if (XGetWindowAttributes(d, win, &a)) {
        Window root = 0, parent = 0, *children = nullptr, child = 0;
        unsigned count = 0;
        XQueryTree(d, win, &root, &parent, &children, &count);
        if (children)
            XFree(children);
        int x = 0, y = 0;
        XTranslateCoordinates(d, win, top, 0, 0, &x, &y, &child);
        const QPoint want = tile->mapTo(tile->window(), QPoint());
        out = QStringLiteral("%1, %2x%3 at %4,%5 (the tile at %6,%7, %8x%9), under %10")
                  .arg(a.map_state == IsViewable ? "viewable" : a.map_state == IsUnmapped ? "unmapped" : "unviewable")
                  .arg(a.width).arg(a.height).arg(x).arg(y).arg(want.x()).arg(want.y())
                  .arg(tile->width()).arg(tile->height())
                  .arg(parent == top ? QStringLiteral("its window") : QString::number(parent, 16));
    }
    XCloseDisplay(d);
    return out;
}

// The render service's counter lines of one session ("Counts" every 5 s), in order.
struct RenderCounts {
    qint64 drawn = 0, dropped = 0, received = 0, longestGapMs = 0;
};
QList<RenderCounts> renderCounts(const QString &log, int session)
{
    const QRegularExpression line(QString("CRenderVideoService Counts SessionID\\[%1\\] drawn (\\d+) dropped (\\d+) "
                                          "received (\\d+) longest gap (\\d+) ms")
                                      .arg(session));
    QList<RenderCounts> out;
    auto it = line.globalMatch(log);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.append({m.captured(1).toLongLong(), m.captured(2).toLongLong(), m.captured(3).toLongLong(),
                    m.captured(4).toLongLong()});
    }
    return out;
}

} // namespace

class TstKVPlaybackWidgetSdk : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    KVLineProcess m_rtsp;
    KVGatewayPeer m_peer;
    QString m_url;
    // A window manager, so that full screen takes the screen.
    QProcess m_wm;

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QCoreApplication::applicationDirPath() + "/../conf/orx.db"), "not in a work root");
        installSdkCallback();
        QVERIFY2(CKvPlayerSdk::instance(), "the SDK's node did not boot");
        if (QFileInfo::exists("/usr/bin/openbox")) {
            m_wm.start("/usr/bin/openbox", {"--sm-disable"});
            QVERIFY(m_wm.waitForStarted(kWaitMs));
        }

        const QString clip = m_dir.filePath("clip.mp4");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                QString("color=c=0x%1:s=320x240:r=25:d=60").arg(kClipColour.name().mid(1)), "-f",
                                "lavfi", "-i", "sine=frequency=440:duration=60", "-c:v", "libx264", "-preset",
                                "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip});
        QVERIFY(ffmpeg.waitForFinished(kWaitMs));
        QCOMPARE(ffmpeg.exitCode(), 0);

        // The system's interpreter (the server's first line): python3-gi lives there.
        QVERIFY(m_rtsp.start("/usr/bin/python3",
                             {QString::fromStdString(orxtest::InSource("tests/support/rtsp_test_server.py")),
                              // A pipeline per client from the clip's start: clients that share one see each
                              // other's seeks and join between key frames.
                              "--unshared", QString("( filesrc location=%1 ! qtdemux name=d d.video_0 ! queue ! h264parse ! "
                                                 "rtph264pay name=pay0 pt=96 config-interval=1 d.audio_0 ! queue ! "
                                                 "aacparse ! rtpmp4gpay name=pay1 pt=97 )")
                                             .arg(clip)}));
        const QStringList port = m_rtsp.lines().value(0).split(' ');
        QCOMPARE(port.value(0), QString("PORT"));
        m_url = QString("rtsp://127.0.0.1:%1/test").arg(port.value(1));

        const QJsonObject records{
            {"nResultCode", 0},
            {"strResultDescribe", "ok"},
            {"recordUrlInfo",
             QJsonObject{{"playbackUrlInfoList",
                          QJsonArray{QJsonObject{{"nRecordID", 5},
                                                 {"strPlaybackUrl", m_url},
                                                 {"nBeginOffset", 0},
                                                 {"playbackTimeInfo",
                                                  QJsonArray{QJsonObject{{"strStartTime", "2021-05-01 08:00:00"},
                                                                         {"strEndTime", "2021-05-01 08:01:00"}}}}}}}}}};
        const QJsonObject live{{"nResultCode", 0},        {"strMeetingDomainCode", "QD"}, {"nMeetingID", 4401},
                               {"strMeetingHdUrl", m_url}, {"strMeetingSdUrl", m_url}};
        const QJsonObject table{
            {"422", QJsonArray{423, QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact))}},
            {"54417", QJsonArray{54419, QString::fromUtf8(QJsonDocument(live).toJson(QJsonDocument::Compact))}}};
        QVERIFY(m_peer.start({"--answers", QString::fromUtf8(QJsonDocument(table).toJson(QJsonDocument::Compact))}));
        const int peerPort = m_peer.port();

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
        mine->setUserTokenId(QStringLiteral("tok-peer-1"));
        mine->strQelIP = QStringLiteral("127.0.0.1");
        mine->nQelPort = quint16(peerPort);
    }

    // The record page's play: the recording's picture in the render area, its length, pause and
    // resume; full screen.
    void recordingPlays()
    {
        KVPlaybackWidget w;
        w.setGeometry(100, 80, 960, 560);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *render = w.findChild<QWidget *>("renderWidget");
        auto *time = w.findChild<QLabel *>("labelTime");
        QString meeting = "4401", domain = "QD", record = "5", title = "Hearing 4401";
        w.onClickRecordList(meeting, domain, record, title);
        QTRY_COMPARE_WITH_TIMEOUT(m_peer.carriers(422).size(), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(w.playSession() > 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(near(centreColour(render), kClipColour), kWaitMs);
        QCOMPARE(w.playState(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(w.totalTime() >= 59 && w.totalTime() <= 61, kWaitMs);
        QVERIFY(saveScreen(&w, "kvplaybackwidget_sdk_playing"));

        w.setFullScreen(true);
        QTRY_VERIFY_WITH_TIMEOUT(w.isFullScreen(), kWaitMs);
        if (m_wm.state() == QProcess::Running)
            QTRY_COMPARE_WITH_TIMEOUT(w.geometry(), w.screen()->geometry(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!w.findChild<QWidget *>("widgetTitle")->isVisible(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(near(centreColour(render), kClipColour), kWaitMs);
        QTest::qWait(300);
        QVERIFY(saveScreen(&w, "kvplaybackwidget_sdk_fullscreen"));
        w.setFullScreen(false);

        // Positions come and grow.
        QTRY_VERIFY_WITH_TIMEOUT(shownPosition(time) >= 2, kWaitMs);
        // A seek with the slider (released at 30 s): the positions go on from there.
        emit w.findChild<UISliderWidget *>("wProcess")->sliderReleased(30);
        QCOMPARE(w.playState(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(shownPosition(time) >= 30, kWaitMs);
        const int afterSeek = shownPosition(time);
        QVERIFY2(afterSeek <= 32, qPrintable(time->text()));
        QTRY_VERIFY_WITH_TIMEOUT(shownPosition(time) >= afterSeek + 2, kWaitMs);
        QVERIFY2(shownPosition(time) <= 40, qPrintable(time->text()));
        QVERIFY(saveScreen(&w, "kvplaybackwidget_sdk_seeked"));
        // A pause holds them and a resume lets them go on.
        w.onClickedPlay();
        QCOMPARE(w.playState(), 2);
        // Let positions already on their way arrive, then none may move on.
        QTest::qWait(1500);
        const int held = shownPosition(time);
        QTest::qWait(2000);
        QCOMPARE(shownPosition(time), held);
        w.onClickedPlay();
        QCOMPARE(w.playState(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(shownPosition(time) > held, kWaitMs);
        // A seek after the resume: the positions (the pictures drawn) go on from its point within
        // seconds; the pause's length is not held against the new position's pictures.
        emit w.findChild<UISliderWidget *>("wProcess")->sliderReleased(45);
        QTRY_VERIFY_WITH_TIMEOUT(shownPosition(time) >= 45, 5000);
        const int afterSecondSeek = shownPosition(time);
        QVERIFY2(afterSecondSeek <= 47, qPrintable(time->text()));
        QTRY_VERIFY_WITH_TIMEOUT(shownPosition(time) >= afterSecondSeek + 2, 5000);
        QVERIFY(near(centreColour(render), kClipColour));
        w.close();
        QCOMPARE(w.playSession(), -2);
    }

    // The live watch asks for the address with the user's token and plays the stream it names.
    void liveWatchPlays()
    {
        KVPlaybackWidget w;
        w.setGeometry(100, 80, 960, 560);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QString meeting = "4401", domain = "QD", title = "Live";
        w.onStartMeetingWatch(meeting, domain, title);
        QTRY_COMPARE_WITH_TIMEOUT(m_peer.carriers(54417).size(), 1, kWaitMs);
        QCOMPARE(m_peer.carriers(54417)[0].value("strUserTokenID").toString(), QString("tok-peer-1"));
        QCOMPARE(m_peer.carriers(54417)[0].value("nMeetingID").toInt(), 4401);
        QTRY_VERIFY_WITH_TIMEOUT(near(centreColour(w.findChild<QWidget *>("renderWidget")), kClipColour), kWaitMs);
        QCOMPARE(w.playState(), 1);
        w.close();
    }

    // Four tiles of the grid play the live stream at once, each its own session (one with sound):
    // every tile shows the clip, and between two counter lines of its render service at steady
    // play each drew the stream's pictures and dropped at most 1 in 20.
    void fourStreamsInTheGrid()
    {
        KVMeetingLayoutWidget grid;
        grid.setGeometry(100, 80, 1280, 720);
        grid.setItemSize(4);
        // The plays stop before the tiles go, also when a check fails.
        struct StopPlays {
            KVMeetingLayoutWidget &grid;
            ~StopPlays()
            {
                for (KVMeetingPlayer *tile : grid.m_lstPlayers)
                    KVTileLivePlay::stop(tile);
            }
        } stopPlays{grid};
        // From the start: a tile that shows no picture is told with its renderer's lines.
        orxtest::LogCapture log(LOG_GRADE_INFO);
        for (int i = 0; i < 4; ++i)
            QVERIFY(KVTileLivePlay::start(grid.m_lstPlayers[i], i, m_url, i == 0) > 0);
        grid.setLayoutType(0x104);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        for (KVMeetingPlayer *tile : grid.m_lstPlayers) {
            if (!QTest::qWaitFor([&] { return near(centreColour(tile), kClipColour); }, kWaitMs)) {
                // The screen as it stood, for the reader of a failed run.
                saveScreen(&grid, "kvplaybackwidget_sdk_grid_four_failed");
                const QString session = QString("SessionID[%1]").arg(tile->sessionID());
                QStringList lines;
                for (const QString &line : QString::fromStdString(log.Lines()).split('\n'))
                    if (line.contains(session) && (line.contains("picture") || line.contains("window") ||
                                                   line.contains("Counts") || line.contains("play")))
                        lines << line.trimmed();
                QFAIL(qPrintable(QString("session %1 shows %2 at its centre, not the clip; its render window %3 "
                                         "(the server: %5), its renderer's lines:\n%4")
                                     .arg(tile->sessionID())
                                     .arg(centreColour(tile).name())
                                     .arg(tile->isRenderShown() ? "shown" : "not shown")
                                     .arg(lines.mid(qMax(0, lines.size() - 12)).join('\n'))
                                     .arg(serverView(tile))));
            }
        }
        QVERIFY(saveScreen(&grid, "kvplaybackwidget_sdk_grid_four"));
        // Steady play from here: the lines logged from now on.
        log.Take();
        const auto twoLines = [&] {
            const QString text = QString::fromStdString(log.Lines());
            for (KVMeetingPlayer *tile : grid.m_lstPlayers)
                if (renderCounts(text, tile->sessionID()).size() < 2)
                    return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(twoLines(), kWaitMs);
        const QString text = QString::fromStdString(log.Lines());
        for (KVMeetingPlayer *tile : grid.m_lstPlayers) {
            const QList<RenderCounts> c = renderCounts(text, tile->sessionID());
            qInfo("session %d: drawn %lld -> %lld, dropped %lld -> %lld, longest gap %lld ms", tile->sessionID(),
                  c[0].drawn, c[1].drawn, c[0].dropped, c[1].dropped, c[1].longestGapMs);
        }
        for (KVMeetingPlayer *tile : grid.m_lstPlayers) {
            const QList<RenderCounts> c = renderCounts(text, tile->sessionID());
            // 25 pictures a second for the 5 s between the lines. A picture is dropped only when a
            // later one is due at the same step: on a machine loaded far beyond its cores the
            // service thread is preempted that long up to 3 times in 5 s; on one with spare cores
            // none is.
            const qint64 drawn = c[1].drawn - c[0].drawn, dropped = c[1].dropped - c[0].dropped;
            QVERIFY2(drawn >= 100, qPrintable(QString::number(drawn)));
            QVERIFY2(dropped * 20 <= drawn, qPrintable(QString("%1 of %2").arg(dropped).arg(drawn)));
        }
    }

    void cleanupTestCase()
    {
        CKvPlayerSdk::instance()->UnRegist(currentPlaySession());
        m_peer.stop();
        m_rtsp.stop();
        if (m_wm.state() != QProcess::NotRunning) {
            m_wm.terminate();
            if (!m_wm.waitForFinished(5000))
                m_wm.kill();
            m_wm.waitForFinished(5000);
        }
    }
};

int main(int argc, char **argv)
{
    const char *root = std::getenv(kRootVar);
    if (!root)
        return kvRunFromAWorkRoot(argv, kRootVar);
    int rc = 0;
    {
        QApplication app(argc, argv);
        TstKVPlaybackWidgetSdk test;
        rc = QTest::qExec(&test, argc, argv);
    }
    kvLeaveWorkRoot(root, rc, "tst_kvplaybackwidget_sdk");
    return rc;
}

#include "tst_kvplaybackwidget_sdk.moc"
