// The packets of the remote link-path tests: an IPv4 packet carrying a marker, its link
// prefix of VLAN 1, and the search for the marker in what the transmit shim gives out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "control/RemoteSorvikStackMgr.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"

namespace Corvane {
namespace testing_support {

inline constexpr uint8_t kMarker[] = {'l', 'i', 'n', 'k', '-', 'p', 'a', 't', 'h'};
inline constexpr uint8_t kExperimentalProtocol = 253;

inline uint16_t HeaderChecksum(const uint8_t* header)
{
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += LoadBe16(header + i);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

// A 20-byte IPv4 header with the marker as its payload.
inline std::vector<uint8_t> Ipv4Packet(uint32_t source, uint32_t destination)
{
    std::vector<uint8_t> packet(20 + sizeof kMarker, 0);
    packet[0] = 0x45;
    StoreBe16(&packet[2], uint16_t(packet.size()));
    packet[8] = 64;
    packet[9] = kExperimentalProtocol;
    StoreBe32(&packet[12], source);
    StoreBe32(&packet[16], destination);
    StoreBe16(&packet[10], HeaderChecksum(packet.data()));
    memcpy(&packet[20], kMarker, sizeof kMarker);
    return packet;
}

// The link prefix of VLAN 1 (untagged) and IPv4.
inline std::vector<uint8_t> Prefixed(const std::vector<uint8_t>& ip)
{
    std::vector<uint8_t> packet(4 + ip.size());
    const uint8_t prefix[] = {0x00, 0x01, 0x08, 0x00};
    std::copy(prefix, prefix + sizeof prefix, packet.begin());
    std::copy(ip.begin(), ip.end(), packet.begin() + sizeof prefix);
    return packet;
}

inline bool HoldsMarker(const uint8_t* data, uint32_t length)
{
    for (uint32_t i = 0; i + sizeof kMarker <= length; ++i)
        if (memcmp(data + i, kMarker, sizeof kMarker) == 0)
            return true;
    return false;
}

// The prefixed packet from 10.20.0.1 to 10.20.0.2 in a buffer of its own.
inline MssgBuf* MarkedPacketBuffer()
{
    MssgBuf* buf = MssgBuf::Allocate("test", 128);
    const std::vector<uint8_t> packet = Prefixed(Ipv4Packet(0x0A140001, 0x0A140002));
    memcpy(buf->Data(), packet.data(), packet.size());
    buf->m_length = uint32_t(packet.size());
    return buf;
}

// Pulls at the manager's transmit shim up to that many times until a frame holds the marker.
inline bool PullsMarker(RemoteSorvikStackMgr& manager, int pulls)
{
    bool found = false;
    for (int pull = 0; pull < pulls && !found; ++pull) {
        uint32_t length = 0;
        uint8_t* data = manager.GetTxShim().DequeueTxPacket(nullptr, &length);
        if (!data)
            continue;
        found = HoldsMarker(data, length);
        MssgBuf::Release(DeviceShim::BufferOf(data), "test");
    }
    return found;
}

}  // namespace testing_support
}  // namespace Corvane
