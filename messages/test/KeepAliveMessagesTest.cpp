// The keep-alive messages: the management stream's TCPConnectionKeepAliveMsg and the
// NmsKeepAliveReqMsg with its NmsRemoteStatus records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "messages/NmsKeepAliveReqMsg.h"
#include "messages/TCPConnectionKeepAliveMsg.h"
#include "messages/test/WireFixture.h"
#include "runtime/Mem.h"

namespace {

const Bytes kKeepAlive = {0,   0,   0x27, 0x0f, 0,   0,   0,   0x0d, 'T', 'C', 'P', ' ',
                          'K', 'E', 'E',  'P',  'A', 'L', 'I', 'V',  'E', 0,   0,   0};

TEST(KeepAliveMessagesTest, ConnectionKeepAliveIsTwentyFourBytes)
{
    TCPConnectionKeepAliveMsg keep_alive;
    EXPECT_EQ(Encode(keep_alive), kKeepAlive);

    TCPConnectionKeepAliveMsg received(kKeepAlive.data(), static_cast<uint32_t>(kKeepAlive.size()));
    EXPECT_STREQ(received.GetText(), "TCP KEEPALIVE");
    EXPECT_TRUE(received == keep_alive);

    // Decoding into a message that already holds its text replaces it.
    Bytes other = {0, 0, 0x27, 0x0f, 0, 0, 0, 2, 'o', 'k', 0, 0};
    ASSERT_TRUE(keep_alive.Decode(other.data(), static_cast<uint32_t>(other.size())));
    EXPECT_STREQ(keep_alive.GetText(), "ok");
}

TEST(KeepAliveMessagesTest, ConnectionKeepAliveRefusesCutAndOverlongTexts)
{
    for (size_t n = 0; n < kKeepAlive.size(); ++n) {
        TCPConnectionKeepAliveMsg cut;
        EXPECT_FALSE(cut.Decode(kKeepAlive.data(), static_cast<uint32_t>(n))) << n;
        EXPECT_STREQ(cut.GetText(), "TCP KEEPALIVE") << n;  // kept on failure
    }
    // A text of 131073 characters.
    Bytes big(8 + 131076, 'x');
    const uint8_t head[] = {0, 0, 0x27, 0x0f, 0, 0x02, 0x00, 0x01};
    memcpy(big.data(), head, sizeof head);
    TCPConnectionKeepAliveMsg overlong;
    EXPECT_FALSE(overlong.Decode(big.data(), static_cast<uint32_t>(big.size())));
    big[7] = 0x00;  // exactly 131072 is fine
    EXPECT_TRUE(overlong.Decode(big.data(), static_cast<uint32_t>(big.size())));
    EXPECT_EQ(strlen(overlong.GetText()), 131072u);
}

TEST(KeepAliveMessagesTest, KeepAliveRequestWireForms)
{
    NmsRemoteStatus record;
    EXPECT_EQ(Encode(record), (Bytes{0, 0, 0, 0, 0, 0, 0, 1}));

    NmsKeepAliveReqMsg empty;
    empty.SetValue(7);
    EXPECT_EQ(Encode(empty), (Bytes{0, 0, 0, 0x5c, 0, 0, 0, 7, 0, 0, 0, 0}));

    NmsKeepAliveReqMsg two;
    two.Remotes().AddTail(NmsRemoteStatus(5, 2));
    two.Remotes().AddTail(NmsRemoteStatus(-1, 0));
    Bytes wire = Encode(two);
    EXPECT_EQ(wire, (Bytes{0, 0, 0, 0x5c, 0, 0, 0,    0,    0,    0,    0, 2, 0, 0,
                           0, 5, 0, 0,    0, 2, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}));

    NmsKeepAliveReqMsg back;
    ASSERT_TRUE(back.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_TRUE(back == two);

    // A buffer too small for the records fails instead of sending a cut message.
    uint8_t buffer[20];
    uint32_t size = sizeof buffer;
    EXPECT_FALSE(two.Encode(buffer, &size));
}

TEST(KeepAliveMessagesTest, MissingRecordsBecomeDefaultsUpToABound)
{
    struct Case {
        Bytes body;
        bool ok;
        std::vector<NmsRemoteStatus> records;
    } cases[] = {
        // Count 2, one record present: two records, the second a default one.
        {{0, 0, 0, 0x5c, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0, 3},
         true,
         {NmsRemoteStatus(9, 3), NmsRemoteStatus()}},
        // The second record has its id but no state.
        {{0, 0, 0, 0x5c, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 4},
         true,
         {NmsRemoteStatus(9, 3), NmsRemoteStatus(4, 1)}},
        // A negative count reads nothing.
        {{0, 0, 0, 0x5c, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}, true, {}},
        // No count: the message fails.
        {{0, 0, 0, 0x5c, 0, 0, 0, 0}, false, {}},
        {{0, 0, 0, 0x5c, 0, 0}, false, {}},
    };
    for (const Case& c : cases) {
        NmsKeepAliveReqMsg m;
        EXPECT_EQ(m.Decode(c.body.data(), static_cast<uint32_t>(c.body.size())), c.ok);
        ASSERT_EQ(m.Remotes().Count(), static_cast<int>(c.records.size()));
        size_t i = 0;
        for (const NmsRemoteStatus& r : m.Remotes())
            EXPECT_TRUE(r == c.records[i++]) << i;
    }

    // A count of 2^31 - 1 with one record: that record and kMaxMissingRecords defaults.
    const uint8_t huge[] = {0,    0,    0, 0x5c, 0, 0, 0, 0, 0x7f, 0xff,
                            0xff, 0xff, 0, 0,    0, 9, 0, 0, 0,    3};
    NmsKeepAliveReqMsg m;
    NmsRemoteStatus kept(1, 1);
    m.Remotes().AddTail(kept);  // records already listed stay in front
    ASSERT_TRUE(m.Decode(huge, sizeof huge));
    EXPECT_EQ(m.Remotes().Count(), 2 + static_cast<int>(NmsKeepAliveReqMsg::kMaxMissingRecords));
    EXPECT_TRUE(m.Remotes().First()->Value() == kept);
    EXPECT_TRUE(m.Remotes().Next(m.Remotes().First())->Value() == NmsRemoteStatus(9, 3));
}

TEST(KeepAliveMessagesTest, CopyReplacesTheRecords)
{
    NmsKeepAliveReqMsg source;
    source.SetValue(3);
    source.Remotes().AddTail(NmsRemoteStatus(1, 2));
    source.Remotes().AddTail(NmsRemoteStatus(3, 4));
    NmsKeepAliveReqMsg target;
    target.Remotes().AddTail(NmsRemoteStatus(8, 8));
    target = source;
    EXPECT_TRUE(target == source);
    NmsKeepAliveReqMsg copy(source);
    EXPECT_TRUE(copy == source);
    source.Remotes().Clear();
    EXPECT_EQ(copy.Remotes().Count(), 2);
}

}  // namespace
