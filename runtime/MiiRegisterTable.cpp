#include "runtime/MiiRegisterTable.h"

#include <cerrno>
#include <cstring>

namespace Corvane {

namespace {

// The name as an ifreq would carry it.
std::string Key(const char* interface)
{
    return std::string(interface, strnlen(interface, 15));
}

}  // namespace

MiiRegisterTable::Phy::Phy() : read_error(0), reads(0)
{
    for (uint16_t& reg : regs)
        reg = 0xffff;
}

bool MiiRegisterTable::ValidAddress(int phy, int reg)
{
    return phy >= 0 && phy < kPhyAddresses && reg >= 0 && reg < kRegisters;
}

MiiRegisterTable::Interface* MiiRegisterTable::Find(const char* interface)
{
    auto it = interface ? m_interfaces.find(Key(interface)) : m_interfaces.end();
    if (it == m_interfaces.end()) {
        errno = EOPNOTSUPP;
        return nullptr;
    }
    return &it->second;
}

const MiiRegisterTable::Interface* MiiRegisterTable::Find(const char* interface) const
{
    return const_cast<MiiRegisterTable*>(this)->Find(interface);
}

void MiiRegisterTable::AddInterface(const char* interface, int phy)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_interfaces[Key(interface)].phy_address = phy;
}

void MiiRegisterTable::RemoveInterface(const char* interface)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_interfaces.erase(Key(interface));
}

void MiiRegisterTable::Clear()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_interfaces.clear();
    m_channel_error = 0;
}

void MiiRegisterTable::SetRegister(const char* interface, int phy, int reg, uint16_t value)
{
    std::lock_guard<std::mutex> hold(m_lock);
    Interface* entry = Find(interface);
    if (entry && ValidAddress(phy, reg))
        entry->phys[phy].regs[reg] = value;
}

uint16_t MiiRegisterTable::GetRegister(const char* interface, int phy, int reg) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    const Interface* entry = Find(interface);
    if (!entry || !ValidAddress(phy, reg))
        return 0xffff;
    auto it = entry->phys.find(phy);
    return it == entry->phys.end() ? 0xffff : it->second.regs[reg];
}

void MiiRegisterTable::FailReads(const char* interface, int phy, int err)
{
    std::lock_guard<std::mutex> hold(m_lock);
    Interface* entry = Find(interface);
    if (entry && ValidAddress(phy, 0))
        entry->phys[phy].read_error = err;
}

void MiiRegisterTable::FailChannel(int err)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_channel_error = err;
}

int MiiRegisterTable::ReadCount(const char* interface, int phy) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    const Interface* entry = Find(interface);
    if (!entry)
        return 0;
    auto it = entry->phys.find(phy);
    return it == entry->phys.end() ? 0 : it->second.reads;
}

int MiiRegisterTable::OpenChannel()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_channel_error) {
        errno = m_channel_error;
        return -1;
    }
    return 0;
}

void MiiRegisterTable::CloseChannel(int) {}

MiiRegisterTable::Interface* MiiRegisterTable::FindForRequest(int channel,
                                                              const char* interface)
{
    if (channel < 0) {
        errno = EBADF;
        return nullptr;
    }
    return Find(interface);
}

MiiRegisterTable::Phy* MiiRegisterTable::FindForRegisterRequest(int channel,
                                                                const char* interface, int phy,
                                                                int reg)
{
    Interface* entry = FindForRequest(channel, interface);
    if (!entry)
        return nullptr;
    if (!ValidAddress(phy, reg)) {
        errno = EINVAL;
        return nullptr;
    }
    return &entry->phys[phy];
}

bool MiiRegisterTable::GetPhyAddress(int channel, const char* interface, int* phy)
{
    std::lock_guard<std::mutex> hold(m_lock);
    Interface* entry = FindForRequest(channel, interface);
    if (!entry)
        return false;
    *phy = entry->phy_address;
    return true;
}

bool MiiRegisterTable::ReadRegister(int channel, const char* interface, int phy, int reg,
                                    uint16_t* value)
{
    std::lock_guard<std::mutex> hold(m_lock);
    Phy* target = FindForRegisterRequest(channel, interface, phy, reg);
    if (!target)
        return false;
    if (target->read_error) {
        errno = target->read_error;
        return false;
    }
    ++target->reads;
    *value = target->regs[reg];
    return true;
}

bool MiiRegisterTable::WriteRegister(int channel, const char* interface, int phy, int reg,
                                     uint16_t value)
{
    std::lock_guard<std::mutex> hold(m_lock);
    Phy* target = FindForRegisterRequest(channel, interface, phy, reg);
    if (!target)
        return false;
    target->regs[reg] = value;
    return true;
}

MiiRegisterTable& SimulatedMii()
{
    static MiiRegisterTable table;
    return table;
}

}  // namespace Corvane
