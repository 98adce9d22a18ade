// Steering of DNS packets to the proxy of their VLAN, and the proxies' creation from the
// options.
#include "net/DNSMux.h"

#include <cctype>
#include <cstring>

#include "config/Options.h"
#include "console/Command.h"
#include "messages/MssgBuf.h"
#include "net/DNSServer.h"
#include "net/core/Mux.h"
#include "runtime/AddressText.h"
#include "runtime/ByteOrder.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

const char kReloadWhere[] = "DNSMux::Reload --";
// Draws of a forward port before giving up (a draw fails when the port is mapped already).
constexpr int kPortDraws = 16;
constexpr uint8_t kIpProtocolUdp = 17;
constexpr uint32_t kUdpPortOffset = 2;  // destination port within the UDP header

// Whether the group's upstream address key, when present, is a dotted quad other than the
// VLAN's own address; prints why not.
bool UpstreamAddressUsable(Group* group, const char* key, IpAddr own, const char* bad,
                           const char* same)
{
    const char* text = group->GetValue(key);
    if (!text)
        return true;
    uint32_t address = 0;
    if (!ParseDottedQuad(text, &address)) {
        Print("%s", bad);
        return false;
    }
    if (address == own.Value()) {
        Print("%s", same);
        return false;
    }
    return true;
}

}  // namespace

int ParseDnsGroupName(const char* name)
{
    if (!name || strncmp(name, "DNS", 3) != 0)
        return -1;
    if (name[3] == '\0')
        return 1;
    if (name[3] != '_' || !isdigit(static_cast<unsigned char>(name[4])))
        return -1;
    long vlan = 0;
    for (const char* p = name + 4; isdigit(static_cast<unsigned char>(*p)); ++p) {
        vlan = vlan * 10 + (*p - '0');
        if (vlan > VLAN::kMaxVlanId)
            return -1;
    }
    return static_cast<int>(vlan);
}

DNSMux::DNSMux(Timer::Manager* timers, VLAN::Interface* vlans)
    : Protocol("DNSMux"), m_timers(timers), m_vlans(vlans), m_command(nullptr)
{
    // The handler reads its context as the control face, so pass exactly that.
    m_command = Console::AddCommand(Console::kMaskAnyLevel, DnsConsole,
                                    static_cast<DnsMuxControl*>(this), "dns", "DNS control", false);
}

DNSMux::~DNSMux()
{
    // The command goes with its context, unless the tree was emptied already.
    Console::Command* root = Console::RootCommand();
    for (Console::Command* child : root->Children())
        if (child == m_command) {
            root->RemoveChild(m_command);
            delete m_command;
            break;
        }
    DeleteServers();
    m_port.ReleasePort();
}

void DNSMux::DeleteServers()
{
    for (entry& e : m_entries)
        delete e.server;
    m_entries.Clear();
}

DNSServer* DNSMux::GetServer(uint16_t vlan_id) const
{
    for (const entry& e : m_entries)
        if (e.vlan_id == vlan_id)
            return e.server;
    return nullptr;
}

DnsServerControl* DNSMux::FindServer(int vlan_id)
{
    if (vlan_id < 0 || vlan_id > VLAN::kMaxVlanId)
        return nullptr;
    return GetServer(static_cast<uint16_t>(vlan_id));
}

bool DNSMux::Reload(Options* options)
{
    DeleteServers();
    if (!options)
        return false;
    Dlist<Group*> groups;
    options->GetGroups(groups);
    bool result = true;
    bool any_enabled = false;
    for (Group* group : groups) {
        const int vlan = ParseDnsGroupName(group->GetName());
        if (vlan < 0)
            continue;
        const uint16_t vlan_id = static_cast<uint16_t>(vlan);
        const IpAddr own = m_vlans ? m_vlans->GetAddress(vlan_id) : IpAddr();
        if (!UpstreamAddressUsable(
                group, "dns_primary_server_addr", own, "Bad Primary DNS address \n",
                "Found Primary DNS address to be the same as that of Vlan address \n") ||
            !UpstreamAddressUsable(
                group, "dns_secondary_server_addr", own, "BAD Secondary DNS address \n",
                "Found Secondary DNS address to be the same as that of Vlan address \n"))
            continue;
        if (GetServer(vlan_id)) {
            Print("%s Found Redundant configuration for DNS %d\n", kReloadWhere, vlan);
            result = false;
            break;
        }
        DNSServer* server = new DNSServer(vlan_id, m_timers, m_vlans);
        server->SetUpper(m_upper);
        server->SetLower(m_lower);
        server->SetPortSource(this);
        server->Reload(group);
        if (!m_entries.AddTail(entry{vlan_id, server})) {
            delete server;
            Print("%s out of memory\n", kReloadWhere);
            result = false;
            break;
        }
        if (server->IsEnabled())
            any_enabled = true;
    }
    if (result && any_enabled && !m_port.ReservePort(DNSServer::kDnsPort)) {
        Print("%s -- Fail to reserve port %d: %s\n", kReloadWhere, DNSServer::kDnsPort,
              m_port.GetError().Text());
        result = false;
    }
    return result;
}

bool DNSMux::TakePort(DNSServer* server, uint16_t* port)
{
    for (int draw = 0; draw < kPortDraws; ++draw) {
        std::unique_ptr<UdpPortReservationSocket> socket(new UdpPortReservationSocket);
        if (!socket->ReserveAnyPort())
            return false;
        const uint16_t drawn = socket->GetPort();
        if (drawn == DNSServer::kDnsPort || m_forward_ports.count(drawn) != 0 ||
            (m_port_mux && m_port_mux->FindMapping(drawn)))
            continue;
        if (m_port_mux)
            m_port_mux->AddMapping(drawn, this);
        m_forward_ports[drawn] = ForwardPort{std::move(socket), server};
        *port = drawn;
        return true;
    }
    return false;
}

void DNSMux::GivePort(uint16_t port)
{
    auto held = m_forward_ports.find(port);
    if (held == m_forward_ports.end())
        return;
    if (m_port_mux && m_port_mux->FindMapping(port) == this)
        m_port_mux->AddMapping(port, nullptr);
    m_forward_ports.erase(held);
}

bool DNSMux::PushDown(MssgBuf* buf)
{
    if (!buf || buf->m_length < MssgBuf::kLinkPrefix)
        return false;
    // An answer to a forward's port belongs to the server that sent the forward.
    if (const uint8_t* ip = MUX::CompleteIpv4Header(buf)) {
        const uint32_t udp_at = (ip[0] & 0x0Fu) * 4u;
        const uint32_t ip_length = LoadBe16(ip + 2);
        if (ip[9] == kIpProtocolUdp && ip_length >= udp_at + 8) {
            auto held = m_forward_ports.find(LoadBe16(ip + udp_at + kUdpPortOffset));
            if (held != m_forward_ports.end())
                return held->second.server->IsEnabled() && held->second.server->PushDown(buf);
        }
    }
    const uint16_t vlan_id = LoadBe16(buf->Data()) & VLAN::kMaxVlanId;
    DNSServer* server = GetServer(vlan_id);
    if (!server || !server->IsEnabled())
        return false;
    return server->PushDown(buf);
}

bool DNSMux::PushUp(MssgBuf* buf)
{
    return m_upper ? m_upper->PushUp(buf) : false;
}

void DNSMux::SetUpper(Protocol* layer)
{
    Protocol::SetUpper(layer);
    for (entry& e : m_entries)
        e.server->SetUpper(layer);
}

void DNSMux::SetLower(Protocol* layer)
{
    Protocol::SetLower(layer);
    for (entry& e : m_entries)
        e.server->SetLower(layer);
}

void DNSMux::ListVlans(Writable* out)
{
    if (m_entries.Count() == 0) {
        out->Printf("No valid VLAN id\n");
        return;
    }
    out->Printf("Valid VLAN IDs are: ");
    for (const entry& e : m_entries)
        out->Printf("%d ", e.vlan_id);
    out->Printf("\n");
}

}  // namespace Corvane
