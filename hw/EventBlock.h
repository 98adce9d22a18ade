// The data block of a device event, and its typed slots.
//
// A device event is a synchronous call: the sender prepares a block on its own stack,
// writes the arguments, BoardCtrl::SendEvent hands its address to the receiver's handler,
// which writes its results into the same block before returning. Values are host-order
// machine values (the block never leaves the process); what is fixed is where each value
// sits: a slot is a byte offset and a type, and sender and handler of one event use the same
// slots (hw/EventLayouts.h names them).
//
// Positions follow the 32-bit words of the board: word n is byte 4n; a byte flag is the
// first byte of its word; a double or a 64-bit value takes two words. Pointers (texts,
// string objects, key bytes, managers, printers, records) take a pointer slot: 8 bytes at an
// offset that is a multiple of 8, on every host. A pointer is never put in a 32-bit word, so
// each event keeps one layout on the 32-bit board, on this 64-bit host and on a 64-bit
// big-endian one.
//
// Every slot is read and written with memcpy: no alignment or aliasing rule is at stake.
// A new block is all zero bytes, so a result slot that no handler wrote reads 0. Every
// sender passes an EventBlock (or no block at all), so a handler may use any slot that fits
// kSize bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Corvane {

// A value slot: a plain value of type T at a byte offset.
template <typename T>
struct Slot {
    static_assert(std::is_arithmetic<T>::value, "value slots hold plain numbers and flags");
    size_t offset;
};

// A pointer slot: a T* held in 8 bytes at a multiple of 8.
template <typename T>
struct PtrSlot {
    size_t offset;
};

class EventBlock {
public:
    static constexpr size_t kSize = 64;

    EventBlock() { memset(m_bytes, 0, sizeof m_bytes); }
    EventBlock(const EventBlock&) = delete;
    EventBlock& operator=(const EventBlock&) = delete;

    void* Data() { return m_bytes; }

    template <typename T>
    T Get(Slot<T> slot) const
    {
        return Read(m_bytes, slot);
    }
    template <typename T>
    void Set(Slot<T> slot, T value)
    {
        Write(m_bytes, slot, value);
    }
    template <typename T>
    T* Get(PtrSlot<T> slot) const
    {
        return Read(m_bytes, slot);
    }
    template <typename T>
    void Set(PtrSlot<T> slot, T* value)
    {
        Write(m_bytes, slot, value);
    }

    // The handler's side: the same slots on the data pointer it was given. A null data
    // pointer reads 0 (or null) and takes no writes, so a handler never faults on a sender
    // that passed no block.
    template <typename T>
    static T Read(const void* data, Slot<T> slot)
    {
        T value{};
        if (data && Fits(slot.offset, sizeof(T)))
            memcpy(&value, static_cast<const uint8_t*>(data) + slot.offset, sizeof(T));
        return value;
    }
    template <typename T>
    static void Write(void* data, Slot<T> slot, T value)
    {
        if (data && Fits(slot.offset, sizeof(T)))
            memcpy(static_cast<uint8_t*>(data) + slot.offset, &value, sizeof(T));
    }
    template <typename T>
    static T* Read(const void* data, PtrSlot<T> slot)
    {
        uint64_t raw = 0;
        if (data && PointerFits(slot.offset))
            memcpy(&raw, static_cast<const uint8_t*>(data) + slot.offset, sizeof raw);
        return reinterpret_cast<T*>(static_cast<uintptr_t>(raw));
    }
    template <typename T>
    static void Write(void* data, PtrSlot<T> slot, T* value)
    {
        uint64_t raw = reinterpret_cast<uintptr_t>(value);
        if (data && PointerFits(slot.offset))
            memcpy(static_cast<uint8_t*>(data) + slot.offset, &raw, sizeof raw);
    }

    static constexpr bool Fits(size_t offset, size_t size) { return offset + size <= kSize; }
    static constexpr bool PointerFits(size_t offset)
    {
        return offset % 8 == 0 && Fits(offset, sizeof(uint64_t));
    }

private:
    alignas(8) uint8_t m_bytes[kSize];
};

static_assert(sizeof(uintptr_t) <= sizeof(uint64_t), "a pointer fits its slot");

}  // namespace Corvane
