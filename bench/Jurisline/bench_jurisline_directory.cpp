// The two user lists of the contact picker beside a two-level QStandardItemModel under a
// filtering QSortFilterProxyModel given the same answers, in one process, warmed by the
// benchmark's own first iterations:
// - Contacts: the answer of 10,000 users (generated pinyin) read and filed into letter sections,
//   then the online filter switched; and one status notice 54035 at 1,000 and at 10,000 users
//   with the online filter on (1,000 notices taking users on and off line, in turn).
// - Organization: 300 departments (a third of them nested) and their 300 user lists of 50 users
//   answered out of order.
// Both sides read the same answer texts with the same readers (the list's request posting is
// its own). The answers reach a list model as the replies of its own requests would: canned
// replies carrying the request's session, handed to its reply slot. Goals: load and filter at
// most 1.5x the proxy; a notice at most 1.5x the proxy's, and at 10,000 users at most 1.5x its
// time at 1,000.
#include "bench/Jurisline/bench_jurisline_app.h"
#include "bench/Jurisline/bench_jurisline_replies.h"
#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/UI/directory/KVContactItemView.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/directory/KVOrganizationItemView.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using kvbench::CannedReply;
using kvbench::nextSession;
using kvbench::userJson;
using kvbench::userListText;

constexpr int kStatusRole = Qt::UserRole + 2;
constexpr int kDepartments = 300;
constexpr int kUsersPerDepartment = 50;
constexpr int kNotices = 1000;

// The lists with their reply and notice slots open to the benchmark, which hands them what
// their network access manager and the dispatch centre would.
struct OpenContacts : KVContactItemModel {
    using KVPickerTreeModel::finished;
    using KVPickerTreeModel::userStatusChanged;
};
struct OpenOrganization : KVOrganizationItemModel {
    using KVPickerTreeModel::finished;
};

// Hands the answer to the model's reply slot as the reply of the request with that session.
template <typename Model>
void answer(Model *model, const QUrl &url, int session, const QByteArray &body)
{
    model->finished(new CannedReply(url, session, body));
}

// kNotices notices over the first n users: each takes a user on line or off in turn.
std::vector<QByteArray> noticesOver(int n)
{
    std::vector<QByteArray> out;
    std::mt19937 random(7);
    for (int k = 0; k < kNotices; ++k) {
        const int i = int(random() % unsigned(n));
        out.push_back(QJsonDocument(QJsonObject{{"strUserDomainCode", "court"},
                                                {"strUserID", QStringLiteral("user%1").arg(i)},
                                                {"strUserName", QStringLiteral("User %1").arg(i)},
                                                {"nOnline", k % 2}})
                          .toJson(QJsonDocument::Compact));
    }
    return out;
}

// ---- the peer ----

// Sections or departments on top, users below; the filter hides offline users.
class OnlineFilter : public QSortFilterProxyModel {
public:
    bool onlineOnly = false;
    void setOnlineOnly(bool on)
    {
        onlineOnly = on;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        if (!parent.isValid() || !onlineOnly)
            return true;
        return sourceModel()->index(row, 0, parent).data(kStatusRole).toInt() > 0;
    }
};

QStandardItem *userItem(const KVUserInfo &user)
{
    auto *item = new QStandardItem(user.strUserName);
    item->setData(user.nStatus, kStatusRole);
    item->setCheckable(true);
    return item;
}

struct ProxyContacts {
    QStandardItemModel source;
    OnlineFilter proxy;
    QHash<KVKey, QStandardItem *> items;
    ProxyContacts() { proxy.setSourceModel(&source); }

    void load(const QByteArray &text)
    {
        KVUserListResponse response;
        response.parse(text);
        source.clear();
        items.clear();
        QMap<QChar, QList<QStandardItem *>> sections;
        for (const KVUserInfo &user : qAsConst(response.userList)) {
            QStandardItem *item = userItem(user);
            items.insert(user.key(), item);
            sections[KVContactItemModel::sectionOf(user)].append(item);
        }
        QList<QChar> letters = sections.keys();
        std::stable_sort(letters.begin(), letters.end(), &KVContactItemModel::sectionLessThan);
        for (const QChar letter : qAsConst(letters)) {
            auto *section = new QStandardItem(QString(letter));
            section->appendRows(sections.value(letter));
            source.appendRow(section);
        }
    }

    void notice(const QByteArray &text)
    {
        const KVUserStatusNotify notify(text);
        if (QStandardItem *item = items.value(KVKey(notify.strUserDomainCode, notify.strUserID))) {
            item->setText(notify.strUserName);
            item->setData(notify.nStatus, kStatusRole);
        }
    }
};

// ---- Contacts ----

void BM_ContactsLoadAndFilter(benchmark::State &state)
{
    kvbench::logInWithoutServer(QStringLiteral("user1"), QStringLiteral("User 1"));
    const int n = int(state.range(0));
    const QByteArray text = userListText(0, n);
    OpenContacts model;
    bool online = false;
    for (auto _ : state) {
        const int session = nextSession();
        model.reload();
        answer(&model, KVRequestUrl::userList(), session, text);
        online = !online;
        model.setFilterOnline(online);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["sections"] = model.rowCount();
    QCoreApplication::processEvents();
}

void BM_ProxyContactsLoadAndFilter(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QByteArray text = userListText(0, n);
    ProxyContacts peer;
    bool online = false;
    for (auto _ : state) {
        peer.load(text);
        online = !online;
        peer.proxy.setOnlineOnly(online);
    }
    state.counters["sections"] = peer.proxy.rowCount();
}

void BM_ContactsNotice(benchmark::State &state)
{
    kvbench::logInWithoutServer(QStringLiteral("user1"), QStringLiteral("User 1"));
    const int n = int(state.range(0));
    OpenContacts model;
    const int session = nextSession();
    model.reload();
    answer(&model, KVRequestUrl::userList(), session, userListText(0, n));
    model.setFilterOnline(true);
    const std::vector<QByteArray> notices = noticesOver(n);
    size_t k = 0;
    for (auto _ : state) {
        // Read as the dispatch centre reads it for its subscribers.
        model.userStatusChanged(KVUserStatusNotify(notices[k]));
        k = (k + 1) % notices.size();
    }
    QCoreApplication::processEvents();
}

void BM_ProxyContactsNotice(benchmark::State &state)
{
    const int n = int(state.range(0));
    ProxyContacts peer;
    peer.load(userListText(0, n));
    peer.proxy.setOnlineOnly(true);
    const std::vector<QByteArray> notices = noticesOver(n);
    size_t k = 0;
    for (auto _ : state) {
        peer.notice(notices[k]);
        k = (k + 1) % notices.size();
    }
}

// ---- Organization ----

struct OrganizationScript {
    QByteArray departments;
    // The user lists in the order the model asks for them (departments by key), and the order
    // in which they are answered.
    std::vector<QByteArray> users;
    std::vector<int> departmentIds;
    std::vector<size_t> answerOrder;
};

const OrganizationScript &organizationScript()
{
    static const OrganizationScript script = [] {
        OrganizationScript s;
        QJsonArray departments;
        QStringList ids;
        for (int d = 0; d < kDepartments; ++d) {
            const int id = 1000 + d;
            departments.append(QJsonObject{{"nDepID", id},
                                           {"nParentID", d % 3 == 2 ? 1000 + d / 3 : 0},
                                           {"strName", QStringLiteral("Department %1").arg(id)}});
            ids << QString::number(id);
        }
        s.departments = QJsonDocument(QJsonObject{{"nResultCode", 0}, {"departmentInfoList", departments}})
                            .toJson(QJsonDocument::Compact);
        ids.sort();
        for (int k = 0; k < ids.size(); ++k) {
            const int id = ids.at(k).toInt();
            s.departmentIds.push_back(id);
            s.users.push_back(userListText((id - 1000) * kUsersPerDepartment, kUsersPerDepartment));
            s.answerOrder.push_back(size_t(k));
        }
        std::shuffle(s.answerOrder.begin(), s.answerOrder.end(), std::mt19937(11));
        return s;
    }();
    return script;
}

void BM_OrganizationLoad(benchmark::State &state)
{
    kvbench::logInWithoutServer(QStringLiteral("user1"), QStringLiteral("User 1"));
    const OrganizationScript &script = organizationScript();
    OpenOrganization model;
    for (auto _ : state) {
        const int session = nextSession();
        model.reload();
        answer(&model, KVRequestUrl::departmentInfo(), session, script.departments);
        for (const size_t k : script.answerOrder)
            answer(&model, KVRequestUrl::userList(), session + 1 + int(k), script.users[k]);
        // Outside the time: the posted requests fail and are dropped, the kept log lines go.
        state.PauseTiming();
        QCoreApplication::processEvents();
        kvfake::Reset();
        state.ResumeTiming();
    }
    state.counters["top"] = model.rowCount();
    QCoreApplication::processEvents();
}

void BM_ProxyOrganizationLoad(benchmark::State &state)
{
    const OrganizationScript &script = organizationScript();
    QStandardItemModel source;
    OnlineFilter proxy;
    proxy.setSourceModel(&source);
    for (auto _ : state) {
        source.clear();
        KVDepartmentListResponse departments;
        departments.strDomainCode = QStringLiteral("court");
        departments.parse(script.departments);
        QHash<QString, QStandardItem *> items;
        for (const KVDepartmentInfo &department : qAsConst(departments.departments)) {
            auto *item = new QStandardItem(department.strName);
            item->setCheckable(true);
            item->setAutoTristate(true);
            items.insert(department.strDepID, item);
            source.appendRow(item);
        }
        for (const size_t k : script.answerOrder) {
            KVUserListResponse users;
            users.parse(script.users[k]);
            QList<QStandardItem *> rows;
            for (const KVUserInfo &user : qAsConst(users.userList))
                rows.append(userItem(user));
            items.value(QString::number(script.departmentIds[k]))->appendRows(rows);
        }
    }
    state.counters["top"] = proxy.rowCount();
}

} // namespace

BENCHMARK(BM_ContactsLoadAndFilter)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProxyContactsLoadAndFilter)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsNotice)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProxyContactsNotice)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrganizationLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProxyOrganizationLoad)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    kvbench::App("bench_jurisline_directory", kvbench::Display::Offscreen, false);
    qRegisterMetaType<QNetworkReply *>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
