// Router::Network: the multicast side of one router interface, with IGMP snooping. The
// interface's router layer hands it every multicast packet received there (PushUp); the router
// multicast layer hands it every multicast packet to send out of that interface (PushDown).
//
// It keeps, per VLAN, the groups that hosts on its side joined, each with a counter of
// seconds: a report sets it to `igmp_pollrate`, a leave to 0, and the once-a-second Tick
// counts it down. A group is a member while its counter is at or above the expiry threshold
// (-(igmp_timeout + 1) on Ethernet networks, -(igmp_pollrate + igmp_timeout) on the satellite
// network); the tick deletes it below that. At counter 0 an Ethernet network asks for the
// group with a group-specific IGMPv2 and IGMPv3 query.
//
// Up: multicast data (not 224.0.0.0/24) is forwarded to the multicast layer, its TTL taken
// down by one on Ethernet networks (dropped at TTL 1); IGMP messages update the groups and are
// forwarded when they change membership; a buffer that does not hold its whole packet is
// released, an IGMPv3 report whose total length is below its header named first ("Invalid IP
// header sizes %u > %u\n", level 0). Down: data leaves only for member groups (and, on the
// satellite network, never to 239.252.0.0/14); IGMP reports and leaves leave on every network,
// queries only on Ethernet networks, with the VLAN's own address as source.
//
// Ethernet networks hold per-VLAN exclude lists of groups that may not be joined (key
// `exclude` of the group "ETH0_<vlan>").
//
// "To release" below is MssgBuf::Release naming "network" and true. Event-loop thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "config/ParamSet.h"
#include "net/core/IpRangeList.h"
#include "net/core/Protocol.h"
#include "runtime/IpAddr.h"
#include "runtime/MemberSet.h"

namespace Corvane {

class Group;
class Options;
struct MssgBuf;

namespace VLAN {
class Interface;
}

namespace Router {

class Network : public ::Protocol {
public:
    enum Kind { kEthernet = 0, kSatellite = 1 };
    enum Param {
        kLeaveIgnore,
        kPollRate,
        kTimeout,
        kVerifyChecksum,
        kOff,
        kUseTtl,
        kVerifyDown,
        kParamCount
    };
    enum Counter { kBadChecksum, kTtlExpire, kDownNotPermit, kCounterCount };

    struct Group {
        uint16_t vlan_id;
        IpAddr group;
        int32_t counter;
    };

    ~Network() override;

    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
    // The once-a-second ageing and queries.
    virtual void Tick(uint32_t now);
    // Finds or appends the group and sets its counter.
    virtual void AddGroup(uint16_t vlan_id, IpAddr group, int32_t counter);
    virtual bool IsMember(uint16_t vlan_id, IpAddr group) const;
    // Hands every group to the other network (which keeps the later of two counters) and
    // forgets it here: the hosts of this side now report on the other one.
    void MoveGroupsTo(Network& other);
    // False for 224.0.0.0/24.
    virtual bool IsRoutableGroup(IpAddr address) const;
    // With `enable_verify_down`, false (counted) for 239.252.0.0/14.
    virtual bool CheckDownstream(IpAddr address);

    // Parameters back to their defaults, loaded from the group (null: defaults), threshold
    // recomputed. True.
    bool Reload(const Corvane::Group* group);
    // Empties the exclude lists; an Ethernet network then reads `exclude` of "ETH0_<id>" for
    // every VLAN id given. A list that does not parse prints "Processing error:Exclude list on
    // vlan %d\n" and keeps what was read. True.
    bool LoadExcludeLists(Options* options, const std::vector<uint16_t>& vlan_ids);
    // After the console changed the parameters.
    void RecomputeThreshold();

    void SetMulticastLayer(::Protocol* layer) { m_multicast = layer; }
    ::Protocol* GetMulticastLayer() const { return m_multicast; }
    Kind GetKind() const { return m_kind; }
    int32_t GetThreshold() const { return m_threshold; }
    const std::list<Group>& GetGroups() const { return m_groups; }
    ParamSet& GetParams() { return m_params; }
    ParamSet& GetCounters() { return m_counters; }
    long Count(Counter counter) const { return m_counters.GetWord(counter); }
    long Param(Param param) const { return m_params.GetWord(param); }
    MemberSet& GetTrace() { return m_trace; }

protected:
    Network(VLAN::Interface* vlans, const char* name, Kind kind);

    virtual bool HandleV3Report(MssgBuf* buf);
    virtual bool HandleReport(MssgBuf* buf);

private:
    // An IGMPv3 report whose total length is below its header (the buffer holding the header
    // and the report's type byte): "Invalid IP header sizes %u > %u\n" at level 0.
    void TraceShortV3Report(const MssgBuf* buf);
    bool ReleaseBuffer(MssgBuf* buf);
    bool ForwardUp(MssgBuf* buf);
    bool IsExcluded(uint16_t vlan_id, IpAddr group);
    void SendGroupQuery(const Group& group);

    ParamSet m_params;
    ParamSet m_counters;
    ParamValue m_param_values[kParamCount];
    ParamValue m_counter_values[kCounterCount];
    std::list<Group> m_groups;
    MemberSet m_trace;
    VLAN::Interface* m_vlans;
    ::Protocol* m_multicast = nullptr;
    int32_t m_threshold = 0;
    Kind m_kind;
    std::map<uint16_t, IpRangeList> m_exclude;
};

class EthernetNetwork : public Network {
public:
    EthernetNetwork(VLAN::Interface* vlans, const char* name) : Network(vlans, name, kEthernet) {}
};

class SatelliteNetwork : public Network {
public:
    SatelliteNetwork(VLAN::Interface* vlans, const char* name) : Network(vlans, name, kSatellite) {}
};

}  // namespace Router
}  // namespace Corvane
