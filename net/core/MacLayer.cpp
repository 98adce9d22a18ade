// The MAC, precedence and null layers.
#include "net/core/MacLayer.h"

#include <cstring>

#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"

namespace Corvane {

namespace {

constexpr uint16_t kVlanMask = 0x0FFF;
constexpr uint16_t kUntaggedVlan = 1;
constexpr uint32_t kMacBytes = 6;
constexpr uint32_t kTypeOffset = 12;

const ParamDefinition kMacParams[] = {
    {"mode", ParamValue::Integer(1)},
    {"vid", ParamValue::Integer(1)},
};
const ParamDefinition kMacCounters[MAC::Layer::kCounterCount] = {
    {"rx_norm", ParamValue::Integer(0)},
    {"rx_vlan", ParamValue::Integer(0)},
    {"tx_norm", ParamValue::Integer(0)},
    {"tx_vlan", ParamValue::Integer(0)},
};
const ParamDefinition kPrecParams[] = {{"mode", ParamValue::Integer(1)}};
const ParamDefinition kPrecCounters[] = {{"packets", ParamValue::Integer(0)}};

const char kMacOwner[] = "MAC-Layer";
const char kPrecOwner[] = "PRECEDENCE";
const char kNullOwner[] = "Null";

uint16_t VlanOf(const MssgBuf* buf)
{
    return LoadBe16(buf->Data()) & kVlanMask;
}

void SetVlan(MssgBuf* buf, uint16_t vlan)
{
    uint16_t tag = LoadBe16(buf->Data());
    StoreBe16(buf->Data(), uint16_t((tag & ~kVlanMask) | (vlan & kVlanMask)));
}

}  // namespace

namespace MAC {

Layer::Layer()
    : Protocol(string(kMacOwner, false)), m_params(2, m_param_values, kMacParams),
      m_counters(kCounterCount, m_counter_values, kMacCounters)
{
    m_params.Reset();
    m_counters.Reset();
}

bool Layer::Reload(const Group* group, const uint8_t* own_mac)
{
    m_params.Reset();
    m_params.Load(group);
    if (own_mac)
        memcpy(m_own_mac, own_mac, kMacBytes);
    return true;
}

bool Layer::StripEthernetHeader(MssgBuf* buf)
{
    if (buf->m_length < kUntaggedHeader)
        return false;
    bool tagged = LoadBe16(buf->Data() + kTypeOffset) == kTpid;
    if (tagged && buf->m_length < kTaggedHeader)
        return false;
    buf->RemoveHeader(tagged ? kTaggedHeader - MssgBuf::kLinkPrefix
                             : kUntaggedHeader - MssgBuf::kLinkPrefix);
    if (tagged) {
        m_counters.Increment(kRxVlan);
    } else {
        StoreBe16(buf->Data(), kUntaggedVlan);
        m_counters.Increment(kRxNorm);
    }
    return true;
}

bool Layer::AddEthernetHeader(MssgBuf* buf)
{
    bool untagged = VlanOf(buf) == kUntaggedVlan;
    uint8_t* frame = buf->InsertHeader(untagged ? kUntaggedHeader - MssgBuf::kLinkPrefix
                                                : kTaggedHeader - MssgBuf::kLinkPrefix);
    if (!frame)
        return false;
    // The ethertype of an untagged frame already sits at bytes 12-13: the prefix's last
    // two bytes. A tagged frame keeps the whole prefix behind the TPID.
    memcpy(frame, buf->m_next_hop_mac, kMacBytes);
    memcpy(frame + kMacBytes, m_own_mac, kMacBytes);
    if (untagged) {
        m_counters.Increment(kTxNorm);
    } else {
        StoreBe16(frame + kTypeOffset, kTpid);
        m_counters.Increment(kTxVlan);
    }
    return true;
}

bool Layer::PushUp(MssgBuf* buf)
{
    if (!StripEthernetHeader(buf)) {
        MssgBuf::Release(buf, kMacOwner);
        return true;
    }
    if (m_params.GetWord(0) == 0) {
        if (VlanOf(buf) != kUntaggedVlan) {
            MssgBuf::Release(buf, kMacOwner);
            return true;
        }
        SetVlan(buf, uint16_t(m_params.GetWord(1)));
    }
    if (!Protocol::PushUp(buf))
        MssgBuf::Release(buf, kMacOwner);
    return true;
}

bool Layer::PushDown(MssgBuf* buf)
{
    if (buf->m_length < MssgBuf::kLinkPrefix) {
        MssgBuf::Release(buf, kMacOwner);
        return true;
    }
    if (m_params.GetWord(0) == 0) {
        if (VlanOf(buf) != (uint16_t(m_params.GetWord(1)) & kVlanMask)) {
            MssgBuf::Release(buf, kMacOwner);
            return true;
        }
        SetVlan(buf, kUntaggedVlan);
    }
    if (!AddEthernetHeader(buf) || !Protocol::PushDown(buf))
        MssgBuf::Release(buf, kMacOwner);
    return true;
}

}  // namespace MAC

namespace PREC {

Layer::Layer()
    : Protocol(string(kPrecOwner, false)), m_params(1, m_param_values, kPrecParams),
      m_counters(1, m_counter_values, kPrecCounters)
{
    m_params.Reset();
    m_counters.Reset();
}

bool Layer::Reload(const Group* group)
{
    m_params.Reset();
    m_params.Load(group);
    return true;
}

bool Layer::PushDown(MssgBuf* buf)
{
    // The type-of-service byte is data byte 5: it needs the prefix and two IPv4 bytes.
    if (m_params.GetWord(0) != 0 && buf->m_length >= MssgBuf::kLinkPrefix + 2) {
        uint8_t* data = buf->Data();
        uint16_t tag = LoadBe16(data);
        uint16_t priority = uint16_t((data[5] >> 5) & 0x7);
        StoreBe16(data, uint16_t((tag & 0x1FFF) | (priority << 13)));
        m_counters.Increment(0);
    }
    if (!Protocol::PushDown(buf))
        MssgBuf::Release(buf, kPrecOwner);
    return true;
}

}  // namespace PREC

namespace Null {

Layer::Layer() : Protocol(string(kNullOwner, false)) {}

bool Layer::PushUp(MssgBuf* buf)
{
    MssgBuf::Release(buf, kNullOwner);
    return true;
}

bool Layer::PushDown(MssgBuf* buf)
{
    MssgBuf::Release(buf, kNullOwner);
    return true;
}

}  // namespace Null

}  // namespace Corvane
