#include "runtime/HexDump.h"

#include <gtest/gtest.h>
#include <cstdarg>
#include <string>
#include <vector>

#include "runtime/Print.h"
#include "runtime/Writable.h"

using namespace Corvane;

namespace {

// Keeps each line with the level it was put at.
class LineSink : public Writable {
public:
    int write(const char* data, int len) override
    {
        lines.emplace_back(data, len);
        levels.push_back(-1);
        return len;
    }
    int PutsLevel(int level, const char* text) override
    {
        lines.emplace_back(text);
        levels.push_back(level);
        return 0;
    }
    std::vector<std::string> lines;
    std::vector<int> levels;
};

std::vector<std::string> Dump(const std::string& bytes, int level = 2)
{
    LineSink sink;
    HexDump(level, &sink, bytes.data(), bytes.size());
    for (int l : sink.levels)
        EXPECT_EQ(l, level);
    return sink.lines;
}

std::string g_trace;
int g_trace_level = -1;

int CaptureLevel(int level, const char* fmt, va_list args)
{
    char buf[256];
    vsnprintf(buf, sizeof buf, fmt, args);
    g_trace += buf;
    g_trace_level = level;
    return 0;
}

}  // namespace

TEST(HexDump, ShortLineIsPaddedToTheTextColumn)
{
    auto lines = Dump(std::string("ABC\0\xff", 5));
    ASSERT_EQ(lines.size(), 1u);
    // 11 absent positions of three blanks and two separators of two blanks after "FF ".
    EXPECT_EQ(lines[0], "0000: 41 42 43 00 - FF " + std::string(11 * 3 + 2 * 2, ' ') + "[ABC..]\n");
    EXPECT_EQ(lines[0].find('['), 60u);
}

TEST(HexDump, FullLinesAndSeparators)
{
    std::string bytes;
    for (int i = 0; i < 20; ++i)
        bytes += static_cast<char>(0x30 + i);
    auto lines = Dump(bytes);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "0000: 30 31 32 33 - 34 35 36 37 - 38 39 3A 3B - 3C 3D 3E 3F [0123456789:;<=>?]\n");
    EXPECT_EQ(lines[1], "0010: 40 41 42 43                                           [@ABC]\n");
    EXPECT_EQ(lines[1].find('['), 60u);
}

TEST(HexDump, SeparatorOnlyWhileMoreDataFollows)
{
    auto eight = Dump(std::string(8, 'x'));
    ASSERT_EQ(eight.size(), 1u);
    EXPECT_EQ(eight[0].substr(0, 36), "0000: 78 78 78 78 - 78 78 78 78     ");
    auto sixteen = Dump(std::string(16, 'x'));
    ASSERT_EQ(sixteen.size(), 1u);
    EXPECT_EQ(sixteen[0].substr(46), "- 78 78 78 78 [xxxxxxxxxxxxxxxx]\n");  // none after the last
}

TEST(HexDump, PrintableRangeIs32To127)
{
    auto lines = Dump(std::string("\x1f\x20\x7e\x7f\x80", 5));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(60), std::string("[. ~\x7f.]\n"));
}

TEST(HexDump, NothingForNoData)
{
    EXPECT_TRUE(Dump("").empty());
    HexDump(0, nullptr, "abc", 3);  // no sink: nothing happens
}

TEST(HexDump, ToWritableAndToTraceAtLevelZero)
{
    LineSink sink;
    HexDumpTo(&sink, "hi", 2);
    ASSERT_EQ(sink.levels.size(), 1u);
    EXPECT_EQ(sink.levels[0], 0);

    PrintLevelHook old = SetPrintLevelHook(CaptureLevel);
    g_trace.clear();
    HexDumpToTrace("hi", 2);
    SetPrintLevelHook(old);
    EXPECT_EQ(g_trace_level, 0);
    EXPECT_EQ(g_trace, sink.lines[0]);
}
