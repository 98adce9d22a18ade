// The ARP layer and its cache.
#include "net/core/ARPLayer.h"

#include <cstring>
#include <vector>

#include "net/core/VLANInterface.h"
#include "runtime/ByteOrder.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace ARP {

namespace {

const ParamDefinition kParams[] = {
    {"query", ParamValue::Integer(1)},
    {"reply", ParamValue::Integer(0)},
};
const ParamDefinition kCounters[Layer::kCounterCount] = {
    {"queries", ParamValue::Integer(0)}, {"replies", ParamValue::Integer(0)},
    {"rx_norm", ParamValue::Integer(0)}, {"rx_vlan", ParamValue::Integer(0)},
    {"tx_norm", ParamValue::Integer(0)}, {"tx_vlan", ParamValue::Integer(0)},
};

const char kOwner[] = "arp";
constexpr uint16_t kVlanMask = 0x0FFF;
constexpr uint16_t kUntagged = 1;
constexpr uint32_t kBroadcast = 0xFFFFFFFFu;
constexpr uint32_t kRequestHeadroom = 128;
const uint8_t kBroadcastMac[kMacLength] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kZeroMac[kMacLength] = {};

// The ARP packet of the unit's own form: hardware type 1, IPv4, lengths 6 and 4.
constexpr uint16_t kHwEthernet = 1;
constexpr uint16_t kProtoIpv4 = 0x0800;
constexpr uint8_t kHwLength = 6, kProtoLength = 4;
constexpr uint16_t kOpRequest = 1, kOpReply = 2;
constexpr uint32_t kPacketBytes = 28;
constexpr uint32_t kSenderHw = 8, kSenderIp = 14, kTargetHw = 18, kTargetIp = 24;

enum { kQuery, kReply };

uint16_t VlanOf(const MssgBuf* buf)
{
    return LoadBe16(buf->Data()) & kVlanMask;
}

}  // namespace

// --- Cache ---------------------------------------------------------------------------------

Cache::Cache(Manager* manager) : m_manager(manager), m_lock("ARP") {}

unsigned Cache::BucketOf(IpAddr address)
{
    uint32_t v = address.Value();
    return ((v >> 24) + ((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF)) % kBuckets;
}

std::list<Cache::Entry>::iterator Cache::Locate(std::list<Entry>& bucket, uint16_t vlan_id,
                                                IpAddr address)
{
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (it->vlan_id == vlan_id && it->address == address)
            return it;
    }
    return bucket.end();
}

const Cache::Entry* Cache::Find(uint16_t vlan_id, IpAddr address) const
{
    for (const Entry& entry : m_buckets[BucketOf(address)]) {
        if (entry.vlan_id == vlan_id && entry.address == address)
            return &entry;
    }
    return nullptr;
}

bool Cache::Lookup(uint16_t vlan_id, IpAddr address, uint8_t mac[kMacLength])
{
    std::list<Entry>& bucket = m_buckets[BucketOf(address)];
    auto it = Locate(bucket, vlan_id, address);
    bool created = it == bucket.end();
    if (created) {
        bucket.push_front(Entry{kWaitTtl, vlan_id, address, {}, false});
        it = bucket.begin();
    } else if (it != bucket.begin()) {
        bucket.splice(bucket.begin(), bucket, it);
    }
    it->used = true;
    bool resolved = it->ttl >= kResolvedMin;
    if (resolved)
        memcpy(mac, it->mac, kMacLength);
    if (created && m_manager)
        m_manager->SendRequest(vlan_id, address);
    return resolved;
}

void Cache::Update(uint16_t vlan_id, IpAddr address, const uint8_t mac[kMacLength])
{
    {
        Kernel::SemaphoreHold hold(m_lock);
        std::list<Entry>& bucket = m_buckets[BucketOf(address)];
        auto it = Locate(bucket, vlan_id, address);
        if (it == bucket.end()) {
            bucket.push_front(Entry{kResolvedTtl, vlan_id, address, {}, false});
            it = bucket.begin();
        } else if (it != bucket.begin()) {
            bucket.splice(bucket.begin(), bucket, it);
        }
        it->ttl = kResolvedTtl;
        memcpy(it->mac, mac, kMacLength);
    }
    if (m_manager)
        m_manager->ResolvePending(vlan_id, address, mac);
}

void Cache::Tick()
{
    struct Action {
        bool drop;
        uint16_t vlan_id;
        IpAddr address;
    };
    std::vector<Action> actions;
    {
        Kernel::SemaphoreHold hold(m_lock);
        for (std::list<Entry>& bucket : m_buckets) {
            for (auto it = bucket.begin(); it != bucket.end();) {
                Entry& entry = *it;
                --entry.ttl;
                if (entry.ttl == kRefreshTtl) {
                    if (entry.used)
                        actions.push_back({false, entry.vlan_id, entry.address});
                    entry.used = false;
                } else if (entry.ttl == kWaitTtl && entry.used) {
                    actions.push_back({false, entry.vlan_id, entry.address});
                } else if (entry.ttl == 0) {
                    actions.push_back({true, entry.vlan_id, entry.address});
                    it = bucket.erase(it);
                    continue;
                }
                ++it;
            }
        }
    }
    if (!m_manager)
        return;
    for (const Action& action : actions) {
        if (action.drop)
            m_manager->DropPending(action.vlan_id, action.address);
        else
            m_manager->SendRequest(action.vlan_id, action.address);
    }
}

void Cache::List(Writable* out)
{
    for (std::list<Entry>& bucket : m_buckets) {
        Kernel::SemaphoreHold hold(m_lock);
        for (const Entry& entry : bucket) {
            char mac[16];
            const uint8_t* m = entry.ttl >= kResolvedMin ? entry.mac : kBroadcastMac;
            snprintf(mac, sizeof mac, "%02X%02X%02X-%02X%02X%02X", m[0], m[1], m[2], m[3], m[4],
                     m[5]);
            out->Printf("%4u %-14s %-15s [%3u] (%c)\r\n", unsigned(entry.vlan_id), mac,
                        entry.address.ToString().Text(), unsigned(entry.ttl),
                        entry.used ? '+' : '-');
        }
    }
}

// --- Layer ---------------------------------------------------------------------------------

Layer::Layer(VLAN::Interface* vlans)
    : Protocol(string(kOwner, false)), Timer::Periodic(kOwner),
      m_params(2, m_param_values, kParams), m_counters(kCounterCount, m_counter_values, kCounters),
      m_vlans(vlans), m_pending(kOwner)
{
    m_params.Reset();
    m_counters.Reset();
}

Layer::~Layer()
{
    m_pending.ReleaseAll();
    delete m_cache;
}

bool Layer::Reload(const Group* group, const uint8_t* own_mac)
{
    if (!m_cache)
        m_cache = new Cache(this);
    m_params.Reset();
    m_params.Load(group);
    if (own_mac)
        memcpy(m_own_mac, own_mac, kMacLength);
    return Start(kTickMs);
}

bool Layer::Lookup(uint16_t vlan_id, IpAddr address, uint8_t mac[kMacLength])
{
    return m_cache && m_cache->Lookup(vlan_id, address, mac);
}

void Layer::Add(uint16_t vlan_id, IpAddr address, const uint8_t mac[kMacLength])
{
    if (m_cache)
        m_cache->Update(vlan_id, address, mac);
}

void Layer::OnTimeout(uint32_t)
{
    if (m_cache)
        m_cache->Tick();
}

bool Layer::SendDownOrDrop(MssgBuf* buf)
{
    if (!Protocol::PushDown(buf))
        MssgBuf::Release(buf, kOwner);
    return true;
}

bool Layer::IsOwnTarget(uint16_t vlan_id, const uint8_t* target_ip)
{
    return m_vlans && LoadBe32(target_ip) == m_vlans->GetAddress(vlan_id).Value();
}

bool Layer::PushUp(MssgBuf* buf)
{
    if (buf->m_length < MssgBuf::kLinkPrefix)
        return false;
    uint16_t vlan = VlanOf(buf);
    m_counters.Increment(vlan == kUntagged ? kRxNorm : kRxVlan);

    uint8_t* arp = buf->Data() + MssgBuf::kLinkPrefix;
    if (buf->m_length < MssgBuf::kLinkPrefix + kPacketBytes || LoadBe16(arp) != kHwEthernet ||
        LoadBe16(arp + 2) != kProtoIpv4 || arp[4] != kHwLength || arp[5] != kProtoLength)
        return false;

    uint16_t opcode = LoadBe16(arp + 6);
    IpAddr sender_ip(LoadBe32(arp + kSenderIp));
    if (opcode == kOpReply) {
        if (IsOwnTarget(vlan, arp + kTargetIp))
            Add(vlan, sender_ip, arp + kSenderHw);
        return false;
    }
    if (opcode != kOpRequest)
        return false;

    Add(vlan, sender_ip, arp + kSenderHw);
    if (!IsOwnTarget(vlan, arp + kTargetIp) || (vlan == kUntagged && m_params.GetWord(kReply) == 0))
        return false;

    // The request becomes its reply in place.
    uint8_t own_ip[4];
    memcpy(own_ip, arp + kTargetIp, 4);
    memcpy(buf->m_next_hop_mac, arp + kSenderHw, kMacLength);
    StoreBe16(arp + 6, kOpReply);
    memcpy(arp + kTargetHw, arp + kSenderHw, kMacLength);
    memcpy(arp + kTargetIp, arp + kSenderIp, 4);
    memcpy(arp + kSenderHw, m_own_mac, kMacLength);
    memcpy(arp + kSenderIp, own_ip, 4);
    m_counters.Increment(kReplies);
    return Protocol::PushDown(buf);
}

bool Layer::PushDown(MssgBuf* buf)
{
    uint16_t vlan = buf->m_length >= 2 ? VlanOf(buf) : buf->m_vlan;
    m_counters.Increment(vlan == kUntagged ? kTxNorm : kTxVlan);
    uint32_t hop = buf->m_next_hop;

    if (hop == kBroadcast) {
        memcpy(buf->m_next_hop_mac, kBroadcastMac, kMacLength);
        return SendDownOrDrop(buf);
    }
    if ((hop >> 28) == 0xE) {
        const uint8_t mac[kMacLength] = {
            0x01, 0x00, 0x5E, uint8_t((hop >> 16) & 0x7F), uint8_t(hop >> 8), uint8_t(hop)};
        memcpy(buf->m_next_hop_mac, mac, kMacLength);
        return SendDownOrDrop(buf);
    }
    if (Lookup(vlan, IpAddr(hop), buf->m_next_hop_mac))
        return SendDownOrDrop(buf);
    if (m_params.GetWord(kQuery) == 0) {
        memcpy(buf->m_next_hop_mac, kBroadcastMac, kMacLength);
        return SendDownOrDrop(buf);
    }

    buf->m_vlan = vlan;
    uint8_t* front = m_pending.Count() < kMaxPending ? buf->InsertHeader(4) : nullptr;
    if (!front) {
        MssgBuf::Release(buf, kOwner);
        return true;
    }
    StoreBe32(front, hop);
    m_pending.Append(buf);
    return true;
}

void Layer::SendRequest(uint16_t vlan_id, IpAddr address)
{
    if (vlan_id == kUntagged && m_params.GetWord(kQuery) == 0)
        return;
    MssgBuf* buf = MssgBuf::Allocate(kOwner, kRequestHeadroom);
    if (!buf)
        return;
    uint8_t* data = buf->AddTrailer(MssgBuf::kLinkPrefix + kPacketBytes);
    StoreBe16(data, vlan_id & kVlanMask);
    StoreBe16(data + 2, kEthertypeArp);
    uint8_t* arp = data + MssgBuf::kLinkPrefix;
    StoreBe16(arp, kHwEthernet);
    StoreBe16(arp + 2, kProtoIpv4);
    arp[4] = kHwLength;
    arp[5] = kProtoLength;
    StoreBe16(arp + 6, kOpRequest);
    memcpy(arp + kSenderHw, m_own_mac, kMacLength);
    StoreBe32(arp + kSenderIp, m_vlans ? m_vlans->GetAddress(vlan_id).Value() : 0);
    memcpy(arp + kTargetHw, kZeroMac, kMacLength);
    StoreBe32(arp + kTargetIp, address.Value());
    buf->m_vlan = vlan_id;
    memcpy(buf->m_next_hop_mac, kBroadcastMac, kMacLength);
    m_counters.Increment(kQueries);
    SendDownOrDrop(buf);
}

void Layer::DropPending(uint16_t vlan_id, IpAddr address)
{
    for (MssgBuf* buf = m_pending.Oldest(); buf;) {
        MssgBuf* next = m_pending.Newer(buf);
        if (buf->m_vlan == vlan_id && LoadBe32(buf->Data()) == address.Value())
            MssgBuf::Release(buf, kOwner);  // taken off the queue first
        buf = next;
    }
}

void Layer::ResolvePending(uint16_t vlan_id, IpAddr address, const uint8_t* mac)
{
    // Take the matching buffers off first: pushing down may reach this layer again.
    MssgQueue ready;
    for (MssgBuf* buf = m_pending.Oldest(); buf;) {
        MssgBuf* next = m_pending.Newer(buf);
        if (buf->m_vlan == vlan_id && LoadBe32(buf->Data()) == address.Value()) {
            m_pending.Remove(buf);
            ready.Append(buf);
        }
        buf = next;
    }
    while (MssgBuf* buf = ready.Take()) {
        buf->RemoveHeader(4);
        memcpy(buf->m_next_hop_mac, mac, kMacLength);
        SendDownOrDrop(buf);
    }
}

void Layer::Command(Writable* out, int argc, const char* const* argv)
{
    const char* name = argc >= 1 ? argv[0] : "arp";
    const char* word = argc >= 2 ? argv[1] : "help";
    if (strcmp(word, "table") == 0) {
        out->Printf("%-4s %-13s %-15s [%-3s]\r\n", "VLAN", "MAC-Address", "IP-Address", "TTL");
        if (m_cache)
            m_cache->List(out);
    } else if (strcmp(word, "stats") == 0) {
        m_counters.Command(out, argc - 2, argv + 2);
    } else if (strcmp(word, "params") == 0) {
        m_params.Command(out, argc - 2, argv + 2);
    } else {
        out->Printf("USAGE: %s {help|stats|params|table}\r\n", name);
    }
}

}  // namespace ARP
}  // namespace Corvane
