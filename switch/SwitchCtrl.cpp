#include "switch/SwitchCtrl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "config/Options.h"
#include "console/Session.h"

namespace Corvane {
namespace Marvell {

namespace {

constexpr char kInitFailed[] = "Marvell Switch initialization: Failed\n\r";

int ClampPorts(int count)
{
    return count < 0 ? 0 : std::min(count, SwitchCtrl::kMaxPorts);
}

bool Flag(Group* group, const char* key)
{
    bool value = false;
    GetOptionBool(group, key, &value, false);
    return value;
}

// One VLAN to create: its id and a letter per port 1..N.
struct VlanPlan {
    int16_t vid;
    std::string letters;
};

}  // namespace

SwitchCtrl::SwitchCtrl(int portCount, const char* interface) : m_portCount(ClampPorts(portCount))
{
    if (interface)
        strncpy(m_interface, interface, sizeof m_interface - 1);
}

SwitchCtrl::~SwitchCtrl()
{
    for (Console::Command* command : m_commands)
        delete command;
    m_commands.clear();
    if (m_switch) {
        m_switch->Close();
        delete m_switch;
        m_switch = nullptr;
    }
    m_initialised = false;
}

SwitchCtrl::PortConfig* SwitchCtrl::Port(int port)
{
    return port >= 1 && port <= m_portCount ? &m_ports[port - 1] : nullptr;
}

const SwitchCtrl::PortConfig* SwitchCtrl::Port(int port) const
{
    return port >= 1 && port <= m_portCount ? &m_ports[port - 1] : nullptr;
}

#define SW_PORT_FIELD(Name, field, Type)                                                           \
    Type SwitchCtrl::GetPort##Name(int port) const                                                 \
    {                                                                                              \
        const PortConfig* p = Port(port);                                                          \
        return p ? p->field : 0;                                                                   \
    }                                                                                              \
    void SwitchCtrl::SetPort##Name(int port, Type value)                                           \
    {                                                                                              \
        if (PortConfig* p = Port(port))                                                            \
            p->field = value;                                                                      \
    }
SW_PORT_FIELD(Pvid, pvid, int16_t)
SW_PORT_FIELD(AutonegOff, autoneg_off, uint8_t)
SW_PORT_FIELD(Speed, speed, uint8_t)
SW_PORT_FIELD(Duplex, duplex, uint8_t)
SW_PORT_FIELD(PowerOff, power_off, uint8_t)
SW_PORT_FIELD(Tag, tag, uint8_t)
#undef SW_PORT_FIELD

const std::vector<int16_t>& SwitchCtrl::GetPortVlans(int port) const
{
    static const std::vector<int16_t> kEmpty;
    const PortConfig* p = Port(port);
    return p ? p->vlans : kEmpty;
}

void SwitchCtrl::SetPortVlans(int port, const std::vector<int16_t>& vlans)
{
    if (PortConfig* p = Port(port))
        p->vlans = vlans;
}

bool SwitchCtrl::Init()
{
    if (!m_switch)
        m_switch = new Switch(m_portCount, m_interface);
    if (!m_switch->Init())
        return false;
    m_initialised = true;
    RegisterCommands();
    return true;
}

void SwitchCtrl::RegisterCommands()
{
    struct Entry {
        uint32_t mask;
        Console::Handler handler;
        const char* path;
        const char* help;
    };
    const Entry entries[] = {
        {Console::kMaskAnyLevel, StatusCommand, "switch/status", "Marvell Switch Status"},
        {Console::kMaskAdmin, VlansCommand, "switch/vlans", "Marvell Switch VLAN configuration"},
        {Console::kMaskAdmin, PvidCommand, "switch/pvid", "Marvell Switch Port PVID values"},
        {Console::kMaskAdmin, FwmapCommand, "switch/fwmap", "Marvell Switch Port FW Map"},
        {Console::kMaskAdmin, PowerCommand, "switch/power", "Marvell Switch Power control"},
        {Console::kMaskAdmin, ParamsCommand, "switch/params", "Marvell Switch option file params"},
    };
    for (const Entry& e : entries)
        m_commands.push_back(Console::AddCommand(e.mask, e.handler, this, e.path, e.help, false));
}

std::vector<int16_t> SwitchCtrl::ParseVlanList(const char* text)
{
    std::vector<int16_t> list;
    if (text) {
        // The pieces a stream read up to each ',' gives: a trailing comma adds no piece.
        const char* piece = text;
        while (*piece) {
            const char* comma = strchr(piece, ',');
            std::string word(piece, comma ? static_cast<size_t>(comma - piece) : strlen(piece));
            list.push_back(static_cast<int16_t>(strtol(word.c_str(), nullptr, 10)));
            if (!comma)
                break;
            piece = comma + 1;
        }
    }
    std::sort(list.begin(), list.end());
    if (list.empty())
        list.push_back(0);
    return list;
}

int SwitchCtrl::ApplyLink(int port)
{
    const PortConfig& p = m_ports[port - 1];
    if (!p.autoneg_off)
        return m_switch->SetPortAutoNeg(port, 1);
    int status = m_switch->SetPortDuplex(port, p.duplex == 0 ? 1 : 0);
    if (status != 0)
        return status;
    return m_switch->SetPortSpeed(port, p.speed == 0 ? 1 : 0);
}

bool SwitchCtrl::Reload(Options& options)
{
    // 1. The port records.
    for (int n = 1; n <= m_portCount; ++n) {
        char name[32];
        snprintf(name, sizeof name, "SWITCH_PORT_%d", n);
        Group* group = options.GetGroup(name);
        PortConfig& p = m_ports[n - 1];
        p.vlans = ParseVlanList(GetOptionString(group, "vid", nullptr));
        p.pvid = p.vlans.front();
        p.tag = Flag(group, "tag");
        p.autoneg_off = Flag(group, "autoneg_off");
        p.speed = Flag(group, "speed") ? 1 : 0;
        p.duplex = Flag(group, "duplex");
        p.power_off = Flag(group, "power_off");
    }
    if (!m_switch)
        return false;
    // 2. Ports without VLANs.
    uint32_t noVlan = 0;
    for (int n = 1; n <= m_portCount; ++n)
        if (m_ports[n - 1].pvid == 0)
            noVlan |= 1u << (n - 1);
    // 3. The VLANs to create, in order of first appearance.
    std::vector<VlanPlan> plans;
    for (int n = 1; n <= m_portCount; ++n) {
        const PortConfig& p = m_ports[n - 1];
        if (noVlan >> (n - 1) & 1)
            continue;
        const char letter = (p.vlans.size() >= 2 || p.tag) ? 'T' : 'U';
        for (int16_t vid : p.vlans) {
            if (vid == 1)
                continue;
            auto it = std::find_if(plans.begin(), plans.end(),
                                   [vid](const VlanPlan& plan) { return plan.vid == vid; });
            if (it == plans.end()) {
                VlanPlan plan{vid, std::string(static_cast<size_t>(m_portCount), 'N')};
                for (int m = 1; m <= m_portCount; ++m)
                    if (noVlan >> (m - 1) & 1)
                        plan.letters[m - 1] = 'T';
                plans.push_back(plan);
                it = plans.end() - 1;
            }
            it->letters[n - 1] = letter;
        }
    }
    // 4. Create them.
    for (const VlanPlan& plan : plans)
        if (m_switch->AddVlan(static_cast<uint16_t>(plan.vid), plan.letters.c_str()) != 0)
            return false;
    // 5. PVIDs, speed and duplex.
    for (int n = 1; n <= m_portCount; ++n) {
        const PortConfig& p = m_ports[n - 1];
        if (p.pvid >= 2 && m_switch->SetPortPvid(n, static_cast<uint16_t>(p.pvid)) != 0)
            return false;
        if (ApplyLink(n) != 0)
            return false;
    }
    // 6. Every port reaches every other.
    for (int n = 1; n <= m_portCount; ++n) {
        uint16_t map = 0;
        for (int m = 1; m <= m_portCount && m <= 8; ++m)
            if (m != n)
                map = static_cast<uint16_t>(map | (1u << (m - 1)));
        m_switch->SetPortForwardMap(n, map);
    }
    // 7. VLAN mode 3 for ports with VLANs configured.
    for (int n = 1; n <= m_portCount; ++n) {
        const PortConfig& p = m_ports[n - 1];
        if (p.vlans.size() >= 2 || p.vlans.front() != 0)
            m_switch->SetPortVlanMode(n, 3);
    }
    // 8. Power.
    for (int n = 1; n <= m_portCount; ++n)
        if (m_ports[n - 1].power_off)
            m_switch->SetPortPowerDown(n, m_ports[n - 1].power_off);
    // 9. VLAN 1 membership.
    std::string letters(static_cast<size_t>(m_portCount), 'N');
    for (int n = 1; n <= m_portCount; ++n)
        letters[n - 1] = m_ports[n - 1].pvid < 2 ? 'U' : 'N';
    return m_switch->SetVlanMembers(1, letters.c_str()) == 0;
}

bool SwitchCtrl::Ready(Console::Session* session) const
{
    if (m_initialised && m_switch)
        return true;
    session->Printf("%s", kInitFailed);
    return false;
}

int SwitchCtrl::StatusCommand(void* context, Console::Session* session, int, char**)
{
    SwitchCtrl* self = static_cast<SwitchCtrl*>(context);
    if (!self->Ready(session))
        return 0;
    session->Printf("\n");
    session->Printf("Port   Auto-Neg   Port-Speed   Duplex-Mode\n");
    session->Printf("----   --------   ----------   -----------\n");
    for (int n = 1; n <= self->m_portCount; ++n) {
        int on = 0, fast = 0, full = 0;
        self->m_switch->GetPortAutoNeg(n, &on);
        self->m_switch->GetPortSpeed(n, &fast);
        self->m_switch->GetPortDuplex(n, &full);
        session->Printf(" %2d      %3s        %7s       %4s\n", n, on ? "ON" : "OFF",
                        fast ? "100Mbps" : "10Mbps", full ? "Full" : "Half");
    }
    return 0;
}

int SwitchCtrl::VlansCommand(void* context, Console::Session* session, int, char**)
{
    SwitchCtrl* self = static_cast<SwitchCtrl*>(context);
    if (!self->Ready(session))
        return 0;
    uint16_t vid = 0;
    char letters[kVlanLetters + 1] = {};
    int count = 0;
    int status;
    while ((status = self->m_switch->GetNextVlan(&vid, letters)) == 0) {
        session->Printf("VLAN id : %04d Port Map : %s\n\r", vid, letters);
        ++count;
    }
    if (status == kSwNoEntry && count > 0)
        session->Printf("Total VLANs retrieved %d\n\r", count);
    else if (status == kSwNoEntry)
        session->Printf("No VLAN entry found\n\r");
    else
        session->Printf("VLAN entry get failed\n\r");
    return 0;
}

int SwitchCtrl::PvidCommand(void* context, Console::Session* session, int, char**)
{
    SwitchCtrl* self = static_cast<SwitchCtrl*>(context);
    if (!self->Ready(session))
        return 0;
    for (int port = 1;; ++port) {
        uint16_t vid = 0;
        int status = self->m_switch->GetPortPvid(port, &vid);
        if (status == 0) {
            session->Printf("Port : %d   PVID : %d\n\r", port, vid);
            continue;
        }
        if (status == kSwNoEntry)
            session->Printf("PVIDs retrived for all ports\n\r");
        else
            session->Printf("Get port (%d) default PVID failed\n\r", port);
        return 0;
    }
}

int SwitchCtrl::FwmapCommand(void* context, Console::Session* session, int, char**)
{
    SwitchCtrl* self = static_cast<SwitchCtrl*>(context);
    if (!self->Ready(session))
        return 0;
    for (int n = 1; n <= self->m_portCount; ++n) {
        uint16_t map = 0;
        if (self->m_switch->GetPortForwardMap(n, &map) != 0) {
            session->Printf("Get port (%d) forwarding map failed\n\r", n);
            continue;
        }
        std::string letters(static_cast<size_t>(self->m_portCount), 'D');
        for (int m = 1; m <= self->m_portCount; ++m)
            if (map >> (m - 1) & 1)
                letters[m - 1] = 'A';
        session->Printf("Port : %d   ForwardingMap : %s\n\r", n, letters.c_str());
    }
    return 0;
}

int SwitchCtrl::PowerCommand(void* context, Console::Session* session, int argc, char** argv)
{
    SwitchCtrl* self = static_cast<SwitchCtrl*>(context);
    if (!self->Ready(session))
        return 0;
    if (argc != 3) {
        session->Printf("Usage: power PORT ON|OFF\n");
        session->Printf("       PORT:  1-8\n");
        return 0;
    }
    const int port = static_cast<int16_t>(strtol(argv[1], nullptr, 10));
    if (port < 1 || port > self->m_portCount) {
        session->Printf("Invalid port\n");
        return 0;
    }
    if (strcasecmp(argv[2], "off") == 0 || strcmp(argv[2], "0") == 0) {
        self->m_switch->SetPortPowerDown(port, 1);
        return 0;
    }
    const PortConfig& p = self->m_ports[port - 1];
    if (p.pvid >= 2)
        self->m_switch->SetPortPvid(port, static_cast<uint16_t>(p.pvid));
    self->ApplyLink(port);
    self->m_switch->SetPortPowerDown(port, 0);
    return 0;
}

int SwitchCtrl::ParamsCommand(void* context, Console::Session* session, int, char**)
{
    SwitchCtrl* self = static_cast<SwitchCtrl*>(context);
    if (!self->Ready(session))
        return 0;
    session->Printf("\n");
    session->Printf("Port   Auto-Neg   Port-Speed   Duplex-Mode   Power\n");
    session->Printf("----   --------   ----------   -----------   -----\n");
    for (int n = 1; n <= self->m_portCount; ++n) {
        const PortConfig& p = self->m_ports[n - 1];
        session->Printf(" %2d      %3s        %7s       %4s        %3s\n", n,
                        p.autoneg_off == 0 ? "On" : "Off", p.speed == 0 ? "100Mbps" : "10Mbps",
                        p.duplex == 0 ? "Full" : "Half", p.power_off == 0 ? "On" : "Off");
    }
    return 0;
}

}  // namespace Marvell
}  // namespace Corvane
