// MiiRegisterTable: the simulated board's Ethernet PHYs, a table of MII registers behind
// named interfaces. Tests preset it (which interfaces answer MII requests, the PHY address
// each driver reports, register values, failing reads) and inspect it (register values and
// how many reads each PHY saw). Like the drivers of veth, tun and dummy devices, an
// interface that is not in the table answers no MII request (EOPNOTSUPP); a register never
// set reads 0xffff, as an empty address on the management bus does.
//
// All operations take the table's lock, so the link-status thread and the test may use it
// at once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "runtime/MiiAccess.h"

namespace Corvane {

class MiiRegisterTable : public MiiAccess {
public:
    static constexpr int kPhyAddresses = 32;
    static constexpr int kRegisters = 32;

    // Makes the interface answer MII requests, its driver reporting phy as its PHY address.
    void AddInterface(const char* interface, int phy);
    void RemoveInterface(const char* interface);
    // Forgets every interface, and the channel failure.
    void Clear();

    void SetRegister(const char* interface, int phy, int reg, uint16_t value);
    // The value a read would give (0xffff when unset or unknown), without counting a read.
    uint16_t GetRegister(const char* interface, int phy, int reg) const;
    // Reads of that PHY fail with err from now on (0: they work again).
    void FailReads(const char* interface, int phy, int err);
    // Opening a channel fails with err (0: it works again).
    void FailChannel(int err);
    // Successful register reads of the PHY so far.
    int ReadCount(const char* interface, int phy) const;

    int OpenChannel() override;
    void CloseChannel(int channel) override;
    bool GetPhyAddress(int channel, const char* interface, int* phy) override;
    bool ReadRegister(int channel, const char* interface, int phy, int reg,
                      uint16_t* value) override;
    bool WriteRegister(int channel, const char* interface, int phy, int reg,
                       uint16_t value) override;

private:
    struct Phy {
        Phy();
        uint16_t regs[kRegisters];
        int read_error;
        int reads;
    };
    struct Interface {
        int phy_address = 0;
        std::map<int, Phy> phys;
    };

    // The entry of the interface (cut to 16 bytes), or null; errno set when null.
    Interface* Find(const char* interface);
    const Interface* Find(const char* interface) const;
    // The entry for a request on the channel: null with errno EBADF for a channel below 0,
    // else as Find.
    Interface* FindForRequest(int channel, const char* interface);
    // The PHY for a register request (made on first use): null with errno set as
    // FindForRequest, or EINVAL for an address outside the table.
    Phy* FindForRegisterRequest(int channel, const char* interface, int phy, int reg);
    static bool ValidAddress(int phy, int reg);

    mutable std::mutex m_lock;
    std::map<std::string, Interface> m_interfaces;
    int m_channel_error = 0;
};

// The table behind SystemMiiAccess () on the simulated board.
MiiRegisterTable& SimulatedMii();

}  // namespace Corvane
