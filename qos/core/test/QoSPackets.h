// Packets and buffers for the distributor tests: a packet of n bytes whose byte i is
// (seed + i) & 0xFF, the bytes of a buffer as a vector, and a byte list made from parts.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "messages/MssgBuf.h"

namespace Corvane {
namespace test {

using Bytes = std::vector<uint8_t>;

inline Bytes Pattern(uint32_t n, uint8_t seed = 0)
{
    Bytes bytes(n);
    for (uint32_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i);
    return bytes;
}

inline MssgBuf* MakePacket(const Bytes& bytes, uint32_t dist_key = 0, uint32_t sl_index = 0,
                           bool unreliable = false)
{
    MssgBuf* buf = MssgBuf::Allocate("QoSTest", MssgBuf::kDefaultHeadroom);
    if (!buf)
        return nullptr;
    uint8_t* to = buf->AddTrailer(static_cast<uint32_t>(bytes.size()));
    if (!bytes.empty())
        memcpy(to, bytes.data(), bytes.size());
    buf->m_dist_key = dist_key;
    buf->m_key = sl_index;
    if (unreliable)
        buf->m_flags |= MssgBuf::kFlagUnreliable;
    return buf;
}

inline Bytes Contents(const MssgBuf* buf)
{
    return Bytes(buf->Data(), buf->Data() + buf->m_length);
}

// Concatenation of byte lists.
inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// n bytes of the pattern, starting at offset into a packet made with seed.
inline Bytes Slice(uint32_t offset, uint32_t n, uint8_t seed = 0)
{
    return Pattern(n, static_cast<uint8_t>(seed + offset));
}

}  // namespace test
}  // namespace Corvane
