// SharedArray<T>: the program's growable array with a shared, reference-counted body and
// copy on write. Copying an array (or a message holding one) only adds a reference to its
// body; the first write through a handle whose body is shared gives that handle a body of
// its own, so a body seen by two handles is never written.
//
// A handle is one pointer to a body, or null for an array that never held anything (it
// reads as empty). A body holds the element storage, its capacity, the count in use, the
// growth step (4 in every body) and the reference count. Every slot of the storage is
// constructed as an all-zero element (T's default constructor) and elements are copied in
// by assignment, member by member; when the last handle goes, the elements are destroyed
// from the last to the first and the storage and body are freed.
//
// Promises:
// - An operation that allocates returns false when memory runs out (or the size would not
//   fit) and leaves the array as it was.
// - Get (i) outside the count returns a static all-zero element; At (i) outside the count
//   returns a zeroed scratch element that nothing else reads, so a stray write through it
//   changes no array and no later read.
// - Slots that a shrink or an erase gives up and a later resize brings back read as
//   all-zero elements.
//
// Handles are not thread-safe: an array and every handle sharing its body belong to one
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace Corvane {

template <typename T>
class SharedArray {
public:
    enum : uint32_t { kGrowthStep = 4 };

    SharedArray() : m_body(nullptr) {}
    SharedArray(const SharedArray& other) : m_body(other.m_body)
    {
        if (m_body)
            ++m_body->refs;
    }
    SharedArray& operator=(const SharedArray& other)
    {
        Body* body = other.m_body;
        if (body)
            ++body->refs;
        Drop(m_body);
        m_body = body;
        return *this;
    }
    ~SharedArray() { Drop(m_body); }

    uint32_t Count() const { return m_body ? m_body->count : 0; }
    uint32_t Capacity() const { return m_body ? m_body->capacity : 0; }
    // Handles sharing the body; 0 for a null handle.
    int32_t References() const { return m_body ? m_body->refs : 0; }
    bool IsNull() const { return m_body == nullptr; }
    // True when both handles share one body (two null handles included).
    bool SharesBodyWith(const SharedArray& other) const { return m_body == other.m_body; }

    // Element i, or the static all-zero element when i >= Count (). Never allocates.
    const T& Get(uint32_t i) const
    {
        return (m_body && i < m_body->count) ? m_body->data[i] : Zero();
    }

    // True when both hold as many elements and each equals its counterpart (T's !=).
    bool SameElements(const SharedArray& other) const
    {
        if (Count() != other.Count())
            return false;
        for (uint32_t i = 0; i < Count(); ++i) {
            if (Get(i) != other.Get(i))
                return false;
        }
        return true;
    }

    // Makes the body this handle's own (a null handle gets an empty body), then element i;
    // a zeroed scratch element when i >= Count () or the body cannot be made unique.
    T& At(uint32_t i)
    {
        if (MakeUnique() && i < m_body->count)
            return m_body->data[i];
        static T scratch;
        scratch = T();
        return scratch;
    }

    // A null handle gets an empty body; a shared body is replaced by a copy of capacity
    // Count () holding copies of the elements. False when memory runs out.
    bool MakeUnique()
    {
        if (!m_body) {
            m_body = NewBody(0, 0);
            return m_body != nullptr;
        }
        if (m_body->refs == 1)
            return true;
        Body* copy = NewBody(m_body->count, m_body->count);
        if (!copy)
            return false;
        CopyElements(copy->data, m_body->data, m_body->count);
        Replace(copy);
        return true;
    }

    // Gives this handle a body of its own holding copies of other's elements, built at its
    // final size (capacity = count) in one step; an empty other leaves a null handle. False,
    // the array unchanged, when memory runs out. other may be this array.
    bool AssignCopy(const SharedArray& other)
    {
        uint32_t n = other.Count();
        if (n == 0) {
            Clear();
            return true;
        }
        Body* copy = NewBody(n, n);
        if (!copy)
            return false;
        CopyElements(copy->data, other.m_body->data, n);
        Replace(copy);
        return true;
    }

    // Inserts a copy of element before index (index == Count () appends). False for an
    // index above the count or when memory runs out.
    bool Insert(uint32_t index, const T& element)
    {
        if (index > Count())
            return false;
        if (!m_body) {
            Body* body = NewBody(kGrowthStep, 1);
            if (!body)
                return false;
            body->data[0] = element;
            m_body = body;
            return true;
        }
        uint32_t count = m_body->count;
        if (m_body->refs == 1 && count < m_body->capacity) {
            for (uint32_t i = count; i > index; --i)
                m_body->data[i] = m_body->data[i - 1];
            m_body->data[index] = element;
            ++m_body->count;
            return true;
        }
        if (count > UINT32_MAX - m_body->growth)
            return false;
        // Shared, or full: new storage of count + growth step, the element in its place.
        T* data = NewData(count + m_body->growth);
        if (!data)
            return false;
        CopyElements(data, m_body->data, index);
        data[index] = element;
        CopyElements(data + index + 1, m_body->data + index, count - index);
        return Install(data, count + m_body->growth, count + 1);
    }
    bool Append(const T& element) { return Insert(Count(), element); }

    // Inserts copies of every element of other before index. A null handle given index 0
    // shares other's body instead. False for an index above the count or when memory
    // runs out. other may be this array.
    bool InsertAll(uint32_t index, const SharedArray& other)
    {
        if (!m_body) {
            if (index != 0)
                return false;
            *this = other;
            return true;
        }
        if (index > m_body->count)
            return false;
        SharedArray keep(other);  // other may be this array, or share its body
        uint32_t n = keep.Count();
        if (n == 0)
            return true;
        uint32_t count = m_body->count;
        if (count > UINT32_MAX - n)
            return false;
        if (m_body->refs == 1 && count + n <= m_body->capacity) {
            for (uint32_t i = count; i > index; --i)
                m_body->data[i - 1 + n] = m_body->data[i - 1];
            CopyElements(m_body->data + index, keep.m_body->data, n);
            m_body->count = count + n;
            return true;
        }
        // Shared, or too small: new storage of exactly count + n.
        T* data = NewData(count + n);
        if (!data)
            return false;
        CopyElements(data, m_body->data, index);
        CopyElements(data + index, keep.m_body->data, n);
        CopyElements(data + index + n, m_body->data + index, count - index);
        return Install(data, count + n, count + n);
    }
    bool AppendAll(const SharedArray& other) { return InsertAll(Count(), other); }

    // Makes the count n: the first min (count, n) elements are kept, new ones are
    // all-zero. An owned body large enough keeps its storage.
    bool Resize(uint32_t n)
    {
        if (!m_body) {
            m_body = NewBody(n, n);
            return m_body != nullptr;
        }
        uint32_t count = m_body->count;
        if (m_body->refs == 1 && n <= m_body->capacity) {
            for (uint32_t i = count; i < n; ++i)
                m_body->data[i] = T();
            m_body->count = n;
            return true;
        }
        T* data = NewData(n);
        if (!data)
            return false;
        CopyElements(data, m_body->data, count < n ? count : n);
        return Install(data, n, n);
    }

    // Removes n elements from first on (n is cut to the elements there are). False for a
    // null handle, a first at or past the count, or when memory runs out.
    bool Erase(uint32_t first, uint32_t n)
    {
        if (!m_body || first >= m_body->count)
            return false;
        uint32_t count = m_body->count;
        if (n > count - first)
            n = count - first;
        if (m_body->refs == 1) {
            for (uint32_t i = first; i + n < count; ++i)
                m_body->data[i] = m_body->data[i + n];
            for (uint32_t i = count - n; i < count; ++i)
                m_body->data[i] = T();
            m_body->count = count - n;
            return true;
        }
        T* data = NewData(count - n);
        if (!data)
            return false;
        CopyElements(data, m_body->data, first);
        CopyElements(data + first, m_body->data + first + n, count - first - n);
        return Install(data, count - n, count - n);
    }

    // Lets go of the body (its elements are destroyed when this was the last handle);
    // the handle becomes null.
    void Clear()
    {
        Drop(m_body);
        m_body = nullptr;
    }

    // The all-zero element that Get returns for an index out of range.
    static const T& Zero()
    {
        static const T zero;
        return zero;
    }

private:
    struct Body {
        T* data;
        uint32_t capacity;
        uint32_t count;
        uint32_t growth;
        int32_t refs;
    };

    // Storage of n all-zero elements, or null (also when the size would not fit).
    static T* NewData(uint32_t n)
    {
        if (static_cast<size_t>(n) > SIZE_MAX / sizeof(T))
            return nullptr;
        return new (std::nothrow) T[n == 0 ? 1 : n];
    }
    // A body of one reference with all-zero storage.
    static Body* NewBody(uint32_t capacity, uint32_t count)
    {
        T* data = NewData(capacity);
        if (!data)
            return nullptr;
        Body* body = new (std::nothrow) Body{data, capacity, count, kGrowthStep, 1};
        if (!body)
            delete[] data;
        return body;
    }
    static void CopyElements(T* to, const T* from, uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            to[i] = from[i];
    }
    static void Drop(Body* body)
    {
        if (!body || --body->refs > 0)
            return;
        delete[] body->data;  // destroys the elements from the last to the first
        delete body;
    }
    // The handle takes body; the old body loses this handle's reference.
    void Replace(Body* body)
    {
        Drop(m_body);
        m_body = body;
    }
    // Puts data (capacity elements, count in use) under this handle: in the handle's own
    // body when it has one, else in a new body with the same growth step. False (data
    // freed, array unchanged) when the new body cannot be made.
    bool Install(T* data, uint32_t capacity, uint32_t count)
    {
        if (m_body->refs == 1) {
            delete[] m_body->data;
            m_body->data = data;
            m_body->capacity = capacity;
            m_body->count = count;
            return true;
        }
        Body* body = new (std::nothrow) Body{data, capacity, count, m_body->growth, 1};
        if (!body) {
            delete[] data;
            return false;
        }
        Replace(body);
        return true;
    }

    Body* m_body;
};

}  // namespace Corvane
