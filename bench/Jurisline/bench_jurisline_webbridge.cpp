// 1,000 page messages sent back to back by a page until it holds all their acknowledgements:
// through the client's web view (ours: bridge, origin check, envelope reader, dispatch, the
// receipt log line kept in memory by the fake SDK, the acknowledgement written and run in the
// page) beside a plain QWebChannel object that echoes the same envelope through runJavaScript
// (peer). Rounds alternate in one process, both pages warmed; the counters give the time of a
// round per message and the page-side send-to-acknowledgement p50/p99 of each side.
#include "bench/Jurisline/bench_jurisline_app.h"
#include "Jurisline/UI/app/KVWebView.h"
#include "bench_pair.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEngineView>

#include <cstdlib>

namespace {

constexpr int kMessages = 1000;

class Echo : public QObject {
    Q_OBJECT
public:
    explicit Echo(QWebEnginePage *page) : m_page(page) {}
public slots:
    void dataMsg_j2c(const QVariant &arguments)
    {
        m_page->runJavaScript(QStringLiteral("dataMsg_c2j(") + arguments.toString() + QStringLiteral(");"));
    }

private:
    QWebEnginePage *m_page;
};

const char kPage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="qrc:///qtwebchannel/qwebchannel.js"></script><script>
window.ready = false; window.acks = 0; window.sent = []; window.times = [];
function dataMsg_c2j(env) {
  var id = env.req === 100601 ? JSON.parse(env.msg).sessionID : env.sessionID;
  window.times[id] = performance.now() - window.sent[id];
  window.acks++;
}
function run(n) {
  window.acks = 0; window.sent = []; window.times = [];
  var msg = JSON.stringify({user: {domainCode: 'court', name: 'Judge', userCode: 'u1001'},
                            mediaServer: {ip: '127.0.0.1', port: 9000}});
  for (var i = 0; i < n; ++i) {
    window.sent[i] = performance.now();
    window.bridge.dataMsg_j2c(JSON.stringify({req: 100200, sessionID: i, msg: msg}));
  }
}
new QWebChannel(qt.webChannelTransport, function (c) { window.bridge = c.objects.QtWebObj; window.ready = true; });
</script></head><body>bench</body></html>)";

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

bool Load(QWebEngineView *view)
{
    bool finished = false, ok = false;
    QObject::connect(view, &QWebEngineView::loadFinished, view, [&](bool r) {
        finished = true;
        ok = r;
    });
    view->setHtml(QString::fromUtf8(kPage), QUrl(QStringLiteral("qrc:///bench.html")));
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (ok && !Js(view->page(), QStringLiteral("window.ready")).toBool())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return ok;
}

// One round: seconds until the page holds every acknowledgement; per-message times appended.
double Round(QWebEnginePage *page, std::vector<double> &samples)
{
    const double start = orxbench::Now();
    page->runJavaScript(QStringLiteral("run(%1)").arg(kMessages));
    while (Js(page, QStringLiteral("window.acks")).toInt() < kMessages)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double elapsed = orxbench::Now() - start;
    const QJsonArray times =
        QJsonDocument::fromJson(Js(page, QStringLiteral("JSON.stringify(window.times)")).toString().toUtf8()).array();
    for (const QJsonValue &t : times)
        samples.push_back(t.toDouble() / 1000.0);
    return elapsed;
}

QApplication *App() { return kvbench::App("bench_jurisline_webbridge", kvbench::Display::Offscreen, true); }

void BM_PageMessagesAcknowledged(benchmark::State &state)
{
    App();
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    KVWebView ours;
    ours.setPageOrigin(QUrl(QStringLiteral("qrc:///bench.html")));
    QWebEngineView peer;
    QWebChannel channel;
    Echo echo(peer.page());
    channel.registerObject(QStringLiteral("QtWebObj"), &echo);
    peer.page()->setWebChannel(&channel);
    if (!Load(&ours) || !Load(&peer)) {
        state.SkipWithError("page did not load");
        return;
    }
    std::vector<double> warm;
    Round(ours.page(), warm);
    Round(peer.page(), warm);
    orxbench::CPair rate;
    orxbench::CPairSamples latency;
    for (auto _ : state) {
        kvfake::Reset();
        const double a = Round(ours.page(), latency.ours);
        const double b = Round(peer.page(), latency.peer);
        rate.Add(a, b);
    }
    rate.Report(state, "round_us_per_msg", double(kMessages) * double(state.iterations()), 1e6);
    latency.Report(state, "send_to_ack_ms", 1e3);
}
BENCHMARK(BM_PageMessagesAcknowledged)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
#include "bench_jurisline_webbridge.moc"
