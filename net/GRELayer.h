// GRELayer ("GRE") lets the satellite-path accelerators see traffic that a LAN router tunnels
// through GRE. Each configured tunnel (option groups "GRE_1", "GRE_2", ... up to the first
// missing number) is a GREHandler: towards the satellite it strips the outer IPv4 and GRE
// headers of that tunnel's packets and sends the inner IPv4 packet on the tunnel's own GRE
// VLAN; from the satellite it wraps packets of that VLAN again (outer header TTL 125,
// protocol 47, from remote_addr to local_addr, GRE 00 00 08 00) and returns them to the
// tunnel's LAN VLAN. With no tunnel the layer is in bypass both ways.
//
// A downward packet is accelerated only when the buffer holds the prefix, an outer IPv4
// header (version 4, IHL 5 or more) of protocol 47, a GRE header without key or sequence
// number carrying IPv4, and 20 bytes of the inner header with a unicast destination;
// everything else passes unchanged and is counted. A handler's failed rewrite is released
// under "GRE" and reported as taken. Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "config/ParamSet.h"
#include "net/core/Protocol.h"
#include "runtime/MemberSet.h"

namespace Corvane {

class Group;
class Options;
class Writable;

class GREHandler {
public:
    enum Param { kOriginVlan, kGreVlan, kLocalAddr, kRemoteAddr, kParamCount };
    enum Stat {
        kPushDown,
        kPushUp,
        kFailPushDown,
        kFailPushUp,
        kBadChecksum,
        kBypassPushDown,
        kBypassPushUp,
        kStatCount
    };

    explicit GREHandler(MemberSet* trace);

    // Loads the parameters from the group and parses both addresses; false (printed) on a
    // failure. A null group changes nothing and is true.
    bool Init(const Group* group);
    // Rewrite the buffer in place; true on success (or in bypass, unchanged).
    bool PushDown(MssgBuf* buf);
    bool PushUp(MssgBuf* buf);

    uint16_t OriginVlan() const { return uint16_t(m_params.GetWord(kOriginVlan)); }
    uint16_t GreVlan() const { return uint16_t(m_params.GetWord(kGreVlan)); }
    uint32_t LocalAddr() const { return m_local; }
    uint32_t RemoteAddr() const { return m_remote; }
    ParamSet& GetParams() { return m_params; }
    ParamSet& GetStats() { return m_stats; }
    long Count(Stat stat) const { return m_stats.GetWord(stat); }

    bool m_bypass_tx = false;
    bool m_bypass_rx = false;

private:
    bool FailDown(const char* what);
    bool FailUp(const char* what);

    ParamSet m_params;
    ParamSet m_stats;
    ParamValue m_param_values[kParamCount];
    ParamValue m_stat_values[kStatCount];
    uint32_t m_local = 0;
    uint32_t m_remote = 0;
    MemberSet* m_trace;  // the layer's
};

class GRELayer : public ::Protocol {
public:
    enum Stat {
        kPushDown,
        kPushUp,
        kFailPushDown,
        kFailPushUp,
        kPushDownNonGre,
        kPushUpNonGre,
        kNotAccelerated,
        kNotAcceleratedMulticast,
        kNotAcceleratedEnhanced,
        kBypassPushDown,
        kBypassPushUp,
        kStatCount
    };

    GRELayer();
    ~GRELayer() override;

    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
    // Rebuilds the tunnels from "GRE_1", "GRE_2", ...; false when a present group fails
    // (the handlers before it stay). Null options change nothing.
    virtual bool Reload(Options* options);

    // The "gre" command: session is the writer that "debug" adds to the trace set.
    void Command(Writable* session, int argc, const char* const* argv);

    long Count(Stat stat) const { return m_stats.GetWord(stat); }
    size_t HandlerCount() const { return m_handlers.size(); }
    GREHandler* Handler(size_t index) { return m_handlers[index].get(); }
    MemberSet& Trace() { return m_trace; }

    bool m_bypass_tx = true;
    bool m_bypass_rx = true;

private:
    // 0 accelerated, else the counter of why not.
    int AccelerationTest(MssgBuf* buf);
    GREHandler* FindPushDownHandler(MssgBuf* buf);
    void VlanCommand(Writable* out, int argc, const char* const* argv);

    ParamSet m_stats;
    ParamValue m_stat_values[kStatCount];
    std::vector<std::unique_ptr<GREHandler>> m_handlers;
    MemberSet m_trace;
};

}  // namespace Corvane
