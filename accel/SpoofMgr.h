// SpoofMgr ("SpoofMgr"): the TCP handler of the IPv4 demultiplexer, here a pass-through: TCP
// packets going down go to the lower layer, plain IPv4 coming up to the upper one. It adds no
// feature, so the hub never turns spoofing on and no compressed segment (first nibble 8)
// should arrive: one that does is released and counted in rx_compressed_dropped. It holds
// no spoofed session, so an MTU report finds nothing and every service level has depth 0.
// Reloads from the "SPOOF" group, also when the hub's options arrive; console "spoof"
// stats|params.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "link/FeaturesController.h"
#include "net/core/OptionsRequester.h"
#include "net/core/Protocol.h"

namespace Corvane {

class Group;
class Writable;
struct ICMP_mtu_exceeded;

namespace Timer {
class Manager;
}

class SpoofMgr : public ::Protocol, public OptionsRequester, public FeaturesRequester {
public:
    enum Stat { kTxPackets, kRxPackets, kRxCompressedDropped, kStatCount };

    // The depth query: service level in, depth out.
    struct ServiceLevelDepthQuery {
        uint32_t service_level = 0;
        uint32_t depth = 0;
    };

    SpoofMgr();

    bool PushDown(MssgBuf* buf) override;
    bool PushUp(MssgBuf* buf) override;
    void OnOptions(const Options& options) override;
    // The features exchange: the spoofer asks for no feature, so nothing changes.
    void OnFeatures() override {}
    // Resets the parameters and loads them from the group; true.
    virtual bool Reload(const Group* group);
    void SetTimerManager(Timer::Manager* manager) { m_timers = manager; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    // No spoofed session: the record is left as it came (consume clear).
    void OnIcmpMtuExceeded(ICMP_mtu_exceeded* record);
    // A distributor's service level takes data again: no spoofed session waits for it.
    void OnServiceLevelReady(unsigned service_level) { (void)service_level; }
    void GetServiceLevelDepth(ServiceLevelDepthQuery* query) const { query->depth = 0; }
    // "stats ...", "params ..."; else "Usage: spoof stats|params\n".
    void Command(Writable* out, int argc, const char* const* argv);

    long Count(Stat stat) const { return m_stats.GetWord(stat); }
    Timer::Manager* GetTimerManager() const { return m_timers; }

private:
    ParamSet m_params;
    ParamSet m_stats;
    ParamValue m_param_values[1];
    ParamValue m_stat_values[kStatCount];
    Timer::Manager* m_timers = nullptr;
    bool m_enabled = false;
};

}  // namespace Corvane
