// The simulated chip's PHYs, its port status, and its VLAN and address tables.
#include <algorithm>

#include "sim/smi/SmiChip.h"

namespace Corvane {

namespace {

constexpr uint16_t kBusy = 0x8000;
constexpr uint16_t kPhyReset = 0x8000;
constexpr uint16_t kPhySpeed100 = 0x2000;
constexpr uint16_t kPhyAutoNeg = 0x1000;
constexpr uint16_t kPhyPowerDown = 0x0800;
constexpr uint16_t kPhyRestart = 0x0200;
constexpr uint16_t kPhyFull = 0x0100;
constexpr uint16_t kPhyStatusBase = 0x7849;  // abilities and extended capability
constexpr uint16_t kPhyLinkUp = 0x0004;
constexpr uint16_t kPhyAutoNegDone = 0x0020;
constexpr uint16_t kAbilityMask = 0x01E0;  // register 4 / 5 bits 5-8
constexpr uint16_t kPartnerAck = 0x4000;
constexpr uint8_t kPagePrimary = 22;
constexpr uint8_t kPageHigh = 29;

constexpr uint8_t kG2PhyCommand = 24;
constexpr uint8_t kG2PhyData = 25;
constexpr uint8_t kG2AddrCounter = 14;
constexpr uint16_t kVlanViolation = 0x0020;
constexpr uint16_t kAddrViolation = 0x0008;
constexpr uint64_t kAllOnes = 0xFFFFFFFFFFFFull;

}  // namespace

bool SmiChip::IsPhyAddr(uint8_t addr) const
{
    return addr < 32 && m_phys.count(addr) != 0;
}

SmiPhy* SmiChip::Phy(uint8_t addr)
{
    auto it = m_phys.find(addr);
    return it == m_phys.end() ? nullptr : &it->second;
}

void SmiChip::MakePaged(uint8_t addr, uint16_t model, uint32_t commonMask)
{
    if (SmiPhy* phy = Phy(addr)) {
        phy->model = model;
        phy->paged = true;
        phy->commonMask = commonMask;
    }
}

uint16_t* SmiChip::PhyCell(SmiPhy& phy, uint8_t reg)
{
    if (!phy.paged || ((phy.commonMask >> reg) & 1) || reg == kPagePrimary || reg == kPageHigh)
        return &phy.common[reg];
    uint32_t page = reg <= 28 ? (phy.common[kPagePrimary] & 0xFF) : (phy.common[kPageHigh] & 0x3F);
    return &phy.banked[(page << 5) | reg];
}

uint16_t SmiChip::PhyRegOnPage(uint8_t addr, uint32_t page, uint8_t reg)
{
    SmiPhy* phy = Phy(addr);
    if (!phy || reg >= 32)
        return 0xFFFF;
    if (!phy->paged || ((phy->commonMask >> reg) & 1) || reg == kPagePrimary || reg == kPageHigh)
        return phy->common[reg];
    return phy->banked[(page << 5) | reg];
}

uint16_t SmiChip::PhyReg(uint8_t addr, uint8_t reg)
{
    SmiPhy* phy = Phy(addr);
    return phy && reg < 32 ? *PhyCell(*phy, reg) : 0xFFFF;
}

void SmiChip::SetPhyReg(uint8_t addr, uint8_t reg, uint16_t value)
{
    if (SmiPhy* phy = Phy(addr); phy && reg < 32)
        *PhyCell(*phy, reg) = value;
}

size_t SmiChip::PollingMarks() const
{
    return static_cast<size_t>(std::count_if(m_log.begin(), m_log.end(),
                                             [](const SmiAccess& a) { return a.whilePolling; }));
}

// The link a PHY has with its partner, judged on page 0: forced speed and duplex must be
// one of the partner's abilities; auto-negotiation picks the best common one.
bool SmiChip::PhyLink(uint8_t addr, bool* speed100, bool* full)
{
    SmiPhy* phy = Phy(addr);
    if (!phy || !phy->partner)
        return false;
    uint16_t control = PhyRegOnPage(addr, 0, 0);
    if (control & kPhyPowerDown)
        return false;
    uint16_t common;
    if (control & kPhyAutoNeg) {
        common = PhyRegOnPage(addr, 0, 4) & phy->partnerAbilities & kAbilityMask;
    } else {
        unsigned bit = (control & kPhySpeed100) ? ((control & kPhyFull) ? 8 : 7)
                                                : ((control & kPhyFull) ? 6 : 5);
        common = phy->partnerAbilities & (1u << bit);
    }
    for (unsigned bit = 8; bit >= 5; --bit) {
        if (common & (1u << bit)) {
            *speed100 = bit >= 7;
            *full = bit == 8 || bit == 6;
            return true;
        }
    }
    return false;
}

uint16_t SmiChip::PhyRead(uint8_t addr, uint8_t reg)
{
    SmiPhy& phy = m_phys[addr];
    bool s100 = false, full = false;
    switch (reg) {
    case 0: {
        uint16_t value = *PhyCell(phy, 0) & ~kPhyReset;
        if (phy.resetBusy != 0) {
            value |= kPhyReset;
            if (phy.resetBusy > 0)
                --phy.resetBusy;
        }
        return value;
    }
    case 1: {
        uint16_t value = kPhyStatusBase;
        if (PhyLink(addr, &s100, &full)) {
            value |= kPhyLinkUp;
            if (PhyRegOnPage(addr, 0, 0) & kPhyAutoNeg)
                value |= kPhyAutoNegDone;
        }
        return value;
    }
    case 2:
        return phy.identifier1;
    case 3:
        return phy.model;
    case 5:
        if (PhyLink(addr, &s100, &full) && (PhyRegOnPage(addr, 0, 0) & kPhyAutoNeg))
            return static_cast<uint16_t>(kPartnerAck | (phy.partnerAbilities & kAbilityMask));
        return 0;
    default:
        return *PhyCell(phy, reg);
    }
}

void SmiChip::PhyWrite(uint8_t addr, uint8_t reg, uint16_t value)
{
    SmiPhy& phy = m_phys[addr];
    switch (reg) {
    case 0:
        if (value & kPhyReset)
            phy.resetBusy = phy.resetReads;
        *PhyCell(phy, 0) = value & ~(kPhyReset | kPhyRestart);
        break;
    case 1:
    case 2:
    case 3:
    case 5:
        break;
    default:
        *PhyCell(phy, reg) = value;
        break;
    }
}

bool SmiChip::PortLinkUp(uint8_t hwPort)
{
    uint8_t phyAddr =
        static_cast<uint8_t>((m_personality.newLayout ? 0 : m_personality.base) + hwPort);
    bool s100 = false, full = false;
    return !IsPhyAddr(phyAddr) || PhyLink(phyAddr, &s100, &full);
}

uint16_t SmiChip::PortStatus(uint8_t hwPort, uint16_t stored)
{
    uint8_t phyAddr =
        static_cast<uint8_t>((m_personality.newLayout ? 0 : m_personality.base) + hwPort);
    if (m_personality.portStatus == SmiPortStatus::None || !IsPhyAddr(phyAddr))
        return stored;
    bool s100 = false, full = false;
    bool up = PhyLink(phyAddr, &s100, &full);
    switch (m_personality.portStatus) {
    case SmiPortStatus::Bit8Bit9:
        stored &= ~0x0300;
        if (up)
            stored |= (s100 ? 0x0100 : 0) | (full ? 0x0200 : 0);
        break;
    case SmiPortStatus::Bits8Bit10:
        stored &= ~0x0700;
        if (up)
            stored |= (s100 ? 0x0100 : 0) | (full ? 0x0400 : 0);
        break;
    default: {
        // Bit 0 set and the row 12 + speed + 2 * duplex of the mode table.
        uint16_t mode =
            up ? static_cast<uint16_t>(((12 + (s100 ? 1 : 0) + (full ? 2 : 0)) << 1) | 1) : 0;
        stored = static_cast<uint16_t>((stored & ~0x0F80) | (mode << 7));
        break;
    }
    }
    return stored;
}

void SmiChip::PhyCommand(uint16_t command)
{
    uint8_t g2 = Global2Addr();
    uint8_t addr = (command >> 5) & 0x1F;
    uint8_t reg = command & 0x1F;
    uint16_t op = command & 0xFC00;
    if (op == 0x9800)
        m_regs[g2][kG2PhyData] = IsPhyAddr(addr) ? PhyRead(addr, reg) : 0xFFFF;
    else if (op == 0x9400 && IsPhyAddr(addr))
        PhyWrite(addr, reg, m_regs[g2][kG2PhyData]);
    m_regs[g2][kG2PhyCommand] = command & ~kBusy;
}

void SmiChip::RaiseVlanViolation(uint8_t kind, uint8_t port, uint16_t vid)
{
    m_vlanViolation = Violation{true, kind, port, 0, vid, 0};
    uint8_t g = GlobalAddr();
    m_regs[g][0] |= kVlanViolation;
    m_regs[g][5] = static_cast<uint16_t>((m_regs[g][5] & ~0x7F) | ((kind & 7) << 4) | (port & 0xF));
}

void SmiChip::VlanCommand(uint16_t command)
{
    uint16_t* r = m_regs[GlobalAddr()];
    uint16_t vid = r[6] & 0xFFF;
    switch ((command >> 12) & 7) {
    case 1:
        m_vlan.clear();
        break;
    case 3:
        if (r[6] & 0x1000)
            m_vlan[vid] =
                VlanRow{r[7], r[8], r[9], r[2], r[3], static_cast<uint16_t>(command & 0x0F0F)};
        else
            m_vlan.erase(vid);
        break;
    case 4: {
        auto it = vid == 0xFFF ? m_vlan.begin() : m_vlan.upper_bound(vid);
        r[5] = command & 0x7000;
        if (it == m_vlan.end()) {
            r[6] = 0x0FFF;
            break;
        }
        r[6] = static_cast<uint16_t>(it->first | 0x1000);
        r[7] = it->second.g7;
        r[8] = it->second.g8;
        r[9] = it->second.g9;
        r[3] = it->second.g3;
        r[2] = it->second.g2;
        r[5] |= it->second.dbBits;
        break;
    }
    case 7:
        r[5] = command & 0x7000;
        r[6] = 0;
        if (m_vlanViolation.pending) {
            r[5] |= static_cast<uint16_t>(((m_vlanViolation.kind & 7) << 4) |
                                          (m_vlanViolation.port & 0xF));
            r[6] = m_vlanViolation.vid & 0xFFF;
            m_vlanViolation.pending = false;
            r[0] &= ~kVlanViolation;
        }
        break;
    default:
        break;
    }
}

void SmiChip::RaiseAddrViolation(uint8_t kind, uint8_t port, uint16_t db, uint64_t mac)
{
    m_addrViolation = Violation{true, kind, port, db, 0, mac};
    m_regs[GlobalAddr()][0] |= kAddrViolation;
}

uint16_t SmiChip::AddrDatabase(uint16_t command) const
{
    switch (m_personality.addrDb) {
    case SmiAddrDb::Global1:
        return m_regs[GlobalAddr()][1] & 0xFFF;
    case SmiAddrDb::Command6:
        return static_cast<uint16_t>((command & 0xF) | (((command >> 8) & 3) << 4));
    default:
        return command & 0xF;
    }
}

bool SmiChip::AddrDynamic(uint64_t mac, uint16_t data) const
{
    unsigned state = data & 0xF;
    bool unicast = !((mac >> 40) & 1);
    return unicast && state >= 1 && state <= m_personality.dynamicMax;
}

// The counter of global 2 register 14: bin b counts the selected entries whose MAC ends in
// b (its low two bits); modes 0 all, 1 dynamic (all databases), 2 all, 3 dynamic (one).
void SmiChip::AddrCount(uint16_t db)
{
    uint16_t& sel = m_regs[Global2Addr()][kG2AddrCounter];
    unsigned bin = sel >> 14;
    unsigned mode = (sel >> 12) & 3;
    unsigned count = 0;
    for (const auto& [key, row] : m_addr) {
        if ((mode >= 2 && key.first != db) || (key.second & 3) != bin)
            continue;
        if ((mode & 1) && !AddrDynamic(key.second, row.data))
            continue;
        ++count;
    }
    sel = static_cast<uint16_t>((sel & 0xF000) | std::min(count, 0xFFFu));
}

void SmiChip::AddrCommand(uint16_t command)
{
    ++m_addrCommands;
    uint8_t g = GlobalAddr();
    uint16_t* r = m_regs[g];
    unsigned code = (command >> 12) & 7;
    uint16_t db = AddrDatabase(command);
    uint64_t mac = (uint64_t(r[13]) << 32) | (uint64_t(r[14]) << 16) | r[15];
    unsigned ports = 0;
    for (unsigned p = 0; p < 16; ++p) {
        if ((m_personality.portVec >> p) & 1)
            ports = p + 1;
    }
    uint16_t vecMask = static_cast<uint16_t>(((1u << ports) - 1) << 4);
    r[11] = command & ~kBusy;
    switch (code) {
    case 1:
    case 2:
    case 5:
    case 6: {
        bool oneDb = code >= 5;
        bool dynamicOnly = code == 2 || code == 6;
        uint16_t data = r[12];
        bool move = (data & 0xF) == 0xF;
        unsigned from = (data >> 4) & 0xF, to = (data >> 8) & 0xF;
        for (auto it = m_addr.begin(); it != m_addr.end();) {
            bool selected = (!oneDb || it->first.first == db) &&
                            (!dynamicOnly || AddrDynamic(it->first.second, it->second.data));
            if (selected && move) {
                uint16_t& d = it->second.data;
                if (d & (0x10u << from)) {
                    d = static_cast<uint16_t>(d & ~(0x10u << from));
                    if (to != 15)
                        d = static_cast<uint16_t>(d | ((0x10u << to) & vecMask));
                    else if (!(d & vecMask)) {
                        it = m_addr.erase(it);
                        continue;
                    }
                }
            } else if (selected) {
                it = m_addr.erase(it);
                continue;
            }
            ++it;
        }
        break;
    }
    case 3:
        if (r[12] & 0xF)
            m_addr[{db, mac}] = AddrRow{
                r[12], static_cast<uint8_t>(
                           m_personality.addrDb == SmiAddrDb::Global1 ? (command >> 8) & 7 : 0)};
        else
            m_addr.erase({db, mac});
        break;
    case 4: {
        auto it = mac == kAllOnes ? m_addr.lower_bound({db, 0}) : m_addr.upper_bound({db, mac});
        if (it == m_addr.end() || it->first.first != db) {
            mac = kAllOnes;
            r[12] = 0;
        } else {
            mac = it->first.second;
            r[12] = it->second.data;
            if (m_personality.addrDb == SmiAddrDb::Global1)
                r[11] = static_cast<uint16_t>((r[11] & ~0x0700) | ((it->second.prio & 7) << 8));
        }
        r[13] = static_cast<uint16_t>(mac >> 32);
        r[14] = static_cast<uint16_t>(mac >> 16);
        r[15] = static_cast<uint16_t>(mac);
        if (m_personality.addrCounter)
            AddrCount(db);
        break;
    }
    case 7:
        r[11] &= 0x7000;
        if (m_addrViolation.pending) {
            const Violation& v = m_addrViolation;
            r[11] |= static_cast<uint16_t>((v.kind & 0xF) << 4);
            switch (m_personality.addrDb) {
            case SmiAddrDb::Global1:
                r[1] = v.db & 0xFFF;
                break;
            case SmiAddrDb::Command6:
                r[11] |= static_cast<uint16_t>((v.db & 0xF) | (((v.db >> 4) & 3) << 8));
                break;
            default:
                r[11] |= v.db & 0xF;
                break;
            }
            r[12] = v.port & 0xF;
            r[13] = static_cast<uint16_t>(v.mac >> 32);
            r[14] = static_cast<uint16_t>(v.mac >> 16);
            r[15] = static_cast<uint16_t>(v.mac);
            m_addrViolation.pending = false;
            r[0] &= ~kAddrViolation;
        }
        break;
    default:
        break;
    }
}

}  // namespace Corvane
