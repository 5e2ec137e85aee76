// The contact picker with its four lists filled (5,000 users in Contacts and in 100 departments
// of Organization, 500 terminals, the 20 frequent contacts of the per-user store), the online
// filter on and check boxes shown, beside four QSortFilterProxyModels over QStandardItemModels
// fed the same records, each under a view as the picker's lists are, in one process, warmed by
// the benchmark's own first iterations:
// - one status notice 54035 (1,000 notices over users and terminals, taking them on and off
//   line in turn), the picker's through the dispatch centre's signal as the SDK hands it over;
// - select of 1,000 users, then their deselect, in turn.
// Goals: at most 1.5x the peer per notice and per select.
#include "bench/Jurisline/bench_jurisline_app.h"
#include "bench/Jurisline/bench_jurisline_replies.h"
#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/UI/directory/KVContactItemView.h"
#include "Jurisline/UI/directory/KVContactManagerWidget.h"
#include "Jurisline/UI/directory/KVContactTopListView.h"
#include "Jurisline/UI/directory/KVOrganizationItemView.h"
#include "Jurisline/UI/directory/KVTerminalListView.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "ui_KVContactManagerWidget.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QLoggingCategory>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

using kvbench::CannedReply;
using kvbench::nextSession;
using kvbench::userJson;
using kvbench::userListText;

// The peer's status role. Qt::UserRole + 1 is the default role of QStandardItem's data calls, so
// this one stays clear of it.
constexpr int kStatusRole = Qt::UserRole + 2;
constexpr int kUsers = 5000;
constexpr int kDepartments = 100;
// 5,000 / 100 = 50. The division must leave no remainder, or the last users would be in Contacts
// but in no department.
constexpr int kUsersPerDepartment = kUsers / kDepartments;
constexpr int kTerminals = 500;
constexpr int kFrequent = 20;
constexpr int kNotices = 1000;
constexpr int kSelected = 1000;
const QString kDomain = QStringLiteral("court");

QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// The answers every list is given, in the order its requests go out.
struct Script {
    QByteArray contacts;
    QByteArray departments;
    std::vector<QByteArray> departmentUsers; // by department key, as the model asks
    QByteArray terminals;
    std::vector<QByteArray> frequent; // user0 .. user19, most frequent first
    std::vector<QByteArray> notices;
    KVKeyList selected;
};

// Built on the first call and kept until exit, so the picker and the peer are fed the same bytes
// and the notices and keys keep one order.
const Script &script()
{
    static const Script s = [] {
        Script out;
        out.contacts = userListText(0, kUsers);
        QJsonArray departments;
        for (int d = 0; d < kDepartments; ++d) {
            const int id = 1000 + d;
            // Each third department hangs under an earlier one: d = 2 under 1000, d = 5 under
            // 1001, d = 8 under 1002, which is itself a child of 1000. As d / 3 is below d, a
            // parent comes before its children and no cycle can arise.
            departments.append(QJsonObject{{"nDepID", id},
                                           {"nParentID", d % 3 == 2 ? 1000 + d / 3 : 0},
                                           {"strName", QStringLiteral("Department %1").arg(id)}});
            // Four-digit ids: their order as keys is their number's.
            out.departmentUsers.push_back(userListText(d * kUsersPerDepartment, kUsersPerDepartment));
        }
        out.departments = compact(QJsonObject{{"nResultCode", 0}, {"departmentInfoList", departments}});
        // Rooms 0, 3, 6 and so on start off line, 167 of the 500, so an online filter has rows to
        // hide before the first notice.
        QJsonArray terminals;
        for (int t = 0; t < kTerminals; ++t)
            terminals.append(QJsonObject{{"strDomainCode", kDomain},
                                         {"strClientID", QStringLiteral("room%1").arg(t)},
                                         {"strClientName", QStringLiteral("Court Room %1").arg(t)},
                                         {"strClientNamePinYin", QStringLiteral("tingshi%1").arg(t)},
                                         {"nStatus", t % 3 ? 1 : 0}});
        out.terminals = compact(QJsonObject{{"nResultCode", 0}, {"clientList", terminals}});
        // One answer per contact, a list holding one user, because the frequent contacts are asked
        // for one by one.
        for (int i = 0; i < kFrequent; ++i)
            out.frequent.push_back(compact(QJsonObject{{"nResultCode", 0}, {"userList", QJsonArray{userJson(i)}}}));
        // Every sixth notice is a terminal's; a few hit the frequent contacts.
        std::mt19937 random(7);
        // The fixed seed and the single draw per notice make the sequence the same in each run, so
        // results can be compared between runs.
        for (int k = 0; k < kNotices; ++k) {
            const bool terminal = k % 6 == 5;
            // At multiples of 50 the index is drawn below 20. Those k are even, while a terminal
            // needs k % 6 == 5, which is odd, so these 20 notices name users.
            const int i = k % 50 == 0 ? int(random() % kFrequent) : int(random() % (terminal ? kTerminals : kUsers));
            const QString id = terminal ? QStringLiteral("room%1").arg(i) : QStringLiteral("user%1").arg(i);
            out.notices.push_back(compact(QJsonObject{{"strUserDomainCode", kDomain},
                                                      {"strUserID", id},
                                                      {"strUserName", id.toUpper()},
                                                      {"nOnline", k % 2}}));
        }
        // Multiplied before divided: k * 5000 / 1000 gives user0, user5, user10 up to user4995.
        // That is ten users in each department, and four of the frequent contacts (0, 5, 10, 15).
        for (int k = 0; k < kSelected; ++k)
            out.selected.append(KVKey(kDomain, QStringLiteral("user%1").arg(k * kUsers / kSelected)));
        return out;
    }();
    return s;
}

// The logged-in user's frequency table holds user0 .. user19.
bool storeFrequentUsers()
{
    if (!KVLocalDatabase::createUserDatabase())
        return false;
    // The database path serves as the connection name. With false Qt returns the connection
    // without opening it, so the query relies on createUserDatabase having left it open.
    QSqlQuery query(QSqlDatabase::database(KVLocalDatabase::userDatabasePath(), false));
    // Emptied first, so that the table holds exactly the contacts for which there are answers.
    if (!query.exec(QStringLiteral("DELETE FROM T_USER_FREQUENCY")))
        return false;
    for (int i = 0; i < kFrequent; ++i) {
        query.prepare(QStringLiteral("INSERT INTO T_USER_FREQUENCY (strUserID, nFrequency) VALUES (?, ?)"));
        query.addBindValue(QStringLiteral("user%1").arg(i));
        // Counts run from 100 down to 81 with no ties, so an order by frequency is unambiguous and
        // equals the order of Script::frequent. A tie could pair an answer with another contact's
        // request.
        query.addBindValue(100 - i);
        if (!query.exec())
            return false;
    }
    return true;
}

// Hands the answer to the model's reply slot as the reply of the request with that session.
void answer(QObject *model, const QUrl &url, int session, const QByteArray &body)
{
    QNetworkReply *reply = new CannedReply(url, session, body);
    // Calling the slot by name reaches it whatever its access, and the direct connection runs it
    // before this line returns, so answers are taken strictly in the order they are given.
    QMetaObject::invokeMethod(model, "finished", Qt::DirectConnection, Q_ARG(QNetworkReply *, reply));
}

// Several passes, because an event handled in one pass may post another. Afterwards the fake SDK
// is reset, so nothing it gathered so far carries over.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    kvfake::Reset();
}

// Shared by both picker benchmarks, so the loading is paid once. It must be emptied before the
// application ends, as a widget cannot outlive it.
std::unique_ptr<KVContactManagerWidget> g_picker;

// The picker, its four lists loaded as the replies of their own requests.
KVContactManagerWidget &picker()
{
    if (g_picker)
        return *g_picker;
    // The login comes before the store, which belongs to the logged-in user, and the store is
    // filled before the widget that reads it is built.
    kvbench::logInWithoutServer(QStringLiteral("judge"), QStringLiteral("Judge"));
    if (!storeFrequentUsers())
        qFatal("bench_jurisline_picker: the per-user store could not be written");
    g_picker = std::make_unique<KVContactManagerWidget>();
    g_picker->setCheckable(true);
    // Work queued by the construction runs now. A request sent between nextSession() and a
    // reload() would take the number meant for the list.
    settle();
    const Script &s = script();
    Ui::KVContactManagerWidget *form = g_picker->form();

    // Drawn before the reload, because it seeds the counter from which the list's request takes
    // its session. The first call here seeds 1100000 and returns 1100001, and the answer must
    // carry that same number.
    int session = nextSession();
    form->contactItemView->reload();
    answer(form->contactItemView->contactModel(), KVRequestUrl::userList(), session, s.contacts);

    session = nextSession();
    form->organizationItemView->reload();
    answer(form->organizationItemView->organizationModel(), KVRequestUrl::departmentInfo(), session, s.departments);
    // The department answer has to come first: it makes the model ask for the users of each
    // department, under the numbers that follow. With departments at 1200001, the users of
    // department 1000 are answered at 1200002 and those of 1099 at 1200101. Seeds lie 100,000
    // apart, so these runs cannot meet the next list's.
    for (size_t k = 0; k < s.departmentUsers.size(); ++k)
        answer(form->organizationItemView->organizationModel(), KVRequestUrl::userList(), session + 1 + int(k),
               s.departmentUsers[k]);

    session = nextSession();
    form->terminalListView->reload();
    answer(form->terminalListView->terminalModel(), KVRequestUrl::conferenceClientList(), session, s.terminals);

    session = nextSession();
    form->topContactView->reload();
    // No leading request here: the first contact's answer takes the session itself, the twentieth
    // session + 19.
    for (size_t k = 0; k < s.frequent.size(); ++k)
        answer(form->topContactView->topModel(), KVRequestUrl::userInfo(), session + int(k), s.frequent[k]);
    settle();
    return *g_picker;
}

// ---- the peer ----

// Online records only; with tree, the top level (sections, departments) is always shown.
class OnlineFilter : public QSortFilterProxyModel {
public:
    explicit OnlineFilter(bool tree) : m_tree(tree) {}

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        // Sections and departments carry no status and would read as 0. Rejecting them would also
        // take their children out of the view, online or not.
        if (m_tree && !parent.isValid())
            return true;
        return sourceModel()->index(row, 0, parent).data(kStatusRole).toInt() > 0;
    }

private:
    bool m_tree;
};

// The item has no owner yet. The caller must put it into a model or under another item, which then
// deletes it.
QStandardItem *recordItem(const QString &name, int status)
{
    auto *item = new QStandardItem(name);
    item->setData(status, kStatusRole);
    item->setCheckable(true);
    return item;
}

// One list of the peer: records keyed to their items, the filter and a view over it.
struct PeerList {
    // Declared before the proxy and the view on purpose: members are destroyed in reverse, so the
    // view goes first, then the proxy, and neither is left pointing at a dead model.
    QStandardItemModel source;
    OnlineFilter proxy;
    std::unique_ptr<QAbstractItemView> view;
    // Plain pointers to items the source model owns. They stay valid because no row is removed
    // once the peer is filled.
    QHash<KVKey, QStandardItem *> items;

    explicit PeerList(bool tree) : proxy(tree)
    {
        proxy.setSourceModel(&source);
        // The cast gives both branches one type; QTreeView and QListView pointers have no common
        // type of their own.
        view.reset(tree ? static_cast<QAbstractItemView *>(new QTreeView) : new QListView);
        view->setModel(&proxy);
    }
    // Registers the item under the user's key but places it nowhere, since Contacts puts it under
    // a letter, Organization under a department and the frequent list at the top level.
    QStandardItem *add(const KVUserInfo &user)
    {
        QStandardItem *item = recordItem(user.strUserName, user.nStatus);
        items.insert(user.key(), item);
        return item;
    }
    void notice(const KVUserStatusNotify &notify)
    {
        // A key this list lacks yields null and is passed over, as room7 is in the user lists.
        if (QStandardItem *item = items.value(KVKey(notify.strUserDomainCode, notify.strUserID))) {
            item->setText(notify.strUserName);
            // A changed status makes the source signal, and the proxy then filters the row anew,
            // so the row appears or disappears within the timed call. Setting a value the item
            // already has signals nothing.
            item->setData(notify.nStatus, kStatusRole);
        }
    }
    void select(const KVKeyList &keys, bool checked)
    {
        for (const KVKey &key : keys) {
            if (QStandardItem *item = items.value(key))
                item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        }
    }
};

struct Peer {
    // True gives a tree whose top level the filter always keeps. The two flat lists pass false,
    // because there each top row is a record and must be filtered.
    PeerList contacts{true};
    PeerList organization{true};
    PeerList terminals{false};
    PeerList top{false};

    Peer()
    {
        // Read from the picker's own answers with the same response types, so that both sides hold
        // the same records.
        const Script &s = script();
        KVUserListResponse users;
        users.parse(s.contacts);
        QMap<QChar, QList<QStandardItem *>> sections;
        for (const KVUserInfo &user : qAsConst(users.userList))
            sections[KVContactItemModel::sectionOf(user)].append(contacts.add(user));
        QList<QChar> letters = sections.keys();
        // The map yields the letters by character code; they are sorted again with the Contacts
        // model's own comparison, so the sections stand as they do there.
        std::stable_sort(letters.begin(), letters.end(), &KVContactItemModel::sectionLessThan);
        for (const QChar letter : qAsConst(letters)) {
            auto *section = new QStandardItem(QString(letter));
            // Users join their section before the section joins the model, so the model announces
            // one insertion per section and not one per user.
            section->appendRows(sections.value(letter));
            contacts.source.appendRow(section);
        }
        // Sections open, as the Contacts list keeps them.
        for (int row = 0; row < contacts.proxy.rowCount(); ++row)
            static_cast<QTreeView *>(contacts.view.get())->expand(contacts.proxy.index(row, 0));

        KVDepartmentListResponse departments;
        // The department text names no domain, so it is set before parsing.
        departments.strDomainCode = kDomain;
        departments.parse(s.departments);
        // Users are matched to departments by position, so the parsed departments must keep the
        // ascending ids in which the texts were written.
        int k = 0;
        for (const KVDepartmentInfo &department : qAsConst(departments.departments)) {
            auto *item = new QStandardItem(department.strName);
            item->setCheckable(true);
            item->setAutoTristate(true);
            // Departments stand side by side at the top whatever their parent. A nested one would
            // have no status and the filter would hide it with its users.
            organization.source.appendRow(item);
            KVUserListResponse members;
            members.parse(s.departmentUsers[size_t(k++)]);
            QList<QStandardItem *> rows;
            for (const KVUserInfo &user : qAsConst(members.userList))
                rows.append(organization.add(user));
            item->appendRows(rows);
        }

        KVTerminalListResponse rooms;
        rooms.parse(s.terminals);
        for (const KVTerminalInfo &room : qAsConst(rooms.clientList)) {
            QStandardItem *item = recordItem(room.strClientName, room.nStatus);
            // Registered by hand, as add() takes user records only.
            terminals.items.insert(room.key(), item);
            terminals.source.appendRow(item);
        }

        for (const QByteArray &text : s.frequent) {
            KVUserInfoResponse one;
            one.parse(text);
            top.source.appendRow(top.add(one.user));
        }
    }

    void notice(const QByteArray &text)
    {
        // Parsed once, then offered to all four lists, since one user can stand in several: user7
        // is in Contacts, in a department and among the frequent contacts.
        const KVUserStatusNotify notify(text);
        contacts.notice(notify);
        organization.notice(notify);
        terminals.notice(notify);
        top.notice(notify);
    }

    void select(const KVKeyList &keys, bool checked)
    {
        contacts.select(keys, checked);
        organization.select(keys, checked);
        terminals.select(keys, checked);
        top.select(keys, checked);
    }
};

// Holds views, so like the picker it must be emptied before the application ends.
std::unique_ptr<Peer> g_peer;

Peer &peer()
{
    if (!g_peer)
        g_peer = std::make_unique<Peer>();
    return *g_peer;
}

// The rows each side shows, to see both hold the same.
void countRows(benchmark::State &state, const QAbstractItemModel &contacts, const QAbstractItemModel &terminals,
               const QAbstractItemModel &top)
{
    // Top-level rows only, so Contacts gives its sections and not its users. The counts are taken
    // after the timed loop, with the notices applied.
    state.counters["sections"] = contacts.rowCount();
    state.counters["terminals"] = terminals.rowCount();
    state.counters["top"] = top.rowCount();
}

// ---- notices ----

void BM_PickerNotice(benchmark::State &state)
{
    // Fetched before the loop, so loading is not timed. Later runs of this function find the
    // picker as the earlier ones left it.
    KVContactManagerWidget &p = picker();
    KVDispatchCenter *center = KVDispatchCenter::instance();
    const std::vector<QByteArray> &notices = script().notices;
    size_t k = 0;
    for (auto _ : state) {
        emit center->receiveDatagram(54035, -1, notices[k]);
        // After each round of 1,000 the queued events are handled with the clock stopped. They
        // cannot pile up over a long run, and work put off to the event loop is not part of the
        // figure.
        if (++k == notices.size()) {
            k = 0;
            state.PauseTiming();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    countRows(state, *p.form()->contactItemView->contactModel(), *p.form()->terminalListView->terminalModel(),
              *p.form()->topContactView->topModel());
}

void BM_ProxyPickerNotice(benchmark::State &state)
{
    Peer &q = peer();
    const std::vector<QByteArray> &notices = script().notices;
    size_t k = 0;
    for (auto _ : state) {
        // Includes parsing the text, as the peer too is handed the raw notice.
        q.notice(notices[k]);
        if (++k == notices.size()) {
            k = 0;
            state.PauseTiming();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    countRows(state, q.contacts.proxy, q.terminals.proxy, q.top.proxy);
}

// ---- select ----

void BM_PickerSelect(benchmark::State &state)
{
    KVContactManagerWidget &p = picker();
    const KVKeyList &keys = script().selected;
    bool checked = false;
    // One iteration is either a select or a deselect of the 1,000 keys, so the reported time is
    // the mean of the two.
    for (auto _ : state) {
        checked = !checked;
        if (checked)
            p.select(keys);
        else
            p.deselect(keys);
    }
    // Shows what the last iteration left: a select if their number was odd, a deselect if it was
    // even.
    state.counters["checked"] = p.form()->topContactView->topModel()->checkedKeys().size();
    QCoreApplication::processEvents();
}

void BM_ProxyPickerSelect(benchmark::State &state)
{
    Peer &q = peer();
    const KVKeyList &keys = script().selected;
    bool checked = false;
    for (auto _ : state) {
        checked = !checked;
        // The checked user0 is found in three of the peer's lists and user25 in two; in the
        // terminal list all 1,000 lookups miss.
        q.select(keys, checked);
    }
    QCoreApplication::processEvents();
}

} // namespace

// Run in this order by default, so the select pair finds both sides as the notices left them.
BENCHMARK(BM_PickerNotice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProxyPickerNotice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickerSelect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProxyPickerSelect)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The per-user store lives under the home folder: a temporary one.
    QTemporaryDir home;
    // Set before the application starts and before any store path is worked out. The folder is a
    // local of main, so it is removed after the picker and the peer are gone.
    qputenv("HOME", home.path().toUtf8());
    kvbench::App("bench_jurisline_picker", kvbench::Display::Offscreen, false);
    // The meeting centre echoes every SDK message it hears; not part of the lists' work.
    QLoggingCategory::setFilterRules(QStringLiteral("jurisline.sdk.debug=false"));
    qRegisterMetaType<QNetworkReply *>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Widgets go while the application lives.
    g_picker.reset();
    g_peer.reset();
    return 0;
}
