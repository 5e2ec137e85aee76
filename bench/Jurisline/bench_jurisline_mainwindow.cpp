// The main window opened on the product's start page until the page is loaded and connected to
// the client (ours: the window with its downloader, title bar, settings, connections and web view,
// the fake SDK's log in memory) beside a bare QWebEngineView with a QWebChannel object loading the
// same page (peer). One process, rounds alternate; the first round of each side is reported
// apart as the cold start, the others as warm starts. Needs a display: xvfb-run -a <bench>.
#include "Jurisline/Model/KVLocalConfig.h"
#include "Jurisline/UI/KVJurislineMainWindow.h"
#include "Jurisline/UI/KVWebView.h"
#include "bench_pair.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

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

QApplication *App()
{
    static int argc = 1;
    static char name[] = "bench_jurisline_mainwindow";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        // Benchmark environment only: the window's translucent frame needs a display (run it under
        // Xvfb); Chromium's sandbox off when run as root.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return new QApplication(argc, argv);
    }();
    return app;
}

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
    QFile::copy(QStringLiteral(JURISLINE_SOURCE_DIR "/web/index.html"), app.filePath("local/web/index.html"));
    QFile::copy(QStringLiteral(JURISLINE_SOURCE_DIR "/web/defaults.js"), app.filePath("local/web/defaults.js"));
    QFile ini(app.filePath("local/config/KVConfig.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Web]\nLocalStaticPage=/local/web/index.html\n[Normal]\nWindowSizeState=3\n");
    ini.close();
    KVLocalConfig::instance()->read(app.path());
    const QUrl page = QUrl::fromLocalFile(app.filePath("local/web/index.html"));

    bool good = true;
    const double coldOurs = Ours(good);
    const double coldPeer = Peer(page, good);
    orxbench::CPair warm;
    for (auto _ : state) {
        kvfake::Reset();
        const double a = Ours(good);
        const double b = Peer(page, good);
        warm.Add(a, b);
    }
    if (!good) {
        state.SkipWithError("page did not load");
        return;
    }
    state.counters["cold_ours_ms"] = coldOurs * 1e3;
    state.counters["cold_peer_ms"] = coldPeer * 1e3;
    state.counters["cold_ratio"] = coldOurs / coldPeer;
    warm.Report(state, "warm_ms", 1.0 * double(state.iterations()), 1e3);
}
BENCHMARK(BM_StartPageOpened)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
#include "bench_jurisline_mainwindow.moc"
