/*
 * Tests the simulated value files, their write journal and the chip models attached to them, along
 * with the back end that uses real files under the test's root directory. A register write lands
 * in a file, goes into the journal and reaches the model of that directory, which may store
 * further files; a read is announced to the model first. Models are registered by pointer, so the
 * tests remove them before they go out of scope.
 */
#include "hw/ValueFile.h"

#include <sys/stat.h>

#include <cstring>

#include "hw/ProcEntry.h"
#include "hw/test/HwTestBoard.h"

using namespace Corvane;

namespace {

// A chip that echoes every write of "cmd" into "status" and counts the reads of "status".
class EchoChip : public ChipModel {
public:
    const char* Directory() const override { return "/proc/chip/"; }
    void AfterWrite(SimulatedValueFiles& files, const std::string& path,
                    const std::string& text) override
    {
        writes.push_back(path);
        // The leading 1 tells the echo from the command: writing 7 to cmd leaves 17 in status.
        if (path == "/proc/chip/cmd")
            files.Store("/proc/chip/status", "1" + text);
    }
    void BeforeRead(SimulatedValueFiles& files, const std::string& path) override
    {
        reads.push_back(path);
        (void)files;
    }
    std::vector<std::string> writes;
    std::vector<std::string> reads;
};

class ValueFileTest : public HwTestBoard {};

TEST_F(ValueFileTest, JournalKeepsEveryWriteInOrder)
{
    MakeDirs("/proc/a/");
    ProcEntry x("x");
    ProcEntry y("y");
    x.Set("/proc/a/", 1);
    y.Set("/proc/a/", 2);
    // The value has not changed, yet it is written and journalled again.
    x.Set("/proc/a/", 1);
    x.Set("/proc/missing/", 3);  // not opened: no entry
    ASSERT_EQ(3u, files.Journal().size());
    EXPECT_EQ((std::vector<std::string>{"1", "1"}), files.WritesTo("/proc/a/x"));
    EXPECT_EQ("/proc/a/y", files.Journal()[1].path);
    EXPECT_EQ("2", files.Journal()[1].text);
    files.ClearJournal();
    EXPECT_TRUE(files.Journal().empty());
}

TEST_F(ValueFileTest, CappedJournalKeepsTheNewestWritesAndAnOffOneNone)
{
    MakeDirs("/proc/chip/");
    EchoChip chip;
    files.AddModel(&chip);
    ProcEntry cmd("cmd");
    for (int v = 1; v <= 3; ++v)
        cmd.Set("/proc/chip/", v);
    EXPECT_EQ(SimulatedValueFiles::kWholeJournal, files.JournalLimit());
    files.SetJournalLimit(2);  // trims at once
    EXPECT_EQ((std::vector<std::string>{"2", "3"}), files.WritesTo("/proc/chip/cmd"));
    // The cap of 2 drops the oldest entry, 2, when 4 arrives.
    cmd.Set("/proc/chip/", 4);
    EXPECT_EQ((std::vector<std::string>{"3", "4"}), files.WritesTo("/proc/chip/cmd"));

    files.SetJournalLimit(0);
    EXPECT_TRUE(files.Journal().empty());
    ASSERT_TRUE(cmd.Set("/proc/chip/", 5));
    EXPECT_TRUE(files.Journal().empty());
    // Without a journal the write still lands and the models still run.
    EXPECT_EQ("5", files.Load("/proc/chip/cmd"));
    EXPECT_EQ("15", files.Load("/proc/chip/status"));
    // One call for each of the five writes, whatever the journal limit was at the time.
    EXPECT_EQ(5u, chip.writes.size());
    files.RemoveModel(&chip);
}

TEST_F(ValueFileTest, ModelsReactToWritesAndSeeReadsOfTheirDirectoryOnly)
{
    MakeDirs("/proc/chip/");
    MakeDirs("/proc/other/");
    EchoChip chip;
    files.AddModel(&chip);
    ProcEntry cmd("cmd");
    ProcEntry status("status");
    // Same entry name in a directory the model does not cover, so its write must not show in
    // chip.writes.
    ProcEntry other("cmd");
    ASSERT_TRUE(cmd.Set("/proc/chip/", 7));
    ASSERT_TRUE(other.Set("/proc/other/", 8));
    uint32_t word = 0;
    ASSERT_TRUE(status.Get("/proc/chip/", &word));
    EXPECT_EQ(17u, word);
    EXPECT_EQ((std::vector<std::string>{"/proc/chip/cmd"}), chip.writes);
    EXPECT_EQ((std::vector<std::string>{"/proc/chip/status"}), chip.reads);
    // The model's own store is the driver's side: no journal entry.
    EXPECT_EQ(2u, files.Journal().size());

    files.RemoveModel(&chip);
    ASSERT_TRUE(cmd.Set("/proc/chip/", 9));
    EXPECT_EQ(1u, chip.writes.size());
}

TEST_F(ValueFileTest, LinuxBackEndGoesThroughTheSystemRoot)
{
    MakeDirs("/proc/b/");
    LinuxValueFiles linux_files;
    EXPECT_EQ(3, linux_files.Write("/proc/b/v", "123", 3, true));
    char text[8] = {};
    EXPECT_EQ(3, linux_files.Read("/proc/b/v", text, sizeof text));
    EXPECT_STREQ("123", text);
    // A created file is the owner's to write, everyone's to read.
    const mode_t mask = umask(0);
    // umask hands back the old mask only when a new one is set, so the old one is restored at
    // once.
    umask(mask);
    struct stat st;
    ASSERT_EQ(0, stat((m_root + "/proc/b/v").c_str(), &st));
    // With a umask of 022 this expects 0644, with 077 it expects 0600.
    EXPECT_EQ(0644u & ~mask, st.st_mode & 0777u);
    ASSERT_EQ(1, files.Write("/proc/b/w", "1", 1, true));
    ASSERT_EQ(0, stat((m_root + "/proc/b/w").c_str(), &st));
    EXPECT_EQ(0644u & ~mask, st.st_mode & 0777u) << "the simulated files alike";
    // create makes the file but not its directory, so a missing directory fails just as a missing
    // file does without create.
    EXPECT_EQ(kValueFileNotOpened, linux_files.Write("/proc/none/v", "1", 1, true));
    EXPECT_EQ(kValueFileNotOpened, linux_files.Write("/proc/b/absent", "1", 1, false));
    EXPECT_EQ(-1, linux_files.Read("/proc/b/absent", text, sizeof text));
}

TEST_F(ValueFileTest, ARewriteLeavesOnlyTheNewBytes)
{
    MakeDirs("/proc/c/");
    // Longer, shorter, equal and empty rewrites, through a register write and a model's store.
    for (const char* text : {"123456", "78", "90", "", "abcdefgh"}) {
        const size_t n = strlen(text);
        EXPECT_EQ(int(n), files.Write("/proc/c/v", text, n, true));
        // "78" after "123456" would read "783456" if the old bytes were not cut off.
        EXPECT_EQ(text, files.Load("/proc/c/v"));
        EXPECT_TRUE(files.Store("/proc/c/s", text));
        EXPECT_EQ(text, files.Load("/proc/c/s"));
    }
    // Without create an absent file stays absent, an existing one is written from its start.
    EXPECT_EQ(kValueFileNotOpened, files.Write("/proc/c/absent", "1", 1, false));
    EXPECT_EQ(2, files.Write("/proc/c/v", "zz", 2, false));
    // Without create the old tail stays: the loop left "abcdefgh" and the two new bytes replace
    // its start.
    EXPECT_EQ("zzcdefgh", files.Load("/proc/c/v"));
}

}  // namespace
