// DHCP messages (RFC 2131, RFC 2132) as the LAN's DHCP server and relay agent read and write
// them inside a packet buffer: locating the message behind the link prefix, IPv4 and UDP
// headers, reading its options, and building the fixed 580-byte answer packet.
//
// Bounds: every reader takes the length of the bytes it may look at and never reads past
// it. A message is located only when the buffer holds the whole IPv4 header (as its IHL
// gives it) and the UDP header; the message runs from behind the UDP header to the end of
// the buffer, or to the end of the IPv4 packet when its total length says it is shorter.
// Options are read only from the part of that message that holds them.
//
// Byte order: all multi-byte fields are big-endian on the wire and are read and written
// through runtime/ByteOrder.h.
#pragma once

#include <cstdint>

#include "runtime/IpAddr.h"

namespace Corvane {
namespace Dhcp {

// Field offsets inside the DHCP message.
enum : uint32_t {
    kOpOffset = 0,
    kHtypeOffset = 1,
    kHlenOffset = 2,
    kHopsOffset = 3,
    kXidOffset = 4,
    kSecsOffset = 8,
    kFlagsOffset = 10,
    kCiaddrOffset = 12,
    kYiaddrOffset = 16,
    kSiaddrOffset = 20,
    kGiaddrOffset = 24,
    kChaddrOffset = 28,
    kSnameOffset = 44,
    kFileOffset = 108,
    kCookieOffset = 236,
    kOptionsOffset = 240,  // also the least length of a message that can be read
};

constexpr uint32_t kChaddrLength = 16;
constexpr uint32_t kSnameLength = 64;
constexpr uint32_t kFileLength = 128;
constexpr uint32_t kMessageSize = 548;  // the message of every answer the server builds
constexpr uint16_t kBroadcastFlag = 0x8000;

// The answer packet: link prefix, IPv4 header, UDP header and the message.
constexpr uint32_t kLinkPrefixLength = 4;
constexpr uint32_t kIpOffset = 4;
constexpr uint32_t kUdpOffset = 24;
constexpr uint32_t kMessageOffset = 32;
constexpr uint32_t kPacketSize = kMessageOffset + kMessageSize;  // 580
constexpr uint16_t kIpTotalLength = 576;
constexpr uint16_t kUdpLength = 556;
constexpr uint16_t kIpIdentification = 0xBABE;
constexpr uint8_t kIpTtl = 35;
constexpr uint8_t kIpProtocolUdp = 17;
constexpr uint16_t kEthertypeIpv4 = 0x0800;

constexpr uint16_t kServerPort = 67;
constexpr uint16_t kClientPort = 68;

// op values.
constexpr uint8_t kBootRequest = 1;
constexpr uint8_t kBootReply = 2;

// Option codes.
enum : uint8_t {
    kOptionPad = 0,
    kOptionSubnetMask = 1,
    kOptionRouter = 3,
    kOptionDnsServers = 6,
    kOptionRequestedAddress = 50,
    kOptionLeaseTime = 51,
    kOptionMessageType = 53,
    kOptionServerId = 54,
    kOptionParameterList = 55,
    kOptionTftpServerName = 66,
    kOptionTftpServerAddress = 150,
    kOptionEnd = 255,
};

// Values of option 53.
enum MessageType : uint8_t {
    kDiscover = 1,
    kOffer = 2,
    kRequest = 3,
    kDecline = 4,
    kAck = 5,
    kNak = 6,
    kRelease = 7,
    kInform = 8,
};

extern const uint8_t kMagicCookie[4];  // 99, 130, 83, 99

// Where a DHCP message lies in a packet that starts with the link prefix.
struct PacketView {
    uint32_t ip_offset;       // always kIpOffset
    uint32_t udp_offset;      // behind the IPv4 header, as its IHL gives it
    uint32_t message_offset;  // behind the UDP header
    uint32_t message_length;  // bytes of the message that lie inside buffer and packet
    uint16_t source_port;
    uint16_t destination_port;
};

// True when data (length bytes from the link prefix on) holds an IPv4 header of version 4
// with protocol 17 and a UDP header whose destination port is port, both whole inside
// length; view then says where the message is. message_length may be anything from 0 on:
// the caller checks it against what it reads.
bool LocateMessage(const uint8_t* data, uint32_t length, uint16_t port, PacketView* view);

// Result of an option search.
enum class OptionResult {
    kFound,
    kAbsent,     // the end option or the end of the message came first
    kTruncated,  // the option's length byte runs past the message
};

// The first occurrence of code among the options of a message of length bytes (options from
// offset 240 on; pads skipped, the end option stops the search). value points at the
// option's data and value_length is its length byte. A message shorter than 240 bytes has
// no options.
OptionResult FindOption(const uint8_t* message, uint32_t length, uint8_t code,
                        const uint8_t** value, uint8_t* value_length);

// The option's data when it is present with at least need bytes, else null.
const uint8_t* OptionWithLength(const uint8_t* message, uint32_t length, uint8_t code,
                                uint8_t need);

// Builds the options of an answer in place: each option goes in only when it and the end
// option still fit inside the message; the end option is written by Finish.
class OptionWriter {
public:
    // message: kMessageSize bytes; the options start at kOptionsOffset.
    explicit OptionWriter(uint8_t* message) : m_message(message), m_at(kOptionsOffset) {}

    // Appends code, length and the bytes; false (nothing written) when it does not fit or
    // length is above 255.
    bool Add(uint8_t code, const uint8_t* data, uint32_t length);
    bool AddByte(uint8_t code, uint8_t value) { return Add(code, &value, 1); }
    bool AddWord(uint8_t code, uint32_t value);
    bool AddAddress(uint8_t code, IpAddr address) { return Add(code, address.Bytes(), 4); }
    // A bare end option (one byte) among the others; false when it and the final end
    // option do not fit.
    bool AddEnd();
    // Writes the closing end option.
    void Finish();
    uint32_t Position() const { return m_at; }

private:
    uint8_t* m_message;
    uint32_t m_at;
};

// Writes the link prefix (VLAN id in the low 12 bits of the tag, ethertype 0x0800), the
// IPv4 header (total length 576, identification 0xBABE, TTL 35, UDP, checksum 0 for now)
// and the UDP header (67 to 68, length 556, checksum 0) at the start of packet, which holds
// kPacketSize bytes.
void WriteAnswerHeaders(uint8_t* packet, uint16_t vlan_id, IpAddr source, IpAddr destination);

// True when the IPv4 packet behind the link prefix, as its total length gives it, lies
// inside the length bytes and holds its own header and a UDP header: the condition for
// rewriting it and recomputing its checksums in place.
bool PacketInside(const uint8_t* data, uint32_t length);

// Sets the IPv4 header checksum and the UDP checksum of the packet behind a link prefix.
// The caller has made sure the whole IPv4 packet lies inside the buffer.
void SetChecksums(uint8_t* packet);

}  // namespace Dhcp

// "DISCOVER", "OFFER", "REQUEST", "DECLINE", "ACK", "NAK", "RELEASE" for 1 to 7, "Unknown"
// otherwise.
const char* DhcpMessageName(int type);

}  // namespace Corvane
