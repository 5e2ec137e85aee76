// ORX_CODEC::COrxList<T>: the platform's list, a doubly linked ring with one head node and
// an element count. Every node, the head included, is an ACE_OS::malloc block, so a list
// filled in one module may be emptied in another.
//
// Elements are kept in insertion order: appending links a new node before the head.
#ifndef ORX_CODEC_ORX_LIST_H
#define ORX_CODEC_ORX_LIST_H

#include <ace/OS_Memory.h>

#include <cstddef>
#include <iterator>
#include <new>

namespace ORX_CODEC {

template <class T>
class COrxList {
public:
    struct COrxListNode {
        COrxListNode *m_pPrev;
        COrxListNode *m_pNext;
        T m_value; // constructed in element nodes only; raw in the head
    };

    COrxList() : m_pHead(NewHead()), m_nCount(0) {}
    ~COrxList()
    {
        clear();
        ACE_OS::free(m_pHead);
    }
    COrxList(const COrxList &) = delete;
    COrxList &operator=(const COrxList &) = delete;

    // Walks the elements in insertion order.
    class const_iterator {
    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef T value_type;
        typedef std::ptrdiff_t difference_type;
        typedef const T *pointer;
        typedef const T &reference;

        explicit const_iterator(const COrxListNode *node) : m_pNode(node) {}
        const T &operator*() const { return m_pNode->m_value; }
        const T *operator->() const { return &m_pNode->m_value; }
        const_iterator &operator++()
        {
            m_pNode = m_pNode->m_pNext;
            return *this;
        }
        bool operator==(const const_iterator &o) const { return m_pNode == o.m_pNode; }
        bool operator!=(const const_iterator &o) const { return m_pNode != o.m_pNode; }

    private:
        const COrxListNode *m_pNode;
    };

    const_iterator begin() const { return const_iterator(m_pHead ? m_pHead->m_pNext : nullptr); }
    const_iterator end() const { return const_iterator(m_pHead); }

    // Appends a copy of value; false when no node can be had.
    bool push_back(const T &value)
    {
        if (!m_pHead)
            return false;
        COrxListNode *node = static_cast<COrxListNode *>(ACE_OS::malloc(sizeof(COrxListNode)));
        if (!node)
            return false;
        new (&node->m_value) T(value);
        node->m_pNext = m_pHead;
        node->m_pPrev = m_pHead->m_pPrev;
        m_pHead->m_pPrev->m_pNext = node;
        m_pHead->m_pPrev = node;
        ++m_nCount;
        return true;
    }

    unsigned size() const { return m_nCount; }
    bool empty() const { return m_nCount == 0; }

    // Frees every element node; the head stays.
    void clear()
    {
        if (!m_pHead)
            return;
        COrxListNode *node = m_pHead->m_pNext;
        while (node != m_pHead) {
            COrxListNode *next = node->m_pNext;
            node->m_value.~T();
            ACE_OS::free(node);
            node = next;
        }
        m_pHead->m_pNext = m_pHead->m_pPrev = m_pHead;
        m_nCount = 0;
    }

private:
    static COrxListNode *NewHead()
    {
        COrxListNode *head = static_cast<COrxListNode *>(ACE_OS::malloc(sizeof(COrxListNode)));
        if (head)
            head->m_pNext = head->m_pPrev = head;
        return head;
    }

    COrxListNode *m_pHead;
    unsigned m_nCount;
};

} // namespace ORX_CODEC

#endif
