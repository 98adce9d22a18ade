// RIP::Layer ("rip"): RIP version 2 (RFC 2453) for one router interface of the stack, on the
// VLANs whose configuration enables it.
//
// Every 30 ticks of its 1000 ms timer (and at the next tick after a change of the advertised
// interface) it advertises, per VLAN with a route table, the router core's preferred route of
// every prefix to 224.0.0.9 from the VLAN's own address: split horizon (no route that leaves
// by the advertised interface), no route flagged "M", none through an interface whose name
// starts with "INT" (the unit's own host). A usable route goes out with its cost capped at
// 16, an unusable one with 16; at most 25 entries per message.
//
// Received responses (UDP source and destination port 520, version 2, from the VLAN's own
// subnet while `verify_source` is on) enter the core as dynamic "D" routes with a 180-second
// life, or poison them with metric 16 (TTL -1); a poisoned route is not revived until it has
// aged out. A request with a whole entry is answered with a full advertisement.
//
// A message holds (length - 4) / 20 whole entries. Anything the layer does not take goes back
// to the caller (false).
//
// Standby (process-wide, shared by every RIP layer): no periodic updates, no answers, the
// advertised interface down; responses are still learned.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "net/core/Protocol.h"
#include "net/core/RouterInterface.h"
#include "runtime/IpAddr.h"
#include "runtime/Timer.h"

namespace Corvane {

class Group;
struct MssgBuf;

namespace VLAN {
class Interface;
}

namespace Router {
class Core;
class Layer;
class Route;
}  // namespace Router

namespace RIP {

class Interface;

constexpr uint16_t kPort = 520;
constexpr uint32_t kGroup = 0xE0000009u;  // 224.0.0.9
constexpr int kMaxEntries = 25;
constexpr uint32_t kEntrySize = 20;
constexpr uint32_t kHeaderSize = 4;
constexpr uint8_t kInfinity = 16;
constexpr int32_t kRouteTtl = 180;
constexpr int32_t kUpdateInterval = 30;

class Layer : public ::Protocol, public Router::Interface::Handler, public Timer::Periodic {
public:
    enum Param { kVerifySource, kParamCount };
    enum Counter { kErrorSource, kCounterCount };

    // extra is only stored.
    Layer(Router::Core* core, Router::Layer* advertised, VLAN::Interface* vlans,
          RIP::Interface* enabled, void* extra = nullptr);
    ~Layer() override;

    // A received RIP packet; the next-hop reference names the receiving Router::Layer (the
    // advertised interface when it names none). True when consumed.
    bool PushUp(MssgBuf* buf) override;
    // Countdown = interval, the 1000 ms tick started; the parameters are left as they are.
    virtual bool Start(int32_t interval);
    using Timer::Periodic::Start;
    // Parameters at their defaults, then the group's values, then Start.
    virtual bool Reload(int32_t interval, const Corvane::Group* group);
    // The next tick sends a full update.
    void OnInterfaceChange(Router::Interface* iface) override;
    void OnTimeout(uint32_t now) override;

    // With an advertised interface: stores the process-wide flag, prints "RIP: Setting
    // standby mode ON|OFF" and sets the interface up when standby is off, down when on. False,
    // nothing changed, without one.
    bool SetStandby(bool standby);
    static bool IsStandby();
    // Tests: standby off without touching any interface.
    static void ResetStandby();

    // One full advertisement of the VLAN (the tick and the request answer use it).
    void Advertise(uint16_t vlan_id);

    int32_t GetCountdown() const { return m_countdown; }
    void* GetExtra() const { return m_extra; }
    ParamSet& GetParams() { return m_params; }
    ParamSet& GetCounters() { return m_counters; }
    long Count(Counter counter) const { return m_counters.GetWord(counter); }

private:
    class Builder;
    void LearnEntry(uint16_t vlan_id, const uint8_t* entry, IpAddr source, IpAddr own,
                    Router::Layer* receiver);

    ParamSet m_params;
    ParamSet m_counters;
    ParamValue m_param_values[kParamCount];
    ParamValue m_counter_values[kCounterCount];
    Router::Core* m_core;
    Router::Layer* m_advertised;
    VLAN::Interface* m_vlans;
    RIP::Interface* m_enabled;
    void* m_extra;
    int32_t m_countdown = kUpdateInterval;
};

}  // namespace RIP
}  // namespace Corvane
