// The download manager on a simulated board: its report lines, the status messages it
// sends, the downgrade check under the remote lock, saving and the install script.
#include "mgmt/packages/install/DownloadManager.h"

#include <fstream>
#include <memory>
#include <unistd.h>

#include "config/Options.h"
#include "crypto/lock/UnlockCode.h"
#include "crypto/lock/rlock.h"
#include "mgmt/packages/install/test/InstallFixture.h"

namespace Corvane {
namespace {

const char kGoodScript[] = "#!/bin/sh\necho \"$0 $1 $2\" > \"$1/../script-args\"\nexit 0\n";

class DownloadManagerTest : public InstallBoard {
protected:
    std::vector<TestObject> WithScript(const std::string& script, const std::string& version = "")
    {
        return SignedObjects(
            signer, {{"payload.bin", "payload bytes"}, {"package_install.sh", script}}, version);
    }
    void EngageLock()
    {
        RmtLockInt* lock = RmtLockInt::GetInstance(did);
        ASSERT_TRUE(lock->Init(did)) << lock->m_error.Text();
        ASSERT_TRUE(static_cast<rlock*>(lock)->Lock("net", "password"));
    }
};

TEST_F(DownloadManagerTest, AScriptThatSucceedsCompletesTheInstallation)
{
    LogCapture log;
    EXPECT_FALSE(DownloadManager::PackageInstalled()) << "nothing installed before";
    Push(WithScript(kGoodScript));
    EXPECT_TRUE(DownloadManager::InstallationActive());
    EXPECT_TRUE(FlashHold::InProgress());
    FinishScript();
    EXPECT_FALSE(DownloadManager::InstallationActive());
    EXPECT_FALSE(FlashHold::InProgress());
    EXPECT_TRUE(log.Has("0:PKG: Flash Started\n"));
    EXPECT_TRUE(log.Has("0:PKG: Flash Completed\n"));
    EXPECT_TRUE(DownloadManager::PackageInstalled());
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(Status(2), sent[0]);
    EXPECT_EQ("", addresses[0]);
    // Arguments: the script (the shell names it by its path), its directory, the size of
    // /tmp in MB; the directory is gone afterwards.
    const std::string args = ReadFileText(root.Path() + "/tmp/script-args");
    const std::string dir = root.Path() + "/tmp/sorvik_Pkg_Download_";
    ASSERT_EQ(0u, args.find(dir));
    const std::string made = args.substr(0, args.find('/', dir.size()));
    EXPECT_EQ(made + "/package_install.sh " + made + " 6\n", args);
    EXPECT_EQ(std::vector<std::string>{"script-args"}, TmpEntries());
}

TEST_F(DownloadManagerTest, AFailingScriptReportsItsCodeAndOnlyItsOwnStandardError)
{
    LogCapture log;
    Push(WithScript("#!/bin/sh\necho first failure >&2\nexit 3\n"));
    FinishScript();
    EXPECT_TRUE(log.Has("0:PKG: Flash Failed: Install Script Failed, exited with code 3.Stderr "
                        "text: \nfirst failure\n\n Cleaning up temp directory.\n"));
    EXPECT_EQ(std::vector<std::vector<uint8_t>>{Status(1)}, sent);
    Push(WithScript("#!/bin/sh\necho second >&2\nexit 4\n"));
    FinishScript();
    EXPECT_TRUE(log.Has("0:PKG: Flash Failed: Install Script Failed, exited with code 4.Stderr "
                        "text: \nsecond\n\n Cleaning up temp directory.\n"));
    // A script that cannot be executed: the child says why and leaves with 255.
    Push(WithScript(std::string("\x7f"
                                "ELF not a program",
                                18)));
    FinishScript();
    EXPECT_NE(std::string::npos,
              log.Text().find("exited with code 255.Stderr text: \nexec of package install "
                              "failed (8) Exec format error\n"));
    Push(WithScript("#!/bin/sh\nkill -9 $$\n"));
    FinishScript();
    EXPECT_TRUE(log.Has("0:PKG: Flash Failed: Install Script killed by signal 9. Cleaning up temp "
                        "directory.\n"));
    EXPECT_TRUE(TmpEntries().empty());
}

TEST_F(DownloadManagerTest, TheScriptIsReapedEvenWhenAnotherChildEndsFirst)
{
    // Another child of the process (as a key generation would be) ends while the script runs.
    const pid_t other = fork();
    if (other == 0)
        _exit(7);
    Push(WithScript("#!/bin/sh\nsleep 0.2\necho late >&2\nexit 5\n"));
    usleep(50000);
    LogCapture log;
    FinishScript();
    EXPECT_TRUE(log.Has("0:PKG: Flash Failed: Install Script Failed, exited with code 5.Stderr "
                        "text: \nlate\n\n Cleaning up temp directory.\n"));
    int status = 0;
    EXPECT_EQ(other, waitpid(other, &status, 0));
    EXPECT_EQ(7, WEXITSTATUS(status));
}

TEST_F(DownloadManagerTest, ASecondPackageIsRefusedWhileOneIsInstalled)
{
    Push(WithScript("#!/bin/sh\nsleep 0.2\nexit 0\n"));
    DownloadManager other;
    LogCapture log;
    Push(WithScript(kGoodScript), &other);
    EXPECT_TRUE(log.Has("0:PKG: Flash Failed. Ignoring download because a package is already in "
                        "the process of being flashed\n"));
    const std::string file = root.Write("local.pkg", "whatever");
    EXPECT_FALSE(other.PushLocalPackage(file.c_str()));
    EXPECT_EQ(0, access(file.c_str(), F_OK));  // a refused file stays
    FinishScript();
    EXPECT_TRUE(log.Has("0:PKG: Flash Completed\n"));
    EXPECT_EQ(std::vector<std::vector<uint8_t>>{Status(2)}, sent);
}

TEST_F(DownloadManagerTest, WithoutAScriptThePackageCarriesOptionsOnly)
{
    LogCapture log;
    Push(SignedObjects(signer, {{"readme", "text"}}));
    EXPECT_TRUE(log.Has("0:PKG: Flash Completed (options only)\n"));
    EXPECT_EQ(std::vector<std::vector<uint8_t>>{Status(2)}, sent);
    EXPECT_FALSE(DownloadManager::InstallationActive());

    DownloadManager anonymous;
    std::vector<std::vector<uint8_t>> before = sent;
    anonymous.SetTransmitCallback(MakeCallback(this, &InstallBoard::OnTransmit));
    SegmentList data;
    ContainerSegments(SignedObjects(signer, {{"readme", "text"}}), data);
    std::ofstream(root.Path() + "/local.pkg", std::ios::binary) << [&] {
        std::string bytes;
        for (StreamSegment* s = data.First(); s; s = data.Next(s))
            bytes.append(reinterpret_cast<const char*>(s->Data()), s->Length());
        return bytes;
    }();
    EXPECT_FALSE(anonymous.PushLocalPackage((root.Path() + "/local.pkg").c_str()));
    EXPECT_TRUE(log.Has("0:PKG: Flash Completed -- install script missing\n"));
    EXPECT_EQ(Status(2), sent.back());
    EXPECT_NE(0, access((root.Path() + "/local.pkg").c_str(), F_OK));
}

TEST_F(DownloadManagerTest, ALocalFileIsDeletedEvenWhenItDoesNotDecode)
{
    LogCapture log;
    const std::string file = root.Write("broken.pkg", "not a container");
    EXPECT_FALSE(manager.PushLocalPackage(file.c_str()));
    EXPECT_TRUE(log.Has("0:PKG: Package Decode Failure!!!\n"));
    EXPECT_NE(0, access(file.c_str(), F_OK));
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(DownloadManager::InstallationActive());
}

TEST_F(DownloadManagerTest, VerificationRunsWithTheFlagOrInFipsMode)
{
    std::vector<TestObject> unsigned_package = {{"package_install.sh", kGoodScript}};
    LogCapture log;
    Push(unsigned_package);
    EXPECT_TRUE(log.Has("0:PKG: Package verify failed: package_summary.xml not found\n"));
    EXPECT_EQ(Status(1), sent.back());
    manager.SetVerify(false);
    SetFipsMode(true);
    Push(unsigned_package);
    EXPECT_EQ(Status(1), sent.back());
    SetFipsMode(false);
    unsigned_package.push_back({"package.sig.old", "x"});
    Push(unsigned_package);
    FinishScript();
    EXPECT_TRUE(log.Has("0:PKG: removing: package.sig.old\n"));
    EXPECT_EQ(Status(2), sent.back());
}

TEST_F(DownloadManagerTest, SavingStopsAtAnIllegalNameAndFailsOnABadObject)
{
    LogCapture log;
    std::vector<TestObject> objects = WithScript(kGoodScript);
    objects.insert(objects.begin(), {"../escape", "x"});
    manager.SetVerify(false);
    Push(objects);
    EXPECT_TRUE(log.Has("1:SavePackage: [" +
                        Hex4(PackageChecksumSeed(reinterpret_cast<const uint8_t*>("x"), 1)) +
                        "] ../escape (1)...Illegal character in object name!\n"));
    EXPECT_TRUE(log.Has("0:PKG: Flash Failed to save contents to directory\n"));
    EXPECT_EQ(Status(1), sent.back());
    EXPECT_NE(0, access((root.Path() + "/escape").c_str(), F_OK));

    // An object whose checksum does not hold is logged and skipped; the save still fails once
    // every object was handled.
    Package* package = MakePackage({{"good", "abc"}, {"bad", "def"}, {"last", "ghi"}});
    package->Next(package->First())->data_checksum ^= 1;
    std::string directory;
    EXPECT_FALSE(SavePackage(*package, &directory));
    EXPECT_EQ(0, access((directory + "/last").c_str(), F_OK));
    EXPECT_NE(0, access((directory + "/bad").c_str(), F_OK));
    EXPECT_NE(std::string::npos, log.Text().find("] bad (3/3) - Bad checksum!\n"));
    RemoveTempTree(directory);
    delete package;
}

TEST_F(DownloadManagerTest, ADowngradeIsRefusedOnlyWhileTheLockIsEngaged)
{
    struct Case {
        const char* running;
        const char* package;
        bool downgrade;
    };
    const Case cases[] = {
        {"1.2.10.0", "1.2.3.4", true},  {"1.9.9.9", "2.0.0.0", false},
        {"1.2.3.4", "1.2.3.4", false},  {"1.2.3.4", "", false},
        {"", "1.0.0.0", false},         {"1.2.3", "1.0.0.0", false},
        {"1.2.3.4", "1.2.x.4", false},  {"0x10.0.0.0", "15.9.9.9", true},
        {"010.0.0.0", "7.0.0.0", true}, {"8.0.0.0", "010.0.0.0", false},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(manager.CheckDowngrade(c.running, c.package)) << c.running << " " << c.package;
    EngageLock();
    for (const Case& c : cases)
        EXPECT_EQ(c.downgrade, manager.CheckDowngrade(c.running, c.package))
            << c.running << " " << c.package;
    LogCapture log;
    manager.CheckDowngrade("1.2.10.0", "1.2.3.4");
    EXPECT_TRUE(log.Has("0:pkg ver 1.2.3.4 \nboard ver 1.2.10.0\n")) << log.Text();
}

TEST_F(DownloadManagerTest, TheBypassFileMustHoldTheUnitsBypassValue)
{
    EngageLock();
    const std::string bypass = "etc/corvane/remote_lock_bypass_" + std::to_string(did);
    root.Write(bypass, "12345\n");
    EXPECT_TRUE(manager.CheckDowngrade("1.2.10.0", "1.2.3.4"));  // no key: no bypass value
    root.Write("etc/corvane/remote_lock_key",
               "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n");
    const int running[4] = {1, 2, 10, 0};
    uint32_t value = 0;
    ASSERT_TRUE(DeriveBypassValue(did, running, &value));
    root.Write(bypass, std::to_string(value + 1) + "\n");
    EXPECT_TRUE(manager.CheckDowngrade("1.2.10.0", "1.2.3.4"));
    const int other[4] = {1, 2, 11, 0};
    uint32_t other_value = 0;
    ASSERT_TRUE(DeriveBypassValue(did, other, &other_value));
    root.Write(bypass, std::to_string(other_value) + "\n");
    EXPECT_TRUE(manager.CheckDowngrade("1.2.10.0", "1.2.3.4"));
    LogCapture log;
    root.Write(bypass, std::to_string(value) + "\n");
    EXPECT_FALSE(manager.CheckDowngrade("1.2.10.0", "1.2.3.4"));
    EXPECT_TRUE(log.Has("0:remote lock bypass file at /" + bypass + "\n"));
    EXPECT_EQ(std::string::npos, log.Text().find(std::to_string(value)));
}

TEST_F(DownloadManagerTest, ARefusedDowngradeFailsBeforeOptionsOrSignatures)
{
    EngageLock();
    std::vector<TestObject> objects = WithScript(kGoodScript, "1.2.3.4");
    objects.push_back({"Options_" + std::to_string(did), "[A]\n\tb = 1\n\n"});
    LogCapture log;
    Push(objects);
    EXPECT_TRUE(log.Has("0:PKG: Flash Failed: This remote cannot be downgraded as remote lock is "
                        "engaged.\n"));
    EXPECT_TRUE(log.Has("0:Please disengage the remote lock before downgrading \n"));
    EXPECT_EQ(std::string::npos, log.Text().find("Options Failed"));
    EXPECT_EQ(std::vector<std::vector<uint8_t>>{Status(1)}, sent);
    EXPECT_FALSE(DownloadManager::InstallationActive());
}

TEST_F(DownloadManagerTest, AResetRequestedDuringTheInstallationFollowsItsEnd)
{
    int resets = 0;
    struct Counter {
        int* count;
        void Reset() { ++*count; }
    } counter{&resets};
    manager.SetResetCallback(MakeCallback(&counter, &Counter::Reset));
    Push(WithScript(kGoodScript));
    manager.RequestReset();
    manager.RequestReset();
    EXPECT_EQ(0, resets);
    FinishScript();
    EXPECT_EQ(1, resets);
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{Status(2), Status(3)}), sent);
    manager.RequestReset();  // nothing under way: at once
    EXPECT_EQ(2, resets);
}

// A management connection: its download manager's reset callback reaches into it.
struct Connection {
    explicit Connection(int* resets) : resets(resets)
    {
        manager.SetResetCallback(MakeCallback(this, &Connection::Reset));
    }
    void Reset() { ++*resets; }
    int* resets;
    DownloadManager manager;
};

TEST_F(DownloadManagerTest, APendingResetGoesWithTheManagerThatSetIt)
{
    int resets = 0;
    // Pending behind its own installation: the connection closes while the script runs.
    auto connection = std::make_unique<Connection>(&resets);
    connection->manager.SetTransmitCallback(MakeCallback(this, &InstallBoard::OnTransmit));
    connection->manager.SetDeviceId(static_cast<int32_t>(did));
    Push(WithScript(kGoodScript), &connection->manager);
    ASSERT_TRUE(DownloadManager::InstallationActive());
    connection->manager.RequestReset();
    connection.reset();
    FinishScript();
    EXPECT_EQ(0, resets);
    EXPECT_FALSE(DownloadManager::InstallationActive());
    EXPECT_TRUE(sent.empty());  // the installation forgot the manager: no status for it

    // Queued behind an installation counted elsewhere.
    connection = std::make_unique<Connection>(&resets);
    ASSERT_TRUE(FlashHold::Begin());
    connection->manager.RequestReset();
    connection.reset();
    ASSERT_TRUE(FlashHold::End());
    EXPECT_EQ(0, resets);

    // A manager that stays gets its reset after the installation.
    Connection staying(&resets);
    ASSERT_TRUE(FlashHold::Begin());
    staying.manager.RequestReset();
    EXPECT_EQ(0, resets);
    ASSERT_TRUE(FlashHold::End());
    EXPECT_EQ(1, resets);
}

TEST_F(DownloadManagerTest, TheCollectorReadsInPiecesAndCompletesOnce)
{
    int pipe_ends[2];
    ASSERT_EQ(0, pipe(pipe_ends));
    const std::string text(300, 'e');
    ASSERT_EQ(300, write(pipe_ends[1], text.data(), text.size()));
    close(pipe_ends[1]);
    FlashStatusCollector collector;
    int completions = 0;
    struct Counter {
        int* count;
        void Done() { ++*count; }
    } counter{&completions};
    collector.completion = MakeCallback(&counter, &Counter::Done);
    collector.m_fd = pipe_ends[0];
    std::vector<size_t> sizes;
    while (completions == 0) {
        const size_t before = collector.text.size();
        collector.read();
        sizes.push_back(collector.text.size() - before);
    }
    EXPECT_EQ(text, collector.text);
    EXPECT_EQ((std::vector<size_t>{120, 120, 60, 0}), sizes);
    EXPECT_EQ(1, completions);
}

}  // namespace
}  // namespace Corvane
