// The user service's two busiest readers, each beside a bare walk over the same texts (parse
// with QJsonDocument, every value touched once), in alternating rounds of this process (thread
// CPU time, median round; bench_pair.h), warmed by a first round that is not counted:
// - 100,000 user status notices (54035) read into KVUserStatusNotify; goal: ratio at most 1.3;
// - a meeting-record answer (423) of 1,000 recordings with three spans each read into
//   KVMeetingRecordRsp; goal: ratio at most 1.5.
#include "bench/Jurisline/bench_jurisline_notices.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "bench_pair.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVector>

#include <benchmark/benchmark.h>

namespace {

constexpr int kNotices = 100000;

// Notices as the server pushes them while users come and go: every status, ids as text or number.
const QVector<QByteArray> &statusNotices()
{
    static const QVector<QByteArray> texts = [] {
        QVector<QByteArray> out;
        out.reserve(kNotices);
        for (int i = 0; i < kNotices; ++i) {
            QJsonObject notice{{"strUserDomainCode", "court"},
                               {"strUserTokenID", QStringLiteral("t%1").arg(i)},
                               {"strUserName", QStringLiteral("Party %1").arg(i)},
                               {"nDevType", 2},
                               {"nOnline", i % 5 != 0 ? 1 : 0},
                               {"nCaptureStatus", i % 3 == 0 ? 1 : 0},
                               {"nTalkbackStatus", i % 7 == 0 ? 1 : 0},
                               {"nMeetingStatus", i % 4 == 0 ? 1 : 0},
                               {"strTrunkChannelDomainCode", "court"},
                               {"nTrunkChannelID", 40 + i % 9},
                               {"strTrunkChannelName", "Room"},
                               {"nSpeaking", i % 2}};
            if (i % 2)
                notice.insert("strUserID", 100000 + i);
            else
                notice.insert("strUserID", QString::number(100000 + i));
            out.append(QJsonDocument(notice).toJson(QJsonDocument::Compact));
        }
        return out;
    }();
    return texts;
}

const QByteArray &recordAnswer()
{
    static const QByteArray text = [] {
        QJsonArray list;
        for (int i = 0; i < 1000; ++i) {
            QJsonArray spans;
            for (int s = 0; s < 3; ++s)
                spans.append(QJsonObject{{"strStartTime", QStringLiteral("2026-12-01 %1:00:00").arg(9 + s)},
                                         {"strEndTime", QStringLiteral("2026-12-01 %1:30:00").arg(9 + s)}});
            list.append(QJsonObject{{"nRecordID", 7000 + i},
                                    {"strPlaybackUrl", QStringLiteral("rtsp://10.0.0.5:554/record/%1").arg(7000 + i)},
                                    {"nBeginOffset", i % 60},
                                    {"playbackTimeInfo", spans}});
        }
        return QJsonDocument(QJsonObject{{"nResultCode", 0},
                                         {"strResultDescribe", "ok"},
                                         {"recordUrlInfo", QJsonObject{{"playbackUrlInfoList", list}}}})
            .toJson(QJsonDocument::Compact);
    }();
    return text;
}

// One round of each side; the first is a warm-up.
template <typename Ours, typename Peer>
void alternate(benchmark::State &state, Ours ours, Peer peer, const char *name, double unitsPerRound,
               double scale)
{
    ours();
    peer();
    orxbench::CPair pair;
    for (auto _ : state) {
        const double t0 = orxbench::ThreadCpu();
        ours();
        const double t1 = orxbench::ThreadCpu();
        peer();
        pair.Add(t1 - t0, orxbench::ThreadCpu() - t1);
    }
    pair.Report(state, name, unitsPerRound * double(state.iterations()), scale);
}

void BM_StatusNotices(benchmark::State &state)
{
    const QVector<QByteArray> &texts = statusNotices();
    int inMeeting = 0;
    qint64 sum = 0;
    alternate(
        state,
        [&] {
            for (const QByteArray &text : texts)
                inMeeting += KVUserStatusNotify(text).nStatus == 4;
        },
        [&] {
            for (const QByteArray &text : texts)
                sum += kvbench::walkJson(QJsonDocument::fromJson(text).object());
        },
        "ns_per_notice", texts.size(), 1e9);
    benchmark::DoNotOptimize(inMeeting);
    benchmark::DoNotOptimize(sum);
}

void BM_MeetingRecords(benchmark::State &state)
{
    // Twenty answers a round, so a round is long against the clock's step.
    constexpr int kAnswers = 20;
    const QByteArray &text = recordAnswer();
    int recordings = 0;
    qint64 sum = 0;
    alternate(
        state,
        [&] {
            for (int i = 0; i < kAnswers; ++i)
                recordings += KVMeetingRecordRsp(text).playbackUrlInfoList.size();
        },
        [&] {
            for (int i = 0; i < kAnswers; ++i)
                sum += kvbench::walkJson(QJsonDocument::fromJson(text).object());
        },
        "us_per_answer", kAnswers, 1e6);
    benchmark::DoNotOptimize(recordings);
    benchmark::DoNotOptimize(sum);
}

} // namespace

BENCHMARK(BM_StatusNotices)->Iterations(31)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeetingRecords)->Iterations(101)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
