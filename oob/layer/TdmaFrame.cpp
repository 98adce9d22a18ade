#include "oob/layer/TdmaFrame.h"

#include <cstring>

#include "runtime/ByteOrder.h"

namespace Corvane {
namespace OOB {

void Frame::Reset()
{
    valid = 0;
    sequence = 0;
    state = 0;
    window = 0;
    for (FrameSlot& slot : slots) {
        slot = FrameSlot{};
        slot.vr_index = kNoVrIndex;
    }
    for (FrameWindow& w : windows)
        w = FrameWindow{};
}

void timeplan_if::Reset()
{
    std::memset(bytes, 0, sizeof(bytes));
}

uint16_t timeplan_if::GetBurstCount() const
{
    return LoadBe16(bytes + kCountOffset);
}

void timeplan_if::SetBurstCount(uint16_t count)
{
    StoreBe16(bytes + kCountOffset, count);
}

uint16_t timeplan_if::GetSequence() const
{
    return LoadBe16(bytes + kSequenceOffset);
}

void timeplan_if::SetSequence(uint16_t sequence)
{
    StoreBe16(bytes + kSequenceOffset, sequence);
}

uint16_t timeplan_if::GetAssignedVr() const
{
    return LoadBe16(bytes + kAssignedVrOffset);
}

void timeplan_if::SetAssignedVr(uint16_t vr)
{
    StoreBe16(bytes + kAssignedVrOffset, vr);
}

uint32_t timeplan_if::GetDescriptor(uint32_t position) const
{
    if (position >= kDescriptors)
        return 0;
    return LoadBe32(bytes + kDescriptorOffset + 4 * position);
}

uint32_t timeplan_if::MakeDescriptor(uint32_t block_size, uint32_t inroute_id, uint32_t vr_index)
{
    return ((block_size & kBlockSizeMask) << kBlockSizeShift) | kDescriptorValid |
           ((inroute_id & kInrouteMask) << kInrouteShift) | (vr_index & kVrIndexMask);
}

bool timeplan_if::SetDescriptor(uint32_t position, uint32_t block_size, uint32_t inroute_id,
                                uint32_t vr_index)
{
    if (position >= kDescriptors)
        return false;
    StoreBe32(bytes + kDescriptorOffset + 4 * position,
              MakeDescriptor(block_size, inroute_id, vr_index));
    return true;
}

}  // namespace OOB
}  // namespace Corvane
