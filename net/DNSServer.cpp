// The per-VLAN DNS proxy: queries answered from the cache or forwarded upstream, upstream
// answers cached and relayed, the expiry of both.
#include "net/DNSServer.h"

#include <cctype>
#include <cstring>
#include <map>
#include <sys/random.h>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"
#include "runtime/Hash.h"
#include "runtime/PacketHeader.h"
#include "runtime/Tick.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const ParamDefinition kParamDefinitions[DNSServer::kParamCount] = {
    {"dns_enable", ParamValue::Integer(0)},
    {"dns_cache_size", ParamValue::Integer(1000)},
    {"dns_cache_ttl_min", ParamValue::Integer(300)},
    {"dns_cache_ttl_max", ParamValue::Integer(86400)},
    {"dns_forward_queue_size", ParamValue::Integer(1000)},
    {"dns_forward_timeout", ParamValue::Integer(2000)},
    {"dns_expire_timeout", ParamValue::Integer(1)},
    {"dns_primary_server_name", ParamValue("unknown")},
    {"dns_primary_server_addr", ParamValue("0.0.0.0")},
    {"dns_secondary_server_name", ParamValue("unknown")},
    {"dns_secondary_server_addr", ParamValue("0.0.0.0")},
};

const ParamDefinition kStatDefinitions[DNSServer::kStatCount] = {
    {"bad_frame", ParamValue::Integer(0)},
    {"bad_query", ParamValue::Integer(0)},
    {"bad_response", ParamValue::Integer(0)},
    {"response", ParamValue::Integer(0)},
    {"query", ParamValue::Integer(0)},
    {"cache_count", ParamValue::Integer(0)},
    {"forward_queue_count", ParamValue::Integer(0)},
    {"cache_hit", ParamValue::Integer(0)},
    {"cache_full", ParamValue::Integer(0)},
    {"send_response_failed", ParamValue::Integer(0)},
    {"forward_dropped", ParamValue::Integer(0)},
    {"forward_timeout", ParamValue::Integer(0)},
};

const char kOwner[] = "DNSServer";
const char kSendOwner[] = "DNS Server";

// Trace levels.
constexpr int kTraceInfo = 1;
constexpr int kTraceError = 3;
constexpr int kTracePtr = 5;
constexpr int kTraceWalk = 8;

// Message layout.
constexpr uint8_t kQrBit = 0x80;      // byte 2
constexpr uint8_t kRcodeMask = 0x0F;  // byte 3
constexpr int kQdcountOffset = 4;
constexpr int kAncountOffset = 6;
constexpr uint32_t kMinResponse = 16;  // responses of this length or less are refused
constexpr uint8_t kRcodeOk = 0;
constexpr uint8_t kRcodeNameError = 3;
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypePtr = 12;
constexpr uint16_t kTypeAny = 252;
constexpr uint16_t kClassInternet = 1;

// Packet layout.
constexpr uint8_t kIpProtocolUdp = 17;
constexpr uint16_t kEthertypeIpv4 = 0x0800;
constexpr uint8_t kIpTtl = 129;
constexpr uint32_t kIpHeader = 20;
constexpr uint32_t kUdpHeader = 8;

// The IPv4 identification shared by every DNS server of the process.
uint16_t g_ip_identification = 0;

// A client's socket (address and port) as one number.
uint64_t SocketKey(const SocketAddr& client)
{
    uint32_t address = 0;
    uint16_t port = 0;
    client.GetInet(&address, &port);
    return static_cast<uint64_t>(address) << 16 | port;
}

bool RandomId(uint16_t* id)
{
    uint8_t bytes[2];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return false;
    *id = LoadBe16(bytes);
    return true;
}

}  // namespace

uint32_t DnsCacheNode::Hash(const DnsCacheNode& node)
{
    return HashString(node.m_Name.Text());
}

bool DnsCacheNode::operator==(const DnsCacheNode& other) const
{
    return QType == other.QType && QClass == other.QClass &&
           strcmp(m_Name.Text(), other.m_Name.Text()) == 0;
}

CacheExpireTimer::CacheExpireTimer(DNSServer* server) : Periodic("DNS timer"), m_server(server) {}

void CacheExpireTimer::OnTimeout(uint32_t)
{
    m_server->ExpireCache();
    m_server->RetryForwards();
}

DNSServer::DNSServer(uint16_t vlan_id, Timer::Manager* timers, VLAN::Interface* vlans)
    : Protocol("DNSServer"), m_params(kParamCount, m_param_values, kParamDefinitions),
      m_stats(kStatCount, m_stat_values, kStatDefinitions), m_vlan_id(vlan_id),
      m_own_address(vlans ? vlans->GetAddress(vlan_id) : IpAddr()), m_timer(this),
      m_last_tick(GetTick()), m_now_ms(0)
{
    m_timer.SetName(string::Format("dns:%d", vlan_id).Text());
    m_timer.SetManager(timers);
}

DNSServer::~DNSServer()
{
    m_timer.Deactivate();
    // No waiting forward is sent on the way out.
    for (DnsForwardNode& f : m_forwards)
        if (f.m_port == 0)
            f.m_upstream = nullptr;
    while (m_forwards.First())
        RemoveForward(m_forwards.First());
}

void DNSServer::RemoveForward(Dlist<DnsForwardNode>::Node* node)
{
    const bool freed = node->Value().m_port != 0;
    if (m_ports && freed)
        m_ports->GivePort(node->Value().m_port);
    m_forwards.Remove(node);
    if (freed)
        SendWaitingForwards();
}

int DNSServer::PortsHeldBy(const SocketAddr& client) const
{
    const uint32_t address = client.GetInetAddress();
    int held = 0;
    for (const DnsForwardNode& node : m_forwards)
        held += node.m_port != 0 && node.m_ClientAddr.GetInetAddress() == address;
    return held;
}

int DNSServer::PortsHeldBySocket(const SocketAddr& client) const
{
    const uint64_t key = SocketKey(client);
    int held = 0;
    for (const DnsForwardNode& node : m_forwards)
        held += node.m_port != 0 && SocketKey(node.m_ClientAddr) == key;
    return held;
}

bool DNSServer::StartForward(DnsForwardNode& forward)
{
    if (!m_ports || PortsHeldBy(forward.m_ClientAddr) >= kMaxPortsPerClient ||
        PortsHeldBySocket(forward.m_ClientAddr) >= kMaxPortsPerSocket)
        return false;
    uint16_t port = 0;
    if (!m_ports->TakePort(this, &port))
        return false;
    forward.m_port = port;
    const uint64_t now = NowMs();
    forward.m_forwarded.tv_sec = static_cast<time_t>(now / 1000);
    forward.m_forwarded.tv_usec = static_cast<suseconds_t>(now % 1000 * 1000);
    SendPacket(*forward.m_upstream, forward.GetQuery(), forward.GetQueryLength(), port);
    return true;
}

void DNSServer::SendWaitingForwards()
{
    // A freed port goes to the client holding the fewest ports, within it to the socket
    // holding the fewest, within that to its newest waiting query; a client or socket at its
    // limit waits for a port of its own to free.
    for (;;) {
        std::map<uint32_t, int> held;
        std::map<uint64_t, int> held_by_socket;
        for (const DnsForwardNode& node : m_forwards)
            if (node.m_port != 0) {
                ++held[node.m_ClientAddr.GetInetAddress()];
                ++held_by_socket[SocketKey(node.m_ClientAddr)];
            }
        DnsForwardNode* next = nullptr;
        int fewest = kMaxPortsPerClient, fewest_of_socket = kMaxPortsPerSocket;
        for (DnsForwardNode& node : m_forwards) {
            // Destruction empties the list without sending: its waiting ones have no server.
            if (node.m_port != 0 || !node.m_upstream)
                continue;
            auto found = held.find(node.m_ClientAddr.GetInetAddress());
            const int ports = found == held.end() ? 0 : found->second;
            auto of_socket = held_by_socket.find(SocketKey(node.m_ClientAddr));
            const int socket_ports = of_socket == held_by_socket.end() ? 0 : of_socket->second;
            if (ports >= kMaxPortsPerClient || socket_ports >= kMaxPortsPerSocket)
                continue;
            // The list is in arrival order: a later one of as few goes first.
            if (!next || ports < fewest || (ports == fewest && socket_ports <= fewest_of_socket)) {
                fewest = ports;
                fewest_of_socket = socket_ports;
                next = &node;
            }
        }
        if (!next || !StartForward(*next))
            return;
    }
}

bool DNSServer::IsForwardPort(uint16_t port) const
{
    for (const DnsForwardNode& node : m_forwards)
        if (node.m_port == port)
            return true;
    return false;
}

uint64_t DNSServer::NowMs()
{
    const uint32_t tick = GetTick();
    m_now_ms += static_cast<uint32_t>(tick - m_last_tick);
    m_last_tick = tick;
    return m_now_ms;
}

bool DNSServer::Reload(const Group* group)
{
    m_stats.Reset();
    m_params.Reset();
    m_params.Load(group);
    if (!IsEnabled())
        return true;
    m_timer.Start(static_cast<uint32_t>(ParamInt(kExpireTimeout) * 1000));
    for (int which : {kPrimaryAddr, kSecondaryAddr}) {
        const ParamValue* value = m_params.GetValue(which);
        SocketAddr address;
        address.Parse(string::Format("INET;%s;%d", value ? value->GetText() : "", kDnsPort).Text());
        m_upstreams.AddTail(address);
    }
    return true;
}

bool DNSServer::IsEnabled() const
{
    return ParamInt(kEnable) == 1;
}

bool DNSServer::PushUp(MssgBuf* buf)
{
    return m_upper ? m_upper->PushUp(buf) : false;
}

bool DNSServer::PushDown(MssgBuf* buf)
{
    const uint8_t* data = buf->Data();
    const uint32_t length = buf->m_length;
    const uint32_t ip_at = MssgBuf::kLinkPrefix;
    if (length < ip_at + kIpHeader) {
        TracePrintf(&m_trace, kTraceError, "%s Bad frame\n", "DNSServer::PushDown --");
        Count(kBadFrame);
        return false;
    }
    const uint8_t* ip = data + ip_at;
    const uint32_t ip_header = (ip[0] & 0x0F) * 4u;
    const uint32_t udp_at = ip_at + ip_header;
    // Port 53 for queries, a pending forward's own port for upstream answers.
    const uint16_t port = length < udp_at + kUdpHeader ? 0 : LoadBe16(data + udp_at + 2);
    if (ip[9] != kIpProtocolUdp || length < udp_at + kUdpHeader ||
        (port != kDnsPort && !IsForwardPort(port))) {
        MssgBuf::Release(buf, kOwner);
        return true;
    }
    const uint32_t dns_at = udp_at + kUdpHeader;
    if (length < dns_at + kHeaderLength) {
        TracePrintf(&m_trace, kTraceError, "%s Bad frame\n", "DNSServer::PushDown --");
        Count(kBadFrame);
        return false;
    }
    uint8_t* message = buf->Data() + dns_at;
    const uint32_t message_length = length - dns_at;
    SocketAddr source;
    if (!source.SetInet(LoadBe32(ip + 12), LoadBe16(data + udp_at))) {
        TracePrintf(&m_trace, kTraceError, "%s Fail to build client address\n",
                    "DNSServer::PushDown --");
        return false;
    }
    if (message[2] & kQrBit) {
        Count(kResponse);
        ProcessResponse(message, message_length, source, port);
    } else if (port == kDnsPort) {
        Count(kQuery);
        ProcessQuery(message, message_length, source);
    }
    MssgBuf::Release(buf, kOwner);
    return true;
}

void DNSServer::ProcessQuery(uint8_t* message, uint32_t length, const SocketAddr& client)
{
    Record question;
    if (LoadBe16(message + kQdcountOffset) == 0 ||
        ExtractRR(message + kHeaderLength, length - kHeaderLength, message, length, true,
                  &question) < 0) {
        Count(kBadQuery);
        return;
    }
    TracePrintf(&m_trace, kTraceInfo, "%s Query name: %s class: %d type: %d \n",
                "DNSServer::ProcessQuery --", question.name, question.cls, question.type);
    const uint16_t client_id = LoadBe16(message);

    DnsCacheNode key;
    key.m_Name = string(question.name);
    key.QType = question.type;
    key.QClass = question.cls;
    if (DnsCacheNode* cached = m_cache.Find(key)) {
        Count(kCacheHit);
        ++cached->m_hits;
        StoreBe16(cached->m_message.data(), client_id);
        SendPacket(client, cached->m_message.data(),
                   static_cast<uint32_t>(cached->m_message.size()));
        return;
    }
    // A question already on its way: this client waits for the same answer.
    for (DnsForwardNode& pending : m_forwards) {
        if (pending.QType != question.type || pending.QClass != question.cls ||
            strcmp(pending.m_Name.Text(), question.name) != 0)
            continue;
        if (pending.m_waiters.size() >= kMaxWaitersPerForward) {
            Count(kForwardDropped);
            return;
        }
        pending.m_waiters.push_back(DnsForwardNode::Waiter{client, client_id});
        return;
    }
    if (m_forwards.Count() >= ParamInt(kForwardQueueSize))
        DropOldestForward();
    if (m_upstreams.Count() == 0) {
        TracePrintf(&m_trace, kTraceError, "%s No upstream server\n", "DNSServer::ProcessQuery --");
        return;
    }
    uint16_t forward_id = 0;
    if (!DrawForwardId(&forward_id)) {
        TracePrintf(&m_trace, kTraceError, "%s No free forward id\n", "DNSServer::ProcessQuery --");
        Count(kForwardDropped);
        return;
    }
    StoreBe16(message, forward_id);
    DnsForwardNode node;
    node.m_Name = string(question.name);
    node.QType = question.type;
    node.QClass = question.cls;
    node.m_ID = forward_id;
    node.m_OrgID = client_id;
    node.m_ClientAddr = client;
    node.m_upstream = &m_upstreams.First()->Value();
    node.m_port = 0;
    node.m_asked_ms = NowMs();
    Dlist<DnsForwardNode>::Node* added = nullptr;
    if (!node.SetQuery(message, length) || !(added = m_forwards.AddTail(node))) {
        TracePrintf(&m_trace, kTraceError, "%s Fail to new\n", "DNSServer::ProcessQuery --");
        Count(kForwardDropped);
        return;
    }
    TracePrintf(&m_trace, kTraceError, "%s m_ClientAddr=%s src_addr=%s\n",
                "DNSServer::ProcessQuery --", added->Value().m_ClientAddr.ToString().Text(),
                client.ToString().Text());
    // Out now when a port is free; else it waits for one (SendWaitingForwards).
    StartForward(added->Value());
}

bool DNSServer::DrawForwardId(uint16_t* id) const
{
    uint16_t candidate = 0;
    RandomId(&candidate);
    // A taken id moves on to the next one, so a crowded queue still finds a free id.
    for (uint32_t tries = 0; tries <= 0xFFFF; ++tries, ++candidate) {
        bool taken = false;
        for (const DnsForwardNode& node : m_forwards)
            if (node.m_ID == candidate) {
                taken = true;
                break;
            }
        if (!taken) {
            *id = candidate;
            return true;
        }
    }
    return false;
}

void DNSServer::DropOldestForward()
{
    // The client with the most entries pays for a full queue, not whoever asked first; within
    // it the socket with the most entries.
    std::map<uint32_t, int> entries;
    std::map<uint64_t, int> socket_entries;
    uint32_t greediest = 0;
    int most = 0;
    for (const DnsForwardNode& node : m_forwards) {
        ++socket_entries[SocketKey(node.m_ClientAddr)];
        int n = ++entries[node.m_ClientAddr.GetInetAddress()];
        if (n > most) {
            most = n;
            greediest = node.m_ClientAddr.GetInetAddress();
        }
    }
    uint64_t socket = 0;
    int most_of_socket = 0;
    for (const auto& each : socket_entries)
        if (static_cast<uint32_t>(each.first >> 16) == greediest && each.second > most_of_socket) {
            most_of_socket = each.second;
            socket = each.first;
        }
    // The list is in arrival order: the socket's first entry is its oldest. One still waiting
    // for a port goes before one already sent, so that a flood does not turn every query
    // into another forward upstream.
    Dlist<DnsForwardNode>::Node* victim = nullptr;
    for (Dlist<DnsForwardNode>::Node* node = m_forwards.First(); node;
         node = m_forwards.Next(node)) {
        if (SocketKey(node->Value().m_ClientAddr) != socket)
            continue;
        if (!victim)
            victim = node;
        if (node->Value().m_port == 0) {
            victim = node;
            break;
        }
    }
    if (victim) {
        Count(kForwardDropped, 1 + victim->Value().m_waiters.size());
        RemoveForward(victim);
    }
}

void DNSServer::ProcessResponse(uint8_t* message, uint32_t length, const SocketAddr& source,
                                uint16_t port)
{
    Record question;
    if (LoadBe16(message + kQdcountOffset) == 0 || length <= kMinResponse ||
        ExtractRR(message + kHeaderLength, length - kHeaderLength, message, length, true,
                  &question) < 0) {
        Count(kBadResponse);
        return;
    }
    Dlist<DnsForwardNode>::Node* node = SearchForwardNode(question, LoadBe16(message), source, port);
    if (!node) {
        TracePrintf(&m_trace, kTraceError, "%s Can not find forward node\n",
                    "DNSServer::SearchForwardNode --");
        return;
    }
    DnsCacheNode key;
    key.m_Name = string(question.name);
    key.QType = question.type;
    key.QClass = question.cls;
    if (!m_cache.Find(key)) {
        TracePrintf(&m_trace, kTraceError, "%s AddCacheNode name: %s class: %d type: %d \n",
                    "DNSServer::ProcessResponse --", question.name, question.cls, question.type);
        AddCacheNode(node->Value(), message, length);
    }
    StoreBe16(message, node->Value().m_OrgID);
    const SocketAddr client = node->Value().m_ClientAddr;
    const std::vector<DnsForwardNode::Waiter> waiters = node->Value().m_waiters;
    SendPacket(client, message, length);
    for (const DnsForwardNode::Waiter& waiter : waiters) {
        StoreBe16(message, waiter.id);
        SendPacket(waiter.client, message, length);
    }
    RemoveForward(node);
}

Dlist<DnsForwardNode>::Node* DNSServer::SearchForwardNode(const Record& question, uint16_t id,
                                                          const SocketAddr& source, uint16_t port)
{
    uint32_t source_address = 0;
    uint16_t source_port = 0;
    if (!source.GetInet(&source_address, &source_port) || source_port != kDnsPort)
        return nullptr;
    for (Dlist<DnsForwardNode>::Node* node = m_forwards.First(); node;
         node = m_forwards.Next(node)) {
        const DnsForwardNode& f = node->Value();
        const bool from_its_server =
            f.m_upstream && f.m_upstream->GetInetAddress() == source_address;
        if (from_its_server && f.m_port == port && f.QType == question.type && f.QClass == question.cls &&
            f.m_ID == id && strcmp(f.m_Name.Text(), question.name) == 0)
            return node;
        TracePrintf(&m_trace, kTraceWalk,
                    "%s QType=%d qtype=%d QClass=%d qclass=%d m_Name(%p)=%s name(%p)=%s "
                    "m_ID=%d id=%d m_OrgID=%d\n",
                    "DNSServer::SearchForwardNode --", f.QType, question.type, f.QClass,
                    question.cls, static_cast<const void*>(f.m_Name.Text()), f.m_Name.Text(),
                    static_cast<const void*>(question.name), question.name, f.m_ID, id, f.m_OrgID);
    }
    return nullptr;
}

void DNSServer::AddCacheNode(const DnsForwardNode& forward, const uint8_t* message, uint32_t length)
{
    if (m_cache.Count() >= ParamInt(kCacheSize)) {
        Count(kCacheFull);
        EvictCacheNode();
    }
    DnsCacheNode node;
    node.m_Name = forward.m_Name;
    node.QType = forward.QType;
    node.QClass = forward.QClass;
    node.m_message.assign(message, message + length);
    long ttl = ComputeTTL(message, length);
    if (ttl > ParamInt(kCacheTtlMax))
        ttl = ParamInt(kCacheTtlMax);
    else if (ttl <= ParamInt(kCacheTtlMin))
        ttl = ParamInt(kCacheTtlMin);
    node.m_ttl = ttl < 0 ? 0 : static_cast<uint32_t>(ttl);
    node.m_added_ms = NowMs();
    if (!m_cache.Insert(node))
        TracePrintf(&m_trace, kTraceError, "%s Failed to new\n", "DNSServer::AddCacheNode --");
}

uint32_t DNSServer::ComputeTTL(const uint8_t* message, uint32_t length)
{
    const uint8_t rcode = message[3] & kRcodeMask;
    if (rcode == kRcodeNameError)
        return kNameErrorTtl;
    if (rcode != kRcodeOk || LoadBe16(message + kQdcountOffset) != 1)
        return 0;
    const long max = ParamInt(kCacheTtlMax);
    uint32_t ttl = max < 0 ? 0 : static_cast<uint32_t>(max);
    Record record;
    uint32_t at = kHeaderLength;
    int used = ExtractRR(message + at, length - at, message, length, true, &record);
    if (used < 0)
        return 0;
    at += static_cast<uint32_t>(used);
    const uint16_t answers = LoadBe16(message + kAncountOffset);
    for (uint16_t i = 0; i < answers; ++i) {
        used = ExtractRR(message + at, length - at, message, length, false, &record);
        if (used < 0)
            return 0;
        at += static_cast<uint32_t>(used);
        if (record.ttl < ttl)
            ttl = record.ttl;
    }
    return ttl;
}

void DNSServer::EvictCacheNode()
{
    const DnsCacheNode* candidate = nullptr;
    for (int b = 0; b < kCacheBuckets; ++b)
        for (const DnsCacheNode& node : m_cache.Bucket(b))
            if (!candidate ||
                (node.m_added_ms < candidate->m_added_ms && node.m_hits <= candidate->m_hits))
                candidate = &node;
    if (candidate) {
        const DnsCacheNode key = *candidate;
        m_cache.Remove(key);
    }
}

void DNSServer::ExpireCache()
{
    const uint64_t now = NowMs();
    for (int b = 0; b < kCacheBuckets; ++b) {
        const Dlist<DnsCacheNode>& bucket = m_cache.Bucket(b);
        for (Dlist<DnsCacheNode>::Node* node = bucket.First(); node;) {
            Dlist<DnsCacheNode>::Node* next = bucket.Next(node);
            const DnsCacheNode& entry = node->Value();
            if (entry.m_added_ms + entry.m_ttl * 1000ull <= now) {
                TracePrintf(&m_trace, kTraceInfo, "Remove Cache name: %s class: %d type: %d \r\n",
                            entry.m_Name.Text(), entry.QClass, entry.QType);
                const DnsCacheNode key = entry;
                m_cache.Remove(key);
            }
            node = next;
        }
    }
}

void DNSServer::RetryForwards()
{
    const uint64_t now = NowMs();
    const long timeout = ParamInt(kForwardTimeout);
    for (Dlist<DnsForwardNode>::Node* node = m_forwards.First(); node;) {
        Dlist<DnsForwardNode>::Node* next = m_forwards.Next(node);
        DnsForwardNode& f = node->Value();
        if (f.m_port == 0) {  // not sent yet: its time runs from the send
            if (timeout >= 0 && now >= f.m_asked_ms &&
                now - f.m_asked_ms >= static_cast<uint64_t>(timeout) * kMaxWaitForwardTimeouts) {
                // Waited too long for a port: its asker has asked again or given up.
                Count(kForwardDropped, 1 + f.m_waiters.size());
                m_forwards.Remove(node);
            }
            node = next;
            continue;
        }
        const uint64_t sent = static_cast<uint64_t>(f.m_forwarded.tv_sec) * 1000 +
                              static_cast<uint64_t>(f.m_forwarded.tv_usec) / 1000;
        // A forward sent during this pass (a port freed above) is later than now: not due.
        if (timeout < 0 || (now >= sent && now - sent >= static_cast<uint64_t>(timeout))) {
            Dlist<SocketAddr>::Node* server = m_upstreams.First();
            while (server && &server->Value() != f.m_upstream)
                server = m_upstreams.Next(server);
            Dlist<SocketAddr>::Node* following = server ? m_upstreams.Next(server) : nullptr;
            if (following) {
                f.m_upstream = &following->Value();
                TracePrintf(&m_trace, kTraceInfo, "try next server: %s\n",
                            f.m_upstream->ToString().Text());
                f.m_forwarded.tv_sec = static_cast<time_t>(now / 1000);
                f.m_forwarded.tv_usec = static_cast<suseconds_t>(now % 1000 * 1000);
                SendPacket(*f.m_upstream, f.GetQuery(), f.GetQueryLength(), f.m_port);
            } else {
                TracePrintf(&m_trace, kTraceInfo, "remove forward node\n");
                Count(kForwardTimedOut, 1 + node->Value().m_waiters.size());
                RemoveForward(node);
            }
        }
        node = next;
    }
    // Ports freed elsewhere (another VLAN's server, or a draw that failed before) are not
    // announced here: a waiting query takes one on the next tick.
    SendWaitingForwards();
}

int DNSServer::ExtractRR(const uint8_t* start, uint32_t remaining, const uint8_t* message,
                         uint32_t message_length, bool question, Record* out)
{
    static const char kWhere[] = "DNSServer::ExtractRR --";
    char* name = out->name;
    uint32_t name_length = 0;
    const uint8_t* at = start;
    uint32_t left = remaining;  // bytes from at to the message end
    int pointers = 0;
    int counted = -1;  // bytes up to and including the first pointer, once one is met
    for (;;) {
        if (left < 1) {
            TracePrintf(&m_trace, kTraceError, "%s Len too small\n", kWhere);
            return -1;
        }
        const uint8_t label = *at;
        if ((label & 0xC0) == 0xC0) {
            if (pointers >= kMaxPointers) {
                TracePrintf(&m_trace, kTraceError, "%s Max nested level reached\n", kWhere);
                return -1;
            }
            if (left < 2) {
                TracePrintf(&m_trace, kTraceError, "%s Label too short\n", kWhere);
                return -1;
            }
            const uint32_t offset = LoadBe16(at) & 0x3FFF;
            if (offset < kHeaderLength) {
                TracePrintf(&m_trace, kTraceError, "%s Pointer inside header\n", kWhere);
                return -1;
            }
            if (offset >= message_length) {
                TracePrintf(&m_trace, kTraceError, "%s Format error\n", kWhere);
                return -1;
            }
            if (counted < 0)
                counted = static_cast<int>(at - start) + 2;
            ++pointers;
            at = message + offset;
            left = message_length - offset;
            continue;
        }
        if (label & 0xC0) {
            TracePrintf(&m_trace, kTraceError, "%s Reserved format error\n", kWhere);
            return -1;
        }
        if (label == 0) {
            if (counted < 0)
                counted = static_cast<int>(at - start) + 1;
            break;
        }
        if (left < label + 2u) {
            TracePrintf(&m_trace, kTraceError, "%s Len too small\n", kWhere);
            return -1;
        }
        if (name_length + label + 1u > kMaxNameLength) {
            TracePrintf(&m_trace, kTraceError, "%s Name too long\n", kWhere);
            return -1;
        }
        memcpy(name + name_length, at + 1, label);
        name_length += label;
        name[name_length++] = '.';
        at += label + 1;
        left -= label + 1u;
    }
    if (name_length == 0)
        name[name_length++] = '.';
    name[name_length] = '\0';

    const uint32_t fixed = question ? 4 : 10;
    if (remaining < static_cast<uint32_t>(counted) + fixed) {
        TracePrintf(&m_trace, kTraceError, "%s Len too small\n", kWhere);
        return -1;
    }
    const uint8_t* fields = start + counted;
    const uint16_t type = LoadBe16(fields);
    const uint16_t cls = LoadBe16(fields + 2);
    if (type == kTypeAny || cls != kClassInternet) {
        TracePrintf(&m_trace, kTraceError, "%s bad class(%d) or type(%d)\n", kWhere, cls, type);
        return -1;
    }
    out->type = type;
    out->cls = cls;
    out->text[0] = '\0';
    out->address = IpAddr();
    if (question)
        return counted + 4;

    const uint32_t data_length = LoadBe16(fields + 8);
    if (remaining - counted - fixed < data_length) {
        TracePrintf(&m_trace, kTraceError, "%s Len too small\n", kWhere);
        return -1;
    }
    out->ttl = LoadBe32(fields + 4);
    const uint8_t* data = fields + 10;
    if (type == kTypeA && data_length >= 4)
        out->address = IpAddr(LoadBe32(data));
    if (type == kTypePtr && data_length > 0) {
        TracePrintf(&m_trace, kTracePtr, "Answer on DNS PTR has size of %d\n",
                    static_cast<int>(data_length));
        uint32_t i = 0;
        for (; i < data_length && i < kTextLength - 1 && data[i] != 0; ++i)
            out->text[i] = isalnum(data[i]) ? static_cast<char>(data[i]) : '.';
        out->text[i] = '\0';
    }
    return counted + static_cast<int>(fixed + data_length);
}

bool DNSServer::SendPacket(const SocketAddr& destination, const uint8_t* data, uint32_t length,
                           uint16_t source_port)
{
    static const char kWhere[] = "DNSServer::SendPacket --";
    uint32_t address = 0;
    uint16_t port = 0;
    if (!destination.GetInet(&address, &port)) {
        TracePrintf(&m_trace, kTraceError, "%s Fail to extract dest address\n", kWhere);
        return false;
    }
    if (length > kMaxMessage) {
        TracePrintf(&m_trace, kTraceError, "%s Message too long (%u)\n", kWhere, length);
        return false;
    }
    MssgBuf* buf = MssgBuf::Allocate(kSendOwner, MssgBuf::kDefaultHeadroom);
    if (!buf) {
        TracePrintf(&m_trace, kTraceError, "%s Fail to allocate MssgBuf\n", kWhere);
        return false;
    }
    const uint32_t total = MssgBuf::kLinkPrefix + kIpHeader + kUdpHeader + length;
    uint8_t* p = buf->AddTrailer(total);
    if (!p) {
        TracePrintf(&m_trace, kTraceError, "%s Fail to allocate MssgBuf\n", kWhere);
        MssgBuf::Release(buf, kSendOwner);
        return false;
    }
    StoreBe16(p, m_vlan_id & 0x0FFF);
    StoreBe16(p + 2, kEthertypeIpv4);
    uint8_t* ip = p + MssgBuf::kLinkPrefix;
    memset(ip, 0, kIpHeader + kUdpHeader);
    ip[0] = 0x45;
    StoreBe16(ip + 2, static_cast<uint16_t>(length + kIpHeader + kUdpHeader));
    StoreBe16(ip + 4, ++g_ip_identification);
    ip[8] = kIpTtl;
    ip[9] = kIpProtocolUdp;
    StoreBe32(ip + 12, m_own_address.Value());
    StoreBe32(ip + 16, address);
    uint8_t* udp = ip + kIpHeader;
    StoreBe16(udp, source_port);
    StoreBe16(udp + 2, port);
    StoreBe16(udp + 4, static_cast<uint16_t>(length + kUdpHeader));
    memcpy(udp + kUdpHeader, data, length);
    SetIpv4HeaderChecksum(ip);
    SetUdpChecksum(ip);
    if (!m_upper || !m_upper->PushUp(buf)) {
        TracePrintf(&m_trace, kTraceError, "%s Fail to send packet!!\n", kWhere);
        MssgBuf::Release(buf, kSendOwner);
        return false;
    }
    return true;
}

void DNSServer::FlushCache()
{
    m_cache.Clear();
}

const DnsCacheNode* DNSServer::FindCache(const char* name, uint16_t type, uint16_t cls) const
{
    DnsCacheNode key;
    key.m_Name = string(name);
    key.QType = type;
    key.QClass = cls;
    return m_cache.Find(key);
}

void DNSServer::PrintCache(Writable* out)
{
    const uint64_t now = NowMs();
    out->Printf("DNS Cache List\n");
    for (int b = 0; b < kCacheBuckets; ++b)
        for (const DnsCacheNode& node : m_cache.Bucket(b)) {
            const int64_t left_ms = static_cast<int64_t>(node.m_added_ms + node.m_ttl * 1000ull) -
                                    static_cast<int64_t>(now);
            out->Printf("\nName:\t%s\nTTL:\t%d\n", node.m_Name.Text(),
                        static_cast<int>(left_ms / 1000));
            out->Printf("Answer: ");
            const uint8_t* message = node.m_message.data();
            const uint32_t length = static_cast<uint32_t>(node.m_message.size());
            Record record;
            uint32_t at = kHeaderLength;
            int used = ExtractRR(message + at, length - at, message, length, true, &record);
            const uint16_t answers = LoadBe16(message + kAncountOffset);
            for (uint16_t i = 0; used >= 0 && i < answers; ++i) {
                at += static_cast<uint32_t>(used);
                used = ExtractRR(message + at, length - at, message, length, false, &record);
                if (used < 0)
                    break;
                if (record.type == kTypePtr && record.text[0])
                    out->Printf("%s ", record.text + 1);
                else if (record.type == kTypeA && record.address.Value() != 0)
                    out->Printf("%s ", record.address.ToString().Text());
            }
            out->Printf("\n");
        }
}

}  // namespace Corvane
