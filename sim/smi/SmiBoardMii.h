// The simulated board's MII interfaces: which interfaces answer MII requests and what is
// behind each, from the board file "/var/sim/mii.opt" (one group per interface):
//
//   [ixp1]           a switch chip on the interface's management bus
//   chip = 0x083     its product number: 0x048, 0x04A, 0x065 or 0x083
//   [ixp0]           a single PHY
//   phy = 1          the PHY address the interface's driver reports
//   private = 1      optional: only the private request family answers
//   cable_8 = swcpu  optional, with a chip: hardware port 8 is cabled to that interface
//                    (SmiFabric.h carries the frames between the cabled ports)
//   revision = 0     optional, with a chip: the revision in its identifier (low 4 bits)
//
// Without the file the board has "ixp1" with a chip 0x083 (PHYs 0-7) and "ixp0" with one
// PHY at address 1. Any other interface answers no MII request (EOPNOTSUPP), as a veth does.
// The chips live as long as the SmiBoardMii object; it detaches them when it goes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/MiiRegisterTable.h"
#include "sim/smi/SmiChip.h"
#include "sim/smi/SmiFabric.h"

namespace Corvane {

class SmiBoardMii {
public:
    explicit SmiBoardMii(MiiRegisterTable& table) : m_table(table) {}
    ~SmiBoardMii();
    SmiBoardMii(const SmiBoardMii&) = delete;
    SmiBoardMii& operator=(const SmiBoardMii&) = delete;

    // Reads the board file (path already under the system root; null or absent: the
    // defaults) and sets up the table. False, with the reason in *error, for a group that
    // names an unknown chip or neither chip nor phy.
    bool Install(const char* path, std::string* error = nullptr);
    // The text of a board file.
    bool InstallText(const char* text, std::string* error = nullptr);

    // The chip behind an interface, or null.
    SmiChip* Chip(const std::string& interface);
    // Cables the chips' ports to their interfaces and starts carrying frames; the chips
    // come out of their power-on reset first: PHYs with auto-negotiation on, advertising
    // 10/100 half and full duplex; every port Forwarding and reaching all the others; a
    // chip that polls its PHYs with its polling on (global 4 bit 14). With a state
    // directory, each cabled chip answers on DIR/smi-INTERFACE.sock with its state
    // (SmiFabric::Listen). False, with the reasons in *error, when an interface cannot be
    // opened: that port stays without a cable, the others carry frames.
    bool StartFabrics(std::string* error = nullptr, const std::string& stateDir = "");

private:
    // The chip's bus as the MII table sees it.
    // Its lock is the chip's: the fabric takes it too.
    class Bus : public MiiBus {
    public:
        explicit Bus(SmiChip& chip) : m_chip(chip) {}
        bool Read(int phy, int reg, uint16_t* value) override;
        bool Write(int phy, int reg, uint16_t value) override;
        std::mutex& Lock() { return m_lock; }

    private:
        SmiChip& m_chip;
        std::mutex m_lock;
    };
    void Uninstall();

    MiiRegisterTable& m_table;
    std::map<std::string, std::unique_ptr<SmiChip>> m_chips;
    std::map<std::string, std::unique_ptr<Bus>> m_buses;
    std::map<std::string, std::map<uint8_t, std::string>> m_cables;
    std::map<std::string, std::unique_ptr<SmiFabric>> m_fabrics;
};

// Under a system root whose board has "/var/sim/mii.opt": the board's MII interfaces behind
// the program's MII seam (SimulatedMii) with their fabrics running, for the whole process;
// true then; the chips answer on /var/sim/smi-INTERFACE.sock with their state. Without the
// file or a system root
// nothing changes and the result is false; a board file that cannot be installed is
// reported on standard error.
bool InstallSimulatedBoardMii();

// The personality of a product number, or false.
bool SmiPersonalityOf(unsigned productNumber, SmiPersonality* personality);

}  // namespace Corvane
