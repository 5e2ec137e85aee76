// The main window opened on the product's start page until the page is loaded and connected to
// the client (ours: the window with its downloader, title bar, settings, connections and web view,
// the fake SDK's log in memory) beside a bare QWebEngineView with a QWebChannel object loading the
// same page (peer). One process, rounds alternate and so does the side that goes first; the
// first round of each side is reported apart as the first window, the others as warm starts.
// The web engine's own first start (a bare view on an empty page, before either side) is
// reported apart too, so neither side's first window pays it. The start of the client as a
// process is bench_jurisline_coldstart's. Needs a display: xvfb-run -a <bench>.
//
// Built with JURISLINE_REAL_SDK (bench_jurisline_mainwindow_sdk) it links the real SDK instead:
// the SDK boots its node in the parent of the program's folder, so the program first lays out a
// work root in a temporary folder (bin/ with a copy of itself, conf/orx.db from the client's
// sample configuration, lib/plugin/ with the plug-ins the client's node loads), replaces itself
// with that copy (same process, before anything is measured) and removes the root at the end.
// The node's boot (the client's SDK callback installed) is reported apart; the window rounds
// then run beside the bare view with the node up.
#include "bench/Jurisline/bench_jurisline_app.h"
#include "Jurisline/Model/KVLocalConfig.h"
#include "Jurisline/UI/app/KVJurislineMainWindow.h"
#include "Jurisline/UI/app/KVWebView.h"
#include "bench_pair.h"
#include "support/orx_test_paths.h"
#ifdef JURISLINE_REAL_SDK
#include "Jurisline/Model/KVDispatchCenter.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#else
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#endif

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWebChannel>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>

namespace {

class Bridge : public QObject {
    Q_OBJECT
public slots:
    void dataMsg_j2c(const QVariant &) {}
};

QVariant Js(QWebEnginePage *page, const QString &script)
{
    bool done = false;
    QVariant result;
    page->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result;
}

// Until the view's page has loaded and its script reached the bridge; false when it failed.
bool Loaded(QWebEngineView *view, const bool &finished, const bool &ok)
{
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    while (ok && !Js(view->page(), QStringLiteral("window.__ready === true")).toBool())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return ok;
}

double Ours(bool &good)
{
    const double start = orxbench::Now();
    KVJurislineMainWindow window;
    bool finished = false, ok = false;
    QObject::connect(window.webView(), &QWebEngineView::loadFinished, [&](bool r) {
        finished = true;
        ok = r;
    });
    window.show();
    good = Loaded(window.webView(), finished, ok) && good;
    return orxbench::Now() - start;
}

double Peer(const QUrl &page, bool &good)
{
    const double start = orxbench::Now();
    QWebEngineView view;
    view.resize(858, 519);
    QWebChannel channel;
    Bridge bridge;
    channel.registerObject(QStringLiteral("QtWebObj"), &bridge);
    view.page()->setWebChannel(&channel);
    bool finished = false, ok = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool r) {
        finished = true;
        ok = r;
    });
    view.load(page);
    view.show();
    good = Loaded(&view, finished, ok) && good;
    return orxbench::Now() - start;
}

// The web engine's first start: a bare view until an empty page has loaded.
double EngineStart(bool &good)
{
    const double start = orxbench::Now();
    QWebEngineView view;
    bool finished = false, ok = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool r) {
        finished = true;
        ok = r;
    });
    view.setHtml(QStringLiteral("<html><body></body></html>"));
    view.show();
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    good = ok && good;
    return orxbench::Now() - start;
}

QApplication *App() { return kvbench::App("bench_jurisline_mainwindow", kvbench::Display::Screen, true); }

void BM_StartPageOpened(benchmark::State &state)
{
    App();
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QTemporaryDir app;
    QDir().mkpath(app.filePath("local/config"));
    QDir().mkpath(app.filePath("local/web"));
    QFile::copy(QString::fromUtf8(JURISLINE_SOURCE_DIR) + QStringLiteral("/web/index.html"), app.filePath("local/web/index.html"));
    QFile::copy(QString::fromUtf8(JURISLINE_SOURCE_DIR) + QStringLiteral("/web/defaults.js"), app.filePath("local/web/defaults.js"));
    QFile ini(app.filePath("local/config/KVConfig.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Web]\nLocalStaticPage=/local/web/index.html\n[Normal]\nWindowSizeState=3\n");
    ini.close();
    KVLocalConfig::instance()->read(app.path());
#ifdef JURISLINE_REAL_SDK
    // The SDK's first instance() boots the node; then the client's callback, as its start does
    // before the window.
    const double bootStart = orxbench::Now();
    const bool booted = CKvPlayerSdk::instance() != nullptr;
    const double boot = orxbench::Now() - bootStart;
    if (!booted) {
        state.SkipWithError("the SDK's node did not boot");
        return;
    }
    installSdkCallback();
    state.counters["sdk_boot_ms"] = boot * 1e3;
#endif
    const QUrl page = QUrl::fromLocalFile(app.filePath("local/web/index.html"));

    bool good = true;
    const double engine = EngineStart(good);
    const double coldOurs = Ours(good);
    const double coldPeer = Peer(page, good);
    orxbench::CPair warm;
    int round = 0;
    for (auto _ : state) {
#ifndef JURISLINE_REAL_SDK
        kvfake::Reset();
#endif
        double a, b;
        if (round++ % 2 == 0) {
            a = Ours(good);
            b = Peer(page, good);
        } else {
            b = Peer(page, good);
            a = Ours(good);
        }
        warm.Add(a, b);
    }
    if (!good) {
        state.SkipWithError("page did not load");
        return;
    }
    state.counters["engine_start_ms"] = engine * 1e3;
    state.counters["cold_ours_ms"] = coldOurs * 1e3;
    state.counters["cold_peer_ms"] = coldPeer * 1e3;
    state.counters["cold_ratio"] = coldOurs / coldPeer;
    warm.Report(state, "warm_ms", 1.0 * double(state.iterations()), 1e3);
}
BENCHMARK(BM_StartPageOpened)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

#ifdef JURISLINE_REAL_SDK
namespace {

// The work root the SDK's node boots in; false (with a line on stderr) when a piece is missing.
bool LayOut(const std::filesystem::path &root, const std::string &self)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const char *dir : {"bin", "conf", "lib/plugin", "log"})
        fs::create_directories(root / dir, ec);
    fs::copy_file(self, root / "bin" / fs::path(self).filename(), ec);
    if (ec) {
        std::fprintf(stderr, "copy of %s: %s\n", self.c_str(), ec.message().c_str());
        return false;
    }
    // The plug-ins the client's node loads (as scripts/open_client.sh lays them out).
    for (const char *name : {"relaygw.so", "rtcsvc.so", "playchain.so", "ffdecd.so", "gdipaintd.so", "dsplayd.so"}) {
        const std::string plugin = std::string(std::string(JURISLINE_PLUGIN_DIR) + "/") + name;
        fs::copy_file(plugin, root / "lib/plugin" / fs::path(plugin).filename(), ec);
        if (ec) {
            std::fprintf(stderr, "copy of %s: %s\n", plugin.c_str(), ec.message().c_str());
            return false;
        }
    }
    std::ifstream in(JURISLINE_ORX_SQL);
    std::stringstream sql;
    sql << in.rdbuf();
    sqlite3 *db = nullptr;
    char *error = nullptr;
    const bool made = in && sqlite3_open((root / "conf/orx.db").c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!made)
        std::fprintf(stderr, "conf/orx.db from %s: %s\n", JURISLINE_ORX_SQL, error ? error : "not read");
    sqlite3_free(error);
    sqlite3_close(db);
    return made;
}

} // namespace

int main(int argc, char **argv)
{
    const char *root = std::getenv("JURISLINE_BENCH_WORK_ROOT");
    if (!root) {
        std::vector<char> self(4096);
        const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
        const char *tmp = std::getenv("TMPDIR");
        std::string made = std::string(tmp && *tmp ? tmp : "/tmp") + "/jurisline-bench-sdk.XXXXXX";
        if (n <= 0 || !::mkdtemp(&made[0]))
            return 1;
        const std::string program(self.data(), size_t(n));
        if (!LayOut(made, program)) {
            std::filesystem::remove_all(made);
            return 1;
        }
        setenv("JURISLINE_BENCH_WORK_ROOT", made.c_str(), 1);
        const std::string copy = made + "/bin/" + std::filesystem::path(program).filename().string();
        ::execv(copy.c_str(), argv);
        std::perror("execv");
        std::filesystem::remove_all(made);
        return 1;
    }
    std::printf("work root: %s\n", root);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(root);
    return 0;
}
#else
BENCHMARK_MAIN();
#endif
#include "bench_jurisline_mainwindow.moc"
