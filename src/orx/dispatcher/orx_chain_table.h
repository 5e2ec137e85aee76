// A chained hash table of 1024 buckets that never grows. New entries go to the head of their
// chain; walking runs bucket 0 to 1023 and each chain from its head, so the order of listing
// depends only on the keys and the order they were added.
#ifndef ORX_DISPATCHER_ORX_CHAIN_TABLE_H_
#define ORX_DISPATCHER_ORX_CHAIN_TABLE_H_

#include "orx/base/orx_export.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "orx/msg/orx_task.h"

struct ORX_API COrxTypeIDPairBucket {
    uint32_t operator()(const COrxTypeIDPair &k) const
    {
        uint32_t sum = static_cast<uint32_t>(static_cast<int32_t>(k.m_nTaskType)) * 65536u +
                       static_cast<uint32_t>(static_cast<int32_t>(k.m_nTaskID));
        return sum % 1024u;
    }
};

struct ORX_API COrxIntKeyBucket {
    uint32_t operator()(int32_t k) const { return static_cast<uint32_t>(k) % 1024u; }
};

template <class K, class V, class Bucket>
class COrxChainTable {
public:
    enum { BUCKETS = 1024 };

    COrxChainTable() : m_nCount(0)
    {
        for (auto &b : m_buckets)
            b = nullptr;
    }
    ~COrxChainTable() { Clear(); }
    COrxChainTable(const COrxChainTable &) = delete;
    COrxChainTable &operator=(const COrxChainTable &) = delete;

    V *Find(const K &key)
    {
        for (Node *n = m_buckets[Bucket()(key)]; n; n = n->m_pNext) {
            if (n->m_key == key)
                return &n->m_value;
        }
        return nullptr;
    }

    // 0 when added, 1 when the key is present (nothing changed), -1 when memory is short.
    int Insert(const K &key, const V &value)
    {
        if (Find(key))
            return 1;
        Node *n = new (std::nothrow) Node{key, value, nullptr};
        if (!n)
            return -1;
        Node *&head = m_buckets[Bucket()(key)];
        n->m_pNext = head;
        head = n;
        ++m_nCount;
        return 0;
    }

    // true when the key was there.
    bool Erase(const K &key)
    {
        for (Node **pp = &m_buckets[Bucket()(key)]; *pp; pp = &(*pp)->m_pNext) {
            if ((*pp)->m_key == key) {
                Node *n = *pp;
                *pp = n->m_pNext;
                delete n;
                --m_nCount;
                return true;
            }
        }
        return false;
    }

    // f(key, value&) for every entry in table order.
    template <class F>
    void ForEach(F f)
    {
        for (Node *head : m_buckets) {
            for (Node *n = head; n; n = n->m_pNext)
                f(n->m_key, n->m_value);
        }
    }

    // Removes every entry for which pred(key, value&) is true; in table order.
    template <class P>
    void EraseIf(P pred)
    {
        for (Node *&head : m_buckets) {
            for (Node **pp = &head; *pp;) {
                if (pred((*pp)->m_key, (*pp)->m_value)) {
                    Node *n = *pp;
                    *pp = n->m_pNext;
                    delete n;
                    --m_nCount;
                } else {
                    pp = &(*pp)->m_pNext;
                }
            }
        }
    }

    void Clear()
    {
        for (Node *&head : m_buckets) {
            while (head) {
                Node *n = head;
                head = n->m_pNext;
                delete n;
            }
        }
        m_nCount = 0;
    }

    size_t size() const { return m_nCount; }

private:
    struct Node {
        K m_key;
        V m_value;
        Node *m_pNext;
    };

    Node *m_buckets[BUCKETS];
    size_t m_nCount;
};

#endif
