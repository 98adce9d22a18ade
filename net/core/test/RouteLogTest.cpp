// The route log's bound: 10000 records, of which "Config" ones are never evicted.
#include "net/core/RouteLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/test/TextSink.h"

using namespace Corvane;
using namespace Corvane::Router;

namespace {

Log::Instance* Record(uint8_t reason, uint32_t id)
{
    auto* r = new Log::Instance;
    r->m_reason = reason;
    r->m_time = id;  // tells the records apart
    return r;
}

// The ids of the records of a reason, in order.
std::vector<uint32_t> Ids(const Log::History& history, uint8_t reason)
{
    std::vector<uint32_t> ids;
    for (const Log::Instance* r : history.Records())
        if (r->m_reason == reason)
            ids.push_back(r->m_time);
    return ids;
}

TEST(RouteLog, FullHistoryEvictsTheOldestRecordThatIsNotConfig)
{
    Log::History history;
    const int n = Log::History::kMaxRecords;
    // Config and RIP records alternate: ids 0..n-1, Config at even ids.
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(history.Add(Record(i % 2 ? Log::kRip : Log::kConfig, i)));
    ASSERT_EQ(history.Count(), n);

    // Each new record (of any reason) evicts the oldest RIP record.
    ASSERT_TRUE(history.Add(Record(Log::kTimeout, n)));
    ASSERT_TRUE(history.Add(Record(Log::kConfig, n + 1)));
    EXPECT_EQ(history.Count(), n);
    std::vector<uint32_t> rip = Ids(history, Log::kRip);
    ASSERT_EQ(rip.size(), static_cast<size_t>(n / 2 - 2));
    EXPECT_EQ(rip.front(), 5u);

    // Once the RIP records are gone the Timeout record goes, then the history holds only
    // Config records and drops whatever comes.
    for (int i = 0; i < n / 2 - 2; ++i)
        ASSERT_TRUE(history.Add(Record(Log::kConfig, n + 2 + i)));
    EXPECT_TRUE(Ids(history, Log::kRip).empty());
    EXPECT_EQ(Ids(history, Log::kTimeout), std::vector<uint32_t>{static_cast<uint32_t>(n)});
    ASSERT_TRUE(history.Add(Record(Log::kConfig, 2 * n)));
    EXPECT_TRUE(Ids(history, Log::kTimeout).empty());
    EXPECT_FALSE(history.Add(Record(Log::kRip, 2 * n + 1)));
    EXPECT_FALSE(history.Add(Record(Log::kConfig, 2 * n + 2)));
    EXPECT_EQ(history.Count(), n);

    // Every Config record ever added is still there, in order.
    std::vector<uint32_t> config = Ids(history, Log::kConfig);
    ASSERT_EQ(config.size(), static_cast<size_t>(n));
    EXPECT_EQ(config.front(), 0u);
    EXPECT_EQ(config.back(), static_cast<uint32_t>(2 * n));

    // Cleared, it starts over: full again, a new record evicts the oldest RIP record.
    history.Clear();
    EXPECT_EQ(history.Count(), 0);
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(history.Add(Record(i < 3 ? Log::kConfig : Log::kRip, i)));
    ASSERT_TRUE(history.Add(Record(Log::kTimeout, n)));
    EXPECT_EQ(history.Count(), n);
    EXPECT_EQ(Ids(history, Log::kConfig), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(Ids(history, Log::kRip).front(), 4u);
}

TEST(RouteLog, RecordsShowTheirTimeOfDay)
{
    struct Case {
        uint32_t ms;
        const char* shown;
    } cases[] = {
        {3600000, "[01:00:00:000] "},
        {3599999, "[00:59:59:999] "},
        {86400000 + 2 * 3600000 + 61001, "[02:01:01:001] "},
    };
    for (const Case& c : cases) {
        Log::Instance record;
        record.m_time = c.ms;
        TextSink out;
        record.Print(&out);
        EXPECT_EQ(out.Take().substr(0, 15), c.shown) << c.ms;
    }
}

TEST(RouteLog, ReasonTexts)
{
    EXPECT_STREQ(Log::ReasonText(1), "Config");
    EXPECT_STREQ(Log::ReasonText(2), "RIP");
    EXPECT_STREQ(Log::ReasonText(3), "Timeout");
    EXPECT_STREQ(Log::ReasonText(0), "Unknown Reason");
    EXPECT_STREQ(Log::ReasonText(4), "Unknown Reason");
}

}  // namespace
