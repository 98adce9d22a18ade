// The LAN column as the stack builds it, for tests and fuzz targets: the device shim
// "eth0", the MAC layer, the MAC multiplexer with the ARP layer (0x0806) and the IP
// multiplexer (0x0800) over the layer the test gives as router; downward the IP
// multiplexer, precedence, ARP, MAC and the shim. Also a map-backed VLAN address table
// and a timer manager that needs no event loop.
#pragma once

#include <map>

#include "config/Options.h"
#include "net/core/ARPLayer.h"
#include "net/core/DeviceShim.h"
#include "net/core/MacLayer.h"
#include "net/core/Mux.h"
#include "net/core/VLANInterface.h"
#include "runtime/Timer.h"

namespace Corvane {

class VlanAddresses : public VLAN::Interface {
public:
    IpAddr GetAddress(uint16_t vlan) override { return own.count(vlan) ? own[vlan] : IpAddr(); }
    bool SetAddress(uint16_t vlan, IpAddr a) override
    {
        own[vlan] = a;
        return true;
    }
    IpAddr GetNetmask(uint16_t) override { return IpAddr(0xFFFFFF00u); }
    bool SetNetmask(uint16_t, IpAddr) override { return true; }
    IpAddr GetGateway(uint16_t) override { return IpAddr(); }
    bool SetGateway(uint16_t, IpAddr) override { return true; }
    std::map<uint16_t, IpAddr> own;
};

class StandaloneTimerManager : public Timer::Manager {
public:
    StandaloneTimerManager() : Timer::Manager("test", 0) {}
    bool Reschedule() override { return true; }
};

struct LanColumn {
    // Wires the column; mac_mode and reply are the MAC layer's mode and the ARP layer's
    // reply switch.
    LanColumn(::Protocol* router, const uint8_t* own_mac, const char* mac_mode = "1",
              const char* reply = "0")
        : arp(&addresses)
    {
        shim.SetUpper(&mac);
        mac.SetLower(&shim);
        mac.SetUpper(&mux);
        mux.SetLower(&mac);
        mux.AddMapping(ARP::Layer::kEthertypeArp, &arp);
        mux.AddMapping(0x0800, &ip);
        ip.SetUpper(router);
        ip.SetLower(&prec);
        prec.SetLower(&arp);
        arp.SetLower(&mac);
        arp.SetManager(&manager);
        Group vlan_group("VLAN");
        vlan_group.SetValue("mode", mac_mode);
        mac.Reload(&vlan_group, own_mac);
        Group arp_group("ARP");
        arp_group.SetValue("reply", reply);
        arp.Reload(&arp_group, own_mac);
    }
    ~LanColumn() { arp.Deactivate(); }

    StandaloneTimerManager manager;
    VlanAddresses addresses;
    DeviceShim shim{"eth0", 64, 512};
    MAC::Layer mac;
    MUX::MAC::Up mux;
    ARP::Layer arp;
    MUX::IP::Down ip;
    PREC::Layer prec;
};

}  // namespace Corvane
