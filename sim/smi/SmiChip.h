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
// Every access through the bus is logged in order; presets and inspection are not. Failure
// injection: the n-th access from now, or every read or write of one register.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "sim/smi/SmiBus.h"

namespace Corvane {

struct SmiPersonality {
    uint16_t identifier = 0;   // register 3 of every port block
    bool newLayout = true;
    uint8_t base = 0;          // old layout: 0 or 16
    bool global2AtPlus7 = false;  // old layout: global 2 at base + 7, else base + 14
    uint16_t portVec = 0;      // hardware ports with a port register block
    uint8_t resetReg = 4;      // global register with the reset bit: 4 or 10
    bool multiChip = false;
    uint8_t ownAddr = 0;       // multi-chip mode: the only address that answers

    static SmiPersonality Chip048(uint8_t revision);
    static SmiPersonality Chip04A();
    static SmiPersonality Chip065(uint8_t base = 0);
    static SmiPersonality Chip083();
    // The same chip answering only at ownAddr.
    SmiPersonality MultiChip(uint8_t addr) const;
};

enum class SmiOp { Read, Write };

struct SmiAccess {
    SmiOp op;
    uint8_t addr;
    uint8_t reg;
    uint16_t value;   // value read (0 when it failed) or written
    bool ok;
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

    std::vector<SmiAccess> m_log;
    uint64_t m_accesses = 0;
    std::set<uint64_t> m_failAt;
    std::set<unsigned> m_failReads;
    std::set<unsigned> m_failWrites;
};

}  // namespace Corvane
