// The hearing's chat. Receiving: 10,000 chat lines spread over 1,000 stored sessions through
// KVChatSessionManager::transPipeMsgReceived (session check, message row, signals), beside a
// prepared-statement insert loop of the same message rows through QSQLITE on the same file, the
// lower bound of any store (goal: at most twice it). Layout: a bubble's setText of 100, 1,000 and
// 10,000 characters at the panel's 340 px, beside QTextLayout with WrapAtWordBoundaryOrAnywhere
// on the same text, width and font (goal: at most three times it, growing linearly). Alternating
// rounds in one run.
#include "Jurisline/Model/KVChatWidgetInfo.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSoundTone.h"
#include "Jurisline/UI/chat/KVChatBullble.h"
#include "bench/Jurisline/bench_jurisline_app.h"
#include "bench/bench_pair.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const int kSessions = 1000;
const int kMessages = 10000;

class SilentTone : public KVSoundTone {
public:
    void start() override {}
    void stop() override {}
};

// The per-user store of a fresh home folder (in memory-backed /dev/shm when there is one) with
// 1,000 group sessions of three members.
bool prepareStore()
{
    static QTemporaryDir home(QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm/chatbench-XXXXXX")
                                                                                 : QDir::tempPath() + QStringLiteral("/chatbench-XXXXXX"));
    static bool ready = [] {
        qputenv("HOME", home.path().toUtf8());
        kvSetSoundToneMaker([](const QString &) { return std::unique_ptr<KVSoundTone>(new SilentTone); });
        KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
        if (!KVLocalDatabase::createUserDatabase())
            return false;
        QSqlDatabase db = QSqlDatabase::database(KVLocalDatabase::userDatabasePath());
        db.transaction();
        for (int s = 0; s < kSessions; ++s) {
            KVChatSessionInfo session;
            session.strSessionID = QStringLiteral("D1-%1").arg(5000 + s);
            session.strSubject = QStringLiteral("Hearing %1").arg(s);
            session.nGroupType = kKVChatGroup;
            session.strGroupDomainCode = QStringLiteral("D1");
            session.strGroupID = QString::number(5000 + s);
            for (const char *id : {"me", "judge", "clerk"})
                session.userList.append(KVUserInfo(KVKey(QStringLiteral("D1"), QString::fromLatin1(id))));
            KVLocalDatabase::insertChatSession(session);
        }
        db.commit();
        return true;
    }();
    return ready;
}

KVUserCommonMsgReq line(int i)
{
    KVUserCommonMsgReq msg;
    const int s = i % kSessions;
    msg.type = kKVChatTextType;
    msg.strSenderDomainCode = QStringLiteral("D1");
    msg.strSenderUserID = QStringLiteral("judge");
    msg.fromUserDomain = msg.strSenderDomainCode;
    msg.fromUserId = msg.strSenderUserID;
    msg.fromUserName = QStringLiteral("Judge");
    msg.content = QStringLiteral("Line %1 of the hearing, for the record.").arg(i);
    msg.sessionID = QStringLiteral("D1-%1").arg(5000 + s);
    msg.sessionName = QStringLiteral("Hearing %1").arg(s);
    msg.groupType = kKVChatGroup;
    msg.groupDomainCode = QStringLiteral("D1");
    msg.groupID = QString::number(5000 + s);
    for (const char *id : {"me", "judge", "clerk"}) {
        KVSessionUser user;
        user.strUserDomainCode = QStringLiteral("D1");
        user.strUserID = QString::fromLatin1(id);
        msg.sessionUserList.append(user);
    }
    return msg;
}

// The peer: the same message rows with one prepared statement.
void bareInserts(const QList<KVUserCommonMsgReq> &lines)
{
    QSqlQuery q(QSqlDatabase::database(KVLocalDatabase::userDatabasePath()));
    q.prepare(QStringLiteral("INSERT INTO T_CHAT_CONTENT (nType, receiveDateTime, strFromUserDomain, strFromUserID, "
                             "strFromUserName, strContent, strSessionID) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (const KVUserCommonMsgReq &msg : lines) {
        q.addBindValue(msg.type);
        q.addBindValue(QDateTime::currentDateTime());
        q.addBindValue(msg.strSenderDomainCode);
        q.addBindValue(msg.strSenderUserID);
        q.addBindValue(msg.fromUserName);
        q.addBindValue(msg.content.toUtf8());
        q.addBindValue(msg.sessionID);
        q.exec();
    }
}

void BM_ChatReceive(benchmark::State &state)
{
    kvbench::App("bench_jurisline_chat", kvbench::Display::Offscreen, false);
    if (!prepareStore()) {
        state.SkipWithError("the store cannot be made");
        return;
    }
    QList<KVUserCommonMsgReq> lines;
    for (int i = 0; i < kMessages; ++i)
        lines.append(line(i));
    KVChatSessionManager *manager = KVChatSessionManager::instance();
    orxbench::CPair pair;
    for (auto _ : state) {
        double t0 = orxbench::Now();
        for (const KVUserCommonMsgReq &msg : lines)
            manager->transPipeMsgReceived(msg);
        const double ours = orxbench::Now() - t0;
        t0 = orxbench::Now();
        bareInserts(lines);
        const double peer = orxbench::Now() - t0;
        pair.Add(ours, peer);
    }
    pair.Report(state, "us_per_message", double(state.iterations()) * kMessages, 1e6);
}

// Words of 1 to 12 letters with now and then an unbroken run of 40 digits.
QString chatText(int chars)
{
    QString text;
    text.reserve(chars + 64);
    for (int i = 0; text.size() < chars; ++i) {
        if (i % 17 == 16)
            text += QStringLiteral("0123456789").repeated(4);
        else
            text += QString(QLatin1Char(char('a' + i % 26))).repeated(1 + i % 12);
        text += QLatin1Char(' ');
    }
    text.truncate(chars);
    return text;
}

void BM_BubbleLayout(benchmark::State &state)
{
    kvbench::App("bench_jurisline_chat", kvbench::Display::Offscreen, false);
    // Two texts in turn, so the label takes a new text every round as in the panel.
    const QString texts[2] = {chatText(int(state.range(0))), QLatin1Char('A') + chatText(int(state.range(0))).mid(1)};
    int round = 0;
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(14);
    KVChatBullble bubble(KVChatContentInfo(), 0, 340);
    bubble.setTextFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    orxbench::CPair pair;
    for (auto _ : state) {
        const QString &text = texts[round++ % 2];
        int width = 340;
        int height = 0;
        double t0 = orxbench::Now();
        bubble.setText(text, width, height);
        const double ours = orxbench::Now() - t0;
        t0 = orxbench::Now();
        QTextLayout layout(text, font);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(326);
            l.setPosition(QPointF(0, y));
            y += l.height();
        }
        layout.endLayout();
        const double peer = orxbench::Now() - t0;
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(height);
        pair.Add(ours, peer);
    }
    pair.Report(state, "us_per_layout", double(state.iterations()), 1e6);
}

} // namespace

BENCHMARK(BM_ChatReceive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BubbleLayout)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK_MAIN();
