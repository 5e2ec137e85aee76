// A hearing's grid of sixteen live streams: sixteen 720p25 H.264 + AAC RTSP sessions (one clip
// made once by ffmpeg, served by the tests' GStreamer RTSP server on loopback, a pipeline per
// session) played by the real SDK into the sixteen tiles of a KVMeetingLayoutWidget window on the
// X server the program runs under (tests/Jurisline/support/kvtile_live_play.h: the live watch's
// RTSP road into each tile's render window, the grid pausing and resuming the drawing), one tile
// with sound (ALSA's null device through a private ~/.asoundrc). The peer is sixteen ffplay
// windows of the tiles' size on the same server playing the same address, fifteen at volume 0:
// our tiles without sound still decode and play it muted, so that unmuting is heard at once, and
// so do those (with -an they would decode no sound at all). Each side plays alone; item 1 runs
// ours first, item 2 the peer first.
//
// BM_SixteenStreams: process CPU over the steady play (ours: this process, the client and its
// node; the peer: the sum of the sixteen ffplay processes), per tile the pictures the render
// service received (decoded) and drew (presented) against the frames the server sent meanwhile
// (25 a second from the tile's first picture to the stop), the dropped pictures over the whole
// play (ours: the render service's counter; the peer: ffplay's last -stats "fd"), and the time
// from the play request to each tile's first picture (ours: the render's first-picture line,
// written by its thread as it draws; the peer: ffplay's first status line with a clock). The steady_ figures count
// the measured window alone: the pictures dropped in it (ours: from the render's 5 s counter
// lines inside the window; the peer: ffplay's count at its start and end) and our longest gap in
// it (those counter lines' interval gaps, the first line left out). Ours also gives the process's
// context switches a second over the steady window and the kernel's share of its CPU there.
// Memory: each side's resident set at its peak over the steady window, sampled once a second
// (ours: this process, which holds the client and its node; the peer: the sixteen ffplay
// processes summed), as RSS and as PSS, where a page shared by several processes counts once in
// all; memory_ratio compares the PSS peaks, which a sum of processes does not overcount.
// BM_SixteenStreamsMoving: the same while the layout changes every 2 s (1, 4, 9, 16 views,
// speaker view) and the window is resized every 500 ms; the peer's windows are moved, resized,
// mapped and unmapped to the same tile rectangles (xdotool, one call per step), and the ffplay of
// a hidden tile is held with SIGSTOP until its tile shows again, since ours decodes no hidden
// tile (so neither side decodes hidden tiles; "hidden_stopped_peer" says so), plus our longest
// gap between two pictures put into one tile's window. Each tile's figures also go to stderr.
//
//   taskset -c 2,3,4,5 xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/bench_jurisline_sixteen
//       [--seconds=60] [--warm=3]
//
// It lays out a work root as the SDK tests do (tests/Jurisline/support), needs ffmpeg, ffplay,
// xdotool and python3-gi with the GStreamer RTSP server.
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "bench/Jurisline/bench_jurisline_app.h"
#include "bench_pair.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "tests/Jurisline/support/kvtile_live_play.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kStreams = 16;
constexpr int kFps = 25;
constexpr int kTileW = 320, kTileH = 180;
const char kRootVar[] = "JURISLINE_SIXTEEN_WORK_ROOT";

int g_seconds = 60; // steady play measured, per side and item
int g_warm = 3;     // after the last first picture, before the measure

QApplication *App() { return kvbench::App("bench_jurisline_sixteen", kvbench::Display::Screen, false); }

// Runs the event loop for ms.
void Spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Until done() or ms passed; false on the time-out.
template <class F>
bool SpinUntil(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        usleep(2000);
    }
    return true;
}

// A process's resident set from /proc/<pid>/smaps_rollup, in MB; zero when it cannot be read.
struct Memory {
    double rssMb = 0;
    double pssMb = 0;
};

Memory MemoryOf(qint64 pid)
{
    Memory m;
    QFile f(QString("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> w = line.simplified().split(' ');
        if (w.size() < 2)
            continue;
        if (w[0] == "Rss:")
            m.rssMb = w[1].toDouble() / 1024.0;
        else if (w[0] == "Pss:")
            m.pssMb = w[1].toDouble() / 1024.0;
    }
    return m;
}

double CpuOfPid(qint64 pid)
{
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = f.readAll();
    // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    const QList<QByteArray> w = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (w.size() < 13)
        return 0;
    return double(w[11].toLongLong() + w[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The clip and the server, made once.
struct Server {
    QTemporaryDir dir;
    QProcess rtsp;
    QString url;
    bool ok = false;

    Server()
    {
        const int length = 2 * (g_seconds + g_warm) + 60;
        const QString clip = dir.filePath("clip.mp4");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                QString("testsrc2=s=1280x720:r=%1:d=%2").arg(kFps).arg(length), "-f", "lavfi", "-i",
                                QString("sine=frequency=440:duration=%1").arg(length), "-c:v", "libx264", "-preset",
                                "veryfast", "-profile:v", "main", "-bf", "0", "-g", "50", "-b:v", "2M", "-pix_fmt",
                                "yuv420p", "-c:a", "aac", "-b:a", "64k", "-shortest", clip});
        if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
            std::fprintf(stderr, "ffmpeg: %s\n", ffmpeg.readAllStandardError().constData());
            return;
        }
        rtsp.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        rtsp.start("/usr/bin/python3",
                   {QString::fromStdString(orxtest::InSource("tests/support/rtsp_test_server.py")), "--unshared",
                    QString("( filesrc location=%1 ! qtdemux name=d d.video_0 ! queue ! h264parse ! "
                            "rtph264pay name=pay0 pt=96 config-interval=1 d.audio_0 ! queue ! aacparse ! "
                            "rtpmp4gpay name=pay1 pt=97 )")
                        .arg(clip)});
        if (!rtsp.waitForReadyRead(60000))
            return;
        const QStringList port = QString::fromUtf8(rtsp.readLine()).trimmed().split(' ');
        if (port.value(0) != "PORT")
            return;
        url = QString("rtsp://127.0.0.1:%1/test").arg(port.value(1));
        ok = true;
    }
    ~Server()
    {
        rtsp.closeWriteChannel();
        if (!rtsp.waitForFinished(10000))
            rtsp.kill();
        rtsp.waitForFinished(5000);
    }
};

Server *g_server = nullptr;
Server *TheServer()
{
    if (!g_server)
        g_server = new Server;
    return g_server;
}

// One figure per tile, summarised.
struct Spread {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double min() const { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
    double max() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
    double sum() const
    {
        double s = 0;
        for (double x : v)
            s += x;
        return s;
    }
};

// What one side's play gave.
struct Figures {
    bool ok = false;
    double cpu = 0;          // CPU seconds over the steady window
    double window = 0;       // its wall seconds
    double switches = 0;     // ours: context switches of the process's threads over the window
    double kernelCpu = 0;    // ours: CPU seconds of those in the kernel
    Memory peakMemory;       // the steady window's peaks (RSS and PSS each at its own peak)
    Spread firstPictureMs;   // play request -> first picture, per tile
    Spread presentedPerSent; // per tile, presented / sent over the whole play
    Spread decodedPerSent;
    Spread dropped;
    Spread longestGapMs;
    // Over the steady window (ours: the render's 5 s counter lines inside it, the first one
    // left out as it may reach back before the window; the peer: ffplay's count at both ends).
    Spread steadyDropped;
    Spread steadyGapMs;
    // Ours: GUI-thread time of the sixteen starts (ms): the tiles' native render windows made,
    // then the sixteen start calls (user, status, StartPlayMedia).
    double windowsMs = 0;
    double startCallsMs = 0;
};

// The layout and size steps of the moving grid, the same for both sides: every 500 ms a size,
// every fourth step a layout.
const QSize kSizes[] = {{1280, 720}, {1120, 630}, {960, 540}, {1200, 675}, {1040, 585}};
void LayoutStep(KVMeetingLayoutWidget &grid, int step)
{
    grid.resize(kSizes[step % 5]);
    if (step % 4 == 0) {
        static const int kTypes[] = {0x101, 0x104, 0x105, 0x107, 0};
        const int type = kTypes[(step / 4) % 5];
        if (type)
            grid.setLayoutType(type);
        else
            grid.setSpeakLayout(kStreams);
    }
}

// Runs the steady window's steps (each spins 500 ms) and takes the memory every second.
template <class Step, class Sample>
void SteadyWindow(bool moving, Step step, Sample sample, Memory &peak)
{
    for (int i = 0; i < g_seconds * 2; ++i) {
        if (moving)
            step(i);
        Spin(500);
        if (i % 2 == 1) {
            const Memory m = sample();
            peak.rssMb = std::max(peak.rssMb, m.rssMb);
            peak.pssMb = std::max(peak.pssMb, m.pssMb);
        }
    }
}

Figures Ours(bool moving)
{
    Figures f;
    Server *server = TheServer();
    KVMeetingLayoutWidget grid;
    grid.setWindowTitle(QStringLiteral("sixteen"));
    grid.setGeometry(0, 0, 1280, 720);
    grid.setItemSize(kStreams);

    std::map<int, qint64> requested, firstPicture;
    QElapsedTimer clock;
    clock.start();
    auto capture = std::make_unique<orxtest::LogCapture>(LOG_GRADE_INFO);
    QElapsedTimer gui;
    gui.start();
    for (int i = 0; i < kStreams; ++i)
        grid.m_lstPlayers[i]->renderWinId();
    f.windowsMs = double(gui.nsecsElapsed()) / 1e6;
    gui.restart();
    for (int i = 0; i < kStreams; ++i) {
        const qint64 at = clock.elapsed();
        KVTileLivePlay::start(grid.m_lstPlayers[i], i, server->url, i == 0);
        requested[grid.m_lstPlayers[i]->sessionID()] = at;
    }
    f.startCallsMs = double(gui.nsecsElapsed()) / 1e6;
    grid.setLayoutType(0x107);
    grid.show();

    const QRegularExpression prerolled("SessionID\\[(\\d+)\\] first picture drawn");
    const auto seen = [&] {
        const QString text = QString::fromStdString(capture->Take());
        auto it = prerolled.globalMatch(text);
        while (it.hasNext()) {
            const int session = it.next().captured(1).toInt();
            if (requested.count(session) && !firstPicture.count(session))
                firstPicture[session] = clock.elapsed();
        }
        return firstPicture.size() == size_t(kStreams);
    };
    if (!SpinUntil(seen, 60000)) {
        std::fprintf(stderr, "ours: %zu of %d first pictures\n", firstPicture.size(), kStreams);
        for (KVMeetingPlayer *tile : grid.m_lstPlayers)
            KVTileLivePlay::stop(tile);
        return f;
    }
    capture.reset();
    for (const auto &s : requested)
        f.firstPictureMs.add(double(firstPicture[s.first] - s.second));
    Spin(g_warm * 1000);

    capture = std::make_unique<orxtest::LogCapture>(LOG_GRADE_INFO);
    const double cpu0 = orxbench::ProcessCpu();
    rusage use0{};
    getrusage(RUSAGE_SELF, &use0);
    const qint64 t0 = clock.elapsed();
    SteadyWindow(
        moving, [&](int step) { LayoutStep(grid, step); }, [] { return MemoryOf(getpid()); }, f.peakMemory);
    f.cpu = orxbench::ProcessCpu() - cpu0;
    f.window = double(clock.elapsed() - t0) / 1000.0;
    rusage use1{};
    getrusage(RUSAGE_SELF, &use1);
    f.switches = double((use1.ru_nvcsw + use1.ru_nivcsw) - (use0.ru_nvcsw + use0.ru_nivcsw));
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    f.kernelCpu = seconds(use1.ru_stime) - seconds(use0.ru_stime);

    {
        const QRegularExpression countsLine("CRenderVideoService Counts SessionID\\[(\\d+)\\] drawn \\d+ dropped "
                                            "(\\d+) received \\d+ longest gap (\\d+) ms");
        std::map<int, std::vector<std::pair<double, double>>> counts;  // session: (dropped, gap) per line
        auto it = countsLine.globalMatch(QString::fromStdString(capture->Take()));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (requested.count(m.captured(1).toInt()))
                counts[m.captured(1).toInt()].emplace_back(m.captured(2).toDouble(), m.captured(3).toDouble());
        }
        for (const auto &c : counts) {
            if (c.second.size() < 2)
                continue;
            double gap = 0;
            for (size_t i = 1; i < c.second.size(); ++i)
                gap = std::max(gap, c.second[i].second);
            f.steadyDropped.add(c.second.back().first - c.second.front().first);
            f.steadyGapMs.add(gap);
        }
    }
    capture.reset();  // one capture at a time: the old one's end would stop the new one
    capture = std::make_unique<orxtest::LogCapture>(LOG_GRADE_INFO);
    const qint64 stopAt = clock.elapsed();
    for (KVMeetingPlayer *tile : grid.m_lstPlayers)
        KVTileLivePlay::stop(tile);
    const QRegularExpression exitLine("CRenderVideoService OnExit SessionID\\[(\\d+)\\] drawn (\\d+) dropped (\\d+) "
                                      "received (\\d+) longest gap (\\d+) ms");
    QString text;
    std::map<int, QRegularExpressionMatch> exits;
    const bool allExited = SpinUntil(
        [&] {
            text += QString::fromStdString(capture->Take());
            auto it = exitLine.globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                if (requested.count(m.captured(1).toInt()))
                    exits[m.captured(1).toInt()] = m;
            }
            return exits.size() == size_t(kStreams);
        },
        30000);
    capture.reset();
    if (!allExited) {
        std::fprintf(stderr, "ours: %zu of %d render exits\n", exits.size(), kStreams);
        return f;
    }
    for (const auto &e : exits) {
        const double sent = double(stopAt - firstPicture[e.first]) / 1000.0 * kFps;
        std::fprintf(stderr, "ours%s session %d: first picture %lld ms, sent ~%.0f, received %s, drawn %s, dropped %s, "
                     "longest gap %s ms\n", moving ? " moving" : "", e.first,
                     static_cast<long long>(firstPicture[e.first] - requested[e.first]), sent,
                     qPrintable(e.second.captured(4)), qPrintable(e.second.captured(2)),
                     qPrintable(e.second.captured(3)), qPrintable(e.second.captured(5)));
        f.presentedPerSent.add(e.second.captured(2).toDouble() / sent);
        f.dropped.add(e.second.captured(3).toDouble());
        f.decodedPerSent.add(e.second.captured(4).toDouble() / sent);
        f.longestGapMs.add(e.second.captured(5).toDouble());
    }
    f.ok = true;
    return f;
}

// One ffplay window.
struct Peer {
    QProcess proc;
    QByteArray tail;
    qint64 started = 0, firstPicture = -1;
    int drops = 0;
    QString windowId;
    bool stopped = false;  // held with SIGSTOP while its tile is hidden (the moving grid)
};

Figures PeerSide(bool moving)
{
    Figures f;
    Server *server = TheServer();
    // The geometry both sides share: our grid, not shown and playing nothing, gives the tiles'
    // rectangles at each step.
    KVMeetingLayoutWidget shape;
    shape.setGeometry(0, 0, 1280, 720);
    shape.setItemSize(kStreams);
    shape.setLayoutType(0x107);

    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<Peer>> peers;
    const QRegularExpression status("^\\s*(-?[0-9.]+|nan)\\s+[AMV]-[AV]:.*fd=\\s*(\\d+)");
    for (int i = 0; i < kStreams; ++i) {
        auto p = std::make_unique<Peer>();
        Peer *raw = p.get();
        QObject::connect(&p->proc, &QProcess::readyReadStandardError, [raw, &clock, &status] {
            raw->tail += raw->proc.readAllStandardError();
            int cut;
            while ((cut = std::max(raw->tail.lastIndexOf('\r'), raw->tail.lastIndexOf('\n'))) >= 0) {
                const QList<QByteArray> lines = raw->tail.left(cut).split('\r');
                raw->tail.remove(0, cut + 1);
                for (const QByteArray &line : lines) {
                    const QRegularExpressionMatch m = status.match(QString::fromUtf8(line.split('\n').last()));
                    if (!m.hasMatch())
                        continue;
                    if (raw->firstPicture < 0 && m.captured(1) != "nan")
                        raw->firstPicture = clock.elapsed();
                    raw->drops = m.captured(2).toInt();
                }
            }
        });
        const QRect cell = shape.m_lstPlayers[i]->geometry();
        QStringList args{"-hide_banner", "-loglevel", "error", "-stats", "-noborder", "-x", QString::number(kTileW),
                         "-y", QString::number(kTileH), "-left", QString::number(cell.x()), "-top",
                         QString::number(cell.y()), "-window_title", QString("sixteen-peer-%1").arg(i)};
        if (i != 0)
            args << "-volume" << "0";
        args << server->url;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SDL_AUDIODRIVER", "alsa");
        p->proc.setProcessEnvironment(env);
        p->started = clock.elapsed();
        p->proc.start("ffplay", args);
        peers.push_back(std::move(p));
    }
    const auto stop = [&] {
        for (auto &p : peers) {
            p->proc.terminate();
        }
        for (auto &p : peers) {
            if (!p->proc.waitForFinished(5000)) {
                p->proc.kill();
                p->proc.waitForFinished(5000);
            }
        }
    };
    const bool allFirst = SpinUntil(
        [&] {
            for (auto &p : peers)
                if (p->firstPicture < 0)
                    return false;
            return true;
        },
        60000);
    if (!allFirst) {
        std::fprintf(stderr, "peer: not every ffplay showed a picture\n");
        stop();
        return f;
    }
    std::vector<qint64> firsts;
    for (auto &p : peers) {
        f.firstPictureMs.add(double(p->firstPicture - p->started));
        firsts.push_back(p->firstPicture);
    }
    if (moving) {
        for (int i = 0; i < kStreams; ++i) {
            QProcess search;
            search.start("xdotool", {"search", "--sync", "--name", QString("^sixteen-peer-%1$").arg(i)});
            search.waitForFinished(10000);
            peers[size_t(i)]->windowId = QString::fromUtf8(search.readAllStandardOutput()).split('\n').value(0).trimmed();
        }
    }
    Spin(g_warm * 1000);

    const auto peerCpu = [&] {
        double sum = 0;
        for (auto &p : peers)
            sum += CpuOfPid(p->proc.processId());
        return sum;
    };
    const double cpu0 = peerCpu();
    const qint64 t0 = clock.elapsed();
    QCoreApplication::processEvents();
    std::vector<int> drops0;
    for (auto &p : peers)
        drops0.push_back(p->drops);
    const auto peerMemory = [&] {
        Memory sum;
        for (auto &p : peers) {
            const Memory m = MemoryOf(p->proc.processId());
            sum.rssMb += m.rssMb;
            sum.pssMb += m.pssMb;
        }
        return sum;
    };
    const auto peerStep = [&](int step) {
        LayoutStep(shape, step);
        // One xdotool call per step with every window's change chained.
        QStringList args;
        for (int i = 0; i < kStreams; ++i) {
            KVMeetingPlayer *tile = shape.m_lstPlayers.value(i);
            const QString id = peers[size_t(i)]->windowId;
            if (id.isEmpty())
                continue;
            Peer &peer = *peers[size_t(i)];
            const bool hidden = !tile || !tile->isVisibleTo(&shape);
            // Ours decodes nothing for a hidden tile; an ffplay whose window is unmapped
            // would decode on, so it is held stopped until its tile shows again.
            if (hidden != peer.stopped && peer.proc.processId() > 0) {
                ::kill(pid_t(peer.proc.processId()), hidden ? SIGSTOP : SIGCONT);
                peer.stopped = hidden;
            }
            if (hidden) {
                args << "windowunmap" << id;
                continue;
            }
            const QRect r = tile->geometry();
            args << "windowmap" << id << "windowsize" << id << QString::number(r.width())
                 << QString::number(r.height()) << "windowmove" << id << QString::number(r.x())
                 << QString::number(r.y());
        }
        QProcess::startDetached("xdotool", args);
    };
    SteadyWindow(moving, peerStep, peerMemory, f.peakMemory);
    f.cpu = peerCpu() - cpu0;
    f.window = double(clock.elapsed() - t0) / 1000.0;
    for (auto &p : peers)
        if (p->stopped && p->proc.processId() > 0)
            ::kill(pid_t(p->proc.processId()), SIGCONT);
    QCoreApplication::processEvents();
    for (size_t i = 0; i < peers.size(); ++i) {
        f.dropped.add(peers[i]->drops);
        f.steadyDropped.add(peers[i]->drops - drops0[i]);
        std::fprintf(stderr, "peer%s %zu: first picture %lld ms, dropped %d\n", moving ? " moving" : "", i,
                     static_cast<long long>(peers[i]->firstPicture - peers[i]->started), peers[i]->drops);
    }
    stop();
    f.ok = true;
    return f;
}

void Report(benchmark::State &state, const Figures &ours, const Figures &peer)
{
    if (!ours.ok || !peer.ok) {
        state.SkipWithError("a side did not play (see stderr)");
        return;
    }
    state.counters["cpu_ours_pct"] = ours.cpu / ours.window * 100;
    state.counters["cpu_peer_pct"] = peer.cpu / peer.window * 100;
    state.counters["cpu_ratio"] = (ours.cpu / ours.window) / (peer.cpu / peer.window);
    state.counters["switches_per_s_ours"] = ours.switches / ours.window;
    state.counters["kernel_share_ours"] = ours.cpu > 0 ? ours.kernelCpu / ours.cpu : 0;
    state.counters["first_ms_ours_max"] = ours.firstPictureMs.max();
    state.counters["first_ms_ours_min"] = ours.firstPictureMs.min();
    state.counters["first_ms_peer_max"] = peer.firstPictureMs.max();
    state.counters["first_ms_peer_min"] = peer.firstPictureMs.min();
    state.counters["presented_per_sent_min"] = ours.presentedPerSent.min();
    state.counters["decoded_per_sent_min"] = ours.decodedPerSent.min();
    state.counters["dropped_ours"] = ours.dropped.sum();
    state.counters["dropped_ours_max_tile"] = ours.dropped.max();
    state.counters["dropped_peer"] = peer.dropped.sum();
    state.counters["dropped_peer_max_tile"] = peer.dropped.max();
    state.counters["longest_gap_ms_ours"] = ours.longestGapMs.max();
    state.counters["steady_dropped_ours"] = ours.steadyDropped.sum();
    state.counters["steady_dropped_peer"] = peer.steadyDropped.sum();
    state.counters["steady_longest_gap_ms_ours"] = ours.steadyGapMs.max();
    state.counters["gui_windows_ms_ours"] = ours.windowsMs;
    state.counters["gui_start_calls_ms_ours"] = ours.startCallsMs;
    state.counters["rss_mb_ours"] = ours.peakMemory.rssMb;
    state.counters["rss_mb_peer_sum"] = peer.peakMemory.rssMb;
    state.counters["pss_mb_ours"] = ours.peakMemory.pssMb;
    state.counters["pss_mb_peer_sum"] = peer.peakMemory.pssMb;
    state.counters["memory_ratio"] = peer.peakMemory.pssMb > 0 ? ours.peakMemory.pssMb / peer.peakMemory.pssMb : 0;
}

void BM_SixteenStreams(benchmark::State &state)
{
    App();
    if (!TheServer()->ok) {
        state.SkipWithError("no clip or RTSP server");
        return;
    }
    for (auto _ : state) {
        const Figures ours = Ours(false);
        const Figures peer = PeerSide(false);
        Report(state, ours, peer);
    }
}
BENCHMARK(BM_SixteenStreams)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SixteenStreamsMoving(benchmark::State &state)
{
    App();
    if (!TheServer()->ok) {
        state.SkipWithError("no clip or RTSP server");
        return;
    }
    for (auto _ : state) {
        const Figures peer = PeerSide(true);
        const Figures ours = Ours(true);
        Report(state, ours, peer);
        state.counters["hidden_stopped_peer"] = 1;  // neither side decodes a hidden tile
    }
}
BENCHMARK(BM_SixteenStreamsMoving)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    const char *root = std::getenv(kRootVar);
    if (!root)
        return kvRunFromAWorkRoot(argv, kRootVar);
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--seconds=", 0) == 0)
            g_seconds = std::max(1, std::atoi(a.c_str() + 10));
        else if (a.rfind("--warm=", 0) == 0)
            g_warm = std::max(0, std::atoi(a.c_str() + 7));
        else
            rest.push_back(argv[i]);
    }
    // ALSA's default is the null device for both sides: a home of the run's own.
    const std::string home = std::string(root) + "/home";
    QDir().mkpath(QString::fromStdString(home));
    QFile rc(QString::fromStdString(home + "/.asoundrc"));
    if (rc.open(QIODevice::WriteOnly))
        rc.write("pcm.!default { type null }\n");
    rc.close();
    setenv("HOME", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    int n = int(rest.size());
    int rcode = 0;
    {
        App();
        installSdkCallback();
        if (!CKvPlayerSdk::instance()) {
            std::fprintf(stderr, "the SDK's node did not boot\n");
            rcode = 1;
        } else {
            benchmark::Initialize(&n, rest.data());
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
        delete g_server;
    }
    kvLeaveWorkRoot(root, rcode, "bench_jurisline_sixteen");
    return rcode;
}
