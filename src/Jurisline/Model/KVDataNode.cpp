/*
 * Maintains the two-way links of the tree: a node's parent pointer and its place in that parent's
 * child list change together in every operation. Moves first refuse anything that would close a
 * loop, then unlink from the old parent before linking to the new one. Check states travel along
 * the same links, with the direction argument stopping a change from bouncing back to where it
 * came from.
 */
#include "Jurisline/Model/KVDataNode.h"

KVDataNode::KVDataNode(QObject *parent) : QObject(parent)
{
    if (auto *node = qobject_cast<KVDataNode *>(parent))
        setParentNode(node);
}

KVDataNode::KVDataNode(int kind, const QVariant &payload, QObject *parent) : KVDataNode(parent)
{
    m_nKind = kind;
    m_payload = payload;
}

KVDataNode::~KVDataNode()
{
    // A child that is also a QObject child would otherwise be deleted twice: take the list first.
    const QList<KVDataNode *> children = m_children;
    m_children.clear();
    for (KVDataNode *child : children) {
        // With its parent link cleared, the child's destructor leaves this node's list alone.
        child->m_pParentNode = nullptr;
        delete child;
    }
    if (m_pParentNode)
        m_pParentNode->m_children.removeOne(this);
}

bool KVDataNode::isInSubtreeOf(const KVDataNode *node) const
{
    for (const KVDataNode *at = this; at; at = at->m_pParentNode) {
        if (at == node)
            return true;
    }
    return false;
}

bool KVDataNode::setParentNode(KVDataNode *p)
{
    if (p == m_pParentNode)
        return true;
    // A node under its own descendant would leave the tree and be deleted twice with it.
    if (p && p->isInSubtreeOf(this))
        return false;
    if (m_pParentNode)
        m_pParentNode->m_children.removeOne(this);
    m_pParentNode = p;
    if (p && !p->m_children.contains(this))
        p->m_children.append(this);
    return true;
}

bool KVDataNode::insertChild(int pos, KVDataNode *node)
{
    if (!node || isInSubtreeOf(node))
        return false;
    if (node->m_pParentNode) {
        node->setParent(nullptr);
        // A node has one parent: out of the old list before it joins this one.
        node->m_pParentNode->m_children.removeOne(node);
    }
    node->m_pParentNode = this;
    // pos counts after the node has left its old place: moving A in [A, B, C] to 2 gives [B, C,
    // A].
    m_children.insert(qBound(0, pos, m_children.size()), node);
    return true;
}

KVDataNode *KVDataNode::takeChild(int pos)
{
    if (pos < 0 || pos >= m_children.size())
        return nullptr;
    KVDataNode *node = m_children.takeAt(pos);
    node->m_pParentNode = nullptr;
    return node;
}

int KVDataNode::row() const
{
    return m_pParentNode ? m_pParentNode->m_children.indexOf(const_cast<KVDataNode *>(this)) : 0;
}

void KVDataNode::removeChildren(int kind)
{
    QList<KVDataNode *> doomed;
    for (int i = 0; i < m_children.size();) {
        if (kind == 0 || m_children.at(i)->m_nKind == kind)
            doomed.append(m_children.takeAt(i));
        else
            ++i;
    }
    // Deletion waits until the list is final, so slots run by a destructor never see it half
    // filtered.
    for (KVDataNode *node : doomed) {
        node->m_pParentNode = nullptr;
        delete node;
    }
}

void KVDataNode::setCheckState(Qt::CheckState state, int direction)
{
    // An unchanged state ends the recursion, in both directions.
    if (m_state == state)
        return;
    m_state = state;
    emit checkedStatusChanged(state);
    if (state == Qt::PartiallyChecked)
        return;
    if (direction <= 0 && m_pParentNode) {
        const QList<KVDataNode *> &siblings = m_pParentNode->m_children;
        int checked = 0;
        for (const KVDataNode *node : siblings)
            if (node->m_state == Qt::Checked)
                ++checked;
        // A partly checked sibling does not count as checked: one checked and one partly checked
        // child give a partly checked parent.
        const Qt::CheckState parentState = checked == 0                  ? Qt::Unchecked
                                           : checked == siblings.size() ? Qt::Checked
                                                                        : Qt::PartiallyChecked;
        m_pParentNode->setCheckState(parentState, -1);
    }
    if (direction >= 0) {
        // Iterates over a copy, since slots of the signal may change the child list.
        const QList<KVDataNode *> children = m_children;
        for (KVDataNode *child : children)
            child->setCheckState(state, 1);
    }
}
