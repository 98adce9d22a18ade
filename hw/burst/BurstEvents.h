// The burst event pages shared with the transmit firmware, and the command words written
// into them.
//
// The burst event device maps four pages, 16392 bytes apart. A page is a run of 32-bit
// words in the processor's byte order: word 0 the header, then commands of two words each
// (control word, value word). The header is free while bit 30 is set (0x40000000 after a
// reset, or when the firmware has consumed the page) and busy otherwise; the program fills
// a free page and writes the ready header 0xA0000000 | (frame & 0xF) << 16 | N (N the words
// of the page, header included) last, as a release store.
//
// Control words by their two top bits: 10 configuration write (bit 10 general registers,
// bit 9 the acquisition copy, bit 8 burst rather than carrier table, bits 7..0 the address),
// 01 timed control event (bit 19 key line off, 18 key line on, 17..14 frame nibble and
// 11..10 set for the end of frame), 00 burst event (bit 29 the timeplan flag of an
// ACQ/SUPER_BURST burst, 23..18 burst configuration, 17 carrier hop, 16 acquisition, 15..10
// carrier configuration). Timed and burst events carry NCR time bits 41..32 in bits 9..0 and
// bits 31..0 in the value word.
//
// NCR times are 27 MHz ticks over a cycle of 2^33 x 300; event times are reduced into it.
//
// A PageCursor fills one page, one command of two words per writer, and never writes past
// it: it keeps room for the end-of-frame command and leaves out (and counts) any other
// command that no longer fits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane {
namespace BurstEvents {

constexpr size_t kPageCount = 4;
constexpr size_t kPageStride = 16392;  // bytes from one page to the next
constexpr size_t kPageWords = kPageStride / 4;
constexpr size_t kAreaBytes = kPageCount * kPageStride;
constexpr size_t kResetBytes = 2048;  // cleared after the header by a reset

constexpr uint32_t kHeaderFree = 0x40000000u;
constexpr uint32_t kHeaderFreeBit = 0x40000000u;
constexpr uint32_t kHeaderReady = 0xA0000000u;

constexpr int64_t kNcrCycle = (int64_t(1) << 33) * 300;  // 0x25800000000

// Configuration write targets.
constexpr uint32_t kConfigCarrier = 0x80000000u;     // | c * 4 + w
constexpr uint32_t kConfigBurst = 0x80000100u;       // | b * 4 + w
constexpr uint32_t kConfigAcqCarrier = 0x80000200u;  // | w
constexpr uint32_t kConfigAcqBurst = 0x80000300u;    // | w
constexpr uint32_t kConfigIq = 0x80000400u;          // | s * 4 + w
constexpr uint32_t kConfigFrameNumber = 0x80000420u;
constexpr uint32_t kConfigTimingValue = 0x80000430u;

constexpr uint32_t kKeyLineOn = 0x40040000u;
constexpr uint32_t kKeyLineOff = 0x40080000u;
constexpr uint32_t kEndOfFrame = 0x40000C00u;
constexpr uint32_t kEndOfFrameKeyLineHeld = 0x40000u;  // end of frame without key line mode

constexpr uint32_t kBurstAcqFlag = 0x20000000u;   // bit 29
constexpr uint32_t kBurstHop = 0x20000u;          // bit 17
constexpr uint32_t kBurstAcquisition = 0x10000u;  // bit 16

// A time reduced into the NCR cycle.
uint64_t ReduceNcr(int64_t ticks);
// base + adjust, reduced: the 42-bit time whose bits 41..32 (TimeHigh) and 31..0 (TimeLow)
// go into a command; a base past 2^63 is a sum that went below 0.
uint64_t EncodeTime(uint64_t base, int64_t adjust);
inline uint32_t TimeHigh(uint64_t ncr)
{
    return static_cast<uint32_t>(ncr >> 32) & 0x3FF;
}
inline uint32_t TimeLow(uint64_t ncr)
{
    return static_cast<uint32_t>(ncr);
}
// The 42-bit time of an event's two words.
inline uint64_t EventTime(uint32_t control, uint32_t value)
{
    return (uint64_t(control & 0x3FF) << 32) | value;
}

inline uint32_t ReadyHeader(uint16_t frame, uint32_t words)
{
    return kHeaderReady | (uint32_t(frame & 0xF) << 16) | (words & 0xFFFF);
}
// The control words of the end of frame and of a carrier hop (PageCursor's writers).
inline uint32_t EndOfFrameWord(uint16_t frame, bool key_line_mode, uint64_t ncr)
{
    return kEndOfFrame | (uint32_t(frame & 0xF) << 14) |
           (key_line_mode ? 0 : kEndOfFrameKeyLineHeld) | TimeHigh(ncr);
}
inline uint32_t HopWord(uint32_t carrier_index, uint32_t burst_config, bool acquisition,
                        uint64_t ncr)
{
    return kBurstHop | (acquisition ? kBurstAcquisition : 0) | ((burst_config & 0x3F) << 18) |
           ((carrier_index & 0x3F) << 10) | TimeHigh(ncr);
}

// The header's own reads and writes: acquire on read, release on write.
uint32_t LoadHeader(const uint32_t* page);
void StoreHeader(uint32_t* page, uint32_t header);

// The kinds of a command, for logs and the firmware's side.
enum class Kind { Config, KeyLineOn, KeyLineOff, EndOfFrame, TimedOther, Burst, Hop };
Kind KindOf(uint32_t control);
const char* KindName(Kind kind);

class PageCursor {
public:
    // page: kPageWords words; writes start at word 1.
    explicit PageCursor(uint32_t* page) : m_page(page) {}

    // Each writer puts one command at the cursor and moves it on by two words; false (and
    // counted as left out) when the command would take the room kept for the end of frame.
    // A configuration write: control word (0x80000000 | target), value.
    bool WriteConfigWord(uint32_t control, uint32_t value);
    // The timed key line events at an NCR time.
    bool WriteKeyLineOn(uint64_t ncr);
    bool WriteKeyLineOff(uint64_t ncr);
    // The carrier hop ahead of a burst: carrier and burst configuration indexes (0..63),
    // the acquisition copies or not.
    bool WriteCarrierHop(uint32_t carrier_index, uint32_t burst_config, bool acquisition,
                         uint64_t ncr);
    // A burst event as the burst table holds it finished (control word, time bits 31..0).
    bool CopyBurstEvent(uint32_t control, uint32_t time_low);
    // The end of frame: the frame's low nibble, key line held when key line mode is off.
    // Always fits (the room is kept for it), once.
    void WriteEndOfFrame(uint16_t frame, bool key_line_mode, uint64_t ncr);

    // Words written after the header.
    size_t Words() const { return m_next - 1; }
    uint32_t LeftOut() const { return m_left_out; }
    uint32_t* Page() const { return m_page; }

private:
    bool Put(uint32_t control, uint32_t value);

    uint32_t* m_page;
    size_t m_next = 1;
    uint32_t m_left_out = 0;
};

}  // namespace BurstEvents
}  // namespace Corvane
