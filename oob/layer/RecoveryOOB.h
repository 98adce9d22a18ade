// OOB::RecoveryOOB: the out-of-band layer of the recovery stack. It follows no timeplan and
// dispatches no broadcast: a received packet whose address word (low 15 bits of its first
// big-endian 16-bit word) is the control address 0x7FFD goes to the control handler, every
// other packet (and one the handler refuses) is released and counted in rx_dropped. Every
// 250 ms it runs one step of the receive acquisition (ExtIntf::CheckAcqStatus), and it shows
// the receive lock on the LEDs. It is also the modem control's lock listener.
//
// The one broadcast it reads is the hub's over-the-air reset order: a PanicMsg for this DID
// or for every unit (DID 0), or a ResetMsg for this DID, reports "Resetting Modem (OTA
// Command)" and calls the reset callback (the stack manager's OSLevelReset); the packet is
// dropped all the same.
//
// Console (registered by the recovery stack manager): "oob stats ..." and "remotestate".
//
// The modem-control interface is reached through GetExt (the process's modem control by
// default; tests replace it). Event-loop thread only.
#pragma once

#include <cstdint>

#include "config/ParamSet.h"
#include "hw/ExtIntfLinks.h"
#include "hw/Leds.h"
#include "net/core/Protocol.h"
#include "runtime/Callback.h"
#include "runtime/Timer.h"

namespace Corvane {

class ExtIntf;
class Writable;

namespace Console {
class Session;
}

namespace OOB {

class RecoveryOOB : public Protocol, public Timer::Periodic, public LED_API_LIB,
                    public ModemLockListener {
public:
    enum Stat : unsigned { kRxPackets, kRxDropped, kRxLockStatus, kStatCount };
    static constexpr uint16_t kControlAddress = 0x7FFD;
    static constexpr uint32_t kAcquisitionPeriodMs = 250;

    RecoveryOOB();
    ~RecoveryOOB() override;

    // Control-address packets to the control handler (rx_packets when taken); every other
    // one released under "recovery_oob" (rx_dropped). Always true.
    bool PushUp(MssgBuf* buf) override;
    // One step of the receive acquisition.
    void OnTimeout(uint32_t now) override;
    void IndicateRxLocked() override;
    void IndicateRxUnlocked() override;

    // ModemLockListener: the LED picture follows the lock.
    void OnModemLocked(void* data) override;
    void OnModemUnlocked(void* data) override;

    void SetControlHandler(Protocol* handler) { m_control_handler = handler; }
    bool SetPayloadSize(uint32_t size)
    {
        m_payload_size = size;
        return true;
    }
    void SetBlockSize(uint32_t size) { m_block_size = size; }
    // The DID again, the LEDs by the NCR lock, then the 250 ms timer under manager.
    bool Start(Timer::Manager* manager);
    using Timer::Periodic::Start;
    void SetStackMgr(void* manager) { m_stack_mgr = manager; }
    // Called on an over-the-air reset order for this unit.
    void SetResetCallback(const Callback& callback) { m_reset_callback = callback; }

    // "oob": "stats ..." to the statistics table, else "Usage: stats\r\n".
    void OobCommand(Writable* out, int argc, char** argv);
    // "remotestate": the transmitter's power, frequency and FSD, the TX LED, the receive
    // lock; then the LEDs are refreshed.
    void RemoteStateCommand(Writable* out);
    static int OobHandler(void* context, Console::Session* session, int argc, char** argv);
    static int RemoteStateHandler(void* context, Console::Session* session, int argc,
                                  char** argv);

    ParamSet& Stats() { return m_stats; }
    long StatValue(Stat stat) const { return m_stats.GetWord(stat); }
    uint32_t GetDid() const { return m_did; }
    uint32_t GetPayloadSize() const { return m_payload_size; }
    uint32_t GetBlockSize() const { return m_block_size; }
    Protocol* GetControlHandler() const { return m_control_handler; }
    void* GetStackMgr() const { return m_stack_mgr; }

protected:
    // The modem-control interface of the process, or null.
    virtual ExtIntf* GetExt();

private:
    void Bump(Stat stat);
    bool IsResetOrder(const MssgBuf* buf) const;
    bool NcrLocked();

    void* m_stack_mgr = nullptr;
    Callback m_reset_callback;
    ParamValue m_stat_values[kStatCount];
    ParamSet m_stats;
    uint32_t m_did = 0;
    Protocol* m_control_handler = nullptr;
    uint32_t m_payload_size = 0;
    uint32_t m_block_size = 0;
};

}  // namespace OOB
}  // namespace Corvane
