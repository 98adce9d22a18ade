// SharedBytes and SharedArray: reference-counted, copy-on-write runs of bytes and of 32-bit
// values. Copies of a handle share one body; an operation that writes (Resize, MakeWritable,
// SharedArray::At) first gives the handle a private body. A body either owns its data
// (frees it) or borrows it (Wrap: the caller keeps the memory alive while the body lives).
//
// XDR forms:
//   XdrSharedBytes  unsigned count, then the bytes raw (no padding).
//   XdrSharedArray  unsigned count, then each element with the element codec given.
// Decoding checks the count against the bytes left in the stream before it allocates, so a
// forged count cannot make it reserve memory the stream does not carry.
//
// One thread at a time: the counts are plain integers.
#pragma once

#include <cstddef>
#include <cstdint>

class CXDR;

namespace Corvane {

namespace shared_detail {

// The body both handles share: capacity and length in elements of elem_size bytes.
struct Body {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;
    uint32_t unit = 4;
    int refs = 1;
    bool owned = false;
};

// The handle logic over elements of elem_size bytes.
class Handle {
public:
    explicit Handle(uint32_t elem_size) : m_elem(elem_size) {}
    Handle(const Handle& other);
    Handle& operator=(const Handle& other);
    ~Handle() { Drop(); }

    bool Resize(uint32_t n);
    bool MakeWritable();
    // Borrows n elements at data (not freed by the body); drops the old body.
    bool Wrap(void* data, uint32_t n);
    void Reset() { Drop(); }

    uint32_t Length() const { return m_body ? m_body->length : 0; }
    bool HasBody() const { return m_body != nullptr; }
    bool IsShared() const { return m_body && m_body->refs > 1; }
    bool IsOwned() const { return m_body && m_body->owned; }
    uint8_t* RawData() const { return m_body ? m_body->data : nullptr; }

private:
    static Body* NewBody(uint32_t bytes);
    void Drop();

    uint32_t m_elem;
    Body* m_body = nullptr;
};

}  // namespace shared_detail

class SharedBytes {
public:
    SharedBytes() : m_handle(1) {}

    // Afterwards the handle owns a private body of exactly n bytes whose first
    // min(old length, n) bytes are the old ones; false when memory fails.
    bool Resize(uint32_t n) { return m_handle.Resize(n); }
    // Afterwards the handle owns a private, owned body (an empty one when it had none).
    bool MakeWritable() { return m_handle.MakeWritable(); }
    bool Wrap(void* data, uint32_t n) { return m_handle.Wrap(data, n); }
    void Reset() { m_handle.Reset(); }

    uint32_t Length() const { return m_handle.Length(); }
    bool HasBody() const { return m_handle.HasBody(); }
    bool IsShared() const { return m_handle.IsShared(); }
    // Read access; null without a body. Write only after MakeWritable or Resize.
    const uint8_t* Data() const { return m_handle.RawData(); }
    uint8_t* WritableData() { return m_handle.RawData(); }

private:
    shared_detail::Handle m_handle;
};

class SharedArray {
public:
    SharedArray() : m_handle(4) {}

    bool Resize(uint32_t count) { return m_handle.Resize(count); }
    bool MakeWritable() { return m_handle.MakeWritable(); }
    void Reset() { m_handle.Reset(); }

    uint32_t Count() const { return m_handle.Length(); }
    bool IsShared() const { return m_handle.IsShared(); }
    // The element, or 0 for an index outside the count.
    uint32_t Get(uint32_t index) const;
    // Writable access after making the body private; null outside the count or when memory
    // fails.
    uint32_t* At(uint32_t index);

private:
    shared_detail::Handle m_handle;
};

bool XdrSharedBytes(CXDR* xdr, SharedBytes* bytes);
bool XdrSharedArray(CXDR* xdr, SharedArray* array, bool (CXDR::*element)(uint32_t*));

}  // namespace Corvane
