// Stand-ins that the LAN-service fuzz targets share: a VLAN table (VLAN v at 192.168.v.1/24),
// a timer manager the target fires itself, and print hooks that format nothing.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "net/core/VLANInterface.h"
#include "runtime/Print.h"
#include "runtime/Timer.h"

namespace Corvane {
namespace LanFuzz {

class Vlans : public VLAN::Interface {
public:
    IpAddr GetAddress(uint16_t vlan_id) override
    {
        return IpAddr(0xC0A80001u + (static_cast<uint32_t>(vlan_id & 0xff) << 8));
    }
    bool SetAddress(uint16_t, IpAddr) override { return false; }
    IpAddr GetNetmask(uint16_t) override { return IpAddr(0xFFFFFF00u); }
    bool SetNetmask(uint16_t, IpAddr) override { return false; }
    IpAddr GetGateway(uint16_t) override { return IpAddr(0u); }
    bool SetGateway(uint16_t, IpAddr) override { return false; }
};

class Manager : public Timer::Manager {
public:
    Manager() : Timer::Manager("fuzz", 2) {}
    bool Reschedule() override { return true; }
};

inline int QuietPrint(const char*, va_list)
{
    return 0;
}
inline int QuietPrintLevel(int, const char*, va_list)
{
    return 0;
}
inline void SilencePrints()
{
    SetPrintHook(QuietPrint);
    SetPrintLevelHook(QuietPrintLevel);
}

}  // namespace LanFuzz
}  // namespace Corvane
