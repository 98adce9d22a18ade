// The session opening messages: PasswordChallengeReqMsg, PasswordChallengeRspMsg and
// SecureStatusMsg.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "messages/PasswordChallengeReqMsg.h"
#include "messages/PasswordChallengeRspMsg.h"
#include "messages/SecureStatusMsg.h"
#include "messages/test/WireFixture.h"

using Corvane::string;

namespace {

TEST(SessionMessagesTest, ChallengeRequestTheUnitSends)
{
    PasswordChallengeReqMsg request;
    EXPECT_EQ(EncodeInBuffer(request), (Bytes{0, 0, 0, 0x0d, 0, 0, 0, 0}));

    PasswordChallengeReqMsg with(-1);
    Bytes wire = EncodeInBuffer(with);
    EXPECT_EQ(wire, (Bytes{0, 0, 0, 0x0d, 0xff, 0xff, 0xff, 0xff}));
    PasswordChallengeReqMsg back(wire.data(), static_cast<uint32_t>(wire.size()));
    EXPECT_EQ(back.GetChallenge(), -1);
}

TEST(SessionMessagesTest, ChallengeAnswerWithEmptyPasswordIsTwentyBytes)
{
    PasswordChallengeRspMsg answer(string("admin"), string());
    Bytes wire = EncodeInBuffer(answer);
    EXPECT_EQ(wire,
              (Bytes{0, 0, 0, 0x0e, 0, 0, 0, 5, 'a', 'd', 'm', 'i', 'n', 0, 0, 0, 0, 0, 0, 0}));

    PasswordChallengeRspMsg back;
    ASSERT_TRUE(back.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_STREQ(back.GetUserName().Text(), "admin");
    EXPECT_STREQ(back.GetPassword().Text(), "");
    EXPECT_TRUE(back == answer);
    for (size_t n = 0; n < wire.size(); ++n) {
        PasswordChallengeRspMsg cut;
        EXPECT_FALSE(cut.Decode(wire.data(), static_cast<uint32_t>(n))) << n;
    }
}

TEST(SessionMessagesTest, SecureStatusFlag)
{
    SecureStatusMsg accepted(true);
    EXPECT_EQ(EncodeInBuffer(accepted), (Bytes{0, 0, 0, 0x10, 0, 0, 0, 1}));

    const uint8_t two[] = {0, 0, 0, 0x10, 0, 0, 0, 2};
    SecureStatusMsg decoded;
    ASSERT_TRUE(decoded.Decode(two, sizeof two));
    EXPECT_TRUE(decoded.IsAccepted());
    EXPECT_FALSE(SecureStatusMsg().IsAccepted());
}

// A stand-in for the password hashes: the stored text is "$t$" followed by the password.
int s_verifier_calls = 0;
bool FakeVerifier(const char* password, const char* stored)
{
    ++s_verifier_calls;
    return strncmp(stored, "$t$", 3) == 0 && strcmp(stored + 3, password) == 0;
}

class MatchesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = PasswordChallengeRspMsg::SetHashVerifier(&FakeVerifier);
        s_verifier_calls = 0;
    }
    void TearDown() override { PasswordChallengeRspMsg::SetHashVerifier(m_previous); }

    PasswordChallengeRspMsg::HashVerifier m_previous = nullptr;
};

TEST_F(MatchesTest, NameExactlyThenPasswordThroughTheVerifier)
{
    struct Case {
        const char* name;
        const char* password;
        const char* expected_name;
        const char* stored;
        bool matches;
        int verifier_calls;
    } cases[] = {
        {"admin", "secret", "admin", "$t$secret", true, 1},
        {"admin", "wrong", "admin", "$t$secret", false, 1},
        {"Admin", "secret", "admin", "$t$secret", false, 0},  // case counts, no hashing
        {"admin", "secret", "user", "$t$secret", false, 0},
        {"", "", "", "$t$", true, 1},  // absent texts are empty
        {"admin", "secret", "admin", "$x$secret", false, 1},
    };
    for (const Case& c : cases) {
        s_verifier_calls = 0;
        PasswordChallengeRspMsg answer(string(c.name), string(c.password));
        std::string what = std::string(c.name) + "/" + c.password;
        EXPECT_EQ(answer.Matches(c.expected_name, c.stored), c.matches) << what;
        EXPECT_EQ(s_verifier_calls, c.verifier_calls) << what;
    }
}

TEST_F(MatchesTest, NoVerifierMatchesNothing)
{
    PasswordChallengeRspMsg::SetHashVerifier(nullptr);
    PasswordChallengeRspMsg answer(string("admin"), string("secret"));
    EXPECT_FALSE(answer.Matches("admin", "$t$secret"));
}

}  // namespace
