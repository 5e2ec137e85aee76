#include "Jurisline/UI/directory/KVCheckableListModel.h"

#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDataNode.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"
#include "Jurisline/UI/widgets/UIActivityIndicator.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"

#include <algorithm>

namespace {

constexpr int kKindRoot = 1;
constexpr int kKindRow = 0;

} // namespace

// ---- KVCheckableListModel ----

KVCheckableListModel::KVCheckableListModel(QObject *parent)
    : QAbstractListModel(parent), m_root(new KVDataNode(kKindRoot, QVariant()))
{
}

KVCheckableListModel::~KVCheckableListModel() { delete m_root; }

QModelIndex KVCheckableListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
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
    switch (role) {
    case KV_ROLE_RECORD:
        return node->payload();
    case Qt::CheckStateRole:
        return m_checkable ? QVariant(int(node->checkState())) : QVariant();
    case KV_ROLE_ADDED:
        if (isRecord(node->payload()))
            return m_addedKeys.contains(keyOf(node->payload()));
        return QVariant();
    default:
        return QVariant();
    }
}

bool KVCheckableListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    auto *node = index.isValid() ? static_cast<KVDataNode *>(index.internalPointer()) : nullptr;
    if (!node || !isRecord(node->payload()))
        return QAbstractListModel::setData(index, value, role);
    if (role == Qt::CheckStateRole && m_checkable) {
        node->setCheckState(Qt::CheckState(value.toInt()), 0);
        return true;
    }
    if (role == KV_ROLE_ADDED) {
        const KVKey key = keyOf(node->payload());
        const bool changed = value.toBool() != m_addedKeys.contains(key);
        if (value.toBool())
            m_addedKeys.insert(key);
        else
            m_addedKeys.remove(key);
        if (changed)
            emit dataChanged(index, index);
        return true;
    }
    return QAbstractListModel::setData(index, value, role);
}

void KVCheckableListModel::select(const KVKeyList &keys, bool checked)
{
    for (const KVKey &key : keys) {
        // One look-up a key: the set's size tells whether the key was there.
        const int had = m_checkedKeys.size();
        if (checked)
            m_checkedKeys.insert(key);
        else
            m_checkedKeys.remove(key);
        if (m_checkedKeys.size() == had)
            continue;
        // The key set changed first, so the row's signal finds nothing to report.
        if (KVDataNode *row = m_rows.value(key))
            row->setCheckState(checked ? Qt::Checked : Qt::Unchecked, 0);
    }
}

void KVCheckableListModel::setAdded(const KVKeyList &keys, bool added)
{
    for (const KVKey &key : keys) {
        if (added == m_addedKeys.contains(key))
            continue;
        const QModelIndex row = rowOfKey(key);
        if (row.isValid())
            setData(row, added, KV_ROLE_ADDED);
        else if (added)
            m_addedKeys.insert(key);
        else
            m_addedKeys.remove(key);
    }
}

void KVCheckableListModel::setCheckable(bool checkable)
{
    if (checkable == m_checkable)
        return;
    m_checkable = checkable;
    if (m_root->childCount() > 0)
        emit dataChanged(index(0), index(m_root->childCount() - 1), {Qt::CheckStateRole});
}

KVKeyList KVCheckableListModel::checkedKeys() const
{
    KVKeyList out = m_checkedKeys.values();
    std::sort(out.begin(), out.end());
    return out;
}

QModelIndex KVCheckableListModel::rowOfKey(const KVKey &key) const
{
    KVDataNode *node = m_rows.value(key);
    return node ? createIndex(node->row(), 0, node) : QModelIndex();
}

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

void KVCheckableListModel::adopt(KVDataNode *node)
{
    // Checked before connected: making a row reports nothing.
    if (m_checkedKeys.contains(keyOf(node->payload())))
        node->setCheckState(Qt::Checked, 0);
    connect(node, &KVDataNode::checkedStatusChanged, this,
            [this, node](Qt::CheckState state) { nodeChecked(node, state); });
}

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
    adopt(node);
    endInsertRows();
    emit rowCountChanged();
}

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

void KVCheckableListModel::nodeCheckedStatusChanged(Qt::CheckState state)
{
    nodeChecked(qobject_cast<KVDataNode *>(sender()), state);
}

void KVCheckableListModel::nodeChecked(KVDataNode *node, Qt::CheckState state)
{
    if (!node || !isRecord(node->payload()))
        return;
    const KVKey key = keyOf(node->payload());
    const QModelIndex at = createIndex(node->row(), 0, node);
    if (state == Qt::Checked ? !m_checkedKeys.contains(key) : m_checkedKeys.contains(key)) {
        if (state == Qt::Checked)
            m_checkedKeys.insert(key);
        else
            m_checkedKeys.remove(key);
        emit checkedStatusChanged(at);
    }
    emit dataChanged(at, at);
}

// ---- KVCheckableListView ----

KVCheckableListView::KVCheckableListView(QWidget *parent) : QListView(parent)
{
    m_spinner = kvMakeListSpinner(this);
}

void KVCheckableListView::setListModel(KVCheckableListModel *model)
{
    m_listModel = model;
    setModel(model);
    connect(model, &KVCheckableListModel::loadStatusChanged, this, &KVCheckableListView::loadStatusChanged);
}

void KVCheckableListView::setCheckable(bool checkable)
{
    m_listModel->setCheckable(checkable);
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

QVariant KVCheckableListView::recordAt(int row) const
{
    return m_listModel ? m_listModel->index(row).data(KV_ROLE_RECORD) : QVariant();
}
