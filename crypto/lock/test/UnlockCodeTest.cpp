// The keyed codes against HMAC-SHA-256 computed here, and the key file's forms.
#include "crypto/lock/UnlockCode.h"

#include <openssl/evp.h>

#include "crypto/lock/test/LockFixture.h"
#include "runtime/ByteOrder.h"

namespace Corvane {
namespace {

uint32_t Mac32(const std::vector<uint8_t>& message)
{
    uint8_t key[32];
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<uint8_t>(i);
    uint8_t mac[32];
    size_t length = 0;
    EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key, 32, message.data(),
              message.size(), mac, sizeof mac, &length);
    return LoadBe32(mac);
}

TEST_F(LockBoard, TheBypassValueCoversTheDidAndEveryVersionNumber)
{
    const int version[4] = {1, 2, 10, 0};
    uint32_t value = 0;
    EXPECT_FALSE(DeriveBypassValue(7, version, &value));
    EXPECT_EQ("", std::string(DeriveUnlockCode(7).Text()));
    EXPECT_FALSE(IsMasterUnlockCode(7, ""));
    InstallKey();
    ASSERT_TRUE(DeriveBypassValue(7, version, &value));
    std::vector<uint8_t> message = {'b', 'y', 'p', 'a', 's', 's'};
    for (uint32_t word : {7u, 1u, 2u, 10u, 0u})
        for (int shift = 24; shift >= 0; shift -= 8)
            message.push_back(static_cast<uint8_t>(word >> shift));
    EXPECT_EQ(Mac32(message), value);
    for (int i = 0; i < 4; ++i) {
        int other[4] = {1, 2, 10, 0};
        other[i] += 1;
        uint32_t changed = 0;
        ASSERT_TRUE(DeriveBypassValue(7, other, &changed));
        EXPECT_NE(value, changed) << i;
    }
    uint32_t other_did = 0;
    ASSERT_TRUE(DeriveBypassValue(8, version, &other_did));
    EXPECT_NE(value, other_did);
}

TEST_F(LockBoard, TheKeyFileMustHoldSixtyFourHexDigits)
{
    uint8_t key[kRemoteLockKeyLength];
    const std::string digits = kTestLockKey;
    const struct {
        std::string text;
        bool ok;
    } cases[] = {
        {digits, true},
        {digits + "\n", true},
        {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\r\n", true},
        {digits.substr(0, 63), false},
        {digits + "0", false},
        {digits.substr(0, 62) + "g0", false},
        {"", false},
    };
    for (const auto& c : cases) {
        WriteFile("/etc/corvane/remote_lock_key", c.text);
        EXPECT_EQ(c.ok, LoadRemoteLockKey(key)) << c.text;
        if (c.ok) {
            EXPECT_EQ(0x1F, key[31]);
        }
    }
    WriteFile("/etc/corvane/remote_lock_key", digits);
    const std::string code = DeriveUnlockCode(0x02000000u | 77).Text();
    EXPECT_EQ(8u, code.size());
    EXPECT_TRUE(IsMasterUnlockCode(0x02000000u | 77, code.c_str()));
    EXPECT_FALSE(IsMasterUnlockCode(0x02000000u | 78, code.c_str()));
    EXPECT_FALSE(IsMasterUnlockCode(0x02000000u | 77, code.substr(0, 7).c_str()));
}

}  // namespace
}  // namespace Corvane
