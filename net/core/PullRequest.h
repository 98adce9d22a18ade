// PullRequest: the nine-byte record that asks the stack for one buffer to transmit. The
// transmitting driver (or a layer that pulls on its own, such as the pull engine) fills it
// for one transmit opportunity and owns it; Protocol::PullDown hands the same pointer up the
// chain, and the layers that schedule transmission read it.
//
//   byte 0     marker, always 1
//   byte 1     reliable allowed: 0 asks for unreliable data only (the distributor reads it)
//   byte 2     mesh: going up "the VR being pulled is a mesh VR" (the pull engine writes it
//              into its own copy before each layer pull); coming back "the buffer returned is
//              mesh traffic" (written by the transmit shims for the driver)
//   bytes 3-4  VR id, big-endian; also the key of that VR's distributor
//   bytes 5-6  inroute id, big-endian
//   bytes 7-8  mesh permit, big-endian: a mesh layer may not send while it is 0
//
// The bytes are read and written only through the accessors, so the record is the same on
// any host byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/ByteOrder.h"

namespace Corvane {

class PullRequest {
public:
    static constexpr size_t kSize = 9;

    // All nine bytes 0.
    PullRequest() : m_bytes{} {}
    // The request of a driver or pull engine for one VR: {1, 1, 0, vr_id, 0, 0}.
    static PullRequest ForVr(uint16_t vr_id)
    {
        PullRequest request;
        request.SetMarker(1);
        request.SetReliableAllowed(1);
        request.SetVrId(vr_id);
        return request;
    }

    uint8_t Marker() const { return m_bytes[0]; }
    void SetMarker(uint8_t value) { m_bytes[0] = value; }

    uint8_t ReliableAllowed() const { return m_bytes[1]; }
    void SetReliableAllowed(uint8_t value) { m_bytes[1] = value; }

    uint8_t Mesh() const { return m_bytes[2]; }
    void SetMesh(uint8_t value) { m_bytes[2] = value; }

    uint16_t VrId() const { return LoadBe16(m_bytes + 3); }
    void SetVrId(uint16_t value) { StoreBe16(m_bytes + 3, value); }

    uint16_t InrouteId() const { return LoadBe16(m_bytes + 5); }
    void SetInrouteId(uint16_t value) { StoreBe16(m_bytes + 5, value); }

    uint16_t MeshPermit() const { return LoadBe16(m_bytes + 7); }
    void SetMeshPermit(uint16_t value) { StoreBe16(m_bytes + 7, value); }

    // The nine bytes in order.
    const uint8_t* Bytes() const { return m_bytes; }
    uint8_t* Bytes() { return m_bytes; }

private:
    uint8_t m_bytes[kSize];
};

static_assert(sizeof(PullRequest) == PullRequest::kSize, "a pull request is nine bytes");

}  // namespace Corvane
