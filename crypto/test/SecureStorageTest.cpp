/*
 * Checks the encrypted checkpoint file, from raw bytes up to a key ring and a manager that restore
 * themselves from it. A write is only started by the call and finishes later, so the tests wait
 * for it before they look at the file or read it back. The files lie below a temporary root
 * directory, and one cipher with a key made from a passphrase serves every storage that has a
 * cipher.
 */
#include "crypto/SecureStorage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "crypto/CipherIntf.h"
#include "crypto/core/KeyRollCommandMssg.h"
#include "crypto/Keyring.h"
#include "crypto/KeyrollMgr.h"
#include "runtime/EventLoop.h"
#include "runtime/TimeKeeper.h"
#include "crypto/test/WriteWaiter.h"
#include "runtime/test/TempDir.h"

namespace Corvane {
namespace {

// Reads in binary mode, so the characters are compared just as they lie on disk. A file that
// cannot be opened gives an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text length of n bytes after AES padding.
size_t Radix64Size(size_t n)
{
    // Padding always adds 1 to 16 bytes, so a full last block gains another block. Each character
    // then carries 6 bits, rounded up, with no filler at the end. For 21 bytes: 32 after padding,
    // 256 bits, (256 + 5) / 6 = 43 characters.
    return ((n / 16 + 1) * 16 * 8 + 5) / 6;
}

class SecureStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseCheckpointRoot(m_root.Path());
        string error;
        ASSERT_TRUE(m_cipher.SetKeyFromPassphrase(error, 41234));
    }
    // The environment outlives the test, so the variable is removed before another one runs.
    void TearDown() override { unsetenv("SORVIK_SYSROOT"); }

    std::string File() const { return m_root.Path() + SecureStorage::kDefaultPath; }

    TempDir m_root;
    AESCipherOP m_cipher;
};

TEST_F(SecureStorageTest, WritesCipherTextAndReadsItBack)
{
    SecureStorage storage(&m_cipher, nullptr, true);
    // A null path selects the default one. GetPath reports it without the temporary root, which
    // File adds to find the real file.
    EXPECT_STREQ("/etc/corvane/certs/keyroll_checkpoint", storage.GetPath().Text());
    EXPECT_FALSE(storage.Exists());
    const char secret[] = "a secret of the unit";
    ASSERT_TRUE(storage.Write(reinterpret_cast<const uint8_t*>(secret), sizeof secret));
    WriteWaiter::Wait(storage);
    EXPECT_STREQ("ok", storage.GetLastWriteStatus().Text());
    ASSERT_TRUE(storage.Exists());
    std::string text = ReadText(File());
    EXPECT_EQ(std::string::npos, text.find("secret"));
    EXPECT_EQ(Radix64Size(sizeof secret), text.size());
    struct stat info;
    ASSERT_EQ(0, stat(File().c_str(), &info));
    // Only the owner may read or write the file; the mask strips the file type bits from the mode.
    EXPECT_EQ(0600u, info.st_mode & 0777);

    uint8_t out[64];
    uint32_t length = 0;
    ASSERT_TRUE(storage.Read(out, sizeof out, &length)) << storage.GetLastError().Text();
    ASSERT_EQ(sizeof secret, length);
    EXPECT_EQ(0, memcmp(out, secret, length));
    EXPECT_FALSE(storage.Read(out, 4, &length));  // does not fit the caller's buffer

    // A second write keeps the first file as the backup.
    ASSERT_TRUE(storage.Write(reinterpret_cast<const uint8_t*>("new"), 3));
    WriteWaiter::Wait(storage);
    // The backup is the earlier file, character for character, and not a new encryption of the
    // same data.
    EXPECT_EQ(text, ReadText(File() + ".bak"));
    EXPECT_NE(text, ReadText(File()));

    // Zeroize must remove the backup as well, since it still holds an older secret.
    storage.Zeroize();
    EXPECT_FALSE(storage.Exists());
    struct stat gone;
    EXPECT_NE(0, stat(File().c_str(), &gone));
    EXPECT_NE(0, stat((File() + ".bak").c_str(), &gone));
}

TEST_F(SecureStorageTest, NoCipherNoInputOutput)
{
    SecureStorage storage(nullptr, "/etc/corvane/certs/other", false);
    uint8_t byte = 1;
    EXPECT_FALSE(storage.Write(&byte, 1));
    uint32_t length;
    EXPECT_FALSE(storage.Read(&byte, 1, &length));
    // The write was refused before anything was queued.
    EXPECT_EQ(0, storage.PendingWrites());
    // A file of another key does not decipher.
    std::ofstream(m_root.Path() + "/etc/corvane/certs/other") << "notradix*text";
    storage.SetCipher(&m_cipher);
    EXPECT_FALSE(storage.Read(&byte, 1, &length));
}

TEST_F(SecureStorageTest, KeyringSavesAndLoadsThroughTheStorage)
{
    SecureStorage storage(&m_cipher, nullptr, false);
    Keyring ring;
    ASSERT_TRUE(ring.SetUp(32, EncryptionKey::kAesKey));
    string error;
    KeyRollCommandMssg command;
    // Starts as true, so LoadFrom must itself set it to false for a missing file.
    bool exists = true;
    EXPECT_FALSE(ring.LoadFrom(command, error, true, &exists, storage));
    EXPECT_FALSE(exists);
    EXPECT_STREQ("file does not exist", error.Text());

    ASSERT_TRUE(ring.Generate(error));
    ASSERT_TRUE(ring.SaveTo(storage, error)) << error.Text();
    WriteWaiter::Wait(storage);

    Keyring loaded;
    ASSERT_TRUE(loaded.SetUp(32, EncryptionKey::kAesKey));
    ASSERT_TRUE(loaded.LoadFrom(command, error, true, &exists, storage)) << error.Text();
    EXPECT_TRUE(exists);
    // Generate made slot 0 active and slot 1 next, and these are the two slots compared after the
    // load.
    EXPECT_EQ(0, loaded.GetActiveIndex());
    EXPECT_TRUE(loaded.GetKey(0)->Equals(*ring.GetKey(0)));
    EXPECT_TRUE(loaded.GetKey(1)->Equals(*ring.GetKey(1)));

    // A manager's ACC ring comes from the storage at initialisation.
    MemoryKeyrollMgr manager;
    ASSERT_TRUE(manager.Init(507, 32, error, &storage)) << error.Text();
    EXPECT_TRUE(manager.GetAccKeyRoll()->GetActiveKey()->Equals(*ring.GetKey(0)));

    // A file that deciphers to no command.
    const uint8_t junk[3] = {1, 2, 3};
    // The junk is encrypted properly and so deciphers well, but 3 bytes are fewer than the 12 of a
    // command's header.
    ASSERT_TRUE(storage.Write(junk, sizeof junk));
    WriteWaiter::Wait(storage);
    EXPECT_FALSE(loaded.LoadFrom(command, error, false, &exists, storage));
    EXPECT_STREQ("failed to decode the xdr message from disk", error.Text());
    MemoryKeyrollMgr broken;
    // An unreadable checkpoint makes the whole Init fail; the manager does not go on with an empty
    // ACC ring. Its message puts the ring's name before the reason given by LoadFrom.
    EXPECT_FALSE(broken.Init(507, 32, error, &storage));
    EXPECT_STREQ("ACC KEY cannot be loaded from disk : failed to decode the xdr message from disk",
                 error.Text());
}

}  // namespace
}  // namespace Corvane
