// OOB::Remote: the remote's out-of-band layer between the FPGA receive path (below) and the
// link layer (above). Its PushUp sorts every received packet by its 6-byte link header
// (address word, control word; big-endian):
//
//   1. control code 0x7FF8-0x7FFB (sequence-numbered fill, sequence number in bytes 8-9):
//      with show_sequence on, a gap in the numbers is printed; the packet is dropped;
//   2. broadcast (address 0x7FFF or control code 0x7FFC-0x7FFF, the top address bit ignored):
//      the body is one XDR message, counted by its kind in msgstats and handed to its
//      handler; the buffer is then released and counts as received, not dropped;
//   3. control address 0x7FFD: control word 7F DC 00 00 goes to the receive-only DFOE
//      handler (refused while in the network), anything else to the control handler;
//   4. anything else: link traffic for the upper layer.
//
// A packet too short for the header bytes a step reads is released and counted as dropped
// (a fill shorter than 10 bytes is dropped without a sequence check). Every packet counts
// in rx_packets; what no target takes is released under "remote-oob" and counted in
// rx_dropped. PushUp always takes the buffer.
//
// BuildControlPacket makes the packets the layer sends itself: 0x8000 | the assigned
// address, a 4-byte code, then the body a filler writes.
//
// The hub's commands to one remote (by its DID) or to all (PanicMsg with DID 0, NetKeyMsg)
// are applied here (OnHubCommand). Each decodes its message; a body that does not decode
// is reported and changes nothing.
//
// State and wiring: the stack manager owns the remote-state word (0 out of network, 1
// sweeping, 2 detected, 3 in network, 4 mesh) and gives the layer its neighbours through
// setters and the RemoteStack seam; Init takes the mute and transmit-disable owners, the
// receive-only callback and the remote lock; the destructor gives them all back. The
// stack manager also installs the callbacks the derived remotes tell: the network listener
// (joined, left), the HDLC address the hub assigns (0 when taken back) and the start of
// transmission (true at a transmit start of frame after a network leave). The
// network key is checked on every NetKeyMsg and every 20 minutes; the cumulative uptime
// file is saved with it.
//
// Periodic work (from the 10 ms timer of the base): the 100 ms multicast gate, the
// cross-polarisation test timing (500 ms, 1 s), the once-a-second ageing, external
// transmit-disable input and LED picture.
//
// The transmit side (PushDown, PullDown, AppendDemandWord) and the timeplan, acquisition and
// correction logic belong to the derived TDMA and SCPC return remotes: the virtual hooks
// below are theirs to replace. Event-loop thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "hw/MobileHooks.h"
#include "oob/layer/OOBBase.h"
#include "oob/tables/SiParser.h"
#include "qos/core/DemandQuantizer.h"
#include "runtime/Callback.h"
#include "runtime/MemberSet.h"
#include "runtime/String.h"

namespace Corvane {

class DeviceShim;
class DfoeRxOnly;
class RmtLockInt;
class TransecLayer;

namespace Demand {
class Scheduler;
}
namespace Link {
class Layer;
}
namespace Router {
class Interface;
class MulticastFilter;
}

namespace OOB {

class AcqLossListener;
class RemoteStack;

// Address words and side-channel codes of the link header.
enum : uint16_t {
    kAddressBroadcast = 0x7FFF,
    kAddressControl = 0x7FFD,
    kAddressMask = 0x7FFF,
    kAddressOwnPacket = 0x8000,
    kCodeFill = 0x7FF8,       // 0x7FF8-0x7FFB
    kCodeBroadcast = 0x7FFC,  // 0x7FFC-0x7FFF
};
constexpr uint32_t kControlWordDfoeRxOnly = 0x7FDC0000u;
constexpr uint32_t kLinkHeaderSize = 6;
constexpr uint32_t kFillHeaderSize = 10;

// Broadcast message types.
enum BroadcastType : uint16_t {
    kMsgTypeOobInfo = 64,
    kMsgTypeGeoLocation = 69,
    kMsgTypePowerOffsetSync = 183,
    kMsgTypeTimePlan = 222,
    kMsgTypeHubOffset = 253,
    kMsgTypeNetKey = 254,
    kMsgTypeSct = 272,
    kMsgTypeFct = 273,
    kMsgTypeTct = 274,
    kMsgTypeLinkMaintenance = 276,
    kMsgTypeTxOdu = 306,
    kMsgTypeTxPower = 307,
    kMsgTypeReset = 309,
    kMsgTypeEnc = 310,
    kMsgTypeFlashDac = 311,
    kMsgTypeRxOdu = 312,
    kMsgTypeStopTx = 355,
    kMsgTypeCrossPolTest = 358,
    kMsgTypePowerMgmt = 359,
    kMsgTypeArpUpdate = 1000,
    kMsgTypePanic = 65535,
};

// Remote states of the network.
enum RemoteState : int {
    kStateOutOfNetwork = 0,
    kStateSweeping = 1,
    kStateDetected = 2,
    kStateInNetwork = 3,
    kStateMesh = 4
};

// Cross-polarisation test states.
enum CrossPolState : int {
    kCpIdle = 0,
    kCpWaveRunning = 1,
    kCpModulatedRunning = 2,
    kCpWaveRequested = 3,
    kCpModulatedRequested = 4,
};

// Return modes.
enum ReturnMode : int { kReturnTdma = 0, kReturnScpc = 2 };

// The SCPC return carrier as the SI tables describe it (compared and copied whole).
struct CarrierSnapshot {
    uint32_t frame_id = 0;
    double centre_frequency = 0;  // x 100
    float frame_duration = 0;
    uint32_t symbol_rate = 0;
    uint32_t timeslot_duration = 0;
    uint32_t burst_offset = 0;
    uint16_t upstream_mode = 0;
    uint16_t modcod = 0;
    uint16_t spreading_factor = 0;
    uint16_t modulation = 0;
    uint32_t burst_offset_again = 0;

    bool operator==(const CarrierSnapshot& o) const;
    bool operator!=(const CarrierSnapshot& o) const { return !(*this == o); }
};

class Remote : public Base {
public:
    // Writes the body of an outgoing packet into area (room bytes); the body length, 0 for
    // nothing to send.
    using Filler = uint32_t (Remote::*)(uint8_t* area, uint32_t room);

    // Without a state word of the stack manager the layer keeps its own.
    Remote();
    Remote(uint32_t* state_word, Demand::Scheduler* demand, Router::MulticastFilter* filter);
    ~Remote() override;

    bool PushUp(MssgBuf* buf) override;
    // The transmit side belongs to the derived remotes.
    bool PushDown(MssgBuf* buf) override = 0;
    MssgBuf* PullDown(PullRequest* request) override = 0;
    virtual void AppendDemandWord(MssgBuf* buf) = 0;

    MssgBuf* BuildControlPacket(Filler filler, uint32_t code);

    // Owners, receive-only callback, lock; false when the lock cannot be made or read.
    virtual bool Init();
    // The base's reload, then the remote's own options.
    virtual bool Reload(Options* options, uint32_t burst_payload_bytes);
    bool Reload(Options* options) override { return Reload(options, m_burst_payload_bytes); }

    // Neighbours the stack manager wires (not owned).
    void SetControlHandler(Protocol* handler) { m_control = handler; }
    void SetDfoeRxOnly(DfoeRxOnly* handler) { m_dfoe_rx_only = handler; }
    void SetStackMgr(RemoteStack* stack) { m_stack = stack; }
    void SetLowerLayerRef(DeviceShim* lower) { m_lower_shim = lower; }
    void SetLinkLayer(Link::Layer* link) { m_link_layer = link; }
    void SetTransecState(bool up) { m_transec_up = up; }
    bool IsTransecUp() const { return m_transec_up; }
    // The TRANSEC layer whose prefix every outgoing burst gets (not owned; null: none).
    void SetTransecLayer(TransecLayer* transec) { m_transec = transec; }
    TransecLayer* GetTransecLayer() const { return m_transec; }
    void SetLanInterface(Router::Interface* lan) { m_lan_interface = lan; }
    void SetV3Controller(AcqLossListener* controller) { m_v3_controller = controller; }
    virtual void SetStateCallback(CallbackBuffer1<int>* callback) { m_state_callback = callback; }
    void SetNetworkListener(CallbackBuffer1<bool>* listener) { m_network_listener = listener; }
    // Told the HDLC address the hub assigns, 0 when it takes it back (counted references; the
    // previous one is released).
    void SetAddressCallback(CallbackBuffer1<uint16_t>* callback) { m_address_callback = callback; }
    // Told true at a transmit start of frame while a start of transmission is pending.
    void SetTxStartCallback(CallbackBuffer1<bool>* callback) { m_tx_start_callback = callback; }
    virtual void SetHubOffsetEnabled(bool) {}

    void SetAssignedAddress(uint16_t address) { m_assigned_address = address & kAddressMask; }
    // The remote state (0 without a state word).
    int GetRemoteState() const { return m_state_word ? static_cast<int>(*m_state_word) : 0; }
    void SetRemoteState(int state);
    bool HasStateWord() const { return m_state_word != nullptr; }
    uint32_t GetDid() const { return m_did; }
    void SetDid(uint32_t did) { m_did = did; }
    SiParser& GetSiParser() { return m_si; }
    bool IsNetKeyValid() const { return m_net_key_valid; }
    const string& GetNetKey() const { return m_net_key; }
    bool IsRxOnly() const { return m_rx_only; }
    // The remote lock made by Init (null before).
    RmtLockInt* GetRemoteLock() const { return m_remote_lock; }
    bool IsTxEnabled() const { return m_tx_enabled; }
    int32_t InrouteMapAge() const { return m_inroute_map_age; }
    void RestartInrouteMap() { m_inroute_map_age = 0; }
    int CrossPolState() const { return m_cp_state; }
    int32_t CrossPolCountdown() const { return m_cp_countdown; }
    uint16_t DemandWord() const { return m_demand_word; }
    uint32_t StoredUptime() const { return m_stored_uptime; }

    // The steps the derived remotes call.
    int SaveOptionsBackup();
    void OnNetworkDown();
    void UpdateFrameStartDelay();
    void EnterOutOfNetwork();
    void SetTransmitterEnabled(bool on);
    bool UpdateCarrierSnapshot();
    void ComputeDemandWord();
    void ApplyInitialTxPower();
    void CheckExternalTxDisable();
    void ReportModeChange(const char* configured_mode);
    virtual void UpdateLeds();

    // The receive-only change and its delayed transmitter stop.
    void OnRxOnlyChange(bool on);
    void OnDelayTimer();

    // Console handlers (the words after the command word).
    // "oob" with argv[0] the command word.
    void OobCommand(Writable* out, int argc, char** argv);
    void RemoteStateCommand(Writable* out);
    void TxStateCommand(Writable* out);
    static void TestLedsCommand();
    // Registers "oob", "remotestate", "txstate" and "testleds" for this layer; withdrawn
    // with it.
    void AddConsoleCommands();

    void ToggleDemandTrace() override { m_show_demand = !m_show_demand; }
    void IndicateRxLocked() override {}
    void IndicateRxUnlocked() override {}
    void OnTick100ms() override;
    void OnTick500ms() override;
    void OnTick1s() override;
    void OnTick20min() override;

    // The uptime file: loaded at Init, saved with every key check.
    void LoadUptime();
    void SaveUptime();
    // The value last written to the uptime file, in whole seconds.
    static int32_t GetStoredUptime();
    static const char* UptimePath();

    static int s_return_mode;
    static bool s_power_ucp_enabled;
    static bool s_freq_ucp_enabled;
    // Tests: the process-wide values back to their start.
    static void ResetSequence() { s_expected_sequence = 0; }
    static void ResetProcessState();

protected:
    // The broadcast handlers; the body is the XDR message.
    virtual bool OnOobInfo(const uint8_t* body, uint32_t length);
    virtual bool OnGeoLocation(const uint8_t* body, uint32_t length);
    virtual bool OnTimePlan(const uint8_t* body, uint32_t length);
    virtual bool OnSct(const uint8_t* body, uint32_t length);
    virtual bool OnFct(const uint8_t* body, uint32_t length);
    virtual bool OnTct(const uint8_t* body, uint32_t length);
    virtual bool OnLinkMaintenance(const uint8_t*, uint32_t) { return false; }
    virtual bool OnArpUpdate(const uint8_t*, uint32_t) { return true; }
    virtual uint32_t FillKeepAlive(uint8_t*, uint32_t) { return 0; }
    // The hub's commands to this remote (reset, power, keys, ...).
    virtual void OnHubCommand(uint16_t type, const uint8_t* body, uint32_t length);
    // A cross-polarisation test is pending or running: most broadcasts wait.
    virtual bool IsCrossPolTestBusy() const { return m_cp_state != kCpIdle; }
    // The stack's power management sleeps: timeplans are ignored.
    virtual bool IsAsleep() const;
    // The transmitter sends a continuous-wave or PN test carrier.
    virtual bool IsTestCarrierOn();
    virtual bool IsTxCarrierInfoValid() { return true; }
    virtual bool IsTxAuthorized() { return true; }
    // The system uptime and the process start, hundredths of a second.
    virtual int ReadUptimeJiffies();
    virtual int ReadProcessStartJiffies();

    const char* DropOwner() const override { return "remote-oob"; }
    // The device shim below (queue count, in-network field, extra length), or null.
    DeviceShim* GetLowerShim() const { return m_lower_shim; }

    // State the derived remotes share.
    RemoteStack* m_stack = nullptr;
    Link::Layer* m_link_layer = nullptr;
    Router::Interface* m_lan_interface = nullptr;
    AcqLossListener* m_v3_controller = nullptr;
    Demand::Scheduler* m_demand_source = nullptr;
    Router::MulticastFilter* m_multicast_filter = nullptr;
    RmtLockInt* m_remote_lock = nullptr;
    TransecLayer* m_transec = nullptr;
    CallbackRef<CallbackBuffer1<bool>> m_network_listener;
    CallbackRef<CallbackBuffer1<int>> m_state_callback;
    CallbackRef<CallbackBuffer1<uint16_t>> m_address_callback;
    CallbackRef<CallbackBuffer1<bool>> m_tx_start_callback;
    Demand::Quantizer m_quantizer;
    MemberSet m_sniff;
    CarrierSnapshot m_carrier_snapshot;
    CartesianPoint m_remote_position;
    CartesianPoint m_satellite_position;
    string m_net_key;
    uint32_t m_mute_owner = 0;
    uint32_t m_txdisable_owner = 0;
    uint32_t m_mobile_remote_type = 0;
    uint32_t m_sniff_id = 0;
    uint32_t m_sniff_count = 10;
    uint32_t m_snapshot_frame = 0;
    uint32_t m_snapshot_si_version = 0;
    uint32_t m_dvbs2_seconds = 0;
    uint32_t m_burst_payload_bytes = 85;
    uint32_t m_stored_uptime = 0;
    int32_t m_inroute_map_age = -1;
    int32_t m_init_power_dbm = 0;
    int32_t m_init_tx_power_offset = 0;
    int32_t m_cp_countdown = 0;
    int32_t m_cp_state = kCpIdle;
    float m_cp_frequency = 0;
    float m_cp_power = 0;
    uint32_t m_cp_symbol_rate = 0;
    uint16_t m_assigned_inroute = 0;
    uint16_t m_assigned_address = 0;
    uint16_t m_uid_words[3] = {0, 0, 0};
    uint16_t m_demand_word = 0;
    uint16_t m_vr_id = 0;
    int16_t m_init_tx_power = 0;
    bool m_transec_up = false;
    bool m_link_up = false;
    bool m_link_ready = false;
    bool m_enc_enabled = false;
    bool m_hub_offset_enabled = false;
    bool m_dvbs2_product = false;
    bool m_antenna_notice = false;
    bool m_fsd_muted = false;
    bool m_mode_mismatch = false;
    bool m_show_demand = false;
    bool m_tx_enabled = false;
    bool m_ext_disable_last = false;
    bool m_cp_armed = false;
    bool m_net_key_valid = false;
    bool m_rx_only = false;
    bool m_is_mobile = false;

private:
    class DelayTimer;

    void CheckSequence(const MssgBuf* buf);
    void DispatchBroadcast(const uint8_t* body, uint32_t length);
    void ToControlAddress(MssgBuf* buf, uint32_t control_word);
    // Offers the buffer to a target; what it does not take is released and counted.
    void Offer(Protocol* target, MssgBuf* buf);
    void Drop(MssgBuf* buf);

    // The hub's commands.
    void OnOduMsg(uint16_t type, const uint8_t* body, uint32_t length);
    void OnTxPowerMsg(const uint8_t* body, uint32_t length);
    void OnResetMsg(uint16_t type, const uint8_t* body, uint32_t length);
    void OnFlashDacMsg(const uint8_t* body, uint32_t length);
    void OnHubOffsetMsg(const uint8_t* body, uint32_t length);
    void OnPowerOffsetSyncMsg(const uint8_t* body, uint32_t length);
    void OnEncMsg(const uint8_t* body, uint32_t length);
    void OnStopTxMsg(const uint8_t* body, uint32_t length);
    void OnPowerMgmtMsg(const uint8_t* body, uint32_t length);
    void OnCrossPolTestMsg(const uint8_t* body, uint32_t length);
    void OnNetKeyMsg(const uint8_t* body, uint32_t length);
    bool CheckNetKey(const string& key);

    // The periodic steps.
    void StartCrossPolCarrier();
    void AgeCrossPolTest();
    void EndCrossPolTest(ExtIntf* ext);
    void UpdateTemperatureLed(ExtIntf* ext);
    bool UpdateLinkLeds(ExtIntf* ext);
    void StepLedTest();
    void OobTimeplanCommand(Writable* out, int argc, char** argv);
    void PrintOobUsage(Writable* out);
    bool LinkEstablished() const;
    void InstallRxOnlyCallback();

    Protocol* m_control = nullptr;
    DfoeRxOnly* m_dfoe_rx_only = nullptr;
    DeviceShim* m_lower_shim = nullptr;
    uint32_t m_own_state = 0;
    uint32_t* m_state_word = &m_own_state;
    uint32_t m_did = 0;
    uint32_t m_demand_prints = 0;
    SiParser m_si;
    DelayTimer* m_delay_timer = nullptr;
    CallbackRef<CallbackBuffer1<bool>> m_rx_only_callback;
    std::vector<Console::Command*> m_commands;
    unsigned m_fan_checks = 0;

    static uint16_t s_expected_sequence;
};

}  // namespace OOB
}  // namespace Corvane
