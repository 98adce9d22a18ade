/*
 * Checks that TransecLayer puts a four-byte word in front of a packet, 1 to encrypt and 0 to
 * bypass, and counts what it did. PrefixOf is the shared step: it builds a small packet, calls
 * InsertPrefix and returns the word, so a test varies just the policy, the clear-text flag or the
 * headroom. Settings reach the layer as a Group through Reload.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/Options.h"
#include "crypto/TransecLayer.h"
#include "messages/MssgBuf.h"
#include "runtime/ByteOrder.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace {

// Collects console output; writes are appended, so a table printed in pieces arrives whole.
class Text : public Writable {
public:
    int write(const char* data, int length) override
    {
        text.append(data, size_t(length));
        return length;
    }
    std::string text;
};

// The prefix word a packet gets, or -1 when it got none.
long PrefixOf(TransecLayer& layer, bool clear_text, uint32_t headroom = 64)
{
    MssgBuf* buf = MssgBuf::Allocate("test", headroom);
    std::memcpy(buf->AddTrailer(3), "abc", 3);
    if (clear_text)
        buf->m_flags |= MssgBuf::kFlagClearText;
    const uint32_t before = buf->m_length;
    long word = -1;
    if (layer.InsertPrefix(buf)) {
        EXPECT_EQ(before + 4, buf->m_length);
        // The payload must follow directly after the word, neither moved nor overwritten.
        EXPECT_EQ(0, std::memcmp(buf->Data() + 4, "abc", 3));
        word = long(LoadBe32(buf->Data()));
    } else {
        EXPECT_EQ(before, buf->m_length) << "a refused buffer is unchanged";
    }
    MssgBuf::Release(buf, "test");
    return word;
}

TEST(TransecLayer, NamedByDirection)
{
    EXPECT_STREQ("transec_down", TransecLayer(1).GetName().Text());
    EXPECT_STREQ("transec_up", TransecLayer(0).GetName().Text());
    // Direction 1 is down; 2 shows that a value other than 1 is named up, not just 0.
    EXPECT_STREQ("transec_up", TransecLayer(2).GetName().Text());
}

// Policy and bypass flag together choose the word: the flag decides only under policy 0.
TEST(TransecLayer, PolicyAndFlagChooseThePrefix)
{
    const struct {
        const char* policy;  // null: no key, the default
        bool clear_text;
        long word;
    } cases[] = {
        {nullptr, false, 1}, {nullptr, true, 0}, {"0", false, 1}, {"0", true, 0},
        {"1", false, 1},     {"1", true, 1},     {"2", false, 0}, {"2", true, 0},
    };
    for (const auto& c : cases) {
        // A new layer for each row starts its counters at zero, so one packet gives exactly 1 and
        // 0.
        TransecLayer layer;
        Group group("TRANSEC");
        if (c.policy)
            group.SetValue("transec_policy", c.policy);
        ASSERT_TRUE(layer.Reload(&group));
        EXPECT_EQ(c.word, PrefixOf(layer, c.clear_text))
            << (c.policy ? c.policy : "default") << " clear " << c.clear_text;
        EXPECT_EQ(c.word == 1 ? 1 : 0, layer.Count(TransecLayer::kEncryptPackets));
        EXPECT_EQ(c.word == 0 ? 1 : 0, layer.Count(TransecLayer::kBypassPackets));
    }
}

TEST(TransecLayer, ReloadReturnsAbsentKeysToTheirDefaults)
{
    TransecLayer layer;
    Group bypass("TRANSEC");
    bypass.SetValue("transec_policy", "2");
    layer.Reload(&bypass);
    EXPECT_EQ(TransecLayer::kPolicyBypassAll, layer.GetPolicy());
    Group empty("TRANSEC");
    layer.Reload(&empty);
    EXPECT_EQ(TransecLayer::kPolicyFollowFlag, layer.GetPolicy());
    layer.Reload(&bypass);
    // A null group acts like an empty one. The bypass policy is loaded again first, otherwise
    // there would be no change to see.
    layer.Reload(nullptr);
    EXPECT_EQ(TransecLayer::kPolicyFollowFlag, layer.GetPolicy());
}

TEST(TransecLayer, NoHeadroomOrNoBufferIsRefusedAndCounted)
{
    TransecLayer layer;
    // Three bytes of headroom are one too few for the word, four are just enough.
    EXPECT_EQ(-1, PrefixOf(layer, false, 3));
    EXPECT_EQ(1, PrefixOf(layer, false, 4));
    EXPECT_FALSE(layer.InsertPrefix(nullptr));
    // The short headroom and the null buffer count as failures alike.
    EXPECT_EQ(2, layer.Count(TransecLayer::kPrefixFailed));
    EXPECT_EQ(1, layer.Count(TransecLayer::kEncryptPackets));
}

TEST(TransecLayer, ConsoleShowsBothTablesElseTheUsage)
{
    TransecLayer layer;
    PrefixOf(layer, true);
    // The words are taken by value because argv points into them until Command returns.
    auto run = [&layer](std::vector<std::string> words) {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        Text out;
        layer.Command(&out, int(argv.size()), argv.data());
        return out.text;
    };
    EXPECT_NE(std::string::npos, run({"stats"}).find("bypass_packets"));
    EXPECT_NE(std::string::npos, run({"params"}).find("transec_policy"));
    // With no words the count is 0 and the argv pointer may be null, so Command must look at the
    // count first.
    EXPECT_EQ("Usage: stats|params\r\n", run({}));
    EXPECT_EQ("Usage: stats|params\r\n", run({"other"}));
}

}  // namespace
}  // namespace Corvane
