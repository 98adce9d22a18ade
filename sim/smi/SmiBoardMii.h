// The simulated board's MII interfaces: which interfaces answer MII requests and what is
// behind each, from the board file "/var/sim/mii.opt" (one group per interface):
//
//   [ixp1]           a switch chip on the interface's management bus
//   chip = 0x083     its product number: 0x048, 0x04A, 0x065 or 0x083
//   [ixp0]           a single PHY
//   phy = 1          the PHY address the interface's driver reports
//   private = 1      optional: only the private request family answers
//
// Without the file the board has "ixp1" with a chip 0x083 (PHYs 0-7) and "ixp0" with one
// PHY at address 1. Any other interface answers no MII request (EOPNOTSUPP), as a veth does.
// The chips live as long as the SmiBoardMii object; it detaches them when it goes.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "runtime/MiiRegisterTable.h"
#include "sim/smi/SmiChip.h"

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

private:
    // The chip's bus as the MII table sees it.
    class Bus : public MiiBus {
    public:
        explicit Bus(SmiChip& chip) : m_chip(chip) {}
        bool Read(int phy, int reg, uint16_t* value) override;
        bool Write(int phy, int reg, uint16_t value) override;

    private:
        SmiChip& m_chip;
    };
    void Uninstall();

    MiiRegisterTable& m_table;
    std::map<std::string, std::unique_ptr<SmiChip>> m_chips;
    std::map<std::string, std::unique_ptr<Bus>> m_buses;
};

// The personality of a product number, or false.
bool SmiPersonalityOf(unsigned productNumber, SmiPersonality* personality);

}  // namespace Corvane
