// Packets for the classifier's tests: the 4-byte link prefix (VLAN tag, ethertype) and an
// IPv4 or IPv6 header with a transport header behind it, held in a pooled buffer that the
// holder gives back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"

namespace Corvane {

struct Ipv4Fields {
    uint16_t tag = 0;
    uint8_t ihl = 5;
    uint8_t version = 4;
    uint8_t tos = 0;
    uint8_t protocol = 6;
    uint32_t src = 0x0A000001;
    uint32_t dst = 0x0A000002;
    uint16_t sport = 1000;
    uint16_t dport = 80;
};

inline void PutBe16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    StoreBe16(&b[at], static_cast<uint16_t>(v));
}

inline void PutBe32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    StoreBe32(&b[at], v);
}

// Link prefix, IPv4 header of ihl words (options zero), 8 transport bytes.
inline std::vector<uint8_t> Ipv4Packet(const Ipv4Fields& f)
{
    // An IHL below 5 puts the "transport header" inside the 20 fixed bytes.
    const size_t header = f.ihl * 4u;
    std::vector<uint8_t> b(4 + std::max<size_t>(header, 20) + 8, 0);
    PutBe16(b, 0, f.tag);
    PutBe16(b, 2, 0x0800);
    b[4] = static_cast<uint8_t>((f.version << 4) | (f.ihl & 0x0F));
    b[5] = f.tos;
    PutBe16(b, 6, static_cast<uint32_t>(header + 8));
    b[4 + 8] = 64;
    b[4 + 9] = f.protocol;
    PutBe32(b, 4 + 12, f.src);
    PutBe32(b, 4 + 16, f.dst);
    PutBe16(b, 4 + header, f.sport);
    PutBe16(b, 4 + header + 2, f.dport);
    return b;
}

// Link prefix, IPv6 fixed header (first two bytes given), the extension headers' bytes and
// a transport header with the ports.
inline std::vector<uint8_t> Ipv6Packet(uint8_t byte0, uint8_t byte1, uint8_t next_header,
                                       const std::vector<uint8_t>& extensions, uint16_t sport,
                                       uint16_t dport, const uint8_t* src = nullptr,
                                       const uint8_t* dst = nullptr)
{
    std::vector<uint8_t> b(4 + 40, 0);
    PutBe16(b, 2, 0x86DD);
    b[4] = byte0;
    b[5] = byte1;
    b[4 + 6] = next_header;
    b[4 + 7] = 64;
    if (src)
        memcpy(&b[4 + 8], src, 16);
    if (dst)
        memcpy(&b[4 + 24], dst, 16);
    const size_t transport = b.size() + extensions.size();
    b.resize(transport + 8, 0);
    for (size_t i = 0; i < extensions.size(); ++i)
        b[44 + i] = extensions[i];
    PutBe16(b, transport, sport);
    PutBe16(b, transport + 2, dport);
    PutBe16(b, 4 + 4, static_cast<uint32_t>(b.size() - 4 - 40));
    return b;
}

// A pooled buffer holding the bytes; released when the holder goes.
class TestBuffer {
public:
    explicit TestBuffer(const std::vector<uint8_t>& bytes, size_t length = SIZE_MAX)
        : m_buf(MssgBuf::Allocate("TestBuffer", MssgBuf::kDefaultHeadroom))
    {
        if (length > bytes.size())
            length = bytes.size();
        memcpy(m_buf->AddTrailer(static_cast<uint32_t>(length)), bytes.data(), length);
        // Whatever lies behind the data must never be read: make it conspicuous.
        uint8_t* end = m_buf->Data() + m_buf->m_length;
        memset(end, 0xA5, MssgBuf::kDataSize - m_buf->m_offset - m_buf->m_length);
    }
    ~TestBuffer()
    {
        if (m_buf)
            MssgBuf::Release(m_buf, "TestBuffer");
    }
    TestBuffer(const TestBuffer&) = delete;
    TestBuffer& operator=(const TestBuffer&) = delete;

    MssgBuf* get() const { return m_buf; }
    MssgBuf* operator->() const { return m_buf; }
    // The buffer is someone else's now (a layer took it).
    MssgBuf* release()
    {
        MssgBuf* buf = m_buf;
        m_buf = nullptr;
        return buf;
    }

private:
    MssgBuf* m_buf;
};

}  // namespace Corvane
