// The SCPC return carrier of the hub simulator: its rate from the scenario's waveform, and the
// remote's writes handed on, and its queue drained, only as the carrier sends them.
#include "sim/hubsim/HubScpcCarrier.h"

#include <gtest/gtest.h>

namespace Corvane {
namespace {

struct Forwarded : HubSimHandler {
    void OnFrameFromRemote(const RemoteFrame& frame) override { frames.push_back(frame); }
    std::vector<RemoteFrame> frames;
};

TEST(HubScpcCarrierTest, RateIsSymbolRateTimesBitsPerSymbolTimesCodeRate)
{
    struct Case {
        uint32_t symbol_rate, modulation, fec;
        uint64_t bps;
    };
    const Case cases[] = {
        {1000000, 1, 2, 1000000},   // QPSK 1/2: the SCPC hub's defaults
        {1000000, 0, 1, 333333},    // BPSK 1/3
        {1500000, 2, 8, 3937500},   // 8PSK 7/8
        {640000, 2, 3, 1280000},    // 8PSK 2/3
        {1000000, 1, 4, 1500000},   // QPSK 3/4
        {1000000, 0, 5, 800000},    // BPSK 4/5
        {1200000, 1, 6, 2000000},   // QPSK 5/6
        {700000, 0, 7, 600000},     // BPSK 6/7
    };
    for (const Case& c : cases) {
        ScpcHubScenario s;
        s.symbol_rate = c.symbol_rate;
        s.modulation = c.modulation;
        s.fec = c.fec;
        EXPECT_EQ(c.bps, HubScpcCarrier::RateBps(s))
            << c.symbol_rate << " " << c.modulation << " " << c.fec;
    }
}

RemoteFrame Write(size_t bytes, uint8_t mark, const std::string& device = "/dev/scpc-tx")
{
    RemoteFrame frame;
    frame.device = device;
    frame.bytes.assign(bytes, mark);
    return frame;
}

// 160,000 bit/s: 20 bytes a millisecond, so a write of 10 + 200 bytes takes 10 ms.
TEST(HubScpcCarrierTest, WritesGoOnAsTheCarrierSendsThemAndTheQueueDrainsWhenItIsIdle)
{
    ScpcHubScenario s;
    s.symbol_rate = 160000;
    s.modulation = 1;
    s.fec = 2;
    Forwarded next;
    std::vector<std::string> drains;
    uint64_t now = 100;
    HubScpcCarrier carrier(
        &next, [&](const std::string& device) { drains.push_back(device); }, s,
        [&] { return now; });
    EXPECT_EQ(160000u, carrier.Rate());
    EXPECT_EQ(-1, carrier.UntilNext(now));

    carrier.OnFrameFromRemote(Write(210, 1));
    carrier.OnFrameFromRemote(Write(210, 2));
    carrier.OnFrameFromRemote(Write(30, 9, "/dev/fpga-tx"));  // not the carrier's: at once
    ASSERT_EQ(1u, next.frames.size());
    EXPECT_EQ("/dev/fpga-tx", next.frames[0].device);
    EXPECT_EQ(10, carrier.UntilNext(now));

    carrier.Advance(109);
    EXPECT_EQ(1u, next.frames.size());
    carrier.Advance(110);
    ASSERT_EQ(2u, next.frames.size());
    EXPECT_EQ(Write(210, 1).bytes, next.frames[1].bytes);
    EXPECT_EQ("/dev/scpc-tx", next.frames[1].device);
    EXPECT_TRUE(drains.empty());  // the second write is still on the carrier
    EXPECT_EQ(10, carrier.UntilNext(110));

    // A write that comes while the carrier is busy waits for the ones before it.
    now = 115;
    carrier.OnFrameFromRemote(Write(110, 3));  // 5 ms, after the second's 120
    carrier.Advance(119);
    EXPECT_EQ(2u, next.frames.size());
    carrier.Advance(124);
    EXPECT_EQ(3u, next.frames.size());
    EXPECT_TRUE(drains.empty());
    carrier.Advance(125);
    ASSERT_EQ(4u, next.frames.size());
    EXPECT_EQ(Write(110, 3).bytes, next.frames[3].bytes);
    EXPECT_EQ(std::vector<std::string>{"/dev/scpc-tx"}, drains);
    carrier.Advance(200);
    EXPECT_EQ(1u, drains.size());  // one drain for what was queued
    EXPECT_EQ(-1, carrier.UntilNext(200));

    // An idle carrier starts sending when the write comes.
    now = 1000;
    carrier.OnFrameFromRemote(Write(10 + 2000, 4));  // 100 ms
    carrier.Advance(1099);
    EXPECT_EQ(4u, next.frames.size());
    carrier.Advance(1100);
    EXPECT_EQ(5u, next.frames.size());
    EXPECT_EQ(2u, drains.size());
}

}  // namespace
}  // namespace Corvane
