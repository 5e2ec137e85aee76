// The search panel's lists beside plain Qt models given the same answers, in one process, warmed
// by the benchmark's own first iterations:
// - 10,000 hearings scrolled from the top to the bottom of a meeting list 900 px high (pages of
//   10): each page asked when the scroll bar reaches its end and answered; beside a
//   QStandardItemModel that asks the same pages through canFetchMore/fetchMore. Both post their
//   requests alike (to a closed port) and get the answers as canned replies of those requests.
//   Counters: requests and rows of each side, and meetings listed twice (must be 0).
// - 5,000 listed users receiving 1,000 status notices 54035, beside a QStandardItemModel updated
//   through a hash from the user key to its item.
// Goals: a page at most 1.5x the peer's; a notice at most 1.5x the peer's.
#include "bench/Jurisline/bench_jurisline_app.h"
#include "bench/Jurisline/bench_jurisline_replies.h"
#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/KVMeetingInterface.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/UI/directory/KVContactListView.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/meetings/KVMeetingListView.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollBar>
#include <QSet>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using kvbench::CannedReply;
using kvbench::nextSession;

// 1,000 full pages. The page size must divide this number, as the page texts and the peer's page
// arithmetic both count in whole pages.
constexpr int kHearings = 10000;
constexpr int kPageSize = 10;
constexpr int kUsers = 5000;
constexpr int kNotices = 1000;

// The using lines make the model's reply slot and notice slot public, so the benchmark can call
// them directly, without the cost of a call by name.
struct OpenContacts : KVContactListModel {
    using KVCheckableListModel::finished;
    using KVCheckableListModel::userStatusChanged;
};

// The answer of page p (from 1) of the hearings.
const std::vector<QByteArray> &pages()
{
    static const std::vector<QByteArray> texts = [] {
        std::vector<QByteArray> out;
        // Page p is stored at index p - 1: page 1 holds hearings 0 to 9, page 1000 holds 9990 to
        // 9999. Ids do not repeat across pages, so a repeated id in a list means a page was taken
        // twice.
        for (int first = 0; first < kHearings; first += kPageSize) {
            QJsonArray list;
            for (int i = first; i < first + kPageSize; ++i)
                list.append(QJsonObject{{"nMeetingID", 100000 + i},
                                        {"strMeetingName", QStringLiteral("Hearing %1").arg(i)},
                                        {"strStartTime", "2026-12-16 09:00:00"},
                                        {"nStatus", i % 7 ? 4 : 1}});
            out.push_back(QJsonDocument(QJsonObject{{"nResultCode", 0},
                                                    {"strDomainCode", "court"},
                                                    {"nTotalSize", kHearings},
                                                    {"lstMeetingInfo", list}})
                              .toJson(QJsonDocument::Compact));
        }
        return out;
    }();
    return texts;
}

void logIn()
{
    kvbench::logInWithoutServer(QStringLiteral("user1"), QStringLiteral("User 1"));
    // Set after the login helper, which clears the user's record first. It points at the same
    // closed port, so the posted requests get no real answer.
    KVMineInfo::instance()->strQelHttpUrl = QStringLiteral("http://127.0.0.1:9");
}

// Counts the rows whose id an earlier row already had: an id listed three times adds 2. The role
// differs because each side keeps its record under its own.
int duplicates(const QAbstractItemModel &model, int role)
{
    QSet<QString> seen;
    int twice = 0;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QVariant v = model.index(r, 0).data(role);
        const QString id = v.canConvert<KVMeetingInfo>() ? v.value<KVMeetingInfo>().strMeetingID : v.toString();
        // The test must come before the insert, or each row would find itself and count as a
        // repeat.
        twice += seen.contains(id);
        seen.insert(id);
    }
    return twice;
}

// ---- the peer: pages through fetchMore ----

class PagedMeetings : public QStandardItemModel {
public:
    PagedMeetings() { makeAccessible(); }
    int requests = 0;

    bool canFetchMore(const QModelIndex &parent) const override
    {
        // Only the root has pages, and one request may be open at a time. At 10,000 rows this
        // turns false, which ends the benchmark's loop.
        return !parent.isValid() && !m_pending && rowCount() < kHearings;
    }
    void fetchMore(const QModelIndex &parent) override
    {
        if (!canFetchMore(parent))
            return;
        KVMeetingListRequest request;
        request.nRequestSession = nextSession();
        // The next page follows from the rows held: 0 rows ask for page 1, 10 rows for page 2,
        // 9,990 rows for page 1000. This holds while pages arrive whole and in order.
        request.nPage = quint16(rowCount() / kPageSize + 1);
        request.nSize = kPageSize;
        // Really posted, so the peer bears the cost of a request as the meeting list does. Nothing
        // is connected to the manager's finished signal, so its failure changes nothing here.
        kvPostListRequest(&m_network, request, KVMeetingListRequest::listUrl());
        ++requests;
        // Must be set before answer(), which clears it within the same call. In the other order it
        // would stay true and canFetchMore() would refuse from then on.
        m_pending = true;
        answer(pages()[request.nPage - 1]);
    }

private:
    void answer(const QByteArray &text)
    {
        m_pending = false;
        KVMeetingListResponse response;
        response.parse(text);
        QList<QStandardItem *> items;
        for (const KVMeetingInfo &meeting : qAsConst(response.lstMeetingInfo)) {
            auto *item = new QStandardItem;
            item->setData(QVariant::fromValue(meeting), Qt::UserRole);
            items.append(item);
        }
        for (QStandardItem *item : qAsConst(items))
            appendRow(item);
    }
    // Marks the manager as accessible whatever Qt thinks of the machine's network, so requests are
    // posted and not refused at once. The macros silence the deprecation warning for this one
    // call.
    void makeAccessible()
    {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        m_network.setNetworkAccessible(QNetworkAccessManager::Accessible);
        QT_WARNING_POP
    }

    QNetworkAccessManager m_network;
    bool m_pending = false;
};

// ---- hearings ----

void BM_MeetingListScroll(benchmark::State &state)
{
    logIn();
    // Builds the texts now, so their cost does not fall into the first timed iteration.
    pages();
    KVMeetingListView view;
    view.resize(340, 900);
    // Shown and given its events, so that the view has its size and scroll bar before the first
    // page comes.
    view.show();
    QCoreApplication::processEvents();
    KVMeetingListModel *model = view.meetingModel();
    QScrollBar *bar = view.verticalScrollBar();
    int requests = 0;
    // Adds 1 for each request sent and 0 for other load states. It is set back in each iteration,
    // so the counter reports the last one alone.
    QObject::connect(model, &KVMeetingListModel::loadStatusChanged, [&](int s) { requests += s == KV_LOAD_SENT; });
    for (auto _ : state) {
        // Emptying the list of the previous iteration is not part of a page's cost, so the clock
        // stands still.
        state.PauseTiming();
        model->clear();
        QCoreApplication::processEvents();
        requests = 0;
        state.ResumeTiming();
        // The first page as the view's reload asks it, then one a scroll to the end.
        int session = nextSession();
        view.reload();
        int page = 1;
        for (;;) {
            // The reply slot is the model's own; its manager would call it so.
            QNetworkReply *reply = new CannedReply(KVMeetingListRequest::listUrl(), session, pages()[page - 1]);
            QMetaObject::invokeMethod(model, "finished", Qt::DirectConnection, Q_ARG(QNetworkReply *, reply));
            // Tested before the next scroll, so a list that takes each page once is done after
            // 1,000 answers and 999 scrolls.
            if (model->rowCount() >= kHearings)
                break;
            session = nextSession();
            // Back to 0 first, because setValue signals only a change. If the bar's range is still
            // empty neither setValue signals, and the direct call alone reports the end. One page
            // may thus be reported twice, and the requests counter shows whether the view asked
            // for it once.
            bar->setValue(0);
            view.verticalScrollChanged(bar->maximum());
            bar->setValue(bar->maximum());
            ++page;
        }
    }
    state.counters["requests"] = requests;
    state.counters["rows"] = model->rowCount();
    state.counters["twice"] = duplicates(*model, KV_ROLE_RECORD);
    // An inverted rate gives the time per page: 2 iterations taking 3 s are 2,000 pages, so 1.5 ms
    // each. This is the figure to hold against the peer's.
    state.counters["page"] = benchmark::Counter(double(state.iterations()) * (kHearings / kPageSize),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    QCoreApplication::processEvents();
}

void BM_FetchMoreScroll(benchmark::State &state)
{
    logIn();
    pages();
    std::unique_ptr<PagedMeetings> peer;
    for (auto _ : state) {
        state.PauseTiming();
        // A new peer for each iteration. Replacing the old one deletes its 10,000 items, which is
        // why the clock is stopped.
        peer.reset(new PagedMeetings);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        // Drives the model with the pair of calls an item view uses, but without a view, so no
        // layout or painting is in the peer's time.
        while (peer->canFetchMore(QModelIndex()))
            peer->fetchMore(QModelIndex());
    }
    state.counters["requests"] = peer->requests;
    state.counters["rows"] = peer->rowCount();
    state.counters["twice"] = duplicates(*peer, Qt::UserRole);
    state.counters["page"] = benchmark::Counter(double(state.iterations()) * (kHearings / kPageSize),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    peer.reset();
    QCoreApplication::processEvents();
}

// ---- status notices ----

std::vector<QByteArray> notices()
{
    std::vector<QByteArray> out;
    // The same seed on each call, so both notice benchmarks replay the same 1,000 notices in the
    // same order.
    std::mt19937 random(7);
    for (int k = 0; k < kNotices; ++k) {
        // Always one of the listed users, 0 to 4999, so each notice finds a row. The name sent is
        // the one listed, which leaves the status as the part that can change.
        const int i = int(random() % unsigned(kUsers));
        out.push_back(QJsonDocument(QJsonObject{{"strUserDomainCode", "court"},
                                                {"strUserID", QStringLiteral("user%1").arg(i)},
                                                {"strUserName", QStringLiteral("User %1").arg(i)},
                                                {"nOnline", k % 2}})
                          .toJson(QJsonDocument::Compact));
    }
    return out;
}

void BM_ContactListNotice(benchmark::State &state)
{
    logIn();
    OpenContacts model;
    const int session = nextSession();
    model.reload();
    // Fills the list at once with all 5,000 users as the answer to the reload just made; the loop
    // then measures notices alone.
    model.finished(new CannedReply(KVRequestUrl::userList(), session, kvbench::userListText(0, kUsers)));
    const std::vector<QByteArray> texts = notices();
    size_t k = 0;
    for (auto _ : state) {
        // Read as the dispatch centre reads it for its subscribers.
        model.userStatusChanged(KVUserStatusNotify(texts[k]));
        k = (k + 1) % texts.size();
    }
    state.counters["rows"] = model.rowCount();
    QCoreApplication::processEvents();
}

void BM_HashedItemsNotice(benchmark::State &state)
{
    // Owns the items; the hash beside it only points to them, and no row is removed while it is in
    // use.
    QStandardItemModel peer;
    QHash<KVKey, QStandardItem *> items;
    KVUserListResponse response;
    response.parse(kvbench::userListText(0, kUsers));
    for (const KVUserInfo &user : qAsConst(response.userList)) {
        auto *item = new QStandardItem(user.strUserName);
        item->setData(QVariant::fromValue(user), Qt::UserRole);
        items.insert(user.key(), item);
        peer.appendRow(item);
    }
    const std::vector<QByteArray> texts = notices();
    size_t k = 0;
    for (auto _ : state) {
        const KVUserStatusNotify notify(texts[k]);
        if (QStandardItem *item = items.value(KVKey(notify.strUserDomainCode, notify.strUserID))) {
            // A QVariant hands out a copy of the record, so the changed copy has to be stored
            // back. That is also what makes the model signal the change.
            KVUserInfo user = item->data(Qt::UserRole).value<KVUserInfo>();
            user.strUserName = notify.strUserName;
            user.nStatus = notify.nStatus;
            item->setData(QVariant::fromValue(user), Qt::UserRole);
        }
        k = (k + 1) % texts.size();
    }
    state.counters["rows"] = peer.rowCount();
}

} // namespace

// Each list is followed by its peer, in the same unit, so the two figures to compare stand
// together.
BENCHMARK(BM_MeetingListScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchMoreScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactListNotice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HashedItemsNotice)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    kvbench::App("bench_jurisline_search", kvbench::Display::Offscreen, false);
    qRegisterMetaType<QNetworkReply *>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Each benchmark has destroyed its own view or model by now, so no widget is left to remove
    // before the end.
    benchmark::Shutdown();
    return 0;
}
