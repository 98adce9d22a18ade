// The stack's columns: the fixed chain of layers that serves one router interface. A
// column's top layer is always an IP multiplexer (MUX::IP::Down), which the stack manager
// puts under the interface's Router::Layer, and its bottom layer is always a SHIM::Layer,
// under which the stack manager attaches a device shim or a turnaround. The constructor
// builds the layers as members, links them and maps the multiplexer keys; the column is a
// timer group (head mode) that manages its layers' timers, and the stack manager makes
// itself the column's manager.
//
// Column::Ethernet (the LAN port, "eth0"):
//   down   MUX-IP (IGMP, protocol 2, through the IGMP layer) -> PRECEDENCE -> arp ->
//          MAC-Layer -> shim -> the device
//   up     shim -> MAC-Layer -> MUX-MAC: 0x0806 to arp (ARP frames end there), 0x0800 to
//          MUX-IP and on to the router; any other ethertype is dropped and counted by the
//          multiplexer, which has no default up layer.
//
// Column::Internal (the unit's own host, "int0"; "down" is towards the host):
//   MUX-IP maps protocol 17 to MUX-UDP, 6 to MUX-TCP, 1 to ICMP and 2 to the IGMP layer;
//   those and the default go down through the VLAN stripper to the shim. The IGMP layer's
//   output ends in the null layer, as does whatever reaches the shim while nothing is
//   attached below it.
//
// Layers are destroyed in the reverse order of construction. Event-loop thread only.
#pragma once

#include <cstdint>

#include "net/core/ARPLayer.h"
#include "net/core/DeviceShim.h"
#include "net/core/ICMPLayer.h"
#include "net/core/IGMPLayer.h"
#include "net/core/MacLayer.h"
#include "net/core/Mux.h"
#include "net/core/VLANLayer.h"
#include "runtime/Timer.h"

namespace Corvane {

class Options;

namespace VLAN {
class Interface;
}

namespace Column {

// A column's timer group; its reload is each derived column's own.
class Base : public Timer::Group {
public:
    explicit Base(const char* name) : Timer::Group(name, 0) {}
};

class Ethernet : public Base {
public:
    Ethernet(VLAN::Interface* vlans, const char* name);
    ~Ethernet() override;

    // The ARP layer from the group "ARP", then the MAC layer from "VLAN", both with the
    // port's MAC address; false when either fails. Prints nothing.
    virtual bool Reload(Options* options, const uint8_t* mac);

    MUX::IP::Down ip;
    IGMP::Layer igmp;
    PREC::Layer prec;
    ARP::Layer arp;
    MUX::MAC::Up mac_mux;
    MAC::Layer mac;
    SHIM::Layer shim;
};

class Internal : public Base {
public:
    Internal(VLAN::Interface* vlans, const char* name);
    ~Internal() override;

    // Nothing to reload: true.
    virtual bool Reload(Options* options);

    MUX::IP::Down ip;
    MUX::UDP::Down udp;
    MUX::TCP::Down tcp;
    ICMP::Layer icmp;
    IGMP::Layer igmp;
    VLAN::Stripper stripper;
    SHIM::Layer shim;
    Null::Layer null;
};

}  // namespace Column
}  // namespace Corvane
