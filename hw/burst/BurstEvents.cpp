#include "hw/burst/BurstEvents.h"

namespace Corvane {
namespace BurstEvents {

uint64_t ReduceNcr(int64_t ticks)
{
    int64_t t = ticks % kNcrCycle;
    if (t < 0)
        t += kNcrCycle;
    return static_cast<uint64_t>(t);
}

uint64_t EncodeTime(uint64_t base, int64_t adjust)
{
    // The base is a 64-bit sum that may have gone below 0 (a frame end early in the cycle
    // minus the skip time); both parts are reduced first, so the sum never overflows.
    const int64_t reduced = static_cast<int64_t>(base) % kNcrCycle;
    return ReduceNcr(reduced + adjust % kNcrCycle);
}

uint32_t LoadHeader(const uint32_t* page)
{
    return __atomic_load_n(page, __ATOMIC_ACQUIRE);
}

void StoreHeader(uint32_t* page, uint32_t header)
{
    __atomic_store_n(page, header, __ATOMIC_RELEASE);
}

Kind KindOf(uint32_t control)
{
    switch (control >> 30) {
    case 2:
        return Kind::Config;
    case 1:
        if ((control & 0xC00) == 0xC00)
            return Kind::EndOfFrame;
        if (control & 0x80000)
            return Kind::KeyLineOff;
        if (control & 0x40000)
            return Kind::KeyLineOn;
        return Kind::TimedOther;
    case 0:
        return (control & kBurstHop) ? Kind::Hop : Kind::Burst;
    default:
        return Kind::TimedOther;
    }
}

const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::Config:
        return "config";
    case Kind::KeyLineOn:
        return "keyline-on";
    case Kind::KeyLineOff:
        return "keyline-off";
    case Kind::EndOfFrame:
        return "end";
    case Kind::Burst:
        return "burst";
    case Kind::Hop:
        return "hop";
    case Kind::TimedOther:
        break;
    }
    return "other";
}

bool PageCursor::Put(uint32_t control, uint32_t value)
{
    // Two words for this command and two kept for the end of frame.
    if (m_next + 4 > kPageWords) {
        ++m_left_out;
        return false;
    }
    m_page[m_next++] = control;
    m_page[m_next++] = value;
    return true;
}

bool PageCursor::WriteConfigWord(uint32_t control, uint32_t value)
{
    return Put(control, value);
}

bool PageCursor::WriteKeyLineOn(uint64_t ncr)
{
    return Put(kKeyLineOn | TimeHigh(ncr), TimeLow(ncr));
}

bool PageCursor::WriteKeyLineOff(uint64_t ncr)
{
    return Put(kKeyLineOff | TimeHigh(ncr), TimeLow(ncr));
}

bool PageCursor::WriteCarrierHop(uint32_t carrier_index, uint32_t burst_config, bool acquisition,
                                 uint64_t ncr)
{
    return Put(HopWord(carrier_index, burst_config, acquisition, ncr), TimeLow(ncr));
}

bool PageCursor::CopyBurstEvent(uint32_t control, uint32_t time_low)
{
    return Put(control, time_low);
}

void PageCursor::WriteEndOfFrame(uint16_t frame, bool key_line_mode, uint64_t ncr)
{
    if (m_next + 2 > kPageWords)
        return;
    m_page[m_next++] = EndOfFrameWord(frame, key_line_mode, ncr);
    m_page[m_next++] = TimeLow(ncr);
}

}  // namespace BurstEvents
}  // namespace Corvane
