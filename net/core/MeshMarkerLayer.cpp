// Marking of mesh packets from the remote mesh ARP table.
#include "net/core/MeshMarkerLayer.h"

#include "runtime/ByteOrder.h"
#include "messages/MssgBuf.h"
#include "net/core/RmtMeshArp.h"

namespace Corvane {

MeshMarkerLayer::MeshMarkerLayer() : Protocol(string("mesh_marker", false)) {}

bool MeshMarkerLayer::PushDown(MssgBuf* buf)
{
    if (!buf)
        return false;

    RmtMeshArp::Request request{0, 0, 0, kNoInrouteIndex, IpAddr(buf->m_next_hop)};
    // A buffer too short to hold the tag word has no VLAN to look up.
    RmtMeshArp* table = RmtMeshArp::Instance();
    if (table && buf->m_length >= 2) {
        request.m_vlan_id = LoadBe16(buf->Data()) & 0x0FFF;
        table->Resolve(&request);
    }

    buf->m_carrier_id = request.m_inroute_id;
    if (request.m_inroute_index != kNoInrouteIndex) {
        buf->m_dist_key = request.m_hdlc_address;
        buf->m_mesh_peer = request.m_hdlc_address;
    }
    return Protocol::PushDown(buf);
}

}  // namespace Corvane
