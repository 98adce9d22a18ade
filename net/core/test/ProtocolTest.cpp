/*
 * Checks how a Protocol layer passes buffers, pulls and notifications along its upper and lower
 * links, and how a chain is printed. Layers left with the default methods sit between Sink ends,
 * which record what arrives and give a preset answer. A push that returns true has consumed the
 * buffer, while false leaves it with the caller, and PoolBooksTest verifies after each test that
 * every buffer was given back exactly once.
 */
#include "net/core/Protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "messages/MssgBuf.h"
#include "net/core/PullRequest.h"
#include "net/core/test/PoolBooks.h"
#include "runtime/Writable.h"

using namespace Corvane;

namespace {

// The end of a chain: answers every operation with what the test set, consuming the buffers
// it accepts, and remembers what reached it.
class Sink : public Protocol {
public:
    explicit Sink(const char* name) : Protocol(name) {}

    bool PushUp(MssgBuf* buf) override { return Take(buf); }
    bool PushDown(MssgBuf* buf) override { return Take(buf); }
    bool CanPushDown(MssgBuf* buf) override
    {
        last = buf;
        return accept;
    }
    MssgBuf* PullDown(PullRequest* request) override
    {
        last_request = request;
        return Hand();
    }
    MssgBuf* PullUp(void* argument) override
    {
        last_argument = argument;
        return Hand();
    }
    // Returns a running number, so a caller can tell that the answer came from this sink and from
    // which call.
    int PullUpNeeded() override { return ++notified; }
    int PullDownNeeded() override { return ++notified; }

    bool accept = true;
    bool has_data = true;
    int taken = 0;
    int notified = 0;
    MssgBuf* last = nullptr;
    PullRequest* last_request = nullptr;
    void* last_argument = nullptr;

private:
    // Records the buffer even when refusing it, so a test can see that it arrived. A refusal must
    // not release it, because the caller still owns it.
    bool Take(MssgBuf* buf)
    {
        last = buf;
        if (!accept)
            return false;
        ++taken;
        MssgBuf::Release(buf, "sink");
        return true;
    }
    MssgBuf* Hand()
    {
        // The new buffer belongs to whoever pulled it.
        return has_data ? MssgBuf::Allocate("sink", MssgBuf::kDefaultHeadroom) : nullptr;
    }
};

// Takes every buffer pushed down and drops it.
class Dropper : public Protocol {
public:
    Dropper() : Protocol("dropper") {}
    bool PushDown(MssgBuf* buf) override
    {
        MssgBuf::Release(buf, "dropper");
        return true;
    }
};

// Collects the text and counts the Printf calls that produced it.
class TextSink : public Writable {
public:
    int write(const char* data, int len) override
    {
        // The length decides, as the data need not end in a null.
        text.append(data, static_cast<size_t>(len));
        return len;
    }
    // Only counts the call and then formats as usual; the text itself still arrives through
    // write().
    int Printf(const char* fmt, ...) override
    {
        ++printf_calls;
        va_list args;
        va_start(args, fmt);
        int n = VPrintf(fmt, args);
        va_end(args);
        return n;
    }
    std::string text;
    int printf_calls = 0;
};

// Sets both directions, since SetUpper and SetLower each change just the layer they are called on.
void Link(Protocol& upper, Protocol& lower)
{
    upper.SetLower(&lower);
    lower.SetUpper(&upper);
}

// Also requires that the line is printed by a single Printf call and not in pieces.
std::string Hookup(const Protocol& layer)
{
    TextSink out;
    layer.PrintHookup(out);
    EXPECT_EQ(1, out.printf_calls);
    return out.text;
}

// Builds the "name(address)" form in which a layer appears in the hookup line.
std::string Named(const Protocol& layer)
{
    char text[128];
    snprintf(text, sizeof text, "%s(%p)", layer.Name(), static_cast<const void*>(&layer));
    return text;
}

class ProtocolTest : public PoolBooksTest {};

// With no neighbours, pushes are refused, pulls give null and notifications give 0. The same
// buffer can be offered three times because no refusal takes it.
TEST_F(ProtocolTest, UnlinkedLayerTakesNothingAndAnswersNothing)
{
    Protocol layer("alone");
    MssgBuf* buf = NewBuffer();
    ASSERT_NE(nullptr, buf);
    PullRequest request = PullRequest::ForVr(0);

    EXPECT_FALSE(layer.PushUp(buf));
    EXPECT_FALSE(layer.PushDown(buf));
    EXPECT_FALSE(layer.CanPushDown(buf));
    EXPECT_EQ(nullptr, layer.PullUp(nullptr));
    EXPECT_EQ(nullptr, layer.PullDown(&request));
    EXPECT_EQ(nullptr, layer.PullDown(nullptr));
    EXPECT_EQ(0, layer.PullUpNeeded());
    EXPECT_EQ(0, layer.PullDownNeeded());
    EXPECT_EQ(-1, layer.GetType());

    // Every refusal left the buffer with us: this is its only release.
    MssgBuf::Release(buf, "test");
}

// top (sink) - a - b - bottom (sink): a and b keep every default.
class ChainTest : public ProtocolTest {
protected:
    void SetUp() override
    {
        // The test framework calls only the most derived SetUp, so without this call the syslog
        // capture and the check of the pool would be skipped.
        ProtocolTest::SetUp();
        Link(top, a);
        Link(a, b);
        Link(b, bottom);
    }
    Sink top{"top"};
    Protocol a{"a"};
    Protocol b{"b"};
    Sink bottom{"bottom"};
};

TEST_F(ChainTest, PushesReachTheEndAndBringBackItsAnswer)
{
    struct Case {
        bool up;
        bool accept;
    };
    for (const Case& c :
         {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(std::string(c.up ? "up" : "down") + (c.accept ? " taken" : " refused"));
        Sink& end = c.up ? top : bottom;
        end.accept = c.accept;
        end.taken = 0;
        MssgBuf* buf = NewBuffer();
        ASSERT_NE(nullptr, buf);

        // Starting at b going up, or at a going down, takes the buffer through both default layers
        // before it reaches an end.
        const bool taken = c.up ? b.PushUp(buf) : a.PushDown(buf);
        EXPECT_EQ(c.accept, taken);
        EXPECT_EQ(buf, end.last);
        EXPECT_EQ(c.accept ? 1 : 0, end.taken);
        // The buffer is back in the pool here, and the name left on it shows that the sink
        // released it.
        if (taken)
            EXPECT_STREQ("sink", buf->m_released_by);
        else
            MssgBuf::Release(buf, "test");  // still ours
    }
}

TEST_F(ChainTest, CanPushDownAsksTheBottomWithoutTakingTheBuffer)
{
    MssgBuf* buf = NewBuffer();
    ASSERT_NE(nullptr, buf);
    for (bool accept : {true, false}) {
        bottom.accept = accept;
        // The qualified call skips Sink's own override and runs the default, which asks the layer
        // below. A plain call would let top answer for itself.
        EXPECT_EQ(accept, top.Protocol::CanPushDown(buf));
        EXPECT_EQ(buf, bottom.last);
    }
    EXPECT_EQ(0, bottom.taken);
    MssgBuf::Release(buf, "test");
}

TEST_F(ChainTest, PullsClimbAgainstTheTrafficWithTheirArgumentUnchanged)
{
    PullRequest request = PullRequest::ForVr(7);
    // A pull for downward traffic climbs from bottom through b and a to top, where the data comes
    // from.
    MssgBuf* sent = bottom.Protocol::PullDown(&request);
    ASSERT_NE(nullptr, sent);
    EXPECT_EQ(&request, top.last_request);
    EXPECT_EQ(7, request.VrId());
    MssgBuf::Release(sent, "test");  // a pulled buffer is the caller's

    int argument = 0;
    MssgBuf* received = top.Protocol::PullUp(&argument);
    ASSERT_NE(nullptr, received);
    EXPECT_EQ(&argument, bottom.last_argument);
    MssgBuf::Release(received, "test");

    top.has_data = false;
    EXPECT_EQ(nullptr, bottom.Protocol::PullDown(nullptr));
    // The first pull left &request here, so null proves that the second one got to the top and
    // carried its null argument.
    EXPECT_EQ(nullptr, top.last_request);
}

TEST_F(ChainTest, NotificationsTravelWithTheTrafficAndReturnTheAnswer)
{
    // Going up, the notification ends at top, whose counter gives 1 and then 2. The downward one
    // below ends at bottom and starts at 1 again.
    EXPECT_EQ(1, bottom.Protocol::PullUpNeeded());
    EXPECT_EQ(2, bottom.Protocol::PullUpNeeded());
    EXPECT_EQ(2, top.notified);
    EXPECT_EQ(1, top.Protocol::PullDownNeeded());
    EXPECT_EQ(1, bottom.notified);
}

TEST_F(ChainTest, DroppedBufferIsReleasedOnceByTheLayerThatTookIt)
{
    Dropper dropper;
    // Replaces b's lower link only. The bottom sink still points up to b but is no longer reached.
    Link(b, dropper);
    MssgBuf* buf = NewBuffer();
    ASSERT_NE(nullptr, buf);
    EXPECT_TRUE(a.PushDown(buf));
    EXPECT_STREQ("dropper", buf->m_released_by);
    EXPECT_EQ(nullptr, bottom.last);
}

TEST_F(ProtocolTest, SetUpperLeavesTheOtherLayersLinksAlone)
{
    Protocol upper("upper");
    Protocol lower("lower");
    lower.SetUpper(&upper);
    EXPECT_EQ(&upper, lower.GetUpper());
    EXPECT_EQ(nullptr, upper.GetLower());
    EXPECT_EQ(nullptr, upper.GetUpper());
    lower.SetUpper(nullptr);
    EXPECT_EQ(nullptr, lower.GetUpper());
}

TEST_F(ProtocolTest, NameIsSharedAndAnEmptyOneNamesTheAddress)
{
    string name("router");
    Protocol named(name);
    // Compares the two pointers, not the characters, so an equal copy would fail.
    EXPECT_EQ(name.Text(), named.Name());  // the same body, not a copy

    for (const string& empty : {string(), string("")}) {
        auto layer = std::make_unique<Protocol>(empty);
        char expected[96];
        // The expected text is built after the layer exists because it contains that layer's
        // address.
        snprintf(expected, sizeof expected, "unnamed protocol object allocted at %p",
                 static_cast<void*>(layer.get()));
        EXPECT_STREQ(expected, layer->Name());
    }
}

TEST_F(ProtocolTest, HookupShowsTheWholeChainAroundALayer)
{
    Protocol a("A");
    Protocol b("B");
    Protocol c("C");
    Link(a, b);
    Link(b, c);

    // Layers are listed from top to bottom and the arrows point away from the one asked: "<="
    // above it and "=>" below it. Asking b gives A<=B=>C, and asking a gives A=>B=>C.
    EXPECT_EQ(Named(a) + "<=" + Named(b) + "=>" + Named(c), Hookup(b));
    EXPECT_EQ(Named(a) + "=>" + Named(b) + "=>" + Named(c), Hookup(a));
    EXPECT_EQ(Named(a) + "<=" + Named(b) + "<=" + Named(c), Hookup(c));

    Protocol alone("alone");
    EXPECT_EQ(Named(alone), Hookup(alone));
    char address[32];
    snprintf(address, sizeof address, "(%p)", static_cast<void*>(&alone));
    // Spells the form out without Named(), so a mistake in that helper cannot hide.
    EXPECT_EQ(std::string("alone") + address, Hookup(alone));
}

TEST_F(ProtocolTest, OnlyLiveLayersAreFoundOrWalked)
{
    auto upper = std::make_unique<Protocol>("upper");
    Protocol layer("layer");
    Link(*upper, layer);
    // Kept only as a value to look up; after the reset it must not be dereferenced.
    const void* upper_address = upper.get();

    EXPECT_EQ(&layer, Protocol::FindLive(&layer));
    EXPECT_EQ(upper.get(), Protocol::FindLive(upper_address));
    int not_a_layer = 0;
    EXPECT_EQ(nullptr, Protocol::FindLive(&not_a_layer));
    EXPECT_EQ(nullptr, Protocol::FindLive(nullptr));

    // The builder destroyed the upper layer without unlinking it: the dangling link is not
    // followed.
    upper.reset();
    EXPECT_EQ(nullptr, Protocol::FindLive(upper_address));
    // The link to the dead layer is still set, but the walk leaves it out and prints this layer
    // alone.
    EXPECT_EQ(Named(layer), Hookup(layer));
}

TEST_F(ProtocolTest, HookupOfALoopedChainEnds)
{
    Protocol a("A");
    Protocol b("B");
    a.SetUpper(&b);
    b.SetUpper(&a);
    // a and b are each other's upper layer, so an unbounded walk would never return. The search
    // below requires one full round, A<=B<=A, and leaves open how much more is printed.
    const std::string text = Hookup(a);
    EXPECT_NE(std::string::npos, text.find(Named(a) + "<=" + Named(b) + "<=" + Named(a)));
}

TEST_F(ProtocolTest, GetTypeIsMinusOneForDerivedLayers)
{
    Sink sink("sink");
    Dropper dropper;
    EXPECT_EQ(-1, sink.GetType());
    EXPECT_EQ(-1, dropper.GetType());
}

}  // namespace
