// The FPGA kernel driver's ioctl group 'q' and the records its requests carry. The request
// words are fixed numbers of the device contract (direction in bits 30-31, size in bits
// 16-29, group in bits 8-15, number in bits 0-7), written here as they are and checked
// against that encoding at compile time, never computed from the host's record sizes.
//
// Requests 9 and 14 are "write" requests although the device answers through their record
// (the mapping offset in word 4 of the map request; the counter block). Request 17 answers
// the interrupt mask as the call's result.
//
// The records are in the host's byte order (the board is big-endian); only the transmit
// header, the record length word, the run position and the burst table that travel with the
// packets are big-endian on every host.
#pragma once

#include <cstdint>

namespace Corvane {
namespace Fpga {

constexpr uint32_t kIocWrite = 1;
constexpr uint32_t kIocRead = 2;
constexpr uint32_t kGroup = 'q';

constexpr uint32_t Request(uint32_t direction, uint32_t number, uint32_t size)
{
    return (direction << 30) | (size << 16) | (kGroup << 8) | number;
}

enum : uint32_t {
    IOCTL_TX_QUEUE_DEPTH = 0x80047101u,        // transmit: 32-bit queue depth (SCPC)
    IOCTL_TX_TDMA_INFO = 0x80487103u,          // transmit: 72-byte TDMA information record
    IOCTL_TX_GATHER_COUNT = 0x40047105u,       // transmit: gather entries per write
    IOCTL_RX_MAP_REQUEST = 0x40147109u,        // receive: BDMapRequest, offset returned
    IOCTL_RX_RING_INFO = 0x8008710bu,          // receive: BDRingInfo
    IOCTL_TX_CONTROL = 0x4004710cu,            // transmit: 0 or 1
    FASTPATH_IOCTL_IFINDEX_ADD = 0x4004710du,  // fast path: interface record
    FASTPATH_IOCTL_STATS = 0x4004710eu,        // fast path: counter block filled
    FASTPATH_IOCTL_STATS_RESET = 0x40047110u,  // fast path: counters reset
    IOCTL_MCD_GET_MASK = 0x80047111u,          // interrupt device: mask as the result
    IOCTL_MCD_SET_MASK = 0x40047112u,          // interrupt device: the mask as argument
    IOCTL_TX_WAKEUP_TIME = 0x40047113u,        // transmit: 32-bit wake-up time
};

static_assert(IOCTL_TX_QUEUE_DEPTH == Request(kIocRead, 1, 4), "request 1");
static_assert(IOCTL_TX_TDMA_INFO == Request(kIocRead, 3, 72), "request 3");
static_assert(IOCTL_TX_GATHER_COUNT == Request(kIocWrite, 5, 4), "request 5");
static_assert(IOCTL_RX_MAP_REQUEST == Request(kIocWrite, 9, 20), "request 9");
static_assert(IOCTL_RX_RING_INFO == Request(kIocRead, 11, 8), "request 11");
static_assert(IOCTL_TX_CONTROL == Request(kIocWrite, 12, 4), "request 12");
static_assert(FASTPATH_IOCTL_IFINDEX_ADD == Request(kIocWrite, 13, 4), "request 13");
static_assert(FASTPATH_IOCTL_STATS == Request(kIocWrite, 14, 4), "request 14");
static_assert(FASTPATH_IOCTL_STATS_RESET == Request(kIocWrite, 16, 4), "request 16");
static_assert(IOCTL_MCD_GET_MASK == Request(kIocRead, 17, 4), "request 17");
static_assert(IOCTL_MCD_SET_MASK == Request(kIocWrite, 18, 4), "request 18");
static_assert(IOCTL_TX_WAKEUP_TIME == Request(kIocWrite, 19, 4), "request 19");

// Ioctl 11.
struct BDRingInfo {
    uint16_t buffer_size;
    uint16_t descriptor_count;
    uint16_t ring_count;
    uint16_t unused;
};
static_assert(sizeof(BDRingInfo) == 8, "ring info record");

// Ioctl 9: kind, 0, ring, 0, mapping offset (sent 0, left by the device).
enum BDMapKind : uint32_t { kMapDescriptors = 1, kMapBuffers = 2 };
struct BDMapRequest {
    uint32_t kind;
    uint32_t zero1;
    uint32_t ring;
    uint32_t zero3;
    uint32_t offset;
};
static_assert(sizeof(BDMapRequest) == 20, "map request record");

// Ioctl 3: the driver uses the first three 16-bit words.
struct TdmaInfo {
    uint16_t frame;
    uint16_t window;
    uint16_t depth;
    uint16_t rest[33];
};
static_assert(sizeof(TdmaInfo) == 72, "TDMA information record");

// Ioctl 13.
struct FastPathInterface {
    uint32_t ifindex;
    uint32_t vlan_mode;
    uint32_t vlan_id;
    uint8_t mac[6];
    uint8_t pad[2];
};

// Ioctls 14 and 16: words 1, 3, 5, 7 are dropped, dropped for time-to-live, forwarded
// packets, forwarded bytes.
struct FastPathCounters {
    uint32_t word[8];
};

// A receive descriptor: four host-order words, 16 bytes.
enum : uint32_t {
    kDescStatus = 0,
    kDescLength = 1,
    kDescBuffer = 2,
    kDescTxBuffer = 3,
    kDescWords = 4,
    kDescBytes = 16,
    kDescReadyBits = 0x5,  // bits 0 and 2: a received packet for the host
    kDescGivenBack = 0x9,  // or-ed in when the host gives a descriptor back
    kDescLengthMask = 0xFFFF,
};

// The 20-byte header of a TDMA write: five host-order words.
enum : uint32_t { kTdmaHeaderWords = 5, kTdmaHeaderBytes = 20 };

// The burst table (the timeplan's per-frame slot list): big-endian fields.
enum : uint32_t {
    kBurstTableBytes = 8203,
    kBurstCountOffset = 4,
    kBurstSeqOffset = 6,
    kBurstValidOffset = 8,
    kBurstVrIdOffset = 9,
    kBurstSlotsOffset = 11,
    kBurstSlotMax = 2048,
    kSlotValid = 0x8000,
};
static_assert(kBurstSlotsOffset + 4 * kBurstSlotMax == kBurstTableBytes, "burst table size");

}  // namespace Fpga
}  // namespace Corvane
