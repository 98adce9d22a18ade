#include "mgmt/XdrMsgHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "messages/PasswordChallengeRspMsg.h"
#include "messages/SecureStatusMsg.h"
#include "mgmt/test/MgmtTestSupport.h"
#include "runtime/ByteOrder.h"
#include "runtime/test/FakeTick.h"
#include "runtime/test/LogCapture.h"

namespace Corvane {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Frame(const Bytes& body)
{
    Bytes frame(4 + body.size());
    StoreBe32(frame.data(), static_cast<uint32_t>(body.size()));
    std::copy(body.begin(), body.end(), frame.begin() + 4);
    return frame;
}

Bytes LengthWord(int32_t length)
{
    Bytes word(4);
    StoreBe32(word.data(), static_cast<uint32_t>(length));
    return word;
}

// A body of the given type: the header word (version 0) and some payload.
Bytes Body(uint16_t type, size_t payload = 4)
{
    Bytes body(4 + payload, 0xa5);
    StoreBe32(body.data(), type);
    return body;
}

Bytes operator+(const Bytes& a, const Bytes& b)
{
    Bytes joined(a.size() + b.size());
    std::copy(b.begin(), b.end(), std::copy(a.begin(), a.end(), joined.begin()));
    return joined;
}

// The stream: bytes arrive with Arrive and are read at most `chunk` at a time.
class FakeHandler : public XdrMsgHandler_base {
public:
    int write(const void* bytes, int count) override
    {
        int taken = count < write_limit ? count : write_limit;
        const uint8_t* p = static_cast<const uint8_t*>(bytes);
        written.insert(written.end(), p, p + taken);
        return taken;
    }
    int read(void* buffer, int count) override
    {
        int n = static_cast<int>(input.size() - position);
        if (n > count)
            n = count;
        if (n > chunk)
            n = chunk;
        if (n <= 0)
            return 0;
        memcpy(buffer, input.data() + position, static_cast<size_t>(n));
        position += static_cast<size_t>(n);
        return n;
    }
    void InputDrained() override { ++drained; }
    void StartProcessing() override {}
    void StopProcessing() override {}

    void Arrive(const Bytes& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }
    // Runs the reader until the stream is dry; returns the number of runs that dispatched.
    int RunDry()
    {
        int runs = 0;
        while (!ReceiveFrame())
            ++runs;
        return runs;
    }

    Bytes input;
    size_t position = 0;
    int chunk = 1 << 30;
    int write_limit = 1 << 30;
    int drained = 0;
    Bytes written;
};

struct Received {
    std::vector<Bytes> bodies;
    int closes = 0;
    void OnBody(const uint8_t* body, uint32_t length) { bodies.emplace_back(body, body + length); }
    void OnClose() { ++closes; }
};

class XdrMsgHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        handler.m_close_callback = MakeCallback(&received, &Received::OnClose);
        handler.Register(14, MakeCallback(&received, &Received::OnBody).Get());
    }

    FakeHandler handler;
    Received received;
    LogCapture log;
};

TEST_F(XdrMsgHandlerTest, FrameArrivingByteByByteIsDispatchedOnceAfterItsLastByte)
{
    const Bytes body = Body(14, 9);
    const Bytes frame = Frame(body);
    for (size_t i = 0; i < frame.size(); ++i) {
        handler.Arrive(Bytes{frame[i]});
        handler.RunDry();
        ASSERT_EQ(i + 1 == frame.size() ? 1u : 0u, received.bodies.size()) << "byte " << i;
    }
    EXPECT_EQ(body, received.bodies[0]);
}

TEST_F(XdrMsgHandlerTest, EveryCutOfTwoFramesGivesBothBodiesInOrder)
{
    const Bytes first = Body(14, 5);
    const Bytes second = Body(14, 12);
    const Bytes stream = Frame(first) + Frame(second);
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        FakeHandler h;
        Received r;
        h.Register(14, MakeCallback(&r, &Received::OnBody).Get());
        h.Arrive(Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)));
        h.RunDry();
        h.Arrive(Bytes(stream.begin() + static_cast<long>(cut), stream.end()));
        h.RunDry();
        ASSERT_EQ(2u, r.bodies.size()) << "cut " << cut;
        EXPECT_EQ(first, r.bodies[0]);
        EXPECT_EQ(second, r.bodies[1]);
    }
}

TEST_F(XdrMsgHandlerTest, ABodyOfItsHeaderAloneIsServed)
{
    handler.Arrive(Frame(Body(14, 0)));
    handler.RunDry();
    ASSERT_EQ(1u, received.bodies.size());
    EXPECT_EQ(Body(14, 0), received.bodies[0]);
}

TEST_F(XdrMsgHandlerTest, TwoFramesInOneArrivalTakeTwoRuns)
{
    handler.Arrive(Frame(Body(14)) + Frame(Body(14)));
    EXPECT_FALSE(handler.ReceiveFrame());
    EXPECT_EQ(1u, received.bodies.size());
    EXPECT_FALSE(handler.ReceiveFrame());
    EXPECT_EQ(2u, received.bodies.size());
    EXPECT_TRUE(handler.ReceiveFrame());
    EXPECT_EQ(1, handler.drained);
}

// Length words that no message can have: the connection is closed (close callback), or
// the frame is dropped and the next one served.
TEST_F(XdrMsgHandlerTest, UnusableLengths)
{
    struct Case {
        int32_t length;
        bool closes;
    };
    const Case cases[] = {
        {-1, true},          {-2147483647 - 1, true},
        {2147483647, true},  {1048577, true},
        {2 * 1048576, true}, {0, false},
        {1, false},          {2, false},
        {3, false},
    };
    for (const Case& c : cases) {
        FakeHandler h;
        Received r;
        LogCapture capture;
        h.m_close_callback = MakeCallback(&r, &Received::OnClose);
        h.Register(14, MakeCallback(&r, &Received::OnBody).Get());
        const size_t body = c.length > 0 && c.length < 4 ? static_cast<size_t>(c.length) : 0;
        h.Arrive(LengthWord(c.length) + Bytes(body, 0) + Frame(Body(14)));
        h.RunDry();
        SCOPED_TRACE(c.length);
        EXPECT_EQ(c.closes ? 1 : 0, r.closes);
        EXPECT_TRUE(capture.Has("print:XdrMsgHandler -- message len abnormal " +
                                std::to_string(c.length) + "\n"))
            << capture.Text();
        if (!c.closes) {
            EXPECT_EQ(1u, r.bodies.size()) << "the next frame is served";
        }
    }
}

// The largest body arrives whole, over runs that each read no more than the budget.
TEST_F(XdrMsgHandlerTest, LargestBodyIsReceivedABudgetPerRun)
{
    const Bytes body = Body(14, XdrMsgHandler_base::kMaxBodyLength - 4);
    handler.Arrive(Frame(body));
    handler.chunk = 1628;  // what one received buffer holds
    size_t most = 0, runs = 0;
    for (bool dry = false; !dry; ++runs) {
        size_t before = handler.position;
        dry = handler.ReceiveFrame();
        most = std::max(most, handler.position - before);
    }
    EXPECT_LE(most, static_cast<size_t>(XdrMsgHandler_base::kReadBudget));
    EXPECT_GE(runs, body.size() / XdrMsgHandler_base::kReadBudget);
    EXPECT_EQ(0, received.closes);
    ASSERT_EQ(1u, received.bodies.size());
    EXPECT_EQ(body, received.bodies[0]);
}

TEST_F(XdrMsgHandlerTest, KeepAliveNeverReachesACallback)
{
    handler.Register(9999, MakeCallback(&received, &Received::OnBody).Get());
    handler.Arrive(Frame(Body(9999)));
    handler.RunDry();
    EXPECT_TRUE(received.bodies.empty());
    EXPECT_TRUE(log.Has("4:Ignore TCPConnectionKeepAliveMsg\n"));
}

TEST_F(XdrMsgHandlerTest, SecondRegistrationReplacesTheFirst)
{
    Received other;
    handler.Register(14, MakeCallback(&other, &Received::OnBody).Get());
    EXPECT_EQ(1, static_cast<int>(std::count(
                     log.lines.begin(), log.lines.end(),
                     "print:XdrMsgHandler_base::Register -- msg type 14 double registered\n")));
    handler.Arrive(Frame(Body(14)));
    handler.RunDry();
    EXPECT_TRUE(received.bodies.empty());
    EXPECT_EQ(1u, other.bodies.size());

    handler.Unregister(14);
    handler.Arrive(Frame(Body(14)));
    handler.RunDry();
    EXPECT_EQ(1u, other.bodies.size());
    EXPECT_TRUE(
        log.Has("1:sorvik: XdrMsgHandler_base::ProcessData -- msg type 14 not registered\n"));
}

TEST_F(XdrMsgHandlerTest, SendDataFramesTheEncoding)
{
    SecureStatusMsg status(true);
    ASSERT_TRUE(handler.SendData(&status, false));
    const Bytes expected = {0, 0, 0, 8, 0, 0, 0, 16, 0, 0, 0, 1};
    EXPECT_EQ(expected, handler.written);

    // A longer message: the length word is the frame less its own 4 bytes.
    handler.written.clear();
    PasswordChallengeRspMsg answer(string("admin"), string("a password of some length"));
    ASSERT_TRUE(handler.SendData(&answer, false));
    ASSERT_GE(handler.written.size(), 4u);
    EXPECT_EQ(handler.written.size() - 4, LoadBe32(handler.written.data()));
}

TEST_F(XdrMsgHandlerTest, ShortWriteFailsAndDeleteAfterDeletes)
{
    struct Counted : SecureStatusMsg {
        explicit Counted(int* deleted) : m_deleted(deleted) {}
        ~Counted() override { ++*m_deleted; }
        int* m_deleted;
    };
    int deleted = 0;
    handler.write_limit = 11;
    EXPECT_FALSE(handler.SendData(new Counted(&deleted), true));
    EXPECT_EQ(1, deleted);
    EXPECT_TRUE(log.Has("1:XdrMsgHandler_base::SendData -- Fail to write msg, type 16\n"));
}

// The timer variant dispatches one frame per 1 ms expiry and stops once the stream is dry.
class TimerHandler : public XdrMsgHandler {
public:
    explicit TimerHandler(Timer::Manager* manager) : XdrMsgHandler(manager, "test") {}
    int write(const void*, int count) override { return count; }
    int read(void* buffer, int count) override { return stream.read(buffer, count); }
    void InputDrained() override { StopProcessing(); }

    FakeHandler stream;
};

using testing_support::ManualManager;

TEST(XdrMsgHandlerTimerTest, OneFramePerExpiryThenIdle)
{
    FakeTick tick(1000);
    ManualManager manager;
    TimerHandler handler(&manager);
    Received received;
    handler.Register(14, MakeCallback(&received, &Received::OnBody).Get());
    EXPECT_EQ("XdrMsgHandler_baseTimer - test", std::string(handler.GetTimer().GetName()));

    handler.stream.Arrive(Frame(Body(14)) + Frame(Body(14)) + Frame(Body(14)));
    handler.StartProcessing();
    for (size_t expected = 1; expected <= 3; ++expected) {
        tick.Advance(1);
        manager.FireExpired();
        EXPECT_EQ(expected, received.bodies.size());
    }
    EXPECT_TRUE(handler.GetTimer().IsActive());
    tick.Advance(1);
    manager.FireExpired();
    EXPECT_FALSE(handler.GetTimer().IsActive()) << "a dry stream stops the timer";
}

TEST(XdrMsgHandlerActTest, ProcessingQueuesAndTakesOffTheActivity)
{
    struct ActHandler : XdrMsgHandler_Act {
        ActHandler() : XdrMsgHandler_Act("test") {}
        int write(const void*, int count) override { return count; }
        int read(void*, int) override { return 0; }
        void InputDrained() override {}
    } handler;
    EXPECT_EQ("XdrMsgHandlerActivity - test", std::string(handler.GetActivity().Name().Text()));
    handler.StartProcessing();
    EXPECT_TRUE(handler.GetActivity().IsQueued());
    handler.StopProcessing();
    EXPECT_FALSE(handler.GetActivity().IsQueued());
}

}  // namespace
}  // namespace Corvane
