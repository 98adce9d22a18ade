// Ethernet::Link: the link-status monitor of the LAN port. A background thread reads the
// MII registers of the PHYs behind one network interface every 10 seconds and keeps, per
// PHY, the link state, speed, duplex, autonegotiation state, a result text and a validity
// flag, plus a snapshot of all 32 registers of the first PHY found with its link up. The
// main thread reads these one value at a time through the locked getters (status reports,
// the console's register dump).
//
// Locking: every per-PHY value, the snapshot and each text are written and read under the
// one lock "Ethernet::Link", one value per hold, so a reader may combine values of two
// consecutive checks. Texts are handed over as copies. The interface name and the PHY count
// are set by the main thread only and copied by each check under the lock.
//
// The registers are reached through MiiAccess (runtime/MiiAccess.h): the Linux ioctls on
// the board, a register table on the simulated board and in tests.
//
// The destructor stops the thread and waits for it before anything it uses is freed; the
// thread waits between checks on a condition that the destructor signals, so stopping
// takes at most one check.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>

#include "runtime/Semaphore.h"

namespace Corvane {

class MiiAccess;

namespace Ethernet {

class Link {
public:
    static constexpr int kMaxPhys = 8;     // size of the per-PHY tables
    static constexpr int kRegisters = 32;  // MII registers 0 to 31
    static constexpr int kCheckIntervalMs = 10000;

    // No interface, no PHYs, no thread. access null: SystemMiiAccess ().
    explicit Link(MiiAccess* access = nullptr);
    virtual ~Link();

    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // A null name or the name already held changes nothing.
    void SetInterfaceName(const char* name);
    // The number of PHYs to check: 0 to 8; a count above 8 is clamped to 8 (and logged),
    // a negative one counts as 0.
    void SetPhyCount(int count);
    int GetPhyCount();

    // Starts the status thread unless one runs.
    void StartStatusThread();
    // Ends the status thread and waits for it (nothing when none runs); the destructor does
    // the same.
    void StopStatusThread();
    bool IsThreadRunning() const { return m_thread_running; }
    // Writes 0x0800 into MII register 26 of the interface's PHY (one board model needs it).
    void WriteMiiRegister();

    // Per PHY (0 to 7; any other index reads as 0 and sets nothing).
    int GetSpeed(int phy);
    uint8_t IsFullDuplex(int phy);
    uint8_t IsAutonegCapable(int phy);
    uint8_t IsAutonegComplete(int phy);
    uint8_t IsLinkUp(int phy);
    uint8_t IsValid(int phy);
    // A copy of the latest result text (the caller frees it with MemFree), or null.
    char* GetResultText(int phy);
    // A register of the snapshot; above 31: logged at level 1, 0.
    uint16_t GetRegister(int reg);

    void SetPortStatus(int phy, int speed, uint8_t full_duplex, uint8_t autoneg_capable,
                       uint8_t autoneg_complete, uint8_t link_up);
    void SetValid(int phy, uint8_t valid);
    // Keeps a copy of text (null allowed); the old copy is freed.
    void SetResultText(int phy, const char* text);
    // The 32 snapshot registers, or null to zero them.
    void SetRegisters(const uint16_t* regs);

    // One check of every PHY; the thread runs it every 10 seconds.
    void CheckStatus();

private:
    static void* StatusThread(void* self);
    void RunThread();
    // Status cleared, the text set, valid 0.
    void Fail(int phy, const char* text);
    static bool ValidPhy(int phy) { return phy >= 0 && phy < kMaxPhys; }

    MiiAccess* m_access;
    char* m_interface;
    int m_phy_count;
    int m_speed[kMaxPhys];
    uint8_t m_full_duplex[kMaxPhys];
    uint8_t m_autoneg_capable[kMaxPhys];
    uint8_t m_autoneg_complete[kMaxPhys];
    uint8_t m_link_up[kMaxPhys];
    uint16_t m_registers[kRegisters];
    pthread_t m_thread;
    bool m_thread_running;
    uint8_t m_valid[kMaxPhys];
    char* m_result_text[kMaxPhys];
    Kernel::Semaphore m_lock;

    // The thread's stop request and the wait between checks.
    std::mutex m_stop_lock;
    std::condition_variable m_stop_signal;
    bool m_stop;
};

}  // namespace Ethernet
}  // namespace Corvane
