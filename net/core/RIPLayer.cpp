// RIP::Layer: advertisements built from the router core, responses learned into it.
#include "net/core/RIPLayer.h"

#include <strings.h>

#include <cstring>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "net/core/Mux.h"
#include "net/core/RIPInterface.h"
#include "net/core/RouterCore.h"
#include "net/core/RouterLayer.h"
#include "net/core/VLANInterface.h"
#include "net/core/VLANTable.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"
#include "runtime/Print.h"

namespace Corvane {
namespace RIP {

namespace {

constexpr char kOwner[] = "rip";
constexpr uint8_t kProtocolUdp = 17;
constexpr uint8_t kCommandRequest = 1;
constexpr uint8_t kCommandResponse = 2;
constexpr uint8_t kVersion = 2;
constexpr uint16_t kFamilyInet = 2;
constexpr uint32_t kMaxMessage = kHeaderSize + kMaxEntries * kEntrySize;  // 504
constexpr uint32_t kUdpHeader = 8;
// Prefix, IP and UDP headers, RIP header: the first entry's offset in the buffer.
constexpr uint32_t kEntriesAt = MssgBuf::kLinkPrefix + 20 + kUdpHeader + kHeaderSize;

bool g_standby = false;

const ParamDefinition kParams[Layer::kParamCount] = {{"verify_source", ParamValue::Integer(1)}};
const ParamDefinition kCounters[Layer::kCounterCount] = {{"error_source", ParamValue::Integer(0)}};

bool IsUsable(const Router::Route* route)
{
    return route->IsUsable();
}

}  // namespace

// Collects the entries of one VLAN's advertisement into messages of at most 25 entries.
class Layer::Builder {
public:
    Builder(::Protocol* lower, const Router::Layer* advertised, uint16_t vlan_id, IpAddr source)
        : m_lower(lower), m_advertised(advertised), m_vlan_id(vlan_id), m_source(source)
    {}
    ~Builder() { Flush(); }

    static void Offer(Router::Route* route, void* self) { static_cast<Builder*>(self)->Add(route); }

    void Add(const Router::Route* route)
    {
        const Router::Interface* iface = route->GetInterface();
        if (iface && iface == static_cast<const Router::Interface*>(m_advertised))
            return;  // split horizon
        const char* flags = route->GetSource();
        if (flags && strcmp(flags, Router::kRouteFlagsNoAdvertise) == 0)
            return;
        const char* name = iface && iface->GetName() ? iface->GetName() : "NULL";
        if (strncasecmp(name, "INT", 3) == 0)
            return;  // the unit's own host
        if (!m_buf && !Begin())
            return;
        unsigned cost = IsUsable(route) ? route->GetCost() : kInfinity;
        if (cost > kInfinity)
            cost = kInfinity;
        uint8_t* e = m_buf->Data() + kEntriesAt + m_count * kEntrySize;
        StoreBe16(e, kFamilyInet);
        StoreBe16(e + 2, 0);
        route->GetNetwork().CopyTo(e + 4);
        route->GetMask().CopyTo(e + 8);
        StoreBe32(e + 12, 0);
        StoreBe32(e + 16, cost);
        if (++m_count == kMaxEntries)
            Flush();
    }

    void Flush()
    {
        if (!m_buf)
            return;
        MssgBuf* buf = m_buf;
        m_buf = nullptr;
        uint8_t* ip = buf->Data() + MssgBuf::kLinkPrefix;
        StoreBe16(ip + 2, uint16_t(32 + kEntrySize * m_count));
        StoreBe16(ip + 24, uint16_t(12 + kEntrySize * m_count));
        SetIpv4HeaderChecksum(ip);
        buf->m_length = 36 + kEntrySize * m_count;
        buf->m_next_hop = kGroup;
        buf->m_next_hop_ref = &buf->m_next_hop;
        m_count = 0;
        if (!m_lower || !m_lower->PushDown(buf))
            MssgBuf::Release(buf, kOwner);
    }

private:
    bool Begin()
    {
        m_buf = MssgBuf::Allocate(kOwner, MssgBuf::kDefaultHeadroom);
        if (!m_buf)
            return false;
        uint8_t* d = m_buf->Data();
        StoreBe16(d, m_vlan_id & 0x0FFF);
        StoreBe16(d + 2, 0x0800);
        uint8_t* ip = d + MssgBuf::kLinkPrefix;
        ip[0] = 0x45;
        ip[1] = 0;
        StoreBe16(ip + 4, NextIpIdentification());
        StoreBe16(ip + 6, 0x4000);
        ip[8] = 1;
        ip[9] = kProtocolUdp;
        m_source.CopyTo(ip + 12);
        StoreBe32(ip + 16, kGroup);
        uint8_t* udp = ip + 20;
        StoreBe16(udp, kPort);
        StoreBe16(udp + 2, kPort);
        StoreBe16(udp + 6, 0);
        uint8_t* rip = udp + kUdpHeader;
        rip[0] = kCommandResponse;
        rip[1] = kVersion;
        StoreBe16(rip + 2, 0);
        m_count = 0;
        return true;
    }

    ::Protocol* m_lower;
    const Router::Layer* m_advertised;
    uint16_t m_vlan_id;
    IpAddr m_source;
    MssgBuf* m_buf = nullptr;
    uint32_t m_count = 0;
};

Layer::Layer(Router::Core* core, Router::Layer* advertised, VLAN::Interface* vlans,
             RIP::Interface* enabled, void* extra)
    : ::Protocol(string("rip", false)), Timer::Periodic("rip"),
      m_params(kParamCount, m_param_values, kParams),
      m_counters(kCounterCount, m_counter_values, kCounters), m_core(core),
      m_advertised(advertised), m_vlans(vlans), m_enabled(enabled), m_extra(extra)
{
    m_params.Reset();
    m_counters.Reset();
}

Layer::~Layer()
{
    Deactivate();
}

// The parameters stay as the constructor or the last Reload left them.
bool Layer::Start(int32_t interval)
{
    m_countdown = interval;
    return Timer::Periodic::Start(1000);
}

bool Layer::Reload(int32_t interval, const Group* group)
{
    m_params.Reset();
    if (group)
        m_params.Load(group);
    return Start(interval);
}

void Layer::OnInterfaceChange(Router::Interface*)
{
    m_countdown = 1;
}

bool Layer::SetStandby(bool standby)
{
    if (!m_advertised)
        return false;
    g_standby = standby;
    Print(standby ? "RIP: Setting standby mode ON\n" : "RIP: Setting standby mode OFF\n");
    m_advertised->SetUp(!standby);
    return true;
}

bool Layer::IsStandby()
{
    return g_standby;
}
void Layer::ResetStandby()
{
    g_standby = false;
}

void Layer::Advertise(uint16_t vlan_id)
{
    if (!m_core)
        return;
    IpAddr own = m_vlans ? m_vlans->GetAddress(vlan_id) : kIpAddrAny;
    Builder builder(m_lower, m_advertised, vlan_id, own);
    m_core->ForEachBestRoute(vlan_id, &Builder::Offer, &builder);
}

void Layer::OnTimeout(uint32_t)
{
    if (m_countdown != 1) {
        --m_countdown;
        return;
    }
    m_countdown = kUpdateInterval;
    if (!m_core || g_standby || !m_advertised ||
        !(m_advertised->IsUp() || m_advertised->IsForced()))
        return;
    Router::VLANTable* tables = m_core->GetTables();
    for (uint32_t vlan = 0; vlan < Router::VLANTable::kSlots; ++vlan) {
        if (!tables->GetTable(uint16_t(vlan)))
            continue;
        if (!m_enabled || !m_enabled->IsEnabled(uint16_t(vlan)))
            continue;
        Advertise(uint16_t(vlan));
    }
}

bool Layer::PushUp(MssgBuf* buf)
{
    const uint8_t* ip = MUX::CompleteIpv4Header(buf);
    if (!ip)
        return false;
    const uint16_t vlan_id = LoadBe16(buf->Data()) & 0x0FFF;
    if (!m_enabled || !m_enabled->IsEnabled(vlan_id) || ip[9] != kProtocolUdp)
        return false;
    const uint32_t header = (ip[0] & 0x0Fu) * 4u;
    const uint32_t total = LoadBe16(ip + 2);
    if (total < header + kUdpHeader || !VerifyUdpChecksum(ip))
        return false;
    const uint8_t* udp = ip + header;
    if (LoadBe16(udp + 2) != kPort)
        return false;
    const uint32_t length = total - header - kUdpHeader;
    if (length > kMaxMessage || length < kHeaderSize)
        return false;
    const uint8_t* message = udp + kUdpHeader;
    if (message[1] != kVersion)
        return false;
    const IpAddr source(ip + 12);
    const IpAddr own = m_vlans ? m_vlans->GetAddress(vlan_id) : kIpAddrAny;
    const uint32_t mask = m_vlans ? m_vlans->GetNetmask(vlan_id).Value() : 0;
    if (m_params.GetWord(kVerifySource) && (source.Value() & mask) != (own.Value() & mask)) {
        m_counters.Increment(kErrorSource);
        return false;
    }
    const uint32_t entries = (length - kHeaderSize) / kEntrySize;
    if (message[0] == kCommandRequest) {
        if (!g_standby && entries >= 1)
            Advertise(vlan_id);
        return false;
    }
    // Only a neighbour's RIP process (source port 520) changes routes.
    if (message[0] != kCommandResponse || LoadBe16(udp) != kPort)
        return false;
    Router::Layer* receiver =
        buf->m_next_hop_ref ? static_cast<Router::Layer*>(buf->m_next_hop_ref) : m_advertised;
    for (uint32_t i = 0; i < entries; ++i)
        LearnEntry(vlan_id, message + kHeaderSize + i * kEntrySize, source, own, receiver);
    MssgBuf::Release(buf, kOwner);
    return true;
}

void Layer::LearnEntry(uint16_t vlan_id, const uint8_t* entry, IpAddr source, IpAddr own,
                       Router::Layer* receiver)
{
    if (LoadBe16(entry) != kFamilyInet)
        return;
    const uint32_t address = LoadBe32(entry + 4);
    const uint32_t mask = LoadBe32(entry + 8);
    const uint32_t next_hop = LoadBe32(entry + 12);
    const uint32_t metric_word = LoadBe32(entry + 16);
    if ((address & mask) != address || address == 0xFFFFFFFFu ||
        (address & 0xF0000000u) == 0xE0000000u || (address >> 24) == 127)
        return;
    if (metric_word > kInfinity || !m_core)
        return;
    const IpAddr gateway = next_hop ? IpAddr(next_hop) : source;
    int32_t ttl = kRouteTtl;
    uint8_t metric = uint8_t(metric_word);
    if (metric > 15) {
        metric = kInfinity;
        ttl = -1;
    }
    if (next_hop == own.Value())
        return;
    Router::Route* route =
        m_core->FindRoute(vlan_id, IpAddr(address), IpAddr(mask), gateway, receiver);
    if (!route) {
        if (metric > 15)
            return;
    } else if (!route->IsAgeing() || route->GetMetric() == kInfinity) {
        return;
    } else if (!(route->GetMetric() >= metric || metric == kInfinity)) {
        return;
    }
    m_core->AddRoute(vlan_id, IpAddr(address), IpAddr(mask), gateway, receiver, metric, ttl,
                     Router::kRouteFlagsRip);
}

}  // namespace RIP
}  // namespace Corvane
