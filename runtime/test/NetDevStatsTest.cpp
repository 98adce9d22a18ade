#include "runtime/NetDevStats.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/test/TempDir.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

const char kHeader[] =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n";

const char kEth0[] = "eth0\tRX Bytes: 1 Packets: 2 Errors: 3 Drops: 4\n"
                     "\tRX FIFO: 5 Frame: 6 Compressed: 7 Multicast: 8\n"
                     "\n"
                     "\tTX Bytes: 9 Packets: 10 Errors: 11 Drops: 12\n"
                     "\tTX FIFO: 13 Collisions: 14 Carrier: 15 Compressed: 16\n"
                     "\n";

TEST(NetDevStatsTest, PrintsEveryCompleteInterface)
{
    TempDir dir;
    std::string path =
        dir.Write("dev", std::string(kHeader) +
                             "  eth0:1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
                             "  tun9: 1 2 3\n"  // too few counters: skipped
                             "    lo: 4294967296 0 0 0 0 0 0 0 4294967296 0 0 0 0 0 0 0\n");
    TextSink sink;
    EXPECT_TRUE(PrintNetDevStatsFrom(path.c_str(), sink));
    EXPECT_EQ(sink.text, std::string(kEth0) +
                             "lo\tRX Bytes: 4294967296 Packets: 0 Errors: 0 Drops: 0\n"
                             "\tRX FIFO: 0 Frame: 0 Compressed: 0 Multicast: 0\n"
                             "\n"
                             "\tTX Bytes: 4294967296 Packets: 0 Errors: 0 Drops: 0\n"
                             "\tTX FIFO: 0 Collisions: 0 Carrier: 0 Compressed: 0\n"
                             "\n");
}

TEST(NetDevStatsTest, MalformedLinesEndTheListing)
{
    struct Case {
        const char* bad_line;
    } cases[] = {{"garbage without a colon\n"}, {"   : 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"}};
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = dir.Write(
            "dev", std::string(kHeader) + "eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n" +
                       c.bad_line + "eth1: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n");
        TextSink sink;
        EXPECT_FALSE(PrintNetDevStatsFrom(path.c_str(), sink)) << c.bad_line;
        EXPECT_EQ(sink.text, kEth0) << c.bad_line;
    }
    TextSink sink;
    EXPECT_FALSE(PrintNetDevStatsFrom("/nonexistent/dev", sink));
}

TEST(NetDevStatsTest, ReadsTheHostKernelsTable)
{
    TextSink sink;
    EXPECT_TRUE(PrintNetDevStats(sink));
    EXPECT_NE(sink.text.find("lo\tRX Bytes: "), std::string::npos);
}

}  // namespace
