#include <gtest/gtest.h>

#include "hw/burst/BurstEventCtrl.h"
#include "hw/burst/test/BurstBoard.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

constexpr char kShort[] = "usage: btp stats <reset>\n";

std::string Line(const char* label, unsigned value)
{
    char text[80];
    snprintf(text, sizeof text, " %-25s %10u\r\n", label, value);
    return text;
}

std::string LastLine(const char* label, unsigned value, unsigned frame)
{
    char text[80];
    snprintf(text, sizeof text, " %-25s %10u (0x%x)\r\n", label, value, frame);
    return text;
}

class BurstConsoleTest : public BurstBoard {
protected:
    std::string Run(bool debug, std::vector<std::string> words, bool admin = true)
    {
        words.insert(words.begin(), "btp");
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        TextSink out;
        ctrl->OnConsoleCommand(out, debug, admin, static_cast<int>(argv.size()), argv.data());
        return out.Take();
    }
};

TEST_F(BurstConsoleTest, WordsOfferedBySessionMode)
{
    ASSERT_NE(nullptr, Make(146));
    struct Case {
        bool debug;
        std::vector<std::string> words;
        std::string starts;
    };
    const Case cases[] = {
        {false, {"cconfig"}, kShort},
        {false, {"debug", "show"}, kShort},
        {false, {"fsd", "10"}, kShort},
        {false, {}, kShort},
        {true,
         {"nonsense"},
         "usage: btp stats <reset>|si|bconfig|bevents|cconfig|\n       btp debug"},
        {false, {"ook"}, "Current OOK status in BurstEvent table: 0 (0-enabled/1-disabled)\n"},
        {true, {"ook"}, "Current OOK status in BurstEvent table: 0 (0-enabled/1-disabled)\n"},
        {true, {"cconfig"}, "Number of Carrier Configurations:  [0]\r\n"},
        {true, {"bconfig"}, "Number of Burst Configurations:  [0]\r\n"},
        {true, {"bevents"}, "Show Burst Events off\r\n"},
        {true, {"bevents"}, "Show Burst Events on\r\n"},
        {true, {"si", "what"}, "usage: btp si <all|sct|fct|tct|info>\r\n"},
        {true, {"debug"}, "usage: btp debug <set>|reset|toggle|show\r\n"},
        {true, {"debug", "set"}, "usage: btp debug set <signal index> <slot index> \n"},
        {true,
         {"debug", "jump"},
         "usage: btp debug set <signal index> <slot index>|reset|toggle|show\r\n"},
        {true,
         {"debug", "set", "9", "2047"},
         "BTP Signal Debug [Off]\nBTP Signal[0] is set to slot index[0]\n"},
        {true, {"debug", "set", "10", "5"}, "Input Error: signal index must be between 0-9\n"},
        {true, {"debug", "set", "-1", "5"}, "Input Error: signal index must be between 0-9\n"},
        {true, {"debug", "set", "3", "2048"}, "Input Error: slot index must be between 0-2047\n"},
        {true, {"debug", "set", "3", "2x"}, "Input Error: Invalid character for slot index: 2x\n"},
        {true, {"debug", "set", "-", "5"}, "Input Error: Invalid character for signal index: -\n"},
        {true, {"debug", "set", "3", "+"}, "Input Error: Invalid character for slot index: +\n"},
        {true, {"debug", "toggle"}, "BTP Signal Debug [On]\n"},
        {true, {"debug", "toggle"}, ""},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& w : c.words)
            line += w + " ";
        SCOPED_TRACE(std::string(c.debug ? "debug: " : "") + line);
        const std::string text = Run(c.debug, c.words);
        EXPECT_EQ(c.starts, text.substr(0, c.starts.size()));
        if (c.starts.empty()) {
            EXPECT_EQ("", text);
        }
    }
    const std::string table = ctrl->DebugTableText();
    EXPECT_NE(std::string::npos, table.find("BTP Signal[9] is set to slot index[2047]\n"));
    EXPECT_NE(std::string::npos, table.find("BTP Signal[3] is set to slot index[0]\n"));
}

TEST_F(BurstConsoleTest, CarrierConfigListsEveryCarrier)
{
    ASSERT_NE(nullptr, Make(146));
    CarrierConfig* c = ctrl->CarrierConfigs();
    c[0].carrier_id = 0x101;
    c[1].carrier_id = 0x102;
    for (uint32_t w = 0; w < 4; ++w) {
        c[0].cw[w] = 0x10 + w;
        c[1].cw[w] = 0x20 + w;
    }
    ctrl->SetCounts(2, 0);
    EXPECT_EQ("Number of Carrier Configurations:  [2]\r\n"
              "cid:0(257): cw_1[0x10] cw_2[0x11] cw_3[0x12] cw_4[0x13]r\n"
              "cid:1(258): cw_1[0x20] cw_2[0x21] cw_3[0x22] cw_4[0x23]r\n",
              Run(true, {"cconfig"}));
}

TEST_F(BurstConsoleTest, FsdMovesTheNextFrameEarlier)
{
    ASSERT_NE(nullptr, Make(146, "[TIMEPLAN]\nskip_time = 40500\n"));
    EXPECT_EQ("FSD -250 -250\r\n\r\nNew FSD adjust [-250]\r\n", Run(true, {"fsd", "-250"}));
    EXPECT_EQ(-250, ctrl->GetFsdAdjust());
    CarrierConfig* c = ctrl->CarrierConfigs();
    c[0].carrier_id = 0x101;
    ctrl->SetCounts(1, 1);
    ctrl->ConfigureBurst(0, BurstEventCtrl::kBurstKindTdma, 1000000, 0x101, 0);
    EXPECT_EQ(1000000u - 250, ctrl->GetBurstEntry(0).time_low);
}

TEST_F(BurstConsoleTest, StatsResetPrintsZeros)
{
    ASSERT_NE(nullptr, Make(146));
    FakeRcsMac::Get().Page(0)[0] = 0xA0000005u;  // busy: a dropped frame to count
    SiTables tables(1);
    tables.AddType(TdmaType());
    tables.AddFrame(0x101, 10000000, 4, {0});
    ASSERT_TRUE(tables.FeedTo(parser));
    BurstSchedule frame;
    frame.si_version = 1;
    frame.sequence = 7;
    EXPECT_FALSE(ctrl->ScheduleBursts(frame));
    // The start NCR's high part is the event word's low 10 bits; the word shows whole.
    devices[DEV_TX_TXCTRL]->On(E_Event_GetNcrEventWord,
                               [](void* d) { EventBlock::Write(d, Slots::kWord0, 0xC301u); });
    devices[DEV_TX_TXCTRL]->On(E_Event_GetStartNcrLow,
                               [](void* d) { EventBlock::Write(d, Slots::kWord0, 5u); });
    const std::string stats = Run(false, {"stats"}, false);
    EXPECT_NE(std::string::npos, stats.find(LastLine("Dropped BTP Count", 1, 7)));
    EXPECT_NE(std::string::npos, stats.find(" Start NCR                 3302829850629\r\n"))
        << stats;
    EXPECT_NE(std::string::npos, stats.find(" Error NCR Event           0xc301\r\n")) << stats;
    EXPECT_EQ(kShort, Run(false, {"stats", "reset"}, false)) << "a reset is the admin's";
    EXPECT_EQ(1u, ctrl->GetStatistics().dropped_btp);
    const std::string text = Run(false, {"stats", "reset"});
    EXPECT_NE(std::string::npos, text.find(LastLine("Dropped BTP Count", 0, 0))) << text;
    EXPECT_NE(std::string::npos, text.find(Line("Frequency Hops", 0)));
    EXPECT_NE(std::string::npos, text.find(Line("Skip Slot Time", 18900)));
    EXPECT_EQ(std::string::npos, text.find("Buc Warmup Time")) << "only in key line mode";
    EXPECT_EQ(1, devices[DEV_TX_TXCTRL]->Count(E_Event_ResetBTPCount));
    EXPECT_EQ(1, devices[DEV_TX_TXCTRL]->Count(E_Event_ResetATDMACount));
}

TEST_F(BurstConsoleTest, KeylineCommandFollowsTheOptionsWithoutTheModelCheck)
{
    ASSERT_NE(nullptr, Make(132, "[ODU]\ntx_key_line_enable = 1\nbuc_pa_warm_up_ticks = 100\n"));
    auto* zenta = static_cast<ZentaBurstEventCtrl*>(ctrl.get());
    auto run = [zenta](std::vector<std::string> words, bool admin = true) {
        words.insert(words.begin(), "tx/keyline");
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        TextSink out;
        zenta->OnTxKeylineCommand(out, admin, static_cast<int>(argv.size()), argv.data());
        return out.Take();
    };
    EXPECT_TRUE(ctrl->GetKeyLineMode());
    EXPECT_EQ(0u, run({"disable"}, false).find("Usage: tx keyline")) << "the admin's";
    EXPECT_TRUE(ctrl->GetKeyLineMode());
    EXPECT_EQ("", run({"disable"}));
    EXPECT_FALSE(ctrl->GetKeyLineMode());
    EXPECT_EQ(1, Read(devices[DEV_TX_ODU]->events.back(), Slots::kByte0)) << "line held on";
    EXPECT_EQ("Keyline status is disable (options file tx_key_line_enable = 1)\n", run({"status"}));
    EXPECT_EQ("", run({"default"}));
    EXPECT_TRUE(ctrl->GetKeyLineMode());
    EXPECT_EQ(0, Read(devices[DEV_TX_ODU]->events.back(), Slots::kByte0));
    EXPECT_EQ("Keyline status is default (options file tx_key_line_enable = 1)\n", run({"status"}));
    EXPECT_EQ(0u, run({}).find("Usage: tx keyline [status,default,disable]\n"));
}

}  // namespace
}  // namespace Corvane
