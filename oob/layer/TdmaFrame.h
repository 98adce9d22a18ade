// The records a TDMA remote keeps per timeplan sequence number for the FPGA transmit driver.
//
// OOB::Frame: the slots this remote was given in one frame (2048 slot records by slot
// position) and the four windows the frame is cut into (eight records, four used). A record
// is reset when its index (sequence number & 15) is reused for another sequence number.
//
// OOB::timeplan_if: the burst table of one frame as the driver reads it, 8203 bytes:
//   0-3   reserved
//   4-5   burst count (big-endian)
//   6-7   sequence number (big-endian; a reader puts the wanted table index here)
//   8     valid flag
//   9-10  assigned VR id (big-endian)
//   11-   1024 burst descriptors of 4 bytes, indexed by slot position; each a big-endian
//         word: bits 16-26 block size in bytes, bit 15 valid, bits 8-12 inroute id, bits
//         0-5 VR index, other bits 0.
// Fields are read and written through the byte-order helpers; the struct holds only bytes.
//
// OOB::CurrentSubFrame: what the driver passes with GetFrame; the frame index wanted is the
// 16-bit value at byte 4.
#pragma once

#include <cstdint>

namespace Corvane {
namespace OOB {

constexpr uint32_t kTdmaTableCount = 16;  // records by sequence number & 15
constexpr uint32_t kFrameSlots = 2048;
constexpr uint32_t kFrameWindows = 8;
constexpr uint32_t kFrameWindowsUsed = 4;
constexpr uint16_t kNoVrIndex = 0xFFFF;

struct FrameSlot {
    uint8_t allocated;
    uint8_t last_in_sub_frame;
    uint32_t vr_index;  // kNoVrIndex when free
    uint32_t freq_index;
    uint32_t reserved;
    uint32_t inroute_id;
    uint8_t traffic;
};

struct FrameWindow {
    uint32_t all;
    uint32_t star;
    uint32_t first_slot;
    uint8_t reserved[128];
};

struct Frame {
    uint8_t valid;
    uint32_t sequence;
    uint32_t state;
    uint8_t window;  // index of the current window
    FrameSlot slots[kFrameSlots];
    FrameWindow windows[kFrameWindows];

    // Every slot free (VR index kNoVrIndex), windows and header zeroed.
    void Reset();
};

struct CurrentSubFrame {
    uint8_t reserved[4];
    uint16_t frame_index;  // 0 to 15
    uint16_t window;
    uint32_t spare[4];
};

class timeplan_if {
public:
    enum : uint32_t {
        kBytes = 8203,
        kCountOffset = 4,
        kSequenceOffset = 6,
        kValidOffset = 8,
        kAssignedVrOffset = 9,
        kDescriptorOffset = 11,
        kDescriptors = 1024,
    };
    enum : uint32_t {
        kDescriptorValid = 1u << 15,
        kBlockSizeShift = 16,
        kBlockSizeMask = 0x7FF,
        kInrouteShift = 8,
        kInrouteMask = 0x1F,
        kVrIndexMask = 0x3F,
    };

    // All bytes zero.
    timeplan_if() : bytes{} {}

    // Zeroes the header and every descriptor.
    void Reset();

    uint16_t GetBurstCount() const;
    void SetBurstCount(uint16_t count);
    uint16_t GetSequence() const;
    void SetSequence(uint16_t sequence);
    uint8_t GetValid() const { return bytes[kValidOffset]; }
    void SetValid(uint8_t valid) { bytes[kValidOffset] = valid; }
    uint16_t GetAssignedVr() const;
    void SetAssignedVr(uint16_t vr);

    // Descriptor of a slot position; 0 at 1024 and above.
    uint32_t GetDescriptor(uint32_t position) const;
    // Stores the descriptor of a position below 1024; false (nothing stored) otherwise.
    bool SetDescriptor(uint32_t position, uint32_t block_size, uint32_t inroute_id,
                       uint32_t vr_index);
    static uint32_t MakeDescriptor(uint32_t block_size, uint32_t inroute_id, uint32_t vr_index);

    uint8_t bytes[kBytes];
};
static_assert(sizeof(timeplan_if) == timeplan_if::kBytes, "burst table is 8203 bytes");

}  // namespace OOB
}  // namespace Corvane
