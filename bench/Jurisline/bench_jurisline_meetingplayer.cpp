// 25 playing meeting tiles while voice-activity (45070) and stream-state (45400) messages arrive:
// GUI-thread time per message handed to the dispatch centre, which every tile and its panel
// receive (ours), beside the same messages routed by a session map straight to the one tile
// whose session they name (peer). Both read each text through the same reader, so the figure is
// the cost of every tile looking at every message. Rounds of 1,000 distinct texts alternate; the
// meeting centre's own subscription is cut, as its work is the same on both roads.
#include "bench/Jurisline/bench_jurisline_app.h"
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVPlayNotice.h"
#include "Jurisline/UI/KVMeetingLayoutWidget.h"
#include "bench_pair.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QApplication>
#include <QHash>

#include <memory>
#include <vector>

namespace {

constexpr int kTiles = 25;
constexpr int kPerRound = 1000;

QApplication *App() { return kvbench::App("bench_jurisline_meetingplayer", kvbench::Display::Offscreen, false); }

struct Message {
    int type;
    int session;
    QByteArray text;
};

void BM_MeetingTilesVoiceAndStreamState(benchmark::State &state)
{
    App();
    KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
    KVDispatchCenter *centre = KVDispatchCenter::instance();
    QObject::disconnect(centre, nullptr, KVMeetingCenter::instance(), nullptr);

    std::vector<std::unique_ptr<KVMeetingPlayer>> tiles;
    QHash<int, KVMeetingPlayer *> bySession;
    for (int i = 0; i < kTiles; ++i) {
        auto tile = std::make_unique<KVMeetingPlayer>();
        tile->resize(320, 180);
        KVMeetingUserInfoEx user;
        user.strUserDomainCode = QStringLiteral("D1");
        user.strUserID = QStringLiteral("u%1").arg(i);
        user.strUserTokenID = QStringLiteral("t%1").arg(i);
        user.strUserName = QStringLiteral("User %1").arg(i);
        user.nStreamNum = 1;
        user.nMicStatus = 1;
        const int session = tile->startPlay(user);
        KVMessageEvent answer(45005, session,
                              QStringLiteral("{\"m_nCode\":0,\"m_nServiceSessionID\":%1}").arg(session).toUtf8());
        centre->event(&answer);
        bySession.insert(session, tile.get());
        tiles.push_back(std::move(tile));
    }
    const std::vector<int> sessions = [&] {
        std::vector<int> s;
        for (auto &t : tiles)
            s.push_back(t->sessionID());
        return s;
    }();

    // Distinct buffers, as every SDK callback makes its own.
    std::vector<Message> messages;
    for (int i = 0; i < kPerRound; ++i) {
        const int session = sessions[size_t(i % kTiles)];
        if (i % 2 == 0)
            messages.push_back({45070, session,
                                QStringLiteral("{\"m_nSessionId\":%1,\"m_nVadActivity\":%2}")
                                    .arg(session)
                                    .arg((i / 2) % 2)
                                    .toUtf8()});
        else
            messages.push_back({45400, session,
                                QStringLiteral("{\"m_nSessionID\":%1,\"m_nAudioStat\":1,\"m_nVideoStat\":%2}")
                                    .arg(session)
                                    .arg((i / 2) % 2)
                                    .toUtf8()});
    }
    const auto fresh = [&] {
        for (Message &m : messages)
            m.text = QByteArray(m.text.constData(), m.text.size());
    };
    const auto routed = [&](const Message &m) {
        const KVPlayNotice n = kvReadPlayNotice(m.type, m.text);
        KVMeetingPlayer *tile = bySession.value(n.nSession);
        if (!tile)
            return;
        static_cast<KVPlayPannel *>(tile)->receiveSdkDatagram(m.type, m.session, m.text);
        tile->receiveSdkDatagram(m.type, m.session, m.text);
    };

    orxbench::CPair perMessage;
    for (auto _ : state) {
        kvfake::Reset();
        fresh();
        double start = orxbench::ThreadCpu();
        for (const Message &m : messages) {
            KVMessageEvent event(m.type, m.session, m.text);
            centre->event(&event);
        }
        const double ours = orxbench::ThreadCpu() - start;
        fresh();
        start = orxbench::ThreadCpu();
        for (const Message &m : messages)
            routed(m);
        const double peer = orxbench::ThreadCpu() - start;
        perMessage.Add(ours, peer);
    }
    perMessage.Report(state, "ns_per_msg", double(kPerRound) * double(state.iterations()), 1e9);
    tiles.clear();
}
BENCHMARK(BM_MeetingTilesVoiceAndStreamState)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
