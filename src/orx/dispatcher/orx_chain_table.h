// A chained hash table of 1024 buckets kept for its listing order, with a growing index
// beside it for lookups. New entries go to the head of their chain; walking runs bucket 0 to
// 1023 and each chain from its head, so the order of listing depends only on the keys and the
// order they were added. Find, Insert and Erase go through the index (type and id hashed
// together, the index grows with the table), so they stay O(1) however the keys fall into the
// 1024 chains; the chains are doubly linked so an entry leaves its chain without a walk.
#ifndef ORX_DISPATCHER_ORX_CHAIN_TABLE_H_
#define ORX_DISPATCHER_ORX_CHAIN_TABLE_H_

#include "orx/base/orx_export.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <unordered_map>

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

// Index hashes: both halves of the key take part and the bits are mixed, so keys that share
// a task id (or differ only in high bits) spread.
inline size_t OrxMixHash(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<size_t>(x);
}

struct ORX_API COrxTypeIDPairHash {
    size_t operator()(const COrxTypeIDPair &k) const
    {
        return OrxMixHash((static_cast<uint64_t>(static_cast<uint16_t>(k.m_nTaskType)) << 16) |
                          static_cast<uint16_t>(k.m_nTaskID));
    }
};

struct ORX_API COrxIntKeyHash {
    size_t operator()(int32_t k) const { return OrxMixHash(static_cast<uint32_t>(k)); }
};

template <class K>
struct COrxChainIndexHash;
template <>
struct COrxChainIndexHash<COrxTypeIDPair> : COrxTypeIDPairHash {};
template <>
struct COrxChainIndexHash<int32_t> : COrxIntKeyHash {};

template <class K, class V, class Bucket>
class COrxChainTable {
public:
    enum { BUCKETS = 1024 };

    COrxChainTable()
    {
        for (auto &b : m_buckets)
            b = nullptr;
    }
    ~COrxChainTable() { Clear(); }
    COrxChainTable(const COrxChainTable &) = delete;
    COrxChainTable &operator=(const COrxChainTable &) = delete;

    V *Find(const K &key)
    {
        auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &it->second->m_value;
    }

    // 0 when added, 1 when the key is present (nothing changed), -1 when memory is short.
    int Insert(const K &key, const V &value)
    {
        Node *n = new (std::nothrow) Node{key, value, nullptr, nullptr};
        if (!n)
            return -1;
        try {
            if (!m_index.emplace(key, n).second) {
                delete n;
                return 1;
            }
        } catch (const std::bad_alloc &) {
            delete n;
            return -1;
        }
        Node *&head = m_buckets[Bucket()(key)];
        n->m_pNext = head;
        if (head)
            head->m_pPrev = n;
        head = n;
        return 0;
    }

    // true when the key was there.
    bool Erase(const K &key)
    {
        auto it = m_index.find(key);
        if (it == m_index.end())
            return false;
        Node *n = it->second;
        m_index.erase(it);
        Unlink(n);
        delete n;
        return true;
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
        for (Node *head : m_buckets) {
            for (Node *n = head; n;) {
                Node *next = n->m_pNext;
                if (pred(n->m_key, n->m_value)) {
                    m_index.erase(n->m_key);
                    Unlink(n);
                    delete n;
                }
                n = next;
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
        m_index.clear();
    }

    size_t size() const { return m_index.size(); }

private:
    struct Node {
        K m_key;
        V m_value;
        Node *m_pNext;
        Node *m_pPrev;
    };

    void Unlink(Node *n)
    {
        if (n->m_pPrev)
            n->m_pPrev->m_pNext = n->m_pNext;
        else
            m_buckets[Bucket()(n->m_key)] = n->m_pNext;
        if (n->m_pNext)
            n->m_pNext->m_pPrev = n->m_pPrev;
    }

    Node *m_buckets[BUCKETS];
    std::unordered_map<K, Node *, COrxChainIndexHash<K>> m_index;
};

#endif
