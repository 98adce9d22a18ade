// The statistics unit of the simulated chip and its port-register counters.
#include "sim/smi/SmiChip.h"

#include <cstring>

namespace Corvane {

namespace {

constexpr uint8_t kStatsReg = 29;
constexpr uint8_t kStatsHigh = 30;
constexpr uint8_t kStatsLow = 31;
constexpr uint16_t kCounterModeBit = 0x0100;
constexpr unsigned kFlushAll = 1;
constexpr unsigned kFlushPort = 2;
constexpr unsigned kRead = 4;
constexpr unsigned kCapture = 5;

}  // namespace

bool SmiChip::IsStatsReg(uint8_t addr, uint8_t reg) const
{
    return m_personality.statsCounters != 0 && addr == GlobalAddr() && reg == kStatsReg;
}

bool SmiChip::IsPortCounterReg(uint8_t addr, uint8_t reg, unsigned* hwPort) const
{
    if (!m_personality.portCounterModes || reg < 16 || reg > 19)
        return false;
    for (uint8_t port = 0; port < 16; ++port) {
        if ((m_personality.portVec >> port & 1) && PortAddr(port) == addr) {
            *hwPort = port;
            return true;
        }
    }
    return false;
}

unsigned SmiChip::StatsPort(uint16_t command) const
{
    if (m_personality.statsPortPlusOne)
        return ((command >> 5) & 0x1F) - 1u;  // 0 selects no port: wraps out of range
    return command & 0x3FF;
}

void SmiChip::StatsCommand(uint16_t command)
{
    ++m_statsCommands;
    const unsigned counters = m_personality.statsCounters;
    switch ((command >> 12) & 7) {
    case kFlushAll:
        std::memset(m_statsBank, 0, sizeof m_statsBank);
        std::memset(m_capture, 0, sizeof m_capture);
        break;
    case kFlushPort: {
        unsigned port = StatsPort(command);
        if (port < 16)
            std::memset(m_statsBank[port], 0, sizeof m_statsBank[port]);
        break;
    }
    case kCapture: {
        unsigned port = StatsPort(command);
        if (port < 16)
            std::memcpy(m_capture, m_statsBank[port], sizeof m_capture);
        break;
    }
    case kRead: {
        // Chips with 32 counters read a port's bank directly when bits 5-9 name a port;
        // those with 39 need bit 5 for the index and read only the capture bank.
        uint32_t value = 0;
        unsigned portField = (command >> 5) & 0x1F;
        if (counters == 32 && portField != 0) {
            unsigned index = command & 0x1F;
            if (portField - 1 < 16)
                value = m_statsBank[portField - 1][index];
        } else {
            unsigned index = command & (counters == 32 ? 0x1F : 0x3F);
            if (index < counters)
                value = m_capture[index];
        }
        m_regs[GlobalAddr()][kStatsHigh] = static_cast<uint16_t>(value >> 16);
        m_regs[GlobalAddr()][kStatsLow] = static_cast<uint16_t>(value);
        break;
    }
    default:
        break;
    }
}

void SmiChip::ControlWritten(uint16_t before, uint16_t after)
{
    if (m_personality.portCounterModes && ((before ^ after) & kCounterModeBit))
        std::memset(m_portCounters, 0, sizeof m_portCounters);
}

uint32_t SmiChip::StatsCounter(unsigned hwPort, unsigned index) const
{
    return hwPort < 16 && index < kStatsMax ? m_statsBank[hwPort][index] : 0;
}

void SmiChip::SetStatsCounter(unsigned hwPort, unsigned index, uint32_t value)
{
    if (hwPort < 16 && index < kStatsMax)
        m_statsBank[hwPort][index] = value;
}

uint32_t SmiChip::CapturedCounter(unsigned index) const
{
    return index < kStatsMax ? m_capture[index] : 0;
}

uint16_t SmiChip::PortCounter(unsigned hwPort, unsigned mode, unsigned index) const
{
    return hwPort < 16 && mode < 2 && index < 4 ? m_portCounters[hwPort][mode][index] : 0;
}

void SmiChip::SetPortCounter(unsigned hwPort, unsigned mode, unsigned index, uint16_t value)
{
    if (hwPort < 16 && mode < 2 && index < 4)
        m_portCounters[hwPort][mode][index] = value;
}

}  // namespace Corvane
