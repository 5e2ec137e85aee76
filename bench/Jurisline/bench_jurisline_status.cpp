// One meeting status notice (54447) of 50, 200 and 500 participants through the meeting
// centre's handler (the record, the participant walk, every change signal to a connected
// receiver, the role marks, the sort and the log lines) beside a bare parse of the same text
// (QJsonDocument, then every value touched once). The centre's debug echo of the raw text is
// switched off, as a deployment switches it off. Both run in this process on the same texts,
// warmed by the benchmark's own first iterations. Goals: the handler's time per notice grows at
// most linearly (500 against 50 at most 12x) and stays within 4x the bare parse.
//
// The notice lists every participant as present, as the server sends it on each change: after
// the first round everybody is joined and each notice updates them in place.
#include "bench/Jurisline/bench_jurisline_notices.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <map>

namespace {


const QByteArray &status(int participants)
{
    static std::map<int, QByteArray> texts;
    auto it = texts.find(participants);
    if (it == texts.end())
        it = texts.emplace(participants, kvbench::meetingStatusNotice(participants, 2, true)).first;
    return it->second;
}


void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

void BM_StatusNoticeThroughTheCentre(benchmark::State &state)
{
    const QByteArray &text = status(int(state.range(0)));
    KVMeetingCenter *c = KVMeetingCenter::instance();
    KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("court"));
    c->meetingInfo().clear();
    c->meetingInfo().strDomainCode = QStringLiteral("court");
    c->meetingInfo().strMeetingID = QStringLiteral("5000");
    long changes = 0;
    const QMetaObject::Connection counted =
        QObject::connect(c, &KVMeetingCenter::meetingUserInfoChanged, [&changes](const KVMeetingUserInfo &) { ++changes; });
    int round = 0;
    for (auto _ : state) {
        QMetaObject::invokeMethod(c, "receiveSdkDatagram", Qt::DirectConnection, Q_ARG(int, 54447), Q_ARG(int, 1),
                                  Q_ARG(QByteArray, text));
        if (++round % 16 == 0) {
            // The fake SDK keeps every log line: emptied outside the timing.
            state.PauseTiming();
            kvfake::Reset();
            state.ResumeTiming();
        }
    }
    QObject::disconnect(counted);
    state.counters["joined"] = c->meetingInfo().lstJoinUser.size();
    state.counters["changes/notice"] = double(changes) / double(state.iterations());
}

void BM_StatusNoticeBareParse(benchmark::State &state)
{
    const QByteArray &text = status(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(kvbench::walkJson(QJsonDocument::fromJson(text).object()));
}

} // namespace

BENCHMARK(BM_StatusNoticeThroughTheCentre)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusNoticeBareParse)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The centre's echo of every SDK message is Qt's debug output, switched off as a deployment
    // switches it off; anything else Qt says is dropped.
    QLoggingCategory::setFilterRules(QStringLiteral("jurisline.sdk.debug=false"));
    qInstallMessageHandler(dropMessages);
    installSdkCallback();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
