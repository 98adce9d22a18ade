// BDRing: one mapped descriptor ring of a receive device and its packet buffers, and the
// taking of received packets out of it.
//
// A descriptor is four host-order words (hw/fpga/FpgaIoctl.h): status (bits 0 and 2 set:
// holds a packet for the host), length in bits 0-15, the buffer word, a word not used. The
// buffer word is the buffer's address as the device wrote it (its low 32 bits); it is turned
// into a pointer by its offset from the buffer mapping modulo 2^32, and a buffer or length
// that falls outside the mapping is refused, never followed. The descriptor words are
// accessed as volatile, since the device writes them; the status word is read first and
// written last.
//
// RingRead writes one record: the packet length n as a 32-bit big-endian word, then the n
// bytes (n cut to the capacity), so the destination must hold capacity + 4 bytes. The
// descriptor goes back to the device with the buffer size as its length (bits 16-31 kept) and
// status (status & ~5) | 9, and the read index moves on, wrapping at the descriptor count.
//
// Event-loop thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hw/fpga/FpgaIoctl.h"

namespace Corvane {

class CharDevice;

class BDRing {
public:
    // RingRead's answer for a descriptor whose buffer lies outside the mapping: it is given
    // back and skipped.
    static constexpr int kRefused = -1;

    BDRing() = default;
    ~BDRing() = default;

    // Records the info's buffer size and descriptor count, then maps kind 1 (descriptors:
    // count x rings x 16 bytes) or kind 2 (buffers: buffer size x count) at the offset the
    // device leaves in the map request. False with a log line on failure (nothing mapped).
    bool Setup(CharDevice& device, uint32_t kind, const Fpga::BDRingInfo& info);
    // Unmaps whichever areas are mapped (only those), logging a failed unmapping.
    void Release(CharDevice& device);

    // Uses areas the caller owns (tests, fuzzing); nothing is unmapped for them.
    void Attach(void* descriptors, size_t descriptors_length, void* buffers, size_t buffers_length,
                uint16_t buffer_size, uint16_t count);

    // True when the descriptor at the read index holds a packet.
    bool Ready() const;
    // Bytes written (n + 4), 0 when nothing waits, kRefused for a descriptor it skipped.
    int RingRead(uint8_t* destination, uint32_t capacity);

    bool IsMapped() const { return m_descriptors != nullptr && m_buffers != nullptr; }
    uint32_t ReadIndex() const { return m_read_index; }
    uint16_t Count() const { return m_count; }
    uint16_t BufferSize() const { return m_buffer_size; }

private:
    volatile uint32_t* Descriptor(uint32_t index) const;
    void GiveBack(volatile uint32_t* descriptor, uint32_t status, uint32_t length_word);

    void* m_descriptors = nullptr;
    size_t m_descriptors_length = 0;
    void* m_buffers = nullptr;
    size_t m_buffers_length = 0;
    bool m_owned = false;  // mapped by Setup, unmapped by Release
    uint16_t m_buffer_size = 0;
    uint16_t m_count = 0;
    uint32_t m_read_index = 0;
};

}  // namespace Corvane
