/*
 * Drives a client window in the test's own process and judges the outcome from screen grabs and
 * recorded sound. Page steps run as scripts in the web view, with qWaitFor() keeping the event
 * loop turning until the page or a window has followed. The picture checks find the visible
 * meeting window, look up a tile by name and count or compare pixels inside it; soundPeak() scans
 * what the recorder started by prepareDevices() delivers. Peer wraps one such client for a second
 * process, taking commands from stdin. The devices come before the SDK boots, and openWindow()
 * before the page is scripted.
 */
#include "tests/Jurisline/support/kvcourt_client.h"

#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/app/KVJurislineMainWindow.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "Jurisline/UI/app/KVWebView.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/kvcourt_peer.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvpage_script.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSocketNotifier>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// Quotes a text as a JavaScript string by way of a one-element JSON array: ab"c becomes ["ab\"c"],
// and mid(1) and chopped(1) take off the brackets. Without the escaping a quote in a password
// would end the literal in the scripts below.
QString jsText(const QString &s)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

} // namespace

QString kvCourtPassword(const QString &user)
{
    QSettings ini(kvCourtFile(QStringLiteral("court.ini")), QSettings::IniFormat);
    // A user without an entry gives a null string, not an error.
    return ini.value(QStringLiteral("passwords/") + user).toString();
}

KVCourtClient::KVCourtClient() = default;

KVCourtClient::~KVCourtClient()
{
    // The windows go while their sound server still runs, and the recorder is ended before the
    // server it reads from. For a process that was never started the calls below do nothing and
    // the waits return at once.
    closeWindow();
    for (QProcess *p : {&m_recorder, &m_pulse}) {
        p->terminate();
        if (!p->waitForFinished(5000))
            p->kill();
        p->waitForFinished(2000);
    }
}

bool KVCourtClient::prepareDevices(const QString &name, int toneHz)
{
    // The work root the program runs from, as the SDK finds it: the parent of its folder.
    const QString root = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).canonicalPath();
    const QString script = QString::fromStdString(orxtest::InSource("scripts/client_devices.sh"));
    QProcess lay;
    lay.setProcessChannelMode(QProcess::ForwardedChannels);
    lay.start(QStringLiteral("bash"), {script, root, name, QString::number(toneHz)});
    if (!lay.waitForFinished(60000) || lay.exitStatus() != QProcess::NormalExit || lay.exitCode() != 0) {
        m_reason = QStringLiteral("scripts/client_devices.sh failed");
        return false;
    }
    // The script can succeed without laying out devices, so its exit code is not enough: either
    // file missing is taken as a machine with devices of its own.
    if (!QFile::exists(root + QStringLiteral("/conf/cameras.txt")) ||
        !QFile::exists(root + QStringLiteral("/pulse/client.pa"))) {
        m_reason = QStringLiteral("this machine has a camera or a microphone of its own");
        return false;
    }
    const QString socket = root + QStringLiteral("/pulse/native");
    m_pulse.setProcessChannelMode(QProcess::ForwardedChannels);
    m_pulse.start(QStringLiteral("bash"), {script, QStringLiteral("--pulse"), root});
    // A started bash says nothing about the server it launches, so the wait goes on until the
    // socket's file is there.
    if (!m_pulse.waitForStarted(10000) || !QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 10000)) {
        m_reason = QStringLiteral("the private PulseAudio did not start");
        return false;
    }
    // As scripts/open_client.sh starts the client: its sound server is that one.
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    // What the client plays into its speaker, kept from now on (16 kHz mono).
    m_recorder.setStandardErrorFile(QProcess::nullDevice());
    // parec inherits PULSE_SERVER from the line above; started earlier it would look for the
    // default server. One second in this format is 16000 samples or 32000 bytes, which soundPeak()
    // counts on.
    m_recorder.start(QStringLiteral("parec"), {"--device=speaker.monitor", "--raw", "--format=s16le", "--rate=16000",
                                                "--channels=1", "--latency-msec=50"});
    if (!m_recorder.waitForStarted(10000)) {
        m_reason = QStringLiteral("parec did not start");
        return false;
    }
    return true;
}

bool KVCourtClient::startWindowManager()
{
    static QProcess *wm = nullptr; // the display's window manager, for the process
    if (wm)
        return true;
    // Kept for the life of the process: destroying a QProcess kills its child, and windows opened
    // later still need the manager.
    wm = new QProcess;
    wm->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    wm->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!wm->waitForStarted(10000))
        return false;
    // Running once it names itself on the root window.
    return QTest::qWaitFor(
        [] {
            QProcess prop;
            // The property holds a window id only once a manager has set it; before that xprop
            // reports that it was not found.
            prop.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
            return prop.waitForFinished(5000) && prop.readAllStandardOutput().contains("window id");
        },
        10000);
}

bool KVCourtClient::openWindow(int waitMs)
{
    // An earlier main window is destroyed only after the new one has been built.
    m_window = std::make_unique<KVJurislineMainWindow>();
    if (!view())
        return false;
    kvAllowCourtScripts(view());
    if (m_area.isValid())
        m_window->setGeometry(m_area);
    else
        m_window->resize(1280, 800);
    m_window->show();
    return QTest::qWaitFor([&] { return pageView(waitMs) == QLatin1String("login"); }, waitMs);
}

bool KVCourtClient::placeMeeting(int waitMs)
{
    KVMeetingWidget *m = meetingWindow();
    if (!m)
        return false;
    if (m_area.isValid()) {
        // A maximized or full-screen window would not take the geometry set below, so it is made
        // normal first.
        m->showNormal();
        // The test's area wins over the fixed size the page's window answer gave.
        m->setMinimumSize(0, 0);
        m->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m->setGeometry(m_area);
        m->raise();
    }
    // The window manager applies moves and sizes in its own time, so the geometry is polled until
    // it matches. Without an area being exposed is enough.
    return QTest::qWaitForWindowExposed(m, waitMs) &&
           QTest::qWaitFor([&] { return !m_area.isValid() || m->geometry() == m_area; }, waitMs);
}

void KVCourtClient::closeWindow()
{
    // The meeting window is a top-level window found through QApplication, not through m_window,
    // so it is closed separately and first.
    if (KVMeetingWidget *m = meetingWindow())
        m->close();
    m_window.reset();
}

KVWebView *KVCourtClient::view() const { return m_window ? m_window->webView() : nullptr; }

QVariant KVCourtClient::page(const QString &script, int waitMs) const { return kvCourtScript(view(), script, waitMs); }

QString KVCourtClient::pageView(int waitMs) const
{
    // The || '' turns a missing data-view into an empty string, which matches none of the views
    // waited for.
    return page(QStringLiteral("document.body.dataset.view || ''"), waitMs).toString();
}

void KVCourtClient::logIn(const QString &user, const QString &password, int waitMs)
{
    // requestSubmit() runs the form's validation and submit handlers as a user's click would,
    // where submit() would pass both by. Both texts go in through one arg() call, so a %2 inside
    // the user name is not taken for a place to fill.
    page(QStringLiteral("document.getElementById('userCode').value = %1;"
                        "document.getElementById('password').value = %2;"
                        "document.getElementById('loginForm').requestSubmit(); true")
             .arg(jsText(user), jsText(password)),
         waitMs);
}

bool KVCourtClient::clickPage(const QString &elementId, int waitMs)
{
    // The page may still be drawing what holds the element: wait for it, then click.
    const QString script = QStringLiteral("(function () { var e = document.getElementById(%1);"
                                          " if (!e) return false; e.click(); return true; })()")
                               .arg(jsText(elementId));
    // The script clicks in the same run that finds the element, so the page cannot redraw between
    // the two, and its true ends the wait.
    return QTest::qWaitFor([&] { return page(script, waitMs).toBool(); }, waitMs);
}

KVMeetingWidget *KVCourtClient::meetingWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<KVMeetingWidget *>(w))
            if (m->isVisible())
                return m;
    return nullptr;
}

bool KVCourtClient::sidePageShown(int waitMs)
{
    return QTest::qWaitFor(
        [&] {
            // Looked up again at each try, because the window can appear or close while the event
            // loop runs in between.
            KVMeetingWidget *m = meetingWindow();
            KVWebView *side = m ? m->rightPage() : nullptr;
            return side && kvRunPageScript(side, QStringLiteral("document.body.dataset.bridge || ''"), waitMs)
                                   .toString() == QLatin1String("ready");
        },
        waitMs);
}

QMap<QString, KVMeetingPlayer *> KVCourtClient::tiles()
{
    QMap<QString, KVMeetingPlayer *> out;
    KVMeetingWidget *m = meetingWindow();
    if (!m)
        return out;
    // Players without a user ID are left out. The name is the key, so of two participants with the
    // same name the later in the list remains.
    for (KVMeetingPlayer *p : m->layoutWidget()->players())
        if (p && p->isVisible() && !p->m_userInfo.strUserID.isEmpty())
            out.insert(p->m_userInfo.strUserName, p);
    return out;
}

// Cuts an eighth off the left, right and top and a third off the bottom, where the name row is. A
// tile of 320 by 240 at (0, 0) gives a rectangle at (40, 30) of 240 by 130.
QRect KVCourtClient::inner(KVMeetingPlayer *tile, QWidget *top)
{
    const QRect r(tile->mapTo(top, QPoint(0, 0)), tile->size());
    return r.adjusted(r.width() / 8, r.height() / 8, -r.width() / 8, -r.height() / 3);
}

// Taken from the screen, because QWidget::grab() would miss pictures drawn into native windows; a
// window lying on top is therefore grabbed too. Positions from inner() match the image's pixels at
// a device pixel ratio of 1.
QImage KVCourtClient::grab(QWidget *w) { return w->screen()->grabWindow(w->winId()).toImage(); }

bool KVCourtClient::saveShot(QWidget *w, const QString &name) { return w && grab(w).save(kvScreenshotPath(name)); }

// Looks at every second pixel both ways. A pixel differs when its three channel differences add up
// to more than 60: 25 + 20 + 10 does not count, 25 + 25 + 15 does, which leaves small noise out.
// When no sample lies inside both pictures the result is 0, the same as for no change.
double KVCourtClient::changed(const QImage &a, const QImage &b, const QRect &rect)
{
    int diff = 0, all = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 2) {
        for (int x = rect.left(); x <= rect.right(); x += 2) {
            if (!a.rect().contains(x, y) || !b.rect().contains(x, y))
                continue;
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            ++all;
            if (qAbs(p.red() - q.red()) + qAbs(p.green() - q.green()) + qAbs(p.blue() - q.blue()) > 60)
                ++diff;
        }
    }
    return all ? double(diff) / all : 0.0;
}

// Looks at every third pixel both ways and returns the number of samples that match, not an area:
// a rectangle of 240 by 130 has 80 x 44 = 3520 samples.
int KVCourtClient::barPixels(const QImage &img, const QRect &rect)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 3) {
        for (int x = rect.left(); x <= rect.right(); x += 3) {
            if (!img.rect().contains(x, y))
                continue;
            const QColor c = img.pixelColor(x, y);
            // (200, 200, 20) passes as yellow. White and light grey pass neither test, as each
            // colour needs one channel below 70.
            const bool yellow = c.red() > 150 && c.green() > 150 && c.blue() < 70;
            const bool magenta = c.red() > 150 && c.blue() > 150 && c.green() < 70;
            n += (yellow || magenta) ? 1 : 0;
        }
    }
    return n;
}

bool KVCourtClient::tileShowsBars(const QString &name)
{
    KVMeetingWidget *m = meetingWindow();
    const auto t = tiles();
    // In a rectangle of 240 by 130 the limit of 50 is about 1.4 % of the samples, so a few stray
    // coloured pixels do not pass for bars.
    return m && t.contains(name) && barPixels(grab(m), inner(t[name], m)) > 50;
}

bool KVCourtClient::tileMoves(const QString &name, int apartMs)
{
    KVMeetingWidget *m = meetingWindow();
    if (!m || !tiles().contains(name))
        return false;
    const QImage first = grab(m);
    QTest::qWait(apartMs);
    // qWait() ran the event loop, so the window or the tile may be gone: both are looked up again
    // and no earlier pointer is used.
    m = meetingWindow();
    const auto t = tiles();
    // Of the 7800 samples in a rectangle of 240 by 130, more than 156 must differ.
    return m && t.contains(name) && changed(first, grab(m), inner(t[name], m)) > 0.02;
}

QString KVCourtClient::tileState(const QString &name)
{
    KVMeetingWidget *m = meetingWindow();
    if (!m)
        return QStringLiteral("no meeting window");
    const auto t = tiles();
    if (!t.contains(name))
        return QStringLiteral("no tile for %1 (tiles: %2)").arg(name, QStringList(t.keys()).join(QStringLiteral(", ")));
    KVMeetingPlayer *tile = t[name];
    const int session = tile->sessionID();
    QString state = QStringLiteral("tile of %1: presence %2, play status %3, session %4, bars %5")
                        .arg(name)
                        .arg(tile->m_nPresence)
                        .arg(tile->playStatus())
                        .arg(session)
                        .arg(tileShowsBars(name) ? "yes" : "no");
    // What the node's video renderer of that session last said (its log, written once a few
    // seconds): whether pictures came, were drawn or dropped.
    QDir logs(QCoreApplication::applicationDirPath() + QStringLiteral("/../log"));
    QString newest;
    QDateTime newestTime;
    const QStringList found = QDir(logs).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &d : found) {
        const QFileInfoList runs = QDir(logs.filePath(d) + QStringLiteral("/run")).entryInfoList({QStringLiteral("*.log")});
        for (const QFileInfo &f : runs)
            if (newest.isEmpty() || f.lastModified() > newestTime) {
                newest = f.filePath();
                newestTime = f.lastModified();
            }
    }
    QFile log(newest);
    // Without a session or a readable log the tile's own state is still returned, just without the
    // renderer's part.
    if (session <= 0 || newest.isEmpty() || !log.open(QIODevice::ReadOnly))
        return state;
    // At most the last 4 MiB are read, so a first picture logged further back is reported as "no
    // first picture".
    if (log.size() > 4 * 1024 * 1024)
        log.seek(log.size() - 4 * 1024 * 1024);
    // The closing bracket belongs to the key: without it session 1 would also match the lines of
    // session 12.
    const QString key = QStringLiteral("SessionID[%1]").arg(session);
    QString first, counts;
    for (const QByteArray &raw : log.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.contains(key))
            continue;
        // Later lines overwrite earlier ones, so the last of each kind is reported.
        if (line.contains(QLatin1String("first picture drawn")))
            first = line;
        else if (line.contains(QLatin1String("CRenderVideoService Counts")))
            counts = line;
    }
    return state + QStringLiteral("; renderer: ") + (first.isEmpty() ? QStringLiteral("no first picture") : first) +
           QStringLiteral("; ") + (counts.isEmpty() ? QStringLiteral("no counts yet") : counts);
}

bool KVCourtClient::tileAbsent(const QString &name)
{
    const auto t = tiles();
    // False also when there is no tile of that name: absent means that a tile is there and its
    // presence is not 1.
    return t.contains(name) && t[name]->m_nPresence != 1;
}

double KVCourtClient::soundPeak(int lowHz, int highHz, double *prominence)
{
    // Cleared first, so that the early returns below leave 0 and not the caller's old value.
    if (prominence)
        *prominence = 0;
    // The last second the speaker played (16 kHz mono).
    const int rate = 16000;
    // Takes what the recorder delivered since the last call. Past 4 s (128000 bytes) the buffer is
    // cut to its last 2 s (64000 bytes), so it stays bounded and still holds the second needed.
    m_heard += m_recorder.readAllStandardOutput();
    if (m_heard.size() > 4 * rate * 2)
        m_heard.remove(0, m_heard.size() - 2 * rate * 2);
    const int frames = m_heard.size() / 2;
    if (frames < rate)
        return 0;
    // Points at the last 16000 samples: with 32000 in the buffer it starts at sample 16000.
    // Reading s16le as int16_t relies on a little-endian machine.
    const auto *pcm = reinterpret_cast<const int16_t *>(m_heard.constData()) + (frames - rate);
    std::vector<double> power;
    double best = 0, bestHz = 0;
    // Sums a Fourier term for each whole frequency. Over exactly one second each of them completes
    // whole cycles, so a steady 440 Hz tone shows at 440 and hardly at 439 or 441. Each frequency
    // costs 16000 steps: a band from 300 to 1000 Hz takes 701 x 16000, about 11 million.
    for (int hz = lowHz; hz <= highHz; ++hz) {
        double re = 0, im = 0;
        for (int i = 0; i < rate; ++i) {
            const double w = 2 * M_PI * hz * i / rate;
            const double v = pcm[i];
            re += v * std::cos(w);
            im -= v * std::sin(w);
        }
        const double p = re * re + im * im;
        power.push_back(p);
        if (p > best) {
            best = p;
            bestHz = hz;
        }
    }
    // Silence and an empty band (lowHz above highHz) both leave best at 0. Returning here also
    // keeps the median below from being read out of an empty vector.
    if (best <= 0)
        return 0;
    std::vector<double> sorted = power;
    // Puts the middle value in its place without a full sort; for an even count that is the upper
    // of the two middle ones.
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    // A ratio of powers, so a tone with ten times the amplitude counts a hundredfold. A band of
    // one frequency gives 1, and a median of 0 gives the bare power.
    if (prominence)
        *prominence = median > 0 ? best / median : best;
    return bestHz;
}

// ---- the peer mode ----

namespace {

// Takes commands through a notifier on stdin inside the Qt event loop, so the client's windows go
// on working between commands. The client and the message box driver live as long as the peer,
// which lets one command build on the state left by those before.
class Peer : public QObject {
public:
    explicit Peer(int waitMs) : m_wait(waitMs), m_in(0, QSocketNotifier::Read)
    {
        connect(&m_in, &QSocketNotifier::activated, this, [this] { readLine(); });
    }

private:
    void say(const QString &line)
    {
        std::fprintf(stdout, "%s\n", qPrintable(line));
        // stdout is fully buffered when it is a pipe, so without the flush the other side would
        // wait for an answer still held here.
        std::fflush(stdout);
    }

    void readLine()
    {
        char buf[4096];
        const ssize_t n = ::read(0, buf, sizeof buf);
        // 0 means that stdin was closed, a negative value that the read failed. A closed pipe
        // stays readable, so the notifier is switched off or it would fire again and again.
        if (n <= 0) {
            m_in.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        // One read may bring part of a command or several at once; what has no newline yet stays
        // in m_pending for the next read.
        m_pending.append(buf, int(n));
        int nl;
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(nl)).trimmed();
            m_pending.remove(0, nl + 1);
            // One command at a time: the next waits until this one answered.
            m_in.setEnabled(false);
            // The waits inside run() turn the event loop, where an enabled notifier would enter
            // readLine() again and start a second command in the middle of this one.
            run(line);
            m_in.setEnabled(true);
        }
    }

    void run(const QString &line)
    {
        // Each branch returns after its one answer. A known command with the wrong number of words
        // matches no branch and is answered as unknown at the end.
        const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString cmd = w.value(0);
        // The one command without an answer: the end of the process is the sign.
        if (cmd == QLatin1String("quit")) {
            m_client.closeWindow();
            QCoreApplication::exit(0);
            return;
        }
        if (cmd == QLatin1String("page") && w.size() == 2)
            return say(kvInstallCourtPage(QCoreApplication::applicationDirPath(), w[1]) ? "ok" : "fail page");
        if (cmd == QLatin1String("devices") && w.size() >= 3) {
            // The name comes last so that it may hold spaces; several in a row become one, since
            // the split dropped the empty parts.
            const bool ok = m_client.prepareDevices(w.mid(2).join(' '), w[1].toInt());
            return say(ok ? QStringLiteral("ok") : "fail devices: " + m_client.reason());
        }
        if (cmd == QLatin1String("boot")) {
            installSdkCallback();
            if (!CKvPlayerSdk::instance())
                return say("fail boot");
            return say("ok");
        }
        if (cmd == QLatin1String("login") && w.size() == 2) {
            // The first login opens the window and later ones use it again.
            if (!m_client.window() && !m_client.openWindow(m_wait))
                return say("fail window");
            m_client.logIn(w[1], kvCourtPassword(w[1]), m_wait);
            const bool ok =
                QTest::qWaitFor([&] { return m_client.pageView(m_wait) == QLatin1String("list"); }, m_wait);
            return say(ok ? "ok" : "fail login");
        }
        if (cmd == QLatin1String("area") && w.size() == 5) {
            m_client.setArea(QRect(w[1].toInt(), w[2].toInt(), w[3].toInt(), w[4].toInt()));
            return say("ok");
        }
        if (cmd == QLatin1String("join") && w.size() == 2) {
            // The order matters: the click makes the page open the meeting, and placeMeeting()
            // fails at once when there is no window yet. Each step has its own m_wait, so a join
            // may take longer than one of them.
            const bool ok = m_client.clickPage(QStringLiteral("join-") + w[1], m_wait) &&
                            QTest::qWaitFor([] { return KVCourtClient::meetingWindow() != nullptr; }, m_wait) &&
                            m_client.placeMeeting(m_wait);
            return say(ok ? "ok" : "fail join");
        }
        if (cmd == QLatin1String("leave")) {
            // With no meeting window open there is nothing to close and the answer is ok at once.
            if (KVMeetingWidget *m = KVCourtClient::meetingWindow())
                m->close();
            const bool ok = QTest::qWaitFor([] { return KVCourtClient::meetingWindow() == nullptr; }, m_wait);
            return say(ok ? "ok" : "fail leave");
        }
        if (cmd == QLatin1String("tiles"))
            return say("ok " + QStringList(KVCourtClient::tiles().keys()).join(QLatin1Char(',')));
        if (cmd == QLatin1String("bars") && w.size() >= 2)
            return say(KVCourtClient::tileShowsBars(w.mid(1).join(' ')) ? "ok" : "fail no bars");
        if (cmd == QLatin1String("moves") && w.size() >= 2)
            return say(KVCourtClient::tileMoves(w.mid(1).join(' ')) ? "ok" : "fail still");
        if (cmd == QLatin1String("state") && w.size() >= 2)
            return say(QStringLiteral("ok ") + KVCourtClient::tileState(w.mid(1).join(' ')));
        if (cmd == QLatin1String("absent") && w.size() >= 2)
            return say(KVCourtClient::tileAbsent(w.mid(1).join(' ')) ? "ok" : "fail present");
        if (cmd == QLatin1String("peak") && w.size() == 3) {
            double prominence = 0;
            const double hz = m_client.soundPeak(w[1].toInt(), w[2].toInt(), &prominence);
            return say(QStringLiteral("ok %1 %2").arg(hz).arg(prominence));
        }
        if (cmd == QLatin1String("sidepage"))
            return say(KVCourtClient::sidePageShown(m_wait) ? "ok" : "fail side page");
        if (cmd == QLatin1String("shot") && w.size() == 2) {
            // The meeting window when one is open, else the main window.
            QWidget *shown = KVCourtClient::meetingWindow();
            if (!shown)
                shown = m_client.window();
            return say(KVCourtClient::saveShot(shown, w[1]) ? "ok" : "fail shot");
        }
        if (cmd == QLatin1String("window"))
            return say(KVCourtClient::meetingWindow() ? "ok open" : "ok closed");
        if (cmd == QLatin1String("muteall")) {
            // Silence everybody, as a page that took this user for a chair would let it: the
            // client's own check passes, the server's must not.
            KVMeetingCenter *centre = KVMeetingCenter::instance();
            KVUserList calling = centre->callingUsers();
            for (KVUserInfo &u : calling)
                if (u.strUserID == KVMineInfo::instance()->userInfo().strUserID)
                    u.nServiceAuth = 1;
            // The edited list is handed back before the mute is asked for, so that this user's
            // changed entry is in place by then. The ok says that the request was made, not that
            // anybody was muted.
            centre->setCallingUsers(calling);
            centre->setMeetingMute(false);
            return say("ok");
        }
        if (cmd == QLatin1String("boxes")) {
            QStringList texts;
            for (const KVMessageBoxDriver::Record &r : m_boxes.records())
                texts << r.text;
            return say("ok " + texts.join(QLatin1Char('|')));
        }
        say("fail unknown " + cmd);
    }

    int m_wait;
    QSocketNotifier m_in;
    QByteArray m_pending;
    KVCourtClient m_client;
    KVMessageBoxDriver m_boxes;
};

} // namespace

int runCourtPeer(int waitMs)
{
    // The caller must have created the application object, which the notifier and exec() need. The
    // peer is listening before "ready" goes out.
    Peer peer(waitMs);
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
