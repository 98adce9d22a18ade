// FragmentalItem: the part of a message that is sent in fragments. A message class adds
// it by multiple inheritance beside Message and keeps the fragment byte (bit 7 the last
// fragment, bits 0-6 the index) and the sequence number of the whole itself; this root
// holds only the fragment size in bytes and the operations every fragmenting message
// offers.
#pragma once

#include <cstdint>

class FragmentalItem {
public:
    explicit FragmentalItem(uint32_t fragment_size) : m_fragment_size(fragment_size) {}
    virtual ~FragmentalItem() {}

    // The identifier of the whole that the fragments belong to.
    virtual uint32_t GetSequenceNumber() const = 0;
    // The fragment index (7 bits).
    virtual uint8_t GetFragmentIndex() const = 0;
    // Sets the index from the low 7 bits; the last-fragment bit is kept.
    virtual void SetFragmentIndex(uint8_t index) = 0;
    virtual bool IsLastFragment() const = 0;
    // Sets or clears the last-fragment bit; the index is kept.
    virtual void SetLastFragment(bool last) = 0;
    // True once every element of the whole has been placed into fragments.
    virtual bool IsComplete() const = 0;

    uint32_t GetFragmentSize() const { return m_fragment_size; }

protected:
    uint32_t m_fragment_size;
};
