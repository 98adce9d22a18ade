// DNSMux: the layer that gives each LAN VLAN its own caching DNS proxy (net/DNSServer.h).
// The satellite-side stack manager maps UDP port 53 of the port multiplexer on the path to
// the unit's own host to it and makes that same port multiplexer its upper layer, so that
// what the servers send enters the router there.
//
// Option groups: "DNS" configures VLAN 1, "DNS_<digits>" the VLAN of that number when it is
// 0 to 4095 (compared exactly; characters after the digits are ignored). Every reload
// deletes all servers, with their caches and pending forwards, and builds new ones; a group
// whose upstream address is no dotted quad or is the VLAN's own address is skipped (the
// reload still succeeds); two groups naming one VLAN fail the reload. While any server is
// enabled UDP port 53 is held for the process with a socket that is never read.
//
// Every upstream forward of a server goes out from a port of its own: a port the kernel
// draws at random, held with a socket of its own (so no program on the unit can take it)
// and mapped to the multiplexer in the port multiplexer (SetPortMux) for the forward's life;
// a port already mapped there is never taken. The server gives the port back when the
// forward ends; every reload deletes the servers and so gives back every port.
//
// PushDown hands a packet to a forward's port to the server that owns the port, any other
// to the enabled server of the VLAN of its link prefix (low 12 bits of the first big-endian
// word); without one it is refused and stays with the caller. The "dns" console command is registered with the multiplexer as
// its context and removed again when the multiplexer goes. Event-loop thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "net/DNSServer.h"
#include "net/DnsConsole.h"
#include "net/UdpPortReservationSocket.h"
#include "net/core/Protocol.h"
#include "net/core/VLANInterface.h"
#include "runtime/Dlist.h"

namespace Corvane {

class DNSServer;
class Options;
struct MssgBuf;
namespace Console {
class Command;
}
namespace MUX {
class Base;
}
namespace Timer {
class Manager;
}

// The VLAN id a group name configures ("DNS" 1, "DNS_<n>" n up to 4095), or -1.
int ParseDnsGroupName(const char* name);

class DNSMux : public Protocol, public DnsMuxControl, public DnsPortSource {
public:
    struct entry {
        uint16_t vlan_id;
        DNSServer* server;  // owned
    };

    // The two are borrowed. Registers "dns".
    DNSMux(Timer::Manager* timers, VLAN::Interface* vlans);
    ~DNSMux() override;

    DNSMux(const DNSMux&) = delete;
    DNSMux& operator=(const DNSMux&) = delete;

    bool Reload(Options* options);
    // The UDP port multiplexer whose port 53 leads here (borrowed; it must outlive the
    // multiplexer): each forward's port is mapped there while the forward lasts.
    void SetPortMux(MUX::Base* ports) { m_port_mux = ports; }

    // DnsPortSource.
    bool TakePort(DNSServer* server, uint16_t* port) override;
    void GivePort(uint16_t port) override;
    // The ports held for forwards now, and their servers.
    size_t ForwardPortCount() const { return m_forward_ports.size(); }
    bool HoldsForwardPort(uint16_t port) const { return m_forward_ports.count(port) != 0; }

    bool PushDown(MssgBuf* buf) override;
    bool PushUp(MssgBuf* buf) override;
    // Also set on every server.
    void SetUpper(Protocol* layer) override;
    void SetLower(Protocol* layer) override;

    // DnsMuxControl.
    void ListVlans(Writable* out) override;
    DnsServerControl* FindServer(int vlan_id) override;

    DNSServer* GetServer(uint16_t vlan_id) const;
    const Dlist<entry>& Entries() const { return m_entries; }
    const UdpPortReservationSocket& PortReservation() const { return m_port; }

private:
    void DeleteServers();

    Timer::Manager* m_timers;
    VLAN::Interface* m_vlans;
    UdpPortReservationSocket m_port;
    Dlist<entry> m_entries;
    Console::Command* m_command;
    MUX::Base* m_port_mux = nullptr;
    struct ForwardPort {
        std::unique_ptr<UdpPortReservationSocket> socket;
        DNSServer* server;
    };
    std::map<uint16_t, ForwardPort> m_forward_ports;
};

}  // namespace Corvane
