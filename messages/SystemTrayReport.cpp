/*
 * Collects the values of one status report from whichever sources are present and from the FPGA
 * counter files. Fill reads the network LED first, because the in-network flag, the state duration
 * and two LED fields all depend on that one reading. It then works through the sources group by
 * group and skips a group whose source is null. Only the LED state and its change tick survive
 * between calls, so one builder has to serve successive reports for the duration to grow.
 */
#include "messages/SystemTrayReport.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "config/BoardIdentity.h"
#include "config/GlobalParams.h"
#include "config/PVDID.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

namespace {

const char kInterruptDirectory[] = "/proc/fpga/pci/interrupt/";
const size_t kCounterBytes = 35;

// The report's coding of an LED state: 1 gives 1, 2 gives 3, anything else 0.
uint32_t LedWord(int state)
{
    return state == 1 ? 1 : state == 2 ? 3 : 0;
}

// The report's upstream code: type 1 gives 3, 2 (TDMA) 1, 4 2, anything else 0.
int32_t UpstreamCode(int upstream_type)
{
    switch (upstream_type) {
    case 1:
        return 3;
    case 2:
        return 1;
    case 4:
        return 2;
    default:
        return 0;
    }
}

// Single precision of a double, without the undefined conversion of a value beyond the
// float range (that becomes an infinity, as the hardware gives it).
float ToFloat(double value)
{
    // A NaN fails both comparisons and reaches the cast, which keeps it a NaN.
    if (value > FLT_MAX)
        return INFINITY;
    if (value < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(value);
}

}  // namespace

// Fill takes the identity as an argument and never calls these getters itself, so a caller can
// pass any other identity.
TrayIdentity TrayIdentity::OfThisUnit()
{
    TrayIdentity identity;
    identity.device_id = GetDeviceDIDNumber();
    identity.software_version = GetSoftwareVersion();
    identity.assembly_part_number = string(GetAssemblyPartNumber());
    identity.serial_number = static_cast<uint32_t>(GetSerialNumber());
    return identity;
}

uint32_t ReadFpgaInterruptCounter(const char* name)
{
    std::string path = SystemPath((std::string(kInterruptDirectory) + name).c_str());
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // One byte more than the read limit, so the terminator still fits when the loop uses the limit
    // up.
    char text[kCounterBytes + 1];
    size_t used = 0;
    while (used < kCounterBytes) {
        ssize_t n = read(fd, text + used, kCounterBytes - used);
        // A read interrupted by a signal is repeated; end of file or any other error ends the
        // loop, and the digits read so far still count.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
    }
    close(fd);
    text[used] = '\0';
    // The number ends at the line end (or any other non-digit).
    unsigned long long value = strtoull(text, nullptr, 10);
    // Text without leading digits gives 0, and a number too large for the result is held at the
    // maximum: 4294967296 becomes 4294967295.
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

// Starting from LED state 0, a first report that finds the LED at 1 or 4 sees a change at its own
// tick and so shows a duration of 0.
SystemTrayReportBuilder::SystemTrayReportBuilder() : m_network_led(0), m_network_led_changed(0) {}

// Nothing here clears the report first: one reused from an earlier call would keep the old values
// of a source that has since become absent.
void SystemTrayReportBuilder::Fill(const SystemTraySources& sources, const TrayIdentity& identity,
                                   uint32_t tick, SystemTrayRspMsg* report)
{
    auto led = [&sources](int index) {
        return sources.leds ? sources.leds->GetLedState(index) : 0;
    };
    const int network_led = led(TrayLedStatus::kNetworkLed);
    // This has to come before the duration is computed. A change is noticed only when a report is
    // built: if the LED is first seen at 4 at tick 5000, that report gives 0 and one at tick 8000
    // gives 3000. A move from 1 to 4 restarts the count as well.
    if (network_led != m_network_led) {
        m_network_led = network_led;
        m_network_led_changed = tick;
    }
    const int upstream_type = sources.stack ? sources.stack->GetUpstreamType() : 0;
    const int satellite_state = sources.stack ? sources.stack->GetSatelliteState() : 0;

    // Fields 1, 2, 10: the network state.
    report->m_in_network = satellite_state == 2 || satellite_state == 4 || network_led == 4;
    // The unsigned subtraction stays right when the tick wraps once: a change at 0xFFFFFF00 and a
    // report at 0x100 give 0x200, which is 512.
    report->m_state_duration =
        (network_led == 1 || network_led == 4) ? tick - m_network_led_changed : 0;
    report->m_network_led_code = network_led == 1 ? 4 : network_led == 4 ? 5 : 0;

    // Fields 3, 4, 9, 11 to 17, 22, 33: the modem control.
    TrayModemStatus* modem = sources.modem;
    if (modem) {
        report->m_tx_bit_rate = modem->GetTxBitRate();
        report->m_rx_bit_rate = modem->GetRxBitRate();
        report->m_snr = modem->GetSnr();
        report->m_tdm_lost_count = modem->GetTdmLostCount();
        report->m_rx_power = modem->GetRxPower();
        report->m_status_valid = modem->IsStatusValid();
        report->m_tx_synth_locked = modem->GetTxSynthLock();
        report->m_tx_dc_current_good = modem->CheckTxDCCurrent();
        report->m_temperature = modem->GetTemperature();
        // The temperature is judged only when all three flags hold; otherwise the state is 3
        // whatever the reading. A temperature equal to a limit still counts as in range.
        if (report->m_status_valid && report->m_tx_synth_locked && report->m_tx_dc_current_good) {
            const double t = report->m_temperature;
            report->m_temperature_state =
                (t > modem->GetMaxTemperature() || t < modem->GetMinTemperature()) ? 2 : 1;
        } else {
            report->m_temperature_state = 3;
        }
        // The level comes in tenths, so 255 is reported as 25.5 dBm.
        report->SetTxPower(static_cast<float>(modem->GetTxPowerLevel()) / 10.0f);
        report->m_lnb_voltage_present = modem->GetLnbVoltage() != 0;
    }

    // Fields 5 to 8 and 26: the IP statistics.
    if (sources.ip_stats) {
        const IpStats& ip = *sources.ip_stats;
        report->m_tx_frames = ip.GetTxFrames();
        report->m_rx_frames = ip.GetRxFrames();
        report->m_tx_bytes = ip.GetTxBytes();
        report->m_rx_bytes = ip.GetRxBytes();
        report->m_ip_stats = ip;
    }

    // Fields 18, 19, 21, 40, 41: identity and time.
    report->m_device_id = identity.device_id;
    // The text setters copy into fixed arrays in the report, so the report keeps no pointer into
    // the identity.
    report->SetSoftwareVersion(identity.software_version.Text());
    report->m_tick = tick;
    report->SetAssemblyPartNumber(identity.assembly_part_number.Text());
    report->SetSerialNumber(identity.serial_number);

    // Field 23: the FPGA interrupt counters.
    uint32_t* sat = report->m_sat_modem_stats.m_counters;
    // Read once because it goes into two counters; a second read could return a newer number and
    // make them disagree. With 2 here and 1, 0 and 4 from the other three files, kRxErrors is 7
    // and kRxDescriptorOverruns is 2.
    const uint32_t rx_bd_overrun = ReadFpgaInterruptCounter("rx1-bd-overrun");
    sat[SatModemStats::kRxBuffersReceived] = ReadFpgaInterruptCounter("rx1-buffer-recvd");
    sat[SatModemStats::kTxDescriptorIrqs] = ReadFpgaInterruptCounter("tx-bd-irq");
    sat[SatModemStats::kRxStartOfFrames] = ReadFpgaInterruptCounter("rx1-sof");
    sat[SatModemStats::kRxErrors] = rx_bd_overrun + ReadFpgaInterruptCounter("rx1-fifo-overrun") +
                                    ReadFpgaInterruptCounter("rx1-fifo-underrun") +
                                    ReadFpgaInterruptCounter("rx1-dma-hdlc-err");
    sat[SatModemStats::kTxDescriptorErrors] =
        ReadFpgaInterruptCounter("tx-bd-err-irq") + ReadFpgaInterruptCounter("tx-btp-bd-err-irq");
    sat[SatModemStats::kRxDescriptorOverruns] = rx_bd_overrun;

    // Field 24: the LAN port.
    LanPortCounters lan;
    // The counters go to the report only on success, so a failed call leaves the Ethernet record
    // as it was.
    if (sources.stack && sources.stack->GetLanPortCounters(&lan)) {
        uint32_t* eth = report->m_ethernet_stats.m_counters;
        eth[EthernetStats::kRxPackets] = lan.rx_packets;
        eth[EthernetStats::kRxBytes] = lan.rx_bytes;
        eth[EthernetStats::kRxDropped] = lan.rx_dropped;
        eth[EthernetStats::kTxPackets] = lan.tx_packets;
        eth[EthernetStats::kTxDropped] = lan.tx_dropped;
        eth[EthernetStats::kTxBytes] = lan.tx_bytes;
    }

    // Field 25: the current modem parameters, their lock state and bit rate refreshed.
    if (ModemParamsMsg* params = sources.modem_params) {
        if (modem) {
            params->m_tx_bit_rate = modem->GetTxSymbolRate();
            // For other upstream types the record keeps the lock state it already has.
            if (upstream_type == 2) {
                params->m_rx_lock_state = modem->GetDemodLockStatus() ? ModemParamsMsg::kRxLocked
                                                                      : ModemParamsMsg::kRxUnlocked;
            }
        }
        // Copied after the refresh; copied earlier, the report would carry the previous lock
        // state.
        report->m_modem_params.CopyFrom(*params);
    }

    // Fields 27 to 31 (version 1).
    report->m_network_led_state = LedWord(network_led);
    report->m_status_led_state = LedWord(led(TrayLedStatus::kStatusLed));
    report->m_tx_led_state = LedWord(led(TrayLedStatus::kTxLed));
    report->m_rx_led_state = LedWord(led(TrayLedStatus::kRxLed));
    // The enum names no values but has int32_t as its fixed underlying type, so the cast is valid
    // for every code.
    report->m_upstream_code =
        static_cast<SystemTrayRspMsg::UpstreamCode>(UpstreamCode(upstream_type));

    // Fields 32, 34 to 38: the beam selection.
    if (TrayBeamStatus* beam = sources.beam) {
        report->m_beam_state = beam->GetBeamSwitchCountdown();
        report->SetBeamValue(ToFloat(beam->GetCurrentBeamValue()));
        report->m_map_cell_value1 = beam->GetMapCellValue(1);
        report->m_map_cell_value2 = beam->GetMapCellValue(2);
        report->m_beam_state_high = beam->GetSelectionCount() >= 2 ? 1 : 0;
        report->m_antenna_client_status = beam->GetAntennaClientStatus();
    }

    // Field 39.
    if (sources.control_plane)
        report->m_stored_uptime = sources.control_plane->GetStoredUptime();
}

}  // namespace Corvane
