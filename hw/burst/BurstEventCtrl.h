// BurstEventCtrl: the TDMA burst event control. It owns "/dev/rcs-mac" and the four burst
// event pages it maps (hw/burst/BurstEvents.h), builds the transmit firmware's carrier and
// burst configurations from the hub's SI tables (hw/burst/BurstConfigs.h), and writes one
// page per frame: the configurations when they changed, then the bursts of the frame in slot
// order with the carrier hops and BUC key-line events around them, closed by the end of
// frame, released to the firmware by its header.
//
// The modem control makes the controller of the board's platform family (Zenta 1, Pellam 4,
// Ostro 6; hw/burst/ModemFactories.h) in TDMA upstream mode and drives its life cycle;
// everything else reaches it through the modem-control interface (hw/ExtIntfLinks.h).
//
// Per frame: ConfigureBurst registers each burst of the timeplan by slot position (0..2047;
// a position outside is ignored, as is a burst whose carrier has no configuration), then
// ScheduleBursts writes the frame:
// - no pages (the device is not configured) or no SI parser: nothing, false;
// - the skip-next flag: cleared, nothing written, true;
// - a busy page drops the frame (counted); the fifth busy page in a row resets the pages
//   with DMA disabled (56) and re-enabled (57) and takes page 0;
// - the configurations are built and written when none were written yet or the SI version
//   changed (a failed build: false, the page stays free), and written again with fresh
//   carrier words when the carrier group reports a frequency change;
// - a command that does not fit the page is left out (logged with the frame's count); the
//   end of frame always fits;
// - after the header, the burst table is cleared and event 329 tells the transmit control
//   the mute state.
// The gap check of timeplan sequence numbers runs from the second frame on.
// Each frame's sequence number is checked against the FPGA's expected BTP sequence number
// (event 39): a frame the FPGA's number is behind counts as unavailable (event 128).
//
// The controller takes one transmit mute owner bit at its first reload and frees it when it
// goes; it withdraws its console commands ("btp", and "tx/keyline" on a Zenta model 132),
// unmaps the pages and closes the device in its destructor.
//
// Main thread only; the pages are shared with the firmware only through the header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hw/Device.h"
#include "hw/ExtIntfLinks.h"
#include "hw/burst/BurstConfigs.h"
#include "hw/burst/BurstEvents.h"
#include "runtime/Callback.h"

namespace Corvane {

class CarrierGroup;
class CharDevice;
class ExtIntf;
class Options;
class SiParser;
class Writable;

// The device information of ioctl 170: physical address (the mapping offset), a reserved
// word, the area's length.
struct RcsMacInfo {
    uint32_t physical_address;
    uint32_t reserved;
    uint32_t length;
};
constexpr unsigned long kRcsMacInfoRequest = 170;
constexpr char kRcsMacPath[] = "/dev/rcs-mac";

// One slot of the burst table.
struct BurstEntry {
    uint8_t configured = 0;
    uint8_t time_mark = 0;
    uint16_t carrier_id = 0;
    uint32_t timeslot_duration = 0;
    uint32_t delay = 0;
    uint32_t control = 0;  // the finished burst event
    uint32_t time_low = 0;
};

class BurstEventCtrl : public Interface, public BurstCtrlLink {
public:
    static constexpr size_t kMaxCarriers = 64;
    static constexpr size_t kMaxBurstConfigs = 64;
    static constexpr size_t kBurstSlots = 2048;
    static constexpr size_t kIqSets = 4;
    static constexpr size_t kDebugSignals = 10;
    static constexpr uint32_t kBurstKindAcq = 0;
    static constexpr uint32_t kBurstKindTdma = 1;

    explicit BurstEventCtrl(ExtIntf* ext);
    ~BurstEventCtrl() override;

    // ---- Interface ----
    bool Init() override { return true; }
    // Subscribes to event 95.
    bool Subscribe() override;
    // The family's reload: the base work, then the family's own options.
    bool Reload(Options* options) override = 0;
    bool HandleEvent(int event, void* data) override;

    // ---- Life cycle ----
    bool ConfigureDevice() override;
    bool ReloadBase(Options* options) override;
    void SetPayloadRelayTarget(CallbackBuffer1<uint32_t>* target) override;
    virtual uint32_t GetFractionModulus() const { return 0x10000000; }

    // ---- Configurations ----
    bool BuildConfigurations(uint32_t si_version);
    virtual void BuildCarrierWords(CarrierConfig& config) = 0;
    virtual void PopulateFakeAcqCarrierConfig(CarrierConfig&) {}
    void RebuildCarrierWords();
    void AssignIqCalibration();
    void UpdatePowerHeadroom(uint32_t carrier_id);
    virtual void ResetCarrierPowers();
    // Index 0..63 of the first configuration with that id; -64 when none has it.
    int FindCarrierIndex(uint32_t carrier_id) const;
    int FindBurstConfigIndex(uint32_t timeslot_id) const;
    CarrierConfig* FindCarrierConfig(uint32_t carrier_id);
    CarrierConfig* FindCarrierConfigNonZero(uint32_t carrier_id);

    // ---- The configuration tables into a page ----
    // Every carrier configuration, words 0 to 3, carriers in index order.
    void WriteCarrierConfigs(BurstEvents::PageCursor& page);
    // Every burst configuration likewise, its words as sent.
    void WriteBurstConfigs(BurstEvents::PageCursor& page);
    // The acquisition carrier configuration's four words, then the acquisition burst
    // configuration's.
    void WriteAcquisitionConfigs(BurstEvents::PageCursor& page);
    // Calibration sets 0 to 3; a set without a frequency is left out.
    void WriteIqCalibration(BurstEvents::PageCursor& page);

    // ---- Scheduling ----
    void ConfigureBurst(uint32_t position, uint32_t kind, uint64_t time, uint16_t carrier_id,
                        uint16_t flags) override;
    void SetBurstTime(uint32_t position, uint32_t high, uint32_t low);
    bool ScheduleBursts(const BurstSchedule& frame) override;
    void ClearBurstTable();
    void ClearBurstTableAndNotify();

    // ---- Pages ----
    // Every page free (header 0x40000000, the 2048 bytes after it 0); page index 0.
    void ResetPages();
    // The page of the page index (null without pages).
    uint32_t* CurrentPage() const { return m_pages[m_page_index]; }
    // The next page in turn: 0, 1, 2, 3, 0, ...
    void AdvancePage();
    // The page of the frame, or null (busy: the frame is dropped).
    uint32_t* AcquirePage(uint16_t frame);
    // The ready header for the commands written so far, as the page's last write.
    void TriggerFirmware(BurstEvents::PageCursor& page, uint16_t frame);
    bool HasPages() const { return m_pages[0] != nullptr; }
    uint32_t* GetPage(size_t index) const
    {
        return index < BurstEvents::kPageCount ? m_pages[index] : nullptr;
    }
    uint8_t GetPageIndex() const { return m_page_index; }

    // ---- The modem-control interface's link ----
    uint32_t GetUnavailableBtpCount() override { return m_stats.unavailable_btp; }
    uint8_t GetKeyLineStatus() override { return m_key_line_on ? 1 : 0; }
    void SetFrameStartDelay(uint32_t delay) override { m_timing_d = static_cast<int32_t>(delay); }
    void SetBandSelectCutoff(uint32_t frequency) override { m_band_select_cutoff = frequency; }
    void OnReloadDfoe(Options*) override {}
    void ClearBurstTables() override { ClearBurstTable(); }
    void SetSiParser(SiParser* parser) override { m_si = parser; }
    void SetFrameRelayTarget(CallbackBuffer1<uint32_t>* target) override;
    void ResetBurstCounter() override {}
    void MarkChanged() override { m_configs_applied = false; }
    uint8_t TakeEvent() override;
    void SetBurstFreqWord(uint32_t, uint32_t, uint32_t) override {}
    void ProcessAcqResult(const uint8_t*, uint32_t) override {}
    uint8_t GetBurstTableFlag() override { return m_page_index; }
    bool GetCarrierPowerFlag(uint32_t carrier_id) override;
    void SetSBFreqOffset(int32_t offset, uint32_t carrier_id, uint32_t flag) override;

    bool IsKeyLineActive() const;
    void SetAuxValue(uint32_t value) { m_aux_value = value; }
    uint32_t GetAuxValue() const { return m_aux_value; }
    uint32_t GetSpareCounter() const { return m_stats.spare; }
    int32_t FrequencyFormula(uint32_t word) const;
    void PrintCarrierTableHeader(Writable& out) const;
    void SetSkipNext() { m_skip_next = 1; }

    // ---- Console ----
    // "btp": debug offers the debug words; admin may reset the statistics (below admin
    // "stats reset" prints the short usage).
    void OnConsoleCommand(Writable& out, bool debug, bool admin, int argc, char** argv);
    void ResetStatistics();

    // ---- State, for the console and the tests ----
    struct Statistics {
        uint32_t frequency_changes = 0;
        uint32_t frequency_hops = 0;
        uint32_t spare = 0;
        uint32_t controller_resets = 0;
        uint32_t missed_btp = 0;
        uint32_t dropped_btp = 0;
        uint32_t last_missed_frame = 0;
        uint32_t last_dropped_frame = 0;
        uint32_t left_out = 0;  // commands that did not fit their page
        // frames whose sequence number the FPGA did not have yet (its expected number was
        // behind it)
        uint32_t unavailable_btp = 0;
    };
    const Statistics& GetStatistics() const { return m_stats; }
    CarrierConfig* CarrierConfigs() { return m_carriers; }
    BurstConfig* BurstConfigs() { return m_bursts; }
    IqCalibrationSet* IqSets() { return m_iq; }
    size_t GetCarrierCount() const { return m_carrier_count; }
    size_t GetBurstCount() const { return m_burst_count; }
    void SetCounts(size_t carriers, size_t bursts);
    const CarrierConfig& GetAcqCarrierConfig() const { return m_acq_carrier; }
    const BurstConfig& GetAcqBurstConfig() const { return m_acq_burst; }
    const BurstEntry& GetBurstEntry(size_t position) const { return m_table[position]; }
    // The configurations as already written for version v (a restart that kept them).
    void SetAppliedVersion(uint32_t version)
    {
        m_applied_version = version;
        m_configs_applied = true;
    }
    bool HasAppliedVersion() const { return m_configs_applied; }
    uint32_t GetAppliedVersion() const { return m_applied_version; }
    int32_t GetFsdAdjust() const { return m_fsd_adjust; }
    void SetFsdAdjust(int32_t ticks) { m_fsd_adjust = ticks; }
    uint32_t GetSkipTime() const { return m_skip_time; }
    int32_t GetWarmUp() const { return m_warm_up; }
    bool GetKeyLineMode() const { return m_key_line_mode; }
    uint64_t GetKeyLineUntil() const { return m_key_line_until; }
    bool GetAcquisitionMode() const { return m_acquisition_mode; }
    uint8_t GetOokStatus() const { return m_ook_status; }
    uint32_t GetOokCutoff() const { return m_ook_cutoff; }
    uint32_t GetMuteOwner() const { return m_mute_owner; }
    uint32_t GetLargestFrameCapacity() const { return m_largest_capacity; }
    uint32_t GetBandSelectCutoff() const { return m_band_select_cutoff; }
    bool GetShowBurstEvents() const { return m_show_burst_events; }
    int32_t GetSpectralSign() const { return m_spectral_sign; }
    std::string DebugTableText() const;
    // Process-wide state back to its start (tests).
    static void ResetProcessState();

protected:
    ExtIntf* Ext() const { return m_ext; }
    Options* GetOptions() const { return m_options; }
    CarrierGroup* Carriers() const;
    // The carrier group's words for a carrier (0: the working record): the synthesiser words
    // go into the configuration, the power words and the frequency are returned.
    struct CarrierRecord {
        int32_t first = 0;
        int32_t second = 0;
        uint32_t frequency = 0;
    };
    CarrierRecord ReadCarrierRecord(CarrierConfig& config, uint32_t carrier_id) const;
    // The Zenta band-select rule for a frequency (cw_1 bit 31).
    bool ZentaHighBand(uint32_t frequency) const;
    // cw_1 to cw_4 of a Zenta carrier from its record.
    void ZentaWords(CarrierConfig& config, const CarrierRecord& record) const;
    // The key line mode as "tx/keyline" sets it: event 385 holds the line on without it.
    void SetKeyLineMode(bool on);
    bool GetOokInBet() const { return m_ook_in_bet; }

    uint32_t m_band_select_cutoff = 0;
    int32_t m_modulation_type = 1;
    uint8_t m_ook_status = 0;

private:
    void OnPayloadNotice(uint32_t value);
    void OnFrameNotice(uint32_t value);
    void ReadKeyLineOptions(Options* options);
    bool FillBurstConfig(BurstConfig& config, const void* entry, uint32_t frame_id);
    // The carrier, burst and calibration tables.
    void WriteConfigurations(BurstEvents::PageCursor& page);
    // A carrier hop to the carrier with that id (index 0 when none has it), counted.
    void HopToCarrier(BurstEvents::PageCursor& page, uint32_t carrier_id, uint32_t burst_config,
                      bool acquisition, uint64_t time);
    void CheckSequenceGap(uint16_t sequence, uint64_t frame_end, uint32_t inroute_duration);
    void CheckFirmwareSequence(uint16_t sequence);
    void HopForEntry(BurstEvents::PageCursor& page, const BurstEntry& entry, uint64_t time,
                     bool& first_hop_pending);
    void KeyLineOffIfIdle(BurstEvents::PageCursor& page, uint64_t time);
    void CloseDevice();
    void LogPage(const uint32_t* page, uint32_t words, uint16_t frame);
    // Console parts.
    void PrintStatistics(Writable& out);
    void DebugCommand(Writable& out, int argc, char** argv);
    void SiCommand(Writable& out, int argc, char** argv);
    void PrintDebugTable(Writable& out) const;

    ExtIntf* m_ext;
    Statistics m_stats;
    uint32_t m_debug_slots[kDebugSignals] = {};
    uint8_t m_debug_on = 0;
    std::string m_debug_error;
    BurstEntry m_table[kBurstSlots];
    uint8_t m_page_index = 0;
    std::unique_ptr<CharDevice> m_device;
    void* m_mapping = nullptr;
    size_t m_mapping_length = 0;
    uint32_t* m_pages[BurstEvents::kPageCount] = {};
    uint32_t m_ook_cutoff = 1350000000u;
    bool m_ook_in_bet = true;
    bool m_show_burst_events = true;
    int32_t m_coefficient[2] = {};
    CarrierConfig m_carriers[kMaxCarriers];
    size_t m_carrier_count = 0;
    BurstConfig m_bursts[kMaxBurstConfigs];
    size_t m_burst_count = 0;
    CarrierConfig m_acq_carrier;
    BurstConfig m_acq_burst;
    IqCalibrationSet m_iq[kIqSets];
    Options* m_options = nullptr;
    uint32_t m_mute_owner = 0;
    bool m_mute_owner_taken = false;
    RcsMacInfo m_info{};
    int32_t m_spectral_sign = 1;
    int32_t m_warm_up = 45900;
    bool m_key_line_mode = false;
    bool m_key_line_on = false;
    uint8_t m_spare_byte = 0;
    bool m_non_ostro = true;
    uint16_t m_last_acq_index = 0;
    int32_t m_timing_a = 0;
    bool m_payload_128 = true;
    bool m_upstream_mode_2 = true;
    int32_t m_timing_c = 0;
    int32_t m_timing_d = 0;
    uint32_t m_skip_time = 40500;
    double m_reference_power = 0.0;
    uint8_t m_frequency_changed = 0;
    uint32_t m_current_carrier = 0;
    SiParser* m_si = nullptr;
    bool m_acquisition_mode = true;
    int32_t m_fsd_adjust = 0;
    uint16_t m_nominal_carrier = 0;
    uint8_t m_event_flag = 0;
    uint32_t m_aux_value = 0;
    uint32_t m_frame_nibble = 0;
    uint32_t m_applied_version = 0;
    bool m_configs_applied = false;
    uint8_t m_skip_next = 0;
    uint32_t m_largest_capacity = 0;
    CallbackRef<CallbackBuffer1<uint32_t>> m_payload_target;
    CallbackRef<CallbackBuffer1<uint32_t>> m_frame_target;
    // Frame to frame.
    uint64_t m_key_line_until = 0;  // U
    uint16_t m_last_btp_seq = 0;
    bool m_seen_frame = false;
    uint16_t m_busy_attempts = 0;
    uint32_t m_page_sequence = 0;
    bool m_commands_registered = false;
};

class ZentaBurstEventCtrl : public BurstEventCtrl {
public:
    using BurstEventCtrl::BurstEventCtrl;
    ~ZentaBurstEventCtrl() override;
    bool Reload(Options* options) override;
    bool ConfigureDevice() override;
    void BuildCarrierWords(CarrierConfig& config) override;
    void PopulateFakeAcqCarrierConfig(CarrierConfig& config) override;
    // "tx/keyline": default and disable change the key line, for an admin only (below
    // admin they print the usage).
    void OnTxKeylineCommand(Writable& out, bool admin, int argc, char** argv);

private:
    bool m_keyline_registered = false;
};

class PellamBurstEventCtrl : public BurstEventCtrl {
public:
    using BurstEventCtrl::BurstEventCtrl;
    bool Reload(Options* options) override;
    void BuildCarrierWords(CarrierConfig& config) override;
    int32_t GetModulationType() const { return m_modulation_type; }
};

class OstroBurstEventCtrl : public BurstEventCtrl {
public:
    using BurstEventCtrl::BurstEventCtrl;
    bool Reload(Options* options) override;
    uint32_t GetFractionModulus() const override { return 0x2000000; }
    void BuildCarrierWords(CarrierConfig& config) override;
};

// The controller of a platform family (1, 4, 6), or null.
std::unique_ptr<BurstCtrlLink> MakeBurstEventCtrl(int family, ExtIntf* ext);

}  // namespace Corvane
