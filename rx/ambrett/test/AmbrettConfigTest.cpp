#include "rx/ambrett/AmbrettConfig.h"

#include <string>
#include <vector>

#include "hw/test/HwTestBoard.h"

namespace Corvane {
namespace {

class AmbrettConfigTest : public HwTestBoard {};

// The board tables: the names that differ per board, and entries the board lacks, which
// are never opened (no file appears under the system root) and read 0.
TEST_F(AmbrettConfigTest, BoardTablesAndMissingEntries)
{
    ZentaAmbrettConfig zenta(36);
    PellamAmbrettConfig pellam(36);
    OstroAmbrettConfig ostro(36);
    OstroAmbrettConfig ostro2(52);
    EXPECT_STREQ(zenta.GetPath(), "/proc/fpga/dvbs2/demod/");
    EXPECT_STREQ(pellam.GetPath(), "/proc/fpga/dvbs2/rx1/");
    EXPECT_STREQ(ostro.GetPath(), "/proc/fpga/dvbs2/rx1/");
    EXPECT_STREQ(ostro2.GetPath(), "/proc/fpga/dvbs2/rx2/");
    struct Case {
        int index;
        const char* zenta;
        const char* pellam;
        const char* ostro;
    } cases[] = {
        {0, "ambrett/swReset", "ambrett/swReset", "ambrett/swReset"},
        {1, "not_defined_for_zenta", "ncr-dac", "ncr-dac"},
        {63, "ambrett/stats/bb/framefooter-errors", "ambrett/stats/bb/framefooter-errors",
         "ambrett/stats/bb/framefooter-errors"},
        {91, "ambrett/mc/mc_27", "ambrett/mc/mc_27", "ambrett/mc/mc_27"},
        {101, "ambrett/mcast_total_count", "ambrett/mcast-total-count", "ambrett/mcast-total-count"},
        {102, "ambrett/mcast_rmt_count", "ambrett/mcast-rmt-count", "ambrett/mcast-rmt-count"},
        {111, "ambrett/debug-reg-mcast-sel", "ambrett/mcast-sel", "ambrett/mcast-sel"},
        {113, "ambrett/decrypt/enable", "not_defined_for_pellam", "not_defined_for_ostro"},
        {114, "not_defined_for_zenta", "ssram-memtest/finished", "not_defined_for_ostro"},
        {116, "not_defined_for_zenta", "ssram-memtest/a2d-result", "not_defined_for_ostro"},
        {117, "", "", "rx-pdm/switch"},
        {119, "", "", "rx-pdm/reset"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(zenta.NameOf(c.index), c.zenta) << c.index;
        EXPECT_STREQ(pellam.NameOf(c.index), c.pellam) << c.index;
        EXPECT_STREQ(ostro.NameOf(c.index), c.ostro) << c.index;
    }
    MakeDirs("/proc/fpga/dvbs2/demod/x");
    MakeDirs("/proc/fpga/dvbs2/rx1/x");
    EXPECT_FALSE(zenta.Set(1, 5));
    EXPECT_FALSE(zenta.Set(117, 5));
    EXPECT_FALSE(pellam.Set(113, 5));
    pellam.SetDecryptEnable(1);
    EXPECT_TRUE(files.Journal().empty());
    struct stat st;
    EXPECT_NE(stat((m_root + "/proc/fpga/dvbs2/demod/not_defined_for_zenta").c_str(), &st), 0);
    EXPECT_EQ(zenta.Get(1), 0u);
}

TEST_F(AmbrettConfigTest, OperationsWriteTheirRegisters)
{
    MakeDirs("/proc/fpga/dvbs2/demod/ambrett/config/legs/x");
    MakeDirs("/proc/fpga/dvbs2/demod/ambrett/decrypt/x");
    ZentaAmbrettConfig zenta(36);
    zenta.SetTerminalFilter(0x1234, 102);
    zenta.SetNcrDac(0x12345);
    zenta.SetBtpMask(0x1FF);
    zenta.SetDecryptEnable(0x101);
    zenta.SetNcrParameters(32, 10, 11, 2, 4, 5);
    std::vector<std::string> writes;
    for (const auto& w : files.Journal())
        writes.push_back(w.path.substr(23) + "=" + w.text);
    EXPECT_EQ(writes, (std::vector<std::string>{
                          "ambrett/config/legs/filteron=102", "ambrett/config/legs/termaddr=37428",
                          "ambrett/ncr-dac=9029", "ambrett/btp-mask-unmask=255",
                          "ambrett/decrypt/enable=1", "ambrett/ncr-n-frames=32",
                          "ambrett/ncr-m-ticks=10", "ambrett/ncr-m-ticks-maintain=11",
                          "ambrett/ncr-lock-loss-dec-timeout=2",
                          "ambrett/num-consecutive-sof-for-frame-lock=4",
                          "ambrett/num-missed-sof-for-frame-loss=5"}));

    // Zenta's board operations touch nothing.
    files.ClearJournal();
    ASSERT_TRUE(files.Store("/proc/fpga/dvbs2/demod/ncr-dac", "9"));
    EXPECT_EQ(zenta.GetNcrDacOutput(), 0u);
    zenta.RunSsramTest();
    zenta.EnableRxPdm();
    EXPECT_TRUE(files.Journal().empty());

    // Ostro's PDM switches sit under the board-control directory.
    MakeDirs("/proc/fpga/pci/brd-ctrl/rx-pdm/x");
    OstroAmbrettConfig ostro(52);
    ostro.EnableRxPdm();
    EXPECT_EQ(files.WritesTo("/proc/fpga/pci/brd-ctrl/rx-pdm/switch"), std::vector<std::string>{"1"});
    EXPECT_EQ(files.WritesTo("/proc/fpga/pci/brd-ctrl/rx-pdm/on"), std::vector<std::string>{"1"});
    EXPECT_EQ(files.WritesTo("/proc/fpga/pci/brd-ctrl/rx-pdm/reset"), std::vector<std::string>{"1"});
}

TEST_F(AmbrettConfigTest, ModCodRecords)
{
    const uint8_t raw[20] = {0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 3, 0xFF, 0, 0, 4, 0, 0, 0, 5};
    ModCodRecord r = ModCodRecord::Parse(raw, sizeof raw);
    EXPECT_EQ(r.bytes, 256u);
    EXPECT_EQ(r.packets, 2u);
    EXPECT_EQ(r.crc8_errors, 3u);
    EXPECT_EQ(r.crc32_errors, 0xFF000004u);
    EXPECT_EQ(r.type, 5u);
    ModCodRecord cut = ModCodRecord::Parse(raw, 6);  // missing bytes read 0
    EXPECT_EQ(cut.bytes, 256u);
    EXPECT_EQ(cut.packets, 0u);
    EXPECT_TRUE(ModCodRecord::Parse(nullptr, 20).IsZero());

    PellamAmbrettConfig pellam(36);
    MakeDirs("/proc/fpga/dvbs2/rx1/ambrett/mc/x");
    ASSERT_TRUE(files.Store("/proc/fpga/dvbs2/rx1/ambrett/mc/mc_27",
                            std::string(reinterpret_cast<const char*>(raw), 20)));
    uint8_t buffer[20];
    memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(pellam.ReadModCodStats(28, buffer), -1);
    for (uint8_t b : buffer)
        EXPECT_EQ(b, 0xAA);
    EXPECT_EQ(pellam.ReadModCodStats(27, buffer), 20);
    EXPECT_EQ(pellam.GetModCodRecord(27).crc32_errors, 0xFF000004u);
    EXPECT_TRUE(pellam.GetModCodRecord(3).IsZero());
}

// The SSRAM self-test waits up to 101 sleeps for its end and only logs.
TEST_F(AmbrettConfigTest, SsramTestWaitsForItsEnd)
{
    MakeDirs("/proc/fpga/pci/brd-ctrl/ssram-memtest/x");
    PellamAmbrettConfig pellam(36);
    pellam.RunSsramTest();
    EXPECT_EQ(Waits().size(), 101u);
    Waits().clear();
    ASSERT_TRUE(files.Store("/proc/fpga/pci/brd-ctrl/ssram-memtest/finished", "1"));
    pellam.RunSsramTest();
    EXPECT_TRUE(Waits().empty());
}

}  // namespace
}  // namespace Corvane
