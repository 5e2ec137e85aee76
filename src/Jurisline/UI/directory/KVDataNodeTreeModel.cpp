/*
 * Keeps no bookkeeping of its own: createIndex stores a node's address in the index and nodeOf
 * reads it back, so moving between rows, parents and counts is a single step in the node tree. An
 * index is therefore usable only while its node lives.
 */
#include "Jurisline/UI/directory/KVDataNodeTreeModel.h"

#include "Jurisline/Model/KVDataNode.h"
#include "Jurisline/UI/directory/KVDirectoryListSupport.h"

KVDataNodeTreeModel::KVDataNodeTreeModel(int rootKind, QObject *parent)
    : QAbstractItemModel(parent), m_root(new KVDataNode(rootKind, QVariant()))
{
}

KVDataNodeTreeModel::~KVDataNodeTreeModel() { delete m_root; }

KVDataNode *KVDataNodeTreeModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<KVDataNode *>(index.internalPointer()) : m_root;
}

QModelIndex KVDataNodeTreeModel::indexOfNode(KVDataNode *node) const
{
    if (!node || node == m_root)
        return QModelIndex();
    return createIndex(node->row(), 0, node);
}

QModelIndex KVDataNodeTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // hasIndex tests row and column against rowCount and columnCount, so child() is asked only for
    // a row that exists.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return createIndex(row, column, nodeOf(parent)->child(row));
}

QModelIndex KVDataNodeTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return QModelIndex();
    return indexOfNode(nodeOf(child)->parentNode());
}

int KVDataNodeTreeModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children, as Qt's tree models expect.
    if (parent.column() > 0)
        return 0;
    return nodeOf(parent)->childCount();
}

int KVDataNodeTreeModel::columnCount(const QModelIndex &) const { return 1; }

QVariant KVDataNodeTreeModel::headerData(int, Qt::Orientation, int role) const
{
    return role == KV_ROLE_RECORD ? QVariant::fromValue(m_root) : QVariant();
}
