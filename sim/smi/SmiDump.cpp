// The simulated chip's state as text, for a test to read what the program set.
#include <cstdarg>
#include <cstdio>

#include "sim/smi/SmiChip.h"

namespace Corvane {

namespace {

__attribute__((format(printf, 2, 3))) void Line(std::string* out, const char* format, ...)
{
    char line[96];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *out += line;
}

}  // namespace

void SmiChip::Dump(std::string* out)
{
    for (uint8_t addr = 0; addr < 32; ++addr) {
        if (!m_filled[addr])
            continue;
        for (uint8_t reg = 0; reg < 32; ++reg)
            Line(out, "reg %u %u 0x%04x\n", addr, reg, Get(addr, reg));
    }
    for (uint8_t port = 0; port < 16; ++port)
        if (m_personality.portVec >> port & 1)
            Line(out, "status %u 0x%04x\n", port, PortStatus(port, Port(port, 0)));
    for (auto& entry : m_phys) {
        for (uint8_t reg = 0; reg < 32; ++reg)
            Line(out, "phy %u %u 0x%04x\n", entry.first, reg, PhyRegOnPage(entry.first, 0, reg));
        bool s100 = false, full = false;
        Line(out, "link %u %u\n", entry.first, PhyLink(entry.first, &s100, &full) ? 1 : 0);
    }
    for (const auto& row : m_vlan)
        Line(out, "vlan %u 0x%04x 0x%04x 0x%04x\n", row.first, row.second.g7, row.second.g8,
             row.second.g9);
    for (const auto& row : m_addr)
        Line(out, "atu %u %012llx 0x%04x\n", row.first.first,
             static_cast<unsigned long long>(row.first.second), row.second.data);
    for (const auto& word : m_rate)
        Line(out, "rate 0x%03x 0x%04x\n", word.first, word.second);
    for (unsigned port = 0; port < 16; ++port)
        for (unsigned index = 0; index < kStatsMax; ++index)
            if (m_statsBank[port][index])
                Line(out, "stats %u %u %u\n", port, index, m_statsBank[port][index]);
}

}  // namespace Corvane
