#include "db/db_impl.h"

// ---------------------------------------------------------------- CDBCriterion

CDBCriterion::CDBCriterion() : m_nCount(0), m_pFirst(nullptr), m_pLast(nullptr), m_bBroken(false) {}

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

void CDBCriterion::ReleaseValues()
{
    CDBCriterionImpl *p = m_pFirst;
    while (p) {
        CDBCriterionImpl *next = p->m_pNext;
        p->Release();
        p = next;
    }
    m_pFirst = m_pLast = nullptr;
    m_nCount = 0;
}

int CDBCriterion::AddValue(CDBCriterionImpl *value)
{
    if (!value)
        return 0;
    value->m_pNext = nullptr;
    if (m_pLast)
        m_pLast->m_pNext = value;
    else
        m_pFirst = value;
    m_pLast = value;
    ++m_nCount;
    return 0;
}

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
    COrxString text("(");
    if (!m_strText.empty()) {
        text += m_strText;
        text += word;
    }
    text += other.m_strText;
    text += ')';
    m_strText = text;
    if (other.m_pFirst) {
        if (m_pLast)
            m_pLast->m_pNext = other.m_pFirst;
        else
            m_pFirst = other.m_pFirst;
        m_pLast = other.m_pLast;
        m_nCount += other.m_nCount;
        other.m_pFirst = other.m_pLast = nullptr;
        other.m_nCount = 0;
    }
    if (other.m_bBroken)
        m_bBroken = true;
    return *this;
}

CDBCriterion &CDBCriterion::operator&(const CDBCriterion &other) { return Compose(other, " AND "); }
CDBCriterion &CDBCriterion::operator||(const CDBCriterion &other) { return Compose(other, " OR "); }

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

void CDBAssignment::DestroyValues()
{
    CDBAssignmentImpl *p = m_pFirst;
    while (p) {
        CDBAssignmentImpl *next = p->m_pNext;
        p->Release();
        p = next;
    }
    m_pFirst = m_pLast = nullptr;
    m_nCount = 0;
}

int CDBAssignment::AddValue(CDBAssignmentImpl *value)
{
    if (!value)
        return 0;
    value->m_pNext = nullptr;
    if (m_pLast)
        m_pLast->m_pNext = value;
    else
        m_pFirst = value;
    m_pLast = value;
    ++m_nCount;
    return 0;
}

void CDBAssignment::Merge(const CDBAssignment &other)
{
    if (&other == this)
        return;
    if (other.m_pFirst) {
        if (m_pLast)
            m_pLast->m_pNext = other.m_pFirst;
        else
            m_pFirst = other.m_pFirst;
        m_pLast = other.m_pLast;
        m_nCount += other.m_nCount;
        other.m_pFirst = other.m_pLast = nullptr;
        other.m_nCount = 0;
    }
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
