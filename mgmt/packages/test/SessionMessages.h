// Builders of the package session's messages for the tests of its receivers: announce (to
// address/mask pairs or to identifiers), data, end, each with its header checksum.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mgmt/packages/McastSession.h"
#include "runtime/ByteOrder.h"

namespace Corvane {
namespace MCAST {

typedef std::vector<uint8_t> Bytes;

// The credential the tests announce unless they say otherwise.
constexpr uint32_t kTestCredential = 0x11223344;

inline Bytes Sealed(Bytes m, unsigned headerWords)
{
    SealHeader(m.data(), headerWords);
    return m;
}

// An announce; targets are the words of the target area (pairs of address and mask for
// type 1, identifiers for type 64, padded to the 8-byte entries).
inline Bytes Announce(uint8_t type, uint16_t id, uint16_t seed, uint32_t total,
                      const std::vector<uint32_t>& targets, const std::string& name,
                      uint32_t credential = kTestCredential)
{
    const uint16_t count = static_cast<uint16_t>(type == kAnnounceDevices ? targets.size()
                                                                         : targets.size() / 2);
    Bytes m(20 + 8 * count);
    m[0] = 0x25;
    m[1] = type;
    StoreBe32(&m[4], credential);
    StoreBe16(&m[8], id);
    StoreBe16(&m[10], seed);
    StoreBe32(&m[12], total);
    m[17] = static_cast<uint8_t>(name.size());
    StoreBe16(&m[18], count);
    for (size_t i = 0; i < targets.size(); ++i)
        StoreBe32(&m[20 + 4 * i], targets[i]);
    m.insert(m.end(), name.begin(), name.end());
    m.push_back(0);
    return Sealed(m, 5);
}

inline Bytes DataMsg(uint16_t id, uint32_t offset, const std::string& data)
{
    Bytes m(12);
    m[0] = 0x23;
    m[1] = kData;
    StoreBe16(&m[4], id);
    StoreBe16(&m[6], static_cast<uint16_t>(data.size()));
    StoreBe32(&m[8], offset);
    m.insert(m.end(), data.begin(), data.end());
    return Sealed(m, 3);
}

inline Bytes EndMsg(uint16_t id, uint8_t type = kEnd)
{
    Bytes m = {0x22, type, 0, 0, 0, 0, 0, 0};
    StoreBe16(&m[4], id);
    return Sealed(m, 2);
}

}  // namespace MCAST
}  // namespace Corvane
