#include "runtime/MiiRegisterTable.h"

#include <cerrno>
#include <cstring>
#include <linux/mii.h>
#include <net/if.h>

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

MiiRegisterTable::Interface* MiiRegisterTable::FindForRequest(int channel, const char* interface,
                                                              unsigned family)
{
    if (channel < 0) {
        errno = EBADF;
        return nullptr;
    }
    Interface* entry = Find(interface);
    if (entry && !(entry->families & family)) {
        errno = EOPNOTSUPP;
        return nullptr;
    }
    return entry;
}

MiiRegisterTable::Phy* MiiRegisterTable::FindForRegisterRequest(Interface* entry, int phy, int reg)
{
    if (!ValidAddress(phy, reg)) {
        errno = EINVAL;
        return nullptr;
    }
    return &entry->phys[phy];
}

bool MiiRegisterTable::BusAccess(MiiBus* bus, int phy, int reg, uint16_t* read,
                                 const uint16_t* write)
{
    if (!ValidAddress(phy, reg)) {
        errno = EINVAL;
        return false;
    }
    if (!(read ? bus->Read(phy, reg, read) : bus->Write(phy, reg, *write))) {
        errno = EIO;
        return false;
    }
    return true;
}

bool MiiRegisterTable::PhyAddressLocked(int channel, const char* interface, unsigned family,
                                        int* phy)
{
    Interface* entry = FindForRequest(channel, interface, family);
    if (!entry)
        return false;
    *phy = entry->phy_address;
    return true;
}

bool MiiRegisterTable::ReadLocked(int channel, const char* interface, unsigned family, int phy,
                                  int reg, uint16_t* value)
{
    Interface* entry = FindForRequest(channel, interface, family);
    if (!entry)
        return false;
    if (entry->bus)
        return BusAccess(entry->bus, phy, reg, value, nullptr);
    Phy* target = FindForRegisterRequest(entry, phy, reg);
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

bool MiiRegisterTable::WriteLocked(int channel, const char* interface, unsigned family, int phy,
                                   int reg, uint16_t value)
{
    Interface* entry = FindForRequest(channel, interface, family);
    if (!entry)
        return false;
    if (entry->bus)
        return BusAccess(entry->bus, phy, reg, nullptr, &value);
    Phy* target = FindForRegisterRequest(entry, phy, reg);
    if (!target)
        return false;
    target->regs[reg] = value;
    return true;
}

bool MiiRegisterTable::GetPhyAddress(int channel, const char* interface, int* phy)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return PhyAddressLocked(channel, interface, kStandardFamily, phy);
}

bool MiiRegisterTable::ReadRegister(int channel, const char* interface, int phy, int reg,
                                    uint16_t* value)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return ReadLocked(channel, interface, kStandardFamily, phy, reg, value);
}

bool MiiRegisterTable::WriteRegister(int channel, const char* interface, int phy, int reg,
                                     uint16_t value)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return WriteLocked(channel, interface, kStandardFamily, phy, reg, value);
}

// As the kernel's MII handling does: the PHY id and register number masked to 5 bits, the
// value out filled by a read.
bool MiiRegisterTable::Request(int channel, unsigned long request, ifreq* ifr)
{
    if (!ifr) {
        errno = EFAULT;
        return false;
    }
    char name[IFNAMSIZ + 1] = {};
    memcpy(name, ifr->ifr_name, IFNAMSIZ);
    mii_ioctl_data mii;
    memcpy(&mii, &ifr->ifr_ifru, sizeof mii);
    unsigned family = kStandardFamily;
    unsigned long base = kSiocGMiiPhy;
    if (request >= kSiocDevPrivate && request <= kSiocDevPrivate + 2) {
        family = kPrivateFamily;
        base = kSiocDevPrivate;
    } else if (request < kSiocGMiiPhy || request > kSiocSMiiReg) {
        errno = EOPNOTSUPP;
        return false;
    }
    const int phy = mii.phy_id & 0x1F;
    const int reg = mii.reg_num & 0x1F;
    std::lock_guard<std::mutex> hold(m_lock);
    bool ok = false;
    switch (request - base) {
    case 0: {
        int address = 0;
        ok = PhyAddressLocked(channel, name, family, &address);
        if (ok)
            mii.phy_id = static_cast<uint16_t>(address);
        break;
    }
    case 1:
        ok = ReadLocked(channel, name, family, phy, reg, &mii.val_out);
        break;
    default:
        ok = WriteLocked(channel, name, family, phy, reg, mii.val_in);
        break;
    }
    if (ok)
        memcpy(&ifr->ifr_ifru, &mii, sizeof mii);
    return ok;
}

void MiiRegisterTable::SetFamilies(const char* interface, unsigned families)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (Interface* entry = Find(interface))
        entry->families = families;
}

void MiiRegisterTable::AttachBus(const char* interface, MiiBus* bus)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (Interface* entry = Find(interface))
        entry->bus = bus;
}

MiiRegisterTable& SimulatedMii()
{
    static MiiRegisterTable table;
    return table;
}

}  // namespace Corvane
