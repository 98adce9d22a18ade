#include "link/core/SREJHandler.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/core/LinkFrame.h"
#include "link/core/test/LinkFixtures.h"
#include "runtime/test/LogCapture.h"

using namespace Corvane;

namespace {

struct Hole {
    uint32_t start;
    uint32_t n;
    uint8_t tag;
};

// An SREJ frame: address, one record per hole, the terminator record (unless cut off).
std::vector<uint8_t> Srej(const std::vector<Hole>& holes, bool terminator = true)
{
    std::vector<uint8_t> frame = {0x80, 0x01};
    for (const Hole& hole : holes) {
        uint8_t record[5];
        WriteU32BE(record, 0xB0000000u);
        LinkFrame::SetNr(record, static_cast<uint16_t>(hole.start));
        LinkFrame::SetNs(record, static_cast<uint16_t>(hole.n));
        record[4] = hole.tag;
        frame.insert(frame.end(), record, record + 5);
    }
    if (terminator)
        frame.insert(frame.end(), {0x90, 0, 0, 0, 0});
    return frame;
}

class SREJHandlerTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        ASSERT_TRUE(handler.Init(10, 1024, 0x3FFF, 4));
    }
    void TearDown() override
    {
        unacked.ReleaseAll();
        PoolBooksTest::TearDown();
    }
    // Frames first..last (inclusive) waiting for acknowledgement.
    void Send(uint32_t first, uint32_t last)
    {
        for (uint32_t seq = first;; seq = (seq + 1) & 0x3FFF) {
            MssgBuf* buf = NewBuffer("unacked");
            buf->m_ll_ns = seq;
            unacked.Append(buf);
            if (seq == last)
                break;
        }
    }
    bool Process(const std::vector<uint8_t>& frame, uint32_t vs)
    {
        return handler.ProcessV2Srej(frame.data(), static_cast<uint32_t>(frame.size()), vs);
    }
    // The numbers GetNextMssgToRetx hands out until it has none.
    std::vector<uint32_t> Resends(uint32_t vs)
    {
        std::vector<uint32_t> seqs;
        while (MssgBuf* buf = handler.GetNextMssgToRetx(unacked, vs)) {
            seqs.push_back(buf->m_ll_ns);
            if (seqs.size() > 100)
                break;
        }
        return seqs;
    }

    SREJHandler handler;
    MssgQueue unacked{"LL Unacked Queue"};
};

TEST_F(SREJHandlerTest, FrameSizesAndRecordCount)
{
    Send(100, 210);
    const std::vector<uint8_t> two = Srej({{100, 2, 3}, {200, 0, 7}}, false);  // 12 bytes
    ASSERT_EQ(12u, two.size());
    EXPECT_TRUE(Process(two, 211));
    EXPECT_EQ(2u, handler.HoleCount());
    EXPECT_EQ((std::vector<uint32_t>{100, 101, 102, 200}), Resends(211));

    std::vector<uint8_t> one = Srej({{100, 0, 1}}, false);
    one.push_back(0x90);  // 7 bytes: one record and the start of the terminator
    EXPECT_TRUE(Process(one, 211));
    EXPECT_EQ(1u, handler.HoleCount());

    const std::vector<uint8_t> six = {0x80, 0x01, 0xB0, 0x00, 0x00, 0x64};
    for (uint32_t length : {0u, 2u, 3u, 6u}) {
        EXPECT_FALSE(handler.ProcessV2Srej(six.data(), length, 211)) << length;
        EXPECT_STREQ("SREJHandler::ProcessV2Srej, frame size too small", handler.LastError());
    }
    EXPECT_EQ(1u, handler.HoleCount());  // records unchanged

    // More records than the capacity: only the first capacity are read.
    ASSERT_TRUE(handler.Init(2, 1024, 0x3FFF, 4));
    EXPECT_TRUE(Process(Srej({{100, 0, 0}, {110, 0, 0}, {120, 0, 0}}), 211));
    EXPECT_EQ(2u, handler.HoleCount());
    EXPECT_EQ((std::vector<uint32_t>{100, 110}), Resends(211));
}

TEST_F(SREJHandlerTest, RefusedRequests)
{
    Send(100, 130);
    struct Case {
        std::vector<uint8_t> frame;
        const char* error;
    } cases[] = {
        // A hole ending at V(S) names a frame never sent.
        {Srej({{100, 0, 0}, {128, 3, 0}}),
         "SREJHandler::ProcessV2Srej, hole #1 is out of range: Va=100 range_begin=100 Ns=131 "
         "Hole=128-131"},
        // Holes must ascend.
        {Srej({{110, 0, 0}, {105, 0, 0}}),
         "SREJHandler::ProcessV2Srej, hole #1 is out of range: Va=110 range_begin=110 Ns=131 "
         "Hole=105-105"},
        {[] {
             auto f = Srej({{100, 0, 0}, {104, 0, 0}});
             f[7] = 0xA0;
             return f;
         }(),
         "SREJHandler::ProcessV2Srej, hole #1 has invalid header control: 160"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Process(Srej({{100, 1, 0}}), 131));
        EXPECT_FALSE(Process(c.frame, 131));
        EXPECT_STREQ(c.error, handler.LastError());
        EXPECT_EQ(0u, handler.HoleCount());
        EXPECT_EQ(nullptr, handler.GetNextMssgToRetx(unacked, 131));
    }
}

TEST_F(SREJHandlerTest, RepeatedRequestsRestartOnlyOnANewTagOrTheFourthTime)
{
    Send(50, 60);
    const std::vector<uint8_t> request = Srej({{50, 1, 5}, {55, 0, 2}});
    EXPECT_TRUE(Process(request, 61));  // count 1
    EXPECT_EQ((std::vector<uint32_t>{50, 51, 55}), Resends(61));
    EXPECT_TRUE(Process(request, 61));  // 2: the same holes and tags
    EXPECT_TRUE(Resends(61).empty());
    EXPECT_TRUE(Process(Srej({{50, 1, 5}, {55, 0, 3}}), 61));  // 3: hole 1 has a new tag
    EXPECT_EQ((std::vector<uint32_t>{55}), Resends(61));
    EXPECT_TRUE(Process(Srej({{50, 1, 5}, {55, 0, 3}}), 61));  // 4: serve everything again
    EXPECT_EQ((std::vector<uint32_t>{50, 51, 55}), Resends(61));
    EXPECT_TRUE(Process(Srej({{50, 1, 5}, {55, 0, 3}}), 61));  // count restarted: 1
    EXPECT_TRUE(Resends(61).empty());
}

TEST_F(SREJHandlerTest, AcknowledgementsTrimTheHoles)
{
    Send(16380, 10);  // across the wrap
    EXPECT_TRUE(Process(Srej({{16380, 3, 0}, {2, 2, 0}, {8, 0, 0}}), 11));
    EXPECT_EQ(16380u, handler.GetRecord(0).start);
    // The peer has 16380..16382 now: the first hole starts at its new N(R).
    handler.AdvanceVa(16383);
    EXPECT_EQ(3u, handler.HoleCount());
    EXPECT_EQ(16383u, handler.GetRecord(0).start);
    // The whole first hole and the second one lie behind N(R) 6.
    handler.AdvanceVa(6);
    EXPECT_EQ(1u, handler.HoleCount());
    EXPECT_EQ(6u, handler.GetRecord(0).start);
    EXPECT_EQ(8u, handler.GetRecord(0).end);
    handler.AdvanceVa(9);
    EXPECT_EQ(0u, handler.HoleCount());
    EXPECT_EQ(9u, handler.GetRecord(0).start);
}

TEST_F(SREJHandlerTest, AResendWhoseFrameLeftTheQueueSearchesAgain)
{
    Send(10, 14);
    EXPECT_TRUE(Process(Srej({{10, 3, 0}}), 15));
    MssgBuf* first = handler.GetNextMssgToRetx(unacked, 15);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(10u, first->m_ll_ns);
    // The frame the cursor names goes away (as an acknowledgement would take it).
    MssgBuf* eleven = unacked.Newer(first);
    unacked.Remove(eleven);
    MssgBuf::Release(eleven, "test");
    LogCapture log;
    // The search from the hole's start finds 10 again rather than a stale buffer.
    MssgBuf* next = handler.GetNextMssgToRetx(unacked, 15);
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(10u, next->m_ll_ns);
    // A hole whose start is gone runs off the tracks: logged, nothing resent.
    EXPECT_TRUE(Process(Srej({{11, 0, 9}}), 15));
    EXPECT_EQ(nullptr, handler.GetNextMssgToRetx(unacked, 15));
    EXPECT_TRUE(log.HasPart("LL srej handler has run off tracks"));
    EXPECT_EQ(0u, handler.HoleCount());
}

}  // namespace
