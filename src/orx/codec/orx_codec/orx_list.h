// ORX_CODEC::COrxList<T>: the platform's list, a doubly linked ring with one head node and
// an element count. Every node, the head included, is an ACE_OS::malloc block, so a list
// filled in one module may be emptied in another.
//
// Present so far: an empty list (head linked to itself, count 0), its count and its
// destruction. Appending, copying and walking the elements come with the list's users.
#ifndef ORX_CODEC_ORX_LIST_H
#define ORX_CODEC_ORX_LIST_H

#include <ace/OS_Memory.h>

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
