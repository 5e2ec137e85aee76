// A three-hour hearing's transcript in the meeting window: sentences of 10 speakers fed as kind
// 1, 3 and 2 results through the speech manager's signal into a window whose transcript already
// holds 50, 1,000 or 5,000 rows, beside a bare list of the same line widgets updated through a
// kept row per speaker, styled alike. Time per sentence (3 results). Goals: at 5,000 rows within
// 1.5 times the peer's, and at most twice the window's own time at 50 rows.
#include "Jurisline/KVStartup.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "Jurisline/UI/meeting/KVSpeechTranscriberWidget.h"
#include "Jurisline/UI/meeting/KVTranscriberListWidget.h"
#include "bench/Jurisline/bench_jurisline_app.h"
#include "ui_KVMeetingWidget.h"

#include <QHash>
#include <QListWidget>
#include <QListWidgetItem>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kSpeakers = 10;
constexpr int kTimedSentences = 100;

QString words(int sentence, int part)
{
    static const char *const pool[] = {"the", "court", "witness", "please", "state", "record", "objection",
                                       "sustained", "counsel", "evidence", "hearing", "session"};
    QString s;
    for (int i = 0; i < 6 + part * 6; ++i)
        s += QLatin1String(pool[(sentence * 7 + i) % 12]) + QLatin1Char(' ');
    return s.trimmed();
}

// Hearing 4401 with the speakers on the calling list (not of device type 1: the broadcast finds
// no receivers and sends nothing).
std::vector<KVUserInfo> hearing()
{
    KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
    KVMeetingCenter *centre = KVMeetingCenter::instance();
    KVMeetingInfo &m = centre->meetingInfo();
    m.clear();
    m.strDomainCode = QStringLiteral("D1");
    m.strMeetingID = QStringLiteral("4401");
    m.strMainUserID = QStringLiteral("me");
    m.strMainUserDomainCode = QStringLiteral("D1");
    m.lstJoinUser = {centre->selfUser()};
    centre->setServiceCode(QStringLiteral("S9"));
    std::vector<KVUserInfo> speakers(kSpeakers);
    KVUserList calling;
    for (int i = 0; i < kSpeakers; ++i) {
        KVUserInfo &u = speakers[size_t(i)];
        u.strUserID = QStringLiteral("u%1").arg(i);
        u.strDomainCode = QStringLiteral("D1");
        u.strUserName = QStringLiteral("Speaker %1").arg(i);
        u.strServiceRoleName = QStringLiteral("Counsel");
        calling << u;
    }
    centre->setCallingUsers(calling);
    return speakers;
}

void feedSentence(KVSpeechTranscriberManager *speech, KVUserInfo *speaker, int sentence)
{
    static const int kinds[] = {1, 3, 2};
    for (int part = 0; part < 3; ++part) {
        SPEECH_TRANSCRIBER_RESULT_S result;
        result.nIndex = sentence;
        result.nType = kinds[part];
        result.strMsg = part == 0 ? QString() : words(sentence, part);
        emit speech->sigAppendSpeechTranscriber(speaker, result);
    }
}

void BM_MeetingTranscript(benchmark::State &state)
{
    const int rows = int(state.range(0));
    std::vector<KVUserInfo> speakers = hearing();
    auto *window = new KVMeetingWidget(nullptr, false);
    window->checkTimer()->stop();
    KVSpeechTranscriberManager *speech = KVSpeechTranscriberManager::instance();
    int sentence = 0;
    for (; sentence < rows; ++sentence)
        feedSentence(speech, &speakers[size_t(sentence % kSpeakers)], sentence);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        feedSentence(speech, &speakers[size_t(sentence % kSpeakers)], sentence);
        ++sentence;
    }
    state.counters["rows"] = window->form()->listWidget->count();
    state.SetItemsProcessed(state.iterations() * 3);
    delete window;
    QCoreApplication::processEvents();
}

// The same line widgets in a bare list widget, each speaker's row kept in a hash.
struct PeerList {
    QListWidget list;
    QHash<int, KVSpeechTranscriberWidget *> lastRow;

    void feed(const KVUserInfo &u, int speaker, int sentence)
    {
        const int width = list.width();
        auto *line = new KVSpeechTranscriberWidget(u.strHeaderImagePath, u.strUserName, u.strServiceRoleName,
                                                   QString(), width, sentence, nullptr, true);
        auto *item = new QListWidgetItem;
        item->setFlags(Qt::NoItemFlags);
        line->setText(QString());
        item->setSizeHint(line->updateLayout(width));
        list.addItem(item);
        list.setItemWidget(item, line);
        lastRow.insert(speaker, line);
        list.scrollToBottom();
        for (int part = 1; part < 3; ++part) {
            KVSpeechTranscriberWidget *row = lastRow.value(speaker);
            row->setText(words(sentence, part));
            row->m_nIndex = sentence;
            item->setSizeHint(row->updateLayout(width));
            row->update();
            list.scrollToBottom();
        }
    }
};

void BM_PeerList(benchmark::State &state)
{
    const int rows = int(state.range(0));
    std::vector<KVUserInfo> speakers = hearing();
    // As wide and high as the window's transcript, with its look.
    auto *window = new KVMeetingWidget(nullptr, false);
    const QSize size = window->form()->listWidget->size();
    const QString look = window->form()->listWidget->styleSheet();
    delete window;
    PeerList peer;
    peer.list.setStyleSheet(look);
    peer.list.resize(size);
    peer.list.show();
    int sentence = 0;
    for (; sentence < rows; ++sentence)
        peer.feed(speakers[size_t(sentence % kSpeakers)], sentence % kSpeakers, sentence);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        peer.feed(speakers[size_t(sentence % kSpeakers)], sentence % kSpeakers, sentence);
        ++sentence;
    }
    state.counters["rows"] = peer.list.count();
    state.SetItemsProcessed(state.iterations() * 3);
}

} // namespace

// The peer first: the window's run at 5,000 rows is the long one.
BENCHMARK(BM_PeerList)->Arg(50)->Arg(1000)->Arg(5000)->Iterations(kTimedSentences)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeetingTranscript)->Arg(50)->Arg(1000)->Arg(5000)->Iterations(kTimedSentences)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    kvbench::App("bench_jurisline_meetingspeech", kvbench::Display::Offscreen, false);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    kvSetApplicationFont();
    benchmark::Initialize(&argc, argv);
    // Warm: the fonts, the style and the first window's resources.
    {
        std::vector<KVUserInfo> speakers = hearing();
        auto *window = new KVMeetingWidget(nullptr, false);
        for (int i = 0; i < 20; ++i)
            feedSentence(KVSpeechTranscriberManager::instance(), &speakers[size_t(i % kSpeakers)], i);
        delete window;
        QCoreApplication::processEvents();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
