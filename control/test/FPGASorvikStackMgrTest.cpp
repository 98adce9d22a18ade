// The FPGA stack manager's counter commands read the FPGA's one-value files under the system
// root: a value without a line end keeps its last digit, an empty file shows "???", a
// missing one nothing; "hdlc stats reset" zeroes the CRC counter only, for administrators.
#include "control/FPGASorvikStackMgr.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "control/test/ControlFixture.h"

namespace Corvane {
namespace {

using Console::MemorySession;
using testing_support::ControlTest;

class FpgaCountersTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        for (const char* dir : {"proc/fpga", "proc/fpga/pci", "proc/fpga/pci/interrupt",
                                "proc/fpga/hdlc", "proc/fpga/hdlc/count"})
            ASSERT_EQ(0, mkdir(BoardPath(dir).c_str(), 0755));
        m_session.SetUserLevel(Console::kLevelAdmin);
    }
    std::string Run(Console::Handler handler, std::vector<std::string> words)
    {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        handler(nullptr, &m_session, int(argv.size()), argv.data());
        return m_session.Take();
    }
    std::string Read(const std::string& path)
    {
        std::ifstream in(BoardPath(path));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    MemorySession m_session;
};

TEST_F(FpgaCountersTest, ACounterFileShowsItsValueWithoutTheLineEnd)
{
    struct Case {
        const char* content;  // null: no file
        const char* shown;
    } cases[] = {
        {"12\n", "12"},
        {"12", "12"},  // no line end: the last digit stays
        {"", "???"},
        {nullptr, ""},
        {"123456789012345678\n", "123456789012345"},  // at most 15 bytes
        {"7\r\n", "7\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(none)");
        std::string path = BoardPath("proc/fpga/hdlc/count/match");
        unlink(path.c_str());
        if (c.content)
            WriteBoardFile("proc/fpga/hdlc/count/match", c.content);
        EXPECT_STREQ(c.shown, ReadFpgaCounter("/proc/fpga/hdlc/count/match").Text());
    }
}

TEST_F(FpgaCountersTest, HdlcStatsResetZeroesTheCrcCounterOnly)
{
    const char* names[] = {"crc-error", "octet-error", "match", "mismatch", "packet-count",
                           "max-length-error"};
    int value = 11;
    for (const char* name : names)
        WriteBoardFile(std::string("proc/fpga/hdlc/count/") + name, std::to_string(value++) + "\n");

    EXPECT_EQ("HDLC Stats:\n  hdlc-crc-errors:\t   11\n  hdlc-octet-errors:\t   12\n"
              "  hdlc-match-count:\t   13\n  hdlc-mismatch-count:\t   14\n"
              "  hdlc-pkt-count:\t   15\n  hdlc-length-errors:\t   16\n",
              Run(FpgaHdlcStatsCommand, {"hdlc", "stats"}));

    m_session.SetUserLevel(Console::kLevelUser);
    EXPECT_EQ("USAGE: hdlc stats\r\n", Run(FpgaHdlcStatsCommand, {"hdlc", "stats", "reset"}))
        << "below admin the file stays";
    EXPECT_EQ("11\n", Read("proc/fpga/hdlc/count/crc-error"));

    m_session.SetUserLevel(Console::kLevelAdmin);
    std::string shown = Run(FpgaHdlcStatsCommand, {"hdlc", "stats", "reset"});
    EXPECT_EQ("0", Read("proc/fpga/hdlc/count/crc-error"));
    EXPECT_NE(std::string::npos, shown.find("hdlc-crc-errors:\t    0\n")) << shown;
    EXPECT_NE(std::string::npos, shown.find("hdlc-octet-errors:\t   12\n")) << shown;
    EXPECT_EQ("12\n", Read("proc/fpga/hdlc/count/octet-error"));
}

TEST_F(FpgaCountersTest, WithoutTheWordStatsBothCommandsShowTheirUsage)
{
    for (auto handler : {FpgaDmaStatsCommand, FpgaHdlcStatsCommand}) {
        const std::string name = handler == FpgaDmaStatsCommand ? "dma" : "hdlc";
        EXPECT_EQ("USAGE: " + name + " stats\r\n", Run(handler, {name}));
        EXPECT_EQ("USAGE: " + name + " stats\r\n", Run(handler, {name, "help"}));
    }
}

TEST_F(FpgaCountersTest, DmaStatsPlacesEachCounterInItsBlock)
{
    WriteBoardFile("proc/fpga/pci/interrupt/tx-bd-irq", "101\n");
    WriteBoardFile("proc/fpga/pci/interrupt/tx-pre-sof", "303\n");
    WriteBoardFile("proc/fpga/pci/interrupt/rx2-fifo-underrun", "9\n");
    WriteBoardFile("proc/fpga/pci/interrupt/pointing-ticks", "");
    std::string shown = Run(FpgaDmaStatsCommand, {"dma", "stats"});
    EXPECT_EQ(0u, shown.find("\nDMA: TX Stats:\n  Bursts (data):\t      101\n"
                             "  Bursts (btp):\t\t         \n  Frames (sof):\t\t      303\n"))
        << shown;
    EXPECT_NE(std::string::npos, shown.find("\nDMA: Misc Stats:\n  Pointing Ticks:\t      ???\n"));
    EXPECT_NE(std::string::npos,
              shown.find("\nDMA: RX2 Error:\n  BD Overrun:\t\t         \n  FIFO Overrun:\t\t"
                         "         \n  FIFO Underrun:\t        9\n"))
        << shown;
}

}  // namespace
}  // namespace Corvane
