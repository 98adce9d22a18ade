/*
 * Checks the text that the decoder control prints for a console user, against register files
 * stored by the test. The control is made by a device with no board behind it and is only created,
 * not initialised or reloaded. A page reads the registers while it prints, so storing a file and
 * printing again is enough to see a change. The dump test also looks at the file left in the tmp
 * directory of the test root.
 */
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "hw/BoardCtrl.h"
#include "hw/DeviceIds.h"
#include "hw/test/HwTestBoard.h"
#include "runtime/test/TextSink.h"
#include "rx/ambrett/AmbrettConfig.h"
#include "rx/ambrett/AmbrettCtrl.h"

namespace Corvane {
namespace {

// Names are appended directly, so the closing slash is needed.
const std::string kDir = "/proc/fpga/dvbs2/demod/";

class AmbrettPagesTest : public HwTestBoard {
protected:
    void SetUp() override
    {
        HwTestBoard::SetUp();
        Model(103);
        MakeDirs(kDir + "ambrett/stats/x");
        // The owner is null, so nothing tested here may send an event through a board. Create
        // alone already gives a usable control.
        device = std::make_unique<AmbrettDevice>(nullptr, DEV_RX1_AMBRETT, 1);
        ASSERT_TRUE(device->Create(MakeOptions("")));
        ctrl = device->GetControl();
    }

    void Store(const std::string& name, const std::string& text)
    {
        MakeDirs(kDir + name);
        ASSERT_TRUE(files.Store(kDir + name, text));
    }

    std::string Page(std::vector<const char*> words = {"ambrett"})
    {
        // The first word is the command's own name, as on a console line. The words are string
        // literals whose const is cast away, so PrintStatistics must not write into them.
        TextSink out;
        ctrl->PrintStatistics(out, static_cast<int>(words.size()), const_cast<char**>(words.data()));
        return out.text;
    }

    static bool Contains(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }

    std::unique_ptr<AmbrettDevice> device;
    // Belongs to the device above and is valid only as long as that is.
    AmbrettCtrl* ctrl = nullptr;
};

TEST_F(AmbrettPagesTest, StatisticsPage)
{
    Store("ambrett/did", "4660");
    Store("ambrett/fpga-hw-sysid", "3");
    Store("ambrett/syslib-sysid", "3");
    Store("ambrett/stats/bb/bytesrx", "1000");
    Store("ambrett/stats/ncr/state", "2");
    // The two counts are shown as one: 2 + 3 gives the 5 small differences expected below.
    Store("ambrett/ncr/diff-more", "2");
    Store("ambrett/ncr/diff-less", "3");
    // 12 differs from the built-in criterion, which is what makes the page add the words default
    // override.
    Store("ambrett/ncr-m-ticks", "12");
    Store("ambrett/config/legs/filteron", "102");
    Store("ambrett/config/legs/termaddr", "37428");
    // Five words, high byte first: 9, 3, 1, 2, 4. The row on the page shows the first two the
    // other way round, as 3, 9, 1, 2, 4. File mc_0 is the row QPSK-1/4 and mc_3 the row QPSK-1/2.
    const uint8_t record[20] = {0, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 4};
    Store("ambrett/mc/mc_3", std::string(reinterpret_cast<const char*>(record), 20));
    Store("ambrett/mc/mc_0", std::string(reinterpret_cast<const char*>(record), 20));
    Store("ambrett/mc/mc_4", std::string(20, '\0'));
    std::string page = Page();
    const std::string head = "\nRx ambrett stats:\n-- Ambrett -- \r\n";
    // Only the head is compared as a prefix; the rest is searched line by line, so other lines may
    // come in between.
    EXPECT_EQ(page.compare(0, head.size(), head), 0) << page;
    // No file changes between the two heartbeat reads here.
    EXPECT_TRUE(Contains(page, " [info]  State                halted    \n"));
    EXPECT_TRUE(Contains(page, "         Matches FPGA         yes       \n"));
    EXPECT_TRUE(Contains(page, " [conf]  DID                  4660      \n"));
    EXPECT_TRUE(Contains(page, " [info]  Bytes                1000      \n"));
    EXPECT_TRUE(Contains(page, "         QPSK-1/2   3          9          1          2          4         \n"));
    EXPECT_TRUE(Contains(page, "         QPSK-1/4   3          9          1          2          4         \n"));
    EXPECT_FALSE(Contains(page, "QPSK-3/5"));  // an all-zero record has no row
    // 37428 is stored in decimal and shown as hexadecimal 0x9234.
    EXPECT_TRUE(Contains(page, " [conf]  Hdlc filter          0x9234    \n"));
    EXPECT_TRUE(Contains(page, " [info]  State                locked    \n"));
    EXPECT_TRUE(Contains(page, "         Small diffs          5         \n"));
    EXPECT_TRUE(Contains(page, " [conf]  DAC midpoint         0x8000     default   \n"));
    EXPECT_TRUE(Contains(page, "         Criteria (ticks)     12         default override\n"));
    // A setting that reads 0 shows the built-in value.
    EXPECT_TRUE(Contains(page, "         Watchdog (sec)       5          default   \n"));
    EXPECT_TRUE(Contains(page, "         Bypass NCR           no         default   \n"));
    EXPECT_TRUE(Contains(page, "         MCFP Q               disabled  \n"));

    // State 2 was shown as locked; a number without a name gives unknown. Filter mode 119 replaces
    // the address by words.
    Store("ambrett/stats/ncr/state", "7");
    Store("ambrett/config/legs/filteron", "119");
    page = Page();
    EXPECT_TRUE(Contains(page, " [info]  State                unknown   \n"));
    EXPECT_TRUE(Contains(page, " [conf]  Hdlc filter          Promiscuous mode\n"));
}

// "reset" alone clears the statistics and prints nothing; with a further word it prints.
TEST_F(AmbrettPagesTest, ResetWord)
{
    files.ClearJournal();
    EXPECT_EQ(Page({"ambrett", "reset"}), "");
    EXPECT_EQ(files.WritesTo(kDir + "ambrett/stats/cmd"), std::vector<std::string>{"6"});
    EXPECT_NE(Page({"ambrett", "reset", "now"}), "");
    // Still one write in all, so the longer form printed the page without clearing the statistics
    // a second time.
    EXPECT_EQ(files.WritesTo(kDir + "ambrett/stats/cmd").size(), 1u);
}

TEST_F(AmbrettPagesTest, ModCodNames)
{
    // Two runs of names with a hole at 28: 0 to 27 and 29 to 43. Any other number tried, the
    // negative one included, gives an empty string and not a null pointer, so the result can be
    // printed unchecked.
    struct Case {
        int id;
        const char* name;
    } cases[] = {{0, "QPSK-1/4"}, {27, "32APSK-9/10"}, {28, ""}, {29, "BPSK-1/3"},
                 {43, "8PSK-7/8"}, {44, ""},          {-1, ""}};
    for (const Case& c : cases)
        EXPECT_STREQ(AmbrettCtrl::ModCodName(c.id), c.name) << c.id;
}

// The register dump: every entry into the file and onto the console; without a file every
// console line says FAILED and the closing line is left out; a link at the file's name is
// not followed.
TEST_F(AmbrettPagesTest, RegisterDump)
{
    // The only register stored. Entry 0 therefore reads well, while entry 1 has no register on
    // this board and entry 119 has an empty name.
    Store("ambrett/swReset", "0");
    MakeDirs("/tmp/x");
    TextSink out;
    ctrl->DumpRegisterFiles(out);
    std::string expected_first = "0         ambrett/swReset                                   read result:Success\n";
    EXPECT_EQ(out.text.compare(0, expected_first.size(), expected_first), 0) << out.text;
    EXPECT_TRUE(Contains(out.text, "1         not_defined_for_zenta                             read result:FAILED\n"));
    EXPECT_TRUE(Contains(out.text, "119                                                         read result:FAILED\n"));
    EXPECT_TRUE(Contains(out.text, "\nResults have been written to file: /tmp/procNamesDump.txt\n"));
    std::string file = files.Load("/tmp/procNamesDump.txt");
    // The file starts with the same line as the console, so one layout serves both.
    EXPECT_EQ(file.compare(0, expected_first.size(), expected_first), 0);

    // A planted link: the dump refuses to write through it.
    std::string target = m_root + "/victim";
    std::string link = m_root + "/tmp/procNamesDump.txt";
    // The first dump left a real file under this name, and symlink fails when the name is taken.
    unlink(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    TextSink refused;
    ctrl->DumpRegisterFiles(refused);
    struct stat st;
    // The target did not exist before, so a failing stat shows that nothing was created through
    // the link.
    EXPECT_NE(stat(target.c_str(), &st), 0);
    size_t lines = 0, failed = 0;
    for (size_t at = 0; (at = refused.text.find('\n', at)) != std::string::npos; ++at) {
        ++lines;
        // The six characters before each line end must be FAILED. Every line is longer than that,
        // so the position cannot fall below zero.
        failed += refused.text.compare(at - 6, 6, "FAILED") == 0;
    }
    // Entries 0 to 119 make 120 lines; even entry 0, which read well before, now counts as failed.
    EXPECT_EQ(lines, 120u);
    EXPECT_EQ(failed, 120u);
    EXPECT_FALSE(Contains(refused.text, "Results have been written"));
}

}  // namespace
}  // namespace Corvane
