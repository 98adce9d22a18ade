// MiiRegisterTable: the simulated board's Ethernet PHYs, a table of MII registers behind
// named interfaces. Tests preset it (which interfaces answer MII requests, the PHY address
// each driver reports, register values, failing reads) and inspect it (register values and
// how many reads each PHY saw). Like the drivers of veth, tun and dummy devices, an
// interface that is not in the table answers no MII request (EOPNOTSUPP); a register never
// set reads 0xffff, as an empty address on the management bus does.
//
// An interface answers the standard request family, the private one or both (SetFamilies).
// A bus attached to an interface (AttachBus: a switch chip's management bus, say) answers
// its register requests in place of the table's PHYs; the bus is the caller's and must
// outlive the attachment.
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

// Registers behind an interface other than the table's own PHYs. Called under the table's
// lock, one access at a time; false fails the request with errno EIO.
class MiiBus {
public:
    virtual ~MiiBus() = default;
    virtual bool Read(int phy, int reg, uint16_t* value) = 0;
    virtual bool Write(int phy, int reg, uint16_t value) = 0;
};

class MiiRegisterTable : public MiiAccess {
public:
    // Request families an interface answers.
    static constexpr unsigned kStandardFamily = 1;
    static constexpr unsigned kPrivateFamily = 2;

    static constexpr int kPhyAddresses = 32;
    static constexpr int kRegisters = 32;

    // Makes the interface answer MII requests, its driver reporting phy as its PHY address.
    void AddInterface(const char* interface, int phy);
    void RemoveInterface(const char* interface);
    // Which families the interface answers (default: the standard one).
    void SetFamilies(const char* interface, unsigned families);
    // Register requests of the interface go to bus (null: back to the table's PHYs).
    void AttachBus(const char* interface, MiiBus* bus);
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
    bool Request(int channel, unsigned long request, ifreq* ifr) override;

private:
    struct Phy {
        Phy();
        uint16_t regs[kRegisters];
        int read_error;
        int reads;
    };
    struct Interface {
        int phy_address = 0;
        unsigned families = kStandardFamily;
        MiiBus* bus = nullptr;
        std::map<int, Phy> phys;
    };

    // The entry of the interface (cut to 16 bytes), or null; errno set when null.
    Interface* Find(const char* interface);
    const Interface* Find(const char* interface) const;
    // The entry for a request on the channel: null with errno EBADF for a channel below 0,
    // else as Find.
    Interface* FindForRequest(int channel, const char* interface,
                              unsigned family = kStandardFamily);
    // The three requests under the lock, in the family given.
    bool PhyAddressLocked(int channel, const char* interface, unsigned family, int* phy);
    bool ReadLocked(int channel, const char* interface, unsigned family, int phy, int reg,
                    uint16_t* value);
    bool WriteLocked(int channel, const char* interface, unsigned family, int phy, int reg,
                     uint16_t value);
    // The PHY for a register request (made on first use): null with errno set as
    // FindForRequest, or EINVAL for an address outside the table.
    Phy* FindForRegisterRequest(Interface* entry, int phy, int reg);
    static bool ValidAddress(int phy, int reg);
    // One register access on a bus: a read into *read, else a write of *write.
    static bool BusAccess(MiiBus* bus, int phy, int reg, uint16_t* read, const uint16_t* write);

    mutable std::mutex m_lock;
    std::map<std::string, Interface> m_interfaces;
    int m_channel_error = 0;
};

// The table behind SystemMiiAccess () on the simulated board.
MiiRegisterTable& SimulatedMii();

}  // namespace Corvane
