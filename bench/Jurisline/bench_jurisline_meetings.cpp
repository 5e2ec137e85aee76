// Meeting texts read into the client's records beside a bare walk of the same text: a meeting
// list of 1,000 meetings with 50 participants each (KVMeetingListResponse) and a status
// notification of 500 participants (KVMeetingStatusNotify). Both sides parse the text with
// QJsonDocument; the walk then touches every value once. Goal: at most twice the walk.
#include "bench/Jurisline/bench_jurisline_notices.h"
#include "Jurisline/Model/KVMeetingInterface.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

// The user id is written as a JSON number, although the status notice writes its ids as strings.
// Token ids stay distinct across meetings while i is below 100: meeting 3, participant 7 gives
// "307". Sequence numbers run against the array order, from 50 down to 1 for 50 participants, and
// every third participant from 0 on has join status 3 instead of 2.
QJsonObject participant(int m, int i)
{
    return QJsonObject{{"strUserDomainCode", "court"},
                       {"strUserID", 100000 + i},
                       {"strUserTokenID", QString::number(m * 100 + i)},
                       {"strUserName", QStringLiteral("Party %1").arg(i)},
                       {"nDevType", 2},
                       {"nMuteStatus", 0},
                       {"nMicStatus", i % 2},
                       {"nCameraStatus", 1},
                       {"nCameraAuth", 1},
                       {"nJoinStatus", i % 3 == 0 ? 3 : 2},
                       {"strJoinTime", "2026-12-15 09:00:00"},
                       {"nJoinDuration", 600},
                       {"nCombineStatus", 0},
                       {"nSequence", 50 - i}};
}

QByteArray makeMeetingList(int meetings, int participants)
{
    QJsonArray list;
    for (int m = 0; m < meetings; ++m) {
        QJsonArray users;
        for (int i = 0; i < participants; ++i)
            users.append(participant(m, i));
        // The users array must be complete here: the object takes it by value, so later appends
        // would not reach the meeting.
        list.append(QJsonObject{{"strDomainCode", "court"},
                                {"nMeetingID", 5000 + m},
                                {"strMeetingName", QStringLiteral("Hearing %1").arg(m)},
                                {"strMeetingDesc", "Civil case"},
                                {"nMeetingType", 1},
                                {"nMeetingMode", 1},
                                {"strStartTime", "2026-12-15 09:00:00"},
                                {"nTimeDuration", 120},
                                {"nStatus", 1},
                                {"nRecorecordStatus", 1},
                                {"strInitiaterUserDomainCode", "court"},
                                {"strInitiaterUserID", "100001"},
                                {"strMainUserDomainCode", "court"},
                                {"strMainUserID", "100002"},
                                {"listUser", users}});
    }
    // nTotalSize equals the length of lstMeetingInfo, so the list reads as one complete answer.
    return QJsonDocument(QJsonObject{{"nResultCode", 0}, {"strDomainCode", "court"}, {"nTotalSize", meetings},
                                     {"lstMeetingInfo", list}})
        .toJson(QJsonDocument::Compact);
}

const QByteArray &meetingList()
{
    // Built on the first call and kept until exit. Both list benchmarks call this before their
    // timed loop, so generating the 50,000 participants is not measured and both read the same
    // bytes.
    static const QByteArray text = makeMeetingList(1000, 50);
    return text;
}

const QByteArray &status()
{
    // With 500 participants the sequence numbers are a permutation of 0 to 499, as 7919 shares no
    // factor with 500; participant 1 gets 419.
    static const QByteArray text = kvbench::meetingStatusNotice(500, 1, true);
    return text;
}


void BM_MeetingListRecords(benchmark::State &state)
{
    const QByteArray &text = meetingList();
    for (auto _ : state) {
        // A new response each round starts with no records left from the last one; its destruction
        // falls within the timed loop too.
        KVMeetingListResponse list;
        list.parse(text);
        benchmark::DoNotOptimize(list.lstMeetingInfo.size());
    }
}

void BM_MeetingListWalk(benchmark::State &state)
{
    const QByteArray &text = meetingList();
    // Parsing is repeated inside the loop because the record side also starts from raw text.
    // Consuming the sum keeps the walk from being optimised away.
    for (auto _ : state)
        benchmark::DoNotOptimize(kvbench::walkJson(QJsonDocument::fromJson(text).object()));
}

void BM_StatusRecords(benchmark::State &state)
{
    const QByteArray &text = status();
    for (auto _ : state) {
        // The constructor does the parsing, so construction and destruction are what is timed.
        KVMeetingStatusNotify notify(text);
        benchmark::DoNotOptimize(notify.lstMeetingUser.size());
    }
}

void BM_StatusWalk(benchmark::State &state)
{
    const QByteArray &text = status();
    // The same parse and walk as for the list, over one notice.
    for (auto _ : state)
        benchmark::DoNotOptimize(kvbench::walkJson(QJsonDocument::fromJson(text).object()));
}

} // namespace

// Each record benchmark shares its unit with its walk, so the two times divide directly into the
// ratio the goal limits.
BENCHMARK(BM_MeetingListRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeetingListWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusRecords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
