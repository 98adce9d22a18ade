// VLAN::Layer ("VLAN-Layer") converts between the link prefix and the form in which packets
// cross the satellite, by its parameter mode:
//   0  bare IPv4: up prepends VLAN vid / IPv4, down removes the prefix
//   1  2-byte VLAN id then IPv4: up turns the 2 bytes into a prefix, down the reverse
//   2  the prefixed packet as it is (the default; also every unknown mode)
//   3  bare IPv4 with the VLAN id in the buffer's VLAN field
// Upward it needs headroom for what it prepends (else false, nothing counted); a refusal
// above is a drop. Downward a refusal below hands the buffer back exactly as it came.
// Mode 0 with a vid other than 1 becomes mode 1 at reload: one VLAN other than 1 cannot
// travel as bare packets. The hub's pushed options reach it through OnOptions (group
// "VLAN", when present).
//
// VLAN::Stripper converts between the prefix and the bare IPv4 packets of the unit's own
// host: up it adds 00 01 08 00, down it removes the prefix of VLAN 1 packets and drops the
// rest. It never hands a buffer back.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "net/core/OptionsRequester.h"
#include "net/core/Protocol.h"

namespace Corvane {

class Group;
class Writable;

namespace VLAN {

class Interface;

class Layer : public ::Protocol, public OptionsRequester {
public:
    enum Counter { kRxNorm, kRxVlan, kTxNorm, kTxVlan, kCounterCount };
    enum Mode { kBare = 0, kTwoByteId = 1, kPrefixed = 2, kBufferField = 3 };

    explicit Layer(Interface* vlans);

    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
    virtual bool Reload(const Group* group, const void* unused = nullptr);
    void OnOptions(const Options& options) override;

    // "stats ...", "params ..."; else "USAGE: %s {stats|params}\r\n" with name.
    void Command(Writable* out, const char* name, int argc, const char* const* argv);

    long GetMode() const { return m_params.GetWord(0); }
    Interface* GetVlanInterface() const { return m_vlans; }
    ParamSet& GetParams() { return m_params; }
    ParamSet& GetCounters() { return m_counters; }
    long Count(Counter counter) const { return m_counters.GetWord(counter); }

private:
    ParamSet m_params;
    ParamSet m_counters;
    Interface* m_vlans;  // kept for the column, not consulted
    ParamValue m_param_values[2];
    ParamValue m_counter_values[kCounterCount];
};

class Stripper : public ::Protocol {
public:
    explicit Stripper(const char* name);
    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
};

}  // namespace VLAN
}  // namespace Corvane
