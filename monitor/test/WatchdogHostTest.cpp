#include "monitor/WatchdogHost.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

TEST(WatchdogHostTest, ReadsTheFirstByteOfTheFileThatIsThereNow)
{
    TempDir dir;
    SystemWatchdogHost host;
    std::string path = dir.Write("sorvik.heartbeat", "1");
    char byte = 0;
    int error = -1;
    EXPECT_EQ(host.ReadFirstByte(path.c_str(), &byte, &error), WatchdogHost::ByteResult::Read);
    EXPECT_EQ(byte, '1');

    // Removed and made anew by a restarted program: the new file is read.
    ASSERT_EQ(remove(path.c_str()), 0);
    dir.Write("sorvik.heartbeat", "0");
    EXPECT_EQ(host.ReadFirstByte(path.c_str(), &byte, &error), WatchdogHost::ByteResult::Read);
    EXPECT_EQ(byte, '0');

    dir.Write("sorvik.heartbeat", "");
    errno = EINTR;  // as an interrupted sleep leaves it: an empty file is still no retry
    EXPECT_EQ(host.ReadFirstByte(path.c_str(), &byte, &error),
              WatchdogHost::ByteResult::ReadFailed);
    EXPECT_EQ(error, 0);

    ASSERT_EQ(remove(path.c_str()), 0);
    EXPECT_EQ(host.ReadFirstByte(path.c_str(), &byte, &error),
              WatchdogHost::ByteResult::OpenFailed);
    EXPECT_EQ(error, ENOENT);
}

// The watchdog's pause between checks: a second asked for is slept whole (a lower bound,
// which no load can break).
TEST(WatchdogHostTest, SleepTakesTheSecondsAskedFor)
{
    SystemWatchdogHost host;
    const auto start = std::chrono::steady_clock::now();
    host.Sleep(1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
}

TEST(WatchdogHostTest, ModificationTimeAndCommandStatus)
{
    TempDir dir;
    SystemWatchdogHost host;
    std::string path = dir.Write("hb", "1");
    struct timeval times[2] = {{1600000000, 0}, {1600000123, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
    time_t mtime = 0;
    int error = 0;
    EXPECT_TRUE(host.ModificationTime(path.c_str(), &mtime, &error));
    EXPECT_EQ(mtime, 1600000123);
    EXPECT_TRUE(host.FileExists(path.c_str()));

    EXPECT_FALSE(host.ModificationTime((dir / "none").c_str(), &mtime, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(host.FileExists((dir / "none").c_str()));

    EXPECT_EQ(host.RunCommand("exit 3"), 3 << 8);
    EXPECT_EQ(host.RunCommand("true\n"), 0);
}

}  // namespace
