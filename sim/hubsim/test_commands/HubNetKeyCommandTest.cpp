#include "sim/hubsim/HubNetKeyCommand.h"

#include <gtest/gtest.h>
#include <ctime>

#include "messages/external/CertifiedMessage.h"

namespace Corvane {
namespace {

// The network key decodes, with the remote's own class, into the key and time the line
// names (now when it names none); other words are refused.
TEST(HubNetKeyCommandTest, TheKeyAndItsTimeAreTheMessageTheRemoteDecodes)
{
    std::vector<uint8_t> b;
    std::string error;
    ASSERT_TRUE(MakeNetKeyCommand({"command", "netkey", "net-key-1", "2147483647"}, &b, &error))
        << error;
    EXPECT_EQ(NetKeyMsg(b.data(), uint32_t(b.size())),
              NetKeyMsg(Corvane::string("net-key-1"), 0, 2147483647u));

    const time_t before = time(nullptr);
    ASSERT_TRUE(MakeNetKeyCommand({"command", "netkey", "other"}, &b, &error)) << error;
    NetKeyMsg now(b.data(), uint32_t(b.size()));
    EXPECT_STREQ("other", now.GetNetKey().Text());
    EXPECT_GE(now.GetTimestamp(), int64_t(before));
    EXPECT_LE(now.GetTimestamp(), int64_t(time(nullptr)));

    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"command", "netkey"},
                                               {"command", "netkey", "k", "1", "2"},
                                               {"command", "netkey", "k", "soon"},
                                               {"command", "txodu", "k"}}) {
        error.clear();
        EXPECT_FALSE(MakeNetKeyCommand(words, &b, &error)) << words.size();
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(IsNetKeyCommand({"command", "netkey"}));
    EXPECT_FALSE(IsNetKeyCommand({"command", "txodu"}));
}

// The time of day decodes, with the responder's own class, into the time the line names
// (now when it names none), header word 53 first; other words are refused, a fault word
// without a signer too.
TEST(HubNetKeyCommandTest, TheTimeOfDayIsTheMessageTheResponderDecodes)
{
    std::vector<uint8_t> b;
    std::string error;
    ASSERT_TRUE(MakeTimeMessage({"time", "192.0.2.1", "2147483646"}, &b, &error)) << error;
    ASSERT_EQ(12u, b.size());
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 53, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFE}), b);
    TimestampMsg stamp;
    ASSERT_TRUE(stamp.Decode(b.data(), uint32_t(b.size())));
    EXPECT_EQ(2147483646, stamp.GetTimestamp());

    const time_t before = time(nullptr);
    ASSERT_TRUE(MakeTimeMessage({"time", "192.0.2.1"}, &b, &error)) << error;
    ASSERT_TRUE(stamp.Decode(b.data(), uint32_t(b.size())));
    EXPECT_GE(stamp.GetTimestamp(), int64_t(before));
    EXPECT_LE(stamp.GetTimestamp(), int64_t(time(nullptr)));

    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"time"},
                                               {"time", "192.0.2.1", "soon"},
                                               {"time", "192.0.2.1", "1", "altered"},
                                               {"time", "192.0.2.1", "1", "2", "3"},
                                               {"command", "192.0.2.1", "1"}}) {
        error.clear();
        EXPECT_FALSE(MakeTimeMessage(words, &b, &error)) << words.size();
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace Corvane
