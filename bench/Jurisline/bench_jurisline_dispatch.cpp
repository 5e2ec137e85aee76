// SDK messages from a producer thread to 25 GUI-thread subscribers: through onSdkMessage and the
// dispatch centre (ours) beside the same payloads queued with QMetaObject::invokeMethod to an
// object that emits them to 25 subscribers (peer). Rounds alternate; counters give messages per
// second and the post-to-slot p99 of each side and their ratios. Arg 0: the unlogged play-time
// notice 45016; arg 1: a logged answer (54003; the fake SDK keeps its log lines in memory).
#include "Jurisline/Model/KVDispatchCenter.h"
#include "bench_pair.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <vector>

namespace {

constexpr int kSubscribers = 25;
constexpr int kPerRound = 2000;

class PeerCenter : public QObject {
    Q_OBJECT
signals:
    void receiveDatagram(int nMsgType, int nSession, QByteArray data);
};

// Counts deliveries; the last subscriber stamps each message's arrival.
class Sink : public QObject {
    Q_OBJECT
public:
    std::vector<double> *arrival = nullptr;
    int received = 0;
public slots:
    void onDatagram(int, int session, QByteArray)
    {
        ++received;
        if (arrival)
            (*arrival)[static_cast<size_t>(session)] = orxbench::Now();
    }
};

QCoreApplication *App()
{
    static int argc = 1;
    static char name[] = "bench_jurisline_dispatch";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    return app;
}

struct Side {
    std::vector<Sink *> sinks;
    std::vector<double> sent, arrival;
};

template <class Post>
double RunRound(Side &side, const Post &post, orxbench::CPairSamples &samples, bool ours)
{
    for (Sink *sink : side.sinks)
        sink->received = 0;
    side.sent.assign(kPerRound, 0);
    side.arrival.assign(kPerRound, 0);
    side.sinks.back()->arrival = &side.arrival;
    const double start = orxbench::Now();
    QThread *producer = QThread::create([&] {
        for (int i = 0; i < kPerRound; ++i) {
            side.sent[static_cast<size_t>(i)] = orxbench::Now();
            post(i);
        }
    });
    producer->start();
    while (side.sinks.front()->received < kPerRound)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double elapsed = orxbench::Now() - start;
    producer->wait();
    delete producer;
    for (int i = 0; i < kPerRound; ++i)
        (ours ? samples.ours : samples.peer).push_back(side.arrival[i] - side.sent[i]);
    return elapsed;
}

void BM_DispatchToSubscribers(benchmark::State &state)
{
    App();
    const long type = state.range(0) ? 54003 : 45016;
    char payload[] = "{\"nResultCode\":0,\"strResultDescribe\":\"ok\",\"m_nPlayTime\":123456,\"strUserID\":\"judge\"}";
    installSdkCallback();
    PeerCenter peer;
    Side ours, theirs;
    for (int i = 0; i < kSubscribers; ++i) {
        ours.sinks.push_back(new Sink);
        QObject::connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, ours.sinks.back(),
                         &Sink::onDatagram);
        theirs.sinks.push_back(new Sink);
        QObject::connect(&peer, &PeerCenter::receiveDatagram, theirs.sinks.back(), &Sink::onDatagram);
    }
    orxbench::CPair rate;
    orxbench::CPairSamples latency;
    for (auto _ : state) {
        kvfake::Reset();
        const double a = RunRound(ours, [&](int i) { onSdkMessage(type, i, payload, nullptr); }, latency, true);
        const double b = RunRound(theirs, [&](int i) {
            const QByteArray data(payload);
            QMetaObject::invokeMethod(&peer, [&peer, type, i, data] { emit peer.receiveDatagram(int(type), i, data); },
                                      Qt::QueuedConnection);
        }, latency, false);
        rate.Add(a, b);
    }
    // Seconds per message: the ratio above 1 means ours is slower; messages per second = 1 / that.
    rate.Report(state, "s_per_msg", double(kPerRound) * double(state.iterations()), 1.0);
    latency.Report(state, "post_to_slot_us", 1e6);
    for (Sink *sink : ours.sinks)
        delete sink;
    for (Sink *sink : theirs.sinks)
        delete sink;
}
BENCHMARK(BM_DispatchToSubscribers)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
#include "bench_jurisline_dispatch.moc"
