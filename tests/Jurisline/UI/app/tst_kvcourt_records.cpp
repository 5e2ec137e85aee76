// S-0's recordings against the court stand-in, end to end with the real SDK and its node on a
// private Xvfb under openbox, the client laid out as scripts/run.sh lays it out (work root,
// the court's page as start page). The judge logs in, opens S-0 and plays its first recording:
// the record window's page plays it in the client ("Play in the client"); the picture moves and
// the time runs, a pause holds both, a resume, a seek back and a seek forward each set it moving
// again within 2 s; the speed button changes the speed; the title keeps the recording's name. At
// the end the play button offers to play it again, from the start. A window over the paused or
// the ended picture, gone again, leaves that picture, not a ground over it. The page's Download asks for a file,
// the download window shows the progress and the MP4 under the chosen name lasts as long as the
// recording (ffprobe); a download the court breaks off ends "download incomplete." and leaves
// nothing under its name. The logs of the node and the client then name no play key of the
// court (a recording's address is masked behind "records/") nor any other of its secrets.
#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/QtSingleApplication.h"
#include "Jurisline/UI/playback/KVDownloader.h"
#include "Jurisline/UI/app/KVJurislineMainWindow.h"
#include "Jurisline/UI/playback/KVPlaybackWidget.h"
#include "Jurisline/UI/app/KVWebView.h"
#include "Jurisline/UI/playback/PlaybackVolumeBar.h"
#include "Jurisline/UI/playback/UISliderWidget.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/kvcourt_client.h"
#include "tests/Jurisline/support/kvcourt_peer.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvpulse_daemon.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

const int kWaitMs = 60000;
// The play cache after a start, a resume or a seek is 1 s: the picture moves again within 2 s.
const int kMovesWithinMs = 2000;
// The time shown counts whole seconds from notices a second apart: it follows within 2 s more.
const int kTimeFollowsMs = kMovesWithinMs + 2000;
const char kRootVar[] = "JURISLINE_COURT_RECORDS_WORK_ROOT";

// The position the time label shows, in seconds; -1 when it shows none.
int shownPosition(QLabel *label)
{
    const QStringList hms = label->text().section('/', 0, 0).split(':');
    return hms.size() == 3 ? hms[0].toInt() * 3600 + hms[1].toInt() * 60 + hms[2].toInt() : -1;
}

double probeSeconds(const QString &file)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
    if (!probe.waitForFinished(kWaitMs) || probe.exitCode() != 0)
        return -1;
    return probe.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

class TstKVCourtRecords : public QObject {
    Q_OBJECT

    KVCourtPeer m_court;
    QTemporaryDir m_state;
    KVCourtClient m_client;
    std::unique_ptr<KVMessageBoxDriver> m_driver;
    QProcess m_wm;
    KVPulseDaemon m_pulse;

    static KVPlaybackWidget *recordWindow()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<KVPlaybackWidget *>(w))
                if (p->isVisible())
                    return p;
        return nullptr;
    }

    static KVDownloader *downloadWindow()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<KVDownloader *>(w))
                return d;
        return nullptr;
    }

    // Clicks an element of the record window's page (its own view, no frame) once the page's
    // bridge to the client is up.
    static bool clickRecordPage(KVPlaybackWidget *w, const QString &id)
    {
        auto *view = w->findChild<KVWebView *>();
        if (!view)
            return false;
        // The answer lands in a shared flag: a late one must not write to a gone frame. The script
        // runs again only once the last run answered that it could not click yet: a slow answer
        // must not click twice.
        auto clicked = std::make_shared<bool>(false);
        auto pending = std::make_shared<bool>(false);
        const QString script =
            QStringLiteral("(function () { var e = document.getElementById('%1');"
                           " if (!e || document.body.dataset.bridge !== 'ready') return false; e.click(); return true;"
                           " })()")
                .arg(id);
        return QTest::qWaitFor(
            [&] {
                if (!*pending && !*clicked) {
                    *pending = true;
                    view->page()->runJavaScript(script, [clicked, pending](const QVariant &v) {
                        *clicked = v.toBool();
                        *pending = false;
                    });
                }
                return *clicked;
            },
            kWaitMs);
    }

    // The record window of S-0's first recording, opened from the hearing's detail.
    KVPlaybackWidget *openRecordWindow()
    {
        if (!m_client.window() && !m_client.openWindow(kWaitMs))
            return nullptr;
        if (!KVMineInfo::instance()->bRegistered) {
            m_client.logIn(QStringLiteral("u1001"), kvCourtPassword(QStringLiteral("u1001")), kWaitMs);
            if (!QTest::qWaitFor([this] { return m_client.pageView(kWaitMs) == QLatin1String("list"); }, kWaitMs))
                return nullptr;
        }
        // The hearing list may still be coming: S-0's row is clicked once it is there.
        const QString openS0 = QStringLiteral(
            "(function () { if (document.getElementById('play-5001')) return true;"
            " var r = document.querySelector('#past tr[data-code=\"S-0\"]'); if (r) r.click(); return false; })()");
        if (!QTest::qWaitFor([&] { return m_client.page(openS0, kWaitMs).toBool(); }, kWaitMs) ||
            !m_client.clickPage(QStringLiteral("play-5001"), kWaitMs))
            return nullptr;
        KVPlaybackWidget *w = nullptr;
        if (!QTest::qWaitFor([&] { return (w = recordWindow()) != nullptr; }, kWaitMs))
            return nullptr;
        w->setGeometry(60, 40, 1100, 680);
        QTest::qWait(500);
        return w;
    }

    // The render area's picture changes within ms (two grabs 300 ms apart differ inside it).
    static bool pictureMoves(KVPlaybackWidget *w, int ms)
    {
        QWidget *render = w->findChild<QWidget *>("renderWidget");
        const QRect area(render->mapTo(w, QPoint(0, 0)), render->size());
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            const QImage a = KVCourtClient::grab(w);
            QTest::qWait(300);
            if (KVCourtClient::changed(a, KVCourtClient::grab(w), area.adjusted(8, 8, -8, -8)) > 0.01)
                return true;
        }
        return false;
    }

    // The render area inside the window's grab.
    static QRect renderArea(KVPlaybackWidget *w)
    {
        QWidget *render = w->findChild<QWidget *>("renderWidget");
        return QRect(render->mapTo(w, QPoint(0, 0)), render->size()).adjusted(8, 8, -8, -8);
    }

    // A window mapped over the still picture and unmapped again: the record window shows what
    // it showed before, the picture in its area, not a ground painted over it.
    static bool pictureComesBack(KVPlaybackWidget *w, const QString &shot)
    {
        const QRect area = renderArea(w);
        const QImage before = KVCourtClient::grab(w);
        QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        cover.setAutoFillBackground(true);
        QPalette palette = cover.palette();
        palette.setColor(QPalette::Window, QColor(230, 120, 20));
        cover.setPalette(palette);
        cover.setGeometry(QRect(w->mapToGlobal(area.topLeft()), area.size()).adjusted(-20, -20, 20, 20));
        cover.show();
        if (!QTest::qWaitForWindowExposed(&cover, kWaitMs) ||
            !QTest::qWaitFor([&] { return KVCourtClient::changed(before, KVCourtClient::grab(w), area) > 0.5; },
                             kWaitMs))
            return false;
        cover.hide();
        const bool back = QTest::qWaitFor(
            [&] { return KVCourtClient::changed(before, KVCourtClient::grab(w), w->rect()) < 0.002; }, 5000);
        (void)KVCourtClient::saveShot(w, shot);
        return back;
    }

    // Whether the button shows the bundle's picture of that name.
    static bool shows(QToolButton *button, const char *name)
    {
        const QSize size = button->iconSize();
        const QImage have = button->icon().pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage want = QIcon(QStringLiteral(":/Image/%1.png").arg(QLatin1String(name)))
                                .pixmap(size)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
        return !want.isNull() && have == want;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QCoreApplication::applicationDirPath() + "/../conf/orx.db"), "not in a work root");
        QVERIFY(m_state.isValid());
        if (QFileInfo::exists("/usr/bin/openbox")) {
            m_wm.start("/usr/bin/openbox", {"--sm-disable"});
            QVERIFY(m_wm.waitForStarted(kWaitMs));
        }
        QVERIFY2(m_court.start(m_state.filePath("court"), 120000), "the court did not start");
        QVERIFY(kvInstallCourtPage(QCoreApplication::applicationDirPath(), m_court.httpUrl()));
        // The recording's sound goes to a sound server of the test's own, as on a desktop: its
        // positions drive the time shown.
        QVERIFY2(m_pulse.start({QStringLiteral("sink_name=speaker")}, QStringLiteral("speaker"), QString()),
                 qPrintable(m_pulse.reason()));
        QVERIFY(m_client.prepareDevices(m_state.filePath("devices"), 0));
        m_client.setArea(QRect(0, 0, 1280, 800));
        installSdkCallback();
        QVERIFY2(CKvPlayerSdk::instance(), "the SDK's node did not boot");
        m_driver = std::make_unique<KVMessageBoxDriver>();
    }

    void cleanupTestCase()
    {
        if (KVPlaybackWidget *w = recordWindow())
            w->onClickedClose();
        m_client.closeWindow();
        m_driver.reset();
        m_court.stop();
        if (m_wm.state() != QProcess::NotRunning) {
            m_wm.terminate();
            if (!m_wm.waitForFinished(5000))
                m_wm.kill();
        }
    }

    // "Play in the client" plays it; pause, resume, seek back, seek forward, speed.
    void recordingPlaysInTheRecordWindow()
    {
        KVPlaybackWidget *w = openRecordWindow();
        QVERIFY2(w, "the record window did not open");
        auto *time = w->findChild<QLabel *>("labelTime");
        auto *play = w->findChild<QToolButton *>("toolPlay");
        QVERIFY(clickRecordPage(w, QStringLiteral("btnPlay")));
        QTRY_VERIFY_WITH_TIMEOUT(w->playSession() > 0 && w->totalTime() == 10, kWaitMs);
        QVERIFY(pictureMoves(w, kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(shownPosition(time) >= 1, kWaitMs);
        QCOMPARE(time->text().section('/', 1), QStringLiteral("00:00:10"));
        // The title keeps the recording's name, as the hearing's page listed it.
        QCOMPARE(w->titleText(), QStringLiteral("S-0 sentencing, part 1"));
        QCOMPARE(w->windowTitle(), QStringLiteral("S-0 sentencing, part 1"));
        QVERIFY(KVCourtClient::saveShot(w, QStringLiteral("court_record_playing")));

        // A pause holds the picture and the time.
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(w->playState(), 2);
        QTest::qWait(1500);
        const int held = shownPosition(time);
        QVERIFY(!pictureMoves(w, 1500));
        QCOMPARE(shownPosition(time), held);
        QVERIFY(KVCourtClient::saveShot(w, QStringLiteral("court_record_paused")));
        QVERIFY2(pictureComesBack(w, QStringLiteral("court_record_paused_uncovered")), "a ground over the paused picture");
        // A resume sets both going again.
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(w->playState(), 1);
        QVERIFY2(pictureMoves(w, kMovesWithinMs), "still after the resume");
        QTRY_VERIFY2_WITH_TIMEOUT(shownPosition(time) > held, qPrintable(time->text()), kTimeFollowsMs);

        // Back to the start, then forward to 6 s, as the slider is released there.
        auto *slider = w->findChild<UISliderWidget *>("wProcess");
        emit slider->sliderReleased(0);
        QVERIFY2(pictureMoves(w, kMovesWithinMs), "still after the seek back");
        QTRY_VERIFY2_WITH_TIMEOUT(shownPosition(time) >= 1 && shownPosition(time) <= 3, qPrintable(time->text()),
                                  kTimeFollowsMs);
        QVERIFY(KVCourtClient::saveShot(w, QStringLiteral("court_record_seeked_back")));
        emit slider->sliderReleased(6);
        QVERIFY2(pictureMoves(w, kMovesWithinMs), "still after the seek forward");
        QTRY_VERIFY2_WITH_TIMEOUT(shownPosition(time) >= 7, qPrintable(time->text()), kTimeFollowsMs);
        QVERIFY2(shownPosition(time) <= 9, qPrintable(time->text()));
        QVERIFY(KVCourtClient::saveShot(w, QStringLiteral("court_record_seeked_forward")));

        // Twice the speed: the speed button says so.
        emit w->findChild<PlayScaleBar *>()->scaleChanged(2.0);
        QCOMPARE(w->findChild<QToolButton *>("toolScale")->text(), QStringLiteral("2.0"));
        QVERIFY(KVCourtClient::saveShot(w, QStringLiteral("court_record_speed")));
        QVERIFY(m_court.events(QRegularExpression("^rtsp playing$")).size() >= 1);

        // At its end it stays there, the button showing "play"; the picture comes back when
        // uncovered; pressed, the button plays the recording again from its start.
        QTRY_COMPARE_WITH_TIMEOUT(time->text(), QStringLiteral("00:00:10/00:00:10"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(shows(play, "luxiang_zanting"), kTimeFollowsMs);
        QVERIFY(!pictureMoves(w, 1500));
        QVERIFY(KVCourtClient::saveShot(w, QStringLiteral("court_record_ended")));
        QVERIFY2(pictureComesBack(w, QStringLiteral("court_record_ended_uncovered")), "a ground over the last picture");
        QCOMPARE(time->text(), QStringLiteral("00:00:10/00:00:10"));
        const int plays = m_court.events(QRegularExpression("^rtsp playing$")).size();
        QTest::mouseClick(play, Qt::LeftButton);
        QVERIFY(shows(play, "luxiang_kaishi"));
        QVERIFY2(pictureMoves(w, kWaitMs), "still after playing again");
        QTRY_VERIFY2_WITH_TIMEOUT(shownPosition(time) >= 1 && shownPosition(time) <= 3, qPrintable(time->text()),
                                  kWaitMs);
        QVERIFY(m_court.events(QRegularExpression("^rtsp playing$")).size() > plays);
        QVERIFY(KVCourtClient::saveShot(w, QStringLiteral("court_record_played_again")));
    }

    // Download: the file chosen, the progress, a whole MP4; a download cut off leaves nothing.
    void recordingDownloads()
    {
        KVPlaybackWidget *w = recordWindow() ? recordWindow() : openRecordWindow();
        QVERIFY2(w, "the record window did not open");
        const QString folder = QDir::homePath() + QStringLiteral("/Videos");
        QVERIFY(QDir().mkpath(folder));
        const QString whole = folder + QStringLiteral("/s0-part1.mp4");
        m_driver->chooseFile(whole);
        QVERIFY(clickRecordPage(w, QStringLiteral("btnDownload")));
        KVDownloader *d = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((d = downloadWindow()) && d->isVisible() && d->tasks().size() == 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(d->tasks()[0].nReceivedSize > 0 && d->tasks()[0].nTotalSize > 0, kWaitMs);
        QVERIFY(KVCourtClient::saveShot(d, QStringLiteral("court_record_download_progress")));
        QTRY_COMPARE_WITH_TIMEOUT(d->tasks()[0].nDownloadState, int(DownloadFinished), kWaitMs);
        QVERIFY(KVCourtClient::saveShot(d, QStringLiteral("court_record_download_finished")));
        QVERIFY(QFileInfo::exists(whole));
        const double seconds = probeSeconds(whole);
        QVERIFY2(qAbs(seconds - 10.014) <= 0.5, qPrintable(QString::number(seconds)));
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->last().text == QLatin1String("download finished."), kWaitMs);

        // Again to another name, cut off by the court once bytes came: nothing under the name.
        d->close();
        const QString cut = folder + QStringLiteral("/s0-cut.mp4");
        m_driver->chooseFile(cut);
        QVERIFY(clickRecordPage(w, QStringLiteral("btnDownload")));
        QTRY_VERIFY_WITH_TIMEOUT(d->isVisible() && d->tasks().size() == 1 && d->tasks()[0].nReceivedSize > 0, kWaitMs);
        m_court.say("cut recordings");
        QTRY_COMPARE_WITH_TIMEOUT(d->tasks()[0].nDownloadState, int(DownloadFailed), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_driver->last().text == QLatin1String("download incomplete."), kWaitMs);
        QTest::qWait(300); // the notice drawn
        QVERIFY(KVCourtClient::saveShot(d, QStringLiteral("court_record_download_cut")));
        QVERIFY(!QFileInfo::exists(cut));
        QCOMPARE(m_driver->unanswered(), 0);
    }

    // After the playback and the downloads above, the node's and the client's logs (one folder)
    // hold no play key of the court, nor any of its other secrets.
    void recordLogsHoldNoPlayKey()
    {
        const QStringList keys = m_court.playKeys();
        QVERIFY2(!keys.isEmpty(), "the court handed out no play key");
        const QString logs = QString::fromLocal8Bit(std::getenv(kRootVar)) + QStringLiteral("/log");
        // A line written now reaches the file after the lines before it.
        const QString mark = QStringLiteral("log mark %1").arg(QRandomGenerator::global()->generate());
        KV_LOG(KV_LOG_INFO, "%s", qPrintable(mark));
        QTRY_VERIFY_WITH_TIMEOUT(!kvSecretsInFiles(logs, {mark}).isEmpty(), kWaitMs);
        const QStringList found = kvSecretsInFiles(logs, m_court.secrets());
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
        // They do name the recordings' addresses, masked.
        QVERIFY(!kvSecretsInFiles(logs, {QStringLiteral("/records/***")}).isEmpty());
    }
};

int main(int argc, char **argv)
{
    return kvRunCourtWalk(argc, argv, kRootVar, "tst_kvcourt_records", [] { return std::make_unique<TstKVCourtRecords>(); });
}

#include "tst_kvcourt_records.moc"
