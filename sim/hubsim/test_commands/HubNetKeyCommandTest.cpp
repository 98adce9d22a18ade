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

}  // namespace
}  // namespace Corvane
