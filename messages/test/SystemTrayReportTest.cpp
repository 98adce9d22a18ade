// Building the tray status report from fake sources.
#include "messages/SystemTrayReport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "runtime/Mem.h"
#include "runtime/test/TempDir.h"

using namespace Corvane;
using Bytes = std::vector<uint8_t>;

namespace {

struct FakeStack : TrayStackStatus {
    int upstream = 2;
    int satellite = 0;
    bool lan = true;
    LanPortCounters counters;
    int GetUpstreamType() override { return upstream; }
    int GetSatelliteState() override { return satellite; }
    bool GetLanPortCounters(LanPortCounters* out) override
    {
        if (lan)
            *out = counters;
        return lan;
    }
};

struct FakeModem : TrayModemStatus {
    bool valid = true, synth = true, dc = true, locked = true;
    int32_t temperature = 40;
    int16_t power = -125;
    uint32_t lnb = 0;
    uint32_t GetTxBitRate() override { return 3; }
    uint32_t GetRxBitRate() override { return 4; }
    uint32_t GetTxSymbolRate() override { return 2500000; }
    int32_t GetSnr() override { return -9; }
    uint32_t GetTdmLostCount() override { return 12; }
    int32_t GetRxPower() override { return -13; }
    bool IsStatusValid() override { return valid; }
    bool GetTxSynthLock() override { return synth; }
    bool CheckTxDCCurrent() override { return dc; }
    int32_t GetTemperature() override { return temperature; }
    double GetMaxTemperature() override { return 75.0; }
    double GetMinTemperature() override { return -30.0; }
    int16_t GetTxPowerLevel() override { return power; }
    uint32_t GetLnbVoltage() override { return lnb; }
    bool GetDemodLockStatus() override { return locked; }
};

struct FakeLeds : TrayLedStatus {
    std::map<int, int> states;
    int GetLedState(int led) override { return states.count(led) ? states[led] : 0; }
};

struct FakeBeam : TrayBeamStatus {
    double value = 12.5;
    uint32_t selections = 2;
    uint32_t GetBeamSwitchCountdown() override { return 32; }
    uint32_t GetSelectionCount() override { return selections; }
    double GetCurrentBeamValue() override { return value; }
    uint32_t GetMapCellValue(int which) override { return 100 + static_cast<uint32_t>(which); }
    uint32_t GetAntennaClientStatus() override { return 38; }
};

struct FakeControlPlane : TrayControlPlaneStatus {
    uint32_t GetStoredUptime() override { return 3900; }
};

// A simulated board whose FPGA interrupt counters the test writes.
class SystemTrayReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* previous = getenv("SORVIK_SYSROOT");
        m_had_root = previous != nullptr;
        if (previous)
            m_previous_root = previous;
        setenv("SORVIK_SYSROOT", m_root.Path().c_str(), 1);
        for (const char* dir :
             {"/proc", "/proc/fpga", "/proc/fpga/pci", "/proc/fpga/pci/interrupt"})
            mkdir((m_root.Path() + dir).c_str(), 0755);
        m_sources.stack = &m_stack;
        m_sources.modem = &m_modem;
        m_sources.leds = &m_leds;
        m_sources.beam = &m_beam;
        m_sources.control_plane = &m_control_plane;
        m_sources.ip_stats = &m_ip;
        m_sources.modem_params = &m_params;
        m_identity.device_id = 0x00480011;
        m_identity.software_version = string("12.1.0.3");
        m_identity.assembly_part_number = string("E0001234-0001");
        m_identity.serial_number = 17;
    }
    void TearDown() override
    {
        if (m_had_root)
            setenv("SORVIK_SYSROOT", m_previous_root.c_str(), 1);
        else
            unsetenv("SORVIK_SYSROOT");
    }

    void Counter(const char* name, const std::string& text)
    {
        m_root.Write(std::string("proc/fpga/pci/interrupt/") + name, text);
    }

    SystemTrayRspMsg Build(uint32_t tick)
    {
        SystemTrayRspMsg report;
        m_builder.Fill(m_sources, m_identity, tick, &report);
        return report;
    }

    TempDir m_root;
    bool m_had_root = false;
    std::string m_previous_root;
    FakeStack m_stack;
    FakeModem m_modem;
    FakeLeds m_leds;
    FakeBeam m_beam;
    FakeControlPlane m_control_plane;
    IpStats m_ip;
    ModemParamsMsg m_params;
    SystemTraySources m_sources;
    TrayIdentity m_identity;
    SystemTrayReportBuilder m_builder;
};

TEST_F(SystemTrayReportTest, FieldsFromEverySource)
{
    m_ip.m_tx_udp_frames = 1;
    m_ip.m_tx_tcp_frames = 2;
    m_ip.m_tx_icmp_frames = 4;
    m_ip.m_rx_udp_bytes = 100;
    m_ip.m_rx_icmp_bytes = 10;
    m_ip.m_tx_http_frames = 1000;  // not in the sums
    m_stack.counters.rx_packets = 10;
    m_stack.counters.rx_bytes = 13;
    m_stack.counters.rx_dropped = 14;
    m_stack.counters.tx_packets = 26;
    m_stack.counters.tx_dropped = 27;
    m_stack.counters.tx_bytes = 28;
    m_leds.states = {{0, 1}, {1, 2}, {2, 3}, {4, 1}};

    SystemTrayRspMsg report = Build(5000);
    EXPECT_EQ(report.GetVersion(), 1);
    EXPECT_EQ(report.m_tx_bit_rate, 3u);
    EXPECT_EQ(report.m_rx_bit_rate, 4u);
    EXPECT_EQ(report.m_tx_frames, 7u);
    EXPECT_EQ(report.m_rx_bytes, 110u);
    EXPECT_EQ(report.m_snr, -9);
    EXPECT_EQ(report.m_network_led_code, 4u);
    EXPECT_EQ(report.m_temperature_state, 1u);
    EXPECT_EQ(report.m_tdm_lost_count, 12u);
    EXPECT_EQ(report.m_rx_power, -13);
    EXPECT_EQ(report.m_temperature, 40);
    EXPECT_EQ(report.m_device_id, 0x00480011u);
    EXPECT_STREQ(report.GetSoftwareVersion().Text(), "12.1.0.3");
    EXPECT_EQ(report.m_tick, 5000u);
    EXPECT_EQ(report.GetTxPower(), -12.5f);
    EXPECT_TRUE(report.m_ip_stats == m_ip);
    EXPECT_EQ(report.m_network_led_state, 1u);
    EXPECT_EQ(report.m_status_led_state, 0u);  // state 3 has no code
    EXPECT_EQ(report.m_tx_led_state, 1u);
    EXPECT_EQ(report.m_rx_led_state, 3u);
    EXPECT_EQ(report.m_upstream_code, 1);
    EXPECT_EQ(report.m_beam_state, 32u);
    EXPECT_EQ(report.GetBeamValue(), 12.5f);
    EXPECT_EQ(report.m_map_cell_value1, 101u);
    EXPECT_EQ(report.m_map_cell_value2, 102u);
    EXPECT_EQ(report.m_beam_state_high, 1u);
    EXPECT_EQ(report.m_antenna_client_status, 38u);
    EXPECT_EQ(report.m_stored_uptime, 3900u);
    EXPECT_STREQ(report.GetAssemblyPartNumber().Text(), "E0001234-0001");
    EXPECT_STREQ(report.GetSerialNumber().Text(), "17");

    // The LAN port's 10 received packets are word 12 of the Ethernet statistics: bytes
    // 384-387 of the report.
    uint8_t* wire = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(report.EncodeAlloc(&wire, &length, false));
    ASSERT_EQ(length, 744u);
    EXPECT_EQ(Bytes(wire + 384, wire + 388), (Bytes{0, 0, 0, 10}));
    EXPECT_EQ(Bytes(wire + 340 + 27 * 4, wire + 340 + 28 * 4), (Bytes{0, 0, 0, 28}));
    // Each LAN counter in its own word: 12-14 received, 26-28 sent.
    for (uint32_t word : {12u, 13u, 14u, 26u, 27u, 28u})
        EXPECT_EQ(Bytes(wire + 340 + (word - 1) * 4, wire + 340 + word * 4),
                  (Bytes{0, 0, 0, static_cast<uint8_t>(word == 12 ? 10 : word)}))
            << word;
    MemFree(wire);
}

TEST_F(SystemTrayReportTest, ModemParametersRefreshedAndCopied)
{
    m_params.m_rx_lock_state = ModemParamsMsg::kRxLocked;
    m_modem.locked = false;
    SystemTrayRspMsg report = Build(1);
    EXPECT_EQ(m_params.m_tx_bit_rate, 2500000u);  // the current record itself
    EXPECT_EQ(m_params.m_rx_lock_state, ModemParamsMsg::kRxUnlocked);
    EXPECT_TRUE(report.m_modem_params == m_params);

    // Only with the TDMA upstream is the lock state refreshed.
    m_stack.upstream = 1;
    m_modem.locked = true;
    report = Build(2);
    EXPECT_EQ(report.m_modem_params.m_rx_lock_state, ModemParamsMsg::kRxUnlocked);
    EXPECT_EQ(report.m_upstream_code, 3);
}

TEST_F(SystemTrayReportTest, NetworkStateAndItsDuration)
{
    struct Step {
        uint32_t tick;
        int led;
        int satellite;
        bool in_network;
        uint32_t duration;
        uint32_t code;
    } steps[] = {
        {1000, 0, 0, false, 0, 0},    {2000, 1, 0, false, 0, 4},  // LED 4 changes to 1 at 2000
        {3000, 1, 0, false, 1000, 4},                             // and stays: the duration grows
        {4000, 1, 2, true, 2000, 4},  // in the network by the satellite status
        {5000, 4, 0, true, 0, 5},     // LED 4 changes to 4: in the network by the LED
        {7500, 4, 4, true, 2500, 5},  {8000, 2, 0, false, 0, 0},  // any other state: no duration
    };
    for (const Step& s : steps) {
        m_leds.states[4] = s.led;
        m_stack.satellite = s.satellite;
        SystemTrayRspMsg report = Build(s.tick);
        EXPECT_EQ(report.m_in_network, s.in_network) << s.tick;
        EXPECT_EQ(report.m_state_duration, s.duration) << s.tick;
        EXPECT_EQ(report.m_network_led_code, s.code) << s.tick;
    }
}

TEST_F(SystemTrayReportTest, TemperatureState)
{
    struct Case {
        bool valid, synth, dc;
        int32_t temperature;
        uint32_t state;
    } cases[] = {
        {true, true, true, 75, 1},  {true, true, true, -30, 1}, {true, true, true, 76, 2},
        {true, true, true, -31, 2}, {false, true, true, 20, 3}, {true, false, true, 20, 3},
        {true, true, false, 20, 3},
    };
    for (const Case& c : cases) {
        m_modem.valid = c.valid;
        m_modem.synth = c.synth;
        m_modem.dc = c.dc;
        m_modem.temperature = c.temperature;
        SystemTrayRspMsg report = Build(1);
        EXPECT_EQ(report.m_temperature_state, c.state) << c.temperature;
        EXPECT_EQ(report.m_status_valid, c.valid);
        EXPECT_EQ(report.m_tx_dc_current_good, c.dc);
    }
}

TEST_F(SystemTrayReportTest, UpstreamCodesAndBeamWords)
{
    for (auto c : {std::pair<int, int>{1, 3}, {2, 1}, {4, 2}, {3, 0}, {0, 0}}) {
        m_stack.upstream = c.first;
        EXPECT_EQ(Build(1).m_upstream_code, c.second) << c.first;
    }
    m_beam.selections = 1;
    m_beam.value = 1e300;  // beyond a float: an infinity, never an undefined conversion
    m_modem.lnb = 13;
    SystemTrayRspMsg report = Build(1);
    EXPECT_EQ(report.m_beam_state_high, 0u);
    EXPECT_EQ(report.m_beam_value_bits, 0x7f800000u);
    EXPECT_TRUE(report.m_lnb_voltage_present);
}

TEST_F(SystemTrayReportTest, InterruptCountersFromTheBoard)
{
    Counter("rx1-buffer-recvd", "600\n");
    Counter("tx-bd-irq", "7");  // no line end: the whole number counts
    Counter("rx1-sof", "8\n");
    Counter("rx1-bd-overrun", "21\n");
    Counter("rx1-fifo-overrun", "1\n");
    Counter("rx1-dma-hdlc-err", "junk\n");  // no number: 0
    Counter("tx-bd-err-irq", "40\n");
    Counter("tx-btp-bd-err-irq", "2\n");
    // "rx1-fifo-underrun" is missing: it counts 0.
    SystemTrayRspMsg report = Build(1);
    const uint32_t* sat = report.m_sat_modem_stats.m_counters;
    EXPECT_EQ(sat[5], 600u);
    EXPECT_EQ(sat[6], 7u);
    EXPECT_EQ(sat[7], 8u);
    EXPECT_EQ(sat[12], 22u);
    EXPECT_EQ(sat[13], 42u);
    EXPECT_EQ(sat[20], 21u);
    int filled = 0;
    for (uint32_t word : report.m_sat_modem_stats.m_counters)
        filled += word != 0;
    EXPECT_EQ(filled, 6);

    Counter("tx-bd-irq", std::string(34, '0') + "79\n");  // the 36th byte is not read
    EXPECT_EQ(ReadFpgaInterruptCounter("tx-bd-irq"), 7u);
    Counter("tx-bd-irq", std::string(40, '9'));  // only 35 bytes are read; saturates
    EXPECT_EQ(ReadFpgaInterruptCounter("tx-bd-irq"), 0xffffffffu);
    EXPECT_EQ(ReadFpgaInterruptCounter("no-such-counter"), 0u);
}

TEST_F(SystemTrayReportTest, AbsentSourcesLeaveConstructorValues)
{
    SystemTraySources none;
    SystemTrayRspMsg report;
    m_builder.Fill(none, m_identity, 77, &report);
    SystemTrayRspMsg fresh;
    EXPECT_EQ(report.m_temperature_state, 0u);
    EXPECT_EQ(report.m_beam_value_bits, fresh.m_beam_value_bits);
    EXPECT_EQ(report.m_map_cell_value1, 256u);
    EXPECT_TRUE(report.m_modem_params == fresh.m_modem_params);
    EXPECT_TRUE(report.m_ethernet_stats == fresh.m_ethernet_stats);
    EXPECT_EQ(report.m_upstream_code, 0);
    EXPECT_EQ(report.m_tick, 77u);
    EXPECT_FALSE(report.m_in_network);

    // Without a LAN port the Ethernet statistics stay 0.
    m_stack.lan = false;
    m_stack.counters.rx_packets = 5;
    EXPECT_TRUE(Build(1).m_ethernet_stats == fresh.m_ethernet_stats);
}

}  // namespace
