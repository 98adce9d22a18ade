/*
 * Drives a simulated PLL through its reset file and reads back its lock file. Lock comes from a 1
 * followed by a 0, not from either level alone, and it needs the reference to be present. The
 * fixture redirects the system root to a temporary directory, installs its value files and
 * attaches the model before a test writes anything.
 */
#include "sim/chips/PllLockModel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "hw/ProcEntry.h"
#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

class PllLockModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SORVIK_SYSROOT", m_dir.Path().c_str(), 1);
        for (const char* d : {"/proc", "/proc/fpga", "/proc/fpga/pll", "/proc/fpga/pll/tx"})
            mkdir((m_dir.Path() + d).c_str(), 0755);
        m_previous = SetValueFiles(&m_files);
        m_files.Store("/proc/fpga/pll/tx/lock", "0");
        m_files.AddModel(&m_model);
    }
    void TearDown() override
    {
        SetValueFiles(m_previous);
        unsetenv("SORVIK_SYSROOT");
    }
    uint32_t Lock()
    {
        uint32_t word = 99;
        EXPECT_TRUE(m_lock.Get(kDir, &word));
        return word;
    }

    static constexpr const char* kDir = "/proc/fpga/pll/tx/";
    TempDir m_dir;
    SimulatedValueFiles m_files;
    ValueFiles* m_previous = nullptr;
    PllLockModel m_model;
    ProcEntry m_reset{"reset"};
    ProcEntry m_lock{"lock"};
};

TEST_F(PllLockModelTest, AResetPulseLocksThePll)
{
    EXPECT_EQ(0u, Lock());
    ASSERT_TRUE(m_reset.Set(kDir, 1));
    EXPECT_EQ(0u, Lock());
    ASSERT_TRUE(m_reset.Set(kDir, 0));
    EXPECT_EQ(1u, Lock());
    ASSERT_TRUE(m_reset.Set(kDir, 0));  // no pulse: stays as it is
    EXPECT_EQ(1u, Lock());
    // Raising reset drops a held lock at once, without waiting for the release.
    ASSERT_TRUE(m_reset.Set(kDir, 1));
    EXPECT_EQ(0u, Lock());
    // The journal keeps the repeated 0 too, though it changed nothing.
    EXPECT_EQ((std::vector<std::string>{"1", "0", "0", "1"}),
              m_files.WritesTo("/proc/fpga/pll/tx/reset"));
}

TEST_F(PllLockModelTest, WithoutReferenceThePllNeverLocks)
{
    m_model.SetReferencePresent(false);
    // The same pulse locks the PLL in the test above; only the missing reference differs.
    ASSERT_TRUE(m_reset.Set(kDir, 1));
    ASSERT_TRUE(m_reset.Set(kDir, 0));
    EXPECT_EQ(0u, Lock());
}

}  // namespace
