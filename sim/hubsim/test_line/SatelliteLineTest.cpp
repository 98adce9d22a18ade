// The satellite line against its arithmetic: each message is due when the line has carried
// it and every message before it, plus the delay, and messages leave in order.
#include "sim/hubsim/SatelliteLine.h"

#include <gtest/gtest.h>

#include <string>

namespace Corvane {
namespace {

struct Send {
    uint64_t at_ms;
    size_t length;
    uint64_t due_ms;  // when it must come out
};

struct Case {
    const char* name;
    uint32_t delay_ms;
    uint64_t rate_bps;
    std::vector<Send> sends;
};

TEST(SatelliteLineTest, MessagesLeaveWhenCarriedAndDelayedInOrder)
{
    const Case cases[] = {
        {"at once", 0, 0, {{5, 100, 5}, {5, 1, 5}}},
        {"delay only", 270, 0, {{0, 1500, 270}, {10, 20, 280}}},
        // 8000 bit/s: one byte a millisecond; the second waits behind the first.
        {"rate", 0, 8000, {{0, 100, 100}, {0, 50, 150}, {400, 10, 410}}},
        {"rate and delay", 270, 8000, {{0, 100, 370}, {50, 100, 470}}},
        // Small frames at a high rate add up: 1000 frames of 125 bytes at 1 Mbit/s = 1 s.
        {"many small", 0, 1000000, std::vector<Send>(1000, Send{0, 125, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SatelliteLine line(c.delay_ms, c.rate_bps);
        std::vector<std::pair<uint64_t, size_t>> out;  // when, length
        uint64_t now = 0;
        size_t next = 0;
        auto sink = [&](const std::vector<uint8_t>& m) { out.emplace_back(now, m.size()); };
        // Step a millisecond at a time, sending what is due to be sent first.
        while (next < c.sends.size() || line.Waiting() > 0) {
            while (next < c.sends.size() && c.sends[next].at_ms == now) {
                std::vector<uint8_t> bytes(c.sends[next].length, uint8_t(next));
                line.Send(now, bytes.data(), bytes.size());
                ++next;
            }
            line.TakeDue(now, sink);
            ASSERT_LT(now, 10000u);
            ++now;
        }
        ASSERT_EQ(c.sends.size(), out.size());
        if (std::string(c.name) == "many small") {
            EXPECT_EQ(1000u, out.back().first);
            EXPECT_EQ(1u, out.front().first);
            continue;
        }
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(c.sends[i].due_ms, out[i].first) << i;
            EXPECT_EQ(c.sends[i].length, out[i].second) << i;
        }
    }
}

TEST(SatelliteLineTest, BacklogAndUntilNextFollowTheQueue)
{
    SatelliteLine line(100, 8000);
    EXPECT_EQ(-1, line.UntilNext(0));
    EXPECT_EQ(0u, line.Backlog(0));
    const uint8_t frame[40] = {};
    line.Send(0, frame, sizeof frame);
    line.Send(0, frame, sizeof frame);
    EXPECT_EQ(80u, line.Backlog(0));
    EXPECT_EQ(30u, line.Backlog(50));
    EXPECT_EQ(140, line.UntilNext(0));
    EXPECT_EQ(0u, line.TakeDue(139, [](const std::vector<uint8_t>&) {}));
    EXPECT_EQ(1u, line.TakeDue(140, [](const std::vector<uint8_t>&) {}));
    EXPECT_EQ(40, line.UntilNext(140));
    EXPECT_EQ(1u, line.TakeDue(180, [](const std::vector<uint8_t>&) {}));
    EXPECT_EQ(0u, line.Backlog(180));
}

}  // namespace
}  // namespace Corvane
