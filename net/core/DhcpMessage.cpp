// Locating, reading and building DHCP messages with every read bounded by the bytes given.
#include "net/core/DhcpMessage.h"

#include <cstring>

#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"

namespace Corvane {
namespace Dhcp {

const uint8_t kMagicCookie[4] = {99, 130, 83, 99};

namespace {

constexpr uint32_t kUdpHeaderLength = 8;
constexpr uint32_t kIpMinHeaderLength = 20;

}  // namespace

bool LocateMessage(const uint8_t* data, uint32_t length, uint16_t port, PacketView* view)
{
    if (length < kIpOffset + kIpMinHeaderLength)
        return false;
    const uint8_t* ip = data + kIpOffset;
    if ((ip[0] >> 4) != 4 || ip[9] != kIpProtocolUdp)
        return false;
    const uint32_t header_length = (ip[0] & 0x0f) * 4u;
    if (header_length < kIpMinHeaderLength)
        return false;
    const uint32_t udp = kIpOffset + header_length;
    if (length < udp + kUdpHeaderLength)
        return false;
    if (LoadBe16(data + udp + 2) != port)
        return false;
    // The message ends with the buffer, or earlier where the IPv4 packet ends.
    uint32_t end = length;
    const uint32_t packet_end = kIpOffset + LoadBe16(ip + 2);
    if (packet_end < end)
        end = packet_end;
    const uint32_t message = udp + kUdpHeaderLength;
    view->ip_offset = kIpOffset;
    view->udp_offset = udp;
    view->message_offset = message;
    view->message_length = end > message ? end - message : 0;
    view->source_port = LoadBe16(data + udp);
    view->destination_port = port;
    return true;
}

OptionResult FindOption(const uint8_t* message, uint32_t length, uint8_t code,
                        const uint8_t** value, uint8_t* value_length)
{
    uint32_t at = kOptionsOffset;
    while (at < length) {
        const uint8_t option = message[at];
        if (option == kOptionPad) {
            ++at;
            continue;
        }
        if (option == kOptionEnd)
            return OptionResult::kAbsent;
        if (at + 1 >= length)
            return option == code ? OptionResult::kTruncated : OptionResult::kAbsent;
        const uint8_t n = message[at + 1];
        if (at + 2 + n > length)
            return option == code ? OptionResult::kTruncated : OptionResult::kAbsent;
        if (option == code) {
            *value = message + at + 2;
            *value_length = n;
            return OptionResult::kFound;
        }
        at += 2u + n;
    }
    return OptionResult::kAbsent;
}

const uint8_t* OptionWithLength(const uint8_t* message, uint32_t length, uint8_t code, uint8_t need)
{
    const uint8_t* value = nullptr;
    uint8_t n = 0;
    if (FindOption(message, length, code, &value, &n) != OptionResult::kFound || n < need)
        return nullptr;
    return value;
}

bool OptionWriter::Add(uint8_t code, const uint8_t* data, uint32_t length)
{
    // The option and the end option behind it must stay inside the message.
    if (length > 255 || m_at + 2 + length + 1 > kMessageSize)
        return false;
    m_message[m_at] = code;
    m_message[m_at + 1] = static_cast<uint8_t>(length);
    if (length)
        memcpy(m_message + m_at + 2, data, length);
    m_at += 2 + length;
    return true;
}

bool OptionWriter::AddWord(uint8_t code, uint32_t value)
{
    uint8_t bytes[4];
    StoreBe32(bytes, value);
    return Add(code, bytes, 4);
}

bool OptionWriter::AddEnd()
{
    if (m_at + 2 > kMessageSize)
        return false;
    m_message[m_at++] = kOptionEnd;
    return true;
}

void OptionWriter::Finish()
{
    if (m_at < kMessageSize)
        m_message[m_at] = kOptionEnd;
}

void WriteAnswerHeaders(uint8_t* packet, uint16_t vlan_id, IpAddr source, IpAddr destination)
{
    StoreBe16(packet, static_cast<uint16_t>(vlan_id & 0x0fff));
    StoreBe16(packet + 2, kEthertypeIpv4);
    uint8_t* ip = packet + kIpOffset;
    ip[0] = 0x45;
    ip[1] = 0;
    StoreBe16(ip + 2, kIpTotalLength);
    StoreBe16(ip + 4, kIpIdentification);
    StoreBe16(ip + 6, 0);
    ip[8] = kIpTtl;
    ip[9] = kIpProtocolUdp;
    StoreBe16(ip + 10, 0);
    source.CopyTo(ip + 12);
    destination.CopyTo(ip + 16);
    uint8_t* udp = packet + kUdpOffset;
    StoreBe16(udp, kServerPort);
    StoreBe16(udp + 2, kClientPort);
    StoreBe16(udp + 4, kUdpLength);
    StoreBe16(udp + 6, 0);
}

bool PacketInside(const uint8_t* data, uint32_t length)
{
    if (length < kIpOffset + kIpMinHeaderLength)
        return false;
    const uint8_t* ip = data + kIpOffset;
    const uint32_t header_length = (ip[0] & 0x0f) * 4u;
    const uint32_t total = LoadBe16(ip + 2);
    return header_length >= kIpMinHeaderLength && total >= header_length + kUdpHeaderLength &&
           kIpOffset + total <= length;
}

void SetChecksums(uint8_t* packet)
{
    uint8_t* ip = packet + kIpOffset;
    SetIpv4HeaderChecksum(ip);
    SetUdpChecksum(ip);
}

}  // namespace Dhcp

const char* DhcpMessageName(int type)
{
    static const char* const kNames[] = {"DISCOVER", "OFFER", "REQUEST", "DECLINE",
                                         "ACK",      "NAK",   "RELEASE"};
    if (type >= 1 && type <= 7)
        return kNames[type - 1];
    return "Unknown";
}

}  // namespace Corvane
