// DNS messages and packets as LAN clients and upstream servers send them, and the rig a
// DNS server lives in.
#pragma once

#include <string>
#include <vector>

#include "config/Options.h"
#include "net/test/DhcpFixtures.h"

namespace Corvane {
using namespace DhcpTest;

// A DNS message: header, one question (or none), answers of type A (or PTR with text).
struct DnsMessage {
    uint16_t id = 0x1234;
    bool response = false;
    bool rd = true;
    uint8_t rcode = 0;
    bool with_question = true;
    std::string name = "www.example.com";
    uint16_t type = 1;
    uint16_t cls = 1;
    struct Answer {
        uint32_t ttl;
        uint32_t address;
    };
    std::vector<Answer> answers;

    // Writes the name as length-prefixed labels closed by a zero byte: "a.lan" becomes 1 'a' 3 'l'
    // 'a' 'n' 0. An empty name is the zero byte alone, and a trailing dot adds nothing.
    static void AppendName(std::vector<uint8_t>& out, const std::string& name)
    {
        size_t at = 0;
        while (at < name.size()) {
            size_t dot = name.find('.', at);
            if (dot == std::string::npos)
                dot = name.size();
            out.push_back(static_cast<uint8_t>(dot - at));
            out.insert(out.end(), name.begin() + at, name.begin() + dot);
            at = dot + 1;
        }
        out.push_back(0);
    }
    static void Append16(std::vector<uint8_t>& out, uint16_t v)
    {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    std::vector<uint8_t> Build() const
    {
        std::vector<uint8_t> m;
        Append16(m, id);
        // First flag byte: the response bit on top and recursion desired at the bottom, so a
        // default query has 0x01 and its response 0x81.
        m.push_back(static_cast<uint8_t>((response ? 0x80 : 0) | (rd ? 1 : 0)));
        // Second flag byte: a response also claims recursion available, with the code in the low
        // bits. A response with rcode 3 gives 0x83.
        m.push_back(static_cast<uint8_t>((response ? 0x80 : 0) | rcode));
        Append16(m, with_question ? 1 : 0);
        Append16(m, static_cast<uint16_t>(answers.size()));
        Append16(m, 0);
        Append16(m, 0);
        if (with_question) {
            AppendName(m, name);
            Append16(m, type);
            Append16(m, cls);
        }
        for (const Answer& a : answers) {
            // A compression pointer to offset 12, just behind the 12-byte header, where the
            // question's name starts. It therefore names the question only when with_question is
            // set.
            Append16(m, 0xC00C);
            Append16(m, 1);
            Append16(m, 1);
            Append16(m, static_cast<uint16_t>(a.ttl >> 16));
            Append16(m, static_cast<uint16_t>(a.ttl));
            // The data length: an IPv4 address takes 4 bytes, written below as two halves with the
            // high one first.
            Append16(m, 4);
            Append16(m, static_cast<uint16_t>(a.address >> 16));
            Append16(m, static_cast<uint16_t>(a.address));
        }
        return m;
    }
};

// Link prefix, IPv4 (protocol given), UDP and the payload.
inline std::vector<uint8_t> UdpPacket(uint16_t vlan, const char* source, uint16_t source_port,
                                      const char* destination, uint16_t destination_port,
                                      const std::vector<uint8_t>& payload, uint8_t protocol = 17)
{
    // Zero filling matters, because the fields not set below, among them identification and
    // fragment offset, are meant to be 0.
    std::vector<uint8_t> packet(4 + 20 + 8 + payload.size(), 0);
    StoreBe16(&packet[0], vlan);
    StoreBe16(&packet[2], 0x0800);
    uint8_t* ip = &packet[4];
    ip[0] = 0x45;
    // The total length leaves out the 4-byte link prefix: 10 bytes of payload make a packet of 42
    // and a total length of 38.
    StoreBe16(ip + 2, static_cast<uint16_t>(packet.size() - 4));
    ip[8] = 64;
    ip[9] = protocol;
    StoreBe32(ip + 12, A(source).Value());
    StoreBe32(ip + 16, A(destination).Value());
    uint8_t* udp = ip + 20;
    StoreBe16(udp, source_port);
    StoreBe16(udp + 2, destination_port);
    StoreBe16(udp + 4, static_cast<uint16_t>(8 + payload.size()));
    memcpy(udp + 8, payload.data(), payload.size());
    // Both checksums come last, since they cover the lengths, addresses, ports and payload stored
    // above.
    SetIpv4HeaderChecksum(ip);
    SetUdpChecksum(ip);
    return packet;
}

// A packet a DNS server pushed up, decoded.
struct SentPacket {
    // The accessors use fixed offsets: prefix at 0, IP header at 4, UDP at 24, message at 32. They
    // hold only for a 20-byte IP header, and Id needs at least 34 bytes, as no length is checked.
    std::vector<uint8_t> bytes;

    uint16_t Vlan() const { return LoadBe16(&bytes[0]) & 0x0FFF; }
    std::string Source() const { return IpAddr(LoadBe32(&bytes[16])).ToString().Text(); }
    std::string Destination() const { return IpAddr(LoadBe32(&bytes[20])).ToString().Text(); }
    uint16_t SourcePort() const { return LoadBe16(&bytes[24]); }
    uint16_t DestinationPort() const { return LoadBe16(&bytes[26]); }
    uint16_t Id() const { return LoadBe16(&bytes[32]); }
    std::vector<uint8_t> Message() const
    {
        return std::vector<uint8_t>(bytes.begin() + 32, bytes.end());
    }
};

}  // namespace Corvane
