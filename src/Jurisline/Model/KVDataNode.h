// KVDataNode: a node of the checkable directory trees (organisation, contacts, terminals): a
// kind, a payload, a check state, a parent link and owned children in display order. The tree
// link is kept apart from the QObject parent; only the constructor sets both. Ticking a node
// ticks its subtree; a parent is re-derived from its direct children (a partly checked state is
// only stored and signalled, never passed on). No node is ever placed inside its own subtree.
// GUI thread only.
#ifndef JURISLINE_MODEL_KVDATANODE_H_
#define JURISLINE_MODEL_KVDATANODE_H_

#include <QList>
#include <QObject>
#include <QVariant>

class KVDataNode : public QObject {
    Q_OBJECT
public:
    explicit KVDataNode(QObject *parent = nullptr);
    KVDataNode(int kind, const QVariant &payload, QObject *parent = nullptr);
    // Deletes the subtree first.
    ~KVDataNode() override;

    int kind() const { return m_nKind; }
    void setKind(int kind) { m_nKind = kind; }
    const QVariant &payload() const { return m_payload; }
    void setPayload(const QVariant &payload) { m_payload = payload; }
    Qt::CheckState checkState() const { return m_state; }
    KVDataNode *parentNode() const { return m_pParentNode; }
    int childCount() const { return m_children.size(); }
    KVDataNode *child(int pos) const { return pos >= 0 && pos < m_children.size() ? m_children.at(pos) : nullptr; }

    // Moves the node to the end of p's children (none: detached); the QObject parent stays.
    // A parent inside the node's own subtree (the node itself included) is refused: nothing
    // changes, and false is returned.
    bool setParentNode(KVDataNode *p);
    // Takes node (out of an earlier parent's list too) into the children at pos (appended past
    // the end); an earlier owner object no longer deletes it. Refused (false, nothing changes)
    // when this node lies inside node's subtree.
    bool insertChild(int pos, KVDataNode *node);
    // Whether node is this node or lies below it.
    bool isInSubtreeOf(const KVDataNode *node) const;
    // The child at pos, detached and owned by the caller; none outside the list.
    KVDataNode *takeChild(int pos);
    // The position among the parent's children: 0 without parent, -1 when not listed.
    int row() const;
    // Deletes the children of that kind (0: all), keeping the order of the rest.
    void removeChildren(int kind);
    // direction 0 both ways, > 0 towards the children, < 0 towards the parent.
    void setCheckState(Qt::CheckState state, int direction);

signals:
    void checkedStatusChanged(Qt::CheckState state);

private:
    int m_nKind = 0;
    QVariant m_payload;
    Qt::CheckState m_state = Qt::Unchecked;
    KVDataNode *m_pParentNode = nullptr;
    QList<KVDataNode *> m_children;
};

#endif // JURISLINE_MODEL_KVDATANODE_H_
