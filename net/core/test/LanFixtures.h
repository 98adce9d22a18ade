// Small stand-ins of the LAN tests: a map-backed VLAN address table (netmask /24, no
// gateway) and a timer manager that needs no event loop.
#pragma once

#include <map>

#include "net/core/VLANInterface.h"
#include "runtime/IpAddr.h"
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

}  // namespace Corvane
