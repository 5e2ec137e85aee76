// Platform messages from four platform threads to a panel's host: posted by the panel window's
// task as WM_ORX_MSG, routed by the panel window and sent to the host (ours), beside the same
// messages queued with QMetaObject::invokeMethod to a plain QObject that decodes the same record
// (peer). Rounds alternate; counters give seconds per message (the inverse of messages per
// second) and the post-to-handler p50 and p99 of each side with their ratios.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include "bench_pair.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/win32/view_panel/view_panel.h"

#include <QApplication>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kPerThread = 2500;
constexpr int kPerRound = kThreads * kPerThread;

QApplication *App()
{
    static int argc = 1;
    static char name[] = "bench_view_panel_route";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *app = new QApplication(argc, argv);
    return app;
}

// Where each side stamps a message's arrival: its index is the record's session id.
struct Stamps {
    std::vector<double> sent, arrival;
    std::atomic<int> received{0};
    void Reset()
    {
        sent.assign(kPerRound, 0);
        arrival.assign(kPerRound, 0);
        received = 0;
    }
    void Arrived(int index)
    {
        arrival[size_t(index)] = orxbench::Now();
        ++received;
    }
};

class HostWnd : public CWndQ {
public:
    Stamps *stamps = nullptr;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_PANEL_ORX_NOTIFY && wParam == CDownloadSizeNotify::kMsgType)
            stamps->Arrived(reinterpret_cast<const CDownloadSizeNotify *>(lParam)->m_nSessionID);
        return 0;
    }
};

class PeerSink : public QObject {
public:
    Stamps *stamps = nullptr;
    void Take(COrxMsg *msg)
    {
        CDownloadSizeNotify rec;
        if (QVF_MSG::DecodeOrxMsgBody(msg, rec) == 0)
            stamps->Arrived(rec.m_nSessionID);
        ORX::FreeOrxMsg(msg);
    }
};

template <class Post>
double RunRound(Stamps &stamps, const Post &post, std::vector<double> &latency)
{
    stamps.Reset();
    const double start = orxbench::Now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = t * kPerThread; i < (t + 1) * kPerThread; ++i) {
                CDownloadSizeNotify rec;
                rec.m_nSessionID = i;
                rec.m_receivedByte = 65536;
                COrxMsg *msg = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(rec), rec.kMsgType, 15264, 1, COrxMsgAddr());
                QVF_MSG::EncodeBinary(rec, msg->GetMessageBodyPtr());
                stamps.sent[size_t(i)] = orxbench::Now();
                post(msg);
            }
        });
    while (stamps.received.load() < kPerRound)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double elapsed = orxbench::Now() - start;
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < kPerRound; ++i)
        latency.push_back(stamps.arrival[size_t(i)] - stamps.sent[size_t(i)]);
    return elapsed;
}

void BM_PlatformMessagesToTheHost(benchmark::State &state)
{
    App();
    HostWnd host;
    Stamps ours, theirs;
    host.stamps = &ours;
    host.CreateEx(HWND(0), "bench host", QRect(0, 0, 320, 240));
    CViewPanel view;
    view.CreatePanel(host.GetSafeHwnd());
    CWinTask *task = view.GetWinTaskByWindow(view.GetPanelWnd());
    PeerSink peer;
    peer.stamps = &theirs;
    orxbench::CPair rate;
    orxbench::CPairSamples latency;
    for (auto _ : state) {
        const double a = RunRound(ours, [&](COrxMsg *msg) {
            if (task->PostOrxMessage(msg, true) != 0)
                ORX::FreeOrxMsg(msg);
        }, latency.ours);
        const double b = RunRound(theirs, [&](COrxMsg *msg) {
            QMetaObject::invokeMethod(&peer, [&peer, msg] { peer.Take(msg); }, Qt::QueuedConnection);
        }, latency.peer);
        rate.Add(a, b);
    }
    rate.Report(state, "s_per_msg", double(kPerRound) * double(state.iterations()), 1.0);
    latency.Report(state, "post_to_handler_us", 1e6);
    view.DestroyPanel();
}
BENCHMARK(BM_PlatformMessagesToTheHost)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
