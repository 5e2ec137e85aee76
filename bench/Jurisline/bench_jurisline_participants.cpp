// The participant list over a hearing of 200 participants: one status update a second for 60
// simulated seconds, each sending every participant's record again with ten of them changing
// their order (five pairs swap their sequence numbers), through the meeting centre's change
// signal into the list model, beside a QStandardItemModel under a sorting QSortFilterProxyModel
// (dynamic sort by the sequence) given the same records. A list view watches each model. Both
// run in this process on the same script, warmed by the benchmark's own first iterations; one
// iteration is one update. Goal: the list model takes at most 1.5x the proxy's time per update,
// and its view is never reset.
#include "bench/Jurisline/bench_jurisline_app.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/meeting/KVMeetingCurrentUserWidget.h"

#include <QHash>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kParticipants = 200;
constexpr int kSeconds = 60;
constexpr int kSwappedPairs = 5;
constexpr int kSequenceRole = Qt::UserRole + 1;
constexpr int kMicRole = Qt::UserRole + 2;

KVMeetingUserInfo participant(int i)
{
    KVMeetingUserInfo who;
    who.strUserDomainCode = QStringLiteral("court");
    who.strUserID = i == 0 ? QStringLiteral("me") : QStringLiteral("user%1").arg(i, 3, 10, QLatin1Char('0'));
    who.strUserTokenID = QStringLiteral("tok-") + who.strUserID;
    who.strUserName = QStringLiteral("Participant %1").arg(i, 3, 10, QLatin1Char('0'));
    who.nJoinStatus = 2;
    who.nSequence = i + 1;
    who.nDevType = 2;
    who.nMuteStatus = 1;
    who.nMicStatus = 1;
    return who;
}

// The records of each simulated second: everybody again, five pairs with swapped sequences.
const std::vector<std::vector<KVMeetingUserInfo>> &script()
{
    static const std::vector<std::vector<KVMeetingUserInfo>> seconds = [] {
        std::vector<KVMeetingUserInfo> current;
        for (int i = 0; i < kParticipants; ++i)
            current.push_back(participant(i));
        std::vector<std::vector<KVMeetingUserInfo>> out;
        unsigned state = 12345;
        auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
        for (int second = 0; second < kSeconds; ++second) {
            for (int pair = 0; pair < kSwappedPairs; ++pair) {
                const int a = 1 + int(next() % (kParticipants - 1));
                const int b = 1 + int(next() % (kParticipants - 1));
                std::swap(current[size_t(a)].nSequence, current[size_t(b)].nSequence);
            }
            for (KVMeetingUserInfo &who : current)
                who.nMicStatus = (second + who.nSequence) % 7 != 0;
            out.push_back(current);
        }
        return out;
    }();
    return seconds;
}

void setUpMeeting()
{
    KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Participant 000"),
                                         QStringLiteral("court"));
    KVMeetingInfo &info = KVMeetingCenter::instance()->meetingInfo();
    info.clear();
    info.strDomainCode = QStringLiteral("court");
    info.strMeetingID = QStringLiteral("5000");
}

void BM_ParticipantListModel(benchmark::State &state)
{
    setUpMeeting();
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    KVMeetingUserItemModel model;
    QListView view;
    view.setModel(&model);
    long resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    for (int i = 0; i < kParticipants; ++i)
        emit centre->meetingUserInfoChanged(participant(i));
    const auto &seconds = script();
    size_t second = 0;
    for (auto _ : state) {
        for (const KVMeetingUserInfo &who : seconds[second])
            emit centre->meetingUserInfoChanged(who);
        second = (second + 1) % seconds.size();
    }
    state.counters["rows"] = model.rowCount();
    state.counters["resets"] = double(resets);
}

void BM_SortingProxyModel(benchmark::State &state)
{
    QStandardItemModel source;
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    proxy.setSortRole(kSequenceRole);
    proxy.setDynamicSortFilter(true);
    proxy.sort(0);
    QListView view;
    view.setModel(&proxy);
    long resets = 0;
    QObject::connect(&proxy, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    QHash<QString, QStandardItem *> items;
    for (int i = 0; i < kParticipants; ++i) {
        const KVMeetingUserInfo who = participant(i);
        auto *item = new QStandardItem(who.strUserName);
        item->setData(who.nSequence, kSequenceRole);
        item->setData(who.nMicStatus, kMicRole);
        items.insert(who.strUserDomainCode + QLatin1Char('/') + who.strUserID, item);
        source.appendRow(item);
    }
    const auto &seconds = script();
    size_t second = 0;
    for (auto _ : state) {
        for (const KVMeetingUserInfo &who : seconds[second]) {
            QStandardItem *item = items.value(who.strUserDomainCode + QLatin1Char('/') + who.strUserID);
            item->setData(who.strUserName, Qt::DisplayRole);
            item->setData(who.nSequence, kSequenceRole);
            item->setData(who.nMicStatus, kMicRole);
        }
        second = (second + 1) % seconds.size();
    }
    state.counters["rows"] = proxy.rowCount();
    state.counters["resets"] = double(resets);
}

} // namespace

BENCHMARK(BM_ParticipantListModel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortingProxyModel)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    kvbench::App("bench_jurisline_participants", kvbench::Display::Offscreen, false);
    installSdkCallback();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
