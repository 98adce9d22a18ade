// The file lock on a simulated board: the two hidden files, their tamper check, the console
// sub-commands and the master code.
#include "crypto/lock/rlock.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

#include "config/FileOptions.h"
#include "config/PVDID.h"
#include "crypto/core/PasswordHash.h"
#include "crypto/lock/UnlockCode.h"
#include "crypto/lock/test/LockFixture.h"
#include "runtime/test/TextSink.h"

namespace Corvane {
namespace {

class RlockTest : public LockBoard {
protected:
    void SetUp() override
    {
        LockBoard::SetUp();
        lock = RmtLockInt::GetInstance(did);
        ASSERT_NE(nullptr, dynamic_cast<rlock*>(lock));
        ASSERT_TRUE(lock->Init(did)) << lock->m_error.Text();
    }
    std::string Run(std::vector<std::string> words) { return RunLockCommand(lock, sink, words); }
    // Restarts: a new instance initialised from the files.
    bool Restart()
    {
        RmtLockInt::DestroyInstance();
        lock = RmtLockInt::GetInstance(did);
        return lock->Init(did);
    }
    std::string Stored(const char* key)
    {
        FileOptions options;
        options.Load((root.Path() + "/lib/modules/.sys").c_str(), true);
        const char* value = options.GetValue("SYS", key);
        return value ? value : "";
    }

    const uint32_t did = PVDID::toDID(103, 4242);
    RmtLockInt* lock = nullptr;
    TextSink sink;
};

TEST_F(RlockTest, AFirstStartMakesBothFilesWithHashesOfTheEmptyText)
{
    EXPECT_FALSE(lock->IsEngaged());
    EXPECT_EQ("Remote lock is NOT engaged. This remote is free to join any network.\n",
              Run({"status"}));
    for (const char* key : {"$tree", "Sbranch"}) {
        const std::string stored = Stored(key);
        EXPECT_EQ(0u, stored.find("$cvn2$")) << key;
        EXPECT_TRUE(VerifyPasswordHash("", stored.c_str()));
    }
    struct stat figures;
    ASSERT_EQ(0, stat((root.Path() + "/lib/modules/.sys").c_str(), &figures));
    EXPECT_EQ(0600u, figures.st_mode & 0777);
    FileOptions bbox;
    ASSERT_TRUE(bbox.Load((root.Path() + "/bin/.bbox").c_str(), true));
    EXPECT_EQ(std::to_string(figures.st_size), bbox.GetValue("$YS", "Fe"));
    EXPECT_EQ(std::to_string(figures.st_mtime), bbox.GetValue("$YS", "Me"));
    EXPECT_TRUE(Restart());
}

TEST_F(RlockTest, ALockedRemoteTakesOnlyItsKeyAlsoAfterARestart)
{
    EXPECT_EQ("Remote lock is engaged. Keep the password word.\n",
              Run({"lock", "the-net", "pass-word"}));
    EXPECT_EQ(0u, Stored("$tree").find("$cvn3$"));
    EXPECT_TRUE(lock->VerifyNetKey("the-net"));
    EXPECT_FALSE(lock->VerifyNetKey("other-net"));
    EXPECT_EQ("Engaging remote lock failed: Remote is already locked.\n",
              Run({"lock", "x", "y"}));
    ASSERT_TRUE(Restart());
    EXPECT_TRUE(lock->IsEngaged());
    EXPECT_EQ("Remote lock is engaged.\n", Run({"status"}));
    EXPECT_TRUE(lock->VerifyNetKey("the-net"));
    EXPECT_FALSE(lock->VerifyNetKey(""));

    EXPECT_EQ("Disengaging remote lock failed: Invalid password.\n", Run({"unlock", "wrong"}));
    EXPECT_EQ("Disengaging remote lock succeeded.\n", Run({"unlock", "pass-word"}));
    EXPECT_FALSE(lock->IsEngaged());
    ASSERT_TRUE(Restart());
    EXPECT_FALSE(lock->IsEngaged());
}

TEST_F(RlockTest, TheMasterCodeUnlocksOnlyWithTheUnitsKey)
{
    Run({"lock", "n", "p"});
    InstallKey();
    const std::string master = DeriveUnlockCode(did).Text();
    ASSERT_EQ(8u, master.size());
    EXPECT_EQ("Disengaging remote lock failed: Invalid password.\n",
              Run({"unlock", DeriveUnlockCode(did + 1).Text()}));
    EXPECT_EQ("Disengaging remote lock succeeded.\n", Run({"unlock", master}));
    remove((root.Path() + "/etc/corvane/remote_lock_key").c_str());
    Run({"lock", "n", "p"});
    EXPECT_EQ("Disengaging remote lock failed: Invalid password.\n", Run({"unlock", master}));
    EXPECT_EQ("Disengaging remote lock failed: Invalid password.\n", Run({"unlock", ""}));
}

TEST_F(RlockTest, AChangedOrMissingFileStopsTheStart)
{
    const std::string sys = root.Path() + "/lib/modules/.sys";
    struct stat figures;
    ASSERT_EQ(0, stat(sys.c_str(), &figures));
    utimbuf times = {figures.st_atime, figures.st_mtime + 1};
    ASSERT_EQ(0, utime(sys.c_str(), &times));
    EXPECT_FALSE(Restart());
    EXPECT_STREQ("Validateing RemoteLock failed: Unauthorized modification on remote lock file.",
                 lock->m_error.Text());

    // A stat file that rlock did not write (a figure missing or not a number) never matches.
    ASSERT_TRUE(lock->Init(did) || true);
    for (const char* text : {"[$YS]\n\tOe = 0\n", "[$YS]\n\tOe = x\n\tFe = 1\n\tMe = 1\n\tCe = 1\n"}) {
        WriteFile("/bin/.bbox", text);
        EXPECT_FALSE(Restart()) << text;
        EXPECT_STREQ("Validateing RemoteLock failed: Unauthorized modification on remote lock file.",
                     lock->m_error.Text());
    }
    remove((root.Path() + "/bin/.bbox").c_str());
    EXPECT_FALSE(Restart());
    EXPECT_STREQ("Missing the remote lock file.", lock->m_error.Text());
}

TEST_F(RlockTest, KeyLengthAndUsage)
{
    EXPECT_EQ("ERROR: The Remote Key cannot be longer than 64 characters!\n",
              Run({"lock", std::string(65, 'k'), "p"}));
    EXPECT_FALSE(lock->IsEngaged());
    EXPECT_EQ("Remote lock is engaged. Keep the password word.\n",
              Run({"lock", std::string(64, 'k'), "p"}));
    const std::string usage = "Usage:\t status | lock <netkey> <password> | unlock <password>\n";
    EXPECT_EQ(usage, Run({"status", "extra"}));
    EXPECT_EQ(usage, Run({"lock", "k"}));
    EXPECT_EQ(usage, Run({"unlock"}));
    EXPECT_EQ(usage, Run({"open", "a", "b", "c"}));
    EXPECT_EQ("Remote lock is engaged.\n", Run({"STATUS"}));
    EXPECT_EQ("Engaging remote lock failed: Invalid input parameters.\n",
              (Run({"unlock", "p"}), Run({"lock", "", "p"})));
}

}  // namespace
}  // namespace Corvane
