// OOB::Remote: construction, wiring, start and reload, the network up and down steps, the
// transmitter and receive-only handling, the network-key check, the uptime file, the demand
// word, the frame start delay, the initial transmit power and the carrier snapshot.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "config/BoardIdentity.h"
#include "config/BoardInfo.h"
#include "config/FileOptions.h"
#include "config/PVDID.h"
#include "console/Command.h"
#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"
#include "hw/RxOnlyMode.h"
#include "hw/TxDisableOwners.h"
#include "hw/TxMuteOwners.h"
#include "link/core/LinkLayer.h"
#include "net/core/DeviceShim.h"
#include "net/core/RouterInterface.h"
#include "oob/layer/OOBRemote.h"
#include "oob/layer/RemoteStack.h"
#include "oob/RemoteStateNotifier.h"
#include "crypto/lock/RmtLockInt.h"
#include "oob/layer/UptimeRecord.h"
#include "oob/RemoteAcquisitionState.h"
#include "qos/core/DemandScheduler.h"
#include "runtime/EventReport.h"
#include "runtime/FileUtil.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"
#include "runtime/SystemRoot.h"
#include "runtime/Uptime.h"

namespace Corvane {
namespace OOB {

namespace {

// Time between entering receive-only mode and OnDelayTimer turning the transmitter off.
constexpr uint32_t kRxOnlyDelayMs = 2000;
constexpr int kModelExternalDisable = 129;
// ComputeDemandWord clears the show_demand parameter after this many prints, so a forgotten trace
// stops by itself.
constexpr uint32_t kDemandPrintLimit = 101;
const char kOptionsPath[] = "/etc/corvane/sorvik/sorvik.opt";
const char kOptionsBackupPath[] = "/etc/corvane/sorvik/sorvik.opt.bak";
const char kUptimeRoot[] = "/etc/corvane/sorvik";

// The value last written to the uptime file (process-wide).
uint32_t s_written_uptime = 0;
// Negative means not read yet. SaveUptime reads the start time once and then reuses it.
int s_process_start = -1;

}  // namespace

// The one-shot timer of the receive-only entry delay.
class Remote::DelayTimer : public Timer::Oneshot {
public:
    explicit DelayTimer(Remote* owner) : Oneshot("DelayTimer"), m_owner(owner) {}
    void OnTimeout(uint32_t) override { m_owner->OnDelayTimer(); }

private:
    // Not owned. The Remote deletes this timer in its destructor, so the pointer stays valid for
    // the timer's whole life.
    Remote* m_owner;
};

// Both flags belong to the process, not to one Remote; a Reload on any instance changes them for
// all.
bool Remote::s_power_ucp_enabled = true;
bool Remote::s_freq_ucp_enabled = true;

// Floating-point fields are compared exactly, which works because both sides are filled from the
// table values by the same steps. A field added to the snapshot must be added here too, or
// UpdateCarrierSnapshot will miss its changes.
bool CarrierSnapshot::operator==(const CarrierSnapshot& o) const
{
    return frame_id == o.frame_id && centre_frequency == o.centre_frequency &&
           frame_duration == o.frame_duration && symbol_rate == o.symbol_rate &&
           timeslot_duration == o.timeslot_duration && burst_offset == o.burst_offset &&
           upstream_mode == o.upstream_mode && modcod == o.modcod &&
           spreading_factor == o.spreading_factor && modulation == o.modulation &&
           burst_offset_again == o.burst_offset_again;
}

// Delegates to the default constructor first, so the three pointers overwrite its values. The
// destructor does not delete them; they stay with the caller.
Remote::Remote(uint32_t* state_word, Demand::Scheduler* demand, Router::MulticastFilter* filter)
    : Remote()
{
    m_state_word = state_word;
    m_demand_source = demand;
    m_multicast_filter = filter;
}

Remote::~Remote()
{
    // Each command leaves the console tree before it is deleted, so the root command never holds a
    // dangling child.
    if (m_commands.size()) {
        for (Console::Command* command : m_commands) {
            Console::RootCommand()->RemoveChild(command);
            delete command;
        }
    }
    // The lock object is shared and came from GetInstance, so it is destroyed through its class
    // and not deleted through the member.
    RmtLockInt::DestroyInstance();
    m_remote_lock = nullptr;
    // A dead owner would hold the transmitter muted or disabled for good. Base's own lookup,
    // named: a derived class's override is gone by now.
    if (m_mute_owner)
        if (ExtIntf* ext = Base::GetExt())
            if (TxMuteOwners* owners = ext->GetMuteOwners())
                owners->FreeOwner(m_mute_owner);
    if (m_txdisable_owner)
        FreeTxDisableOwner(m_txdisable_owner);
    // The subscription points at this object, so it has to end before the object does.
    if (m_rx_only_callback.Get())
        RxOnlyMode::Instance().Unsubscribe(m_rx_only_callback.Get());
    delete m_delay_timer;
}

// Puts process-wide values back to their starting state. They outlive any single Remote, so
// destroying one does not clear them.
void Remote::ResetProcessState()
{
    s_expected_sequence = 0;
    s_return_mode = kReturnTdma;
    s_power_ucp_enabled = true;
    s_freq_ucp_enabled = true;
    s_written_uptime = 0;
    s_process_start = -1;
}

void Remote::SetRemoteState(int state)
{
    if (m_state_word)
        *m_state_word = static_cast<uint32_t>(state);
}

// A remote without a stack counts as awake.
bool Remote::IsAsleep() const
{
    return m_stack && !m_stack->IsPowerAwake();
}

void Remote::InstallRxOnlyCallback()
{
    CallbackRef<CallbackBuffer1<bool>> callback = CallbackRef<CallbackBuffer1<bool>>::Adopt(
        new MemberCallback1<Remote, bool>(this, &Remote::OnRxOnlyChange));
    // The old callback is unsubscribed while the member still refers to it. Overwriting the member
    // first would lose the pointer needed for that, and a repeated Init would leave two
    // subscriptions.
    if (m_rx_only_callback.Get())
        RxOnlyMode::Instance().Unsubscribe(m_rx_only_callback.Get());
    m_rx_only_callback = callback;
    RxOnlyMode::Instance().Subscribe(callback.Get());
}

// May be called again: the owners and the timer are created only when missing, and the callback is
// replaced. Returns false when the lock object cannot be obtained or initialised; by then the
// transmitter handling is already in place, but the uptime has not been loaded.
bool Remote::Init()
{
    ExtIntf* ext = GetExt();
    TxMuteOwners* owners = ext ? ext->GetMuteOwners() : nullptr;
    if (owners && !m_mute_owner)
        m_mute_owner = owners->AllocateOwner();
    // Allocated before the callback is installed, because OnRxOnlyChange passes this owner on.
    if (!m_txdisable_owner)
        m_txdisable_owner = AllocateTxDisableOwner("oob");
    InstallRxOnlyCallback();

    if (!m_delay_timer)
        m_delay_timer = new DelayTimer(this);
    m_delay_timer->SetManager(Timer::Periodic::GetManager());

    // The callback reports changes, so the mode already in force has to be read here once.
    m_rx_only = RxOnlyMode::Instance().IsOn();
    if (m_rx_only) {
        ReportEvent(4, 0, "Remote goes into RxOnly Mode");
        m_delay_timer->Start(kRxOnlyDelayMs);
    } else {
        if (ext)
            ext->TxOn();
        SetTxDisableOwner(false, m_txdisable_owner);
        ReportEvent(4, 0, "Remote exits from  RxOnly Mode");
    }

    m_did = GetDeviceDIDNumber();
    m_remote_lock = RmtLockInt::GetInstance(m_did);
    if (!m_remote_lock) {
        Print("Remote lock init failed: cannot allocate.\n");
        return false;
    }
    m_remote_lock->SetTimerManager(Timer::Periodic::GetManager());
    if (!m_remote_lock->Init(m_did)) {
        Print("Remote lock init failed: %s\n", m_remote_lock->m_error.Text());
        return false;
    }
    // The key counts as valid until the first check in OnTick20min, which gives the network time
    // to deliver one.
    m_net_key_valid = true;
    LoadUptime();
    return true;
}

// If the base reload fails, nothing below is touched and the earlier settings remain. Null options
// lead to null groups, which are handed to the option readers together with the defaults.
bool Remote::Reload(Options* options, uint32_t burst_payload_bytes)
{
    if (!Base::Reload(options))
        return false;
    Group* mobile = options ? options->FindGroup("MOBILE", false) : nullptr;
    double offset = 0;
    GetOptionDouble(mobile, "init_tx_power_offset", &offset, 0.0);
    // Kept in tenths: an option value of 2.5 is stored as 25. Values beyond the 16-bit range are
    // clamped.
    m_init_tx_power_offset = SaturatingCast<int16_t>(offset * 10);
    GetOptionBool(mobile, "is_mobile", &m_is_mobile, false);
    m_mobile_remote_type = static_cast<uint32_t>(GetMobileRemoteType());
    // New options send a remote that has a state word back to out of network, so it has to join
    // again.
    if (HasStateWord())
        EnterOutOfNetwork();
    m_burst_payload_bytes = burst_payload_bytes;
    ExtIntf* ext = GetExt();
    // Without a modem interface the product is treated as not DVB-S2.
    m_dvbs2_product = ext && ext->GetProductMode() == 2;

    Group* ucp = options ? options->FindGroup("UCP", false) : nullptr;
    GetOptionBool(ucp, "power_uplink_control_processing", &s_power_ucp_enabled, true);
    GetOptionBool(ucp, "frequency_uplink_control_processing", &s_freq_ucp_enabled, true);

    int timeout = 300;
    GetOptionInt(options ? options->FindGroup("OOB_PARAMS", false) : nullptr,
                 "cross_pol_test_timeout", &timeout, 300);
    // Stored as a parameter rather than a member, so code that looks it up by name sees the
    // reloaded value.
    params.SetValue("cross_pol_test_timeout", ParamValue::Integer(timeout));
    int ttl = 30;
    GetOptionInt(options ? options->FindGroup("OOB", false) : nullptr, "inroute_map_ttl_sec",
                 &ttl, 30);
    params.SetValue("inroute_map_ttl_sec", ParamValue::Integer(ttl));

    GetOptionBool(options ? options->FindGroup("ENC", false) : nullptr, "enc_enabled",
                  &m_enc_enabled, false);
    return true;
}

void Remote::EnterOutOfNetwork()
{
    // The state word and the acquisition state are set before the callback runs, so a listener
    // that reads them sees the new state.
    SetRemoteState(kStateOutOfNetwork);
    SetRemoteAcquisitionState(0);
    if (CallbackBuffer1<int>* callback = m_state_callback.Get())
        callback->Invoke(0);
    if (m_stack)
        m_stack->SetPowerNetworkUp(false);
    if (m_lower_shim)
        m_lower_shim->SetNetworkState(0);
}

// Does the network-up steps first and then refreshes the options backup. Returns -1 if there is no
// options file or no loaded options, 1 if a new backup was written, and 0 if none was, either
// because the old one is equal or because the write failed.
int Remote::SaveOptionsBackup()
{
    // These steps come before the early returns, so the LAN comes up and the listener is told even
    // when no backup can be made.
    if (m_lan_interface)
        m_lan_interface->SetUp(true);
    if (CallbackBuffer1<bool>* listener = m_network_listener.Get())
        listener->Invoke(true);
    m_link_ready = true;

    std::string options_path = SystemPath(kOptionsPath);
    if (access(options_path.c_str(), F_OK) != 0)
        return -1;
    FileOptions* current = m_stack ? m_stack->GetOptions(false) : nullptr;
    if (!current)
        return -1;
    std::string backup_path = SystemPath(kOptionsBackupPath);
    if (access(backup_path.c_str(), F_OK) == 0) {
        FileOptions backup(backup_path.c_str(), false);
        // An equal backup is left alone, which avoids rewriting the file each time the network
        // comes up.
        if (backup.IsEqual(*current))
            return 0;
    }
    return current->Write(backup_path.c_str()) ? 1 : 0;
}

// Undoes the network-up steps of SaveOptionsBackup: LAN down, listener told false, link no longer
// ready. It also informs the acquisition controller and the mobility hook when they are present.
void Remote::OnNetworkDown()
{
    if (m_lan_interface)
        m_lan_interface->SetUp(false);
    if (m_v3_controller)
        m_v3_controller->OnAcqLost();
    if (CallbackBuffer1<bool>* listener = m_network_listener.Get())
        listener->Invoke(false);
    m_antenna_notice = true;
    if (const auto& tell = GetMobilityControlHooks().on_out_of_network)
        tell();
    m_link_up = false;
    m_link_ready = false;
}

void Remote::SetTransmitterEnabled(bool on)
{
    if (on == m_tx_enabled)
        return;
    ExtIntf* ext = GetExt();
    // In receive-only mode the request is not recorded. If the flag is false and true is asked
    // for, it stays false, so the same request made after the mode ends is still seen as a change
    // and turns the transmitter on.
    if (m_rx_only) {
        if (ext)
            ext->TxOff();
        PrintLevel(4, "Transmitter Disabled\n");
        return;
    }
    // Recorded even without a modem interface, so the flag holds the last accepted request.
    m_tx_enabled = on;
    if (!ext)
        return;
    if (on)
        ext->TxOn();
    else
        ext->TxOff();
}

void Remote::OnRxOnlyChange(bool on)
{
    m_rx_only = on;
    // Entering the mode only starts the delay; the transmitter is left alone until OnDelayTimer.
    // Leaving it acts at once.
    if (on) {
        ReportEvent(4, 0, "Remote goes into RxOnly Mode");
        if (m_delay_timer)
            m_delay_timer->Start(kRxOnlyDelayMs);
        return;
    }
    if (ExtIntf* ext = GetExt())
        ext->TxOn();
    SetTxDisableOwner(false, m_txdisable_owner);
    ReportEvent(4, 0, "Remote exits from  RxOnly Mode");
}

void Remote::OnDelayTimer()
{
    // The mode is read again because it may have changed during the delay; the disable is claimed
    // only if it still holds.
    if (m_rx_only)
        SetTxDisableOwner(true, m_txdisable_owner);
    if (ExtIntf* ext = GetExt())
        ext->TxOff();
}

void Remote::CheckExternalTxDisable()
{
    ExtIntf* ext = GetExt();
    if (!ext || GetModelNumber() != kModelExternalDisable)
        return;
    bool input = ext->GetTxExternalDisable();
    const auto& rx_only_option = GetMobilityControlHooks().rx_only_option;
    // Without the receive-only option the input level is applied on every call, through this
    // remote's own disable owner. With the option, only a change of the input matters, and it
    // enters or leaves receive-only mode instead.
    if (!rx_only_option || !rx_only_option()) {
        TxMuteOwners* owners = ext->GetMuteOwners();
        // While some owner holds the transmitter muted, the disable state is left as it was and
        // the input is applied on a later call.
        if (!owners || !owners->IsMuted())
            SetTxDisableOwner(input, m_txdisable_owner);
    } else if (input != m_ext_disable_last) {
        // The mode object holds the model's re-read of the input and its traces.
        if (input)
            RxOnlyMode::Instance().Enter(RXONLY_OWNER_TX_DISABLE_INPUT);
        else
            RxOnlyMode::Instance().Leave(RXONLY_OWNER_TX_DISABLE_INPUT);
    }
    // Updated in both cases, so if the option is switched on later, the first comparison uses the
    // latest input and not an old one.
    m_ext_disable_last = input;
}

void Remote::OnTick20min()
{
    // The check must come before the key is cleared below, or it would be made on empty text.
    m_net_key_valid = CheckNetKey(m_net_key);
    if (!m_net_key_valid)
        Print("Remote cannot operate in this network. Net key does NOT match.\n");
    // A key not renewed before the next check is checked as empty text.
    m_net_key = string();
    SaveUptime();
}

// Without a lock object no key is accepted. With a lock that is not engaged any key passes, even
// an empty one; only an engaged lock looks at the text.
bool Remote::CheckNetKey(const string& key)
{
    if (!m_remote_lock)
        return false;
    return !m_remote_lock->IsEngaged() || m_remote_lock->VerifyNetKey(key.Text());
}

const char* Remote::UptimePath()
{
    // The buffer is static so that the pointer stays valid after the return. Each call writes the
    // same 30 characters, well within its size. Callers still have to pass the result through
    // SystemPath.
    static char path[64];
    snprintf(path, sizeof path, "%s/uptime.opt", kUptimeRoot);
    return path;
}

int Remote::ReadUptimeJiffies()
{
    return GetUptimeJiffies();
}

int Remote::ReadProcessStartJiffies()
{
    return GetProcessStartJiffies();
}

void Remote::LoadUptime()
{
    // A missing, unreadable or failed read leaves the stored uptime at 0, so counting starts
    // afresh.
    m_stored_uptime = 0;
    int fd = open(SystemPath(UptimePath()).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char text[64];
    size_t got = 0;
    // The text is not null-terminated; the parser relies on the length passed with it.
    if (ReadUpTo(fd, text, sizeof text, &got))
        m_stored_uptime = ParseUptimeRecord(text, got);
    close(fd);
}

void Remote::SaveUptime()
{
    if (s_process_start < 0)
        s_process_start = ReadProcessStartJiffies();
    // The base is the value loaded at start, which is not changed here, so repeated saves in one
    // run all work from the same base.
    uint32_t value = NextStoredUptime(ReadUptimeJiffies(), s_process_start, m_stored_uptime);
    char record[kUptimeRecordSize];
    FormatUptimeRecord(value, record);
    // Written beside the file and renamed over it: a crash keeps the old value.
    std::string path = SystemPath(UptimePath());
    std::string temporary = path + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // The data is flushed before the rename; otherwise a crash could leave the final name on a
    // file whose contents never reached the disk.
    bool written = WriteAll(fd, record, sizeof record) && fsync(fd) == 0;
    close(fd);
    // On failure the temporary file is removed, and the last written value stays as it was.
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return;
    }
    s_written_uptime = value;
}

int32_t Remote::GetStoredUptime()
{
    // Integer division drops the remainder: a written value of 12345 gives 123. The result is 0
    // until a save succeeds in this process, since loading the file does not set the value.
    return static_cast<int32_t>(s_written_uptime) / 100;
}

void Remote::ComputeDemandWord()
{
    // Without a demand source the previous word is kept and nothing is sent to the modem.
    if (!m_demand_source)
        return;
    uint8_t first = 0;
    uint8_t second = 0;
    int32_t realtime = 0;
    int32_t demand = m_demand_source->GetDemand(m_vr_id, &first, &realtime, &second);
    // The two flags are read differently: any nonzero value sets the first, but only the lowest
    // bit counts for the second.
    m_demand_word = Demand::PackDemandWord(m_quantizer, first != 0, (second & 1) != 0, m_vr_id,
                                           demand);
    if (ExtIntf* ext = GetExt())
        ext->SetMetricData(m_demand_word);
    if (Param("show_demand") == 0)
        return;
    Print("VRID <%d> Demand <%d> FLAG <%s> => <<< %04X >>>\r\n", static_cast<int>(m_vr_id),
          static_cast<int>(demand), first ? "Y" : "N", static_cast<unsigned>(m_demand_word));
    // The 101st print is the last. The counter returns to 0, so switching the parameter on again
    // gives a full new run.
    if (++m_demand_prints >= kDemandPrintLimit) {
        params.SetValue("show_demand", ParamValue::Integer(0));
        m_demand_prints = 0;
    }
}

void Remote::UpdateFrameStartDelay()
{
    ExtIntf* ext = GetExt();
    MdmCtrl* modem = MdmCtrl::Instance();
    if (!ext || !modem)
        return;
    TxMuteOwners* owners = ext->GetMuteOwners();
    int fsd = modem->ComputeTxTimingOffset(m_remote_position, m_satellite_position);
    // A delay below 1 cannot be applied, so the transmitter is muted through this remote's own
    // owner until a later call gets a usable value. The flag records this even when there is no
    // owner list.
    if (fsd < 1) {
        if (owners)
            owners->Mute(m_mute_owner);
        m_fsd_muted = true;
        return;
    }
    m_fsd_muted = false;
    if (owners)
        owners->Unmute(m_mute_owner);
    // The value is at least 1 here, so the unsigned cast does not change it. An unchanged delay is
    // not written again, but OnFsdSet is still called.
    if (static_cast<uint32_t>(fsd) != ext->GetFsd())
        ext->SetFsd(static_cast<uint32_t>(fsd));
    ext->OnFsdSet();
}

void Remote::ApplyInitialTxPower()
{
    // For a mobile remote the power is worked out from the map and antenna gain. A fixed remote,
    // or one whose map lookup fails, keeps the power it already has, and that is still sent to the
    // modem.
    if (m_is_mobile) {
        int map_power = 0;
        int gain = 0;
        const auto& get_map_gain = GetMobilityControlHooks().get_map_gain;
        bool ok = get_map_gain && get_map_gain(&map_power, &gain);
        PrintLevel(0, "\nMap tx power : %d db, antenna gain : %d db\n", map_power, gain);
        if (ok) {
            // With an offset of 15, a gain of 3 and a map power of 1250 this gives 15 - 30 - 12 =
            // -27. The map power is divided as an integer, so its remainder is lost.
            float power = static_cast<float>(m_init_tx_power_offset) -
                          static_cast<float>(gain) * 10.0f -
                          static_cast<float>(map_power / 100);
            m_init_tx_power = SaturatingCast<int16_t>(power);
            PrintLevel(0, "\nInitial tx power due to map and antenna : %d db\n",
                       m_init_tx_power / 10);
        } else {
            PrintLevel(0, "REMOTE::Failed to read init power from map\n");
        }
    }
    if (ExtIntf* ext = GetExt())
        ext->SetTxPowerLevel(static_cast<double>(m_init_tx_power), false);
}

// Returns true only when a new and different snapshot was stored. False can mean missing data, an
// unsuitable carrier or no change, and in each of these cases the old snapshot stays.
bool Remote::UpdateCarrierSnapshot()
{
    ExtIntf* ext = GetExt();
    if (!ext || !ext->IsFreqPowerInitDone() || m_snapshot_frame == 0)
        return false;
    // All three tables are looked up by the same version, so the frame and its timeslots come from
    // one consistent set.
    const SctRcs* sct = m_si.FindSct(m_snapshot_si_version);
    const FctRcs* fct = m_si.FindFct(m_snapshot_si_version);
    const TctRcs* tct = m_si.FindTct(m_snapshot_si_version);
    if (!sct || !fct || !tct)
        return false;
    for (uint16_t frame_id : sct->GetFrameIds()) {
        if (frame_id != m_snapshot_frame)
            continue;
        const FctRcs::Frame* frame = fct->FindFrame(frame_id);
        if (!frame)
            return false;
        // Only the first entry of the frame is used. An empty frame gives no slot and is rejected
        // below together with slots that are not SCPC.
        const TctRcs::Entry* slot =
            frame->entries.empty() ? nullptr : tct->FindEntry(frame->entries[0].timeslot_id);
        if (!slot || slot->upstream_mode_type != TctRcs::kScpc)
            return false;
        CarrierSnapshot next;
        next.frame_id = frame_id;
        // Converted to double before the multiplication, so the product cannot overflow the
        // table's integer type.
        next.centre_frequency = static_cast<double>(frame->centre_frequency) * 100.0;
        next.frame_duration = static_cast<float>(frame->duration);
        next.symbol_rate = slot->symbol_rate;
        next.timeslot_duration = slot->timeslot_duration;
        next.burst_offset = slot->burst_offset;
        next.upstream_mode = static_cast<uint16_t>(slot->upstream_mode_type);
        next.modcod = static_cast<uint16_t>(slot->ModcodIndex());
        next.spreading_factor = static_cast<uint16_t>(slot->spread);
        next.modulation = static_cast<uint16_t>(slot->modulation);
        next.burst_offset_again = slot->burst_offset;
        if (next == m_carrier_snapshot)
            return false;
        m_carrier_snapshot = next;
        return true;
    }
    return false;
}

}  // namespace OOB
}  // namespace Corvane
