// Receive-only records: the remote's handler and the hub side's announcement.
#include "link/DfoeRxOnly.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/FeaturesControllerRxOnly.h"
#include "link/test/DfoeFixtures.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

// 291 is 0x123, which shows up in frames as the bytes 00 00 01 23.
const uint32_t kDid = 291;

// Builds a whole frame: the six-byte link header with the control address, type 0x06, the DID in
// big-endian at offset 7, then the records unchecked, so that a test can pass broken ones. A good
// record has five bytes: option 0, a 16-bit base and a 16-bit bitmap.
Bytes RxOnlyMessage(uint32_t did, const Bytes& records)
{
    Bytes m = {0xFF, 0xFD, 0x7F, 0xDC, 0x00, 0x00, 0x06, 0, 0, 0, 0};
    StoreBe32(&m[7], did);
    for (uint8_t byte : records)
        m.push_back(byte);
    return m;
}

class DfoeRxOnlyTest : public PoolBooksTest {};

TEST_F(DfoeRxOnlyTest, RecordsReachTheFilter)
{
    using P = std::vector<std::pair<uint32_t, uint32_t>>;
    // A packet lands in exactly one of the three counters. Records are handed to the filter as
    // they are read, so stray bytes at the end turn the packet into an error although both pairs
    // were already delivered. An unknown option ends the reading, yet the packet still counts as
    // received.
    struct Case {
        const char* what;
        Bytes frame;
        P pairs;
        long received, rejected, errors;
    } cases[] = {
        {"another unit", RxOnlyMessage(kDid + 1, {0, 0x01, 0x00, 0x00, 0xF0}), {}, 0, 1, 0},
        {"no record", RxOnlyMessage(kDid, {}), {}, 1, 0, 0},
        {"two records",
         RxOnlyMessage(kDid, {0, 0x01, 0x00, 0x00, 0xF0, 0, 0x02, 0x00, 0x00, 0x0F}),
         {{256, 240}, {512, 15}},
         1,
         0,
         0},
        {"two records and 3 stray bytes",
         RxOnlyMessage(kDid, {0, 0x01, 0x00, 0x00, 0xF0, 0, 0x02, 0x00, 0x00, 0x0F, 0, 1, 2}),
         {{256, 240}, {512, 15}},
         0,
         0,
         1},
        {"unknown option after a record",
         RxOnlyMessage(kDid, {0, 0x01, 0x00, 0x00, 0xF0, 1, 0x02, 0x00, 0x00, 0x0F}),
         {{256, 240}},
         1,
         0,
         0},
        {"no link header", {0xFF, 0xFD, 0x7F, 0xDC, 0x00}, {}, 0, 0, 1},
        {"cut prefix", {0xFF, 0xFD, 0x7F, 0xDC, 0x00, 0x00, 0x06, 0x00, 0x00, 0x01}, {}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        DfoeRxOnly handler("DFOE Rx-Only", kDid);
        RecordingFilter filter;
        handler.SetFilter(&filter);
        LogCapture log;
        // True even for malformed and foreign frames: the handler takes the buffer in every row,
        // so there is nothing to release here.
        EXPECT_TRUE(handler.ProcessRxOnlyMessage(MakeBuffer(c.frame)));
        EXPECT_EQ(c.pairs, filter.pairs) << c.what;
        EXPECT_EQ(c.received, handler.Count(DfoeRxOnly::kPacketsReceived)) << c.what;
        EXPECT_EQ(c.rejected, handler.Count(DfoeRxOnly::kPacketsRejected)) << c.what;
        EXPECT_EQ(c.errors, handler.Count(DfoeRxOnly::kPacketsErrors)) << c.what;
    }
    DfoeRxOnly handler("DFOE Rx-Only", kDid);
    // Only counts; it is given no buffer, so a caller that holds one releases it itself, as
    // DfoeWire does.
    handler.RejectInNetwork();
    EXPECT_EQ(1, handler.Count(DfoeRxOnly::kPacketsRejected));
    EXPECT_TRUE(handler.ProcessRxOnlyMessage(MakeBuffer(RxOnlyMessage(kDid, {0, 0, 1, 0, 2}))))
        << "without a filter";
}

TEST_F(DfoeRxOnlyTest, Console)
{
    DfoeRxOnly handler("DFOE Rx-Only", kDid);
    TextSink out;
    // Takes the words by value because Command wants writable char pointers, which must stay valid
    // during the call. Take empties the sink, so each result stands alone.
    auto run = [&](std::vector<std::string> words) {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        handler.Command(&out, static_cast<int>(argv.size()), argv.data());
        return out.Take();
    };
    EXPECT_EQ("Enabling DFOE Rx-Only Debug output (DebugLevel:3)\n", run({"debug", "on"}));
    EXPECT_EQ("Quenching DFOE Rx-Only Debug output\n", run({"debug", "off"}));
    // Only "off" in lower case leaves; "OFF" reads as level 0.
    EXPECT_EQ("Enabling DFOE Rx-Only Debug output (DebugLevel:0)\n", run({"debug", "OFF"}));
    // The sink is still a member after "OFF", which shows that the word was read as a level and
    // not as a request to leave.
    EXPECT_EQ(&out, handler.FindMember(&out));
    EXPECT_EQ("Usage: stats|debug [on|off|level]\n", run({"debug"}));
    EXPECT_EQ("Usage: stats|debug [on|off|level]\n", run({}));
    EXPECT_NE(std::string::npos, run({"stats"}).find("packets_received"));
    EXPECT_EQ("packets_received = 0\n", run({"stats", "show", "packets_received"}));
}

// Drives the hub side's announcements on a fake clock. rx is borrowed from the hub and is dead
// once the hub is reset. The hub is declared after the timers and lower, so it would go first even
// without TearDown.
class RxOnlyControllerTest : public PoolBooksTest {
protected:
    void SetUp() override
    {
        PoolBooksTest::SetUp();
        hub.reset(new DfoeLayer(true, kDid));
        hub->GetController()->SetParent(nullptr);
        hub->SetLower(&lower);
        hub->SetTimerGroup(&timers);
        rx = hub->GetRxOnlyController();
    }
    void TearDown() override
    {
        hub.reset();
        lower.Clear();
        PoolBooksTest::TearDown();
    }
    // Goes straight to the receive-only controller, so the layer's other controller does not see
    // these options.
    void Reload(const char* text)
    {
        Options options;
        ASSERT_TRUE(options.Parse(text, true));
        ASSERT_TRUE(rx->Reload(&options));
    }
    // Moves one millisecond at a time, so a timer fires at its own tick and, once armed again, can
    // come due several times within one call.
    void Advance(uint32_t ms)
    {
        for (uint32_t i = 0; i < ms; ++i) {
            tick.Advance(1);
            timers.FireExpired();
        }
    }
    std::string Run(std::vector<std::string> words)
    {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        rx->Command(&out, static_cast<int>(argv.size()), argv.data());
        return out.Take();
    }
    // A running total since SetUp, because lower is not cleared during a test.
    size_t Sent() const { return lower.OfType(kDfoeRxOnly).size(); }

    FakeTick tick{0};
    DfoeTimers timers;
    RecordingLower lower;
    TextSink out;
    std::unique_ptr<DfoeLayer> hub;
    FeaturesControllerRxOnly* rx = nullptr;
};

TEST_F(RxOnlyControllerTest, AnnouncesWhileOutOfTheNetwork)
{
    {
        LogCapture log;
        // The configured 5 seconds are raised to the minimum of 10 and logged. The console treats
        // a short value differently: "timeout 9" is refused and the old value stays.
        Reload("[DFOE]\ndfoe_rxonly_multicast = 1\ndfoe_multicast_timeout_sec = 5\n"
               "[RMT_FASTPATH]\nbase = 256\nbitmap = 240\n");
        EXPECT_TRUE(
            log.Has("1:DFOE RX-ONLY -- timeout is less then 10 seconds, changed to 10 seconds\n"))
            << log.Text();
    }
    EXPECT_EQ(10u, rx->TimeoutSec());
    Advance(10000);
    ASSERT_EQ(1u, Sent());
    // After the DID comes one record: option 0, base 256 as 01 00, bitmap 240 as 00 F0.
    EXPECT_EQ((Bytes{0xFF, 0xFD, 0x7F, 0xDC, 0x00, 0x00, 0x06, 0x00, 0x00, 0x01, 0x23, 0x00, 0x01,
                     0x00, 0x00, 0xF0}),
              lower.frames[0]);
    Advance(10000);
    EXPECT_EQ(2u, Sent());

    // In the network the announcements stop; 30 seconds would otherwise have brought three more.
    // Disabling and enabling must not start them again, since being enabled and being out of the
    // network are both needed.
    hub->OnRemoteAcquired();
    Advance(30000);
    EXPECT_EQ(2u, Sent());
    EXPECT_EQ("", Run({"disable"}));
    EXPECT_EQ("", Run({"enable"}));
    Advance(30000);
    EXPECT_EQ(2u, Sent()) << "enabled in the network: nothing sent";
    hub->OnRemoteOutOfNetwork();
    // The wait starts anew when the remote drops out: one full period passes, and one frame
    // follows.
    Advance(10000);
    EXPECT_EQ(3u, Sent());
    EXPECT_EQ(3, rx->Count(FeaturesControllerRxOnly::kPacketsSent));
}

TEST_F(RxOnlyControllerTest, SixteenBitFieldsAndConsole)
{
    // 65537 is 0x10001, and the record carries its low 16 bits, 00 01. The stored parameter keeps
    // the full value, as "params fastpath show base" shows further down.
    Reload("[DFOE]\ndfoe_rxonly_multicast = 1\n[RMT_FASTPATH]\nbase = 65537\nbitmap = 2\n");
    // Sends at once without the timer. The clock does not move in this test, so this call accounts
    // for the only frame.
    rx->SendRxOnlyDFOEMessage();
    ASSERT_EQ(1u, Sent());
    // Skips 12 bytes to reach the base: six of link header, one of type, four of DID and one of
    // option.
    EXPECT_EQ((Bytes{0x00, 0x01, 0x00, 0x02}),
              Bytes(lower.frames[0].begin() + 12, lower.frames[0].end()));

    EXPECT_EQ("Timeout unchanged. Timeout should be >= 10 seconds\n", Run({"timeout", "9"}));
    EXPECT_EQ("dfoerxonly timeout <value>\n", Run({"timeout"}));
    EXPECT_EQ("", Run({"timeout", "20"}));
    EXPECT_EQ(20u, rx->TimeoutSec());
    EXPECT_EQ(0u, Run({}).find("DFOE Rx-Only is: Active\n"));
    Run({"disable"});
    EXPECT_EQ(0u, Run({}).find("DFOE Rx-Only is: Disabled\n"));
    EXPECT_EQ("params rxonly|fastpath", Run({"params"}));
    EXPECT_NE(std::string::npos, Run({"params", "fastpath"}).find("base"));
    EXPECT_EQ("base = 65537\n", Run({"params", "fastpath", "show", "base"}));
    EXPECT_EQ("dfoe_multicast_timeout_sec = 20\n",
              Run({"params", "rxonly", "show", "dfoe_multicast_timeout_sec"}));
    EXPECT_EQ("packets_errors = 0\n", Run({"stats", "show", "packets_errors"}));
    EXPECT_EQ("Enabling DFOE Rx-Only Debug output (DebugLevel:3)\n", Run({"debug", "on"}));
    EXPECT_EQ("Enabling DFOE Rx-Only Debug output (DebugLevel:5)\n", Run({"debug", "5"}));
    EXPECT_EQ("Quenching DFOE Rx-Only Debug output\n", Run({"debug", "off"}));

    // A DID of 0 is never announced.
    FeaturesControllerRxOnly nameless(string("DFOE Rx-Only"), hub.get(), 0);
    nameless.SendRxOnlyDFOEMessage();
    EXPECT_EQ(1, nameless.Count(FeaturesControllerRxOnly::kPacketsErrors));
    EXPECT_EQ(1u, Sent());
}

}  // namespace
