/*
 * Checks that a command line given as text becomes the bytes of the message it names. Each line is
 * split into words, MakeHubCommand encodes them, and the bytes go through the constructor of the
 * matching message class, whose value or fields are then compared. A second table holds lines that
 * must be refused with an error text. The lines share no state.
 */
#include "sim/hubsim/HubCommands.h"

#include <gtest/gtest.h>
#include <sstream>

#include "messages/HubBroadcastMsgs.h"
#include "messages/HubCommandMsgs.h"
#include "messages/TransmitControlMsgs.h"

namespace Corvane {
namespace {

// Splits on runs of whitespace, so a word cannot hold a space and an empty line gives no words.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::vector<uint8_t> Make(const std::string& line)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // A refused line fails here with its error text but does not stop the test: the caller still
    // decodes whatever bytes holds.
    EXPECT_TRUE(MakeHubCommand(Words(line), &bytes, &error)) << line << ": " << error;
    return bytes;
}

// Each command decodes, with the remote's own class, into the message the line names.
TEST(HubCommandsTest, EachCommandIsTheMessageTheRemoteDecodes)
{
    // 0x2000123 takes 26 bits, so a target cut to 16 or 24 bits on the way would not compare
    // equal.
    std::vector<uint8_t> b = Make("command txodu 0x2000123 10m on");
    TxODUMsg tx(b.data(), uint32_t(b.size()));
    EXPECT_EQ(tx, TxODUMsg(0x2000123, TxODUMsg::kReference10MHz, true));

    b = Make("command rxodu 7 dc off");
    EXPECT_EQ(RxODUMsg(b.data(), uint32_t(b.size())), RxODUMsg(7, RxODUMsg::kDcSupply, false));

    b = Make("command txpower 7 -125");
    TxPowerMsg power(b.data(), uint32_t(b.size()));
    EXPECT_EQ(power.GetDid(), 7);
    EXPECT_FLOAT_EQ(power.GetPower(), -125.0f);

    b = Make("command reset 9");
    EXPECT_EQ(ResetMsg(b.data(), uint32_t(b.size())), ResetMsg(9));
    b = Make("command panic 0");
    EXPECT_EQ(PanicMsg(b.data(), uint32_t(b.size())).GetTarget(), 0u);
    b = Make("command flashdac 11");
    EXPECT_EQ(FlashDACMsg(b.data(), uint32_t(b.size())), FlashDACMsg(11));
    b = Make("command stoptx 11 off");
    EXPECT_EQ(StopTxMsg(b.data(), uint32_t(b.size())), StopTxMsg(11, false));
    b = Make("command powermgmt 11 wakeup");
    EXPECT_EQ(PowerMgmtMsg(b.data(), uint32_t(b.size())), PowerMgmtMsg(11, PowerMgmtMsg::kWakeUp));
    b = Make("command powermgmt 11 7");
    EXPECT_EQ(PowerMgmtMsg(b.data(), uint32_t(b.size())).GetRequest(), 7);

    // The words run target, action, carrier, numbers, while the constructor takes the action first
    // and the carrier just before the last number, so equality also shows that none are swapped.
    b = Make("command crosspol 11 start pn 1450 -35 512");
    EXPECT_EQ(
        CrossPolTestMsg(b.data(), uint32_t(b.size())),
        CrossPolTestMsg(CrossPolTestMsg::kStart, 11, 1450, -35, CrossPolTestMsg::kModulated, 512));
    b = Make("command crosspol 11 stop none 1 0 0");
    EXPECT_EQ(CrossPolTestMsg(b.data(), uint32_t(b.size())).GetCarrierKind(),
              CrossPolTestMsg::kNoCarrier);

    b = Make("command poweroffset 11 3");
    PowerOffsetSyncMsg sync(b.data(), uint32_t(b.size()));
    EXPECT_EQ(sync.GetTarget(), 11u);
    EXPECT_EQ(sync.GetNetworkId(), 3);

    b = Make("command enc 1");
    EXPECT_TRUE(ENCMsg(b.data(), uint32_t(b.size())).GetEncryption());
    b = Make("command huboffset on");
    HubOffsetMsg offset(b.data(), uint32_t(b.size()));
    EXPECT_EQ(offset.GetType(), HubOffsetMsg::kType);
    EXPECT_TRUE(offset.GetFlag());
}

TEST(HubCommandsTest, WordsThatAreNoCommandAreRefused)
{
    // 0x100000000 is 2^32, one past the largest 32-bit target: it must be refused, not wrapped to
    // 0.
    for (const char* line :
         {"command", "command nothing 1", "command txodu 1 dc", "command txodu 1 ac on",
          "command txodu -1 dc on", "command txodu 0x100000000 dc on", "command stoptx 1 maybe",
          "command crosspol 1 begin cw 1 1 1", "command crosspol 1 start sine 1 1 1",
          "command crosspol 1 start cw 1 1 -1", "command powermgmt 1 doze", "command enc",
          "command reset 1 2", "command txpower 1 12.5"}) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(MakeHubCommand(Words(line), &bytes, &error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

}  // namespace
}  // namespace Corvane
