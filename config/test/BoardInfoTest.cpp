#include "config/BoardInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

// The options the board queries remember: the first GetBoardInfo call of the process
// (in the fixture) hands this object over; each test fills it as it needs.
Options s_options;

// A system root of its own with a board-information tree; SORVIK_SYSROOT points at it.
class BoardInfoTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = m_dir.Path();
        ASSERT_FALSE(m_root.empty());
        for (const char* dir : {"/proc", "/proc/board_info"})
            ASSERT_EQ(0, mkdir((m_root + dir).c_str(), 0755));
        setenv("SORVIK_SYSROOT", m_root.c_str(), 1);
        s_options.Clear();
        GetBoardInfo(&s_options);
    }

    void TearDown() override { unsetenv("SORVIK_SYSROOT"); }

    void Item(const char* name, const std::string& text)
    {
        FILE* f = fopen((m_root + "/proc/board_info/" + name).c_str(), "w");
        ASSERT_NE(nullptr, f);
        fputs(text.c_str(), f);
        fclose(f);
    }

    // Loads the identity of a board of that model and reads its capability items.
    void Board(int model)
    {
        Item("assembly_part_number", "ASSY\n");
        Item("board_revision", "1\n");
        Item("cpu_type", "ixp425\n");
        Item("model_number", std::to_string(model) + "\n");
        Item("serial_number", "1000\n");
        Item("sub_functional_id", "0\n");
        ASSERT_TRUE(LoadBoardIdentity());
        ASSERT_EQ(model, GetModelNumber());
        ReadBoardInfo(&record);
    }

    void UpstreamMode(const char* mode)
    {
        ASSERT_TRUE(s_options.SetValue("OPTIONS_FILE", "upstream_product_mode", mode));
    }

    TempDir m_dir;
    std::string m_root;
    BoardInfo record;
};

TEST_F(BoardInfoTest, ReadsEveryItemAndZeroForMissingOnes)
{
    Item("adc_type", "3\n");
    Item("rx_pwr_detect", "  7\n");
    Item("eight_port_expansion", "12abc");
    Item("tx_fpga_type", "junk");
    Item("ten_mhz_capable", "99999999999\n");
    Item("fpga1_type", "EP2AGX110\n");
    Item("alc", "1\n");
    Item("fips_mode", "1\n");
    Board(103);
    EXPECT_EQ(3u, record.adc_type);
    EXPECT_EQ(0u, record.dac_type) << "missing file";
    EXPECT_EQ(7u, record.rx_pwr_detect);
    EXPECT_EQ(12u, record.eight_port_expansion);
    EXPECT_EQ(0u, record.tx_fpga_type);
    EXPECT_EQ(UINT32_MAX, record.ten_mhz_capable);
    EXPECT_STREQ("EP2AGX110", record.fpga1_type);
    EXPECT_EQ(0u, record.upstream_type);
    EXPECT_EQ(1u, record.fips_mode);

    // A long FPGA type is cut to 99 characters.
    Item("fpga1_type", std::string(150, 'x'));
    ReadBoardInfo(&record);
    EXPECT_EQ(99u, strlen(record.fpga1_type));
}

TEST_F(BoardInfoTest, RecordIsReadOnceAndOptionsRememberedOnce)
{
    BoardInfo* first = GetBoardInfo(nullptr);
    Item("dual_demod", "1\n");
    Options other;
    ASSERT_TRUE(other.SetValue("OPTIONS_FILE", "mobile_remote_type", "4"));
    BoardInfo* again = GetBoardInfo(&other);
    EXPECT_EQ(first, again);
    EXPECT_EQ(0u, again->dual_demod);
    EXPECT_EQ(0, GetMobileRemoteType()) << "the first options stay";

    ASSERT_TRUE(s_options.SetValue("OPTIONS_FILE", "mobile_remote_type", "3"));
    EXPECT_EQ(3, GetMobileRemoteType());
}

// Each row: a query, the model, the items the board has, the answer.
struct CapabilityCase {
    const char* what;
    int model;
    std::vector<std::pair<const char*, const char*>> items;
    std::function<bool(const BoardInfo*)> query;
    bool expected;
};

TEST_F(BoardInfoTest, CapabilitiesFollowModelAndItems)
{
    const CapabilityCase cases[] = {
        {"ten MHz on 146 ignores the item", 146, {{"ten_mhz_capable", "0"}}, IsTenMhzCapable, true},
        {"ten MHz on 22 reads the item", 22, {{"ten_mhz_capable", "0"}}, IsTenMhzCapable, false},
        {"ten MHz on 50 reads the item", 50, {{"ten_mhz_capable", "1"}}, IsTenMhzCapable, true},
        {"fifty MHz on 146 reads the item", 146, {}, HasFiftyMhzOnModel146, false},
        {"fifty MHz on 146", 146, {{"fifty_mhz_capable", "1"}}, HasFiftyMhzOnModel146, true},
        {"fifty MHz off 146", 132, {}, HasFiftyMhzOnModel146, true},
        {"ALC on 101 without the item",
         101,
         {},
         [](const BoardInfo*) { return IsAlcCapable(); },
         false},
        {"ALC on 135 with the item",
         135,
         {{"alc", "1"}},
         [](const BoardInfo*) { return IsAlcCapable(); },
         true},
        {"ALC on 103 always", 103, {}, [](const BoardInfo*) { return IsAlcCapable(); }, true},
        {"rx power detect", 7, {{"rx_pwr_detect", "1"}}, HasRxPowerDetect, true},
        {"tx band-pass on 132", 132, {{"tx_bandpass_filter", "1"}}, HasTxBandpassFilter, true},
        {"tx band-pass not on 103", 103, {{"tx_bandpass_filter", "1"}}, HasTxBandpassFilter, false},
        {"tx band-pass item clear", 49, {}, HasTxBandpassFilter, false},
        {"IFL oscillator mux on 104", 104, {{"rx_ifl_osc_mux", "2"}}, HasRxIflOscMux, true},
        {"IFL oscillator mux not on 146", 146, {{"rx_ifl_osc_mux", "1"}}, HasRxIflOscMux, false},
        {"option 241 on 49", 49, {}, [](const BoardInfo*) { return ModelHasOption241(); }, true},
        {"option 241 not on 105",
         105,
         {},
         [](const BoardInfo*) { return ModelHasOption241(); },
         false},
        {"Ixp1 LAN on 24", 24, {}, [](const BoardInfo*) { return UsesIxp1ForLan(); }, true},
        {"Ixp1 LAN not on 132", 132, {}, [](const BoardInfo*) { return UsesIxp1ForLan(); }, false},
        {"not 128 on 128", 128, {}, [](const BoardInfo*) { return IsNotModel128(); }, false},
        {"not 129 or 132 on 132",
         132,
         {},
         [](const BoardInfo*) { return IsNotModel129Or132(); },
         false},
        {"not 134 or 135 on 101",
         101,
         {},
         [](const BoardInfo*) { return IsNotModel134Or135(); },
         true},
        {"132 or 146 on 146", 146, {}, [](const BoardInfo*) { return IsModel132Or146(); }, true},
        {"129 on 129", 129, {}, [](const BoardInfo*) { return IsModel129(); }, true},
    };
    for (const CapabilityCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"ten_mhz_capable", "fifty_mhz_capable", "alc", "rx_pwr_detect",
                                 "tx_bandpass_filter", "rx_ifl_osc_mux"})
            unlink((m_root + "/proc/board_info/" + name).c_str());
        for (const auto& item : c.items)
            Item(item.first, item.second);
        Board(c.model);
        EXPECT_EQ(c.expected, c.query(&record));
    }
}

TEST_F(BoardInfoTest, PerModelNumbers)
{
    struct Case {
        int model;
        uint32_t max_frequency;
        int port_class;
        int switch_ports;
        const char* lan;
    } cases[] = {
        {100, 1700000000u, 2, 8, "ixp1"},
        {135, 1700000000u, 2, 8, "ixp1"},
        {105, 1650000000u, 2, 8, "ixp1"},
        {132, 1650000000u, 2, 8, "ixp1"},
        {129, 1450000000u, 1, 8, "ixp1"},
        {146, 1300000000u, 2, 4, "eth2"},
        {33, 0, 2, 8, "ixp1"},
        {45, 0, 1, 8, "ixp1"},
        {139, 0, 0, 8, "ixp1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Board(c.model);
        EXPECT_EQ(c.max_frequency, GetModelMaxFrequency());
        EXPECT_EQ(c.port_class, GetModelPortClass());
        EXPECT_EQ(c.switch_ports, GetSwitchPortCount());
        char name[8];
        memset(name, 'z', sizeof name);
        GetLanDeviceName(name, sizeof name);
        EXPECT_STREQ(c.lan, name);
        EXPECT_EQ(0, name[7]) << "the buffer is cleared first";
    }
    // The port class of every model that has one; the models between them have none.
    const std::vector<std::pair<int, std::vector<int>>> classes = {
        {1, {19, 20, 23, 31, 42, 44, 45, 128, 129, 133}},
        {2, {21, 22, 24, 25,  26,  29,  32,  33,  34,  35,  36,  37,  40,
             47, 49, 50, 100, 101, 102, 103, 104, 105, 132, 134, 135, 146}},
        {0, {18, 27, 30, 41, 48, 106, 130, 136}},
    };
    for (const auto& port_class : classes) {
        for (int model : port_class.second) {
            Board(model);
            EXPECT_EQ(port_class.first, GetModelPortClass()) << "model " << model;
        }
    }
    char tiny[3];
    GetLanDeviceName(tiny, sizeof tiny);
    EXPECT_STREQ("ix", tiny);
}

TEST_F(BoardInfoTest, ThresholdTables)
{
    Board(146);
    EXPECT_EQ(-170, GetModelTableValue(0));
    EXPECT_EQ(940, GetModelTableValue(17));
    EXPECT_EQ(1605, GetModelTableValue(27));
    EXPECT_EQ(0xffff, GetModelTableValue(28));
    Board(133);
    EXPECT_EQ(980, GetModelTableValue(17));
    Board(129);
    EXPECT_EQ(-220, GetModelTableValue(0));
    EXPECT_EQ(1313, GetModelTableValue(22));
    Board(101);
    for (unsigned i = 0; i <= 28; ++i)
        EXPECT_EQ(0xffff, GetModelTableValue(i)) << i;
}

TEST_F(BoardInfoTest, FpgaImageFollowsVariantAndUpstreamMode)
{
    struct Case {
        int model;
        const char* fpga1_type;
        const char* upstream;  // null: the key is absent
        int variant;
        const char* image;
    } cases[] = {
        {146, "EP2AGX110", "corvane_scpc", 1, "m146_gx110_scpc"},
        {146, "EP2AGX110", nullptr, 1, "m146_gx110_tdma"},
        {146, "EP2AGX110", "corvane_scpc_x", 1, "m146_gx110_tdma"},  // exactly, not a prefix
        {146, "EP2AGX75", "corvane_scpc", 0, "Not Applicable"},
        {146, "EP2AGX75", "corvane_tdma", 0, "m146_gx75_tdma"},
        {146, "EP3C40", nullptr, -1, "Not_Applicable"},
        {103, "EP2AGX110", nullptr, -1, "Not_Applicable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fpga1_type) + " " + (c.upstream ? c.upstream : "-"));
        s_options.Clear();
        if (c.upstream)
            UpstreamMode(c.upstream);
        Item("fpga1_type", c.fpga1_type);
        Board(c.model);
        EXPECT_EQ(c.variant, GetGxFpgaVariant(&record));
        string image("stale");
        GetFpgaImageName(image, &record);
        EXPECT_STREQ(c.image, image.Text());
    }
}

TEST_F(BoardInfoTest, UpstreamModeQueries)
{
    struct Case {
        int model;
        const char* upstream;  // null: the key is absent
        bool scd;
        bool fips;
    } cases[] = {
        {132, nullptr, false, true},
        {101, nullptr, false, true},
        {103, nullptr, false, false},
        {135, nullptr, false, true},
        {134, nullptr, false, false},
        {132, "corvane_scpc", false, false},
        {132, "corvane_scpc_mode", false, false},  // 12 characters compared
        {135, "corvane_scd_scpc", true, false},
        {134, "corvane_mcd_scpc", true, false},
        {135, "corvane_scd_tdma_x", false, true},  // 16 characters compared
        {101, "corvane_scd_scpc_x", true, false},
        {101, "corvane_scd_adaptive_tdma", true, true},
        {101, "corvane_tdma", false, true},
        {132, "corvane_scd_adaptive_tdma", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + (c.upstream ? c.upstream : "-"));
        s_options.Clear();
        if (c.upstream)
            UpstreamMode(c.upstream);
        Board(c.model);
        EXPECT_EQ(c.scd, IsScdUpstreamMode());
        EXPECT_EQ(c.fips, IsFipsCapable());
    }
}

}  // namespace
