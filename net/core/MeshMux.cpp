// The pad and satellite-MAC multiplexers.
#include "net/core/MeshMux.h"

#include <cstring>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "net/core/PullRequest.h"
#include "net/core/RmtMeshArp.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace MUX {

namespace {

const ParamDefinition kPadParams[] = {
    {"max_pulldown_attempts", ParamValue::Integer(14)},
};
const ParamDefinition kPadStats[PM::Down::kStatCount] = {
    {"rx_packets", ParamValue::Integer(0)},  {"rx_dropped", ParamValue::Integer(0)},
    {"tx_attempts", ParamValue::Integer(0)}, {"tx_packets", ParamValue::Integer(0)},
    {"tx_dropped", ParamValue::Integer(0)},
};
const ParamDefinition kSatmacStats[SATMAC::Up::kStatCount] = {
    {"rx_packets", ParamValue::Integer(0)},  {"rx_packets_mesh", ParamValue::Integer(0)},
    {"rx_dropped", ParamValue::Integer(0)},  {"rx_dropped_mesh", ParamValue::Integer(0)},
    {"tx_attempts", ParamValue::Integer(0)}, {"tx_packets", ParamValue::Integer(0)},
    {"tx_dropped", ParamValue::Integer(0)},
};

const char kPadOwner[] = "MUX-PM";
const char kSatmacOwner[] = "MUX-SATMAC";
constexpr uint8_t kOrdinaryFrameBit = 0x80;
constexpr uint16_t kSenderBit = 0x8000;
constexpr uint16_t kIdentityMask = 0x7FFF;

uint16_t MeshPeer(const MssgBuf* buf)
{
    return uint16_t(buf->m_mesh_peer & 0xFFFF);
}

}  // namespace

namespace PM {

Down::Down()
    : Base(kPadOwner), m_pad_params(1, m_pad_values, kPadParams),
      m_stats(kStatCount, m_stat_values, kPadStats)
{
    m_pad_params.Reset();
    m_stats.Reset();
}

bool Down::PushUp(MssgBuf* buf)
{
    bool taken = Protocol::PushUp(buf);
    m_stats.Increment(taken ? kRxPackets : kRxDropped);
    return taken;
}

uint16_t Down::MeshKey(const MssgBuf* buf) const
{
    RmtMeshArp* arp = RmtMeshArp::Instance();
    if (!(buf->m_flags & MssgBuf::kFlagUnreliable) || !arp)
        return 0;
    return arp->Lookup(buf->m_vlan, IpAddr(buf->m_next_hop));
}

bool Down::PushDown(MssgBuf* buf)
{
    bool taken = SendDown(MeshKey(buf), buf);
    m_stats.Increment(kTxAttempts);
    if (taken)
        m_stats.Increment(kTxPackets);
    return taken;
}

MssgBuf* Down::PullDown(PullRequest* request)
{
    if (!m_upper) {
        Print("PMux layer has no upper layer attached!\n");
        return nullptr;
    }
    if (m_pad_params.GetWord(0) <= 0)
        return nullptr;
    MssgBuf* buf = m_upper->PullDown(request);
    m_stats.Increment(kTxAttempts);
    if (!buf)
        return nullptr;
    uint16_t peer = MeshPeer(buf);
    if ((buf->m_flags & MssgBuf::kFlagUnreliable) && RmtMeshArp::Instance() && peer != 0) {
        if (!SendDown(peer, buf)) {
            MssgBuf::Release(buf, kPadOwner);
            m_stats.Increment(kTxDropped);
            return nullptr;
        }
        // The mesh path owns the buffer now; the caller gets nothing this time.
        m_stats.Increment(kTxPackets);
        return nullptr;
    }
    m_stats.Increment(kTxPackets);
    return buf;
}

bool Down::Reload(Options* options)
{
    m_pad_params.Reset();
    m_pad_params.LoadGroup(options, "PAD");
    return true;
}

void Down::Command(Writable* out, int argc, const char* const* argv)
{
    const char* word = argc > 0 ? argv[0] : "";
    if (strcmp(word, "stats") == 0)
        m_stats.Command(out, argc - 1, argv + 1);
    else if (strcmp(word, "params") == 0)
        m_pad_params.Command(out, argc - 1, argv + 1);
    else
        out->Printf("params | stats");
}

}  // namespace PM

namespace SATMAC {

Up::Up() : Base(kSatmacOwner), m_stats(kStatCount, m_stat_values, kSatmacStats)
{
    m_stats.Reset();
}

bool Up::PushUp(MssgBuf* buf)
{
    uint16_t key = kOrdinaryKey;
    const uint8_t* data = buf->Data();
    if (buf->m_length == 0 || !(data[0] & kOrdinaryFrameBit)) {
        if (buf->m_length < kHeaderBytes || LoadBe16(data) != (m_own_id & kIdentityMask)) {
            m_stats.Increment(kRxDropped);
            return false;
        }
        uint16_t peer = LoadBe16(data + 2) & kIdentityMask;
        if (peer == 0) {
            m_stats.Increment(kRxDropped);
            return false;
        }
        buf->m_mesh_peer = peer;
        key = kMeshKey;
    }
    bool taken = SendUp(key, buf);
    if (key == kMeshKey)
        m_stats.Increment(taken ? kRxPacketsMesh : kRxDroppedMesh);
    else
        m_stats.Increment(taken ? kRxPackets : kRxDropped);
    return taken;
}

bool Up::WriteHeader(MssgBuf* buf) const
{
    uint16_t peer = MeshPeer(buf);
    if (peer == 0 || buf->m_length < kHeaderBytes)
        return false;
    uint8_t* data = buf->Data();
    StoreBe16(data, peer & kIdentityMask);
    StoreBe16(data + 2, uint16_t(m_own_id | kSenderBit));
    return true;
}

bool Up::PushDown(MssgBuf* buf)
{
    if (!WriteHeader(buf)) {
        m_stats.Increment(kTxDropped);
        return false;
    }
    bool taken = Protocol::PushDown(buf);
    m_stats.Increment(kTxAttempts);
    if (taken)
        m_stats.Increment(kTxPackets);
    return taken;
}

MssgBuf* Up::PullDown(PullRequest* request)
{
    uint16_t key = request && request->Mesh() != 0 ? kMeshKey : kOrdinaryKey;
    ::Protocol* upper = FindMapping(key);
    if (!upper) {
        PrintLevel(3, "SATMAC layer has no upper layer attached!\n");
        return nullptr;
    }
    MssgBuf* buf = upper->PullDown(request);
    if (!buf) {
        m_stats.Increment(kTxAttempts);
        return nullptr;
    }
    if (key == kMeshKey && !WriteHeader(buf)) {
        m_stats.Increment(kTxDropped);
        MssgBuf::Release(buf, kSatmacOwner);
        return nullptr;
    }
    m_stats.Increment(kTxPackets);
    m_stats.Increment(kTxAttempts);
    return buf;
}

void Up::Command(Writable* out, int argc, const char* const* argv)
{
    const char* word = argc > 0 ? argv[0] : "";
    if (strcmp(word, "stats") == 0)
        m_stats.Command(out, argc - 1, argv + 1);
    else if (strcmp(word, "mux") == 0)
        Base::Command(this, out, argc - 1, argv + 1);
    else
        out->Printf("satmac stats| mux\n");
}

}  // namespace SATMAC
}  // namespace MUX
}  // namespace Corvane
