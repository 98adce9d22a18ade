// Stand-ins shared by the layer tests: a layer that records what reaches it and takes or
// refuses it, and builders of prefixed IPv4 packets with correct checksums.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "messages/MssgBuf.h"
#include "net/core/PullRequest.h"
#include "net/core/Protocol.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"
#include "runtime/Timer.h"

namespace Corvane {

using Bytes = std::vector<uint8_t>;

// Records every buffer pushed to it (its bytes and attributes) and takes it (releasing it)
// or refuses it; answers pulls from a queue of buffers the test gives it.
class Recorder : public ::Protocol {
public:
    explicit Recorder(const char* name = "recorder") : Protocol(string(name, false)) {}
    ~Recorder() override { m_pull.ReleaseAll(); }

    struct Seen {
        bool up;
        Bytes data;
        uint16_t vlan;
        uint8_t mac[6];
        uint32_t flags;
    };

    bool PushUp(MssgBuf* buf) override { return Take(buf, true); }
    bool PushDown(MssgBuf* buf) override { return Take(buf, false); }
    bool CanPushDown(MssgBuf*) override { return accept; }
    MssgBuf* PullDown(PullRequest* request) override
    {
        ++pulls;
        last_request = request;
        return m_pull.Take();
    }
    void Offer(MssgBuf* buf) { m_pull.Append(buf); }

    bool Take(MssgBuf* buf, bool up)
    {
        Seen s{up, Bytes(buf->Data(), buf->Data() + buf->m_length), buf->m_vlan, {}, buf->m_flags};
        memcpy(s.mac, buf->m_next_hop_mac, 6);
        seen.push_back(s);
        if (!accept)
            return false;
        MssgBuf::Release(buf, "recorder");
        return true;
    }

    bool accept = true;
    int pulls = 0;
    PullRequest* last_request = nullptr;
    std::vector<Seen> seen;

private:
    MssgQueue m_pull{"recorder-pull"};
};

// A top-level timer manager that nothing drives: tests call the timers' OnTimeout.
class ManualTimers : public Timer::Manager {
public:
    ManualTimers() : Manager("test", 2) {}
    bool Reschedule() override { return true; }
};

// A buffer holding bytes, with the given headroom.
inline MssgBuf* BufferWith(const Bytes& bytes, uint32_t headroom = MssgBuf::kDefaultHeadroom)
{
    MssgBuf* buf = MssgBuf::Allocate("test", headroom);
    if (buf && !bytes.empty())
        memcpy(buf->AddTrailer(uint32_t(bytes.size())), bytes.data(), bytes.size());
    return buf;
}

// A prefixed IPv4 packet: tag, ethertype 0x0800, a 20-byte header of the protocol with
// payload bytes behind it, and correct checksums (TCP/UDP ports from source/destination).
inline Bytes Ipv4Packet(uint8_t protocol, uint32_t payload, uint16_t source_port = 1024,
                        uint16_t dest_port = 80, uint16_t tag = 0x0001, uint8_t tos = 0)
{
    uint32_t transport = protocol == 6 ? 20 : protocol == 17 ? 8 : 0;
    uint32_t total = 20 + transport + payload;
    Bytes b(4 + total, 0);
    StoreBe16(&b[0], tag);
    StoreBe16(&b[2], 0x0800);
    uint8_t* ip = &b[4];
    ip[0] = 0x45;
    ip[1] = tos;
    StoreBe16(ip + 2, uint16_t(total));
    ip[8] = 64;
    ip[9] = protocol;
    StoreBe32(ip + 12, 0x0A000001);
    StoreBe32(ip + 16, 0x0A000002);
    // Through the vector: GCC 12's -O3 overflow check misjudges the pointer's extent here.
    for (uint32_t i = 20 + transport; i < total; ++i)
        b[4 + i] = uint8_t(i * 7);
    if (transport) {
        StoreBe16(ip + 20, source_port);
        StoreBe16(ip + 22, dest_port);
    }
    if (protocol == 6) {
        ip[32] = 0x50;
        SetTcpChecksum(ip);
    } else if (protocol == 17) {
        StoreBe16(ip + 24, uint16_t(8 + payload));
        SetUdpChecksum(ip);
    }
    SetIpv4HeaderChecksum(ip);
    return b;
}

}  // namespace Corvane
