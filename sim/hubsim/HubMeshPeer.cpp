#include "sim/hubsim/HubMeshPeer.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/ByteOrder.h"
#include "sim/hubsim/HubSim.h"

namespace Corvane {

namespace {
constexpr uint32_t kCrcGoodBit = 1u << 10;
constexpr uint32_t kStatusShift = 11;
constexpr uint32_t kHeaderBytes = 6;
constexpr uint16_t kLastFillCode = 0x7FFB;

bool ParseNumber(const std::string& text, uint32_t max, uint32_t* out)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char* end = nullptr;
    unsigned long value = strtoul(text.c_str(), &end, 0);
    if (*end != '\0' || value > max)
        return false;
    *out = static_cast<uint32_t>(value);
    return true;
}
}  // namespace

void MeshPeerBurst::BlockWords(uint32_t words[kBlockWords]) const
{
    words[0] = (uint32_t(sender & 0x7FFFu) << 16) | (uint32_t(snr_quarter_db) << 8);
    words[1] = frequency;
    words[2] = slot & 0xFFFu;
    words[3] = timing;
    words[4] = modulation & 0x3Fu;
    words[5] = spreading & 0x3FFu;
    words[6] = word6;
    words[7] = word7 & 0xFFFu;
    words[8] = (uint32_t(status_bits & 0x1Fu) << kStatusShift) | (crc_good ? kCrcGoodBit : 0);
}

std::vector<uint8_t> MeshPeerBurst::Bytes(uint32_t packet_length, uint32_t status_offset) const
{
    std::vector<uint8_t> out(status_offset + kBlockBytes, 0);
    // The frame: after the prefix, up to the packet length and the buffer's end.
    size_t room = packet_length > kPrefixBytes ? packet_length - kPrefixBytes : 0;
    room = std::min(room, out.size() - std::min<size_t>(out.size(), kPrefixBytes));
    std::copy_n(frame.begin(), std::min(room, frame.size()), out.begin() + kPrefixBytes);
    uint32_t words[kBlockWords];
    BlockWords(words);
    for (uint32_t k = 0; k < kBlockWords; ++k)
        StoreBe32(out.data() + status_offset + 4 * k, words[k]);
    return out;
}

std::vector<uint8_t> MeshPeerFrame(uint16_t destination, uint16_t sender, uint8_t kind,
                                   const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> frame(kHeaderBytes + body.size(), 0);
    StoreBe16(frame.data(), destination);
    StoreBe16(frame.data() + 2, sender);
    frame[4] = kind;
    for (size_t i = 0; i < body.size(); ++i)
        frame[kHeaderBytes + i] = body[i];
    return frame;
}

MeshPeerBurst MeshPeerTraffic(uint16_t sender, uint16_t destination,
                              const std::vector<uint8_t>& body, bool crc_good)
{
    MeshPeerBurst burst;
    burst.sender = sender;
    burst.frame = MeshPeerFrame(destination, sender, 0, body);
    burst.crc_good = crc_good;
    return burst;
}

MeshPeerBurst MeshPeerFill(uint16_t sender, uint16_t code)
{
    MeshPeerBurst burst;
    burst.sender = sender;
    burst.frame = MeshPeerFrame(sender & 0x7FFFu, code, 0, {});
    return burst;
}

bool ParseMeshPeerCommand(const std::vector<std::string>& words, std::string* device,
                          MeshPeerBurst* burst)
{
    uint32_t sender = 0, second = MeshPeerBurst::kFillCode;
    if (words.size() < 3 || !ParseNumber(words[2], 0x7FFF, &sender))
        return false;
    if (words[0] == "meshfill" && words.size() <= 4) {
        if (words.size() == 4 &&
            (!ParseNumber(words[3], kLastFillCode, &second) || second < MeshPeerBurst::kFillCode))
            return false;
        *burst = MeshPeerFill(uint16_t(sender), uint16_t(second));
    } else if (words[0] == "meshpeer" && (words.size() == 5 || words.size() == 6)) {
        std::vector<uint8_t> body;
        if (!ParseNumber(words[3], 0xFFFF, &second) || (words[4] != "good" && words[4] != "bad") ||
            (words.size() == 6 && !ParseHexText(words[5], body)))
            return false;
        *burst = MeshPeerTraffic(uint16_t(sender), uint16_t(second), body, words[4] == "good");
    } else {
        return false;
    }
    *device = words[1];
    return true;
}

bool SendMeshPeerBurst(HubSim& hub, const std::string& device, const MeshPeerBurst& burst,
                       uint32_t packet_length, uint32_t status_offset)
{
    std::vector<uint8_t> bytes = burst.Bytes(packet_length, status_offset);
    return hub.SendFrameToRemote(device, bytes.data(), bytes.size());
}

}  // namespace Corvane
