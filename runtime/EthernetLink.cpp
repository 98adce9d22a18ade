#include "runtime/EthernetLink.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "runtime/Mem.h"
#include "runtime/MiiAccess.h"
#include "runtime/Print.h"

namespace Corvane {
namespace Ethernet {

namespace {

// MII register numbers and bits.
constexpr int kBmcr = 0;                    // basic mode control
constexpr int kBmsr = 1;                    // basic mode status
constexpr int kAnar = 4;                    // autonegotiation advertisement
constexpr int kAnlpar = 5;                  // link partner ability
constexpr int kExtendedCheckRegisters = 8;  // registers read once a snapshot is taken

constexpr uint16_t kBmcrSpeed100 = 0x2000;
constexpr uint16_t kBmcrAutonegEnable = 0x1000;
constexpr uint16_t kBmcrFullDuplex = 0x0100;
constexpr uint16_t kBmsrLinkUp = 0x0004;
constexpr uint16_t kBmsrAutonegCapable = 0x0008;
constexpr uint16_t kBmsrAutonegComplete = 0x0020;
constexpr uint16_t kAnlparAcknowledge = 0x4000;
constexpr uint16_t kMediaMask = 0x03e0;  // 10 half to 100BASE-T4
constexpr uint16_t kMedia100 = 0x0380;   // 100BASE-TX half, full, T4
constexpr uint16_t kMediaFull = 0x0140;  // 10 full, 100BASE-TX full

constexpr int kFixupRegister = 26;
constexpr uint16_t kFixupValue = 0x0800;

}  // namespace

Link::Link(MiiAccess* access)
    : m_access(access ? access : &SystemMiiAccess()), m_interface(nullptr), m_phy_count(0),
      m_thread(), m_thread_running(false), m_lock("Ethernet::Link"), m_stop(false)
{
    for (int i = 0; i < kMaxPhys; ++i) {
        m_speed[i] = 0;
        m_full_duplex[i] = 0;
        m_autoneg_capable[i] = 0;
        m_autoneg_complete[i] = 0;
        m_link_up[i] = 0;
        m_valid[i] = 0;
        m_result_text[i] = nullptr;
    }
    memset(m_registers, 0, sizeof m_registers);
}

Link::~Link()
{
    // The thread reads every field below: it must be gone before they are.
    StopStatusThread();
    for (char*& text : m_result_text) {
        MemFree(text);
        text = nullptr;
    }
    MemFree(m_interface);
}

void Link::SetInterfaceName(const char* name)
{
    if (!name)
        return;
    m_lock.Lock();
    if (!m_interface || strcmp(m_interface, name) != 0) {
        char* copy = MemStrdup(name);
        if (copy) {
            MemFree(m_interface);
            m_interface = copy;
        }
    }
    m_lock.Unlock();
}

void Link::SetPhyCount(int count)
{
    if (count > kMaxPhys) {
        PrintLevel(1, "Ethernet::Link::SetPhyCount(%d) -- only %d PHYs can be checked\n", count,
                   kMaxPhys);
        count = kMaxPhys;
    }
    if (count < 0)
        count = 0;
    m_lock.Lock();
    m_phy_count = count;
    m_lock.Unlock();
}

int Link::GetPhyCount()
{
    m_lock.Lock();
    int count = m_phy_count;
    m_lock.Unlock();
    return count;
}

void Link::StartStatusThread()
{
    if (m_thread_running)
        return;
    m_stop = false;
    if (pthread_create(&m_thread, nullptr, &Link::StatusThread, this) != 0) {
        Print("Fail to start background link status check thread!\n");
        m_thread = pthread_t();
        return;
    }
    m_thread_running = true;
    Print("Start background link status check thread succeed!\n");
}

void Link::StopStatusThread()
{
    if (!m_thread_running)
        return;
    {
        std::lock_guard<std::mutex> hold(m_stop_lock);
        m_stop = true;
    }
    m_stop_signal.notify_all();
    pthread_join(m_thread, nullptr);
    m_thread_running = false;
}

void* Link::StatusThread(void* self)
{
    static_cast<Link*>(self)->RunThread();
    return nullptr;
}

void Link::RunThread()
{
    for (;;) {
        CheckStatus();
        std::unique_lock<std::mutex> hold(m_stop_lock);
        if (m_stop_signal.wait_for(hold, std::chrono::milliseconds(kCheckIntervalMs),
                                   [this] { return m_stop; }))
            return;
    }
}

void Link::WriteMiiRegister()
{
    m_lock.Lock();
    char* name = m_interface ? MemStrdup(m_interface) : nullptr;
    m_lock.Unlock();
    const char* interface = name ? name : "";

    int channel = m_access->OpenChannel();
    if (channel < 0) {
        PrintLevel(0, "  Failed to create socket \n");
    } else {
        int phy = 0;
        if (!m_access->GetPhyAddress(channel, interface, &phy))
            PrintLevel(0, " SIOCGMIIPHY  failed on %s ", interface);
        else if (!m_access->WriteRegister(channel, interface, phy, kFixupRegister, kFixupValue))
            PrintLevel(0, " SIOCSMIIREG  failed on %s register num %d \n", interface,
                       kFixupRegister);
        m_access->CloseChannel(channel);
    }
    MemFree(name);
}

int Link::GetSpeed(int phy)
{
    if (!ValidPhy(phy))
        return 0;
    m_lock.Lock();
    int value = m_speed[phy];
    m_lock.Unlock();
    return value;
}

#define LINK_GETTER(Name, field)                                                                   \
    uint8_t Link::Name(int phy)                                                                    \
    {                                                                                              \
        if (!ValidPhy(phy))                                                                        \
            return 0;                                                                              \
        m_lock.Lock();                                                                             \
        uint8_t value = field[phy];                                                                \
        m_lock.Unlock();                                                                           \
        return value;                                                                              \
    }
LINK_GETTER(IsFullDuplex, m_full_duplex)
LINK_GETTER(IsAutonegCapable, m_autoneg_capable)
LINK_GETTER(IsAutonegComplete, m_autoneg_complete)
LINK_GETTER(IsLinkUp, m_link_up)
LINK_GETTER(IsValid, m_valid)
#undef LINK_GETTER

char* Link::GetResultText(int phy)
{
    if (!ValidPhy(phy))
        return nullptr;
    m_lock.Lock();
    char* copy = m_result_text[phy] ? MemStrdup(m_result_text[phy]) : nullptr;
    m_lock.Unlock();
    return copy;
}

uint16_t Link::GetRegister(int reg)
{
    if (reg < 0 || reg >= kRegisters) {
        PrintLevel(1, "Out of range [0 - %d]\r\n", kRegisters - 1);
        return 0;
    }
    m_lock.Lock();
    uint16_t value = m_registers[reg];
    m_lock.Unlock();
    return value;
}

void Link::SetPortStatus(int phy, int speed, uint8_t full_duplex, uint8_t autoneg_capable,
                         uint8_t autoneg_complete, uint8_t link_up)
{
    if (!ValidPhy(phy))
        return;
    m_lock.Lock();
    m_speed[phy] = speed;
    m_full_duplex[phy] = full_duplex;
    m_autoneg_capable[phy] = autoneg_capable;
    m_autoneg_complete[phy] = autoneg_complete;
    m_link_up[phy] = link_up;
    m_lock.Unlock();
}

void Link::SetValid(int phy, uint8_t valid)
{
    if (!ValidPhy(phy))
        return;
    m_lock.Lock();
    m_valid[phy] = valid;
    m_lock.Unlock();
}

void Link::SetResultText(int phy, const char* text)
{
    if (!ValidPhy(phy))
        return;
    // Copied outside the lock; only the swap is guarded.
    char* copy = text ? MemStrdup(text) : nullptr;
    m_lock.Lock();
    char* old = m_result_text[phy];
    m_result_text[phy] = copy;
    m_lock.Unlock();
    MemFree(old);
}

void Link::SetRegisters(const uint16_t* regs)
{
    m_lock.Lock();
    if (regs)
        memcpy(m_registers, regs, sizeof m_registers);
    else
        memset(m_registers, 0, sizeof m_registers);
    m_lock.Unlock();
}

void Link::Fail(int phy, const char* text)
{
    SetPortStatus(phy, 0, 0, 0, 0, 0);
    SetResultText(phy, text);
    SetValid(phy, 0);
}

void Link::CheckStatus()
{
    m_lock.Lock();
    char* name = m_interface ? MemStrdup(m_interface) : nullptr;
    int count = m_phy_count;
    memset(m_registers, 0, sizeof m_registers);
    m_lock.Unlock();

    char text[512];
    if (!name) {
        for (int i = 0; i < count; ++i) {
            snprintf(text, sizeof text, "Link::CheckStatus (phy_id = %d) - No intf name\n", i);
            Fail(i, text);
        }
        return;
    }

    int channel = m_access->OpenChannel();
    if (channel < 0) {
        for (int i = 0; i < count; ++i) {
            snprintf(text, sizeof text,
                     "Link::CheckStatus(%s, phy_id = %d) - Fail to get a socket\n", name, i);
            Fail(i, text);
        }
        MemFree(name);
        return;
    }

    int driver_phy = 0;
    if (!m_access->GetPhyAddress(channel, name, &driver_phy)) {
        const char* reason = strerror(errno);
        m_access->CloseChannel(channel);
        for (int i = 0; i < count; ++i) {
            snprintf(text, sizeof text,
                     "Link::CheckStatus(%s, phy_id = %d) - SIOCGMIIPHY failed: %s\n", name, i,
                     reason);
            Fail(i, text);
        }
        MemFree(name);
        return;
    }

    bool snapshot_taken = false;
    for (int i = 0; i < count; ++i) {
        const int address = count == 1 ? driver_phy : i;
        SetValid(i, 1);

        uint16_t regs[kRegisters] = {};
        const int to_read = snapshot_taken ? kExtendedCheckRegisters : kRegisters;
        bool read_ok = true;
        for (int reg = 0; reg < to_read && read_ok; ++reg)
            read_ok = m_access->ReadRegister(channel, name, address, reg, &regs[reg]);
        if (!read_ok) {
            snprintf(text, sizeof text, "Link::CheckStatus(%s, phy_id = %d) - SIOCGMIIREG Failed\n",
                     name, address);
            Fail(i, text);
            continue;
        }

        const uint16_t bmcr = regs[kBmcr];
        const uint16_t bmsr = regs[kBmsr];
        if (bmcr == 0xffff || bmsr == 0) {
            snprintf(text, sizeof text, "Link::CheckStatus(%s, %d) - No MII transceiver present\n",
                     name, address);
            Fail(i, text);
            continue;
        }

        int speed;
        uint8_t full_duplex;
        if (regs[kAnlpar] & kAnlparAcknowledge) {
            const uint16_t common = regs[kAnar] & regs[kAnlpar];
            if (!(common & kMediaMask)) {
                snprintf(text, sizeof text,
                         "No common media type was autonegotiated for %s (phy_id = %d)!\n"
                         "This is extremely unusual and typically indicates a configuration "
                         "error.\nPerhaps the advertised capability set was intentionally "
                         "limited.\n",
                         name, address);
                Fail(i, text);
                continue;
            }
            speed = (common & kMedia100) ? 100 : 10;
            full_duplex = (common & kMediaFull) ? 1 : 0;
        } else if (bmcr & kBmcrAutonegEnable) {
            // Autonegotiation runs but the partner has not answered: nothing tells the
            // speed or duplex yet.
            speed = 0;
            full_duplex = 0;
        } else {
            speed = (bmcr & kBmcrSpeed100) ? 100 : 10;
            full_duplex = (bmcr & kBmcrFullDuplex) ? 1 : 0;
        }
        const uint8_t link_up = (bmsr & kBmsrLinkUp) ? 1 : 0;
        const uint8_t capable = (bmsr & kBmsrAutonegCapable) ? 1 : 0;
        const uint8_t complete = (bmsr & kBmsrAutonegComplete) ? 1 : 0;

        SetPortStatus(i, speed, full_duplex, capable, complete, link_up);
        snprintf(text, sizeof text,
                 "CheckResult (%s phy_id = %d): Link(%s), Duplex(%s), Auto_negotiable(%s), "
                 "Auto_negotiated(%s), Speed(%d)\n",
                 name, address, link_up ? "UP" : "DOWN", full_duplex ? "FULL" : "HALF",
                 capable ? "YES" : "NO", complete ? "FINISHED" : "NOT YET", speed);
        SetResultText(i, text);
        SetValid(i, 1);

        if (link_up && !snapshot_taken) {
            SetRegisters(regs);
            snapshot_taken = true;
        }
    }
    m_access->CloseChannel(channel);
    MemFree(name);
}

}  // namespace Ethernet
}  // namespace Corvane
