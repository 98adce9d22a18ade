// The CPU monitor over a stat file the test writes: shares and texts of an interval, the
// load's rounding, intervals without ticks, unreadable files, and the console command.
#include "control/CpuPerf.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "console/test/MemorySession.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TempDir.h"

using namespace Corvane;

namespace {

const char* const kKeys[] = {"user_time", "system_time", "nice_time", "io_wait_time", "idle_time"};

std::string StatText(unsigned long long user, unsigned long long nice, unsigned long long system,
                     unsigned long long idle, unsigned long long iowait)
{
    return "cpu  " + std::to_string(user) + " " + std::to_string(nice) + " " +
           std::to_string(system) + " " + std::to_string(idle) + " " + std::to_string(iowait) +
           " 0 7 0 0 0\ncpu0 1 2 3 4 5 0 0 0 0 0\nintr 12345\n";
}

class CpuStatTest : public ::testing::Test {
protected:
    CpuStatTest() : m_path(m_dir / "stat"), m_stat(m_path.c_str()) {}

    void Write(const std::string& text) { m_dir.Write("stat", text); }
    // The five shares in the order of kKeys.
    std::vector<long> Shares()
    {
        std::vector<long> shares;
        for (const char* key : kKeys)
            shares.push_back(m_stat.GetShare(key));
        return shares;
    }
    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        for (const char* key : kKeys)
            texts.push_back(m_stat.GetShareText(key));
        return texts;
    }

    TempDir m_dir;
    std::string m_path;
    CpuStat m_stat;
};

TEST_F(CpuStatTest, SharesOfTheIntervalInTenthsOfAPercent)
{
    EXPECT_EQ((std::vector<std::string>{" ", " ", " ", " ", " "}), Texts());
    EXPECT_EQ((std::vector<long>{0, 0, 0, 0, 0}), Shares());
    Write(StatText(0, 0, 0, 0, 0));
    EXPECT_EQ(100u, m_stat.GetCpuLoad());  // no ticks yet: shares stay 0, idle 0
    Write(StatText(100, 0, 100, 800, 0));
    EXPECT_EQ(20u, m_stat.GetCpuLoad());
    EXPECT_EQ((std::vector<long>{100, 100, 0, 0, 800}), Shares());
    EXPECT_EQ((std::vector<std::string>{"10.0", "10.0", "0.0", "0.0", "80.0"}), Texts());

    // the same times again: nothing elapsed, the shares and load stay
    EXPECT_EQ(20u, m_stat.GetCpuLoad());
    EXPECT_EQ((std::vector<long>{100, 100, 0, 0, 800}), Shares());

    // every time counts, nice and io-wait in their own places; shares truncate
    Write(StatText(100 + 1, 0 + 2, 100 + 3, 800 + 0, 0 + 4));
    m_stat.ReadStats();
    EXPECT_EQ((std::vector<long>{100, 300, 200, 400, 0}), Shares());
    EXPECT_EQ((std::vector<std::string>{"10.0", "30.0", "20.0", "40.0", "0.0"}), Texts());
    Write(StatText(101 + 1, 2, 103, 800 + 2, 4));  // 1/3 and 2/3
    m_stat.ReadStats();
    EXPECT_EQ((std::vector<long>{333, 0, 0, 0, 666}), Shares());
    EXPECT_EQ((std::vector<std::string>{"33.3", "0.0", "0.0", "0.0", "66.6"}), Texts());
}

TEST_F(CpuStatTest, LoadIsAWholePercentRoundedUp)
{
    Write(StatText(0, 0, 0, 0, 0));
    m_stat.ReadStats();
    struct Case {
        unsigned long long busy, idle;
        uint32_t load;
    } cases[] = {{5, 995, 1}, {0, 1000, 0}, {1000, 0, 100}, {9, 991, 1}, {10, 990, 1}};
    unsigned long long user = 0, idle = 0;
    for (const Case& c : cases) {
        user += c.busy;
        idle += c.idle;
        Write(StatText(user, 0, 0, idle, 0));
        EXPECT_EQ(c.load, m_stat.GetCpuLoad()) << c.busy << "/" << c.idle;
    }
}

TEST_F(CpuStatTest, UnscannedFieldsKeepTheirLastValue)
{
    Write(StatText(10, 10, 10, 10, 10));
    m_stat.ReadStats();
    Write("cpu 20 10\n");  // only user and nice read; the others stay at 10
    m_stat.ReadStats();
    EXPECT_EQ((std::vector<long>{1000, 0, 0, 0, 0}), Shares());
    Write(StatText(20, 10, 10, 30, 10));
    m_stat.ReadStats();
    EXPECT_EQ(1000, m_stat.GetShare("idle_time"));
}

TEST_F(CpuStatTest, UnreadableFileKeepsTheLoadAndSaysSoEachTime)
{
    Write(StatText(0, 0, 0, 0, 0));
    m_stat.ReadStats();
    Write(StatText(300, 0, 0, 700, 0));
    ASSERT_EQ(30u, m_stat.GetCpuLoad());
    unlink(m_path.c_str());
    LogCapture log;
    EXPECT_EQ(30u, m_stat.GetCpuLoad());
    EXPECT_EQ(30u, m_stat.GetCpuLoad());
    EXPECT_EQ(
        (std::vector<std::string>{"0:CpuStat::ReadStats: Could not open the file /proc/stat\n",
                                  "0:CpuStat::ReadStats: Could not open the file /proc/stat\n"}),
        log.lines);
    // a directory opens but cannot be read
    m_stat.SetPath(m_dir.Path().c_str());
    log.lines.clear();
    EXPECT_EQ(30u, m_stat.GetCpuLoad());
    EXPECT_EQ((std::vector<std::string>{"0:CpuStat::ReadStats: Could not read from the file "
                                        "/proc/stat\n"}),
              log.lines);
}

TEST(CpuPerf, StartSamplesTwiceAndTheCommandShowsThePercentSign)
{
    TempDir dir;
    dir.Write("stat", StatText(0, 0, 0, 0, 0));
    CpuPerf monitor;
    std::string path = dir / "stat";
    monitor.GetSampler().SetPath(path.c_str());
    EXPECT_EQ(0u, monitor.GetLoad());
    // the first sample covers the time since boot, the second the (empty) interval after
    dir.Write("stat", StatText(500, 0, 0, 500, 0));
    ASSERT_TRUE(monitor.Start());
    EXPECT_EQ(50u, monitor.GetLoad());
    dir.Write("stat", StatText(700, 0, 0, 1300, 0));
    monitor.OnTimeout(0);
    EXPECT_EQ(20u, monitor.GetLoad());

    Console::MemorySession session;
    char name[] = "cpu";
    char word[] = "now";
    char* bare[] = {name, nullptr};
    char* with_word[] = {name, word, nullptr};
    CpuPerf::Command(&monitor, &session, 1, bare);
    EXPECT_EQ("CPU Load : 20%\n", session.Take());
    CpuPerf::Command(&monitor, &session, 2, with_word);
    EXPECT_EQ("Usage: cpu\n", session.Take());
}

TEST(CpuPerf, TheRealStatFileReads)
{
    CpuStat stat;
    stat.ReadStats();
    long sum = 0;
    for (const char* key : kKeys)
        sum += stat.GetShare(key);
    // the first interval is the time since boot: the shares add up to about 1000
    EXPECT_GE(sum, 995);
    EXPECT_LE(sum, 1000);
}

}  // namespace
