// The satellite-side VLAN layer and the own-host stripper.
#include "net/core/VLANLayer.h"

#include <cstring>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace VLAN {

namespace {

const ParamDefinition kParams[] = {
    {"mode", ParamValue::Integer(2)},
    {"vid", ParamValue::Integer(1)},
};
const ParamDefinition kCounters[Layer::kCounterCount] = {
    {"rx_norm", ParamValue::Integer(0)},
    {"rx_vlan", ParamValue::Integer(0)},
    {"tx_norm", ParamValue::Integer(0)},
    {"tx_vlan", ParamValue::Integer(0)},
};

constexpr uint16_t kVlanMask = 0x0FFF;
constexpr uint16_t kIpv4 = 0x0800;
constexpr uint32_t kIdBytes = 2;
const char kOwner[] = "VLAN-Layer";
const char kStripperOwner[] = "stripper";

void WritePrefix(uint8_t* at, uint16_t vlan)
{
    StoreBe16(at, vlan & kVlanMask);
    StoreBe16(at + 2, kIpv4);
}

}  // namespace

Layer::Layer(Interface* vlans)
    : Protocol(string(kOwner, false)), m_params(2, m_param_values, kParams),
      m_counters(kCounterCount, m_counter_values, kCounters), m_vlans(vlans)
{
    m_params.Reset();
    m_counters.Reset();
}

bool Layer::Reload(const Group* group, const void*)
{
    m_params.Reset();
    m_params.Load(group);
    if (m_params.GetWord(0) == kBare && m_params.GetWord(1) != 1)
        m_param_values[0] = ParamValue::Integer(kTwoByteId);
    return true;
}

void Layer::OnOptions(const Options& options)
{
    const Group* group = const_cast<Options&>(options).FindGroup("VLAN", false);
    if (group)
        Reload(group);
}

bool Layer::PushUp(MssgBuf* buf)
{
    long vid = m_params.GetWord(1);
    long counted = vid;
    switch (GetMode()) {
    case kBare:
    case kBufferField: {
        uint16_t vlan = GetMode() == kBare ? uint16_t(vid) : buf->m_vlan;
        uint8_t* prefix = buf->InsertHeader(MssgBuf::kLinkPrefix);
        if (!prefix)
            return false;
        WritePrefix(prefix, vlan);
        break;
    }
    case kTwoByteId: {
        if (buf->m_length < kIdBytes)
            return false;
        uint16_t id = LoadBe16(buf->Data());
        uint8_t* prefix = buf->InsertHeader(kIdBytes);
        if (!prefix)
            return false;
        counted = id;
        WritePrefix(prefix, id);
        break;
    }
    default:
        if (buf->m_length >= 2)
            counted = LoadBe16(buf->Data()) & kVlanMask;
        break;
    }
    if (!Protocol::PushUp(buf)) {
        MssgBuf::Release(buf, kOwner);
        return true;
    }
    m_counters.Increment(counted == 1 ? kRxNorm : kRxVlan);
    return true;
}

bool Layer::PushDown(MssgBuf* buf)
{
    if (buf->m_length < MssgBuf::kLinkPrefix)
        return false;
    uint8_t saved[MssgBuf::kLinkPrefix];
    memcpy(saved, buf->Data(), sizeof saved);
    uint16_t vlan = LoadBe16(saved) & kVlanMask;
    uint32_t removed = 0;
    switch (GetMode()) {
    case kBare:
    case kBufferField:
        removed = MssgBuf::kLinkPrefix;
        buf->RemoveHeader(removed);
        break;
    case kTwoByteId:
        removed = kIdBytes;
        buf->RemoveHeader(removed);
        StoreBe16(buf->Data(), vlan);
        break;
    default:
        break;
    }
    buf->m_vlan = vlan;
    if (Protocol::PushDown(buf)) {
        m_counters.Increment(vlan == 1 ? kTxNorm : kTxVlan);
        return true;
    }
    if (removed) {
        buf->InsertHeader(removed);
        memcpy(buf->Data(), saved, sizeof saved);
    }
    return false;
}

void Layer::Command(Writable* out, const char* name, int argc, const char* const* argv)
{
    if (argc >= 1 && strcmp(argv[0], "stats") == 0)
        m_counters.Command(out, argc - 1, argv + 1);
    else if (argc >= 1 && strcmp(argv[0], "params") == 0)
        m_params.Command(out, argc - 1, argv + 1);
    else
        out->Printf("USAGE: %s {stats|params}\r\n", name);
}

Stripper::Stripper(const char* name) : Protocol(string(name, false)) {}

bool Stripper::PushUp(MssgBuf* buf)
{
    uint8_t* prefix = buf->InsertHeader(MssgBuf::kLinkPrefix);
    if (!prefix) {
        MssgBuf::Release(buf, kStripperOwner);
        return true;
    }
    WritePrefix(prefix, 1);
    if (!Protocol::PushUp(buf))
        MssgBuf::Release(buf, kStripperOwner);
    return true;
}

bool Stripper::PushDown(MssgBuf* buf)
{
    if (buf->m_length >= MssgBuf::kLinkPrefix) {
        uint16_t vlan = LoadBe16(buf->Data()) & kVlanMask;
        buf->RemoveHeader(MssgBuf::kLinkPrefix);
        if (vlan == 1 && Protocol::PushDown(buf))
            return true;
    }
    MssgBuf::Release(buf, kStripperOwner);
    return true;
}

}  // namespace VLAN
}  // namespace Corvane
