// IpAddr: an IPv4 address as the four bytes of the wire (network order, first octet first),
// and the "address;port" text used by the INET socket-address form.
#pragma once

#include <cstdint>

#include "runtime/String.h"

namespace Corvane {

class IpAddr {
public:
    // From a 32-bit number whose most significant byte is the first octet.
    constexpr IpAddr(uint32_t value = 0u)
        : m_bytes{static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}
    {}
    // Copies four bytes from copy, which need not be aligned.
    explicit IpAddr(const uint8_t* copy);

    // The 32-bit number again (first octet in the most significant byte).
    constexpr uint32_t Value() const
    {
        return (static_cast<uint32_t>(m_bytes[0]) << 24) |
               (static_cast<uint32_t>(m_bytes[1]) << 16) |
               (static_cast<uint32_t>(m_bytes[2]) << 8) | m_bytes[3];
    }
    // Writes the four bytes at destination (unaligned).
    void CopyTo(uint8_t* destination) const;
    const uint8_t* Bytes() const { return m_bytes; }

    // "%u.%u.%u.%u" of the four octets.
    string ToString() const;

    bool operator==(const IpAddr& other) const { return Value() == other.Value(); }
    bool operator!=(const IpAddr& other) const { return Value() != other.Value(); }

private:
    uint8_t m_bytes[4];
};

// The three addresses the socket code names: 255.255.255.255, 224.0.0.0 (the base of the
// multicast range) and 0.0.0.0.
inline constexpr IpAddr kIpAddrBroadcast{0xFFFFFFFFu};
inline constexpr IpAddr kIpAddrMulticastBase{0xE0000000u};
inline constexpr IpAddr kIpAddrAny{0u};

// The dotted address followed by ";%u" and the port: "10.0.0.1;23".
string IpAddrPortToString(const IpAddr& address, uint16_t port);

// The address-and-port part of an INET socket-address text: a dotted address (ScanDottedQuad:
// four numbers of 0 to 255) from the start of the text, then either the end of the text
// (port 0) or ";" and a port read with strtol rules in base 0 (so 0x50 is 80 and 010 is 8;
// at least one digit; characters behind the number are ignored; 0 to 65535). Any other
// character directly behind the address fails. On failure the outputs are unchanged.
bool ParseIpPort(const char* text, uint32_t* address, uint16_t* port);

}  // namespace Corvane
