// Steering of DHCP buffers to the server of their VLAN, and the servers' creation from the
// options.
#include "net/Dhcpmux.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "net/DHCPServer.h"
#include "runtime/ByteOrder.h"

namespace Corvane {

namespace {

constexpr uint16_t kDhcpServerPort = 67;

}  // namespace

int ParseDhcpGroupName(const char* name)
{
    if (!name || strncmp(name, "DHCP", 4) != 0)
        return -1;
    if (name[4] == '\0')
        return 1;
    if (name[4] != '_' || !isdigit(static_cast<unsigned char>(name[5])))
        return -1;
    long vlan = 0;
    for (const char* p = name + 5; isdigit(static_cast<unsigned char>(*p)); ++p) {
        vlan = vlan * 10 + (*p - '0');
        if (vlan > VLAN::kMaxVlanId)
            return -1;
    }
    return static_cast<int>(vlan);
}

string DhcpGroupName(uint16_t vlan_id)
{
    return string::Format("DHCP_%hu", vlan_id);
}

Dhcpmux::Dhcpmux()
    : Protocol("Dhcpmux"), m_arp(nullptr), m_vlans(nullptr), m_timers(nullptr), m_port_socket(-1)
{}

Dhcpmux::~Dhcpmux()
{
    for (entry& e : m_entries)
        delete e.server;
    m_entries.Clear();
    // The port is held for the process's lifetime; a Dhcpmux that goes gives it back.
    if (m_port_socket >= 0)
        close(m_port_socket);
}

bool Dhcpmux::Init(ARP::Interface* arp, VLAN::Interface* vlans, Timer::Manager* timers)
{
    m_arp = arp;
    m_vlans = vlans;
    m_timers = timers;
    if (m_port_socket >= 0)
        return true;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(kDhcpServerPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    m_port_socket = fd;
    return true;
}

DHCPServer* Dhcpmux::FindServer(uint16_t vlan_id) const
{
    for (const entry& e : m_entries)
        if (e.vlan_id == vlan_id)
            return e.server;
    return nullptr;
}

bool Dhcpmux::PushDown(MssgBuf* buf)
{
    if (buf && buf->m_length >= MssgBuf::kLinkPrefix) {
        const uint16_t vlan_id = static_cast<uint16_t>(LoadBe16(buf->Data()) % 4096);
        if (DHCPServer* server = FindServer(vlan_id))
            return server->PushDown(buf);
    }
    return m_lower ? m_lower->PushDown(buf) : false;
}

bool Dhcpmux::PushUp(MssgBuf* buf)
{
    return m_upper ? m_upper->PushUp(buf) : false;
}

void Dhcpmux::SetUpper(Protocol* layer)
{
    Protocol::SetUpper(layer);
    for (entry& e : m_entries)
        e.server->SetUpper(layer);
}

void Dhcpmux::SetLower(Protocol* layer)
{
    Protocol::SetLower(layer);
    for (entry& e : m_entries)
        e.server->SetLower(layer);
}

bool Dhcpmux::AddServer(DHCPServer* server, uint16_t vlan_id)
{
    if (!server || vlan_id > VLAN::kMaxVlanId || FindServer(vlan_id))
        return false;
    server->SetUpper(m_upper);
    server->SetLower(m_lower);
    return m_entries.AddTail(entry{vlan_id, server}) != nullptr;
}

bool Dhcpmux::Reload(Options* options)
{
    if (!options)
        return false;
    Dlist<Group*> groups;
    options->GetGroups(groups);
    for (Group* group : groups) {
        const int vlan = ParseDhcpGroupName(group->GetName());
        if (vlan < 0)
            continue;
        const uint16_t vlan_id = static_cast<uint16_t>(vlan);
        if (FindServer(vlan_id)) {
            DhcpDebug(0, "Found Redundant configuration for DHCP %d\r\n", vlan);
            continue;
        }
        DHCPServer* server = new DHCPServer(vlan_id, m_arp, m_vlans);
        server->SetManager(m_timers);
        if (!AddServer(server, vlan_id)) {
            delete server;
            break;
        }
        server->Enable(group);
    }
    return true;
}

}  // namespace Corvane
