// OOB::Remote: the periodic work of the hook scheduler (100 ms multicast gate, the
// cross-polarisation test timing, the once-a-second sequence) and the LED picture.
#include "config/BoardIdentity.h"
#include "crypto/core/FipsMode.h"
#include "hw/ExtIntf.h"
#include "hw/Leds.h"
#include "hw/MdmCtrl.h"
#include "net/core/RouterMulticast.h"
#include "oob/layer/OOBRemote.h"
#include "oob/RemoteStateNotifier.h"
#include "runtime/EventReport.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"

namespace Corvane {
namespace OOB {

namespace {

constexpr int kHubEvent = 11;
constexpr int kFamilyPellam = 4;
constexpr int kFamilyOstro = 6;
// UpdateLeds counts its first passes up to this limit and reports the fans as good during them
// without asking the hardware.
constexpr unsigned kFanGraceChecks = 2;
constexpr double kMHz = 1000000.0;

// The LED test's step and the network LED's blink phase (process-wide).
int s_led_step = 0;
bool s_blink_phase = false;

const int kTestLeds[] = {kLedStatus, kLedNetwork, kLedTx,         kLedRx,        kLedCrypto,
                         kLedFan,    kLedTemperature, kLedBoardPower, kLedSecondRx};

// From 0 the test walks 2, 3, 1, 5 and back to 0. The Ostro family skips 3, so it walks 2, 1, 5,
// 0. Step 5 falls into the default case, and the 0 it returns is what ends the test in
// StepLedTest.
int NextLedStep(int step)
{
    switch (step) {
    case 0:
        return 2;
    case 2:
        return GetPlatformFamily() == kFamilyOstro ? 1 : 3;
    case 3:
        return 1;
    case 1:
        return 5;
    default:
        return 0;
    }
}

bool InNetwork(int state)
{
    return state == kStateInNetwork || state == kStateMesh;
}

}  // namespace

void Remote::OnTick100ms()
{
    // Without a state word there is no state to read, so the filter is told the remote is out of
    // network. Mesh counts as in network here.
    if (m_multicast_filter)
        m_multicast_filter->SetInNetwork(HasStateWord() && InNetwork(GetRemoteState()));
}

void Remote::OnTick500ms()
{
    // Going idle disarms, so the next request has to pass through the arming tick again.
    if (m_cp_state == kCpIdle) {
        m_cp_armed = false;
        return;
    }
    // The first tick that sees a request only arms; the carrier starts on a later one. A request
    // therefore waits more than one tick, and up to two when the receiver is locked.
    if (!m_cp_armed) {
        m_cp_armed = true;
        return;
    }
    // A request stays pending while the receiver is unlocked. Once the carrier runs, the state is
    // no longer a requested one, so later ticks do not start it again.
    if (StatValue(kStatRxLockStatus) == 0 ||
        (m_cp_state != kCpWaveRequested && m_cp_state != kCpModulatedRequested))
        return;
    StartCrossPolCarrier();
}

void Remote::StartCrossPolCarrier()
{
    ExtIntf* ext = GetExt();
    if (!ext)
        return;
    // A rate or frequency of 0 means the hub gave none, and the modem keeps its present setting.
    if (m_cp_symbol_rate != 0)
        ext->SetTxSymbolRate(m_cp_symbol_rate);
    // The field is in MHz: 1250.5 becomes 1250500000. The cast clamps a product that does not fit
    // in 32 bits.
    if (m_cp_frequency != 0)
        ext->SetTxFrequency(SaturatingCast<uint32_t>(m_cp_frequency * kMHz));
    // The field itself is scaled, so this must run once per request. The change to a running state
    // below sees to that.
    m_cp_power /= 10;
    ext->SetTxPowerLevel(m_cp_power, false);
    if (m_cp_state == kCpWaveRequested) {
        ext->SetCW();
        m_cp_state = kCpWaveRunning;
    } else {
        ext->SetBER();
        m_cp_state = kCpModulatedRunning;
    }
}

// The test gave the transmit console to the operator (SetTxCliEnabled on its start): a test
// that ends here hands it back as the hub's stop does, or the remote would go on ignoring
// its timeplans and corrections and never return to the network.
void Remote::EndCrossPolTest(ExtIntf* ext)
{
    if (ext)
        ext->SetTxCliEnabled(false);
    m_cp_state = kCpIdle;
}

// Ends a test in one of two ways: the countdown runs out while the receiver is locked, or the lock
// is lost, which stops it at once whatever the countdown says.
void Remote::AgeCrossPolTest()
{
    if (m_cp_state == kCpIdle)
        return;
    ExtIntf* ext = GetExt();
    if (StatValue(kStatRxLockStatus) != 0) {
        // A countdown of 3 expires on the third call. One that is already 0 never expires, and
        // then only a lost lock ends the test here.
        if (m_cp_countdown == 0 || --m_cp_countdown != 0)
            return;
        if (m_cp_state == kCpWaveRunning) {
            if (ext)
                ext->UnsetCW();
            ReportEvent(4, kHubEvent, "CrossPolTestMsg: Timer Expired, Stopped Cont. Wave");
        } else if (m_cp_state == kCpModulatedRunning) {
            if (ext)
                ext->UnsetBER();
            ReportEvent(4, kHubEvent, "CrossPolTestMsg: Timer Expired, Stopped Modul. Carrier");
        }
        // A test still in a requested state has no carrier to stop, but it must also go idle and
        // give the console back.
        EndCrossPolTest(ext);
        return;
    }
    if (m_cp_state == kCpWaveRunning) {
        if (ext)
            ext->UnsetCW();
        ReportEvent(4, kHubEvent, "CrossPolTestMsg: Stopped Cont. Wave- Rx Unlocked :UnsetCW");
    } else if (m_cp_state == kCpModulatedRunning) {
        if (ext)
            ext->UnsetBER();
        ReportEvent(4, kHubEvent,
                    "CrossPolTestMsg: Stopped Modul. Carrier- Rx Unlocked :UnsetBER");
    }
    EndCrossPolTest(ext);
    // Disarmed here as well, so a new request that arrives before the next half-second tick still
    // gets its arming tick.
    m_cp_armed = false;
    m_cp_countdown = 0;
}

void Remote::OnTick1s()
{
    Base::OnTick1s();
    // A negative age means that nothing is ageing. With a limit of 30 the age climbs to 30 and
    // stays there.
    if (m_inroute_map_age >= 0 && m_inroute_map_age < Param("inroute_map_ttl_sec"))
        ++m_inroute_map_age;
    AgeCrossPolTest();
    CheckExternalTxDisable();
    UpdateLeds();
    if (m_show_demand) {
        Demand::DemandWordFields fields = Demand::UnpackDemandWord(m_quantizer, m_demand_word);
        Print("<<< %04X >>> => VRID <%d> Demand <%d> FLAG <%s>\r\n",
              static_cast<unsigned>(m_demand_word), static_cast<int>(fields.vr_id),
              static_cast<int>(fields.demand), fields.flag_a ? "Y" : "N");
    }
    if (m_dvbs2_product || GetPlatformFamily() == kFamilyPellam)
        ++m_dvbs2_seconds;
    // Here -1 marks an entry that is not being aged. The count is dropped on reaching its limit,
    // while the SI count below must exceed its own: with both at 30, this one expires at 30 and
    // the other at 31.
    long lm_stale = StatValue(kStatLmStaleCount);
    if (lm_stale != -1) {
        ++lm_stale;
        if (lm_stale >= Param("lm_ttl_sec")) {
            lm_stale = -1;
            stats.SetValue("lm_allocated", ParamValue::Integer(0));
        }
        stats.SetValue("lm_stale_count", ParamValue::Integer(lm_stale));
    }
    long si_stale = StatValue(kStatSiStaleCount);
    if (si_stale != -1) {
        ++si_stale;
        if (si_stale > Param("si_ttl_sec")) {
            si_stale = -1;
            stats.SetValue("si_allocated", ParamValue::Integer(0));
            // Clearing the snapshot makes UpdateCarrierSnapshot report a change when the same
            // carrier is announced again.
            m_carrier_snapshot = CarrierSnapshot();
        }
        stats.SetValue("si_stale_count", ParamValue::Integer(si_stale));
    }
}

void Remote::StepLedTest()
{
    s_led_step = NextLedStep(s_led_step);
    // Test mode is left before the final writes, which put step 0 on the test LEDs; the next
    // UpdateLeds pass draws the normal picture again.
    if (s_led_step == 0)
        SetLedTestMode(false);
    for (int led : kTestLeds)
        LedWriteState(led, s_led_step);
}

void Remote::UpdateTemperatureLed(ExtIntf* ext)
{
    MdmCtrl* modem = MdmCtrl::Instance();
    if (!modem)
        return;
    float t = static_cast<float>(ext->GetTemperature());
    float high = modem->GetMaxTemperature();
    float low = modem->GetMinTemperature();
    float delta_high = modem->GetDeltaMax();
    float delta_low = modem->GetDeltaMin();
    // The preset warning also covers the band just below the maximum. With limits 0 and 80 and
    // both margins 5, below 0 is an error, 0 to 5 a warning, up to 75 on, 75 to 80 a warning, and
    // above 80 an error.
    int value = kLedWarning;
    if (t < low)
        value = kLedError;
    else if (t <= low + delta_low)
        value = kLedWarning;
    else if (t < high - delta_high)
        value = kLedOn;
    else if (t > high)
        value = kLedError;
    LedSetState(kLedTemperature, value);
}

// The receiver, transmitter and network LEDs; true when the remote counts as up.
bool Remote::UpdateLinkLeds(ExtIntf* ext)
{
    int state = GetRemoteState();
    if (StatValue(kStatRxLockStatus) == 0) {
        // Demodulator lock without full receive lock is shown through the temporary state instead
        // of a steady warning.
        if (ext->GetDemodLockStatus(false)) {
            LedSetStateTemporary(kLedRx, kLedWarning);
            LedSetStateTemporary(kLedNetwork, kLedWarning);
        } else {
            LedSetState(kLedRx, kLedWarning);
            LedSetState(kLedNetwork, kLedWarning);
        }
        LedSetState(kLedTx, kLedOff);
        return false;
    }
    if (ext->IsTxMuted()) {
        LedSetState(kLedRx, kLedOn);
        LedSetState(kLedTx, kLedWarning);
        LedSetState(kLedNetwork, kLedOff);
        // A muted transmitter is normal for a receive-only remote, so that remote still counts as
        // up.
        return m_rx_only;
    }
    // Without a link layer there is no link to wait for, and the state alone decides.
    bool link_down = m_link_layer && !LinkEstablished();
    if (!HasStateWord() || !InNetwork(state) || link_down) {
        // With either lock missing, the LEDs keep what the previous pass gave them.
        if (!ext->GetDemodLockStatus(false) || !ext->GetNcrLockStatus())
            return false;
        LedSetState(kLedRx, kLedOn);
        // The in-network state can reach this point when the link layer is down, so the transmit
        // LED stays on for it.
        LedSetState(kLedTx, state == kStateDetected || state == kStateInNetwork ? kLedOn : kLedOff);
        if (HasStateWord() && state >= kStateSweeping && state <= kStateInNetwork) {
            LedSetStateTemporary(kLedNetwork, kLedOn);
        } else {
            // The phase flips on each pass, but the LED changes only when it turns true. At one
            // pass a second that gives two seconds on and two seconds off.
            s_blink_phase = !s_blink_phase;
            if (s_blink_phase)
                LedSetState(kLedNetwork, LedGetState(kLedNetwork) != kLedOff ? kLedOff : kLedOn);
        }
        return false;
    }
    LedSetState(kLedRx, kLedOn);
    LedSetState(kLedTx, kLedOn);
    LedSetState(kLedNetwork, kLedOn);
    return true;
}

void Remote::UpdateLeds()
{
    // During the test neither the normal picture nor the state notifier is updated.
    if (GetLedTestMode()) {
        StepLedTest();
        return;
    }
    ExtIntf* ext = GetExt();
    if (!ext)
        return;
    bool fans_good = m_fan_checks < kFanGraceChecks || ext->AreAllFansOk();
    if (m_fan_checks < kFanGraceChecks)
        ++m_fan_checks;
    UpdateTemperatureLed(ext);
    LedSetState(kLedCrypto, IsFipsMode() ? kLedOn : kLedOff);
    LedSetState(kLedFan, fans_good ? kLedOn : kLedError);
    LedSetState(kLedStatus, kLedOn);
    bool up = UpdateLinkLeds(ext);
    LedWriteState(kLedSecondRx, ext->GetDemodLockStatus(true) ? kLedOn : kLedOff);
    RemoteStateNotifier::Instance().Set(up);
}

void Remote::TestLedsCommand()
{
    // Repeating the command during a running test does not restart the sequence.
    if (!GetLedTestMode()) {
        s_led_step = 0;
        SetLedTestMode(true);
    }
}

}  // namespace OOB
}  // namespace Corvane
