#include "runtime/EventReport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/test/LogCapture.h"

using namespace Corvane;

namespace {

struct Reported {
    int level;
    int code;
    std::string text;
};
std::vector<Reported> g_reported;

void CaptureSink(int level, int code, const char* fmt, va_list args)
{
    char text[2048];
    vsnprintf(text, sizeof text, fmt, args);
    g_reported.push_back({level, code, text});
}

TEST(EventReport, DefaultSinkPrintsTheTextCutTo255WithALineEnd)
{
    LogCapture log;
    const std::string long_text(300, 'x');
    ReportEvent(3, 17, "%s", long_text.c_str());
    ReportEvent(1, 2, "link %s at %d%%", "up", 50);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "print:" + std::string(255, 'x') + "\r\n");
    EXPECT_EQ(log.lines[1], "print:link up at 50%\r\n");
}

TEST(EventReport, InstalledSinkGetsLevelCodeAndArgumentsUntilRemoved)
{
    g_reported.clear();
    ReportEventSink before = SetReportEventSink(CaptureSink);
    EXPECT_EQ(before, PrintReportedEvent);
    EXPECT_EQ(GetReportEventSink(), CaptureSink);
    const std::string long_text(300, 'y');
    ReportEvent(-4, 1234, "%s", long_text.c_str());
    ASSERT_EQ(g_reported.size(), 1u);
    EXPECT_EQ(g_reported[0].level, -4);
    EXPECT_EQ(g_reported[0].code, 1234);
    // The sink receives the whole text: cutting is the sink's business.
    EXPECT_EQ(g_reported[0].text, long_text);

    EXPECT_EQ(SetReportEventSink(nullptr), CaptureSink);
    LogCapture log;
    ReportEvent(0, 0, "after");
    EXPECT_EQ(g_reported.size(), 1u);
    EXPECT_TRUE(log.Has("print:after\r\n")) << log.Text();
}

size_t FormatInto(char* buffer, size_t size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    size_t n = FormatEventText(buffer, size, fmt, args);
    va_end(args);
    return n;
}

TEST(EventReport, FormatEventTextIsAlwaysTerminated)
{
    struct Case {
        size_t size;
        const char* arg;
        std::string expect;
    } cases[] = {
        {1, "abc", ""}, {3, "abc", "ab"}, {4, "abc", "abc"}, {10, "abc", "abc"}, {4, "", ""},
    };
    for (const Case& c : cases) {
        char buffer[16];
        memset(buffer, 'Z', sizeof buffer);
        size_t n = FormatInto(buffer, c.size, "%s", c.arg);
        EXPECT_EQ(std::string(buffer), c.expect) << c.size;
        EXPECT_EQ(n, c.expect.size()) << c.size;
    }
}

}  // namespace
