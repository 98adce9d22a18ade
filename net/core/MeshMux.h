// The two multiplexers of mesh operation, in which a remote also sends straight to other
// remotes over the satellite.
//
// MUX::PM::Down ("MUX-PM") sends each outgoing packet down the path mapped to the mesh key
// of its destination remote: the mesh ARP table's HDLC address for the packet's VLAN and
// next hop when the packet is unreliable traffic, else 0. Pulled, it hands a mesh buffer
// from above to the mesh path instead of returning it; such a pull then returns none, so
// the buffer is never handed to two owners. Console "pm": params | stats.
//
// MUX::SATMAC::Up ("MUX-SATMAC") sits below the link layers. Key 0 is the ordinary link
// layer, key 1 the mesh link layer. A frame whose byte 0 has bit 7 set is ordinary; any
// other is a mesh frame whose first 4 bytes are the mesh header:
//
//   bytes 0-1  big-endian, bit 15 clear: the destination's identity
//   bytes 2-3  big-endian, bit 15 set:   the sender's identity
//
// Up, a mesh frame for this unit (its identity, m_own_id) with a sender goes to key 1 with
// the sender in the buffer's mesh peer word; a mesh frame shorter than the header, for
// another unit or without a sender is refused and counted rx_dropped. Down (and on pulls of
// mesh traffic) the header is written over the first 4 bytes of the frame the link layer
// built; a frame without a peer, or shorter than the header, is refused (tx_dropped).
// Console "satmac": stats | mux.
//
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "net/core/Mux.h"

namespace Corvane {

class Options;
class Writable;

namespace MUX {

namespace PM {

class Down : public Base {
public:
    enum Stat { kRxPackets, kRxDropped, kTxAttempts, kTxPackets, kTxDropped, kStatCount };

    Down();

    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
    MssgBuf* PullDown(PullRequest* request) override;
    // Defaults, then the group "PAD". True.
    virtual bool Reload(Options* options);
    // "stats ..." and "params ..." on the layer's own tables; else "params | stats".
    void Command(Writable* out, int argc, const char* const* argv);

    ParamSet& GetPadParams() { return m_pad_params; }
    ParamSet& GetStats() { return m_stats; }
    long Count(Stat stat) const { return m_stats.GetWord(stat); }

private:
    uint16_t MeshKey(const MssgBuf* buf) const;

    ParamSet m_pad_params;
    ParamSet m_stats;
    ParamValue m_pad_values[1];
    ParamValue m_stat_values[kStatCount];
};

}  // namespace PM

namespace SATMAC {

class Up : public Base {
public:
    enum Stat {
        kRxPackets,
        kRxPacketsMesh,
        kRxDropped,
        kRxDroppedMesh,
        kTxAttempts,
        kTxPackets,
        kTxDropped,
        kStatCount
    };
    static constexpr uint16_t kOrdinaryKey = 0;
    static constexpr uint16_t kMeshKey = 1;
    static constexpr uint32_t kHeaderBytes = 4;

    Up();

    bool PushUp(MssgBuf* buf) override;
    bool PushDown(MssgBuf* buf) override;
    MssgBuf* PullDown(PullRequest* request) override;
    // "stats ..." on the counters, "mux ..." on the multiplexer base; else the usage text.
    void Command(Writable* out, int argc, const char* const* argv);

    void SetOwnId(uint16_t id) { m_own_id = id; }
    uint16_t GetOwnId() const { return m_own_id; }
    ParamSet& GetStats() { return m_stats; }
    long Count(Stat stat) const { return m_stats.GetWord(stat); }

private:
    // Writes the mesh header; false (nothing written) when the frame has no peer or is
    // shorter than the header.
    bool WriteHeader(MssgBuf* buf) const;

    ParamSet m_stats;
    uint16_t m_own_id = 0;
    ParamValue m_stat_values[kStatCount];
};

}  // namespace SATMAC
}  // namespace MUX
}  // namespace Corvane
