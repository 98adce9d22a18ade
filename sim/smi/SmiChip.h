// A simulated switch chip on the SMI bus: 32 addresses of 32 16-bit registers.
//
// The chip fills only the addresses of its register blocks; any other address reads 0xFFFF
// and ignores writes. An address or register above 31 fails. Its personality is data: the
// identifier (deviceId << 4 | revision) in register 3 of every port block, the register
// layout (new: port p at 16 + p, global 27, global 2 28; old at base 0 or 16: base + 8 + p,
// base + 15, global 2 at base + 14 or base + 7), the hardware ports that have a block, and
// multi-chip mode, in which the chip answers only at its own address: there register 0 is
// a command register (0x9800 | addr << 5 | reg loads register 1 from the inner register,
// 0x9400 stores register 1 into it) and register 1 the data register.
//
// Registers with a busy bit (15): the reset register (global 4 or 10), the global 2 tables
// 4, 6, 7, 8 and the MAC register 13, the rate table command register (global 2 9) and the
// multi-chip command register. A write with bit 15 starts an operation; the bit then reads
// set for a configured number of reads (default 0) or forever. The tables: a write with bit
// 15 stores an entry, a write without it selects the entry that the next read returns
// (register 7 keeps bit 11 as a plain bit). The rate table: command codes 1 (clear all), 2
// (one resource: nothing to do here), 3 (store global 2 register 10), 4 (load register 10);
// an entry is named by the command's low 12 bits, which covers both addressings.
//
// PHYs (SmiPhy): clause-22 register sets at the personality's PHY addresses, reached directly
// or through global 2 registers 24 (command, busy 15: 0x9800 read into 25, 0x9400 write of
// 25) and 25. On a chip that polls its PHYs a direct PHY access while global 4 bit 14 is set
// is marked in the log. Port register 0 follows the port's PHY (speed and duplex of the
// link) in the personality's encoding.
//
// The statistics unit (global 29 command with busy bit 15 and the count-mode bits 10-11,
// which stay as written; 30/31 the high and low half of the counter read): per-port banks of
// 32 or 39 counters, a capture bank, flush of all or one port; see SmiStats.cpp. On a chip
// with counter modes, port registers 16-19 show the frame or the error counters by global 4
// bit 8, and a change of that bit clears them.
//
// The VLAN table (global registers 5 command, 6, 7-9, 2, 3) and the address table (global 11 command,
// 12, 13-15; the database where the personality keeps it) answer their commands; see
// SmiTables.cpp. There is no ageing.
//
// Every access through the bus is logged in order; presets and inspection are not. Failure
// injection: the n-th access from now, or every read or write of one register.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/smi/SmiBus.h"

namespace Corvane {

// Where port register 0 shows the link's speed and duplex.
enum class SmiPortStatus {
    None,
    Bit8Bit9,    // speed (100) bit 8, duplex bit 9
    Bits8Bit10,  // speed bits 8-9, duplex bit 10
    ModeField,   // a 5-bit mode field in bits 7-11
};

// Where the address table's database number travels.
enum class SmiAddrDb {
    Command4,  // command bits 0-3
    Command6,  // command bits 0-3, bits 4-5 in command bits 8-9
    Global1,   // global register 1 bits 0-11; entry priority in command bits 8-10
};

struct SmiPersonality {
    uint16_t identifier = 0;  // register 3 of every port block
    bool newLayout = true;
    uint8_t base = 0;             // old layout: 0 or 16
    bool global2AtPlus7 = false;  // old layout: global 2 at base + 7, else base + 14
    uint16_t portVec = 0;         // hardware ports with a port register block
    uint8_t resetReg = 4;         // global register with the reset bit: 4 or 10
    bool multiChip = false;
    uint8_t ownAddr = 0;      // multi-chip mode: the only address that answers
    uint32_t phyVec = 0;      // SMI addresses with a PHY
    bool phyPolling = false;  // global 4 bit 14 makes the chip poll its PHYs
    SmiPortStatus portStatus = SmiPortStatus::None;
    SmiAddrDb addrDb = SmiAddrDb::Command4;
    uint8_t dynamicMax = 14;        // unicast address states 1..dynamicMax are dynamic
    bool addrCounter = false;       // global 2 register 14 counts address entries
    uint8_t statsCounters = 0;      // counters per port of the statistics unit (0: none)
    bool statsPortPlusOne = false;  // port field (hardware port + 1) << 5, else the port
    bool portCounterModes = false;  // port registers 16-19 by global 4 bit 8
    // The port register whose bits 10-11 hold a port's 802.1Q mode (0: the frames of
    // SmiFabric.h follow the port-based maps only).
    uint8_t dot1qModeReg = 0;

    static SmiPersonality Chip048(uint8_t revision);
    static SmiPersonality Chip04A();
    static SmiPersonality Chip065(uint8_t base = 0);
    static SmiPersonality Chip083();
    static SmiPersonality Chip141();
    // The same chip answering only at ownAddr.
    SmiPersonality MultiChip(uint8_t addr) const;
};

enum class SmiOp { Read, Write };

struct SmiAccess {
    SmiOp op;
    uint8_t addr;
    uint8_t reg;
    uint16_t value;  // value read (0 when it failed) or written
    bool ok;
    bool whilePolling = false;  // a direct PHY access while the chip polled its PHYs
};

// One PHY. Not paged: one register set. Paged: registers 0-28 banked by register 22 bits
// 0-7, 29-31 by register 29 bits 0-5; registers in commonMask (and 22, 29) shared.
struct SmiPhy {
    uint16_t identifier1 = 0x0141;  // register 2
    uint16_t model = 0x0C82;        // register 3 (class 0x080: not paged)
    bool paged = false;
    uint32_t commonMask = 0xFFFFFFFF;
    int resetReads = 0;                  // reads of register 0 that still show bit 15 (-1 never)
    bool partner = true;                 // a link partner is attached
    uint16_t partnerAbilities = 0x01E0;  // register 5 bits 5-8
    uint16_t common[32] = {};
    std::map<uint32_t, uint16_t> banked;  // page << 5 | register
    int resetBusy = 0;
};

class SmiChip : public SmiBus {
public:
    static constexpr int kForever = -1;

    explicit SmiChip(const SmiPersonality& personality);

    bool Read(uint8_t smiAddr, uint8_t reg, uint32_t* value) override;
    bool Write(uint8_t smiAddr, uint8_t reg, uint16_t value) override;

    const SmiPersonality& Personality() const { return m_personality; }
    // SMI addresses of the blocks (inner addresses in multi-chip mode).
    uint8_t PortAddr(uint8_t hwPort) const;
    uint8_t GlobalAddr() const;
    uint8_t Global2Addr() const;

    // Presets and inspection of the (inner) registers; neither is logged.
    void Set(uint8_t addr, uint8_t reg, uint16_t value);
    uint16_t Get(uint8_t addr, uint8_t reg) const;
    void SetPort(uint8_t hwPort, uint8_t reg, uint16_t value) { Set(PortAddr(hwPort), reg, value); }
    uint16_t Port(uint8_t hwPort, uint8_t reg) const { return Get(PortAddr(hwPort), reg); }
    void SetGlobal(uint8_t reg, uint16_t value) { Set(GlobalAddr(), reg, value); }
    uint16_t Global(uint8_t reg) const { return Get(GlobalAddr(), reg); }
    void SetGlobal2(uint8_t reg, uint16_t value) { Set(Global2Addr(), reg, value); }
    uint16_t Global2(uint8_t reg) const { return Get(Global2Addr(), reg); }
    bool Filled(uint8_t addr) const;

    // Busy bits. SetBusyReads: how many reads show bit 15 after an operation starts
    // (kForever: it never clears). SetBusy: the register is busy now, for that many reads.
    // The multi-chip command register has its own pair.
    void SetBusyReads(uint8_t addr, uint8_t reg, int reads);
    void SetBusy(uint8_t addr, uint8_t reg, int reads);
    void SetCommandBusyReads(int reads) { m_commandBusyReads = reads; }
    void SetCommandBusy(int reads) { m_commandBusy = reads; }
    uint16_t CommandReg() const { return m_command; }
    uint16_t DataReg() const { return m_data; }

    // Table contents.
    uint16_t G2Reg4Entry(unsigned type) const { return m_g2reg4[type & 3]; }
    uint16_t G2Reg6Entry(unsigned entry) const { return m_g2reg6[entry & 31]; }
    uint16_t G2Reg7Entry(unsigned entry) const { return m_g2reg7[entry & 7]; }
    uint16_t G2Reg8Entry(unsigned entry) const { return m_g2reg8[entry & 15]; }
    uint8_t MacByte(unsigned index) const { return m_mac[index & 7]; }
    void SetMacByte(unsigned index, uint8_t value) { m_mac[index & 7] = value; }
    // Rate table words: generation A by (port, resource, register), B by (resource, register).
    uint16_t RateA(unsigned port, unsigned resource, unsigned reg) const;
    uint16_t RateB(unsigned resource, unsigned reg) const;
    void SetRateA(unsigned port, unsigned resource, unsigned reg, uint16_t value);
    void SetRateB(unsigned resource, unsigned reg, uint16_t value);
    int RateClears() const { return m_rateClears; }

    // PHYs (a PHY address without a PHY gives null).
    SmiPhy* Phy(uint8_t addr);
    // A PHY register as the PHY shows it on the page now selected, unlogged.
    uint16_t PhyReg(uint8_t addr, uint8_t reg);
    uint16_t PhyRegOnPage(uint8_t addr, uint32_t page, uint8_t reg);
    void SetPhyReg(uint8_t addr, uint8_t reg, uint16_t value);
    // Makes a PHY paged with the given model word and common registers.
    void MakePaged(uint8_t addr, uint16_t model, uint32_t commonMask);
    // Whether a hardware port's link is up: its PHY has a partner, is powered and shares an
    // ability with it; a port without a PHY (the CPU port) is always up.
    bool PortLinkUp(uint8_t hwPort);
    size_t PollingMarks() const;

    // The VLAN table: per id the data words (global 7, 8, 9), the database bits of global 5
    // and the words of global 2 and 3.
    struct VlanRow {
        uint16_t g7 = 0, g8 = 0, g9 = 0, g2 = 0, g3 = 0, dbBits = 0;
    };
    std::map<uint16_t, VlanRow>& VlanTable() { return m_vlan; }
    void RaiseVlanViolation(uint8_t kind, uint8_t port, uint16_t vid);

    // The address table by (database, MAC as a 48-bit number).
    struct AddrRow {
        uint16_t data = 0;
        uint8_t prio = 0;
    };
    using AddrKey = std::pair<uint16_t, uint64_t>;
    std::map<AddrKey, AddrRow>& AddrTable() { return m_addr; }
    void RaiseAddrViolation(uint8_t kind, uint8_t port, uint16_t db, uint64_t mac);
    int AddrCommands() const { return m_addrCommands; }

    // Statistics: the per-port banks, the capture bank and the port-register counters of
    // each mode (0 frame, 1 error); unlogged.
    static constexpr unsigned kStatsMax = 39;
    uint32_t StatsCounter(unsigned hwPort, unsigned index) const;
    void SetStatsCounter(unsigned hwPort, unsigned index, uint32_t value);
    uint32_t CapturedCounter(unsigned index) const;
    uint16_t PortCounter(unsigned hwPort, unsigned mode, unsigned index) const;
    void SetPortCounter(unsigned hwPort, unsigned mode, unsigned index, uint16_t value);
    int StatsCommands() const { return m_statsCommands; }

    // The state as lines of text: "reg ADDR REG VALUE" for every register of the blocks,
    // "status PORT VALUE" (port register 0 as read now), "phy ADDR REG VALUE" (page 0) and
    // "link ADDR 0|1", "vlan VID WORD7 WORD8 WORD9", "atu DB MAC DATA", "rate KEY VALUE" (the
    // rate table's words by the command's low 12 bits) and "stats PORT INDEX VALUE"
    // (nonzero counters); unlogged.
    void Dump(std::string* out);

    // The access log.
    const std::vector<SmiAccess>& Log() const { return m_log; }
    void ClearLog() { m_log.clear(); }
    // The successful writes in order, as (addr, reg, value).
    std::vector<std::pair<std::pair<uint8_t, uint8_t>, uint16_t>> Writes() const;
    size_t CountAccesses(SmiOp op, uint8_t addr, uint8_t reg) const;

    // Failure injection.
    void FailAccess(unsigned nth);  // the nth access from now (1 = the next one)
    void FailReads(uint8_t addr, uint8_t reg) { m_failReads.insert(Key(addr, reg)); }
    void FailWrites(uint8_t addr, uint8_t reg) { m_failWrites.insert(Key(addr, reg)); }
    void ClearFailures();

private:
    static unsigned Key(uint8_t addr, uint8_t reg) { return (addr << 5) | reg; }
    bool Injected(SmiOp op, uint8_t addr, uint8_t reg);
    void LogAccess(SmiOp op, uint8_t addr, uint8_t reg, uint16_t value, bool ok);

    // The chip's own register file, shared by the direct and the indirect paths.
    uint16_t InnerRead(uint8_t addr, uint8_t reg);
    void InnerWrite(uint8_t addr, uint8_t reg, uint16_t value);
    bool HasBusyBit(uint8_t addr, uint8_t reg) const;
    uint16_t TableRead(uint8_t reg) const;
    void TableWrite(uint8_t reg, uint16_t value);
    void RateCommand(uint16_t command);

    bool IsPhyAddr(uint8_t addr) const;
    uint16_t PhyRead(uint8_t addr, uint8_t reg);
    void PhyWrite(uint8_t addr, uint8_t reg, uint16_t value);
    uint16_t* PhyCell(SmiPhy& phy, uint8_t reg);
    bool PhyLink(uint8_t addr, bool* speed100, bool* full);
    uint16_t PortStatus(uint8_t hwPort, uint16_t stored);
    void PhyCommand(uint16_t command);
    void VlanCommand(uint16_t command);
    void AddrCommand(uint16_t command);
    uint16_t AddrDatabase(uint16_t command) const;
    bool AddrDynamic(uint64_t mac, uint16_t data) const;
    void AddrCount(uint16_t db);

    bool IsStatsReg(uint8_t addr, uint8_t reg) const;
    void StatsCommand(uint16_t command);
    unsigned StatsPort(uint16_t command) const;
    bool IsPortCounterReg(uint8_t addr, uint8_t reg, unsigned* hwPort) const;
    void ControlWritten(uint16_t before, uint16_t after);

    bool OuterRead(uint8_t reg, uint16_t* value);
    void OuterWrite(uint8_t reg, uint16_t value);

    SmiPersonality m_personality;
    uint16_t m_regs[32][32];
    bool m_filled[32];
    int m_busy[32][32];
    int m_busyReads[32][32];

    uint16_t m_command = 0;
    uint16_t m_data = 0;
    int m_commandBusy = 0;
    int m_commandBusyReads = 0;

    uint16_t m_g2reg4[4] = {};
    uint16_t m_g2reg6[32] = {};
    uint16_t m_g2reg7[8] = {};
    uint16_t m_g2reg8[16] = {};
    uint8_t m_mac[8] = {};
    uint8_t m_sel4 = 0, m_sel6 = 0, m_sel7 = 0, m_sel8 = 0, m_sel13 = 0;
    bool m_reg7bit11 = false;
    std::map<uint16_t, uint16_t> m_rate;
    int m_rateClears = 0;

    std::map<uint8_t, SmiPhy> m_phys;
    std::map<uint16_t, VlanRow> m_vlan;
    struct Violation {
        bool pending = false;
        uint8_t kind = 0, port = 0;
        uint16_t db = 0, vid = 0;
        uint64_t mac = 0;
    };
    Violation m_vlanViolation, m_addrViolation;
    std::map<AddrKey, AddrRow> m_addr;
    int m_addrCommands = 0;

    uint32_t m_statsBank[16][kStatsMax] = {};
    uint32_t m_capture[kStatsMax] = {};
    uint16_t m_portCounters[16][2][4] = {};
    int m_statsCommands = 0;

    std::vector<SmiAccess> m_log;
    uint64_t m_accesses = 0;
    std::set<uint64_t> m_failAt;
    std::set<unsigned> m_failReads;
    std::set<unsigned> m_failWrites;
};

}  // namespace Corvane
