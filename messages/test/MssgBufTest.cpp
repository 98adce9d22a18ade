#include "messages/MssgBuf.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <syslog.h>
#include <vector>

#include "config/GlobalParams.h"
#include "runtime/Print.h"
#include "runtime/Syslog.h"
#include "runtime/Writable.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

// Keeps every syslog line instead of sending it.
class CapturedSyslog : public SyslogBackend {
public:
    void Open(const char*, int, int) override {}
    void Write(int priority, const char* fmt, va_list args) override
    {
        char text[512];
        vsnprintf(text, sizeof text, fmt, args);
        lines.push_back(text);
        priorities.push_back(priority);
    }
    void Close() override {}

    std::string All() const
    {
        std::string all;
        for (const std::string& line : lines)
            all += line;
        return all;
    }

    std::vector<std::string> lines;
    std::vector<int> priorities;
};

std::string s_printed;

int CapturePrintLevel(int level, const char* fmt, va_list args)
{
    char text[512];
    vsnprintf(text, sizeof text, fmt, args);
    s_printed += std::to_string(level) + ":" + text;
    return 0;
}

// Every test starts and ends with all buffers free, so the pool's counts tell what the test
// did; syslog and levelled prints are captured.
class MssgBufTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved_syslog = SetSyslogBackend(&m_syslog);
        m_saved_hook = SetPrintLevelHook(CapturePrintLevel);
        s_printed.clear();
        ASSERT_EQ(MssgBuf::TotalCount(), MssgBuf::FreeCount());
    }
    void TearDown() override
    {
        ReleaseHeld();
        SetPrintLevelHook(m_saved_hook);
        SetSyslogBackend(m_saved_syslog);
        EXPECT_EQ(MssgBuf::TotalCount(), MssgBuf::FreeCount());
    }

    MssgBuf* Hold(const char* owner = "test")
    {
        MssgBuf* buf = MssgBuf::Allocate(owner, MssgBuf::kDefaultHeadroom);
        if (buf)
            m_held.push_back(buf);
        return buf;
    }
    // Takes every free buffer, so that the next Allocate finds the free list empty.
    void Drain(const char* owner = "test")
    {
        for (uint32_t n = MssgBuf::FreeCount(); n > 0; --n)
            Hold(owner);
        ASSERT_EQ(0u, MssgBuf::FreeCount());
    }
    void ReleaseHeld()
    {
        for (MssgBuf* buf : m_held)
            MssgBuf::Release(buf, "test");
        m_held.clear();
    }

    CapturedSyslog m_syslog;
    SyslogBackend* m_saved_syslog = nullptr;
    PrintLevelHook m_saved_hook = nullptr;
    std::vector<MssgBuf*> m_held;
};

TEST_F(MssgBufTest, EmptyFreeListGrowsByOneStep)
{
    Drain();
    const uint32_t total = MssgBuf::TotalCount();
    ASSERT_NE(nullptr, Hold());
    EXPECT_EQ(total + 200, MssgBuf::TotalCount());
    EXPECT_EQ(199u, MssgBuf::FreeCount());
    EXPECT_TRUE(m_syslog.lines.empty());
}

TEST_F(MssgBufTest, CrossingTenThousandLogsTheClimb)
{
    // The pool grows in steps of 200 from a multiple of 200; hold buffers up to 9,800.
    ASSERT_EQ(0u, MssgBuf::TotalCount() % 200);
    ASSERT_LE(MssgBuf::TotalCount(), 9800u);
    while (MssgBuf::TotalCount() < 9800)
        ASSERT_NE(nullptr, Hold("climber"));
    Drain("climber");
    m_syslog.lines.clear();

    // 9,800 -> 10,000 logs, followed by the usage report of the buffers held.
    ASSERT_NE(nullptr, Hold("climber"));
    EXPECT_EQ(10000u, MssgBuf::TotalCount());
    char usage[128];
    snprintf(usage, sizeof usage, "%-38s %-30s  9800\n", "climber", "<no queue>");
    ASSERT_EQ(2u, m_syslog.lines.size());
    EXPECT_EQ("sorvik MssgBufs climbing to 10000 from 9800\n", m_syslog.lines[0]);
    EXPECT_EQ(usage, m_syslog.lines[1]);
    EXPECT_EQ(LOG_DAEMON | LOG_ERR, m_syslog.priorities[0]);

    // 10,000 -> 10,200 does not.
    Drain("climber");
    m_syslog.lines.clear();
    ASSERT_NE(nullptr, Hold("climber"));
    EXPECT_EQ(10200u, MssgBuf::TotalCount());
    EXPECT_TRUE(m_syslog.lines.empty());
}

// Syslog lines to standard error, where a death test can see them.
class StderrSyslog : public SyslogBackend {
public:
    void Open(const char*, int, int) override {}
    void Write(int, const char* fmt, va_list args) override { vfprintf(stderr, fmt, args); }
    void Close() override {}
};

TEST_F(MssgBufTest, OutgrowingTheLimitEndsTheProcess)
{
    auto grow_past_limit = [this] {
        static StderrSyslog to_stderr;
        SetSyslogBackend(&to_stderr);
        // With exactly max_mssg_bufs buffers made one more step is allowed ...
        const uint32_t limit = MssgBuf::TotalCount();
        GetGlobalParams().FindSet("GLOBAL")->SetValue("max_mssg_bufs", ParamValue::Integer(limit));
        Drain();
        if (Hold())
            fprintf(stderr, "grown to %u\n", MssgBuf::TotalCount());
        // ... the next empty free list ends the process.
        Drain();
        Hold();
        fprintf(stderr, "still running\n");
    };
    EXPECT_EXIT(grow_past_limit(), testing::ExitedWithCode(255),
                "grown to [0-9]+\n(.*\n)*exiting because of high message buffer usage\n$");
}

TEST_F(MssgBufTest, DoubleReleaseIsLoggedAndIgnored)
{
    MssgBuf* buf = MssgBuf::Allocate("owner-a", 128);
    ASSERT_NE(nullptr, buf);
    MssgBuf::Release(buf, "owner-b");
    const uint32_t free = MssgBuf::FreeCount();

    MssgBuf::Release(buf, "owner-c");
    EXPECT_EQ(free, MssgBuf::FreeCount());
    ASSERT_EQ(1u, m_syslog.lines.size());
    EXPECT_EQ("owner-c Doubly released buffer alloc'd by owner-a and released by owner-b\n",
              m_syslog.lines[0]);

    MssgBuf::Release(nullptr, "owner-d");
    EXPECT_EQ(free, MssgBuf::FreeCount());
    EXPECT_EQ("0:MssgBuf pointer from owner-d is zero.\n", s_printed);
}

TEST_F(MssgBufTest, NullOwnerGetsNoBuffer)
{
    ASSERT_NE(nullptr, Hold());
    EXPECT_EQ(nullptr, MssgBuf::Allocate(nullptr, 128));
    EXPECT_EQ(nullptr, m_held[0]->Clone(nullptr));
    ASSERT_EQ(2u, m_syslog.lines.size());
    EXPECT_EQ("MssgBuf::Allocate: NULL cannot request message BUFS!\n", m_syslog.lines[0]);
    EXPECT_EQ("MssgBuf::Clone: NULL cannot request message BUFS!\n", m_syslog.lines[1]);
}

TEST_F(MssgBufTest, ReusesTheLongestFreeAndResetsAttributesOnly)
{
    if (MssgBuf::FreeCount() == 0)
        MssgBuf::grow(MssgBuf::kGrowStep);
    MssgBuf* buf = MssgBuf::Allocate("first", 64);
    ASSERT_NE(nullptr, buf);
    EXPECT_EQ(64u, buf->m_offset);
    for (uint32_t i = 0; i < MssgBuf::kDataSize; ++i)
        buf->m_data[i] = static_cast<uint8_t>(i * 7);
    buf->m_length = 100;
    buf->m_flags = 0xffffffff;
    buf->m_key = 188;
    buf->m_vlan = 7;
    buf->m_sub_key = 3;
    buf->m_vrid = 9;
    buf->m_next_hop_mac[0] = 0xaa;
    buf->m_dist_key = 0x1234;
    buf->m_carrier_id = 5;
    buf->m_ll_ns = 6;
    buf->m_mesh_peer = 8;
    buf->m_next_hop = 0x0a000001;
    buf->m_next_hop_ref = &buf->m_next_hop;
    buf->m_stats[3] = 11;
    MssgBuf::Release(buf, "first-releaser");
    EXPECT_EQ(1u, buf->m_in_pool);
    EXPECT_STREQ("first-releaser", buf->m_released_by);

    // Released buffers go to the front, Allocate takes from the back: every other free
    // buffer comes out before this one does.
    for (uint32_t others = MssgBuf::FreeCount() - 1; others > 0; --others)
        ASSERT_NE(buf, Hold());
    MssgBuf* again = Hold("second");
    ASSERT_EQ(buf, again);

    EXPECT_EQ(0u, again->m_in_pool);
    EXPECT_STREQ("second", again->m_allocated_by);
    EXPECT_EQ(nullptr, again->m_released_by);
    EXPECT_EQ(nullptr, again->m_queue);
    EXPECT_EQ(0u, again->m_length);
    EXPECT_EQ(128u, again->m_offset);
    EXPECT_EQ(0u, again->m_flags);
    EXPECT_EQ(0u, again->m_key);
    EXPECT_EQ(1, again->m_vlan);
    EXPECT_EQ(0, again->m_sub_key);
    EXPECT_EQ(0, again->m_vrid);
    EXPECT_EQ(0, again->m_next_hop_mac[0]);
    EXPECT_EQ(0u, again->m_dist_key);
    EXPECT_EQ(0, again->m_carrier_id);
    EXPECT_EQ(0u, again->m_ll_ns);
    EXPECT_EQ(0u, again->m_mesh_peer);
    EXPECT_EQ(0u, again->m_next_hop);
    EXPECT_EQ(nullptr, again->m_next_hop_ref);
    for (uint32_t word : again->m_stats)
        EXPECT_EQ(0u, word);
    // The data bytes are left as they were.
    for (uint32_t i = 0; i < MssgBuf::kDataSize; ++i)
        ASSERT_EQ(static_cast<uint8_t>(i * 7), again->m_data[i]) << i;
}

TEST_F(MssgBufTest, HeadersTrailersAndAppendStayInBounds)
{
    MssgBuf* buf = Hold();
    ASSERT_NE(nullptr, buf);

    buf->m_offset = 4;
    buf->m_length = 10;
    EXPECT_EQ(buf->m_data, buf->InsertHeader(4));
    EXPECT_EQ(0u, buf->m_offset);
    EXPECT_EQ(14u, buf->m_length);
    buf->m_offset = 3;
    EXPECT_EQ(nullptr, buf->InsertHeader(4));
    EXPECT_EQ(3u, buf->m_offset);
    EXPECT_EQ(14u, buf->m_length);

    EXPECT_FALSE(buf->RemoveHeader(15));
    EXPECT_TRUE(buf->RemoveHeader(14));
    EXPECT_EQ(17u, buf->m_offset);
    EXPECT_EQ(0u, buf->m_length);

    // AddTrailer may fill the area to its last byte.
    buf->m_offset = 128;
    buf->m_length = 1600;
    EXPECT_EQ(nullptr, buf->AddTrailer(29));
    EXPECT_EQ(buf->m_data + 1728, buf->AddTrailer(28));
    EXPECT_EQ(1628u, buf->m_length);
    EXPECT_EQ(0u, buf->Tailroom());

    // AppendFrom stops one byte short of it, and needs the bytes in the source.
    MssgBuf* src = Hold();
    ASSERT_NE(nullptr, src);
    for (uint32_t i = 0; i < 40; ++i)
        src->m_data[128 + i] = static_cast<uint8_t>(i + 1);
    src->m_length = 40;
    buf->m_length = 1600;
    EXPECT_FALSE(buf->AppendFrom(src, 28));  // would end at 1756
    EXPECT_EQ(1600u, buf->m_length);
    EXPECT_EQ(40u, src->m_length);
    EXPECT_TRUE(buf->AppendFrom(src, 27));  // ends at 1755
    EXPECT_EQ(1627u, buf->m_length);
    EXPECT_EQ(155u, src->m_offset);
    EXPECT_EQ(13u, src->m_length);
    EXPECT_EQ(1, buf->m_data[1728]);
    EXPECT_EQ(27, buf->m_data[1754]);
    buf->m_length = 0;
    EXPECT_FALSE(buf->AppendFrom(src, 14));  // the source holds 13
    EXPECT_TRUE(buf->AppendFrom(src, 13));
    EXPECT_EQ(28, buf->m_data[128]);
    EXPECT_EQ(0u, src->m_length);
}

TEST_F(MssgBufTest, DataMovesOnlyDown)
{
    MssgBuf* buf = Hold();
    ASSERT_NE(nullptr, buf);
    buf->m_offset = 300;
    buf->m_length = 200;
    for (uint32_t i = 0; i < 200; ++i)
        buf->m_data[300 + i] = static_cast<uint8_t>(i);

    buf->SetDataOffset(400);  // up: nothing
    EXPECT_EQ(300u, buf->m_offset);
    buf->SetDataOffset(250);  // down, overlapping
    EXPECT_EQ(250u, buf->m_offset);
    EXPECT_EQ(200u, buf->m_length);
    for (uint32_t i = 0; i < 200; ++i)
        ASSERT_EQ(i, buf->m_data[250 + i]);

    buf->ResetHeadroom();
    EXPECT_EQ(128u, buf->m_offset);
    EXPECT_EQ(199, buf->m_data[327]);
    buf->m_offset = 100;
    buf->ResetHeadroom();  // already below the standard headroom
    EXPECT_EQ(100u, buf->m_offset);
}

TEST_F(MssgBufTest, CloneAndCopyAttributes)
{
    MssgBuf* src = Hold("source");
    ASSERT_NE(nullptr, src);
    src->m_offset = 200;
    src->m_length = 60;
    for (uint32_t i = 0; i < 60; ++i)
        src->m_data[200 + i] = static_cast<uint8_t>(0x80 + i);
    src->m_flags = MssgBuf::kFlagUnreliable | MssgBuf::kFlagCountStats;
    src->m_vlan = 12;
    src->m_key = 188;
    src->m_sub_key = 4;
    src->m_vrid = 77;
    const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    memcpy(src->m_next_hop_mac, mac, 6);
    src->m_dist_key = 0x4321;
    src->m_carrier_id = -3;
    src->m_ll_ns = 99;
    src->m_mesh_peer = 0x7fff;
    src->m_next_hop = 0xc0a80101;
    src->m_next_hop_ref = &src->m_next_hop;
    for (int i = 0; i < MssgBuf::kStatsWords; ++i)
        src->m_stats[i] = static_cast<uint32_t>(i + 1);

    MssgBuf* clone = src->Clone("cloner");
    ASSERT_NE(nullptr, clone);
    m_held.push_back(clone);
    EXPECT_STREQ("cloner", clone->m_allocated_by);
    EXPECT_EQ(200u, clone->m_offset);
    EXPECT_EQ(60u, clone->m_length);
    EXPECT_EQ(0, memcmp(src->m_data + 200, clone->m_data + 200, 60));
    EXPECT_EQ(src->m_flags, clone->m_flags);
    EXPECT_EQ(12, clone->m_vlan);
    EXPECT_EQ(188u, clone->m_key);
    EXPECT_EQ(4, clone->m_sub_key);
    EXPECT_EQ(77, clone->m_vrid);
    EXPECT_EQ(0, memcmp(mac, clone->m_next_hop_mac, 6));
    EXPECT_EQ(0x4321u, clone->m_dist_key);
    EXPECT_EQ(-3, clone->m_carrier_id);
    EXPECT_EQ(0u, clone->m_ll_ns);
    EXPECT_EQ(0x7fffu, clone->m_mesh_peer);
    EXPECT_EQ(0xc0a80101u, clone->m_next_hop);
    EXPECT_EQ(&clone->m_next_hop, clone->m_next_hop_ref);  // its own, not the source's
    EXPECT_EQ(0, memcmp(src->m_stats, clone->m_stats, sizeof src->m_stats));

    // A length that runs past the buffer's end is copied up to the end, and no further.
    src->m_length = MssgBuf::kDataSize;
    memset(src->m_data + 200, 0xA5, MssgBuf::kDataSize - 200);
    MssgBuf* full = src->Clone("cloner");
    ASSERT_NE(nullptr, full);
    m_held.push_back(full);
    EXPECT_EQ(MssgBuf::kDataSize, full->m_length);
    EXPECT_EQ(0, memcmp(src->m_data + 200, full->m_data + 200, MssgBuf::kDataSize - 200));
    src->m_length = 60;

    // CopyAttributes: statistics, data, length and offset stay the destination's; a
    // reference that is not into the source is copied as it is.
    MssgBuf* dst = Hold("destination");
    ASSERT_NE(nullptr, dst);
    dst->m_offset = 140;
    dst->m_length = 5;
    dst->m_data[140] = 0x55;
    dst->m_stats[0] = 1000;
    static int router;
    src->m_next_hop_ref = &router;
    MssgBuf::CopyAttributes(dst, src);
    EXPECT_EQ(140u, dst->m_offset);
    EXPECT_EQ(5u, dst->m_length);
    EXPECT_EQ(0x55, dst->m_data[140]);
    EXPECT_EQ(1000u, dst->m_stats[0]);
    EXPECT_EQ(0u, dst->m_stats[1]);
    EXPECT_EQ(src->m_flags, dst->m_flags);
    EXPECT_EQ(77, dst->m_vrid);
    EXPECT_EQ(0x4321u, dst->m_dist_key);
    EXPECT_EQ(-3, dst->m_carrier_id);
    EXPECT_EQ(0u, dst->m_ll_ns);
    EXPECT_EQ(&router, dst->m_next_hop_ref);

    MssgBuf::AddStatsTags(dst, src);
    EXPECT_EQ(1001u, dst->m_stats[0]);
    EXPECT_EQ(10u, dst->m_stats[9]);
}

TEST_F(MssgBufTest, CheckIpTotalLength)
{
    MssgBuf* buf = Hold();
    ASSERT_NE(nullptr, buf);
    buf->m_length = 4 + 40;
    uint8_t* ip = buf->Data() + 4;
    struct Case {
        uint16_t total;
        bool ok;
    } cases[] = {{20, true}, {40, true}, {41, false}, {0xffff, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        ip[2] = static_cast<uint8_t>(c.total >> 8);
        ip[3] = static_cast<uint8_t>(c.total);
        EXPECT_EQ(c.ok, buf->CheckIpTotalLength(ip));
    }
    EXPECT_EQ("0:ip_header total length large than packet length, the  total length is: 41, "
              "the ip length is: 40\n"
              "0:ip_header total length large than packet length, the  total length is: 65535, "
              "the ip length is: 40\n",
              s_printed);
    EXPECT_FALSE(buf->CheckIpTotalLength(nullptr));

    // Shorter than the link prefix: no length is small enough.
    buf->m_length = 3;
    ip[2] = 0;
    ip[3] = 20;
    EXPECT_FALSE(buf->CheckIpTotalLength(ip));
}

TEST_F(MssgBufTest, QueueIsFirstInFirstOut)
{
    MssgBuf* a = Hold();
    MssgBuf* b = Hold();
    MssgBuf* c = Hold();
    MssgBuf* d = Hold();
    ASSERT_TRUE(a && b && c && d);
    {
        MssgQueue queue("TestQueue");
        EXPECT_EQ(nullptr, queue.Take());
        EXPECT_TRUE(queue.Append(a));
        EXPECT_TRUE(queue.Append(b));
        EXPECT_TRUE(queue.Append(c));
        EXPECT_TRUE(queue.Prepend(d));  // taken next
        EXPECT_EQ(4u, queue.Count());
        EXPECT_EQ(c, queue.Newest());
        EXPECT_EQ(d, queue.Oldest());
        EXPECT_EQ(&queue, a->m_queue);

        // A buffer is on one queue at most.
        MssgQueue other("Other");
        EXPECT_FALSE(other.Append(a));
        EXPECT_FALSE(queue.Append(a));
        EXPECT_FALSE(queue.Append(nullptr));
        EXPECT_EQ(4u, queue.Count());

        std::vector<MssgBuf*> order;
        for (MssgBuf* buf = queue.Oldest(); buf; buf = queue.Newer(buf))
            order.push_back(buf);
        EXPECT_EQ((std::vector<MssgBuf*>{d, a, b, c}), order);
        order.clear();
        for (MssgBuf* buf = queue.Newest(); buf; buf = queue.Older(buf))
            order.push_back(buf);
        EXPECT_EQ((std::vector<MssgBuf*>{c, b, a, d}), order);

        EXPECT_FALSE(other.Remove(b));
        EXPECT_TRUE(queue.Remove(b));  // from the middle
        EXPECT_EQ(nullptr, b->m_queue);
        EXPECT_TRUE(queue.Remove(c));  // the head
        EXPECT_EQ(a, queue.Newest());
        EXPECT_EQ(d, queue.Take());
        EXPECT_EQ(a, queue.Take());
        EXPECT_EQ(nullptr, queue.Take());
        EXPECT_TRUE(queue.IsEmpty());

        // A queue that dies takes its buffers off without releasing them.
        EXPECT_TRUE(queue.Append(a));
        EXPECT_TRUE(other.Append(b));
    }
    EXPECT_EQ(nullptr, a->m_queue);
    EXPECT_EQ(nullptr, b->m_queue);
    EXPECT_EQ(0u, a->m_in_pool);
}

TEST_F(MssgBufTest, InsertAfterPlacesBehindTheMember)
{
    MssgBuf* a = Hold();
    MssgBuf* b = Hold();
    MssgBuf* c = Hold();
    MssgBuf* d = Hold();
    MssgBuf* e = Hold();
    ASSERT_TRUE(a && b && c && d && e);
    MssgQueue queue("InsertQueue");
    MssgQueue other("Other");
    auto order = [&queue] {
        std::vector<MssgBuf*> forward;
        for (MssgBuf* buf = queue.Oldest(); buf; buf = queue.Newer(buf))
            forward.push_back(buf);
        std::vector<MssgBuf*> backward;
        for (MssgBuf* buf = queue.Newest(); buf; buf = queue.Older(buf))
            backward.insert(backward.begin(), buf);
        EXPECT_EQ(forward, backward);
        EXPECT_EQ(queue.Count(), forward.size());
        return forward;
    };

    EXPECT_FALSE(queue.InsertAfter(a, b));  // a is on no queue
    ASSERT_TRUE(queue.Append(a));
    EXPECT_TRUE(queue.InsertAfter(a, b));  // after the only one: the new head
    EXPECT_EQ(b, queue.Newest());
    EXPECT_TRUE(queue.InsertAfter(a, c));  // in the middle
    EXPECT_EQ((std::vector<MssgBuf*>{a, c, b}), order());
    EXPECT_TRUE(queue.InsertAfter(b, d));  // after the newest
    EXPECT_EQ(d, queue.Newest());
    EXPECT_EQ((std::vector<MssgBuf*>{a, c, b, d}), order());

    EXPECT_FALSE(queue.InsertAfter(a, d));  // already queued
    EXPECT_FALSE(queue.InsertAfter(a, nullptr));
    ASSERT_TRUE(other.Append(e));
    EXPECT_FALSE(queue.InsertAfter(e, Hold()));  // the member is on another queue
    EXPECT_EQ(&other, e->m_queue);
    EXPECT_EQ(a, queue.Take());
    EXPECT_EQ(c, queue.Take());
    EXPECT_EQ(b, queue.Take());
    EXPECT_EQ(d, queue.Take());
    EXPECT_TRUE(queue.IsEmpty());
}

TEST_F(MssgBufTest, ReleasingTakesBuffersOffTheirQueue)
{
    MssgQueue queue("ReleaseQueue");
    for (int i = 0; i < 3; ++i) {
        MssgBuf* buf = MssgBuf::Allocate("queued", 128);
        ASSERT_NE(nullptr, buf);
        queue.Append(buf);
    }
    const uint32_t free = MssgBuf::FreeCount();
    MssgBuf* middle = queue.Older(queue.Newest());
    MssgBuf::Release(middle, "early");
    EXPECT_EQ(2u, queue.Count());
    EXPECT_EQ(free + 1, MssgBuf::FreeCount());

    MssgBuf* last = queue.Newest();
    queue.ReleaseAll();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(free + 3, MssgBuf::FreeCount());
    EXPECT_STREQ("ReleaseQueue", last->m_released_by);
    EXPECT_TRUE(m_syslog.lines.empty());
}

TEST_F(MssgBufTest, TrackingListsWhatIsStillAllocated)
{
    TextSink off;
    MssgBuf::DebugList(off);
    EXPECT_EQ("MssgBuf debug has not been turned on\r\n", off.text);

    MssgBuf* before = Hold("untracked");
    MssgBuf::SetDebug(true);
    MssgBuf* a = Hold("tracked-a");
    MssgBuf* b = MssgBuf::Allocate("tracked-b", 128);
    MssgBuf* c = Hold("tracked-c");
    ASSERT_TRUE(before && a && b && c);
    MssgBuf::Release(b, "test");
    MssgBuf::Release(before, "test");  // never tracked: nothing to remove
    m_held.erase(m_held.begin());

    TextSink on;
    MssgBuf::DebugList(on);
    char expected[256];
    snprintf(expected, sizeof expected,
             "MssgBuf<%" PRIuPTR "> allocated by <tracked-a>\n"
             "MssgBuf<%" PRIuPTR "> allocated by <tracked-c>\n",
             reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(c));
    EXPECT_EQ(expected, on.text);

    // A new tracking period starts empty; a buffer tracked only before it is released
    // without touching the new list.
    MssgBuf* e = MssgBuf::Allocate("tracked-e", 128);
    MssgBuf::SetDebug(true);
    MssgBuf* d = MssgBuf::Allocate("tracked-d", 128);
    ASSERT_TRUE(d && e);
    MssgBuf::Release(e, "test");
    TextSink again;
    MssgBuf::DebugList(again);
    snprintf(expected, sizeof expected, "MssgBuf<%" PRIuPTR "> allocated by <tracked-d>\n",
             reinterpret_cast<uintptr_t>(d));
    EXPECT_EQ(expected, again.text);
    MssgBuf::Release(d, "test");
    TextSink empty;
    MssgBuf::DebugList(empty);
    EXPECT_EQ("", empty.text);

    MssgBuf::SetDebug(false);
    EXPECT_FALSE(MssgBuf::IsDebugOn());
}

TEST_F(MssgBufTest, UsageReportCountsPerOwnerAndQueue)
{
    MssgQueue queue("Q1");
    MssgQueue unnamed;
    queue.Append(Hold("alpha"));
    queue.Append(Hold("alpha"));
    Hold("alpha");
    unnamed.Append(Hold("beta"));
    MssgBuf* nameless = Hold("gamma");
    ASSERT_NE(nullptr, nameless);
    nameless->m_allocated_by = nullptr;

    TextSink report;
    MssgBuf::ReportUsage(report);
    char expected[512];
    snprintf(expected, sizeof expected,
             "%-38s %-30s  1\n%-38s %-30s  1\n%-38s %-30s  2\n%-38s %-30s  1\n", "<NULL ALLOCATOR>",
             "<no queue>", "alpha", "<no queue>", "alpha", "Q1", "beta", "");
    EXPECT_EQ(expected, report.text);
    nameless->m_allocated_by = "gamma";
}

TEST_F(MssgBufTest, HandlesNameAllocatedBuffersOnly)
{
    // Enough buffers to span more than one block.
    Drain();
    for (int i = 0; i < 250; ++i)
        ASSERT_NE(nullptr, Hold());
    for (MssgBuf* buf : m_held)
        ASSERT_EQ(buf, MssgBuf::FromHandle(buf->Handle()));
    EXPECT_EQ(nullptr, MssgBuf::FromHandle(MssgBuf::TotalCount()));
    EXPECT_EQ(nullptr, MssgBuf::FromHandle(0xffffffff));

    MssgBuf* freed = m_held.back();
    m_held.pop_back();
    MssgBuf::Release(freed, "test");
    EXPECT_EQ(nullptr, MssgBuf::FromHandle(freed->Handle()));
}

}  // namespace
