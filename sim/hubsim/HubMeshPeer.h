// HubMeshPeer: the bursts a mesh remote's second receive chain delivers when a peer remote
// transmits, for the hub simulator and the tests.
//
// One delivered burst (default lengths: frame cut to 82 bytes, status block at 88):
//   bytes 0-1                    the receive prefix (zero)
//   bytes 2 .. packet_length-1   the frame: the link header (address word, control word,
//                                kind byte, one byte) and the body, zero-padded or cut
//   bytes up to status_offset    zero
//   status_offset .. +35         the raw status block, nine big-endian words:
//     0  bits 30-16 the sender's address, 15-8 the SNR in quarter dB
//     1  frequency offset, raw 16 bits      2  slot number, raw 12 bits (0: acquisition)
//     3  timing offset, raw 16 bits         4  modulation, raw 6 bits
//     5  spreading, raw 10 bits             6  a raw word copied
//     7  a raw 12-bit field                 8  status half-word: bits 15-11 the status
//                                              bits, bit 10 CRC good
// A field is masked to its width. The block follows the frame, so a status offset inside
// the frame overwrites its last bytes (as the receiver would).
//
// A fill burst is a frame of the sender's address word and a fill control code (0x7FF8 to
// 0x7FFB) with a zero body: the receiver takes a frequency sample from it and drops it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

class HubSim;

struct MeshPeerBurst {
    static constexpr uint32_t kPacketLength = 82;
    static constexpr uint32_t kStatusOffset = 88;
    static constexpr uint32_t kPrefixBytes = 2;
    static constexpr uint32_t kBlockWords = 9;
    static constexpr uint32_t kBlockBytes = 36;
    static constexpr uint16_t kFillCode = 0x7FF8;

    std::vector<uint8_t> frame;  // link header and body
    uint16_t sender = 0;         // 15-bit address of the transmitting remote
    uint8_t snr_quarter_db = 40;
    uint16_t frequency = 0;  // raw frequency offset
    uint16_t slot = 1;
    uint16_t timing = 0;  // raw timing offset
    uint8_t modulation = 0;
    uint16_t spreading = 0;
    uint32_t word6 = 0;
    uint16_t word7 = 0;
    uint8_t status_bits = 0;  // 5 bits
    bool crc_good = true;

    // The raw status block's nine words.
    void BlockWords(uint32_t words[kBlockWords]) const;
    // The bytes the second receive chain delivers; status_offset at least 2.
    std::vector<uint8_t> Bytes(uint32_t packet_length = kPacketLength,
                               uint32_t status_offset = kStatusOffset) const;
};

// A link frame: address word (destination), control word (the sender's address), kind
// byte, a zero byte, then the body.
std::vector<uint8_t> MeshPeerFrame(uint16_t destination, uint16_t sender, uint8_t kind,
                                   const std::vector<uint8_t>& body);
// A burst from sender to destination with that body and CRC.
MeshPeerBurst MeshPeerTraffic(uint16_t sender, uint16_t destination,
                              const std::vector<uint8_t>& body, bool crc_good = true);
// A fill burst of sender; code one of 0x7FF8 to 0x7FFB.
MeshPeerBurst MeshPeerFill(uint16_t sender, uint16_t code = MeshPeerBurst::kFillCode);

// The tool's command words, numbers decimal or 0x-hex:
//   meshpeer DEVICE SENDER DESTINATION good|bad [HEXBODY]
//   meshfill DEVICE SENDER [CODE]          (CODE 0x7FF8 to 0x7FFB, 0x7FF8 when left out)
// False, leaving *burst alone, on other words or a bad value.
bool ParseMeshPeerCommand(const std::vector<std::string>& words, std::string* device,
                          MeshPeerBurst* burst);

// Sends the burst to the remote's receive device (e.g. "/dev/fpga-rx2").
bool SendMeshPeerBurst(HubSim& hub, const std::string& device, const MeshPeerBurst& burst,
                       uint32_t packet_length = MeshPeerBurst::kPacketLength,
                       uint32_t status_offset = MeshPeerBurst::kStatusOffset);

}  // namespace Corvane
