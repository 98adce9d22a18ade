// MdmCtrl: the process-wide root of the modem hardware on a remote of the DVB-S2 product
// mode, reference-counted. It holds the board control, the modem-control interface (the
// ExtDevice owns it and stores it here), the TDMA burst event control (owned; TDMA upstream
// mode only) and the mobile remote (owned; only with a registered maker, hw/MobileHooks.h).
//
// - Acquire makes the instance on first use (modem type "Hub_Rx_Slave") and adds a
//   reference; Release takes one away; the last deletes the burst control first (its
//   destructor unsubscribes from the board control), then releases the board control.
// - CreateForFamily is the body of the board-family factories (hw/burst/ModemFactories.h):
//   the first call acquires the instance, programs the board's devices, makes the mobile
//   remote and, in TDMA upstream mode, the burst control; later calls return that instance.
// - Init reloads and starts the devices, configures the burst event device (a failure
//   fails Init) and initialises the mobile remote; Reload reads [OPTIONS_FILE] modem_type
//   and the temperature limits, then reloads the mobile remote (2 on failure) and the burst
//   control (0 on failure), else 1.
// - The role tests compare the modem type without regard to case. While it lives, the
//   instance is the transmit chain's modem role source (hw/ModemRole.h).
// - ComputeTxTimingOffset: the TDMA transmit timing offset in 27 MHz ticks (0 to
//   3,374,999), or -1 (no timing word, no timing modulus, no position fix, or a remainder
//   beyond one period).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "hw/ExtIntfLinks.h"
#include "hw/MobileHooks.h"
#include "hw/ModemRole.h"

namespace Corvane {

class BoardCtrl;
class ExtIntf;
class Options;
class SorvikStackMgr;

enum ModemReloadStatus : int { kMdmReloadFailed = 0, kMdmReloaded = 1, kMdmMobileFailed = 2 };

// One period of the 27 MHz clock over 125 ms: the TDMA timing modulus.
constexpr uint32_t kTdmaTimingPeriod = 3375000;

class MdmCtrl : public ModemRoleSource {
public:
    // Makes the burst control of a platform family (1, 4, 6) for the interface; null for
    // another family.
    using BurstCtrlMaker = std::unique_ptr<BurstCtrlLink> (*)(int family, ExtIntf* ext);

    static MdmCtrl* Acquire();
    // The instance, or null; adds no reference.
    static MdmCtrl* Instance();
    // The instance's modem-control interface, or null without an instance.
    static ExtIntf* InstanceExtIntf();
    void Release();

    // The factories' body: logs nothing (the factory logs its own line).
    static MdmCtrl* CreateForFamily(Options* options, BurstCtrlMaker maker);

    // Makes the burst control of the board's platform family, hands it to the interface,
    // runs its Init and Subscribe and installs the payload relay (replacing an earlier one).
    void CreateBurstEventCtrl();
    bool Init();
    int Reload(Options* options);
    void SetStackMgr(SorvikStackMgr* manager) { m_stack_manager = manager; }
    SorvikStackMgr* GetStackMgr() const { return m_stack_manager; }

    bool HasAlc() const override;
    bool IsRemoteRole() const;
    bool IsHubRole() const;
    bool IsPointToPointRole() const;
    bool IsTransmitRole() const override;
    int ComputeTxTimingOffset(const CartesianPoint& position, const CartesianPoint& second);

    ExtIntf* GetExtIntf() const { return m_ext; }
    void SetExtIntf(ExtIntf* ext) { m_ext = ext; }
    BurstCtrlLink* GetBurstCtrl() const { return m_burst.get(); }
    BoardCtrl* GetBoard() const { return m_board; }
    MobileRemote* GetMobileRemote() const { return m_mobile.get(); }
    const char* GetModemType() const { return m_modem_type; }
    float GetMaxTemperature() const { return m_max_temp; }
    float GetMinTemperature() const { return m_min_temp; }
    float GetDeltaMax() const { return m_delta_max; }
    float GetDeltaMin() const { return m_delta_min; }
    uint32_t GetLastTxTiming() const { return m_last_tx_timing; }
    // The modem type (at most 255 characters kept); the modem-control options set it on
    // reload, tests may set it directly.
    void SetModemType(const char* type);
    int GetReferenceCount() const;

private:
    MdmCtrl();
    ~MdmCtrl() override;
    // The payload notifications of the burst control end here.
    void OnPayload(uint32_t) {}

    ExtIntf* m_ext = nullptr;  // owned by the ExtDevice
    std::unique_ptr<BurstCtrlLink> m_burst;
    BoardCtrl* m_board = nullptr;  // one reference held
    std::unique_ptr<MobileRemote> m_mobile;
    char m_modem_type[256];
    float m_max_temp = 0.0f;
    float m_min_temp = 0.0f;
    float m_delta_max = 0.0f;
    float m_delta_min = 0.0f;
    uint32_t m_last_tx_timing = 0;
    SorvikStackMgr* m_stack_manager = nullptr;
    BurstCtrlMaker m_burst_maker = nullptr;
};

}  // namespace Corvane
