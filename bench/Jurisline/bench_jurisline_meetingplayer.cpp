// Playing meeting tiles while the SDK's messages arrive: GUI-thread time per message handed to the
// dispatch centre, which every tile and its panel receive (ours), beside the same messages routed
// by a session map straight to the one tile whose session they name (peer). Both read each text
// through the same reader, so the figure is the cost of every tile looking at every message.
// Rounds of distinct texts alternate; the meeting centre's own subscription is cut, as its work
// is the same on both roads.
//
// BM_MeetingTilesVoiceAndStreamState: 25 tiles, voice activity (45070) and stream state (45400).
// BM_PanelTraffic/N: N tiles under a play's own traffic at ten times its real rate: a position
// (45016) per session per tenth of a second, time ranges (45017), stream states (45400), user
// status notices (54035) and chat lines for other users (54501, which the pass-through manager
// reads once and hands to every panel, on both roads). Goals: 25 tiles at most 2x the router,
// and within 3x the figure of one tile.
#include "bench/Jurisline/bench_jurisline_app.h"
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVPlayNotice.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "bench_pair.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include "Jurisline/Model/KVTransPipeMsgManager.h"

#include <QApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <vector>

namespace {

constexpr int kTiles = 25;
constexpr int kPerRound = 1000;

QApplication *App() { return kvbench::App("bench_jurisline_meetingplayer", kvbench::Display::Offscreen, false); }

// The panel's own handler, reached as the dispatch centre's connection reaches it.
struct PanelHandler : KVPlayPannel {
    using KVPlayPannel::receiveSdkDatagram;
};
void panelReceives(KVPlayPannel *panel, int type, int session, const QByteArray &text)
{
    void (KVPlayPannel::*handler)(int, int, const QByteArray &) = &PanelHandler::receiveSdkDatagram;
    (panel->*handler)(type, session, text);
}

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
        panelReceives(tile, m.type, m.session, m.text);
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

// One second of a hearing's traffic for these sessions at ten times the real rate.
std::vector<Message> panelTraffic(const std::vector<int> &sessions, int second)
{
    std::vector<Message> out;
    const auto add = [&out](int type, int session, const QString &text) { out.push_back({type, session, text.toUtf8()}); };
    for (int tick = 0; tick < 10; ++tick) {
        for (const int s : sessions)
            add(45016, -1, QStringLiteral("{\"m_nServiceSessionID\":%1,\"m_nPlayTime\":%2,\"m_bVideoTime\":true}")
                               .arg(s)
                               .arg(second * 10 + tick));
        // Chat among others, and users coming and going in the directory.
        add(54501, 9000 + tick,
            QString::fromUtf8(QJsonDocument(QJsonObject{
                                                {"nMsgSessionID", 9000 + tick},
                                                {"strUserDomainCode", "D1"},
                                                {"strUserID", QStringLiteral("clerk%1").arg(tick)},
                                                {"strDateTime", "2026-12-15 09:30:05"},
                                                {"strMsg", QStringLiteral("{\"type\":1,\"content\":\"line %1\",\"sessionID\":\"s7\"}")
                                                               .arg(second * 10 + tick)}})
                                  .toJson(QJsonDocument::Compact)));
        for (int u = 0; u < 2; ++u)
            add(54035, -1,
                QStringLiteral("{\"strUserDomainCode\":\"D1\",\"strUserID\":\"u%1\",\"nOnline\":1,\"nMeetingStatus\":%2}")
                    .arg(tick * 2 + u)
                    .arg(u));
    }
    for (const int s : sessions) {
        add(45017, -1, QStringLiteral("{\"m_nServiceSessionID\":%1,\"m_nStartTime\":0,\"m_nEndTime\":%2}").arg(s).arg(second));
        add(45400, -1, QStringLiteral("{\"m_nSessionID\":%1,\"m_nAudioStat\":1,\"m_nVideoStat\":%2}").arg(s).arg(second % 2));
    }
    return out;
}

void BM_PanelTraffic(benchmark::State &state)
{
    App();
    const int count = int(state.range(0));
    KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
    KVDispatchCenter *centre = KVDispatchCenter::instance();
    QObject::disconnect(centre, nullptr, KVMeetingCenter::instance(), nullptr);
    KVTransPipeMsgManager *pipe = KVTransPipeMsgManager::instance();

    std::vector<std::unique_ptr<KVMeetingPlayer>> tiles;
    QHash<int, KVMeetingPlayer *> bySession;
    std::vector<int> sessions;
    for (int i = 0; i < count; ++i) {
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
        sessions.push_back(session);
        tiles.push_back(std::move(tile));
    }
    // Ten seconds of traffic, each text in a buffer of its own.
    std::vector<Message> messages;
    for (int second = 0; second < 10; ++second)
        for (Message &m : panelTraffic(sessions, second))
            messages.push_back(std::move(m));
    const auto fresh = [&] {
        for (Message &m : messages)
            m.text = QByteArray(m.text.constData(), m.text.size());
    };
    const auto routed = [&](const Message &m) {
        if (m.type == 54501) {
            pipe->receiveSdkDatagram(m.type, m.session, m.text);
            return;
        }
        const KVPlayNotice n = kvReadPlayNotice(m.type, m.text);
        KVMeetingPlayer *tile = bySession.value(n.nSession);
        if (!tile)
            return;
        panelReceives(tile, m.type, m.session, m.text);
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
        kvfake::Reset();
        fresh();
        start = orxbench::ThreadCpu();
        for (const Message &m : messages)
            routed(m);
        const double peer = orxbench::ThreadCpu() - start;
        perMessage.Add(ours, peer);
    }
    perMessage.Report(state, "ns_per_msg", double(messages.size()) * double(state.iterations()), 1e9);
    state.counters["messages"] = double(messages.size());
    tiles.clear();
}
BENCHMARK(BM_PanelTraffic)->Arg(1)->Arg(9)->Arg(16)->Arg(25)->Iterations(60)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
