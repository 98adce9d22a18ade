/*
 * Models a switch chip as a register file with side effects. Read and Write first pass failure
 * injection and end in the access log; between the two they reach the registers directly or, for a
 * multi-chip personality, through a command and data pair at one address. A write that sets bit 15
 * of a command register takes effect at once, and the busy counters merely make later reads show
 * the bit for a while. Set and Get bypass all of this.
 */
#include "sim/smi/SmiChip.h"

#include <cstring>

namespace Corvane {

namespace {

// Bit 15 has two roles: on writes it starts a command or stores a table entry, on reads it reports
// that the command is still busy.
constexpr uint16_t kBusy = 0x8000;
constexpr uint8_t kG2SwitchIdTable = 4;
constexpr uint8_t kG2PortTable = 6;
constexpr uint8_t kG2VectorTable = 7;
constexpr uint8_t kG2MaskTable = 8;
constexpr uint8_t kG2RateCommand = 9;
constexpr uint8_t kG2RateData = 10;
constexpr uint8_t kG2Mac = 13;
constexpr uint8_t kG2PhyCommand = 24;
constexpr uint8_t kGlobalVlanCommand = 5;
constexpr uint8_t kGlobalAddrCommand = 11;
constexpr uint8_t kGlobalAddrControl = 10;
constexpr uint8_t kGlobalControl = 4;
constexpr uint16_t kPolling = 0x4000;
constexpr uint16_t kSizeDone = 0x0800;

// These registers are windows onto small tables: the upper bits of a write choose an entry, the
// lower bits carry its content.
bool IsTableReg(uint8_t reg)
{
    return reg == kG2SwitchIdTable || reg == kG2PortTable || reg == kG2VectorTable ||
           reg == kG2MaskTable || reg == kG2Mac;
}

}  // namespace

SmiPersonality SmiPersonality::Chip048(uint8_t revision)
{
    SmiPersonality p;
    // The product number fills the upper twelve bits and the revision the low four, so revision 1
    // gives 0x0481.
    p.identifier = static_cast<uint16_t>(0x0480 | (revision & 0xF));
    // Bit n stands for hardware port n: 0x60F is ports 0 to 3, 9 and 10.
    p.portVec = 0x60F;
    p.phyVec = 0x60F;
    p.phyPolling = true;
    p.portStatus = SmiPortStatus::Bits8Bit10;
    p.addrDb = SmiAddrDb::Global1;
    p.dynamicMax = 7;
    p.addrCounter = true;
    p.statsCounters = 32;
    return p;
}

SmiPersonality SmiPersonality::Chip04A()
{
    SmiPersonality p;
    p.identifier = 0x04A1;
    p.portVec = 0x6FF;
    p.phyVec = 0x6FF;
    p.phyPolling = true;
    p.portStatus = SmiPortStatus::Bits8Bit10;
    p.addrDb = SmiAddrDb::Global1;
    p.dynamicMax = 7;
    p.addrCounter = true;
    p.statsCounters = 32;
    return p;
}

SmiPersonality SmiPersonality::Chip065(uint8_t base)
{
    SmiPersonality p;
    p.identifier = 0x0652;
    p.newLayout = false;
    p.base = base;
    p.portVec = 0x3F;
    p.resetReg = 10;
    // The PHYs move with the base address just as the port and global registers do. At base 0 they
    // take 0 to 5 and the ports 8 to 13.
    p.phyVec = 0x3Fu << base;
    p.portStatus = SmiPortStatus::ModeField;
    p.addrDb = SmiAddrDb::Command6;
    p.dynamicMax = 7;
    p.statsCounters = 32;
    p.statsPortPlusOne = true;
    return p;
}

SmiPersonality SmiPersonality::Chip083()
{
    SmiPersonality p;
    p.identifier = 0x0831;
    p.portVec = 0x3FF;
    p.dot1qModeReg = 6;
    p.resetReg = 10;
    // Ports 8 and 9 have no PHY: portVec covers ten ports, this covers the first eight.
    p.phyVec = 0xFF;
    p.portStatus = SmiPortStatus::Bit8Bit9;
    p.statsCounters = 39;
    p.portCounterModes = true;
    return p;
}

SmiPersonality SmiPersonality::Chip141()
{
    SmiPersonality p;
    p.identifier = 0x1410;
    p.portVec = 0x3F;
    p.phyVec = 0x303F;
    p.phyPolling = true;
    p.addrDb = SmiAddrDb::Global1;
    p.dynamicMax = 7;
    return p;
}

SmiPersonality SmiPersonality::MultiChip(uint8_t addr) const
{
    SmiPersonality p = *this;
    p.multiChip = true;
    p.ownAddr = addr;
    return p;
}

// Marks the addresses that answer. Each existing port holds the identifier in register 3, which is
// where a driver can find it; an address beyond 31 is dropped.
SmiChip::SmiChip(const SmiPersonality& personality) : m_personality(personality)
{
    std::memset(m_regs, 0, sizeof(m_regs));
    std::memset(m_filled, 0, sizeof(m_filled));
    std::memset(m_busy, 0, sizeof(m_busy));
    std::memset(m_busyReads, 0, sizeof(m_busyReads));
    for (uint8_t port = 0; port < 16; ++port) {
        if (!(personality.portVec & (1u << port)))
            continue;
        uint8_t addr = PortAddr(port);
        if (addr < 32) {
            m_filled[addr] = true;
            m_regs[addr][3] = personality.identifier;
        }
    }
    if (GlobalAddr() < 32)
        m_filled[GlobalAddr()] = true;
    if (Global2Addr() < 32)
        m_filled[Global2Addr()] = true;
    for (uint8_t addr = 0; addr < 32; ++addr) {
        if ((personality.phyVec >> addr) & 1)
            m_phys[addr] = SmiPhy{};
    }
}

uint8_t SmiChip::PortAddr(uint8_t hwPort) const
{
    if (m_personality.newLayout)
        return static_cast<uint8_t>(16 + hwPort);
    // With base 16, port 0 answers at 24 and port 5 at 29, below the globals at 30 and 31.
    return static_cast<uint8_t>(m_personality.base + 8 + hwPort);
}

uint8_t SmiChip::GlobalAddr() const
{
    return m_personality.newLayout ? 27 : static_cast<uint8_t>(m_personality.base + 15);
}

uint8_t SmiChip::Global2Addr() const
{
    if (m_personality.newLayout)
        return 28;
    return static_cast<uint8_t>(m_personality.base + (m_personality.global2AtPlus7 ? 7 : 14));
}

bool SmiChip::Filled(uint8_t addr) const
{
    return addr < 32 && m_filled[addr];
}

// Stores without running commands, and also at an address that does not answer. The table windows
// keep their content elsewhere, so Get does not show a value set on them here.
void SmiChip::Set(uint8_t addr, uint8_t reg, uint16_t value)
{
    if (addr < 32 && reg < 32)
        m_regs[addr][reg] = value;
}

// Shows the stored value without logging, counting down busy reads or working out status and
// counters, so looking does not disturb a test.
uint16_t SmiChip::Get(uint8_t addr, uint8_t reg) const
{
    if (addr >= 32 || reg >= 32 || !m_filled[addr])
        return 0xFFFF;
    if (addr == Global2Addr() && IsTableReg(reg))
        return TableRead(reg);
    return m_regs[addr][reg];
}

// Sets how many reads each later command at this register will appear busy; SetBusy below makes it
// busy now.
void SmiChip::SetBusyReads(uint8_t addr, uint8_t reg, int reads)
{
    if (addr < 32 && reg < 32)
        m_busyReads[addr][reg] = reads;
}

void SmiChip::SetBusy(uint8_t addr, uint8_t reg, int reads)
{
    if (addr < 32 && reg < 32)
        m_busy[addr][reg] = reads;
}

bool SmiChip::HasBusyBit(uint8_t addr, uint8_t reg) const
{
    if (addr == GlobalAddr())
        return reg == m_personality.resetReg || reg == kGlobalVlanCommand ||
               reg == kGlobalAddrCommand || IsStatsReg(addr, reg);
    if (addr == Global2Addr())
        return IsTableReg(reg) || reg == kG2RateCommand || reg == kG2PhyCommand;
    return false;
}

// Puts the chosen index back above the entry's content: entry 5 of the port table holding 0x12
// reads as 0x0512. Bit 15 is clear in each case.
uint16_t SmiChip::TableRead(uint8_t reg) const
{
    switch (reg) {
    case kG2SwitchIdTable:
        return static_cast<uint16_t>((m_sel4 << 13) | m_g2reg4[m_sel4]);
    case kG2PortTable:
        return static_cast<uint16_t>((m_sel6 << 8) | m_g2reg6[m_sel6]);
    case kG2VectorTable:
        return static_cast<uint16_t>((m_sel7 << 12) | (m_reg7bit11 ? 0x800 : 0) | m_g2reg7[m_sel7]);
    case kG2MaskTable:
        return static_cast<uint16_t>((m_sel8 << 11) | m_g2reg8[m_sel8]);
    default:
        return static_cast<uint16_t>((m_sel13 << 8) | m_mac[m_sel13]);
    }
}

void SmiChip::TableWrite(uint8_t reg, uint16_t value)
{
    // Without bit 15 the write only moves the selector: 0x0512 on the port table picks entry 5,
    // while 0x8512 also stores 0x12 there.
    bool store = (value & kBusy) != 0;
    switch (reg) {
    case kG2SwitchIdTable:
        m_sel4 = (value >> 13) & 3;
        if (store)
            m_g2reg4[m_sel4] = value & 0x1FFF;
        break;
    case kG2PortTable:
        m_sel6 = (value >> 8) & 0x1F;
        if (store)
            m_g2reg6[m_sel6] = value & 0xFF;
        break;
    case kG2VectorTable:
        m_sel7 = (value >> 12) & 7;
        // Bit 11 belongs to the register, not to the entry, so it changes even when nothing is
        // stored.
        m_reg7bit11 = (value & 0x800) != 0;
        if (store)
            m_g2reg7[m_sel7] = value & 0x7FF;
        break;
    case kG2MaskTable:
        m_sel8 = (value >> 11) & 0xF;
        if (store)
            m_g2reg8[m_sel8] = value & 0x7FF;
        break;
    default:
        m_sel13 = (value >> 8) & 7;
        if (store)
            m_mac[m_sel13] = value & 0xFF;
        break;
    }
}

void SmiChip::RateCommand(uint16_t command)
{
    uint16_t key = command & 0x0FFF;
    uint8_t g2 = Global2Addr();
    // Bits 12 to 14 are the operation, the low twelve the key. 0xB2A1 stores the data register
    // under 0x2A1, which is port 2, resource 5, register 1; 0xC2A1 loads it back. A key not yet
    // stored loads as 0.
    switch ((command >> 12) & 7) {
    case 1:
        m_rate.clear();
        ++m_rateClears;
        break;
    case 3:
        m_rate[key] = m_regs[g2][kG2RateData];
        break;
    case 4: {
        auto it = m_rate.find(key);
        m_regs[g2][kG2RateData] = it == m_rate.end() ? 0 : it->second;
        break;
    }
    default:
        break;
    }
}

uint16_t SmiChip::RateA(unsigned port, unsigned resource, unsigned reg) const
{
    auto it = m_rate.find(
        static_cast<uint16_t>(((port & 0xF) << 8) | ((resource & 7) << 5) | (reg & 0xF)));
    return it == m_rate.end() ? 0 : it->second;
}

uint16_t SmiChip::RateB(unsigned resource, unsigned reg) const
{
    auto it = m_rate.find(static_cast<uint16_t>(((resource & 0xF) << 4) | (reg & 0xF)));
    return it == m_rate.end() ? 0 : it->second;
}

void SmiChip::SetRateA(unsigned port, unsigned resource, unsigned reg, uint16_t value)
{
    m_rate[static_cast<uint16_t>(((port & 0xF) << 8) | ((resource & 7) << 5) | (reg & 0xF))] =
        value;
}

void SmiChip::SetRateB(unsigned resource, unsigned reg, uint16_t value)
{
    m_rate[static_cast<uint16_t>(((resource & 0xF) << 4) | (reg & 0xF))] = value;
}

// Expects addr below 32: Read checks it and the multi-chip path masks it to five bits. PHYs are
// tried first, and an address where nothing answers gives all ones.
uint16_t SmiChip::InnerRead(uint8_t addr, uint8_t reg)
{
    if (IsPhyAddr(addr))
        return PhyRead(addr, reg);
    if (!m_filled[addr])
        return 0xFFFF;
    uint16_t value =
        (addr == Global2Addr() && IsTableReg(reg)) ? TableRead(reg) : m_regs[addr][reg];
    unsigned counterPort = 0;
    // Bit 8 of the global control register is passed on to choose between counter modes, and
    // register 16 is counter 0.
    if (IsPortCounterReg(addr, reg, &counterPort))
        value =
            PortCounter(counterPort, (m_regs[GlobalAddr()][kGlobalControl] >> 8) & 1, reg - 16u);
    // The global addresses lie within 16 of the first port address, in the new layout 27 and 28
    // against 16, so they must be left out or their register 0 would be taken for port status.
    if (reg == 0 && addr >= PortAddr(0) && addr < PortAddr(0) + 16 && addr != GlobalAddr() &&
        addr != Global2Addr())
        value = PortStatus(static_cast<uint8_t>(addr - PortAddr(0)), value);
    if (HasBusyBit(addr, reg)) {
        int& busy = m_busy[addr][reg];
        // A positive count drops by one per read, so 2 gives two busy reads and then a clear one.
        // A negative count never runs down, which imitates a command that hangs.
        if (busy != 0) {
            value |= kBusy;
            if (busy > 0)
                --busy;
        } else {
            value &= ~kBusy;
        }
    }
    return value;
}

void SmiChip::InnerWrite(uint8_t addr, uint8_t reg, uint16_t value)
{
    if (IsPhyAddr(addr)) {
        PhyWrite(addr, reg, value);
        return;
    }
    if (!m_filled[addr])
        return;
    bool busyBit = HasBusyBit(addr, reg);
    // Runs before the store below, since it needs both the old and the new value.
    if (addr == GlobalAddr() && reg == kGlobalControl)
        ControlWritten(m_regs[addr][reg], value);
    if (addr == Global2Addr() && IsTableReg(reg))
        TableWrite(reg, value);
    else
        m_regs[addr][reg] = busyBit ? (value & ~kBusy) : value;
    // Commands run after the store and finish within this write. Their operands must already be in
    // the data registers.
    if (addr == Global2Addr() && reg == kG2RateCommand && (value & kBusy))
        RateCommand(value);
    if (addr == Global2Addr() && reg == kG2PhyCommand && (value & kBusy))
        PhyCommand(value);
    if (addr == GlobalAddr() && reg == kGlobalVlanCommand && (value & kBusy))
        VlanCommand(value);
    if (addr == GlobalAddr() && reg == kGlobalAddrCommand && (value & kBusy))
        AddrCommand(value);
    if (IsStatsReg(addr, reg) && (value & kBusy))
        StatsCommand(value);
    // Any write to this register sets the done bit in global register 0, so a driver waiting for
    // it goes on.
    if (addr == GlobalAddr() && reg == kGlobalAddrControl)
        m_regs[addr][0] |= kSizeDone;
    // Armed last, and only for a started command: the work is done, but reads report it busy for
    // the configured number of times.
    if (busyBit && (value & kBusy))
        m_busy[addr][reg] = m_busyReads[addr][reg];
}

bool SmiChip::OuterRead(uint8_t reg, uint16_t* value)
{
    if (reg == 0) {
        // Reading the command register is what uses up the busy count; the data register can be
        // read at any time without affecting it.
        uint16_t v = m_command & ~kBusy;
        if (m_commandBusy != 0) {
            v |= kBusy;
            if (m_commandBusy > 0)
                --m_commandBusy;
        }
        *value = v;
    } else {
        *value = reg == 1 ? m_data : 0;
    }
    return true;
}

void SmiChip::OuterWrite(uint8_t reg, uint16_t value)
{
    if (reg == 1) {
        m_data = value;
        return;
    }
    if (reg != 0)
        return;
    m_command = value & ~kBusy;
    uint8_t addr = (value >> 5) & 0x1F;
    uint8_t inner = value & 0x1F;
    // Bits 5 to 9 are the inner address and bits 0 to 4 the register: 0x9A03 reads register 3 at
    // address 16. A read leaves its result in m_data; a write takes m_data, so register 1 must be
    // written before the command.
    if ((value & 0xFC00) == 0x9800)
        m_data = InnerRead(addr, inner);
    else if ((value & 0xFC00) == 0x9400)
        InnerWrite(addr, inner, m_data);
    if (value & kBusy)
        m_commandBusy = m_commandBusyReads;
}

bool SmiChip::Injected(SmiOp op, uint8_t addr, uint8_t reg)
{
    // Each access counts, refused ones too. A failure set by position is used up when it hits,
    // while one set by register lasts until ClearFailures.
    ++m_accesses;
    if (m_failAt.erase(m_accesses))
        return true;
    const std::set<unsigned>& set = op == SmiOp::Read ? m_failReads : m_failWrites;
    return addr < 32 && reg < 32 && set.count(Key(addr, reg));
}

void SmiChip::LogAccess(SmiOp op, uint8_t addr, uint8_t reg, uint16_t value, bool ok)
{
    // Flags direct PHY accesses made while the chip's own polling is on, so that a test can find
    // them in the log.
    bool polling = !m_personality.multiChip && m_personality.phyPolling && addr < 32 &&
                   IsPhyAddr(addr) && (m_regs[GlobalAddr()][kGlobalControl] & kPolling);
    m_log.push_back(SmiAccess{op, addr, reg, value, ok, polling});
}

bool SmiChip::Read(uint8_t smiAddr, uint8_t reg, uint32_t* value)
{
    // Injected stands first so that out-of-range accesses are counted as well. A refused read
    // leaves *value alone and changes no register.
    if (Injected(SmiOp::Read, smiAddr, reg) || smiAddr >= 32 || reg >= 32) {
        LogAccess(SmiOp::Read, smiAddr, reg, 0, false);
        return false;
    }
    uint16_t v = 0xFFFF;
    if (m_personality.multiChip) {
        // At any other address a multi-chip part stays silent: the read still succeeds, with
        // 0xFFFF.
        if (smiAddr == m_personality.ownAddr)
            OuterRead(reg, &v);
    } else {
        v = InnerRead(smiAddr, reg);
    }
    LogAccess(SmiOp::Read, smiAddr, reg, v, true);
    *value = v;
    return true;
}

bool SmiChip::Write(uint8_t smiAddr, uint8_t reg, uint16_t value)
{
    if (Injected(SmiOp::Write, smiAddr, reg) || smiAddr >= 32 || reg >= 32) {
        LogAccess(SmiOp::Write, smiAddr, reg, value, false);
        return false;
    }
    if (m_personality.multiChip) {
        // A write to another address is dropped, yet it is logged and reported as successful.
        if (smiAddr == m_personality.ownAddr)
            OuterWrite(reg, value);
    } else {
        InnerWrite(smiAddr, reg, value);
    }
    LogAccess(SmiOp::Write, smiAddr, reg, value, true);
    return true;
}

// Gives the successful writes in bus order. For a multi-chip part these are the command and data
// writes, not the inner registers they reach.
std::vector<std::pair<std::pair<uint8_t, uint8_t>, uint16_t>> SmiChip::Writes() const
{
    std::vector<std::pair<std::pair<uint8_t, uint8_t>, uint16_t>> writes;
    for (const SmiAccess& a : m_log) {
        if (a.op == SmiOp::Write && a.ok)
            writes.push_back({{a.addr, a.reg}, a.value});
    }
    return writes;
}

size_t SmiChip::CountAccesses(SmiOp op, uint8_t addr, uint8_t reg) const
{
    size_t n = 0;
    for (const SmiAccess& a : m_log) {
        // Failed accesses count too, unlike in Writes.
        if (a.op == op && a.addr == addr && a.reg == reg)
            ++n;
    }
    return n;
}

void SmiChip::FailAccess(unsigned nth)
{
    // Counted from now: 1 is the next access. 0 names one already past and so has no effect.
    m_failAt.insert(m_accesses + nth);
}

void SmiChip::ClearFailures()
{
    // The access count and the log stay, so later positions still count from the same total.
    m_failAt.clear();
    m_failReads.clear();
    m_failWrites.clear();
}

}  // namespace Corvane
