// MeshMarkerLayer ("mesh_marker"): the layer of a mesh remote's satellite side that marks
// each packet going down with the inroute and link-layer address of the peer remote its
// next hop belongs to, as the process's mesh ARP table knows them, so that the layers below
// direct it to that peer. Packets going up pass unchanged.
//
// Marking: the VLAN id is the low 12 bits of the link prefix's tag word (the first 16-bit
// big-endian word of the data); the table is asked for that VLAN and the buffer's next hop.
// The buffer's carrier id becomes the peer's inroute id (0 when there is no peer); when a
// peer is found its HDLC address becomes the buffer's distributor key and mesh peer, else
// those stay as they were. An entry whose inroute index is 32 counts as no peer.
#pragma once

#include "net/core/Protocol.h"

namespace Corvane {

class MeshMarkerLayer : public ::Protocol {
public:
    static constexpr uint16_t kNoInrouteIndex = 32;

    MeshMarkerLayer();

    // Marks the buffer and passes it to the lower layer; that layer's answer, false for a
    // null buffer or without a lower layer.
    bool PushDown(MssgBuf* buf) override;
};

}  // namespace Corvane
