/*
 * Routes check, "Added" and status changes by record key rather than by row, so they outlive the
 * rows. A click goes through setData to the row's node, whose signal reaches nodeChecked; that
 * updates the key set and tells the views. select changes the key set first and the node
 * afterwards, so the same path stays quiet about it. Three stores have to agree: the root's
 * children, the hash from key to node, and the kept records with their positions. The view passes
 * calls on to its model, so setListModel comes before any of them.
 */
#include "Jurisline/UI/directory/KVCheckableListModel.h"

#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDataNode.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"
#include "Jurisline/UI/widgets/UIActivityIndicator.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>

namespace {

constexpr int kKindRoot = 1;
constexpr int kKindRow = 0;

} // namespace

// ---- KVCheckMarks ----

bool KVCheckMarks::setCheckable(bool checkable)
{
    if (checkable == m_checkable)
        return false;
    m_checkable = checkable;
    return true;
}

bool KVCheckMarks::setChecked(const KVKey &key, bool checked)
{
    // One look-up: the set's size tells whether the key was there.
    const int had = m_checked.size();
    if (checked)
        m_checked.insert(key);
    else
        m_checked.remove(key);
    return m_checked.size() != had;
}

// Same size comparison as setChecked: adding a key that is already there, or removing an absent
// one, returns false, and setData then announces nothing.
bool KVCheckMarks::setAdded(const KVKey &key, bool added)
{
    const int had = m_added.size();
    if (added)
        m_added.insert(key);
    else
        m_added.remove(key);
    return m_added.size() != had;
}

// The key set changes before the node does. When the node's signal arrives in nodeChecked,
// setChecked finds nothing to change, so checkedStatusChanged stays silent while dataChanged still
// goes out for the repaint. Keys already in the wanted state are skipped, and keys without a row
// are only remembered until adopt makes their row checked.
void KVCheckMarks::select(const KVKeyList &keys, bool checked, const RowOf &rowOf)
{
    for (const KVKey &key : keys) {
        if (!setChecked(key, checked))
            continue;
        if (KVDataNode *row = rowOf(key))
            row->setCheckState(checked ? Qt::Checked : Qt::Unchecked, 0);
    }
}

QVariant KVCheckMarks::rowData(const KVDataNode *node, int role, const KVKey *key) const
{
    switch (role) {
    case KV_ROLE_RECORD:
        return node->payload();
    case Qt::CheckStateRole:
        // An invalid variant, not Qt::Unchecked, while the list is not checkable: an unchecked
        // state would still count as a check box to be drawn.
        return m_checkable ? QVariant(int(node->checkState())) : QVariant();
    case KV_ROLE_ADDED:
        return key ? QVariant(isAdded(*key)) : QVariant();
    default:
        return QVariant();
    }
}

// addToRow does the marking itself when the key has a row, so the direct setAdded serves keys
// without one. For keys A (shown) and B (not shown), A is marked through setData, which emits
// dataChanged, and B just enters the set.
void KVCheckMarks::markAdded(const KVKeyList &keys, bool added, const AddToRow &addToRow)
{
    for (const KVKey &key : keys) {
        if (added != isAdded(key) && !addToRow(key, added))
            setAdded(key, added);
    }
}

namespace {

// QSet has no defined order, so sorting gives callers the same list for the same keys.
KVKeyList sorted(const QSet<KVKey> &keys)
{
    KVKeyList out = keys.values();
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

KVKeyList KVCheckMarks::checkedKeys() const { return sorted(m_checked); }

KVKeyList KVCheckMarks::addedKeys() const { return sorted(m_added); }

// ---- KVCheckableListModel ----

KVCheckableListModel::KVCheckableListModel(RecordType type, QObject *parent)
    : QAbstractListModel(parent), m_network(new QNetworkAccessManager(this)), m_recordType(type),
      m_root(new KVDataNode(kKindRoot, QVariant()))
{
    connect(m_network, &QNetworkAccessManager::finished, this, &KVCheckableListModel::finished);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::userStatusChanged, this,
            &KVCheckableListModel::userStatusChanged);
}

KVCheckableListModel::~KVCheckableListModel() { delete m_root; }

QModelIndex KVCheckableListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    // The node travels in the index as its internal pointer, and data and setData cast it back. An
    // index made without the node would break both.
    return createIndex(row, column, m_root->child(row));
}

int KVCheckableListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_root->childCount();
}

QVariant KVCheckableListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const auto *node = static_cast<const KVDataNode *>(index.internalPointer());
    // The key is needed for the "Added" role alone; the other roles pass null and spare building
    // it at each paint.
    if (role != KV_ROLE_ADDED || !isRecord(node->payload()))
        return m_marks.rowData(node, role, nullptr);
    const KVKey key = keyOf(node->payload());
    return m_marks.rowData(node, role, &key);
}

// Checking a row emits nothing here: the node's signal runs nodeChecked, which updates the marks
// and emits dataChanged. The "Added" branch has no such signal and announces its own change. It
// returns true even when the mark was already set, since true tells markAdded that a row took care
// of the key.
bool KVCheckableListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    auto *node = index.isValid() ? static_cast<KVDataNode *>(index.internalPointer()) : nullptr;
    if (!node || !isRecord(node->payload()))
        return QAbstractListModel::setData(index, value, role);
    if (role == Qt::CheckStateRole && m_marks.isCheckable()) {
        node->setCheckState(Qt::CheckState(value.toInt()), 0);
        return true;
    }
    if (role == KV_ROLE_ADDED) {
        if (m_marks.setAdded(keyOf(node->payload()), value.toBool()))
            emit dataChanged(index, index);
        return true;
    }
    return QAbstractListModel::setData(index, value, role);
}

void KVCheckableListModel::select(const KVKeyList &keys, bool checked)
{
    m_marks.select(keys, checked, [this](const KVKey &key) { return m_rows.value(key); });
}

void KVCheckableListModel::setAdded(const KVKeyList &keys, bool added)
{
    m_marks.markAdded(keys, added, [this](const KVKey &key, bool on) {
        const QModelIndex row = rowOfKey(key);
        return row.isValid() && setData(row, on, KV_ROLE_ADDED);
    });
}

void KVCheckableListModel::setCheckable(bool checkable)
{
    // Without rows the range would run from 0 to -1, two invalid indexes, so an empty list
    // announces nothing. With three rows it covers 0 to 2.
    if (m_marks.setCheckable(checkable) && m_root->childCount() > 0)
        emit dataChanged(index(0), index(m_root->childCount() - 1), {Qt::CheckStateRole});
}

// The row number is asked of the node at each call and not stored, so it stays right after rows
// above it have been removed.
QModelIndex KVCheckableListModel::rowOfKey(const KVKey &key) const
{
    KVDataNode *node = m_rows.value(key);
    return node ? createIndex(node->row(), 0, node) : QModelIndex();
}

// The check and "Added" marks are left alone, so the rows of the next load take them up again.
void KVCheckableListModel::dropAll()
{
    beginResetModel();
    dropKept();
    dropRows();
    endResetModel();
    emit rowCountChanged();
}

// The hash holds plain node pointers, so it is emptied together with the children; a key left
// behind would lead rowNode to a node no longer in the list.
void KVCheckableListModel::dropRows()
{
    m_root->removeChildren(0);
    m_rows.clear();
}

KVDataNode *KVCheckableListModel::makeRow(const QVariant &record)
{
    auto *node = new KVDataNode(kKindRow, record);
    m_root->insertChild(m_root->childCount(), node);
    m_rows.insert(keyOf(record), node);
    return node;
}

// The connection hands over the node itself and uses the model as context, so it ends with
// whichever of the two goes first.
void KVCheckableListModel::adopt(KVDataNode *node)
{
    // Checked before connected: making a row reports nothing.
    if (m_marks.isChecked(keyOf(node->payload())))
        node->setCheckState(Qt::Checked, 0);
    connect(node, &KVDataNode::checkedStatusChanged, this,
            [this, node](Qt::CheckState state) { nodeChecked(node, state); });
}

// Keys that already have a row are skipped too, with their old record left in place, so a load
// that replaces the list calls dropRows first. Records A, B, A give two rows, A and B. No row
// count signal is sent; that is left to the caller.
void KVCheckableListModel::makeRows(const QList<QVariant> &records)
{
    QList<KVDataNode *> made;
    made.reserve(records.size());
    for (const QVariant &record : records) {
        // One row a key: a record listed twice keeps its first row.
        if (!m_rows.contains(keyOf(record)))
            made.append(makeRow(record));
    }
    for (KVDataNode *node : qAsConst(made))
        adopt(node);
}

void KVCheckableListModel::appendRow(const QVariant &record)
{
    if (m_rows.contains(keyOf(record)))
        return;
    const int row = m_root->childCount();
    beginInsertRows(QModelIndex(), row, row);
    KVDataNode *node = makeRow(record);
    // Adopted before endInsertRows, so views first see the row with its remembered check state.
    adopt(node);
    endInsertRows();
    emit rowCountChanged();
}

// The node is taken out and leaves the hash between begin and end, but is deleted only after
// endRemoveRows, because indexes held by views may carry its pointer until then. The key's marks
// stay, so a row made for it later comes back checked.
void KVCheckableListModel::removeRowOf(const KVKey &key)
{
    KVDataNode *node = m_rows.value(key);
    if (!node)
        return;
    const int row = node->row();
    beginRemoveRows(QModelIndex(), row, row);
    m_root->takeChild(row);
    m_rows.remove(key);
    endRemoveRows();
    delete node;
    emit rowCountChanged();
}

// Loads even when the words are unchanged, unlike setFilterOnline. Passing load as false lets a
// caller set several filters and then load once.
void KVCheckableListModel::setKeywords(QString keyWords, bool load)
{
    m_keywords = keyWords;
    if (load)
        reload();
}

void KVCheckableListModel::setFilterOnline(bool on)
{
    if (on == m_filterOnline)
        return;
    m_filterOnline = on;
    filterOnlineChanged();
}

// The position stored is the size before the append, so the first record gets 0. Positions stay
// valid because kept records are only appended or dropped all together.
bool KVCheckableListModel::keepRecord(const QVariant &record)
{
    const KVKey key = keyOf(record);
    if (m_keptAt.contains(key))
        return false;
    m_keptAt.insert(key, m_kept.size());
    m_kept.append(record);
    return true;
}

void KVCheckableListModel::dropKept()
{
    m_kept.clear();
    m_keptAt.clear();
}

bool KVCheckableListModel::passes(const QVariant &) const { return true; }

void KVCheckableListModel::userStatusChanged(const KVUserStatusNotify &notify) { followStatus(notify); }

void KVCheckableListModel::writeStatus(QVariant &, const KVUserStatusNotify &) const {}

// Notices for keys outside the last load are ignored. The filter is asked after the write, so it
// judges the new status. If passes() wants online users, one going offline loses the row, and one
// coming back gets a new row at the end, not at the old place. A record with no row that still
// fails the filter is updated silently.
void KVCheckableListModel::followStatus(const KVUserStatusNotify &notify)
{
    const KVKey key(notify.strUserDomainCode, notify.strUserID);
    const auto at = m_keptAt.constFind(key);
    if (at == m_keptAt.cend())
        return;
    QVariant &record = m_kept[*at];
    // The row lets go of the record while it is written, so the record is written in place.
    KVDataNode *row = rowNode(key);
    // QVariant shares its data between copies, so a second holder would force a copy on writing.
    // Until the payload is put back the row has no record, so writeStatus must not cause the row
    // to be read.
    if (row)
        row->setPayload(QVariant());
    writeStatus(record, notify);
    if (row)
        row->setPayload(record);

    const bool shown = passes(record);
    if (row && !shown) {
        removeRowOf(key);
    } else if (row) {
        const QModelIndex index = rowOfKey(key);
        emit dataChanged(index, index);
    } else if (shown) {
        appendRow(record);
    }
}

void KVCheckableListModel::nodeCheckedStatusChanged(Qt::CheckState state)
{
    nodeChecked(qobject_cast<KVDataNode *>(sender()), state);
}

// Only Qt::Checked puts the key in the set; a partial state counts as unchecked. The set is
// changed before checkedStatusChanged is emitted, so a receiver asking isChecked gets the new
// answer. dataChanged goes out in either case, which repaints rows changed through select.
void KVCheckableListModel::nodeChecked(KVDataNode *node, Qt::CheckState state)
{
    if (!node || !isRecord(node->payload()))
        return;
    const KVKey key = keyOf(node->payload());
    const QModelIndex at = createIndex(node->row(), 0, node);
    if (m_marks.setChecked(key, state == Qt::Checked))
        emit checkedStatusChanged(at);
    emit dataChanged(at, at);
}

// ---- KVCheckableListView ----

KVCheckableListView::KVCheckableListView(QWidget *parent) : QListView(parent)
{
    m_spinner = kvMakeListSpinner(this);
}

// Meant to be called once for a model: the connections are not unique, so a second call with the
// same model would deliver each signal twice. The delegate is a child of the view because
// setItemDelegate takes no ownership.
void KVCheckableListView::setListModel(KVCheckableListModel *model, KVDirectoryRecordDelegate::Look look)
{
    m_listModel = model;
    setModel(model);
    setItemDelegate(new KVDirectoryRecordDelegate(look, this));
    connect(model, &KVCheckableListModel::loadStatusChanged, this, &KVCheckableListView::loadStatusChanged);
    connect(model, &KVCheckableListModel::rowCountChanged, this, &KVCheckableListView::rowCountChanged);
    connect(model, &KVCheckableListModel::checkedStatusChanged, this, &KVCheckableListView::checkedStatusChanged);
}

void KVCheckableListView::select(const KVKeyList &keys, bool checked) { m_listModel->select(keys, checked); }

void KVCheckableListView::setAdded(const KVKeyList &keys, bool added) { m_listModel->setAdded(keys, added); }

int KVCheckableListView::rowCount() const { return m_listModel->rowCount(); }

void KVCheckableListView::setFilterKeywords(QString keyWords, bool load) { m_listModel->setKeywords(keyWords, load); }

void KVCheckableListView::setFilterOnline(bool on) { m_listModel->setFilterOnline(on); }

void KVCheckableListView::reload() { m_listModel->reload(); }

void KVCheckableListView::clear() { m_listModel->clear(); }

// When no row is current, the row is -1; subclasses get that number too and report an empty record
// for it.
void KVCheckableListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    emit currentRowChanged(current.row());
    currentRecordChanged(current.row());
}

void KVCheckableListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                      const QVector<int> &roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    const int current = currentIndex().row();
    // The current record counts as updated when its row lies in the changed range, for instance
    // row 3 in a change from 2 to 5. Check and "Added" changes arrive this way too, not just
    // changes to the record.
    if (currentIndex().isValid() && current >= topLeft.row() && current <= bottomRight.row())
        currentRecordUpdated(current);
}

void KVCheckableListView::setCheckable(bool checkable)
{
    m_listModel->setCheckable(checkable);
    // The unique connection matters when this is called twice with true: two connections would
    // toggle a row twice per click and leave it as it was.
    if (checkable)
        connect(this, &QAbstractItemView::clicked, this, &KVCheckableListView::clickedIndex, Qt::UniqueConnection);
    else
        disconnect(this, &QAbstractItemView::clicked, this, &KVCheckableListView::clickedIndex);
    viewport()->update();
}

void KVCheckableListView::loadStatusChanged(int nStatus)
{
    kvShowLoadStatus(m_spinner, nStatus);
}

// Rows marked "Added" do not react to clicks. For the others the model's setData does the change,
// so a click is reported through checkedStatusChanged, unlike select.
void KVCheckableListView::clickedIndex(QModelIndex index)
{
    if (!index.isValid() || index.data(KV_ROLE_ADDED).toBool())
        return;
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    m_listModel->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void KVCheckableListView::resizeEvent(QResizeEvent *event)
{
    moveToCenter(m_spinner);
    QListView::resizeEvent(event);
}

// A key without a row leaves the current row as it is; passing the invalid index on would clear
// it.
void KVCheckableListView::setCurrentKey(const KVKey &key)
{
    const QModelIndex at = m_listModel->rowOfKey(key);
    if (at.isValid())
        setCurrentIndex(at);
}

void KVCheckableListView::scrollToKey(const KVKey &key, ScrollHint hint) { scrollTo(m_listModel->rowOfKey(key), hint); }

QVariant KVCheckableListView::recordAt(int row) const
{
    // Row -1 or a row past the end gives an invalid index, whose data is an invalid variant; the
    // typed recordAt turns that into a default record.
    return m_listModel ? m_listModel->index(row).data(KV_ROLE_RECORD) : QVariant();
}

// ---- KVCheckableUserListView ----

KVCheckableUserListView::KVCheckableUserListView(QWidget *parent) : KVCheckableListView(parent) {}

void KVCheckableUserListView::setCurrentUser(const KVUserInfo &user) { setCurrentKey(user.key()); }

// With no current row this is a default KVUserInfo, so callers have to tell an empty user from a
// real one.
KVUserInfo KVCheckableUserListView::currentUser() const { return userAt(currentIndex().row()); }

KVUserInfo KVCheckableUserListView::userAt(int row) const { return recordAt<KVUserInfo>(row); }

void KVCheckableUserListView::scrollToItem(KVUserInfo item, QAbstractItemView::ScrollHint hint)
{
    scrollToKey(item.key(), hint);
}

void KVCheckableUserListView::currentRecordChanged(int row) { emit currentItemChanged(userAt(row)); }

void KVCheckableUserListView::currentRecordUpdated(int row) { emit currentDataChanged(userAt(row)); }
