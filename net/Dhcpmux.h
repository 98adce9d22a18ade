// Dhcpmux: the layer that gives each VLAN of the LAN its own DHCPServer. Buffers for UDP
// ports 67 and 68 are pushed down into it; it reads the VLAN id from the buffer's link
// prefix (the low 12 bits of the first big-endian word) and hands the buffer to that VLAN's
// server, or passes it down when the VLAN has none (or the buffer is too short to carry a
// link prefix). The servers share its upper and lower layers, so their answers, pushed up,
// go straight to the Dhcpmux's upper layer.
//
// Option groups: "DHCP" configures VLAN 1, "DHCP_<digits>" the VLAN of that number when it
// is below 4096 (the "DHCP" compared with regard to case; characters after the digits are
// ignored). Reload only adds servers: a VLAN that has one keeps it unchanged, and a server
// whose group has gone stays. Servers are deleted only with the Dhcpmux.
//
// Init holds UDP port 67 for the process with a socket that is never read, so that no other
// program on the unit answers DHCP. Event-loop thread only.
#pragma once

#include <cstdint>

#include "net/core/ARPInterface.h"
#include "net/core/Protocol.h"
#include "net/core/VLANInterface.h"
#include "runtime/Dlist.h"
#include "runtime/String.h"

namespace Corvane {

class DHCPServer;
class Options;
struct MssgBuf;
namespace Timer {
class Manager;
}

// The VLAN id a group name configures ("DHCP" 1, "DHCP_%hu" below 4096), or -1 when the
// name is no DHCP group.
int ParseDhcpGroupName(const char* name);
// "DHCP_%hu".
string DhcpGroupName(uint16_t vlan_id);

class Dhcpmux : public Protocol {
public:
    struct entry {
        uint16_t vlan_id;
        DHCPServer* server;  // owned
    };

    Dhcpmux();
    // Deletes every server.
    ~Dhcpmux() override;

    // Stores the three (borrowed) and binds a UDP socket to port 67 on all local addresses;
    // returns whether the bind succeeded. The socket stays open for the process's lifetime.
    bool Init(ARP::Interface* arp, VLAN::Interface* vlans, Timer::Manager* timers);

    bool PushDown(MssgBuf* buf) override;
    bool PushUp(MssgBuf* buf) override;
    // Also set on every server.
    void SetUpper(Protocol* layer) override;
    void SetLower(Protocol* layer) override;

    DHCPServer* FindServer(uint16_t vlan_id) const;
    // Refused for a VLAN id above 4095 or one that has an entry; otherwise the server gets
    // the current upper and lower layers and is appended (and owned).
    bool AddServer(DHCPServer* server, uint16_t vlan_id);
    // Creates and enables a server for every DHCP group of a VLAN that has none. False only
    // without options.
    bool Reload(Options* options);

    const Dlist<entry>& Entries() const { return m_entries; }

private:
    Dlist<entry> m_entries;
    ARP::Interface* m_arp;
    VLAN::Interface* m_vlans;
    Timer::Manager* m_timers;
    int m_port_socket;
};

}  // namespace Corvane
