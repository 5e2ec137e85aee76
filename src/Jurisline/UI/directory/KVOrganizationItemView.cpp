/*
 * Loads an organization as a tree and lets its rows be checked. A reload posts the department
 * request; its reply builds the department nodes and posts the user requests, and each user reply
 * files its records and adds rows for those that pass the filters. Records outlive their rows, so
 * filters, showMe and status notices can drop and remake rows without the network. The lists, the
 * entries in m_filed and the row pointers describe the same users and have to change together.
 * Check changes run from setData through the node to nodeChecked, which updates the marks and
 * signals. The view delays a press by a timer before it toggles.
 */
#include "Jurisline/UI/directory/KVOrganizationItemView.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDataNode.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/directory/KVDirectoryRecordDelegate.h"

#include <QNetworkReply>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kKindDepartment = KVPickerTreeModel::KindGroup;
constexpr int kKindUser = KVPickerTreeModel::KindUser;

const KVDepartmentInfo *departmentOf(const KVDataNode *node)
{
    // The kind is tested before the cast because the cast itself checks nothing: a user node's
    // payload read as a department would be garbage.
    if (!node || node->kind() != kKindDepartment)
        return nullptr;
    return static_cast<const KVDepartmentInfo *>(node->payload().constData());
}

// The departments whose parent links lead back to themselves: each has at most one parent, so a
// walk up from every department, marking the walk, finds every cycle once.
QSet<KVKey> departmentsInCycles(const QMap<KVKey, KVDepartmentInfo> &departments)
{
    // Unseen has not been visited, OnWalk belongs to the current walk, Done to an earlier one.
    // Meeting OnWalk means the walk has closed on itself; meeting Done means it ran into ground
    // already judged, so it stops without a finding.
    enum { Unseen, OnWalk, Done };
    QHash<KVKey, int> state;
    QSet<KVKey> inCycle;
    for (auto it = departments.cbegin(); it != departments.cend(); ++it) {
        QList<KVKey> walk;
        auto at = it;
        while (at != departments.cend() && state.value(at.key(), Unseen) == Unseen) {
            state.insert(at.key(), OnWalk);
            walk.append(at.key());
            // A parent key that is not in the map gives cend, which ends the walk as a root does.
            at = departments.constFind(at->parentKey());
        }
        if (at != departments.cend() && state.value(at.key()) == OnWalk) {
            // Only the part of the walk from the repeated department on is the cycle. With C under
            // A, A under B and B under A, a walk from C is C, A, B and then meets A again: indexOf
            // gives 1, so A and B are marked and C is not.
            for (int i = walk.indexOf(at.key()); i < walk.size(); ++i)
                inCycle.insert(walk.at(i));
        }
        for (const KVKey &key : qAsConst(walk))
            state.insert(key, Done);
    }
    return inCycle;
}

// Where a department's user rows begin: after its sub-departments.
int firstUserRow(const KVDataNode *department)
{
    // Counts back over the trailing user rows. Two sub-departments followed by three users start
    // at 5 and stop at 2; with no users the result is childCount, one past the last row. This
    // holds only while users are appended behind the sub-departments, as appendUserRows does.
    int row = department->childCount();
    while (row > 0 && department->child(row - 1)->kind() == kKindUser)
        --row;
    return row;
}

} // namespace

// ---- KVOrganizationItemModel ----

KVOrganizationItemModel::KVOrganizationItemModel(QObject *parent) : KVPickerTreeModel(parent) {}

KVOrganizationItemModel::~KVOrganizationItemModel() = default;

bool KVOrganizationItemModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    KVDataNode *node = index.isValid() ? nodeOf(index) : nullptr;
    if (role == Qt::CheckStateRole && m_marks.isCheckable() && (userOf(node) || departmentOf(node))) {
        // The marks and the signals are not touched here: the node reports its change and
        // nodeChecked does the rest, so a check made here and one that spreads from a department
        // take the same path.
        node->setCheckState(Qt::CheckState(value.toInt()), 0);
        return true;
    }
    if (role == KV_ROLE_ADDED) {
        if (const KVUserInfo *user = userOf(node)) {
            // A repaint is asked for only when the mark changed, but the call succeeds either way.
            if (m_marks.setAdded(user->key(), value.toBool()))
                emit dataChanged(index, index);
            return true;
        }
    }
    return KVPickerTreeModel::setData(index, value, role);
}

QModelIndex KVOrganizationItemModel::indexOfUser(const KVUserInfo &user) const { return rowOf(user.key()); }

QModelIndex KVOrganizationItemModel::rowOf(const KVKey &key) const
{
    // Departments were made in key order: the first in key order is the first made.
    const Filed *first = nullptr;
    // Equal keys lie next to each other in a multi-hash but in no useful order, so every entry is
    // compared. Entries without a row are passed over, which storedRecord does not do: a user
    // filed in departments 3 and 5 with a row only in 5 is found here in 5, there in 3.
    for (auto it = m_filed.constFind(key); it != m_filed.cend() && it.key() == key; ++it) {
        if (it->row && (!first || it->department < first->department))
            first = &*it;
    }
    return indexOfNode(first ? first->row : nullptr);
}

QList<KVDataNode *> KVOrganizationItemModel::rowsOf(const KVKey &key) const
{
    QList<KVDataNode *> rows;
    for (auto it = m_filed.constFind(key); it != m_filed.cend() && it.key() == key; ++it) {
        if (it->row)
            rows.append(it->row);
    }
    return rows;
}

KVOrganizationItemModel::Filed *KVOrganizationItemModel::entryOf(const KVKey &user, const KVKey &department)
{
    // The result points into m_filed, so use it before entries are added or erased.
    for (auto it = m_filed.find(user); it != m_filed.end() && it.key() == user; ++it) {
        if (it->department == department)
            return &*it;
    }
    return nullptr;
}

QModelIndex KVOrganizationItemModel::indexOfDepartment(const KVDepartmentInfo &department) const
{
    // An unknown department gives a null node, the same input rowOf passes on for an absent user.
    return indexOfNode(m_departmentNode.value(department.key()));
}

QVariant *KVOrganizationItemModel::storedRecord(const KVKey &key, KVKey *department)
{
    const Filed *first = nullptr;
    // Rows play no part here: a user hidden by a filter still has a record, and a status notice
    // has to reach it.
    for (auto it = m_filed.constFind(key); it != m_filed.cend() && it.key() == key; ++it) {
        if (!first || it->department < first->department)
            first = &*it;
    }
    if (!first)
        return nullptr;
    if (department)
        *department = first->department;
    // The position stays right because a list is only appended to or replaced whole, and
    // usersReplied erases the department's entries before it replaces the list. The pointer leads
    // into that list and is good until the list changes.
    return &m_usersByDepartment[first->department][first->pos];
}

void KVOrganizationItemModel::select(const KVKeyList &keys, bool checked)
{
    // Checking a user can change the state of the departments above it, and those changes arrive
    // in nodeChecked during the call. The flag has to span the whole call for them to stay
    // unreported.
    m_selecting = true;
    m_marks.select(keys, checked, [this](const KVKey &key) {
        const QModelIndex row = rowOf(key);
        // A null node tells the marks that the key has no row now; appendUserRows checks the row
        // when one is made later.
        return row.isValid() ? nodeOf(row) : nullptr;
    });
    m_selecting = false;
}

void KVOrganizationItemModel::setAdded(const KVKeyList &keys, bool added)
{
    m_marks.markAdded(keys, added, [this](const KVKey &key, bool on) {
        const QModelIndex row = rowOf(key);
        // Going through setData updates the mark and repaints the row in one step; false means
        // there was no row to do it on.
        return row.isValid() && setData(row, on, KV_ROLE_ADDED);
    });
}

void KVOrganizationItemModel::setShowMe(bool show)
{
    if (show == m_showMe)
        return;
    m_showMe = show;
    const KVKey own = KVMineInfo::instance()->userInfo().key();
    KVKey departmentKey;
    // Without a stored record there is nothing to show or hide, and the new setting takes effect
    // through passes when lists arrive.
    const QVariant *stored = storedRecord(own, &departmentKey);
    if (!stored)
        return;
    if (!show) {
        // Every row of the logged-in user goes, in whichever department it stands.
        const QList<KVDataNode *> rows = rowsOf(own);
        // The rows were collected beforehand because each removal clears a row pointer in m_filed.
        // The records and entries stay, which is what lets a later show bring the user back
        // without a request.
        for (KVDataNode *row : rows)
            removeUserRow(row);
        return;
    }
    const KVUserInfo *user = recordOf(*stored);
    KVDataNode *department = m_departmentNode.value(departmentKey);
    // The test for existing rows keeps a second row from being added for the user.
    if (department && rowsOf(own).isEmpty() &&
        kvKeywordsMatch(m_keywords, user->strUserName, user->strUserNamePinYin))
        appendUserRows(department, {*stored});
}

void KVOrganizationItemModel::reload()
{
    // Dropping the pending requests first makes replies still under way unknown to finished, so an
    // older load cannot fill the new tree.
    resetTree();
    const int session = currentPlaySession();
    // The request is kept under its session until the reply, since departmentsReplied needs its
    // domain code again.
    KVDepartmentListRequest &request = m_pendingDepartmentRequests[session];
    request.nRequestSession = session;
    request.strDomainCode = KVMineInfo::instance()->userInfo().strDomainCode;
    request.strKeywords = m_keywords;
    request.nOrderByID = -1;
    request.nAscOrDesc = 0;
    kvPostListRequest(m_network, request, KVRequestUrl::departmentInfo());
    emit loadStatusChanged(KV_LOAD_SENT);
}

void KVOrganizationItemModel::clear()
{
    // Forgetting a pending load ends it: the spinner must not wait for answers never applied.
    const bool pending = !m_pendingDepartmentRequests.isEmpty() || !m_pendingUserRequests.isEmpty();
    // The pending maps are empty after this, so whether a load was running has to be read before
    // it.
    resetTree();
    if (pending)
        emit loadStatusChanged(KV_LOAD_DONE);
}

void KVOrganizationItemModel::resetTree()
{
    m_pendingDepartmentRequests.clear();
    m_pendingUserRequests.clear();
    // Nodes and the hashes pointing at them go within one reset. A hash left filled would hand out
    // pointers to nodes no longer in the tree.
    beginResetModel();
    m_root->removeChildren(0);
    m_departments.clear();
    m_usersByDepartment.clear();
    m_departmentNode.clear();
    m_filed.clear();
    endResetModel();
    emit rowCountChanged(QModelIndex());
}

void KVOrganizationItemModel::setFilterOnline(bool on)
{
    if (on == m_filterOnline)
        return;
    m_filterOnline = on;
    // No user list has come in yet, so there is nothing to filter locally; the load starts anew.
    // Otherwise the rows are rebuilt from the stored records and no request is sent.
    if (m_usersByDepartment.isEmpty()) {
        reload();
        return;
    }
    for (auto it = m_usersByDepartment.cbegin(); it != m_usersByDepartment.cend(); ++it) {
        KVDataNode *department = m_departmentNode.value(it.key());
        if (!department)
            continue;
        // Only the user rows are replaced, so the sub-departments keep their nodes. Neither this
        // nor appendUserRows changes m_usersByDepartment, which is being iterated.
        removeUserRows(department);
        QList<QVariant> shown;
        for (const QVariant &record : it.value()) {
            if (passes(*recordOf(record)))
                shown.append(record);
        }
        appendUserRows(department, shown);
    }
}

void KVOrganizationItemModel::finished(QNetworkReply *reply)
{
    const int session = kvReplySession(reply);
    const QUrl url = reply->request().url();
    bool current = false;
    // Both kinds of request share one network manager, so the URL tells which map the session is
    // looked up in.
    if (url == KVRequestUrl::departmentInfo() && m_pendingDepartmentRequests.contains(session)) {
        current = true;
        departmentsReplied(reply, session);
    } else if (url == KVRequestUrl::userList() && m_pendingUserRequests.contains(session)) {
        current = true;
        usersReplied(reply, session);
    }
    // A reply of an earlier load leaves the spinner to the newest.
    if (current && m_pendingUserRequests.isEmpty() && m_pendingDepartmentRequests.isEmpty())
        emit loadStatusChanged(KV_LOAD_DONE);
    // Qt leaves the reply to its receiver, and it may not be deleted directly while its finished
    // signal is being delivered. Stale replies are released here as well.
    reply->deleteLater();
}

void KVOrganizationItemModel::departmentsReplied(QNetworkReply *reply, int session)
{
    const KVDepartmentListRequest request = m_pendingDepartmentRequests.take(session);
    KVDepartmentListResponse response;
    response.strDomainCode = request.strDomainCode;
    if (!kvReadListReply(reply, response, "Department list")) {
        emit loadStatusChanged(KV_LOAD_FAILED);
        return;
    }
    emit loadStatusChanged(KV_LOAD_DONE);
    m_departments = response.departments;
    buildDepartments();
    // This only posts requests; their replies come later through the event loop, when the
    // department nodes exist for them.
    requestDepartmentUsers();
}

void KVOrganizationItemModel::buildDepartments()
{
    beginResetModel();
    // Every department gets a node at the top level before any is nested, because a child can come
    // before its parent in key order and both have to exist to be linked.
    for (auto it = m_departments.cbegin(); it != m_departments.cend(); ++it) {
        KV_LOG(KV_LOG_INFO, "Department Parent: %s", it->strDepID.toUtf8().constData());
        for (const KVKey &child : it->lstChildKeys)
            KV_LOG(KV_LOG_INFO, "    Child: %s", child.strID.toUtf8().constData());
        auto *node = new KVDataNode(kKindDepartment, QVariant::fromValue(*it), m_root);
        watchChecks(node);
        m_departmentNode.insert(it.key(), node);
    }
    // A department in a cycle of parent links has no root above it: it stays at the top level.
    const QSet<KVKey> inCycle = departmentsInCycles(m_departments);
    for (auto it = m_departments.cbegin(); it != m_departments.cend(); ++it) {
        KVDataNode *parent = m_departmentNode.value(it.key());
        for (const KVKey &child : it->lstChildKeys) {
            KVDataNode *node = m_departmentNode.value(child);
            // A child key without a department of its own is skipped. Nesting a cycle would cut
            // its departments off from the root, so its members stay where they were made, while
            // other departments can still hang below them.
            if (node && !inCycle.contains(child))
                node->setParentNode(parent);
        }
    }
    endResetModel();
}

void KVOrganizationItemModel::requestDepartmentUsers()
{
    for (auto it = m_departments.cbegin(); it != m_departments.cend(); ++it)
        requestUsers(it->strDomainCode, it->strDepID.toInt());
}

void KVOrganizationItemModel::usersReplied(QNetworkReply *reply, int session)
{
    const KVUserListRequest request = m_pendingUserRequests.take(session);
    if (reply->error() != QNetworkReply::NoError) {
        KV_LOG(KV_LOG_ERROR, "User list get http error: %s", reply->errorString().toUtf8().constData());
        return;
    }
    KVUserListResponse response;
    response.parse(reply->readAll());
    if (response.nResultCode != 0) {
        KV_LOG(KV_LOG_ERROR, "Depart(%d) user list get error: %s(%d)", request.nDepID,
               response.strResultDescribe.toUtf8().constData(), response.nResultCode);
        return;
    }
    KVMineInfo *mine = KVMineInfo::instance();
    const KVKey own = mine->userInfo().key();
    // The department comes from the stored request, which is why the reply has to be matched by
    // session.
    const KVKey departmentKey(request.strDomainCode, QString::number(request.nDepID));
    KVDataNode *department = m_departmentNode.value(departmentKey);
    // A second answer for the department (a server fault) replaces the first's rows and entries.
    if (department)
        removeUserRows(department);
    // Iterates over a copy of the old list. Only entries of this department are erased, so the
    // user's places in other departments remain.
    for (const QVariant &old : m_usersByDepartment.value(departmentKey)) {
        const KVKey key = recordOf(old)->key();
        for (auto it = m_filed.find(key); it != m_filed.end() && it.key() == key;) {
            if (it->department == departmentKey)
                it = m_filed.erase(it);
            else
                ++it;
        }
    }
    QList<QVariant> &records = m_usersByDepartment[departmentKey];
    records.clear();
    QSet<KVKey> listed;
    for (const KVUserInfo &user : qAsConst(response.userList)) {
        const KVKey key = user.key();
        if (key == own) {
            // The logged-in user's own details are refreshed from the list even when its row is to
            // stay hidden.
            mine->setUserInfoFromList(user);
            if (!m_showMe)
                continue;
        }
        // A user listed twice in one department keeps its first entry.
        if (listed.contains(key))
            continue;
        listed.insert(key);
        // The size before the append is the record's position, 0 for the first. The row stays null
        // until appendUserRows makes one, and remains so for a user the filters hide.
        m_filed.insert(key, Filed{departmentKey, records.size(), nullptr});
        records.append(QVariant::fromValue(user));
    }
    // The records are kept even when no node stands for the department; only the rows are left
    // out.
    if (records.isEmpty() || !department)
        return;
    QList<QVariant> shown;
    for (const QVariant &record : qAsConst(records)) {
        if (passes(*recordOf(record)))
            shown.append(record);
    }
    appendUserRows(department, shown);
}

void KVOrganizationItemModel::appendUserRows(KVDataNode *department, const QList<QVariant> &records)
{
    // An empty list would announce a range ending before it begins, which beginInsertRows does not
    // allow.
    if (records.isEmpty())
        return;
    const QModelIndex at = indexOfNode(department);
    const int first = department->childCount();
    // With two sub-departments and three records the range is 2 to 4. It has to be announced
    // before the first node goes in.
    beginInsertRows(at, first, first + records.size() - 1);
    const KVKey departmentKey = departmentOf(department)->key();
    QList<KVDataNode *> made;
    made.reserve(records.size());
    for (const QVariant &record : records) {
        auto *node = new KVDataNode(kKindUser, record);
        department->insertChild(department->childCount(), node);
        if (Filed *entry = entryOf(recordOf(record)->key(), departmentKey))
            entry->row = node;
        made.append(node);
    }
    endInsertRows();
    // Checked before connected: the department follows, the users report nothing.
    for (KVDataNode *node : qAsConst(made)) {
        const KVKey key = userOf(node)->key();
        if (m_marks.isChecked(key) || m_marks.isAdded(key))
            node->setCheckState(Qt::Checked, 0);
        watchChecks(node);
    }
    emit rowCountChanged(at);
}

void KVOrganizationItemModel::removeUserRows(KVDataNode *department)
{
    const int first = firstUserRow(department);
    const int last = department->childCount() - 1;
    // Without user rows first equals childCount, one more than last, and there is nothing to
    // announce.
    if (first > last)
        return;
    const QModelIndex at = indexOfNode(department);
    const KVKey departmentKey = departmentOf(department)->key();
    beginRemoveRows(at, first, last);
    // Going from the last row down leaves the numbers of the rows still to be taken unchanged.
    // Each entry drops its pointer before the node is deleted.
    for (int row = last; row >= first; --row) {
        KVDataNode *node = department->takeChild(row);
        if (Filed *entry = entryOf(userOf(node)->key(), departmentKey))
            entry->row = nullptr;
        delete node;
    }
    endRemoveRows();
    emit rowCountChanged(at);
}

void KVOrganizationItemModel::removeUserRow(KVDataNode *row)
{
    KVDataNode *department = row->parentNode();
    const QModelIndex at = indexOfNode(department);
    const int pos = row->row();
    // The key is copied now because the entry is looked up after the node has left the tree. The
    // node is deleted at the end, so callers must not use it again.
    const KVKey key = userOf(row)->key();
    beginRemoveRows(at, pos, pos);
    department->takeChild(pos);
    if (Filed *entry = entryOf(key, departmentOf(department)->key()))
        entry->row = nullptr;
    endRemoveRows();
    delete row;
    emit rowCountChanged(at);
}

void KVOrganizationItemModel::userStatusChanged(const KVUserStatusNotify &notify)
{
    const KVKey key(notify.strUserDomainCode, notify.strUserID);
    KVKey departmentKey;
    QVariant *record = storedRecord(key, &departmentKey);
    if (!record)
        return;
    // The department's row shares the record.
    const Filed *entry = entryOf(key, departmentKey);
    // The record is written whether or not a row exists. With the online filter on, a user going
    // offline loses its row but keeps its record, and the next notice can then bring the row back.
    const bool shown = passes(*applyStatus(record, entry ? entry->row : nullptr, notify));
    const QModelIndex row = rowOf(key);
    if (row.isValid() && !shown) {
        removeUserRow(nodeOf(row));
    } else if (row.isValid()) {
        nodeOf(row)->setPayload(*record);
        emit dataChanged(row, row);
    } else if (shown) {
        // A row that returns goes to the end of its department, not to its former place.
        if (KVDataNode *department = m_departmentNode.value(departmentKey))
            appendUserRows(department, {*record});
    }
}

void KVOrganizationItemModel::nodeChecked(KVDataNode *node, Qt::CheckState state)
{
    if (!node)
        return;
    const QModelIndex at = indexOfNode(node);
    if (departmentOf(node)) {
        // The box is repainted even while select runs; only the report to the outside is held
        // back.
        emit dataChanged(at, at);
        if (!m_selecting)
            emit checkedStatusChanged(at);
        return;
    }
    const KVUserInfo *user = userOf(node);
    if (!user)
        return;
    const KVKey key = user->key();
    if (m_marks.isAdded(key)) {
        // An added user stays checked whatever its department does.
        if (state != Qt::Checked)
            node->setCheckState(Qt::Checked, 1);
        emit dataChanged(at, at);
        return;
    }
    // The signal follows the key, not the row: when a second row of the same user takes the state
    // the key already has, nothing more is reported.
    if (m_marks.setChecked(key, state == Qt::Checked))
        emit checkedStatusChanged(at);
    emit dataChanged(at, at);
}

// ---- KVOrganizationItemView ----

KVOrganizationItemView::KVOrganizationItemView(QWidget *parent) : KVPickerTreeView(parent)
{
    setIndentation(32);
    // The click slots are connected only by checkableChanged, so until the tree is made checkable
    // a press just selects.
    m_clickTimer = new QTimer(this);
    m_model = new KVOrganizationItemModel(this);
    setPickerModel(m_model, KVDirectoryRecordDelegate::PickerTree);
}

void KVOrganizationItemView::checkableChanged(bool checkable)
{
    if (checkable) {
        // Unique connections let setCheckable(true) be called repeatedly. A slot connected twice
        // would run twice for one signal, and two toggles cancel out.
        connect(this, &QAbstractItemView::pressed, this, &KVOrganizationItemView::pressedIndex, Qt::UniqueConnection);
        connect(this, &QAbstractItemView::doubleClicked, this, &KVOrganizationItemView::doubleClickedIndex,
                Qt::UniqueConnection);
        connect(m_clickTimer, &QTimer::timeout, this, &KVOrganizationItemView::clickedTimeout, Qt::UniqueConnection);
    } else {
        disconnect(this, &QAbstractItemView::pressed, this, &KVOrganizationItemView::pressedIndex);
        disconnect(this, &QAbstractItemView::doubleClicked, this, &KVOrganizationItemView::doubleClickedIndex);
        disconnect(m_clickTimer, &QTimer::timeout, this, &KVOrganizationItemView::clickedTimeout);
    }
}

void KVOrganizationItemView::pressedIndex(QModelIndex)
{
    // A running wait is not restarted, so further presses do not put off its end.
    if (!m_clickTimer->isActive())
        m_clickTimer->start(kvIntervalMs(KVInterval::TreeClickWait));
}

void KVOrganizationItemView::doubleClickedIndex(QModelIndex)
{
    // A double click opens or folds a department and toggles nothing.
    m_clickTimer->stop();
}

void KVOrganizationItemView::clickedTimeout()
{
    // The timer repeats by default, so without this stop the row would be toggled again after
    // every interval.
    m_clickTimer->stop();
    // Acts on the row that is current when the wait ends; toggleCheck ignores an invalid index and
    // added users.
    toggleCheck(currentIndex());
}
