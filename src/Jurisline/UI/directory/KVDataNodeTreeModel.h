// The item-model face of a tree of KVDataNode, one column, as the contact and organisation pages
// of the contact picker show it: an index's internal pointer is its node, the invalid index
// stands for the root (a node of rootKind with no payload), and the header's record role hands
// out the root. A subclass fills the tree and says what a row shows. The model owns the root
// and, through it, every node. GUI thread only.
#ifndef JURISLINE_UI_DIRECTORY_KVDATANODETREEMODEL_H_
#define JURISLINE_UI_DIRECTORY_KVDATANODETREEMODEL_H_

#include <QAbstractItemModel>

class KVDataNode;

class KVDataNodeTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit KVDataNodeTreeModel(int rootKind, QObject *parent = nullptr);
    ~KVDataNodeTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The node of an index; the root for an invalid one.
    KVDataNode *nodeOf(const QModelIndex &index) const;

protected:
    // The index of a node; invalid for the root and for none.
    QModelIndex indexOfNode(KVDataNode *node) const;

    KVDataNode *const m_root;
};

#endif // JURISLINE_UI_DIRECTORY_KVDATANODETREEMODEL_H_
