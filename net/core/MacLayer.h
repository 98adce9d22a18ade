// Three small layers of the LAN column.
//
// MAC::Layer ("MAC-Layer") turns received Ethernet II frames into packets with the link
// prefix (tag control information and ethertype, the last 4 bytes of a tagged header) and
// builds frames from prefixed packets. An untagged frame gets VLAN id 1. A frame is
// stripped only when it holds the header and the prefix: 14 bytes untagged, 18 tagged.
// mode 0 makes the port an access port of VLAN vid: frames arrive untagged and go up as
// VLAN vid; packets of vid leave untagged, those of other VLANs are dropped. Any other mode
// carries VLAN ids as they are (VLAN 1 untagged, others tagged 0x8100).
//
// PREC::Layer ("PRECEDENCE") copies the IPv4 precedence (type-of-service bits 7-5) into the
// priority bits of the prefix on the way down, unless its mode is 0.
//
// Null::Layer ("Null") releases whatever reaches it.
//
// None of them hands a buffer back: what they cannot pass on they release under their own
// name and report taken.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "net/core/Protocol.h"

namespace Corvane {

class Group;

namespace MAC {

class Layer : public ::Protocol {
public:
    enum Counter { kRxNorm, kRxVlan, kTxNorm, kTxVlan, kCounterCount };
    static constexpr uint16_t kTpid = 0x8100;
    static constexpr uint32_t kUntaggedHeader = 14;
    static constexpr uint32_t kTaggedHeader = 18;

    Layer();

    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
    // Parameters from the group (defaults for absent keys); keeps the MAC address (6 bytes,
    // copied). True.
    virtual bool Reload(const Group* group, const uint8_t* own_mac);

    // The 14 (untagged) or 18 (tagged) header bytes become the 4-byte prefix; false for a
    // frame too short for its header.
    bool StripEthernetHeader(MssgBuf* buf);
    // Prepends the Ethernet header for the prefix; false without headroom.
    bool AddEthernetHeader(MssgBuf* buf);

    ParamSet& GetParams() { return m_params; }
    ParamSet& GetCounters() { return m_counters; }
    long Count(Counter counter) const { return m_counters.GetWord(counter); }

private:
    ParamSet m_params;
    ParamSet m_counters;
    uint8_t m_own_mac[6] = {};
    ParamValue m_param_values[2];
    ParamValue m_counter_values[kCounterCount];
};

}  // namespace MAC

namespace PREC {

class Layer : public ::Protocol {
public:
    Layer();
    bool PushDown(MssgBuf* buf) override;
    virtual bool Reload(const Group* group);

    ParamSet& GetParams() { return m_params; }
    ParamSet& GetCounters() { return m_counters; }
    long Packets() const { return m_counters.GetWord(0); }

private:
    ParamSet m_params;
    ParamSet m_counters;
    ParamValue m_param_values[1];
    ParamValue m_counter_values[1];
};

}  // namespace PREC

namespace Null {

class Layer : public ::Protocol {
public:
    Layer();
    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
};

}  // namespace Null

}  // namespace Corvane
