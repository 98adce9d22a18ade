#include "hw/ProcEntry.h"

#include <fcntl.h>
#include <unistd.h>

#include "hw/test/HwTestBoard.h"
#include "runtime/test/LogCapture.h"

using namespace Corvane;

namespace {

class ProcEntryTest : public HwTestBoard {
protected:
    void SetUp() override
    {
        HwTestBoard::SetUp();
        MakeDirs("/proc/fpga/test/");
    }
};

const char kDir[] = "/proc/fpga/test/";

TEST_F(ProcEntryTest, PathIsCutTo255Characters)
{
    char out[ProcIntf::kPathSize];
    std::string dir250(250, 'd');
    ProcEntry ten("nnnnnnnnnn");
    ASSERT_TRUE(ten.BuildPath(dir250.c_str(), out));
    EXPECT_EQ(dir250 + "nnnnn", std::string(out));

    std::string dir300(300, 'd');
    ASSERT_TRUE(ten.BuildPath(dir300.c_str(), out));
    EXPECT_EQ(std::string(255, 'd'), std::string(out));

    std::string name300(300, 'n');
    ProcEntry long_name(name300.c_str());
    ASSERT_TRUE(long_name.BuildPath("/a/", out));
    EXPECT_EQ("/a/" + std::string(252, 'n'), std::string(out));
}

TEST_F(ProcEntryTest, SetWritesDecimalTextAndRemembersIt)
{
    ProcEntry reg("gain");
    LogCapture log;
    EXPECT_TRUE(reg.Set(kDir, 0xFFFFFFFFu));
    EXPECT_TRUE(reg.Set(kDir, 31));
    ASSERT_EQ(2u, files.Journal().size());
    EXPECT_EQ("/proc/fpga/test/gain", files.Journal()[0].path);
    EXPECT_EQ("4294967295", files.Journal()[0].text);
    EXPECT_EQ("31", files.Journal()[1].text);
    EXPECT_EQ("31", files.Load("/proc/fpga/test/gain"));  // truncated, no line end
    EXPECT_TRUE(reg.IsWritten());
    EXPECT_EQ(31u, reg.GetLastValue());
    EXPECT_TRUE(log.Has("4:PROC_DEBUG Set = file_name =/proc/fpga/test/gain && val =1f \n"))
        << log.Text();
}

TEST_F(ProcEntryTest, SetIntoMissingDirectoryFailsLogsAndKeepsTheRecord)
{
    ProcEntry reg("gain");
    ASSERT_TRUE(reg.Set(kDir, 5));
    LogCapture log;
    EXPECT_FALSE(reg.Set("/proc/fpga/missing/", 9));
    EXPECT_TRUE(log.Has("4:PROC_DEBUG Set = file_name =/proc/fpga/missing/gain && val =9 \n"))
        << log.Text();
    EXPECT_TRUE(reg.IsWritten());
    EXPECT_EQ(5u, reg.GetLastValue());

    ProcEntry fresh("gain");
    EXPECT_FALSE(fresh.Set("/proc/fpga/missing/", 9));
    EXPECT_FALSE(fresh.IsWritten());
    EXPECT_EQ(0u, fresh.GetLastValue());
}

TEST_F(ProcEntryTest, GetReadsOneNumberIntoA32BitWord)
{
    struct Case {
        const char* text;
        bool found;
        uint32_t value;
    } cases[] = {
        {"12", true, 12},
        {"  7\n", true, 7},
        {"+8", true, 8},
        {"4294967295", true, 0xFFFFFFFFu},
        {"4294967296", true, 0xFFFFFFFFu},
        {"18446744073709551617", true, 0xFFFFFFFFu},
        {"-1", true, 0xFFFFFFFFu},
        {"-4294967295", true, 1},
        {"12abc", true, 12},
        {"abc", false, 0},
        {"", false, 0},
        {"-", false, 0},
    };
    ProcEntry reg("value");
    for (const Case& c : cases) {
        ASSERT_TRUE(files.Store("/proc/fpga/test/value", c.text));
        // The word and its neighbour: nothing is written beyond the word.
        uint32_t words[2] = {0xA5A5A5A5u, 0x5A5A5A5Au};
        EXPECT_TRUE(reg.Get(kDir, &words[0])) << c.text;
        EXPECT_EQ(c.found ? c.value : 0xA5A5A5A5u, words[0]) << c.text;
        EXPECT_EQ(0x5A5A5A5Au, words[1]) << c.text;
    }
}

TEST_F(ProcEntryTest, GetOfAMissingFileFailsAndLogsTheCallersWord)
{
    ProcEntry reg("absent");
    uint32_t word = 0x2a;
    LogCapture log;
    EXPECT_FALSE(reg.Get(kDir, &word));
    EXPECT_EQ(0x2au, word);
    EXPECT_TRUE(log.Has("4:PROC_DEBUG Get = file_name =/proc/fpga/test/absent && val =2a \n"))
        << log.Text();
}

TEST_F(ProcEntryTest, GetHexReadsHexadecimal)
{
    ProcEntry reg("hex");
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {{"1F", 31}, {"0x1f", 31}, {"ffffffff", 0xFFFFFFFFu}, {"100000000", 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        ASSERT_TRUE(files.Store("/proc/fpga/test/hex", c.text));
        uint32_t word = 0;
        LogCapture log;
        EXPECT_TRUE(reg.GetHex(kDir, &word));
        EXPECT_EQ(c.value, word) << c.text;
        EXPECT_TRUE(log.lines.empty());
    }
}

TEST_F(ProcEntryTest, WriteAndReadTakeTheNameAsFullPath)
{
    ProcEntry reg("/proc/fpga/test/full");
    LogCapture log;
    EXPECT_TRUE(reg.Write(77));
    uint32_t word = 0;
    EXPECT_TRUE(reg.Read(&word));
    EXPECT_EQ(77u, word);
    EXPECT_TRUE(reg.IsWritten());
    EXPECT_TRUE(log.lines.empty());
    ProcEntry missing("/proc/nowhere/full");
    EXPECT_FALSE(missing.Write(1));
    EXPECT_FALSE(missing.IsWritten());
    EXPECT_FALSE(missing.Read(&word));
}

TEST_F(ProcEntryTest, WriteBytesNeedsAnExistingFileAndTheWholeBlock)
{
    ProcEntry key("key-0");
    const uint8_t block[4] = {0xde, 0xad, 0x00, 0xef};
    EXPECT_FALSE(key.WriteBytes(kDir, block, sizeof block));  // never creates the file
    EXPECT_TRUE(files.Journal().empty());

    ASSERT_TRUE(files.Store("/proc/fpga/test/key-0", ""));
    EXPECT_TRUE(key.WriteBytes(kDir, block, sizeof block));
    ASSERT_EQ(1u, files.Journal().size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 4), files.Journal()[0].text);

    uint8_t back[8] = {};
    EXPECT_EQ(4, key.ReadBytes(kDir, back, sizeof back));
    EXPECT_EQ(0, memcmp(block, back, 4));
    ProcEntry absent("nothing");
    EXPECT_EQ(-1, absent.ReadBytes(kDir, back, sizeof back));
}

TEST_F(ProcEntryTest, WriteBytesOnDescriptorZeroSucceedsAndClosesIt)
{
    ASSERT_TRUE(files.Store("/proc/fpga/test/key-1", ""));
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);  // the next open gets descriptor 0
    ProcEntry key("key-1");
    const uint8_t block[2] = {1, 2};
    bool written = key.WriteBytes(kDir, block, sizeof block);
    bool zero_left_open = fcntl(0, F_GETFD) != -1;
    dup2(saved, 0);
    close(saved);
    EXPECT_TRUE(written);
    EXPECT_FALSE(zero_left_open);
}

TEST_F(ProcEntryTest, PrintLogsOnlyAWrittenValue)
{
    ProcEntry reg("gain");
    {
        LogCapture log;
        reg.Print();
        EXPECT_TRUE(log.lines.empty());
    }
    ASSERT_TRUE(reg.Set(kDir, 0x1ff));
    LogCapture log;
    reg.Print();
    EXPECT_TRUE(log.Has("1:name gain && val =1ff \n")) << log.Text();
}

TEST_F(ProcEntryTest, ARecordWithoutNameFailsSilently)
{
    ProcEntry none(nullptr);
    uint32_t word = 3;
    uint8_t byte = 0;
    LogCapture log;
    EXPECT_FALSE(none.Get(kDir, &word));
    EXPECT_FALSE(none.GetHex(kDir, &word));
    EXPECT_FALSE(none.Set(kDir, 1));
    EXPECT_FALSE(none.Write(1));
    EXPECT_FALSE(none.Read(&word));
    EXPECT_FALSE(none.WriteBytes(kDir, &byte, 1));
    EXPECT_EQ(-1, none.ReadBytes(kDir, &byte, 1));
    EXPECT_EQ(3u, word);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(none.IsWritten());
}

}  // namespace
