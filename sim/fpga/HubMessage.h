// The messages of the simulated FPGA's hub socket: a UNIX seqpacket socket under the board's
// system root (kHubSocketPath) between the simulated FPGA, which stands for the satellite
// side of the board's packet devices, and the hub simulator (sim/hubsim). One message is
// one datagram of the socket:
//
//   byte 0       type
//   byte 1       target length L, 1 to kMaxTarget
//   bytes 2..    the target: a device path ("/dev/fpga-rx1") or, for kCounter, an FPGA
//                counter path under "/proc/fpga/pci/"
//   then         the body of the type, numbers big-endian:
//
//   hub -> board
//     kDeliver           the packet the device receives, 1 to kMaxPayload bytes
//     kSignal            status word (4 bytes): a start-of-frame, request or interrupt signal
//     kWakeUp            frame, window, descriptor depth (2 bytes each): a TDMA wake-up
//     kDrain             nothing: the SCPC transmit queue was sent
//     kFastPathCounters  the fast-path counter block, eight 4-byte words
//     kCounter           the counter's new value (4 bytes)
//   board -> hub
//     kScpcWrite         one SCPC write as the device took it, 0 to kMaxPayload bytes
//     kTdmaWrite         one TDMA writev: its 20-byte header as written (the board's host
//                        order) and the number of packets taken (2 bytes); the packets
//                        follow as that many kTdmaPacket messages
//     kTdmaPacket        one packet of the write before, 0 to kMaxPayload bytes
//     kRefused           a hub message the board could not apply: its type, a HubRefusal
//                        (the target is the message's, or kMalformedTarget when it did
//                        not decode)
//
// A target holds only letters, digits and "/_.-", starts with '/' and has no ".." part.
// DecodeHubMessage checks every length against the type and takes nothing on trust; it and
// EncodeHubMessage are exact inverses on every message that decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {
namespace FpgaHub {

constexpr char kHubSocketPath[] = "/var/sim/fpga-hub.sock";  // under the system root
// The burst event area of "/dev/rcs-mac", a file that the hub simulator maps as the
// transmit firmware (under the system root).
constexpr char kBurstPagesPath[] = "/var/sim/rcs-mac.pages";
constexpr char kCounterRoot[] = "/proc/fpga/pci/";
constexpr char kMalformedTarget[] = "/dev/hub";
constexpr size_t kMaxTarget = 63;
constexpr size_t kMaxPayload = 65535;
constexpr size_t kTdmaHeaderBytes = 20;
constexpr size_t kFastPathWords = 8;
constexpr size_t kMaxMessage = 2 + kMaxTarget + kMaxPayload;

enum Type : uint8_t {
    kDeliver = 1,
    kSignal = 2,
    kWakeUp = 3,
    kDrain = 4,
    kFastPathCounters = 5,
    kCounter = 6,
    kScpcWrite = 0x41,
    kTdmaWrite = 0x42,
    kTdmaPacket = 0x43,
    kRefused = 0x44,
    kQueueWrite = 0x45,
    kWakeUpTime = 0x46,
};

// Why the board refused a hub message.
enum HubRefusal : uint8_t {
    kRefusedMalformed = 1,   // did not decode
    kRefusedUnexpected = 2,  // a type the hub does not send
    kNoSuchDevice = 3,       // no device of the type's kind under that path
    kDeviceClosed = 4,       // the program has not opened the device
    kNoDescriptor = 5,       // the ring had no descriptor given back, or the packet was too long
    kCounterFailed = 6,      // the counter file could not be written
};

enum class Decoded : uint8_t { kOk, kTooShort, kUnknownType, kBadTarget, kBadLength };

struct HubMessage {
    uint8_t type = 0;
    std::string target;
    std::vector<uint8_t> payload;  // kDeliver, kScpcWrite, kTdmaPacket; kTdmaWrite's header
    uint32_t status = 0;           // kSignal
    uint16_t frame = 0, window = 0, depth = 0;  // kWakeUp
    uint32_t counters[kFastPathWords] = {};     // kFastPathCounters
    uint32_t value = 0;                         // kCounter, kWakeUpTime
    uint16_t packets = 0;                       // kTdmaWrite
    uint8_t refused_type = 0, reason = 0;       // kRefused

    bool operator==(const HubMessage& other) const;
};

// True for the types the hub sends (kDeliver to kCounter).
bool IsFromHub(uint8_t type);

// Whether a target is well formed for the type: a "/dev/" path; for kCounter a path under
// kCounterRoot with a name after it; for kRefused either.
bool IsValidTarget(uint8_t type, const std::string& target);

Decoded DecodeHubMessage(const uint8_t* data, size_t length, HubMessage* out);
const char* DecodedName(Decoded result);
const char* TypeName(uint8_t type);
const char* RefusalName(uint8_t reason);

// The message's bytes; empty when the target or a length does not fit its type.
std::vector<uint8_t> EncodeHubMessage(const HubMessage& message);

// Builders of the common messages.
HubMessage MakeDeliver(const std::string& device, const uint8_t* data, size_t length);
HubMessage MakeSignal(const std::string& device, uint32_t status);
HubMessage MakeWakeUp(const std::string& device, uint16_t frame, uint16_t window, uint16_t depth);
HubMessage MakeDrain(const std::string& device);
HubMessage MakeCounter(const std::string& path, uint32_t value);
HubMessage MakeWakeUpTime(const std::string& device, uint32_t ms);

}  // namespace FpgaHub
}  // namespace Corvane
