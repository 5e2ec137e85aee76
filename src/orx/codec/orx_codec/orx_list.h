// ORX_CODEC::COrxList<T>: the platform's list, a doubly linked ring with one head node and
// an element count. Every node, the head included, is an ACE_OS::malloc block, so a list
// filled in one module may be emptied or destroyed in another. Elements are kept in
// insertion order: appending links a new node before the head. Copying builds a new head
// and appends a copy of every element in order.
#ifndef ORX_CODEC_ORX_CODEC_ORX_LIST_H_
#define ORX_CODEC_ORX_CODEC_ORX_LIST_H_

#include <ace/OS_Memory.h>

#include <cstddef>
#include <iterator>
#include <new>

namespace ORX_CODEC {

template <class T>
class COrxList {
    struct NodeBase {
        NodeBase *prev;
        NodeBase *next;
    };
    struct Node : NodeBase {
        T value;
    };

public:
    class const_iterator;

    class iterator {
    public:
        typedef std::bidirectional_iterator_tag iterator_category;
        typedef T value_type;
        typedef std::ptrdiff_t difference_type;
        typedef T *pointer;
        typedef T &reference;

        iterator() : m_node(nullptr) {}
        T &operator*() const { return static_cast<Node *>(m_node)->value; }
        T *operator->() const { return &static_cast<Node *>(m_node)->value; }
        iterator &operator++()
        {
            m_node = m_node->next;
            return *this;
        }
        iterator operator++(int)
        {
            iterator old(*this);
            m_node = m_node->next;
            return old;
        }
        iterator &operator--()
        {
            m_node = m_node->prev;
            return *this;
        }
        bool operator==(const iterator &o) const { return m_node == o.m_node; }
        bool operator!=(const iterator &o) const { return m_node != o.m_node; }

    private:
        friend class COrxList;
        friend class const_iterator;
        explicit iterator(NodeBase *n) : m_node(n) {}
        NodeBase *m_node;
    };

    class const_iterator {
    public:
        typedef std::bidirectional_iterator_tag iterator_category;
        typedef T value_type;
        typedef std::ptrdiff_t difference_type;
        typedef const T *pointer;
        typedef const T &reference;

        const_iterator() : m_node(nullptr) {}
        const_iterator(const iterator &it) : m_node(it.m_node) {}
        const T &operator*() const { return static_cast<const Node *>(m_node)->value; }
        const T *operator->() const { return &static_cast<const Node *>(m_node)->value; }
        const_iterator &operator++()
        {
            m_node = m_node->next;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old(*this);
            m_node = m_node->next;
            return old;
        }
        const_iterator &operator--()
        {
            m_node = m_node->prev;
            return *this;
        }
        bool operator==(const const_iterator &o) const { return m_node == o.m_node; }
        bool operator!=(const const_iterator &o) const { return m_node != o.m_node; }

    private:
        friend class COrxList;
        explicit const_iterator(const NodeBase *n) : m_node(n) {}
        const NodeBase *m_node;
    };

    // An empty list: the head links to itself. When the head cannot be allocated the list
    // stays unusable (valid() false) and every insertion fails.
    COrxList() : m_head(NewHead()), m_count(0) {}

    COrxList(const COrxList &other) : m_head(NewHead()), m_count(0)
    {
        for (const_iterator it = other.begin(); it != other.end(); ++it)
            push_back(*it);
    }

    COrxList &operator=(const COrxList &other)
    {
        if (this != &other) {
            clear();
            for (const_iterator it = other.begin(); it != other.end(); ++it)
                push_back(*it);
        }
        return *this;
    }

    ~COrxList()
    {
        clear();
        if (m_head)
            ACE_OS::free(m_head);
    }

    bool valid() const { return m_head != nullptr; }
    unsigned size() const { return m_count; }
    unsigned GetCount() const { return m_count; }
    bool empty() const { return m_count == 0; }

    iterator begin() { return iterator(m_head ? m_head->next : nullptr); }
    iterator end() { return iterator(m_head); }
    const_iterator begin() const { return const_iterator(m_head ? m_head->next : nullptr); }
    const_iterator end() const { return const_iterator(m_head); }

    T &front() { return static_cast<Node *>(m_head->next)->value; }
    const T &front() const { return static_cast<const Node *>(m_head->next)->value; }
    T &back() { return static_cast<Node *>(m_head->prev)->value; }
    const T &back() const { return static_cast<const Node *>(m_head->prev)->value; }

    // Appends a copy of value before the head (at the end); false when no node can be had.
    bool push_back(const T &value) { return insert(end(), value) != end(); }
    bool push_front(const T &value) { return insert(begin(), value) != end(); }

    // Inserts a copy of value before pos; returns the new element, or end() on failure.
    iterator insert(iterator pos, const T &value)
    {
        if (!m_head)
            return end();
        void *mem = ACE_OS::malloc(sizeof(Node));
        if (!mem)
            return end();
        Node *n = static_cast<Node *>(mem);
        new (&n->value) T(value);
        NodeBase *at = pos.m_node;
        n->next = at;
        n->prev = at->prev;
        at->prev->next = n;
        at->prev = n;
        ++m_count;
        return iterator(n);
    }

    // Removes the element at pos; returns the one after it.
    iterator erase(iterator pos)
    {
        NodeBase *n = pos.m_node;
        if (!m_head || n == m_head || !n)
            return end();
        NodeBase *next = n->next;
        n->prev->next = next;
        next->prev = n->prev;
        FreeNode(static_cast<Node *>(n));
        --m_count;
        return iterator(next);
    }

    void pop_front()
    {
        if (m_count)
            erase(begin());
    }
    void pop_back()
    {
        if (m_count)
            erase(iterator(m_head->prev));
    }

    // Frees every node except the head.
    void clear()
    {
        if (!m_head)
            return;
        NodeBase *n = m_head->next;
        while (n != m_head) {
            NodeBase *next = n->next;
            FreeNode(static_cast<Node *>(n));
            n = next;
        }
        m_head->next = m_head;
        m_head->prev = m_head;
        m_count = 0;
    }

private:
    static NodeBase *NewHead()
    {
        NodeBase *h = static_cast<NodeBase *>(ACE_OS::malloc(sizeof(NodeBase)));
        if (h) {
            h->next = h;
            h->prev = h;
        }
        return h;
    }
    static void FreeNode(Node *n)
    {
        n->value.~T();
        ACE_OS::free(n);
    }

    NodeBase *m_head;
    unsigned m_count;
};

} // namespace ORX_CODEC

#endif
