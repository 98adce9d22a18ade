#include "switch/PortCtrl.h"

#include <cstring>
#include <linux/mii.h>
#include <strings.h>

#include "config/Options.h"
#include "console/Session.h"
#include "runtime/MiiAccess.h"
#include "switch/layer/SwitchMii.h"

namespace Corvane {
namespace Marvell {

namespace {

constexpr char kUsage[] = "port set [<10mbps|100mbps> <full|half>]";

mii_ioctl_data* Block(ifreq& request)
{
    return reinterpret_cast<mii_ioctl_data*>(&request.ifr_ifru);
}

// The mode of a speed and a duplex word, or -1.
int ModeOf(const char* speed, const char* duplex)
{
    int fast;
    if (strcasecmp(speed, "100Mbps") == 0)
        fast = 1;
    else if (strcasecmp(speed, "10Mbps") == 0)
        fast = 0;
    else
        return -1;
    int full;
    if (strcasecmp(duplex, "Full") == 0)
        full = 1;
    else if (strcasecmp(duplex, "Half") == 0)
        full = 0;
    else
        return -1;
    return fast * 2 + full;
}

}  // namespace

PortCtrl::PortCtrl(const char* interface)
{
    const size_t length = interface ? strlen(interface) : 0;
    m_nameFits = interface && length < IFNAMSIZ;
    if (m_nameFits)
        memcpy(m_request.ifr_name, interface, length);
}

PortCtrl::~PortCtrl()
{
    for (Console::Command*& command : m_commands) {
        delete command;
        command = nullptr;
    }
    if (m_socket >= 0)
        SystemMiiAccess().CloseChannel(m_socket);
}

bool PortCtrl::Init()
{
    if (!m_nameFits || m_socket >= 0)
        return false;
    MiiAccess& access = SystemMiiAccess();
    int socket = access.OpenChannel();
    if (socket < 0)
        return false;
    ifreq request = m_request;
    bool standard = true;
    if (!SwMiiAskPhy(access, socket, &request, &standard)) {
        access.CloseChannel(socket);
        return false;
    }
    m_request = request;
    m_standard = standard;
    m_socket = socket;
    RegisterCommands();
    return true;
}

void PortCtrl::RegisterCommands()
{
    m_commands[0] = Console::AddCommand(Console::kMaskAnyLevel, StatusCommand, this, "port/status",
                                        "Port Status", false);
    m_commands[1] = Console::AddCommand(Console::kMaskAdmin, SetCommand, this, "port/set",
                                        "[<10mbps|100mbps> <full|half>]", false);
    m_commands[2] = Console::AddCommand(Console::kMaskAdmin, ResetCommand, this, "port/reset",
                                        "Port Reeset", false);
}

bool PortCtrl::Reload(Options& options)
{
    Group* group = options.GetGroup("ETH0");
    const char* speed = GetOptionString(group, "speed", nullptr);
    const char* duplex = GetOptionString(group, "duplex", nullptr);
    if (!speed || !duplex)
        return true;
    const bool fast = strcasecmp(speed, "100Mbps") == 0;
    const bool full = strcasecmp(duplex, "Full") == 0;
    SetMode((fast ? 2 : 0) + (full ? 1 : 0));
    return true;
}

bool PortCtrl::SetMode(int mode)
{
    static const uint16_t kModes[] = {kMode10Half, kMode10Full, kMode100Half, kMode100Full};
    if (mode < 0 || mode > 3)
        return false;
    return WriteReg(0, kModes[mode]);
}

bool PortCtrl::WriteReg(int reg, uint16_t value)
{
    if (m_socket < 0)
        return false;
    Block(m_request)->reg_num = static_cast<uint16_t>(reg);
    Block(m_request)->val_in = value;
    return SystemMiiAccess().Request(m_socket, m_standard ? kSiocSMiiReg : kSiocDevPrivate + 2,
                                     &m_request);
}

int PortCtrl::ReadReg(int reg)
{
    if (m_socket < 0)
        return -1;
    Block(m_request)->reg_num = static_cast<uint16_t>(reg);
    if (!SystemMiiAccess().Request(m_socket, m_standard ? kSiocGMiiReg : kSiocDevPrivate + 1,
                                   &m_request))
        return -1;
    return Block(m_request)->val_out;
}

uint16_t PortCtrl::Read(int reg)
{
    int value = ReadReg(reg);
    return value < 0 ? 0xFFFF : static_cast<uint16_t>(value);
}

void PortCtrl::RestartAutoNeg()
{
    WriteReg(0, 0);
    WriteReg(0, 0x1200);
}

bool PortCtrl::IsAutoNegOn()
{
    uint16_t regs[8];
    for (int r = 0; r < 8; ++r)
        regs[r] = Read(r);
    return (regs[0] & 0x1000) && (regs[1] & 0x20) && (regs[4] & regs[5]) && (regs[5] & 0x4000);
}

bool PortCtrl::IsFullDuplex()
{
    return Read(0) & 0x100;
}

bool PortCtrl::IsSpeed100()
{
    return Read(0) & 0x2000;
}

int PortCtrl::StatusCommand(void* context, Console::Session* session, int, char**)
{
    PortCtrl* self = static_cast<PortCtrl*>(context);
    const bool autoNeg = self->IsAutoNegOn();
    const bool fast = self->IsSpeed100();
    const bool full = self->IsFullDuplex();
    session->Printf("\n");
    session->Printf("Auto-Neg:%3s     Speed:%7s     %4s Duplex\n", autoNeg ? "ON" : "OFF",
                    fast ? "100Mbps" : "10Mbps", full ? "Full" : "Half");
    return 0;
}

int PortCtrl::SetCommand(void* context, Console::Session* session, int argc, char** argv)
{
    PortCtrl* self = static_cast<PortCtrl*>(context);
    int mode = argc >= 3 ? ModeOf(argv[1], argv[2]) : -1;
    if (mode < 0) {
        session->Printf("%s\n", kUsage);
        return 0;
    }
    self->SetMode(mode);
    return 0;
}

int PortCtrl::ResetCommand(void* context, Console::Session* session, int, char**)
{
    static_cast<PortCtrl*>(context)->RestartAutoNeg();
    session->Printf("Autonegotiation Restarted..\n");
    return 0;
}

}  // namespace Marvell
}  // namespace Corvane
