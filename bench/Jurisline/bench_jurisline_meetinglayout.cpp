// The meeting grid re-placing its players on resize: 64 players in the 8 x 8 grid (0x10B) and
// 25 in the automatic grid, every player playing through the fake SDK, 100 resize steps per
// round. Ours is the layout widget's resize (cells, pages, visibility, stream choice, drawing
// pause and resume); the peer is the same number of plain widgets in a QGridLayout resized in
// the same way, each step with the queued calls its resize left (see step). Each of the peer's
// widgets owns a native window (Qt::WA_NativeWindow), as each of our tiles owns a render window:
// on X both sides move and resize one window per tile per step. Both windows are shown
// (offscreen unless QT_QPA_PLATFORM says otherwise; QT_QPA_PLATFORM=xcb under Xvfb for the X
// figures). The SDK calls per step come from the fake's journal.
#include "bench/Jurisline/bench_jurisline_app.h"
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "bench_pair.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QApplication>
#include <QGridLayout>

#include <memory>

namespace {

constexpr int kSteps = 100;

QApplication *App() { return kvbench::App("bench_jurisline_meetinglayout", kvbench::Display::Offscreen, false); }

QSize stepSize(int i) { return QSize(1280 + (i % 10) * 32, 720 + (i % 7) * 18); }

// One resize and the queued calls it leaves for the event loop's next turn (on X the render
// windows' requests go out there, once per turn), timed alike for both sides. Painting, posted
// as an update request for either window, stays out of both.
void step(QWidget &w, int i)
{
    w.resize(stepSize(i));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

void resizeRounds(benchmark::State &state, int nPlayers, int nType)
{
    App();
    KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
    KVVideoSourceInfo::instance()->setPlayTranscoding(true);
    kvfake::Reset();

    KVMeetingLayoutWidget grid;
    grid.resize(stepSize(0));
    grid.setItemSize(nPlayers);
    for (int i = 0; i < nPlayers; ++i) {
        KVMeetingUserInfoEx user;
        user.strUserDomainCode = QStringLiteral("D1");
        user.strUserID = QStringLiteral("u%1").arg(i);
        user.strUserTokenID = QStringLiteral("t%1").arg(i);
        user.strUserName = QStringLiteral("User %1").arg(i);
        user.nStreamNum = 1;
        grid.m_lstPlayers[i]->startPlay(user);
    }
    if (nType == 0x400)
        grid.setAutoLayout(nPlayers);
    else
        grid.setLayoutType(nType);
    grid.show();

    QWidget plain;
    auto *layout = new QGridLayout(&plain);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    const int cols = grid.m_nCols > 0 ? grid.m_nCols : 1;
    for (int i = 0; i < nPlayers; ++i) {
        auto *tile = new QWidget(&plain);
        tile->setAttribute(Qt::WA_NativeWindow);
        layout->addWidget(tile, i / cols, i % cols);
    }
    plain.resize(stepSize(0));
    plain.show();
    QCoreApplication::processEvents();

    orxbench::CPair perStep;
    size_t sdkCalls = 0;
    for (auto _ : state) {
        kvfake::Reset();
        double start = orxbench::ThreadCpu();
        for (int i = 1; i <= kSteps; ++i)
            step(grid, i);
        const double ours = orxbench::ThreadCpu() - start;
        sdkCalls += kvfake::Journal().size();
        start = orxbench::ThreadCpu();
        for (int i = 1; i <= kSteps; ++i)
            step(plain, i);
        const double peer = orxbench::ThreadCpu() - start;
        perStep.Add(ours, peer);
        QCoreApplication::processEvents();
    }
    perStep.Report(state, "us_per_resize", double(kSteps) * double(state.iterations()), 1e6);
    state.counters["sdk_calls_per_step"] = double(sdkCalls) / (double(kSteps) * double(state.iterations()));
}

void BM_MeetingGrid64Uniform(benchmark::State &state) { resizeRounds(state, 64, 0x10B); }
void BM_MeetingGrid25Automatic(benchmark::State &state) { resizeRounds(state, 25, 0x400); }

BENCHMARK(BM_MeetingGrid64Uniform)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeetingGrid25Automatic)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
