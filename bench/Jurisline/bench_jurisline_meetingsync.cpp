// One meeting status notice (54447) of 20, 100 and 200 participants joining a hearing, from the
// meeting centre through the grid's reconciliation to placed players: a fresh grid and a centre
// without participants per round, as when a hearing opens. Ours, split into
//   parse           the notice read into its record (KVMeetingStatusNotify),
//   centre          the centre's handling less the parse (walk, signals, roles, sort, log),
//   reconciliation  updatePlayInfo less the layout (players made, ordered, plays started),
//   layout          the grid re-placing those players at another widget size;
// the peer: a bare parse of the same text (QJsonDocument, every value touched once) plus as many
// plain widgets placed by a QGridLayout in a shown window. Goals: ours at most 4x the peer, and
// 200 participants at most 12x the time of 20. Offscreen unless QT_QPA_PLATFORM says otherwise.
#include "bench/Jurisline/bench_jurisline_app.h"
#include "bench/Jurisline/bench_jurisline_notices.h"
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidgetGrid.h"
#include "bench_pair.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QApplication>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <cmath>
#include <map>
#include <memory>

namespace {

QApplication *App() { return kvbench::App("bench_jurisline_meetingsync", kvbench::Display::Offscreen, false); }



void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    App();
    // The centre's echo of every SDK message is Qt's debug output, off as a deployment has it.
    QLoggingCategory::setFilterRules(QStringLiteral("jurisline.sdk.debug=false"));
    qInstallMessageHandler(dropMessages);
    installSdkCallback();
    kvSetIntervalScale(1.0);
    KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("court"));
    KVMineInfo::instance()->setUserTokenId(QStringLiteral("t0"));
    KVVideoSourceInfo::instance()->setPlayTranscoding(true);
}

void freshMeeting(KVMeetingCenter *c)
{
    c->meetingInfo().clear();
    c->meetingInfo().strDomainCode = QStringLiteral("court");
    c->meetingInfo().strMeetingID = QStringLiteral("5000");
    c->setJoinMode(2);
    c->m_mapUserStreamState.clear();
    c->clearCallingUsers();
}

void BM_JoinNoticeToPlacedPlayers(benchmark::State &state)
{
    setUp();
    const int n = int(state.range(0));
    const QByteArray text = kvbench::meetingStatusNotice(n, 0, false);
    KVMeetingCenter *c = KVMeetingCenter::instance();
    const QSize first(1280, 780), second(1600, 900);

    double parse = 0, centre = 0, reconcile = 0, layout = 0, peerParse = 0, peerWidgets = 0;
    orxbench::CPair total;
    for (auto _ : state) {
        state.PauseTiming();
        kvfake::Reset();
        freshMeeting(c);
        auto grid = std::make_unique<KVMeetingLayoutWidget>();
        grid->resize(first);
        grid->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        // Ours: the centre's handling and the reconciliation; the parse alone and the layout
        // alone are measured beside them to split the figures.
        const double a0 = orxbench::ThreadCpu();
        {
            const KVMeetingStatusNotify parsed(text);
            benchmark::DoNotOptimize(parsed.lstMeetingUser.size());
        }
        const double a1 = orxbench::ThreadCpu();
        QMetaObject::invokeMethod(c, "receiveSdkDatagram", Qt::DirectConnection, Q_ARG(int, 54447), Q_ARG(int, 1),
                                  Q_ARG(QByteArray, text));
        const double a2 = orxbench::ThreadCpu();
        grid->updatePlayInfo();
        const double a3 = orxbench::ThreadCpu();
        grid->resize(second);
        const double a4 = orxbench::ThreadCpu();
        const double oursParse = a1 - a0;
        const double oursLayout = a4 - a3;
        const double ours = a3 - a1;

        // The peer.
        const double b0 = orxbench::ThreadCpu();
        benchmark::DoNotOptimize(kvbench::walkJson(QJsonDocument::fromJson(text).object()));
        const double b1 = orxbench::ThreadCpu();
        auto plain = std::make_unique<QWidget>();
        auto *layoutBox = new QGridLayout(plain.get());
        layoutBox->setSpacing(0);
        layoutBox->setContentsMargins(0, 0, 0, 0);
        const int cols = std::max(1, int(std::ceil(std::sqrt(double(n)))));
        for (int i = 0; i < n; ++i)
            layoutBox->addWidget(new QWidget(plain.get()), i / cols, i % cols);
        plain->resize(first);
        plain->show();
        layoutBox->activate();
        const double b2 = orxbench::ThreadCpu();

        state.PauseTiming();
        if (grid->itemCount() < n)
            state.SkipWithError("players missing");
        parse += oursParse;
        centre += (a2 - a1) - oursParse;
        reconcile += (a3 - a2) - oursLayout;
        layout += oursLayout;
        peerParse += b1 - b0;
        peerWidgets += b2 - b1;
        total.Add(ours, b2 - b0);
        grid.reset();
        plain.reset();
        // What the event loop does between two notices.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    const double rounds = double(state.iterations());
    state.counters["parse_ms"] = parse / rounds * 1e3;
    state.counters["centre_ms"] = centre / rounds * 1e3;
    state.counters["reconcile_ms"] = reconcile / rounds * 1e3;
    state.counters["layout_ms"] = layout / rounds * 1e3;
    state.counters["peer_parse_ms"] = peerParse / rounds * 1e3;
    state.counters["peer_widgets_ms"] = peerWidgets / rounds * 1e3;
    total.Report(state, "ms_per_notice", rounds, 1e3);
}

BENCHMARK(BM_JoinNoticeToPlacedPlayers)->Arg(20)->Arg(100)->Arg(200)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
