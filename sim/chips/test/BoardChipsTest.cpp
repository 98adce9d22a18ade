#include "sim/chips/BoardChips.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "hw/ProcEntry.h"
#include "rx/ambrett/AmbrettConfig.h"
#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

// A file each family's models answer on a read: the Zenta decoder's system id and the
// network clock reference that the Pellam and Ostro models keep.
const char kSysId[] = "/proc/fpga/dvbs2/demod/ambrett/fpga-hw-sysid";
const char kNcrLock[] = "/proc/fpga/dvbs2/rx1/ncr-lock";
const char kRx1SysId[] = "/proc/fpga/dvbs2/rx1/ambrett/fpga-hw-sysid";
const char kUntouched[] = "7";

class BoardChipsTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SORVIK_SYSROOT", m_dir.Path().c_str(), 1);
        for (const char* d :
             {"/proc", "/proc/board_info", "/proc/fpga", "/proc/fpga/dvbs2",
              "/proc/fpga/dvbs2/demod", "/proc/fpga/dvbs2/demod/ambrett", "/proc/fpga/dvbs2/rx1",
              "/proc/fpga/dvbs2/rx1/ambrett", "/proc/fpga/dvbs2/rx1/ambrett/stats",
              "/proc/fpga/dvbs2/rx1/ambrett/stats/bb"})
            mkdir((m_dir.Path() + d).c_str(), 0755);
    }
    void TearDown() override
    {
        UninstallSimulatedChips();
        unsetenv("SORVIK_SYSROOT");
    }
    void Board(const std::string& model)
    {
        SimulatedValueFiles setup;
        ASSERT_TRUE(setup.Store("/proc/board_info/model_number", model + "\n"));
        ASSERT_TRUE(setup.Store(kSysId, kUntouched));
        ASSERT_TRUE(setup.Store(kNcrLock, kUntouched));
        ASSERT_TRUE(setup.Store(kRx1SysId, kUntouched));
    }
    static std::string Read(const char* path)
    {
        char text[16] = {};
        int n = GetValueFiles().Read(path, text, sizeof text - 1);
        return n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
    }

    TempDir m_dir;
};

TEST_F(BoardChipsTest, InstallsTheModelsOfTheBoardFamilyWithTheJournalOff)
{
    struct Case {
        const char* model;
        const char* sysid;      // what a read of the decoder's system id gives
        const char* ncr;        // and one of the rx1 clock reference
        const char* rx1_sysid;  // the decoder's behind the STV0900
    };
    const Case cases[] = {
        {"103", "42", kUntouched, kUntouched},        // Zenta: the decoder model
        {"128", kUntouched, "0", "42"},               // Pellam: the STV0900 models, no carrier lock
        {"139", kUntouched, "0", "42"},               // Ostro
        {"100", kUntouched, kUntouched, kUntouched},  // a family without models
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Board(c.model);
        ValueFiles* before = &GetValueFiles();
        ASSERT_TRUE(InstallSimulatedChips());
        SimulatedValueFiles* files = SimulatedChipFiles();
        ASSERT_NE(nullptr, files);
        EXPECT_EQ(files, &GetValueFiles());
        EXPECT_EQ(c.sysid, Read(kSysId));
        EXPECT_EQ(c.ncr, Read(kNcrLock));
        EXPECT_EQ(c.rx1_sysid, Read(kRx1SysId));
        EXPECT_EQ(0u, files->JournalLimit());
        ASSERT_EQ(1, GetValueFiles().Write(kNcrLock, "1", 1, false));
        EXPECT_TRUE(files->Journal().empty());
        UninstallSimulatedChips();
        EXPECT_EQ(before, &GetValueFiles());
        EXPECT_EQ(nullptr, SimulatedChipFiles());
    }
}

// The decoder behind the STV0900 beats once its image's word is in and its reset released;
// its received-packet count stays while the demodulator has no lock.
TEST_F(BoardChipsTest, StvBoardDecoderBeatsInTheReceiverTree)
{
    const std::string dir = "/proc/fpga/dvbs2/rx1/ambrett/";
    for (const char* model : {"133", "146"}) {
        SCOPED_TRACE(model);
        Board(model);
        SimulatedValueFiles setup;
        ASSERT_TRUE(setup.Store(dir + "swReset", "1"));
        ASSERT_TRUE(setup.Store(dir + "stats/scratch", "5"));
        ASSERT_TRUE(setup.Store(dir + "stats/bb/pktsrx", "0"));
        ASSERT_TRUE(
            setup.Store(dir + "stats/known_word", std::to_string(AmbrettConfig::kKnownWordValue)));
        ASSERT_TRUE(InstallSimulatedChips());
        ValueFiles& files = GetValueFiles();
        EXPECT_EQ("5", Read((dir + "stats/scratch").c_str()));  // still in reset
        ASSERT_EQ(1, files.Write((dir + "swReset").c_str(), "0", 1, false));
        EXPECT_EQ("6", Read((dir + "stats/scratch").c_str()));
        EXPECT_EQ("7", Read((dir + "stats/scratch").c_str()));
        EXPECT_EQ("0", Read((dir + "stats/bb/pktsrx").c_str()));
        UninstallSimulatedChips();
    }
}

TEST_F(BoardChipsTest, NoSystemRootNoSimulatedFiles)
{
    unsetenv("SORVIK_SYSROOT");
    ValueFiles* before = &GetValueFiles();
    EXPECT_FALSE(InstallSimulatedChips());
    EXPECT_EQ(before, &GetValueFiles());
    EXPECT_EQ(nullptr, SimulatedChipFiles());
}

}  // namespace
