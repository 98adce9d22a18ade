#include "mobility/AntennaProtocol.h"

#include <cstring>
#include <string>
#include <vector>

#include "hw/TxDisableOwners.h"
#include "mobility/test/MobilityFixture.h"

using namespace Corvane;
using namespace Corvane::Mobility;

namespace {

// A client of two states whose actions record themselves: 1 connect to a bad address,
// 2 record, 3 jump to JUMPED, 4 raise event 4 (nested), 5 record the captured text.
enum { kRecord = 2, kJump = 3, kNested = 4, kCapture = 5, kConnectBad = 1, kBase = 10 };
const int kNone[] = {0};
const int kConnectProgram[] = {kBase + 1, kConnectBad, kRecord, 0};
const int kJumpProgram[] = {kRecord, kJump, kRecord, 0};
const int kJumped[] = {kBase + 1, kRecord, 0};
const int kNestedProgram[] = {kBase + 1, kRecord, kNested, kRecord, 0};
const int kInner[] = {kBase + 0, kRecord, 0};
const int kCaptureProgram[] = {kCapture, 0};
const int* const kState0[] = {kNone, kCaptureProgram, kNone, kConnectProgram, kNestedProgram};
const int* const kState1[] = {kJumpProgram, kCaptureProgram, kNone, kNone, kInner};
const ProtocolClient::StateRow kStates[] = {{"Zero", kState0}, {"One", kState1}};
const char* const kEvents[] = {"Connected", "Data", "Disconnected", "Timeout", "Inner"};
const ProtocolClient::MachineTable kTable = {
    "Test", kStates, 2, kEvents, 5, kBase, "perr s=%s e=%s\n", "ierr s=%s e=%s\n", true, true};

class TestClient : public ProtocolClient {
public:
    explicit TestClient(Framing framing)
        : ProtocolClient(nullptr, "TestClientTimer", kTable, framing, "Test TCP")
    {}
    bool SwitchSatellite(Options*, int, bool) override { return false; }
    bool Init(Timer::Manager* manager) override
    {
        InitEngine(manager, "TestClient");
        return true;
    }
    bool Reload(Options*) override { return true; }
    using ProtocolClient::ApplyBlocked;
    using ProtocolClient::m_state;

    std::vector<std::string> log;

protected:
    const int* RunAction(int code, int event) override
    {
        switch (code) {
        case kConnectBad:
            Connect("not an address", 1, false);
            return nullptr;
        case kJump:
            return kJumped;
        case kNested:
            HandleEvent(4);
            return nullptr;
        case kCapture:
            log.push_back(std::string("data:") + ReplyText());
            if (strchr(ReplyText(), '!'))
                Connect("not an address", 1, false);  // the stream goes (and fails again)
            return nullptr;
        default:
            log.push_back(std::string(StateName(m_state)) + "/" + EventName(event));
            return nullptr;
        }
    }
};

void Feed(TestClient& client, const std::string& bytes)
{
    client.FeedBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

class AntennaProtocolTest : public MobilityTest {};

TEST_F(AntennaProtocolTest, ProgramsSetStatesJumpAndNest)
{
    TestClient client(ProtocolClient::kLineFraming);
    // The state code runs first, then the failed connect puts the machine back to state 0.
    client.HandleEvent(ProtocolClient::kTimeout);
    EXPECT_EQ(0, client.GetState());
    EXPECT_EQ((std::vector<std::string>{"Zero/Timeout"}), client.log);
    EXPECT_FALSE(client.HasConnection());

    // A jump abandons the rest of the program: one record before, one in the target.
    client.log.clear();
    client.m_state = 1;
    client.HandleEvent(ProtocolClient::kConnected);
    EXPECT_EQ((std::vector<std::string>{"One/Connected", "One/Connected"}), client.log);

    // A nested event runs to its end (back to state 0) before the outer program goes on.
    client.log.clear();
    client.m_state = 0;
    client.HandleEvent(4);
    EXPECT_EQ((std::vector<std::string>{"One/Inner", "Zero/Inner", "Zero/Inner"}), client.log);
}

TEST_F(AntennaProtocolTest, ExpectFramingMatchesWithoutRetryingTheBreakingByte)
{
    const struct {
        const char* start;
        const char* end;
        std::string input;
        std::vector<std::string> data;
    } cases[] = {
        {"ab", "> ", "xaab> ", {}},
        {"ab", "> ", "xab12> ", {"data:12> "}},
        {"ab", "> ", "ab1>> ", {}},  // the second > breaks the match and is not retried
        {"ab", "", "xab", {"data:"}},
        // Negotiation and NUL bytes never reach the patterns or the captured text.
        {"ab", "> ", std::string("a\xff\xfb\x01" "b1\xff\xfa\x18\x01\xff\xf0\0002> ", 16),
         {"data:12> "}},
        // A repeated end pattern raises Data again, the capture going on.
        {"S", ">", "xSa>b>", {"data:a>", "data:a>b>"}},
        // Capturing from the start (empty start pattern) with an empty end: every byte.
        {"", "", "ab", {"data:a", "data:ab"}},
    };
    for (const auto& c : cases) {
        TestClient client(ProtocolClient::kExpectFraming);
        client.m_state = 1;
        client.ArmExpect(c.start, c.end);
        Feed(client, c.input);
        EXPECT_EQ(c.data, client.log) << c.start << "|" << c.end << "|" << c.input;
    }
}

TEST_F(AntennaProtocolTest, AChunkEndsWhenAnEventReplacesTheStream)
{
    TestClient client(ProtocolClient::kExpectFraming);
    client.m_state = 1;
    client.ArmExpect("", "");
    Feed(client, "a!bc");
    EXPECT_EQ((std::vector<std::string>{"data:a", "data:a!"}), client.log);
}

TEST_F(AntennaProtocolTest, TelnetFilterSwallowsNegotiation)
{
    TestClient client(ProtocolClient::kExpectFraming);
    client.m_state = 1;
    client.ArmExpect("", "#");
    Feed(client, std::string("\xff\xfb\x01\xff\xfa\x18\x01\xff\xf0", 9));
    EXPECT_EQ(0u, client.ReplyLength());
    EXPECT_EQ(0, client.Filter().State());
    Feed(client, std::string("\0", 1));
    EXPECT_EQ(0u, client.ReplyLength());
    // Inside a subnegotiation IAC followed by anything but SE stays inside.
    Feed(client, std::string("\xff\xfa\x18\xff\x01z\xff\xf0ok#", 11));
    EXPECT_EQ((std::vector<std::string>{"data:ok#"}), client.log);
}

TEST_F(AntennaProtocolTest, TheFilterStartsOverAtEachConnect)
{
    TestClient client(ProtocolClient::kExpectFraming);
    client.m_state = 1;
    client.ArmExpect("", "#");
    Feed(client, std::string("\xff\xfa\x18", 3));  // the connection is lost here
    EXPECT_NE(0, client.Filter().State());
    client.m_state = 0;
    client.HandleEvent(ProtocolClient::kTimeout);  // connects (and fails) again
    EXPECT_EQ(0, client.Filter().State());
    client.m_state = 1;
    client.ArmExpect("", "#");
    Feed(client, "hello#");
    EXPECT_EQ((std::vector<std::string>{"Zero/Timeout", "data:hello#"}), client.log);
}

TEST_F(AntennaProtocolTest, CapturedTextStopsAtTheBufferSize)
{
    layer2_global_debug_level = 7;
    TestClient client(ProtocolClient::kExpectFraming);
    client.m_state = 1;
    client.ArmExpect("", "#");
    Feed(client, std::string(1005, 'x') + "#");
    layer2_global_debug_level = 0;
    EXPECT_EQ(ProtocolClient::kReplySize, client.ReplyLength());
    EXPECT_TRUE(client.log.empty());  // the end pattern's byte was dropped too
    EXPECT_TRUE(quiet.Has("print:overrun!\n"));
}

std::string Chunk(size_t length, bool end)
{
    std::string text = "$A" + std::string(length - 3, 'y');
    return text + (end ? '\n' : 'y');
}

TEST_F(AntennaProtocolTest, LineFramingGathersUntilALineFeed)
{
    const struct {
        std::vector<std::string> chunks;
        std::vector<std::string> data;
        size_t left;  // what stays gathered
    } cases[] = {
        {{"$A1,", "2\n"}, {"data:$A1,2\n"}, 0},
        {{"$A1\n$A2"}, {}, 7},  // only a chunk that ends with the line feed ends a reply
        // A NUL ends the copy: the rest of the chunk's room, its line feed included, is NULs.
        {{"$A1", std::string("x\0yz\n", 5)}, {}, 8},
        {{"$A1", std::string("x\0yz\n", 5), "$A\n"}, {"data:$A1x"}, 0},
        {{"junk\n"}, {}, 5},  // not "$A": kept gathered, no Data
        {{Chunk(600, false), Chunk(500, true)}, {"data:" + Chunk(500, true)}, 0},
        {{Chunk(600, false), Chunk(400, true)}, {"data:" + Chunk(600, false) + Chunk(400, true)}, 0},
        {{"$A", Chunk(1001, true)}, {}, 0},  // too long even alone: dropped
    };
    for (const auto& c : cases) {
        layer2_global_debug_level = 7;
        quiet.lines.clear();
        TestClient client(ProtocolClient::kLineFraming);
        client.m_state = 1;
        for (const std::string& chunk : c.chunks)
            client.FeedLineChunk(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
        layer2_global_debug_level = 0;
        EXPECT_EQ(c.data, client.log) << c.chunks[0].substr(0, 8);
        EXPECT_EQ(c.left, client.ReplyLength()) << c.chunks[0].substr(0, 8);
        const bool overran = c.chunks.size() == 2 && c.chunks[0].size() + c.chunks[1].size() > 1000;
        EXPECT_EQ(overran, quiet.Has("print:overrun!\n")) << c.chunks[0].substr(0, 8);
    }
    EXPECT_TRUE(quiet.Has("print:snippet:$A\n"));
}

TEST_F(AntennaProtocolTest, BadResponsesAreLoggedAFewAtATime)
{
    TestClient client(ProtocolClient::kLineFraming);
    for (int i = 0; i < 50; ++i) {
        client.FeedLineChunk(reinterpret_cast<const uint8_t*>("xy\n"), 3);
    }
    size_t printed = 0;
    for (const std::string& line : quiet.lines)
        printed += line == "0:bad response from ctlr";
    EXPECT_GE(printed, 1u);
    EXPECT_LE(printed, static_cast<size_t>(RateLimitedLog::kDefaultBurst));
}

TEST_F(AntennaProtocolTest, TheVerdictMovesTheOwnerBitOnChangesOnly)
{
    ResetTxDisableOwners();
    TestClient client(ProtocolClient::kLineFraming);
    struct Events : CallbackBuffer1<AntennaClient::Event> {
        void Invoke(AntennaClient::Event e) override { seen.push_back(e.antenna_blocked); }
        std::vector<int> seen;
    };
    Events* events = new Events;
    CallbackRef<CallbackBuffer1<AntennaClient::Event>> hold =
        CallbackRef<CallbackBuffer1<AntennaClient::Event>>::Adopt(events);
    client.SetEventCallback(events);
    ASSERT_TRUE(client.Init(&stack));
    const uint32_t owner = client.GetTxOwner();
    ASSERT_NE(0u, owner);
    EXPECT_EQ(owner, GetTxDisableMask() & owner);
    client.ApplyBlocked(1);  // as stored by Init: nothing
    EXPECT_TRUE(events->seen.empty());
    client.ApplyBlocked(0);
    EXPECT_EQ(0u, GetTxDisableMask() & owner);
    client.ApplyBlocked(0);
    client.ApplyBlocked(1);
    EXPECT_EQ(owner, GetTxDisableMask() & owner);
    EXPECT_EQ((std::vector<int>{0, 1}), events->seen);
}

TEST(AntennaProtocolConversionTest, DelaysSaturate)
{
    EXPECT_EQ(5000u, DelaySecondsToMs(4));
    EXPECT_EQ(1000u, DelaySecondsToMs(-7));
    EXPECT_EQ(1000u, DelaySecondsToMs(0));
    EXPECT_EQ(2147483647u, DelaySecondsToMs(2147483));
    EXPECT_EQ(2147483647u, DelaySecondsToMs(1LL << 40));
    EXPECT_EQ(2147483000u, DelaySecondsToMs(2147482));
}

}  // namespace
