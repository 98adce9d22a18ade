/*
 * Checks how the simulated counter pair answers when its start file is written. The fixture builds
 * the /proc tree in a temporary directory, installs its own value files and attaches the model to
 * them, and the test then works through ProcEntry. Both count files hold finished values from the
 * start, so what the test observes is whether the model shows or hides the valid mark.
 */
#include "sim/chips/FastFllModel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "hw/ProcEntry.h"
#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

class FastFllModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SORVIK_SYSROOT", m_dir.Path().c_str(), 1);
        for (const char* d : {"/proc", "/proc/fpga", "/proc/fpga/pcibrd", kDir})
            mkdir((m_dir.Path() + d).c_str(), 0755);
        m_previous = SetValueFiles(&m_files);
        // The board's files: the counts of a finished gate, valid.
        m_files.Store(std::string(kDir) + "fast-fll-ref-count", "2157483648");
        // 2157483658 is 2147483648 + 10000010: bit 31 set over a count ten above the reference.
        m_files.Store(std::string(kDir) + "fast-fll-fro-count", "2157483658");
        m_files.Store(std::string(kDir) + "fast-fll-measure-en", "0");
        m_files.AddModel(&m_model);
    }
    void TearDown() override
    {
        // Puts the previous value files back before m_files is destroyed with the fixture.
        SetValueFiles(m_previous);
        unsetenv("SORVIK_SYSROOT");
    }
    uint32_t Read(const char* name)
    {
        uint32_t word = 99;
        EXPECT_TRUE(ProcEntry(name).Get(kDir, &word));
        return word;
    }

    static constexpr const char* kDir = "/proc/fpga/pcibrd/fast-fll/";
    TempDir m_dir;
    SimulatedValueFiles m_files;
    ValueFiles* m_previous = nullptr;
    FastFllModel m_model;
    ProcEntry m_measure{"fast-fll-measure-en"};
};

TEST_F(FastFllModelTest, CountsAreValidOnlyOnceAMeasurementStarted)
{
    EXPECT_EQ(10000000u, Read("fast-fll-ref-count"));
    EXPECT_EQ(10000010u, Read("fast-fll-fro-count"));

    // Writing 0 starts nothing, so the mark stays off.
    ASSERT_TRUE(m_measure.Set(kDir, 0));
    EXPECT_EQ(10000000u, Read("fast-fll-ref-count"));

    ASSERT_TRUE(m_measure.Set(kDir, 1));
    EXPECT_EQ(FastFllModel::kValid | 10000000u, Read("fast-fll-ref-count"));
    EXPECT_EQ(FastFllModel::kValid | 10000010u, Read("fast-fll-fro-count"));

    // A second start keeps the counts as they are.
    ASSERT_TRUE(m_measure.Set(kDir, 1));
    EXPECT_EQ(FastFllModel::kValid | 10000010u, Read("fast-fll-fro-count"));
}

}  // namespace
