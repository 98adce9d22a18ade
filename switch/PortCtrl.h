// Marvell::PortCtrl: one Ethernet port whose PHY is reached with the MII ioctls on the LAN
// interface (through the MII seam, runtime/MiiAccess.h). Init opens an INET datagram socket
// and asks the PHY address with SIOCGMIIPHY, else with the private SIOCDEVPRIVATE; the
// family that answered serves every later access. Reload forces speed and duplex from
// [ETH0] speed ("100Mbps", any other text 10 Mbps) and duplex ("Full", any other text half),
// both compared without regard to case; with either missing the PHY is left alone.
//
// Commands: "port status" (any user), "port set <10mbps|100mbps> <full|half>" and "port
// reset" (administrator: they change the port). Register reads that fail give 0xFFFF.
#pragma once

#include <net/if.h>

#include "console/Command.h"
#include "switch/EthCtrl.h"

namespace Corvane {
namespace Marvell {

class PortCtrl : public EthCtrl {
public:
    // PHY control register 0 values of the four forced modes.
    static constexpr uint16_t kMode10Half = 0x0000;
    static constexpr uint16_t kMode10Full = 0x0100;
    static constexpr uint16_t kMode100Half = 0x2000;
    static constexpr uint16_t kMode100Full = 0x2100;

    explicit PortCtrl(const char* interface);
    ~PortCtrl() override;
    PortCtrl(const PortCtrl&) = delete;
    PortCtrl& operator=(const PortCtrl&) = delete;

    // False, with no socket kept and no command registered, when the name does not fit an
    // ifreq (15 characters), no socket opens or neither request family answers.
    bool Init() override;
    bool Reload(Options& options) override;

    // Mode 0 10 Mbps half, 1 10 full, 2 100 half, 3 100 full; any other writes nothing
    // (false).
    bool SetMode(int mode);
    bool WriteReg(int reg, uint16_t value);
    // The value, or -1.
    int ReadReg(int reg);
    void RestartAutoNeg();
    bool IsAutoNegOn();
    // Control register bits 8 and 13; a failed read counts as set.
    bool IsFullDuplex();
    bool IsSpeed100();

    bool IsStandard() const { return m_standard; }
    int Descriptor() const { return m_socket; }

    static int StatusCommand(void* context, Console::Session* session, int argc, char** argv);
    static int SetCommand(void* context, Console::Session* session, int argc, char** argv);
    static int ResetCommand(void* context, Console::Session* session, int argc, char** argv);

private:
    // A read whose failure gives 0xFFFF.
    uint16_t Read(int reg);
    void RegisterCommands();

    bool m_standard = false;
    int m_socket = -1;
    ifreq m_request{};
    bool m_nameFits = false;
    Console::Command* m_commands[3] = {};
};

}  // namespace Marvell
}  // namespace Corvane
