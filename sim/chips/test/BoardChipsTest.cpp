#include "sim/chips/BoardChips.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "hw/ProcEntry.h"
#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

// A file each family's models answer on a read: the Zenta decoder's system id and the
// network clock reference that the Pellam and Ostro models keep.
const char kSysId[] = "/proc/fpga/dvbs2/demod/ambrett/fpga-hw-sysid";
const char kNcrLock[] = "/proc/fpga/dvbs2/rx1/ncr-lock";
const char kUntouched[] = "7";

class BoardChipsTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SORVIK_SYSROOT", m_dir.Path().c_str(), 1);
        for (const char* d : {"/proc", "/proc/board_info", "/proc/fpga", "/proc/fpga/dvbs2",
                              "/proc/fpga/dvbs2/demod", "/proc/fpga/dvbs2/demod/ambrett",
                              "/proc/fpga/dvbs2/rx1"})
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
        const char* sysid;  // what a read of the decoder's system id gives
        const char* ncr;    // and one of the rx1 clock reference
    };
    const Case cases[] = {
        {"103", "42", kUntouched},       // Zenta: the decoder model
        {"128", kUntouched, "0"},        // Pellam: the STV0900 models, no carrier lock
        {"139", kUntouched, "0"},        // Ostro
        {"100", kUntouched, kUntouched},  // a family without models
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
        EXPECT_EQ(0u, files->JournalLimit());
        ASSERT_EQ(1, GetValueFiles().Write(kNcrLock, "1", 1, false));
        EXPECT_TRUE(files->Journal().empty());
        UninstallSimulatedChips();
        EXPECT_EQ(before, &GetValueFiles());
        EXPECT_EQ(nullptr, SimulatedChipFiles());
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
