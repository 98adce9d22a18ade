// The NAT layer: session table, port pool, the two translation paths and the console.
#include "net/NATLayer.h"

#include <cstring>
#include <new>

#include "console/Command.h"
#include "console/Manager.h"
#include "console/Session.h"
#include "messages/MssgBuf.h"
#include "net/NATInterface.h"
#include "net/core/VLANInterface.h"
#include "runtime/ByteOrder.h"
#include "runtime/PacketHeader.h"
#include "runtime/Tick.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace NAT {

namespace {

// Packets going down get the VLAN's NAT address and a pool port in place of the inside host's, and
// packets coming up are mapped back through the session that matches, or through a port-forwarding
// rule that opens one. Sessions sit in one linked list, while the port bitmap and the trace switch
// are shared at file scope. A periodic sweep removes sessions whose time has run out, which also
// gives their ports back. Until the first Reload creates the table, both paths pass traffic
// untranslated.
const char kOwner[] = "nat";
constexpr uint32_t kSweepMs = 1000;
constexpr uint8_t kIcmp = 1;
constexpr uint8_t kIgmp = 2;
constexpr uint8_t kTcp = 6;
constexpr uint8_t kUdp = 17;
constexpr uint16_t kDnsPort = 53;
constexpr uint8_t kTcpFin = 0x01;
constexpr uint8_t kTcpRst = 0x04;
constexpr uint16_t kFragmentBits = 0x3FFF;
constexpr uint16_t kVlanMask = 0x0FFF;
constexpr uint32_t kTcpFlagsByte = 13;
constexpr uint32_t kUdpHeader = 8;

const ParamDefinition kParams[] = {
    {"reserved", ParamValue::Integer(0)},
};
const ParamDefinition kStats[Layer::kStatCount] = {
    {"sessions", ParamValue::Integer(0)},
    {"dropped", ParamValue::Integer(0)},
};

uint32_t g_pool[kPoolWords];  // a set bit is a free port
bool g_trace = false;

void ResetPool()
{
    for (uint32_t& word : g_pool)
        word = 0xFFFFFFFFu;
}

// Claims the port of a bit, or returns false when it is taken. Bit 37 is bit 5 of word 1.
bool TakeBit(unsigned bit)
{
    uint32_t mask = 1u << (bit % 32);
    if (!(g_pool[bit / 32] & mask))
        return false;
    g_pool[bit / 32] &= ~mask;
    return true;
}

// A pool port becomes free again; other ports are ignored.
void ReturnPort(uint16_t port)
{
    if (port >= kFirstPort && port < kFirstPort + kPortCount) {
        unsigned bit = port - kFirstPort;
        g_pool[bit / 32] |= 1u << (bit % 32);
    }
}

// "params set|reset" and "stats reset" change the layer: admin only (the usage text else).
int Handler(void* context, Console::Session* session, int argc, char** argv)
{
    // The length test guards argv[2]; a bare "stats" or "params" only reads and is open to every
    // level.
    bool table = argc > 2 && (strcmp(argv[1], "params") == 0 || strcmp(argv[1], "stats") == 0);
    bool changes = table && (strcmp(argv[2], "set") == 0 || strcmp(argv[2], "reset") == 0);
    if (changes && !Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel()))
        argc = 1;
    static_cast<Layer*>(context)->Command(session, argc - 1, argv + 1);
    return 0;
}

}  // namespace

uint32_t Session::Remaining(uint32_t now) const
{
    // Unsigned subtraction stays right when the tick wraps: last activity 0xFFFFFFFB and now 5
    // give 10 ms elapsed.
    uint32_t elapsed = now - last_activity;
    return elapsed >= current_timeout ? 0 : current_timeout - elapsed;
}

SessionTable::SessionTable()
{
    m_head.vlan_id = 1;
    // The head is a sentinel in a circular list, pointing at itself when empty, so Create and Free
    // can relink neighbours without null checks.
    m_head.prev = m_head.next = &m_head;
    // The pool is shared at file scope, so building a table marks every port free, whatever was
    // taken before.
    ResetPool();
}

SessionTable::~SessionTable()
{
    Session* s = m_head.next;
    while (s != &m_head) {
        Session* next = s->next;
        delete s;
        s = next;
    }
}

// VLAN and protocol must match; a null address pointer leaves out that address together with its
// port. PushDown searches by inside and remote, PushUp by outside and remote. With refresh false,
// a search does not extend the session's life.
Session* SessionTable::Find(uint16_t vlan_id, const IpAddr* inside, uint16_t inside_port,
                            const IpAddr* outside, uint16_t outside_port, const IpAddr* remote,
                            uint16_t remote_port, uint16_t protocol, bool refresh)
{
    // A linear walk, newest session first, because Create inserts behind the head; when several
    // match, the newest wins.
    for (Session* s = m_head.next; s != &m_head; s = s->next) {
        if (s->vlan_id != vlan_id || s->protocol != protocol)
            continue;
        if (inside && (s->inside_addr != *inside || s->inside_port != inside_port))
            continue;
        if (outside && (s->outside_addr != *outside || s->outside_port != outside_port))
            continue;
        if (remote && (s->remote_addr != *remote || s->remote_port != remote_port))
            continue;
        if (refresh)
            s->last_activity = GetTick();
        return s;
    }
    return nullptr;
}

// Copies the addresses, ports and key from fields, then sets activity, time-outs and links itself,
// so whatever fields held in those is ignored. The table owns the result until Free.
Session* SessionTable::Create(const Session& fields, uint32_t idle_ms, uint32_t close_ms)
{
    Session* s = new (std::nothrow) Session(fields);
    if (!s)
        return nullptr;
    s->last_activity = GetTick();
    s->current_timeout = s->idle_timeout = idle_ms;
    s->close_timeout = close_ms;
    s->prev = &m_head;
    s->next = m_head.next;
    m_head.next->prev = s;
    m_head.next = s;
    return s;
}

// Gives the port back before deleting, since the number is read from the session. The pointer is
// dead afterwards; callers go through Layer::Remove so that the count stays right.
void SessionTable::Free(Session* session)
{
    ReturnPort(session->outside_port);
    session->prev->next = session->next;
    session->next->prev = session->prev;
    delete session;
}

bool PortIsFree(uint16_t port)
{
    // A port outside the pool is reported as not free, so false does not mean that a session holds
    // it.
    if (port < kFirstPort || port >= kFirstPort + kPortCount)
        return false;
    unsigned bit = port - kFirstPort;
    return g_pool[bit / 32] & (1u << (bit % 32));
}

uint32_t PoolWord(unsigned index)
{
    return index < kPoolWords ? g_pool[index] : 0;
}

uint8_t PortHint(IpAddr inside, IpAddr remote, uint16_t inside_port, uint16_t remote_port)
{
    // Folds the XOR of both addresses and ports into one byte: a word of 0x12345678 gives 0x12 ^
    // 0x34 ^ 0x56 ^ 0x78 = 0x08. The same flow gives the same hint, so it tends to get the same
    // port again while that is free.
    uint32_t word = inside.Value() ^ remote.Value() ^ inside_port ^ remote_port;
    return uint8_t((word >> 24) ^ (word >> 16) ^ (word >> 8) ^ word);
}

// The hashed port when it is free (the common case: one bit test), else the lowest free one.
uint16_t AllocatePort(IpAddr inside, IpAddr remote, uint16_t inside_port, uint16_t remote_port)
{
    uint8_t hint = PortHint(inside, remote, inside_port, remote_port);
    // A hint of 0 skips the fast path; bit 0 can still be handed out by the scan below.
    if (hint != 0 && TakeBit(hint))
        return uint16_t(kFirstPort + hint);
    for (unsigned w = 0; w < kPoolWords; ++w) {
        // An empty word must be skipped, because __builtin_ctz is undefined for 0. For 0xFFFFFFF8
        // it gives 3, the lowest free bit.
        if (!g_pool[w])
            continue;
        unsigned bit = w * 32 + unsigned(__builtin_ctz(g_pool[w]));
        TakeBit(bit);
        return uint16_t(kFirstPort + bit);
    }
    // Pool exhausted. PushDown reads 0 as failure and drops the packet.
    return 0;
}

// The session key of a packet: TCP and UDP, and each protocol without ports but ICMP and
// IGMP, by its number; ICMP and IGMP share 0.
uint16_t SessionKey(uint8_t protocol, bool has_ports)
{
    if (has_ports)
        return protocol;
    // Sharing 0 keeps both protocols out of the one-inside-host test in PushDown, which looks at
    // keys above kIgmp.
    return protocol == kIcmp || protocol == kIgmp ? 0 : protocol;
}

// What a packet that passed Parse holds.
struct Layer::Fields {
    // Not filled by Parse; PushDown stores it after a successful parse.
    uint16_t vlan_id;
    uint8_t* ip;
    uint8_t* transport;  // TCP or UDP header, else null
    uint8_t protocol;
    bool fragment;
    IpAddr source;
    IpAddr destination;
    uint16_t source_port;
    uint16_t dest_port;
};

Layer::Layer(VLAN::Interface* addresses, Interface* settings, Rules* rules)
    : Protocol(string(kOwner, false)), Timer::Periodic(kOwner),
      m_params(1, m_param_values, kParams), m_stats(kStatCount, m_stat_values, kStats),
      m_addresses(addresses), m_settings(settings), m_rules(rules)
{
    m_params.Reset();
    m_stats.Reset();
    m_command =
        Console::AddCommand(Console::kMaskAnyLevel, Handler, this, "nat", "NAT Control", false);
}

// The command leaves the tree with the layer, so that no line reaches a dead layer.
Layer::~Layer()
{
    delete m_command;
    delete m_table;
}

bool Layer::Tracing()
{
    return g_trace;
}

bool Layer::Reload(const Group*)
{
    // Created once: a later reload keeps the table, and with it the running sessions and their
    // ports.
    if (!m_table)
        m_table = new SessionTable;
    return Start(kSweepMs);
}

// Checks that the buffer holds the prefix, a version-4 header of 5 words or more, its total
// length, and for TCP and UDP the ports (and TCP's flags, UDP's 8 bytes) inside that length.
// A fragment needs only the IPv4 header: it is dropped without its ports being read.
bool Layer::Parse(MssgBuf* buf, Fields* f) const
{
    uint32_t length = buf->m_length;
    if (length < MssgBuf::kLinkPrefix + 20)
        return false;
    uint8_t* ip = buf->Data() + MssgBuf::kLinkPrefix;
    uint32_t ihl = uint32_t(ip[0] & 0x0F) * 4;
    uint32_t total = LoadBe16(ip + 2);
    // Rejects a total length beyond the buffer, since later steps trust that field. A total
    // shorter than the buffer is accepted, as trailing bytes may follow the packet.
    if ((ip[0] >> 4) != 4 || ihl < 20 || total < ihl || total > length - MssgBuf::kLinkPrefix)
        return false;
    f->ip = ip;
    f->protocol = ip[9];
    f->fragment = (LoadBe16(ip + 6) & kFragmentBits) != 0;
    f->source = IpAddr(ip + 12);
    f->destination = IpAddr(ip + 16);
    // A null transport marks a packet whose ports were not read, and both ports are then 0.
    // SessionKey relies on this.
    f->transport = nullptr;
    f->source_port = f->dest_port = 0;
    if (f->fragment || (f->protocol != kTcp && f->protocol != kUdp))
        return true;
    uint32_t need = f->protocol == kTcp ? kTcpFlagsByte + 1 : kUdpHeader;
    if (total - ihl < need)
        return false;
    f->transport = ip + ihl;
    f->source_port = LoadBe16(f->transport);
    f->dest_port = LoadBe16(f->transport + 2);
    return true;
}

// Returns true because the buffer is gone; a caller that saw false would still think it owned it.
bool Layer::Drop(MssgBuf* buf)
{
    m_stats.Increment(kDropped);
    MssgBuf::Release(buf, kOwner);
    return true;
}

// For packets this layer answers for: a refusal by the lower layer releases the buffer here
// instead of handing back one that may already be rewritten.
bool Layer::PassDownOwn(MssgBuf* buf)
{
    if (!Protocol::PushDown(buf))
        MssgBuf::Release(buf, kOwner);
    return true;
}

bool Layer::PassUpOwn(MssgBuf* buf)
{
    if (!Protocol::PushUp(buf))
        MssgBuf::Release(buf, kOwner);
    return true;
}

void Layer::Added()
{
    ++m_session_count;
    // The statistic is rewritten from m_session_count at each change, so "stats reset" clears only
    // the displayed number until the next session comes or goes.
    m_stat_values[kSessions] = ParamValue::Integer(long(m_session_count));
}

// A session with the VLAN's time-outs, counted; null when memory runs out.
Session* Layer::NewSession(uint16_t vlan, IpAddr inside, uint16_t inside_port, IpAddr outside,
                           uint16_t outside_port, IpAddr remote, uint16_t remote_port, uint16_t key)
{
    Session fields;
    fields.vlan_id = vlan;
    fields.inside_addr = inside;
    fields.inside_port = inside_port;
    fields.outside_addr = outside;
    fields.outside_port = outside_port;
    fields.remote_addr = remote;
    fields.remote_port = remote_port;
    fields.protocol = key;
    // The time-outs are copied into the session, so a later change of the VLAN's settings reaches
    // new sessions only.
    Session* s = m_table->Create(fields, m_settings->GetIdleTimeout(vlan),
                                 m_settings->GetCloseTimeout(vlan));
    if (s)
        Added();
    return s;
}

void Layer::Remove(Session* session)
{
    m_table->Free(session);
    --m_session_count;
    m_stat_values[kSessions] = ParamValue::Integer(long(m_session_count));
}

// Finds or creates the session of an outbound packet, then rewrites the source. Packets that
// cannot be parsed or mapped are dropped rather than sent with an inside address.
bool Layer::PushDown(MssgBuf* buf)
{
    if (g_trace)
        Console::Print("NATLayer::PushDown(%u)\r\n", unsigned(buf->m_length));
    if (buf->m_length < MssgBuf::kLinkPrefix)
        return Drop(buf);
    // The low 12 bits of the tag are the VLAN id: 0x6005 gives VLAN 5.
    uint16_t vlan = LoadBe16(buf->Data()) & kVlanMask;
    if (!m_settings->IsEnabled(vlan) || !m_table)
        return PassDownOwn(buf);
    Fields f;
    if (!Parse(buf, &f))
        return Drop(buf);
    f.vlan_id = vlan;
    IpAddr nat = m_addresses->GetAddress(vlan);
    // Tested before the fragment check, so the unit's own fragments still go out. The buffer is
    // untouched here, and a refusal hands it back to the caller.
    if (f.source == nat)
        return Protocol::PushDown(buf);  // the unit's own traffic
    if (f.fragment)
        return Drop(buf);
    uint16_t key = SessionKey(f.protocol, f.transport != nullptr);
    uint16_t inside_port = f.source_port;
    uint16_t remote_port = f.dest_port;
    // A hit also refreshes the session's activity. For protocols without ports both ports are 0,
    // so the two addresses and the key identify the flow.
    Session* s =
        m_table->Find(vlan, &f.source, inside_port, nullptr, 0, &f.destination, remote_port, key);
    if (!s) {
        // A protocol without ports maps the far host back to one inside host only: while
        // another inside host holds the mapping, the packet cannot be translated. Only that
        // host's own packets and their replies keep its mapping alive.
        if (key > kIgmp && !f.transport &&
            m_table->Find(vlan, nullptr, 0, nullptr, 0, &f.destination, 0, key, false))
            return Drop(buf);
        uint16_t outside_port = 0;
        // Without ports there is nothing to translate, so no pool port is used and outside_port
        // stays 0.
        if (inside_port || remote_port) {
            outside_port = AllocatePort(f.source, f.destination, inside_port, remote_port);
            if (!outside_port)
                return Drop(buf);  // an untranslated LAN address could never be answered
        }
        s = NewSession(vlan, f.source, inside_port, nat, outside_port, f.destination, remote_port,
                       key);
        if (!s) {
            // No session owns the port yet, so Free would not return it; without this line it
            // would stay taken.
            ReturnPort(outside_port);
            return Drop(buf);
        }
    }
    switch (f.protocol) {
    case kIcmp:
    case kIgmp:
        // Only the IPv4 header checksum needs renewing, as the ICMP and IGMP checksums do not
        // cover the IP addresses.
        s->outside_addr.CopyTo(f.ip + 12);
        SetIpv4HeaderChecksum(f.ip);
        s->MarkClosing();
        break;
    case kTcp:
    case kUdp:
        s->outside_addr.CopyTo(f.ip + 12);
        SetIpv4HeaderChecksum(f.ip);
        // The address and port must be in place before the transport checksum is set, since it
        // covers the ports and, through the pseudo-header, the addresses.
        StoreBe16(f.transport, s->outside_port);
        if (f.protocol == kTcp) {
            SetTcpChecksum(f.ip);
            if (f.transport[kTcpFlagsByte] & (kTcpFin | kTcpRst))
                s->MarkClosing();
        } else {
            SetUdpChecksum(f.ip);
            // A DNS exchange is normally one query and one answer, so its session is marked as
            // closing from the query on.
            if (f.dest_port == kDnsPort)
                s->MarkClosing();
        }
        break;
    default:
        // ESP, GRE and the other protocols without ports: the source address only; the
        // mapping lives while the flow does (each packet refreshes it).
        s->outside_addr.CopyTo(f.ip + 12);
        SetIpv4HeaderChecksum(f.ip);
        break;
    }
    return PassDownOwn(buf);
}

// Mirror of PushDown: matches on the NAT address and port plus the far host, then rewrites the
// destination. A packet with no session and no rule goes up unchanged, which lets the unit receive
// traffic meant for itself.
bool Layer::PushUp(MssgBuf* buf)
{
    if (g_trace)
        Console::Print("NATLayer::PushUp(%u)\r\n", unsigned(buf->m_length));
    if (buf->m_length < MssgBuf::kLinkPrefix)
        return Drop(buf);
    uint16_t vlan = LoadBe16(buf->Data()) & kVlanMask;
    if (!m_settings->IsEnabled(vlan) || !m_table)
        return PassUpOwn(buf);
    Fields f;
    if (!Parse(buf, &f))
        return Drop(buf);
    IpAddr nat = m_addresses->GetAddress(vlan);
    // Not addressed to the NAT address, so nothing is translated; a refusal returns the untouched
    // buffer to the caller.
    if (f.destination != nat)
        return Protocol::PushUp(buf);
    if (f.fragment)
        return Drop(buf);
    uint16_t key = SessionKey(f.protocol, f.transport != nullptr);
    uint16_t remote_port = f.source_port;
    uint16_t nat_port = f.dest_port;
    Session* s =
        m_table->Find(vlan, nullptr, 0, &f.destination, nat_port, &f.source, remote_port, key);
    if (!s) {
        uint16_t count = m_rules ? m_rules->Count() : 0;
        const Rule* rule = nullptr;
        // The first matching rule wins, so the order of the list matters. A rule for ports 8000 to
        // 8010 takes 8005 but not 8011. Null entries are skipped.
        for (uint16_t i = 0; i < count && !rule; ++i) {
            const Rule* r = m_rules->GetRule(i);
            if (r && r->GetVlanId() == vlan && r->GetFirstPort() <= nat_port &&
                r->GetLastPort() >= nat_port && (r->GetProtocol() == 0 || r->GetProtocol() == key))
                rule = r;
        }
        if (!rule)
            return PassUpOwn(buf);
        // The port is kept on both sides: traffic to 8005 reaches the inside host on 8005. The
        // session also serves the replies, which PushDown finds by inside and remote and sends
        // from the same port.
        s = NewSession(vlan, rule->GetDestination(), nat_port, nat, nat_port, f.source, remote_port,
                       key);
        if (!s)
            return PassUpOwn(buf);
    }
    switch (f.protocol) {
    case kIcmp:
        s->inside_addr.CopyTo(f.ip + 16);
        SetIpv4HeaderChecksum(f.ip);
        // Deletes s, so the inside address must be copied first. A further reply finds no session
        // until another request goes out.
        Remove(s);  // one reply per request
        break;
    case kTcp:
    case kUdp:
        s->inside_addr.CopyTo(f.ip + 16);
        SetIpv4HeaderChecksum(f.ip);
        // Offset 2 is the destination port, the counterpart of the source port that PushDown
        // rewrites.
        StoreBe16(f.transport + 2, s->inside_port);
        if (f.protocol == kTcp) {
            SetTcpChecksum(f.ip);
            if (f.transport[kTcpFlagsByte] & (kTcpFin | kTcpRst))
                s->MarkClosing();
        } else {
            SetUdpChecksum(f.ip);
            if (f.source_port == kDnsPort)
                s->MarkClosing();
        }
        break;
    case kIgmp:
        // The destination address stays as it was; the packet only ends the session and goes on
        // up.
        Remove(s);
        break;
    default:
        s->inside_addr.CopyTo(f.ip + 16);
        SetIpv4HeaderChecksum(f.ip);
        break;
    }
    return PassUpOwn(buf);
}

void Layer::OnTimeout(uint32_t now)
{
    if (g_trace)
        Console::Print("NATLayer::OnTimeout(%u)\r\n", unsigned(now));
    if (!m_table)
        return;
    Session* s = m_table->First();
    while (s) {
        // Read before Remove, which deletes s and its links. Sweeps are kSweepMs apart, so a
        // session can outlive its time-out by about a second.
        Session* next = m_table->Next(s);
        if (s->Remaining(now) == 0)
            Remove(s);
        s = next;
    }
}

void Layer::PrintTable(Writable* out)
{
    uint32_t now = GetTick();
    out->Printf("%-4s|%-15s %5s|%-15s %5s|%-15s %5s|%s\r\n", "VLAN", "SRC: Address", "Port",
                "NAT: Address", "Port", "DST: Address", "Port", "Details");
    if (!m_table)
        return;
    for (Session* s = m_table->First(); s; s = m_table->Next(s)) {
        // The remaining life is shown as minutes and seconds, rounded down: 125900 ms prints as
        // 002:05.
        uint32_t seconds = s->Remaining(now) / 1000;
        const char* kind = s->protocol == kTcp ? "T" : s->protocol == kUdp ? "U" : "*";
        out->Printf("%4u|%-15s %5u|%-15s %5u|%-15s %5u|%s %03u:%02u\r\n", unsigned(s->vlan_id),
                    s->inside_addr.ToString().Text(), unsigned(s->inside_port),
                    s->outside_addr.ToString().Text(), unsigned(s->outside_port),
                    s->remote_addr.ToString().Text(), unsigned(s->remote_port), kind,
                    unsigned(seconds / 60), unsigned(seconds % 60));
    }
}

void Layer::PrintPorts(Writable* out)
{
    for (int w = int(kPoolWords) - 1; w >= 0; --w) {
        if (w % 4 == 3)
            out->Printf("\r\n%04X: ", unsigned(kFirstPort + w - 3));
        // Inverted, so a set bit shows a port in use: a stored 0xFFFFFFFE prints as 00000001.
        // Words run from the highest down, which puts the lowest ports at the end.
        out->Printf(" %08X", unsigned(~g_pool[w]));
    }
    out->Printf("\r\n");
}

void Layer::PrintRules(Writable*)
{
    Console::Print("%-4s %-15s %5s %5s [%-3s]\r\n", "VLAN", "Destination", "First", "Last", "PRT");
    uint16_t count = m_rules ? m_rules->Count() : 0;
    for (uint16_t i = 0; i < count; ++i) {
        const Rule* r = m_rules->GetRule(i);
        if (!r)
            continue;
        const char* kind = r->GetProtocol() == kUdp   ? "UDP"
                           : r->GetProtocol() == kTcp ? "TCP"
                                                      : "N/A";
        Console::Print("%4u %-15s %5u %5u [%-3s]\r\n", unsigned(r->GetVlanId()),
                       r->GetDestination().ToString().Text(), unsigned(r->GetFirstPort()),
                       unsigned(r->GetLastPort()), kind);
    }
}

void Layer::Command(Writable* out, int argc, const char* const* argv)
{
    // No words means "help". An unknown word prints nothing, and "trace" and "ports" work although
    // the usage text does not name them.
    const char* word = argc > 0 ? argv[0] : "help";
    if (strcmp(word, "trace") == 0) {
        g_trace = !g_trace;
        out->Printf("NAT: Tracing = %s\r\n", g_trace ? "ON" : "OFF");
    } else if (strcmp(word, "ports") == 0) {
        PrintPorts(out);
    } else if (strcmp(word, "table") == 0) {
        PrintTable(out);
    } else if (strcmp(word, "stats") == 0) {
        m_stats.Command(out, argc - 1, argv + 1);
    } else if (strcmp(word, "params") == 0) {
        m_params.Command(out, argc - 1, argv + 1);
    } else if (strcmp(word, "rules") == 0) {
        PrintRules(out);
    } else if (strcmp(word, "help") == 0) {
        out->Printf("Usage: nat {stats|params|table|rules}\r\n");
    }
}

}  // namespace NAT
}  // namespace Corvane
