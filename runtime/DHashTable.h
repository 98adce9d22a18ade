// `DHashTable<T, N, Hash>`: a fixed array of N `Dlist<T>` buckets, embedded in its owner
// (no rehashing). The element type supplies its own hash, normally a static member:
// `DHashTable<Lease, 77, &Lease::Hash>`. An element lives in bucket Hash (element) modulo N
// (the hash taken as unsigned), held by value; lookups pass a key for which Hash (key)
// gives the same bucket and element == key holds for the element sought (typically a
// record with only its key fields filled in, or a key type the element compares with).
#pragma once

#include <type_traits>

#include "runtime/Dlist.h"

namespace Corvane {

template <typename T, int N, auto Hash>
class DHashTable {
    static_assert(N > 0, "a hash table needs at least one bucket");

public:
    DHashTable() : m_count(0) {}
    // The buckets are destroyed from the last to the first.
    virtual ~DHashTable() {}
    DHashTable(const DHashTable&) = delete;
    DHashTable& operator=(const DHashTable&) = delete;

    // Appends element to the tail of its bucket; false (table unchanged) when memory fails.
    bool Insert(const T& element)
    {
        if (!m_buckets[BucketOf(element)].AddTail(element))
            return false;
        ++m_count;
        return true;
    }

    // The first element of key's bucket that equals key, or null.
    template <typename K>
    T* Find(const K& key)
    {
        typename Dlist<T>::Node* node = FindNode(key);
        return node ? &node->Value() : nullptr;
    }
    template <typename K>
    const T* Find(const K& key) const
    {
        typename Dlist<T>::Node* node = FindNode(key);
        return node ? &node->Value() : nullptr;
    }

    // Destroys the first element of key's bucket that equals key; whether one was found.
    template <typename K>
    bool Remove(const K& key)
    {
        typename Dlist<T>::Node* node = FindNode(key);
        if (!node)
            return false;
        node->List()->Remove(node);
        --m_count;
        return true;
    }

    // Destroys every element.
    void Clear()
    {
        for (int i = 0; i < N; ++i)
            m_buckets[i].Clear();
        m_count = 0;
    }

    int Count() const { return m_count; }
    static constexpr int BucketCount() { return N; }
    // One bucket, for walks over every element (reports, statistics). Elements are added
    // and removed through the table only, so that its count stays right.
    const Dlist<T>& Bucket(int i) const { return m_buckets[i]; }

    template <typename K>
    static int BucketOf(const K& key)
    {
        auto h = Hash(key);
        return static_cast<int>(static_cast<std::make_unsigned_t<decltype(h)>>(h) %
                                static_cast<unsigned>(N));
    }

private:
    template <typename K>
    typename Dlist<T>::Node* FindNode(const K& key) const
    {
        const Dlist<T>& bucket = m_buckets[BucketOf(key)];
        for (typename Dlist<T>::Node* node = bucket.First(); node; node = bucket.Next(node))
            if (node->Value() == key)
                return node;
        return nullptr;
    }

    int m_count;
    Dlist<T> m_buckets[N];
};

}  // namespace Corvane
