#include "control/Heartbeat.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/Options.h"
#include "control/test/TestLoop.h"
#include "runtime/test/TestFiles.h"
#include "crypto/core/FipsMode.h"
#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

void Overwrite(const std::string& path, const char* byte)
{
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, byte, 1, 0), 1);
    close(fd);
}

// How many descriptors of this process are open on path.
int OpenDescriptors(const std::string& path)
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (struct dirent* entry = dir ? readdir(dir) : nullptr) {
        char link[PATH_MAX];
        std::string name = std::string("/proc/self/fd/") + entry->d_name;
        ssize_t n = readlink(name.c_str(), link, sizeof link - 1);
        if (n > 0 && std::string(link, static_cast<size_t>(n)) == path)
            ++count;
    }
    if (dir)
        closedir(dir);
    return count;
}

ino_t Inode(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The process's working directory changed while alive.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path)
    {
        EXPECT_NE(getcwd(m_previous, sizeof m_previous), nullptr);
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~WorkingDirectory() { EXPECT_EQ(chdir(m_previous), 0); }

private:
    char m_previous[PATH_MAX];
};

class HeartbeatTest : public ::testing::Test {
protected:
    HeartbeatTest() : loop(&time), manager(&loop)
    {
        path = dir / "beat";
        options.SetValue("HB", HeartbeatTimer::kFilenameKey, path.c_str());
        SetFipsErrorState(false);
    }
    ~HeartbeatTest() override { SetFipsErrorState(false); }

    // A writer on the test loop, enabled and loaded with the test's file name.
    std::unique_ptr<HeartbeatTimer> Start()
    {
        std::unique_ptr<HeartbeatTimer> heartbeat(new HeartbeatTimer(&loop));
        heartbeat->SetManager(&manager);
        heartbeat->Enable();
        EXPECT_TRUE(heartbeat->Reload(options.GetGroup("HB")));
        return heartbeat;
    }

    // Runs passes until the file reads "1" or "0" again; the fake time when it did.
    long RunUntilRewritten(const std::string& file, long limit_ms = 60000)
    {
        long start = FakeTime::Elapsed();
        while (FakeTime::Elapsed() - start <= limit_ms) {
            loop.RunOnePass();
            std::string text = ReadAll(file);
            if (text == "1" || text == "0")
                return FakeTime::Elapsed();
        }
        return -1;
    }

    TempDir dir;
    std::string path;
    Options options;
    FakeTime time;
    TestLoop loop;
    RootManager manager;
    PrintCapture log;
};

}  // namespace

TEST_F(HeartbeatTest, DefaultsPutOneByteIntoTheWorkingDirectory)
{
    WorkingDirectory here(dir.Path());
    {
        HeartbeatTimer heartbeat(&loop);
        heartbeat.SetManager(&manager);
        heartbeat.Enable();
        EXPECT_TRUE(heartbeat.Reload(nullptr));
        EXPECT_STREQ(heartbeat.GetFilename(), "sorvik.heartbeat");
        EXPECT_EQ(heartbeat.GetTimeoutSeconds(), 10);
        EXPECT_EQ(ReadAll(dir / "sorvik.heartbeat"), "1") << "written at once, never empty";
        struct stat st;
        ASSERT_EQ(stat((dir / "sorvik.heartbeat").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
    EXPECT_NE(access((dir / "sorvik.heartbeat").c_str(), F_OK), 0) << "deleted with its owner";
}

TEST_F(HeartbeatTest, RewritesTheByteEveryPeriod)
{
    std::unique_ptr<HeartbeatTimer> heartbeat = Start();
    ASSERT_EQ(ReadAll(path), "1");
    EXPECT_EQ(heartbeat->m_flags, 0) << "no interest between writes";

    // Spoil the byte and see when it comes back: the first time within one period (random
    // phase), then exactly one period apart.
    Overwrite(path, "x");
    long first = RunUntilRewritten(path);
    ASSERT_GE(first, 0);
    EXPECT_LE(first, 10000);
    Overwrite(path, "x");
    long second = RunUntilRewritten(path);
    Overwrite(path, "x");
    long third = RunUntilRewritten(path);
    EXPECT_EQ(second - first, 10000);
    EXPECT_EQ(third - second, 10000);

    // The byte follows the FIPS error state at the next write.
    SetFipsErrorState(true);
    Overwrite(path, "x");
    EXPECT_EQ(RunUntilRewritten(path) - third, 10000);
    EXPECT_EQ(ReadAll(path), "0");
    SetFipsErrorState(false);
    Overwrite(path, "x");
    RunUntilRewritten(path);
    EXPECT_EQ(ReadAll(path), "1");
}

TEST_F(HeartbeatTest, ReloadKeepsTheFileAndItsOneByteNeverEmpty)
{
    {
        std::ofstream old(path);
        old << "1234\n";
    }
    ino_t inode = Inode(path);
    std::unique_ptr<HeartbeatTimer> heartbeat = Start();
    EXPECT_EQ(ReadAll(path), "1") << "cut to the one byte";

    SetFipsErrorState(true);
    EXPECT_TRUE(heartbeat->Reload(options.GetGroup("HB")));
    EXPECT_EQ(ReadAll(path), "0") << "rewritten at once on the reopen";
    EXPECT_TRUE(heartbeat->Reload(options.GetGroup("HB")));
    EXPECT_EQ(ReadAll(path), "0");
    EXPECT_EQ(Inode(path), inode) << "never replaced by a new file";
    EXPECT_EQ(OpenDescriptors(path), 1);
    EXPECT_EQ(loop.HandlerCount(), 1);
    EXPECT_TRUE(heartbeat->IsActive());
}

TEST_F(HeartbeatTest, ReloadTakesTheGroupOrRestoresTheDefaults)
{
    options.SetValue("HB", HeartbeatTimer::kTimeoutKey, "5");
    std::unique_ptr<HeartbeatTimer> heartbeat = Start();
    EXPECT_EQ(heartbeat->GetTimeoutSeconds(), 5);
    EXPECT_EQ(heartbeat->GetFilename(), path);
    Overwrite(path, "x");
    long first = RunUntilRewritten(path);
    Overwrite(path, "x");
    EXPECT_EQ(RunUntilRewritten(path) - first, 5000);

    WorkingDirectory here(dir.Path());
    heartbeat->Reload(nullptr);
    EXPECT_EQ(heartbeat->GetTimeoutSeconds(), 10);
    EXPECT_STREQ(heartbeat->GetFilename(), "sorvik.heartbeat");
    EXPECT_EQ(ReadAll(dir / "sorvik.heartbeat"), "1");
    heartbeat.reset();  // while the working directory is still the test's
}

TEST_F(HeartbeatTest, ClockStepTriggerAsksForAWriteAtOnce)
{
    std::unique_ptr<HeartbeatTimer> heartbeat = Start();
    Overwrite(path, "x");
    TriggerTimeoutNow(heartbeat.get());
    EXPECT_EQ(heartbeat->m_flags, FileDescriptorHandler::WRITE);
    long before = FakeTime::Elapsed();
    loop.RunOnePass();
    EXPECT_EQ(ReadAll(path), "1");
    EXPECT_EQ(FakeTime::Elapsed(), before) << "written in the very next pass";
}

TEST_F(HeartbeatTest, FailedWriteWaitsForTheNextPeriodAndLogsStartAndEndOnce)
{
    std::unique_ptr<HeartbeatTimer> heartbeat = Start();
    log.Take();

    // Writes fail while the process may not write files at all: one attempt a period,
    // never a loop asking again at once, one log line for the whole failure.
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit zero = {0, old_limit.rlim_max};
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &zero), 0);
    for (int period = 0; period < 3; ++period) {
        TriggerTimeoutNow(heartbeat.get());
        loop.RunOnePass();
        EXPECT_EQ(heartbeat->m_flags, 0) << "asking again before the next period";
        loop.RunOnePass();
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    signal(SIGXFSZ, old_handler);

    std::string text = log.Take();
    EXPECT_EQ(text.find("<0>HeartbeatTimer write(): Write to heartbeat file failed: "), 0u) << text;
    EXPECT_EQ(text.find("failed", text.find("failed") + 1), std::string::npos) << text;

    Overwrite(path, "x");
    TriggerTimeoutNow(heartbeat.get());
    loop.RunOnePass();
    EXPECT_EQ(ReadAll(path), "1");
    EXPECT_EQ(heartbeat->m_flags, 0);
    EXPECT_EQ(log.Take(), "<0>HeartbeatTimer write(): Write to heartbeat file succeeded again\n");
}

// A link or another kind of file in the heartbeat's place is refused and left untouched.
TEST_F(HeartbeatTest, OnlyARegularFileIsWritten)
{
    std::string target = dir / "outside";
    {
        std::ofstream(target) << "keep me";
    }
    std::string link = dir / "beat-link";
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    std::string fifo = dir / "beat-fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    for (const std::string& name : {link, fifo}) {
        options.SetValue("HB", HeartbeatTimer::kFilenameKey, name.c_str());
        HeartbeatTimer heartbeat(&loop);
        heartbeat.SetManager(&manager);
        heartbeat.Enable();
        EXPECT_FALSE(heartbeat.Reload(options.GetGroup("HB"))) << name;
        EXPECT_EQ(heartbeat.m_fd, -1);
        EXPECT_NE(log.Take().find("HeartBeatTimer Init(): Open file fail\n"), std::string::npos);
    }
    EXPECT_EQ(ReadAll(target), "keep me");

    // A new file is made 0644, and an old one of ours becomes so.
    options.SetValue("HB", HeartbeatTimer::kFilenameKey, (dir / "fresh").c_str());
    HeartbeatTimer fresh(&loop);
    fresh.SetManager(&manager);
    fresh.Enable();
    mode_t mask = umask(0);
    ASSERT_TRUE(fresh.Reload(options.GetGroup("HB")));
    umask(mask);
    struct stat info;
    ASSERT_EQ(0, stat((dir / "fresh").c_str(), &info));
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// A hard link or a folder link at the heartbeat's path never lets the program write, cut or
// remove a file outside: the hard link gives way to a file of the program's own, the folder
// link is refused.
TEST_F(HeartbeatTest, LinksToFilesOutsideAreNeverWritten)
{
    TempDir outside;
    std::string kept = outside / "passwd";
    {
        std::ofstream(kept) << "root:x:0:0\n";
    }
    ASSERT_EQ(0, mkdir((dir / "run").c_str(), 0755));
    ASSERT_EQ(0, link(kept.c_str(), (dir / "run/beat").c_str()));
    ASSERT_EQ(0, symlink(outside.Path().c_str(), (dir / "linked").c_str()));
    {
        std::ofstream(outside / "beat") << "other file";
    }
    // The board's root is dir; the program works in its run folder, or in the linked one.
    setenv("SORVIK_SYSROOT", dir.Path().c_str(), 1);
    struct Case {
        std::string folder;
        bool opens;
    } cases[] = {{dir / "run", true}, {dir / "linked", false}};
    for (const Case& c : cases) {
        WorkingDirectory cwd(c.folder);
        std::string path = c.folder + "/beat";
        options.SetValue("HB", HeartbeatTimer::kFilenameKey, "beat");
        {
            HeartbeatTimer heartbeat(&loop);
            heartbeat.SetManager(&manager);
            heartbeat.Enable();
            EXPECT_EQ(c.opens, heartbeat.Reload(options.GetGroup("HB"))) << path;
            if (c.opens) {
                struct stat info;
                EXPECT_EQ(0, stat(path.c_str(), &info));
                EXPECT_EQ(1u, info.st_nlink);
                EXPECT_EQ("1", ReadAll(path));
            }
        }
        EXPECT_EQ("root:x:0:0\n", ReadAll(kept)) << path;
        EXPECT_EQ("other file", ReadAll(outside / "beat")) << path;
    }
    unsetenv("SORVIK_SYSROOT");
    EXPECT_NE(std::string::npos, log.Take().find("refusing the folder"));
}

TEST_F(HeartbeatTest, OpenFailureStartsNoTimer)
{
    options.SetValue("HB", HeartbeatTimer::kFilenameKey, (dir / "missing/beat").c_str());
    HeartbeatTimer heartbeat(&loop);
    heartbeat.SetManager(&manager);
    heartbeat.Enable();
    EXPECT_FALSE(heartbeat.Reload(options.GetGroup("HB")));
    EXPECT_EQ(log.Take(), "HeartBeatTimer Init(): Open file fail\n");
    EXPECT_FALSE(heartbeat.IsActive());

    // Not enabled: only the timer runs, and its expiries do nothing.
    HeartbeatTimer idle(&loop);
    idle.SetManager(&manager);
    EXPECT_TRUE(idle.Reload(nullptr));
    EXPECT_TRUE(idle.IsActive());
    EXPECT_EQ(idle.m_fd, -1);
}
