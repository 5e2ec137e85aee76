/*
 * Builds the text of SQL conditions and assignments together with the values that their parameter
 * markers take. Combining two objects joins their texts and splices the right one's value chain
 * behind the left one's, so that chain order keeps matching marker order; Bind later walks the
 * chain with a running position. A chain has a single owner: copying or combining takes the nodes
 * out of the source, although it is passed as const, and the destructor releases what is left.
 */
#include "orx/db/db_impl.h"

namespace {

// The bound values of a criterion or assignment are a singly linked chain of nodes
// (first, last, count); these keep the three in step.
template <class Node>
void ReleaseChain(Node *&first, Node *&last, int &count)
{
    Node *p = first;
    while (p) {
        // The link is read before Release, since the node may be gone afterwards.
        Node *next = p->m_pNext;
        p->Release();
        p = next;
    }
    first = last = nullptr;
    count = 0;
}

template <class Node>
void AppendNode(Node *&first, Node *&last, int &count, Node *value)
{
    value->m_pNext = nullptr;
    if (last)
        last->m_pNext = value;
    else
        first = value;
    last = value;
    ++count;
}

// Moves the other chain's nodes to the end of this one, leaving the other empty.
template <class Node>
void SpliceChain(Node *&first, Node *&last, int &count, Node *&otherFirst, Node *&otherLast, int &otherCount)
{
    // An empty source must not reach the assignments below, which would set last to null while
    // first still points at nodes.
    if (!otherFirst)
        return;
    if (last)
        last->m_pNext = otherFirst;
    else
        first = otherFirst;
    last = otherLast;
    count += otherCount;
    otherFirst = otherLast = nullptr;
    otherCount = 0;
}

} // namespace

// ---------------------------------------------------------------- CDBCriterion

CDBCriterion::CDBCriterion() : m_nCount(0), m_pFirst(nullptr), m_pLast(nullptr), m_bBroken(false) {}

// The copy takes the nodes and empties the source, so that two destructors don't release the same
// chain. A criterion that has been copied from no longer holds its condition.
CDBCriterion::CDBCriterion(const CDBCriterion &other)
    : m_strText(other.m_strText), m_nCount(other.m_nCount), m_pFirst(other.m_pFirst), m_pLast(other.m_pLast),
      m_bBroken(other.m_bBroken)
{
    other.m_strText.assign("", 0);
    other.m_nCount = 0;
    other.m_pFirst = other.m_pLast = nullptr;
    other.m_bBroken = false;
}

CDBCriterion::~CDBCriterion() { ReleaseValues(); }

void CDBCriterion::ReleaseValues() { ReleaseChain(m_pFirst, m_pLast, m_nCount); }

int CDBCriterion::AddValue(CDBCriterionImpl *value)
{
    if (value)
        AppendNode(m_pFirst, m_pLast, m_nCount, value);
    return 0;
}

// The same hand-over as in the copy constructor, but the nodes already held are released first.
// The self check keeps that release from destroying the very values to be taken.
void CDBCriterion::TakeOver(const CDBCriterion &other)
{
    if (&other == this)
        return;
    ReleaseValues();
    m_strText = other.m_strText;
    m_nCount = other.m_nCount;
    m_pFirst = other.m_pFirst;
    m_pLast = other.m_pLast;
    m_bBroken = other.m_bBroken;
    other.m_strText.assign("", 0);
    other.m_nCount = 0;
    other.m_pFirst = other.m_pLast = nullptr;
    other.m_bBroken = false;
}

CDBCriterion &CDBCriterion::Compose(const CDBCriterion &other, const char *word)
{
    // (c AND c) and (c OR c) are c itself; writing the markers twice over one set of values
    // would misbind every later marker.
    if (&other == this)
        return *this;
    // The left operand grows in place: "a=?" and "b=?" with " AND " give "(a=? AND b=?)", while an
    // empty left side gives "(b=?)".
    COrxString text("(");
    if (!m_strText.empty()) {
        text += m_strText;
        text += word;
    }
    text += other.m_strText;
    text += ')';
    m_strText = text;
    SpliceChain(m_pFirst, m_pLast, m_nCount, other.m_pFirst, other.m_pLast, other.m_nCount);
    if (other.m_bBroken)
        m_bBroken = true;
    return *this;
}

CDBCriterion &CDBCriterion::operator&(const CDBCriterion &other) { return Compose(other, " AND "); }
// As an overloaded operator this has no short circuit: both operands are evaluated. C++ precedence
// sets the grouping, so a & b || c yields "((a AND b) OR c)".
CDBCriterion &CDBCriterion::operator||(const CDBCriterion &other) { return Compose(other, " OR "); }

// The position is the caller's own counter, handed by reference from node to node. The first node
// that fails ends the walk with -1, when earlier nodes are already bound.
int CDBCriterion::Bind(DBStatement stmt, int &position) const
{
    for (CDBCriterionImpl *p = m_pFirst; p; p = p->m_pNext)
        if (p->Bind(stmt, position) != 0)
            return -1;
    return 0;
}

// ---------------------------------------------------------------- CDBAssignment

CDBAssignment::CDBAssignment() : m_nCount(0), m_pFirst(nullptr), m_pLast(nullptr) {}

CDBAssignment::CDBAssignment(const CDBAssignment &other)
    : m_strText(other.m_strText), m_nCount(other.m_nCount), m_pFirst(other.m_pFirst), m_pLast(other.m_pLast)
{
    other.m_nCount = 0;
    other.m_pFirst = other.m_pLast = nullptr;
}

CDBAssignment::~CDBAssignment() { DestroyValues(); }

void CDBAssignment::DestroyValues() { ReleaseChain(m_pFirst, m_pLast, m_nCount); }

int CDBAssignment::AddValue(CDBAssignmentImpl *value)
{
    if (value)
        AppendNode(m_pFirst, m_pLast, m_nCount, value);
    return 0;
}

// Joins two assignment lists: "a=?" merged with "b=?" becomes "a=?,b=?", and the values follow in
// the same order. The source gives up both its nodes and its text.
void CDBAssignment::Merge(const CDBAssignment &other)
{
    if (&other == this)
        return;
    SpliceChain(m_pFirst, m_pLast, m_nCount, other.m_pFirst, other.m_pLast, other.m_nCount);
    if (!m_strText.empty())
        m_strText += ',';
    m_strText += other.m_strText;
    other.m_strText.assign("", 0);
}

int CDBAssignment::Bind(DBStatement stmt, int &position) const
{
    for (CDBAssignmentImpl *p = m_pFirst; p; p = p->m_pNext)
        if (p->Bind(stmt, position) != 0)
            return -1;
    return 0;
}

// ---------------------------------------------------------------- CDBColumnImpl

CDBCriterion CDBColumnImpl::IsNotNull()
{
    CDBCriterion c;
    if (!m_strTableName.empty()) {
        c.Text() += m_strTableName;
        c.Text() += '.';
    }
    c.Text() += m_strColumnName;
    c.Text() += " IS NOT NULL";
    return c;
}
