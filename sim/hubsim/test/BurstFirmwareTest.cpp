// The burst event control against the simulated "/dev/rcs-mac" and the firmware's side of
// its pages: what the program writes reaches the firmware through the shared area.
#include "sim/hubsim/BurstFirmware.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "hw/burst/test/BurstBoard.h"
#include "runtime/SystemRoot.h"
#include "sim/fpga/HubMessage.h"
#include "sim/fpga/SimFpga.h"

namespace Corvane {
namespace {

// Drives the burst controller and reads its pages back as the firmware would, with both ends
// meeting in one pages file. A test configures bursts on ctrl, Schedule hands over a frame, and
// firmware.Poll returns the filled pages decoded and sets them free again. The simulated FPGA is a
// single shared instance, so the fixture resets it before and after each test. Tests that schedule
// frames call Example first, which builds the controller and only then opens the firmware's side.
constexpr uint64_t kBase = 27000000;
// The burst times used below lie before this end, and so does the end command: kBase + 3332509 is
// 42490 ahead of it.
constexpr uint64_t kFrameEnd = kBase + 3374999;
constexpr uint8_t kVersion = 3;

using Decoded = std::vector<std::pair<uint32_t, uint32_t>>;

class BurstFirmwareTest : public BurstBoard {
protected:
    void SetUp() override
    {
        BurstBoard::SetUp();
        MakeDirs("/var/sim/");
        pages = SystemPath(FpgaHub::kBurstPagesPath);
        SimFpga::Instance().Reset();
        ASSERT_TRUE(SimFpga::Instance().AddBurstPages(kRcsMacPath, pages));
        SimFpga::Instance().Install();
    }
    void TearDown() override
    {
        // The firmware's side is closed first, and the base teardown still runs with the simulated
        // device installed.
        firmware.Close();
        BurstBoard::TearDown();
        SimFpga::Instance().Uninstall();
        SimFpga::Instance().Reset();
    }
    // The example's carriers on an Ostro board, F = 10.
    void Example(const std::string& options_text)
    {
        ASSERT_NE(nullptr, Make(146, "[TIMEPLAN]\nskip_time = 40500\n" + options_text));
        ASSERT_TRUE(configured);
        ExampleCarriers(kVersion);
        ASSERT_TRUE(firmware.Open(pages));
    }
    bool Schedule(uint16_t sequence)
    {
        BurstSchedule frame;
        // Must match the version given to ExampleCarriers in Example, as the frame refers to the
        // carriers by it.
        frame.si_version = kVersion;
        frame.sequence = sequence;
        frame.frame_end = kFrameEnd;
        return ctrl->ScheduleBursts(frame);
    }
    // Keeps just the raw control and value of each command, in page order; the decoded kind and
    // time are checked separately.
    static Decoded Words(const BurstPage& page)
    {
        Decoded words;
        for (const BurstCommand& c : page.commands)
            words.emplace_back(c.control, c.value);
        return words;
    }

    std::string pages;
    BurstFirmware firmware;
};

TEST_F(BurstFirmwareTest, TheDeviceAnswersItsAreaAndMapsFourFreePages)
{
    Example("");
    EXPECT_TRUE(firmware.Poll().empty()) << "nothing ready yet";
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(0x40000000u, firmware.Header(i));
    EXPECT_EQ(1u, SimFpga::Instance().Find(kRcsMacPath)->maps);
}

// The program's restart lays its pages again while the hub still maps the file of the one
// before: the file is rewritten in place, so a reader of the old mapping never meets a
// shorter file (SIGBUS) and sees the pages free again.
TEST_F(BurstFirmwareTest, PagesLaidAgainUnderTheHubsMappingStayReadable)
{
    ASSERT_TRUE(firmware.Open(pages));
    // The child inherits the mapping opened above, so it keeps reading through the old one while
    // the parent lays the pages again.
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        for (;;)  // the hub polling its pages; ended by the parent
            for (size_t i = 0; i < 4; ++i)
                (void)firmware.Header(i);
    }
    bool laid = true;
    for (int restart = 0; restart < 2000 && laid; ++restart)
        laid = SimFpga::Instance().AddBurstPages(kRcsMacPath, pages);
    int status = 0;
    // With WNOHANG a result of 0 means the child is still running. This has to be sampled before
    // the SIGKILL below, which would otherwise look like the death being tested for.
    const bool alive = waitpid(reader, &status, WNOHANG) == 0;
    kill(reader, SIGKILL);
    waitpid(reader, &status, 0);
    EXPECT_TRUE(laid);
    EXPECT_TRUE(alive) << "the reader of the old mapping died of signal "
                       << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    // Read through the parent's own mapping, which also dates from before the pages were laid
    // again.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(0x40000000u, firmware.Header(i));
}

TEST_F(BurstFirmwareTest, TheFirmwareTakesTheExamplePagesDecoded)
{
    struct Case {
        const char* options;
        Decoded words;
        uint32_t header;
        std::vector<const char*> kinds;
    };
    // The low half of the header is one more than twice the number of commands: 6 give 0x0D (13),
    // 10 give 0x15 (21). The digit above it is the last one of the sequence 0x35. Each hop comes
    // skip_time before its burst: 1000060 - 40500 = 959560.
    const Case cases[] = {
        {"",
         {{0x80000420, 0x35},
          {0x00160000, uint32_t(kBase + 959560)},
          {0x00140000, uint32_t(kBase + 1000060)},
          {0x00020400, uint32_t(kBase + 1959510)},
          {0x00000400, uint32_t(kBase + 2000010)},
          {0x40054C00, uint32_t(kBase + 3332509)}},
         0xA005000D,
         {"config", "hop", "burst", "hop", "burst", "end"}},
        {"[ODU]\ntx_key_line_enable = 1\n",
         {},
         0xA0050015,
         {"config", "keyline-on", "hop", "burst", "keyline-off", "keyline-on", "hop", "burst",
          "keyline-off", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        firmware.Close();
        Example(c.options);
        ctrl->ConfigureBurst(10, BurstEventCtrl::kBurstKindTdma, kBase + 1000000, 0x101, 0);
        ctrl->ConfigureBurst(20, BurstEventCtrl::kBurstKindTdma, kBase + 2000000, 0x102, 0);
        ASSERT_TRUE(Schedule(0x35));
        std::vector<BurstPage> taken = firmware.Poll();
        ASSERT_EQ(1u, taken.size());
        EXPECT_EQ(c.header, taken[0].header);
        EXPECT_EQ(0u, taken[0].index);
        // Empty words mark the key line case, where only the header, the kinds and the end time
        // are compared.
        if (!c.words.empty()) {
            EXPECT_EQ(c.words, Words(taken[0]));
        }
        std::vector<std::string> kinds, expected(c.kinds.begin(), c.kinds.end());
        for (const BurstCommand& command : taken[0].commands)
            kinds.push_back(command.kind);
        EXPECT_EQ(expected, kinds);
        // With the key line enabled the end command comes 5400 earlier, at kBase + 3327109.
        EXPECT_EQ(kBase + 3332509 - (c.words.empty() ? 5400 : 0), taken[0].commands.back().time);
        EXPECT_EQ(0x40000000u, ctrl->GetPage(0)[0]) << "the page is free again";
        EXPECT_TRUE(firmware.Poll().empty());
    }
}

TEST_F(BurstFirmwareTest, TheAcquisitionBurstAfterItsConfigurations)
{
    Example("");
    ctrl->ConfigureBurst(30, BurstEventCtrl::kBurstKindAcq, kBase + 3000000, 0x101, 0x24);
    ASSERT_TRUE(Schedule(0x36));
    std::vector<BurstPage> taken = firmware.Poll();
    ASSERT_EQ(1u, taken.size());
    Decoded words = Words(taken[0]);
    // One config, two runs of four configurations, the hop, the burst and the end: 1 + 4 + 4 + 3 =
    // 12.
    ASSERT_EQ(12u, words.size());
    for (uint32_t w = 0; w < 4; ++w) {
        EXPECT_EQ(0x80000200u + w, words[1 + w].first);
        EXPECT_EQ(0x80000300u + w, words[5 + w].first);
    }
    // The hop again leads the burst by skip_time: 3000887 - 40500 = 2960387.
    EXPECT_EQ((Decoded::value_type{0x000B0000, uint32_t(kBase + 2960387)}), words[9]);
    EXPECT_EQ((Decoded::value_type{0x20090000, uint32_t(kBase + 3000887)}), words[10]);
}

TEST_F(BurstFirmwareTest, HeldPagesDropFramesUntilTheControllerResetsThem)
{
    Example("");
    // While held, Poll returns nothing and frees no page, so the controller runs out after four
    // frames.
    firmware.SetHold(true);
    for (uint16_t s = 1; s <= 4; ++s)
        ASSERT_TRUE(Schedule(s)) << "the four free pages";
    for (uint16_t s = 5; s <= 8; ++s)
        EXPECT_FALSE(Schedule(s)) << "four busy pages drop four frames";
    EXPECT_EQ(4u, ctrl->GetStatistics().dropped_btp);
    EXPECT_TRUE(firmware.Poll().empty()) << "held";
    // After four drops in a row the next frame resets the controller and is accepted, although the
    // firmware still holds.
    ASSERT_TRUE(Schedule(9));
    EXPECT_EQ(1u, ctrl->GetStatistics().controller_resets);
    std::vector<int> tx = EventsOf(DEV_TX_TXCTRL);
    auto disable = std::find(tx.begin(), tx.end(), int(E_Event_DisableDMA));
    ASSERT_NE(tx.end(), disable);
    // The search starts at the disable event, so an enable from before the reset does not count.
    EXPECT_NE(tx.end(), std::find(disable, tx.end(), int(E_Event_EnableDMA))) << "56, then 57";
    firmware.SetHold(false);
    std::vector<BurstPage> taken = firmware.Poll();
    ASSERT_EQ(1u, taken.size()) << "only frame 9, on page 0";
    EXPECT_EQ(0u, taken[0].index);
    // Sequence 9 and a count of 5, which is 1 + 2 * 2: no bursts were configured, so the page has
    // two commands.
    EXPECT_EQ(0xA0090005u, taken[0].header);
}

}  // namespace
}  // namespace Corvane
