// IGMP::Layer ("igmp"): the unit's own IGMP group memberships, one IGMP::GroupTimer per VLAN
// and group. A joined group sends an IGMPv2 and an IGMPv3 membership report at once and every
// 120 s after, and sooner when a general or group-specific query of its VLAN asks: after
// RandomBelow (n) x 100 ms, n the query's maximum response time (100 when 0). A removed group
// sends a leave pair and goes. Reports carry the VLAN's own address AND its netmask as source.
//
// It is the protocol-2 mapping of a column's IP multiplexer: the IGMP packets that pass down
// through it are watched (queries reschedule the reports) and passed on unchanged. A packet
// whose total length does not fit the buffer, that does not parse or whose checksum is wrong
// is dropped, released naming "igmp". Queries can be given a road of their own
// (SetQueryLower): the internal columns send them on to the own host, whose memberships
// live only as long as its answers to them, while everything else still ends below.
//
// The layer is the timer manager of its group timers; the column makes it a child of its own
// manager (Timer::Group "igmp"). Event-loop thread only.
#pragma once

#include <cstdint>
#include <list>

#include "net/core/Protocol.h"
#include "net/core/RouterGroup.h"
#include "runtime/MemberSet.h"
#include "runtime/Timer.h"

namespace Corvane {

struct MssgBuf;

namespace VLAN {
class Interface;
}

namespace IGMP {

class Layer;

class GroupTimer : public Router::Group, public Timer::Oneshot {
public:
    static constexpr uint32_t kReportIntervalMs = 120000;

    GroupTimer(Layer* owner, uint16_t vlan_id, uint32_t group);

    // Sends the messages of the current state; a leave deletes the timer, any other state
    // restarts it for 120 s.
    void OnTimeout(uint32_t now) override;

    uint8_t m_type;  // 0x11 created, 0x16 joined, 0x17 leaving
    Layer* m_owner;
};

class Layer : public ::Protocol, public Timer::Group {
public:
    explicit Layer(VLAN::Interface* vlans);
    // Deletes every group timer.
    ~Layer() override;

    bool PushDown(MssgBuf* buf) override;
    // Finds or creates the group's timer, marks it joined and starts it for 1 ms (reports at
    // the next timer pass); the start's answer.
    virtual bool AddGroup(uint16_t vlan_id, uint32_t group);
    // A known group leaves at the next timer pass; nothing for an unknown one.
    virtual void RemoveGroup(uint16_t vlan_id, uint32_t group);
    // Deletes the group's timer without a leave: the membership goes on elsewhere (the own
    // host moved to another column). False for an unknown group.
    bool DropGroup(uint16_t vlan_id, uint32_t group);

    // Where queries go on down instead of the lower layer, with source 0.0.0.0; null: the
    // lower layer.
    void SetQueryLower(::Protocol* layer) { m_query_lower = layer; }
    ::Protocol* GetQueryLower() const { return m_query_lower; }

    GroupTimer* FindGroup(uint16_t vlan_id, uint32_t group) const;
    const std::list<GroupTimer*>& GetGroups() const { return m_groups; }
    VLAN::Interface* GetVlans() const { return m_vlans; }
    MemberSet& GetTrace() { return m_trace; }

    // Timer::Group and Protocol both have a name; the layer's is "igmp".
    const char* GetName() const override { return Timer::Group::GetName(); }

private:
    friend class GroupTimer;
    void Forget(GroupTimer* timer);
    void RescheduleReport(GroupTimer* timer, uint32_t max_response);

    MemberSet m_trace;
    VLAN::Interface* m_vlans;
    ::Protocol* m_query_lower = nullptr;
    std::list<GroupTimer*> m_groups;  // owned, in creation order
};

}  // namespace IGMP
}  // namespace Corvane
