// The EEPROM remote lock on the simulated EEPROMs: the record checked against digests
// computed here with OpenSSL, the console dialogue with its 60-second windows on a fake
// tick, and both board models' transfers.
#include "crypto/lock/RmtLock.h"

#include <openssl/evp.h>
#include <vector>

#include "config/PVDID.h"
#include "crypto/lock/test/LockFixture.h"
#include "runtime/ByteOrder.h"
#include "runtime/Radix64.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

struct Model {
    int model;
    const char* device;
    uint8_t blank;
};
const Model kModels[] = {{128, "/dev/eeprom1", 0xFF}, {146, "/dev/spi_eeprom", 0x00}};

std::vector<uint8_t> Sha512(const std::string& text)
{
    std::vector<uint8_t> digest(64);
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &n, EVP_sha512(), nullptr);
    return digest;
}

// The record an engage with key and word must leave, for the salt it chose.
std::vector<uint8_t> ExpectedRecord(const uint8_t salt[4], const std::string& key,
                                    const std::string& word)
{
    char salt_text[9] = {};
    Radix64Encode(salt_text, salt, sizeof salt_text, 4);
    std::vector<uint8_t> record(salt, salt + 4);
    std::vector<uint8_t> digest = Sha512(salt_text + key);
    record.insert(record.end(), digest.begin(), digest.begin() + 20);
    std::vector<uint8_t> aes_key = Sha512(word);
    uint8_t block[32];
    int n = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, aes_key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, block, &n, digest.data(), 16);
    EVP_CIPHER_CTX_free(ctx);
    record.insert(record.end(), block, block + 4);
    record.insert(record.end(), 4, 0);
    return record;
}

// The master code, computed apart from the code under test.
std::string MasterCode(uint32_t did)
{
    uint8_t key[32];
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<uint8_t>(i);
    uint8_t message[10] = {'u', 'n', 'l', 'o', 'c', 'k'};
    StoreBe32(message + 6, did);
    uint8_t mac[32];
    size_t length = 0;
    EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key, 32, message, sizeof message, mac,
              sizeof mac, &length);
    char code[9] = {};
    Radix64Encode(code, mac, sizeof code, 6);
    return code;
}

class RmtLockTest : public LockBoard, public ::testing::WithParamInterface<Model> {
protected:
    void SetUp() override
    {
        LockBoard::SetUp();
        did = PVDID::toDID(GetParam().model, 77);
        lock = RmtLockInt::GetInstance(did);
        ASSERT_NE(lock, nullptr);
        lock->SetTimerManager(&timers);
        ASSERT_TRUE(lock->Init(did)) << lock->m_error.Text();
    }
    // Runs "rmtlock <words>" and returns the answer.
    std::string Run(std::vector<std::string> words)
    {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        lock->Command(&sink, static_cast<int>(argv.size()), argv.data());
        return sink.Take();
    }
    std::string Engage(const std::string& key)
    {
        Run({"engage", key});
        const std::string word = lock->GetConfirmationWord().Text();
        EXPECT_EQ(8u, word.size());
        EXPECT_EQ("Remote lock is engaged. Keep the confirmation word.\n",
                  Run({"engage", key, word}));
        return word;
    }
    void Pass(uint32_t ms)
    {
        tick.Advance(ms);
        timers.FireExpired();
    }
    std::string Eeprom() { return ReadFile(GetParam().device); }

    uint32_t did = 0;
    RmtLockInt* lock = nullptr;
    TextSink sink;
};

TEST_P(RmtLockTest, ABlankEepromIsFreeAndMatchesNoKey)
{
    EXPECT_TRUE(lock->IsSupported());
    EXPECT_FALSE(lock->IsEngaged());
    EXPECT_EQ("Remote lock is NOT engaged. This remote is free to join any network.\n",
              Run({"status"}));
    EXPECT_EQ("The netkey is NOT correct.\n", Run({"verify", "anything"}));
    EXPECT_EQ("You cannot try again immediately. Please wait for 60 seconds.\n",
              Run({"verify", "anything"}));
    Pass(60000);
    EXPECT_EQ("The netkey is NOT correct.\n", Run({"verify", ""}));
    EXPECT_EQ(std::string(32, static_cast<char>(GetParam().blank)), Eeprom());
}

TEST_P(RmtLockTest, AnEngagedRecordHoldsSaltDigestAndCheckAndSurvivesARestart)
{
    const std::string word = Engage("net-key-1");
    const std::string stored = Eeprom();
    ASSERT_EQ(32u, stored.size());
    const std::vector<uint8_t> record(stored.begin(), stored.end());
    EXPECT_EQ(ExpectedRecord(record.data(), "net-key-1", word), record);
    EXPECT_TRUE(lock->IsEngaged());
    EXPECT_EQ("Remote lock is engaged.\n", Run({"status"}));
    EXPECT_FALSE(lock->VerifyNetKey("net-key-2"));
    EXPECT_TRUE(lock->VerifyNetKey("net-key-1"));

    RmtLockInt::DestroyInstance();
    lock = RmtLockInt::GetInstance(did);
    ASSERT_TRUE(lock->Init(did));
    EXPECT_TRUE(lock->IsEngaged());
    EXPECT_FALSE(lock->VerifyNetKey("net-key-2"));
    EXPECT_FALSE(lock->VerifyNetKey(""));
    EXPECT_TRUE(lock->VerifyNetKey("net-key-1"));
    Run({"engage", "other"});
    const std::string again = lock->GetConfirmationWord().Text();
    EXPECT_EQ("Engaging remote lock failed. Remote lock is already engaged.\n",
              Run({"engage", "other", again}));
}

TEST_P(RmtLockTest, OnlyTheFirstTwentyEightBytesCount)
{
    std::string record(32, static_cast<char>(GetParam().blank));
    record[31] = 0x5A;
    WriteFile(GetParam().device, record);
    ASSERT_TRUE(lock->Init(did));
    EXPECT_FALSE(lock->IsEngaged());
    record[27] = 0x5A;
    WriteFile(GetParam().device, record);
    ASSERT_TRUE(lock->Init(did));
    EXPECT_TRUE(lock->IsEngaged());
}

TEST_P(RmtLockTest, TheEngageConfirmationLastsSixtySeconds)
{
    EXPECT_EQ("Usage:\t rmtlock engage <netkey>\n", Run({"engage"}));
    const std::string prompt = Run({"engage", "k"});
    const std::string word = lock->GetConfirmationWord().Text();
    EXPECT_EQ(0u, prompt.find("The confirmation word is: " + word + "\nPlease type:\n"));
    EXPECT_NE(std::string::npos, prompt.find("You have 60 seconds to confirm it.\n"));
    EXPECT_EQ("Usage: To confirm:\nrmtlock engage <netkey> <confirmation word>\n",
              Run({"engage", "k"}));
    EXPECT_EQ("k", std::string(lock->GetPendingNetKey().Text()));
    Pass(59999);
    EXPECT_EQ(word, lock->GetConfirmationWord().Text());
    Pass(1);
    EXPECT_EQ("", std::string(lock->GetPendingNetKey().Text()));
    EXPECT_EQ("Usage:\t rmtlock engage <netkey>\n", Run({"engage", "k", word}));
    EXPECT_FALSE(lock->IsEngaged());

    Run({"engage", "k"});
    EXPECT_EQ("Confirmation does NOT match. Engagement failed.\n", Run({"engage", "k", "wrong"}));
    EXPECT_FALSE(lock->GetConfirmEngageTimer()->IsActive());
    EXPECT_FALSE(lock->IsEngaged());
}

TEST_P(RmtLockTest, AWrongWordBacksOffAndTheMasterCodeDisengages)
{
    const std::string word = Engage("k");
    EXPECT_EQ("Disengaging remote lock failed: Confirmation word is not correct.\n",
              Run({"disengage", "wrongwrd"}));
    EXPECT_EQ("You cannot try again immediately. Please wait for 60 seconds.\n",
              Run({"disengage", word}));
    Pass(60000);
    // Without the key file there is no master code at all.
    EXPECT_EQ("Disengaging remote lock failed: Confirmation word is not correct.\n",
              Run({"disengage", MasterCode(did)}));
    Pass(60000);
    InstallKey();
    EXPECT_EQ("Disengaging remote lock succeeded.\n", Run({"disengage", MasterCode(did)}));
    EXPECT_FALSE(lock->IsEngaged());
    EXPECT_EQ(std::string(32, static_cast<char>(GetParam().blank)), Eeprom());
    EXPECT_EQ("Disengaging remote lock failed: Remote lock has NOT been engaged.\n",
              Run({"disengage", word}));
}

TEST_P(RmtLockTest, TheConfirmationWordDisengages)
{
    const std::string word = Engage("k");
    EXPECT_EQ("Disengaging remote lock succeeded.\n", Run({"disengage", word}));
    EXPECT_FALSE(lock->IsEngaged());
}

TEST_P(RmtLockTest, BurningTakesTheWordButNotTheMasterCode)
{
    InstallKey();
    const std::string word = Engage("k");
    const std::string prompt = Run({"burn"});
    EXPECT_EQ(0u, prompt.find("Please type:\nrmtlock burn <confirmation word>\nto confirm.\n"));
    EXPECT_EQ("To confirm:\nrmtlock burn <confirmation word>\n", Run({"burn"}));
    EXPECT_EQ("Locking remote failed. Confirmation word does NOT match.\n",
              Run({"burn", MasterCode(did)}));
    EXPECT_EQ("Locking remote succeeded.\n", Run({"burn", word}));
    EXPECT_EQ(std::string("lock", 5), ReadFile("/proc/board_info/eeprom1/lock"));
    WriteFile("/proc/board_info/eeprom1/status", "locked\n");
    EXPECT_EQ("Remote lock is permanently engaged.\n", Run({"status"}));
    Run({"burn"});
    EXPECT_EQ("Locking remote failed. Remote lock has been BURNED before.\n", Run({"burn", word}));
}

TEST_P(RmtLockTest, ABurnConfirmationLapsesAfterSixtySeconds)
{
    Run({"burn"});
    Pass(60000);
    const std::string prompt = Run({"burn", "whatever"});
    EXPECT_EQ(0u, prompt.find("Please type:\nrmtlock burn"));
}

TEST_P(RmtLockTest, EepromFaultsFailTheRead)
{
    WriteFile(GetParam().device, std::string(31, '\0'));
    if (GetParam().model == 128) {
        EXPECT_FALSE(lock->Init(did));
        EXPECT_STREQ("Cannot read EEPROM.", lock->m_error.Text());
    }
    remove((root.Path() + GetParam().device).c_str());
    EXPECT_FALSE(lock->Init(did));
    EXPECT_STREQ("Cannot open EEPROM.", lock->m_error.Text());
}

INSTANTIATE_TEST_SUITE_P(BothModels, RmtLockTest, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<Model>& info) {
                             return "Model" + std::to_string(info.param.model);
                         });

TEST_F(LockBoard, UsageAndUnsupportedModels)
{
    RmtLock lock;
    TextSink sink;
    ASSERT_TRUE(lock.Init(PVDID::toDID(103, 5)));
    char status[] = "status";
    char* words[] = {status};
    lock.Command(&sink, 1, words);
    EXPECT_EQ("This remote does NOT support this feature.\n", sink.Take());
    EXPECT_TRUE(lock.VerifyNetKey("any"));
    EXPECT_FALSE(lock.IsEngaged());

    RmtLock eeprom;
    ASSERT_TRUE(eeprom.Init(PVDID::toDID(128, 5)));
    char other[] = "STATUS2";
    char* bad[] = {other};
    eeprom.Command(&sink, 1, bad);
    EXPECT_EQ("Usage:\t status | engage <netkey> | verify <netkey> | disengage <confirmation "
              "word> | burn\n",
              sink.Take());
    eeprom.Command(&sink, 0, bad);
    EXPECT_NE(std::string::npos, sink.Take().find("Usage:"));
    char upper[] = "STATUS";
    char* words2[] = {upper};
    eeprom.Command(&sink, 1, words2);
    EXPECT_EQ("Remote lock is NOT engaged. This remote is free to join any network.\n", sink.Take());
    uint8_t out[17];
    EXPECT_FALSE(eeprom.ComputeConfirmation("w", out, 17));
    EXPECT_STREQ("Invalid bufffer length.", eeprom.m_error.Text());
}

TEST_F(LockBoard, TheInstanceFollowsTheModelOfTheFirstCall)
{
    RmtLockInt* first = RmtLockInt::GetInstance(PVDID::toDID(146, 1));
    EXPECT_NE(nullptr, dynamic_cast<RmtLock*>(first));
    EXPECT_EQ(first, RmtLockInt::GetInstance(PVDID::toDID(103, 1)));
    EXPECT_EQ(first, RmtLockInt::Current());
    RmtLockInt::DestroyInstance();
    EXPECT_EQ(nullptr, RmtLockInt::Current());
    RmtLockInt* second = RmtLockInt::GetInstance(PVDID::toDID(103, 1));
    EXPECT_EQ(nullptr, dynamic_cast<RmtLock*>(second));
}

}  // namespace
}  // namespace Corvane
