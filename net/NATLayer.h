// NAT::Layer ("nat"): the address and port translator of the satellite column. On every VLAN
// whose NAT setting is on, packets from the LAN towards the satellite leave with the VLAN's
// satellite-side address (the NAT address) as source and, for TCP and UDP, a source port from
// a pool of 2048 (32768-34815); answers to the NAT address are translated back. Port-forwarding
// rules let traffic opened from the far side reach a LAN host. Translations are sessions that
// expire after the VLAN's idle time, or its close time once the flow is closing (a FIN or RST,
// a DNS query, every ICMP session); a once-a-second sweep removes them. A protocol without
// ports (ESP, GRE, ...) gets one mapping per inside host, far host and protocol, refreshed by
// its packets in either direction; a packet whose far host and protocol another inside host
// already holds cannot be told apart on the way back and is dropped and counted.
//
// Packets are prefixed (the 4-byte VLAN tag and ethertype, then IPv4). On a NAT-enabled VLAN
// a packet that does not hold what the layer reads - the prefix, an IPv4 header of version 4
// and IHL 5 or more, its whole total length, the ports of TCP and UDP, TCP's flags byte - is
// released and counted in "dropped", as are fragments (the first one included: later ones
// carry no ports) and new flows when every port is taken. Nothing untranslated leaves
// towards the satellite from a LAN host of a NAT-enabled VLAN.
//
// The port pool and the trace flag are process-wide; the system builds one NAT layer.
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "net/core/Protocol.h"
#include "runtime/IpAddr.h"
#include "runtime/Timer.h"

namespace Corvane {

class Group;
class Writable;

namespace Console {
class Command;
}

namespace VLAN {
class Interface;
}

namespace NAT {

class Interface;
class Rules;

constexpr uint16_t kFirstPort = 32768;
constexpr uint16_t kPortCount = 2048;
constexpr uint32_t kPoolWords = kPortCount / 32;

// One translation.
struct Session {
    uint16_t vlan_id = 0;
    IpAddr inside_addr;
    uint16_t inside_port = 0;
    IpAddr outside_addr;
    uint16_t outside_port = 0;
    IpAddr remote_addr;
    uint16_t remote_port = 0;
    uint16_t protocol = 0;  // 6, 17 or 0
    uint32_t last_activity = 0;
    uint32_t current_timeout = 0;
    uint32_t idle_timeout = 0;
    uint32_t close_timeout = 0;
    Session* prev = nullptr;
    Session* next = nullptr;

    // The current time-out less the time since the last activity; 0 once it has passed.
    uint32_t Remaining(uint32_t now) const;
    void MarkClosing() { current_timeout = close_timeout; }
};

// The sessions, newest first, in a circular list behind a head that is never matched.
// Creating a table frees every port of the pool.
class SessionTable {
public:
    SessionTable();
    ~SessionTable();  // deletes the sessions; their ports stay taken until the next table
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;

    // The newest session that matches; a null address stands for "not given" (with its port).
    // The match's last activity becomes GetTick () unless refresh is false (a lookup on
    // behalf of another flow, which must not keep the match alive).
    Session* Find(uint16_t vlan_id, const IpAddr* inside, uint16_t inside_port,
                  const IpAddr* outside, uint16_t outside_port, const IpAddr* remote,
                  uint16_t remote_port, uint16_t protocol, bool refresh = true);
    // Links a copy of the fields right after the head; null when memory runs out.
    Session* Create(const Session& fields, uint32_t idle_ms, uint32_t close_ms);
    // Frees the session's pool port (when it is one) and deletes it.
    void Free(Session* session);

    Session* First() { return m_head.next == &m_head ? nullptr : m_head.next; }
    Session* Next(Session* session) { return session->next == &m_head ? nullptr : session->next; }

private:
    Session m_head;
};

// The process-wide pool: whether bit b (port 32768 + b) is free, the raw words (for "ports").
bool PortIsFree(uint16_t port);
uint32_t PoolWord(unsigned index);
// Hashed choice (see the .cpp); 0 when no port is free.
uint16_t AllocatePort(IpAddr inside, IpAddr remote, uint16_t inside_port, uint16_t remote_port);
// The hash of the four values: 0-255.
uint8_t PortHint(IpAddr inside, IpAddr remote, uint16_t inside_port, uint16_t remote_port);

class Layer : public ::Protocol, public Timer::Periodic {
public:
    enum Stat { kSessions, kDropped, kStatCount };

    // Registers the console command "nat" (removed again by the destructor). The three objects stay the owner's.
    Layer(VLAN::Interface* addresses, Interface* settings, Rules* rules);
    ~Layer() override;

    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
    // Creates the session table on the first call; (re)starts the 1000 ms sweep and answers
    // its start.
    virtual bool Reload(const Group* options);
    // Removes every session whose remaining time at now is 0.
    void OnTimeout(uint32_t now) override;

    // The "nat" command's words after the command name.
    void Command(Writable* out, int argc, const char* const* argv);

    long Count(Stat stat) const { return m_stats.GetWord(stat); }
    uint32_t SessionCount() const { return m_session_count; }
    SessionTable* GetTable() { return m_table; }
    ParamSet& GetStats() { return m_stats; }

    static bool Tracing();

private:
    // Where a packet of length bytes holds every field the layer reads: the IPv4 header at
    // data + 4, its header length, and the transport header (null when not TCP or UDP).
    struct Fields;
    bool Parse(MssgBuf* buf, Fields* out) const;
    bool Drop(MssgBuf* buf);
    bool PassDownOwn(MssgBuf* buf);
    bool PassUpOwn(MssgBuf* buf);
    Session* NewSession(uint16_t vlan, IpAddr inside, uint16_t inside_port, IpAddr outside,
                        uint16_t outside_port, IpAddr remote, uint16_t remote_port, uint16_t key);
    void Remove(Session* session);
    void Added();
    void PrintTable(Writable* out);
    void PrintPorts(Writable* out);
    void PrintRules(Writable* out);

    ParamSet m_params;
    ParamSet m_stats;
    uint32_t m_session_count = 0;
    VLAN::Interface* m_addresses;
    Interface* m_settings;
    Rules* m_rules;
    SessionTable* m_table = nullptr;
    Console::Command* m_command = nullptr;
    ParamValue m_param_values[1];
    ParamValue m_stat_values[kStatCount];
};

}  // namespace NAT
}  // namespace Corvane
