// IGMP::Layer and IGMP::GroupTimer: the unit's own memberships and their reports.
#include "net/core/IGMPLayer.h"

#include "messages/MssgBuf.h"
#include "net/core/IgmpCodec.h"
#include "net/core/RouterLayer.h"
#include "net/core/VLANInterface.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"

namespace Corvane {
namespace IGMP {

namespace {

constexpr char kOwner[] = "igmp";

bool Drop(MssgBuf* buf)
{
    MssgBuf::Release(buf, kOwner);
    return true;
}

// Tells a membership that is being reported from one whose leave is pending, so that a query
// cannot postpone the leave.
bool IsReporting(uint8_t type)
{
    return type == kIgmpReportV2 || type == kIgmpReportV3;
}

}  // namespace

GroupTimer::GroupTimer(Layer* owner, uint16_t vlan_id, uint32_t group)
    : Router::Group(vlan_id, group), Timer::Oneshot("group"), m_type(kIgmpQuery), m_owner(owner)
{}

// Sends the membership's current message twice, as a version 2 and a version 3 packet, then
// restarts itself; reports therefore repeat even when no query arrives. A leave is sent once and
// ends the timer's life.
void GroupTimer::OnTimeout(uint32_t)
{
    if (!m_owner)
        return;
    Layer* owner = m_owner;
    VLAN::Interface* vlans = owner->GetVlans();
    const uint16_t vlan_id = uint16_t(m_vlan_id);
    const uint32_t source =
        vlans ? vlans->GetAddress(vlan_id).Value() & vlans->GetNetmask(vlan_id).Value() : 0;
    const uint32_t group = m_group.Value();
    // Only a version 2 report changes its type for the second packet; a leave goes into both with
    // the same type.
    const uint8_t types[2] = {m_type, m_type == kIgmpReportV2 ? uint8_t(kIgmpReportV3) : m_type};
    for (int version = 0; version < 2; ++version) {
        string error;
        MssgBuf* buf =
            version == 0
                ? Router::BuildIgmpV2Packet(vlan_id, group, source, types[0], group, error)
                : Router::BuildIgmpV3Packet(vlan_id, group, source, types[1], group, error);
        // A packet that cannot be built is traced and skipped, so the other version still goes
        // out.
        if (!buf) {
            TracePrintf(&owner->m_trace, 4, "%s", error.Text());
            continue;
        }
        ::Protocol* upper = owner->GetUpper();
        if (!upper || !upper->PushUp(buf))
            MssgBuf::Release(buf, kOwner);
    }
    if (m_type == kIgmpLeave) {
        // Taken off the layer's list before the delete, so no dangling pointer stays in it.
        // Nothing of this object may be touched afterwards, hence the return before Start.
        owner->Forget(this);
        delete this;
        return;
    }
    Start(kReportIntervalMs);
}

Layer::Layer(VLAN::Interface* vlans)
    : ::Protocol(string("igmp", false)), Timer::Group("igmp", 0), m_vlans(vlans)
{}

Layer::~Layer()
{
    for (GroupTimer* timer : m_groups) {
        // Cuts the link back to the layer before the timer goes. The list itself is cleared after
        // the loop, so the iteration stays valid.
        timer->m_owner = nullptr;
        delete timer;
    }
    m_groups.clear();
}

GroupTimer* Layer::FindGroup(uint16_t vlan_id, uint32_t group) const
{
    for (GroupTimer* timer : m_groups) {
        if (timer->m_vlan_id == vlan_id && timer->m_group.Value() == group)
            return timer;
    }
    return nullptr;
}

void Layer::Forget(GroupTimer* timer)
{
    m_groups.remove(timer);
}

// Joining a known group reuses its timer. If a leave is still pending, setting the type back to a
// report cancels it, and the report goes out almost at once.
bool Layer::AddGroup(uint16_t vlan_id, uint32_t group)
{
    GroupTimer* timer = FindGroup(vlan_id, group);
    if (!timer) {
        timer = new GroupTimer(this, vlan_id, group);
        timer->SetManager(this);
        m_groups.push_back(timer);
    }
    timer->m_type = kIgmpReportV2;
    return timer->Start(1);
}

// The timer stays listed until OnTimeout has sent the leave and deleted it; an unknown group is
// ignored.
void Layer::RemoveGroup(uint16_t vlan_id, uint32_t group)
{
    GroupTimer* timer = FindGroup(vlan_id, group);
    if (!timer)
        return;
    timer->m_type = kIgmpLeave;
    timer->Start(1);
}

// Ends the membership at once and without sending a leave, unlike RemoveGroup.
bool Layer::DropGroup(uint16_t vlan_id, uint32_t group)
{
    GroupTimer* timer = FindGroup(vlan_id, group);
    if (!timer)
        return false;
    Forget(timer);
    timer->m_owner = nullptr;
    delete timer;
    return true;
}

// The query gives its limit in tenths of a second, and the random delay spreads the answers of
// many hosts. A limit of 100 gives 0 to 9900 ms in steps of 100; a limit of 0 is treated as 100.
void Layer::RescheduleReport(GroupTimer* timer, uint32_t max_response)
{
    timer->Start(RandomBelow(max_response ? max_response : 100) * 100u);
}

bool Layer::PushDown(MssgBuf* buf)
{
    if (!buf)
        return false;
    const uint8_t* ip =
        buf->m_length >= MssgBuf::kLinkPrefix + 20 ? buf->Data() + MssgBuf::kLinkPrefix : nullptr;
    const uint32_t header = ip ? (ip[0] & 0x0Fu) * 4u : 0;
    // The null test must come first, as the others read the header. An IHL below 5 is refused, and
    // a total length below the header's would make the message length negative.
    if (!ip || !buf->CheckIpTotalLength(ip) || header < 20 || LoadBe16(ip + 2) < header)
        return Drop(buf);
    const uint8_t* message = ip + header;
    // Measured by the IP total length, so link padding stays out of the checksum: a total of 32
    // with a 24-byte header leaves 8 bytes.
    const int length = int(LoadBe16(ip + 2)) - int(header);
    IgmpV2Header igmp;
    string error;
    if (!IgmpDecodeV2(igmp, message, length, error)) {
        TracePrintf(&m_trace, 3, "IGMP::Layer(%p)::PushDown - Unable to Parse the packet: %s\n",
                    static_cast<void*>(this), error.Text());
        return Drop(buf);
    }
    if (!IgmpCheckChecksum(message, length, error)) {
        TracePrintf(&m_trace, 3, "IGMP::Layer(%p)::PushDown - Checksum verification failed: %s\n",
                    static_cast<void*>(this), error.Text());
        return Drop(buf);
    }
    if (igmp.m_type == kIgmpQuery) {
        TracePrintf(&m_trace, 4, "IGMP::Layer(%p)::PushDown - IGMP::TYPE_QUERY\n",
                    static_cast<void*>(this));
        const uint16_t vlan_id = LoadBe16(buf->Data()) & 0x0FFF;
        if (igmp.m_group == kIpAddrAny) {
            TracePrintf(&m_trace, 3, "IGMP::Layer(%p)::PushDown - activate all\n",
                        static_cast<void*>(this));
            for (GroupTimer* timer : m_groups) {
                if (timer->m_vlan_id == vlan_id && IsReporting(timer->m_type))
                    RescheduleReport(timer, igmp.m_max_resp_time);
            }
        } else {
            TracePrintf(&m_trace, 3, "IGMP::Layer(%p)::PushDown - activate only group %s\n",
                        static_cast<void*>(this), igmp.m_group.ToString().Text());
            GroupTimer* timer = FindGroup(vlan_id, igmp.m_group.Value());
            if (!timer) {
                TracePrintf(&m_trace, 3, "IGMP::Layer(%p)::PushDown - group not found\n",
                            static_cast<void*>(this));
            } else if (IsReporting(timer->m_type)) {
                RescheduleReport(timer, igmp.m_max_resp_time);
                TracePrintf(&m_trace, 3, "IGMP::Layer(%p)::PushDown - group activated\n",
                            static_cast<void*>(this));
            }
        }
    } else {
        TracePrintf(&m_trace, 4, "IGMP::Layer(%p)::PushDown - Type=%u (%s)\n",
                    static_cast<void*>(this), igmp.m_type, IgmpTypeName(igmp.m_type).Text());
    }
    if (igmp.m_type == kIgmpQuery && m_query_lower) {
        // The router gave the query the column's own address, which is the host's: its kernel
        // refuses that source as a martian, a query from 0.0.0.0 it takes.
        StoreBe32(buf->Data() + MssgBuf::kLinkPrefix + 12, 0);
        // The source address is part of the IPv4 header checksum, so it is computed anew after the
        // change. The IGMP checksum covers the message alone and stays valid.
        SetIpv4HeaderChecksum(buf->Data() + MssgBuf::kLinkPrefix);
        return m_query_lower->PushDown(buf);
    }
    // Reached by the other message types, and by queries when no separate query receiver is set;
    // without a lower layer the buffer stays with the caller.
    return m_lower ? m_lower->PushDown(buf) : false;
}

}  // namespace IGMP
}  // namespace Corvane
