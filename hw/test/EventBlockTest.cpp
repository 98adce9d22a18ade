/*
 * Checks the memory block through which events carry arguments and answers, and the slot layouts
 * laid over it. Sender and handler see the same bytes, one through the EventBlock object and the
 * other through the raw pointer from Data, so the tests write on one side and read on the other.
 * The layouts are checked for pointer slots that fit and for slots of one event that do not
 * overlap.
 */
#include "hw/EventBlock.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "hw/EventLayouts.h"

using namespace Corvane;

namespace {

// [offset, offset + size) of a slot.
using Span = std::pair<size_t, size_t>;
// The width follows from the slot's type.
template <typename T>
Span Of(Slot<T> slot)
{
    return {slot.offset, slot.offset + sizeof(T)};
}
// Takes eight bytes whatever the host's pointer size, because the slot keeps that width on a
// 32-bit host too.
template <typename T>
Span Of(PtrSlot<T> slot)
{
    return {slot.offset, slot.offset + 8};
}

// Compares each pair once. Spans are half open, so neighbours such as [0, 4) and [4, 8) count as
// disjoint: 4 < 4 is false.
bool Disjoint(const std::vector<Span>& spans)
{
    for (size_t a = 0; a < spans.size(); ++a)
        for (size_t b = a + 1; b < spans.size(); ++b)
            if (spans[a].first < spans[b].second && spans[b].first < spans[a].second)
                return false;
    return true;
}

TEST(EventBlockTest, PointerSlotsAreEightBytesOnEveryHost)
{
    for (size_t offset :
         {ManagerEvent::kManager.offset, KeyExport::kKey.offset, ReloadDfoeEvent::kOptions.offset,
          PrintEvent::kPrinter.offset, FrameInfoEvent::kRecord.offset, StringEvent::kString.offset,
          TuningRequest::kModeText.offset})
        EXPECT_TRUE(EventBlock::PointerFits(offset)) << offset;

    // Within one layout no slot overlaps another.
    EXPECT_TRUE(Disjoint({Of(KeyExport::kKeySlot), Of(KeyExport::kKey), Of(KeyExport::kLength),
                          Of(KeyExport::kResult)}));
    EXPECT_TRUE(Disjoint({Of(ReloadDfoeEvent::kResult), Of(ReloadDfoeEvent::kOptions)}));
    EXPECT_TRUE(Disjoint({Of(FrameInfoEvent::kRecord), Of(FrameInfoEvent::kFlag)}));
    EXPECT_TRUE(Disjoint({Of(TuningRequest::kRxFrequency), Of(TuningRequest::kTuneFrequency),
                          Of(TuningRequest::kSuccess), Of(TuningRequest::kSymbolRate),
                          Of(TuningRequest::kBasebandGain), Of(TuningRequest::kModeText),
                          Of(TuningRequest::kRollOff)}));
    EXPECT_TRUE(Disjoint({Of(FreqCalEvent::kFrequency), Of(FreqCalEvent::kQ), Of(FreqCalEvent::kI),
                          Of(FreqCalEvent::kGain), Of(FreqCalEvent::kPhase),
                          Of(FreqCalEvent::kBandSelect)}));
}

TEST(EventBlockTest, SlotsRoundTripAndANewBlockReadsZero)
{
    EventBlock block;
    EXPECT_EQ(0u, block.Get(Slots::kWord0));
    EXPECT_EQ(nullptr, block.Get(ManagerEvent::kManager));

    int object = 0;
    // Only the address is stored and compared; the object is never used as a manager.
    auto* manager = reinterpret_cast<Timer::Manager*>(&object);
    block.Set(ManagerEvent::kManager, manager);
    block.Set(Slots::kWord0, 0xCAFEF00Du);
    block.Set(Slots::kDouble8, -1.25);  // shares the manager's slot: the last write holds
    EXPECT_EQ(-1.25, block.Get(Slots::kDouble8));
    block.Set(ManagerEvent::kManager, manager);
    EXPECT_EQ(manager, block.Get(ManagerEvent::kManager));
    // Word 0 lies outside the shared slot and so outlives the two writes made there after it was
    // set.
    EXPECT_EQ(0xCAFEF00Du, block.Get(Slots::kWord0));

    // The handler's view of the same bytes.
    EXPECT_EQ(manager, EventBlock::Read(block.Data(), ManagerEvent::kManager));
    EventBlock::Write(block.Data(), Slots::kByte0, uint8_t{7});
    EXPECT_EQ(7, block.Get(Slots::kByte0));
}

// Handlers can be called with a null block, so reading gives zero and writing does nothing.
TEST(EventBlockTest, ANullBlockReadsZeroAndTakesNoWrite)
{
    EventBlock::Write(nullptr, Slots::kWord0, 1u);
    EventBlock::Write(nullptr, ManagerEvent::kManager, static_cast<Timer::Manager*>(nullptr));
    EXPECT_EQ(0u, EventBlock::Read(nullptr, Slots::kWord0));
    EXPECT_EQ(nullptr, EventBlock::Read(nullptr, KeyExport::kKey));
    // A slot beyond the block is never touched.
    EventBlock block;
    // Eight bytes from offset 60 would end at 68, past the block. The write is dropped as a whole:
    // the four bytes at 60 stay zero as well.
    EventBlock::Write(block.Data(), Slot<uint64_t>{60}, uint64_t{~0ull});
    EXPECT_EQ(0u, block.Get(Slot<uint32_t>{60}));
    EXPECT_FALSE(EventBlock::PointerFits(60));
    // Eight bytes at offset 4 would end at 12, well inside the block; what rules it out is the
    // alignment.
    EXPECT_FALSE(EventBlock::PointerFits(4));
}

}  // namespace
