// The LAN column as the stack builds it, for tests and fuzz targets: the stack's Ethernet
// column over the device shim "eth0", with the layer the test gives as router above it.
// Also a map-backed VLAN address table and a timer manager that needs no event loop.
#pragma once

#include "config/Options.h"
#include "net/core/ARPLayer.h"
#include "net/core/Columns.h"
#include "net/core/DeviceShim.h"
#include "net/core/MacLayer.h"
#include "net/core/Mux.h"
#include "net/core/test/LanFixtures.h"

namespace Corvane {

// The stack's own Ethernet column (net/core/Columns.h) over the device shim "eth0", with its
// layers under the names the tests use.
struct LanColumn {
    // Wires the column; mac_mode and reply are the MAC layer's mode and the ARP layer's
    // reply switch.
    LanColumn(::Protocol* router, const uint8_t* own_mac, const char* mac_mode = "1",
              const char* reply = "0")
        : column(&addresses, "eth0"), mac(column.mac), mux(column.mac_mux), arp(column.arp),
          ip(column.ip), prec(column.prec)
    {
        column.SetManager(&manager);
        column.shim.SetLower(&shim);
        shim.SetUpper(&column.shim);
        ip.SetUpper(router);
        Group vlan_group("VLAN");
        vlan_group.SetValue("mode", mac_mode);
        mac.Reload(&vlan_group, own_mac);
        Group arp_group("ARP");
        arp_group.SetValue("reply", reply);
        arp.Reload(&arp_group, own_mac);
    }
    ~LanColumn() { column.SetManager(nullptr); }

    StandaloneTimerManager manager;
    VlanAddresses addresses;
    DeviceShim shim{"eth0", 64, 512};
    Column::Ethernet column;
    MAC::Layer& mac;
    MUX::MAC::Up& mux;
    ARP::Layer& arp;
    MUX::IP::Down& ip;
    PREC::Layer& prec;
};

}  // namespace Corvane
