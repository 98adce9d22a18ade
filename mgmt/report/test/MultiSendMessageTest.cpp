/*
 * Exercises the sender against real UDP sockets, with text sinks standing in for trace sessions.
 * The fixture opens the socket and joins a level 5 trace member, so each test can check both the
 * list, through Dump, and the lines it produced. Tests that send must call Flush before reading
 * from a peer, since SendData only queues. The rest covers the limits: the buffer size, an empty
 * list, a full queue and a closed socket.
 */
#include "mgmt/report/MultiSendMessage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "messages/CEncodableItem.h"
#include "messages/CXDR.h"
#include "messages/EventMsg.h"
#include "mgmt/report/test/UdpPeer.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

// An item of exactly n raw bytes.
class Blob : public CEncodableItem {
public:
    explicit Blob(size_t n) : m_bytes(n, 0xA5) {}
    bool XdrProc(CXDR* xdr) override
    {
        // Raw bytes add no length of their own, so the encoded size is exactly n. That is what
        // lets the buffer test hit 3000 and 3001 precisely.
        return xdr->XdrRaw(m_bytes.data(), static_cast<uint32_t>(m_bytes.size()));
    }

private:
    std::vector<uint8_t> m_bytes;
};

std::vector<uint8_t> Encoded(CEncodableItem* item)
{
    // Larger than the sender's buffer and separate from it, so the reference bytes do not depend
    // on what the sender left behind.
    uint8_t buffer[4096];
    uint32_t size = sizeof buffer;
    EXPECT_TRUE(item->Encode(buffer, &size));
    return std::vector<uint8_t>(buffer, buffer + size);
}

class MultiSendMessageTest : public ::testing::Test {
protected:
    MultiSendMessageTest() : sender("tester")
    {
        // Level 5 is above both trace levels in use, 2 for adding and 4 for sending, so this sink
        // sees all lines.
        sender.Trace().AddMember(5, &trace);
        EXPECT_TRUE(sender.OpenSocket());
    }

    std::string Destinations()
    {
        TextSink out;
        sender.Dump(&out);
        return out.text;
    }

    LogCapture log;
    MultiSendMessage sender;
    TextSink trace;
};

TEST_F(MultiSendMessageTest, DestinationListKeepsOrderAndOneEntryPerAddress)
{
    sender.AddClient("INET;10.0.0.2;2860");
    sender.AddClient("INET;10.0.0.1;2860");
    // Repeats the first address and must neither add an entry nor move the existing one. The next
    // line differs only in its port and so counts as a new destination.
    sender.AddClient("INET;10.0.0.2;2860");
    sender.AddClient("INET;10.0.0.2;2861");
    EXPECT_EQ(Destinations(), "INET;10.0.0.2;2860\nINET;10.0.0.1;2860\nINET;10.0.0.2;2861\n");
    EXPECT_EQ(sender.ClientCount(), 3);
    EXPECT_TRUE(sender.HasClient("INET;10.0.0.1;2860"));
    EXPECT_FALSE(sender.HasClient("INET;10.0.0.1;2861"));
    EXPECT_FALSE(sender.HasClient("bogus"));
    EXPECT_FALSE(sender.HasClient(nullptr));
    EXPECT_EQ(sender.GetName(), std::string("tester"));
    EXPECT_EQ(sender.Socket().m_name.Text(), std::string("MultiSendMessage,tester"));

    sender.ClearClients();
    EXPECT_EQ(Destinations(), "");
}

TEST_F(MultiSendMessageTest, AddAndRemoveReportEachOutcomeToTheTraceSet)
{
    // The steps build on each other: the address added first must survive the three failing steps,
    // until the last one removes it.
    struct Step {
        bool add;
        const char* text;
        const char* trace;
        const char* list_after;
    } steps[] = {
        {true, "INET;10.1.1.1;9", "MultiSendMessage,tester::AddClient - INET;10.1.1.1;9\n",
         "INET;10.1.1.1;9\n"},
        {true, "INET;300.1.1.1;9",
         "MultiSendMessage,tester::AddClient - Fail to parse address INET;300.1.1.1;9\n",
         "INET;10.1.1.1;9\n"},
        {false, "INET;10.1.1.2;9",
         "MultiSendMessage.tester::RemoveClient, address INET;10.1.1.2;9 not found\n",
         "INET;10.1.1.1;9\n"},
        {false, "garbage", "MultiSendMessage.tester::RemoveClient, address garbage is invalid\n",
         "INET;10.1.1.1;9\n"},
        {false, "INET;10.1.1.1;9",
         "MultiSendMessage.tester::RemoveClient, address INET;10.1.1.1;9 removed\n", ""},
    };
    for (const Step& step : steps) {
        if (step.add)
            sender.AddClient(step.text);
        else
            sender.RemoveClient(step.text);
        // Take empties the sink, so each comparison sees the lines of its own step only.
        EXPECT_EQ(trace.Take(), step.trace) << step.text;
        EXPECT_EQ(Destinations(), step.list_after) << step.text;
    }
}

TEST_F(MultiSendMessageTest, FailuresReachMembersOfEveryLevelButTheAddTraceOnlyLevelTwo)
{
    TextSink low;
    // A level 1 member is below the add trace's level 2, so the successful add leaves no line here
    // while both failures do.
    sender.Trace().AddMember(1, &low);
    sender.AddClient("INET;10.1.1.1;9");
    sender.AddClient("nonsense");
    sender.RemoveClient("INET;10.9.9.9;9");
    EXPECT_EQ(low.text,
              "MultiSendMessage,tester::AddClient - Fail to parse address nonsense\n"
              "MultiSendMessage.tester::RemoveClient, address INET;10.9.9.9;9 not found\n");
}

TEST_F(MultiSendMessageTest, OneEncodingReachesEveryDestination)
{
    UdpPeer first, second;
    sender.AddClient(first.Text().c_str());
    sender.AddClient(second.Text().c_str());
    EventMsg event;
    event.Set(static_cast<EventMsg::Level>(2), static_cast<EventMsg::EventCode>(7), 0x1234, 99);
    event.SetText("hello");
    ASSERT_TRUE(sender.SendData(&event));
    Flush(sender.Socket());

    const std::vector<uint8_t> expected = Encoded(&event);
    ASSERT_GE(expected.size(), 4u);
    // The header word in big-endian XDR form: 0x1E is 30, the EventMsg type. No length comes
    // before it.
    EXPECT_EQ(std::vector<uint8_t>(expected.begin(), expected.begin() + 4),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x1E}));
    for (UdpPeer* peer : {&first, &second}) {
        auto got = peer->Receive();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], expected);
    }
    // The traced result equals the encoded size, which shows that write_socket reports bytes and
    // not a plain success flag.
    EXPECT_NE(trace.text.find("MultiSendMessage.tester::SendData to " + first.Text() + " returns " +
                              std::to_string(expected.size()) + "\n"),
              std::string::npos)
        << trace.text;
}

TEST_F(MultiSendMessageTest, EncodingBufferHoldsExactly3000Bytes)
{
    UdpPeer peer;
    sender.AddClient(peer.Text().c_str());
    Blob fits(MultiSendMessage::kEncodeBufferSize);
    Blob too_big(MultiSendMessage::kEncodeBufferSize + 1);
    // The oversized item goes first, so the empty queue checked next proves that it left nothing
    // behind for the peer to receive.
    EXPECT_FALSE(sender.SendData(&too_big));
    EXPECT_EQ(sender.Socket().tx_pending(), 0);
    EXPECT_TRUE(sender.SendData(&fits));
    Flush(sender.Socket());
    auto got = peer.Receive();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), MultiSendMessage::kEncodeBufferSize);
}

TEST_F(MultiSendMessageTest, WithoutDestinationsNothingIsEncoded)
{
    Blob too_big(MultiSendMessage::kEncodeBufferSize + 1);
    // The same item fails in the test above; here it gives true because the list is checked before
    // the encoding.
    EXPECT_TRUE(sender.SendData(&too_big));
    EXPECT_EQ(sender.Socket().tx_pending(), 0);
}

TEST_F(MultiSendMessageTest, AFailedQueueSkipsTheRemainingDestinationsAndStillSucceeds)
{
    UdpPeer peers[4];
    for (UdpPeer& peer : peers)
        sender.AddClient(peer.Text().c_str());
    // One datagram in the current buffer and one behind it: the third cannot be queued.
    sender.Socket().m_queue_limit = 1;
    TextSink quiet;
    // Joined at level 1 to keep the per-datagram traces out, which leaves the failure line alone
    // to compare.
    sender.Trace().AddMember(1, &quiet);
    Blob item(8);
    EXPECT_TRUE(sender.SendData(&item));
    // A single line is expected although two peers went without: the loop ends at the third and
    // never reports the fourth.
    EXPECT_EQ(quiet.text,
              "MultiSendMessage.tester::SendData -- m_socket_handler.write_socket_sendto failed, "
              "result=0\n");
    Flush(sender.Socket());
    EXPECT_EQ(peers[0].Receive().size(), 1u);
    EXPECT_EQ(peers[1].Receive().size(), 1u);
    // Nothing should arrive here, so a short wait is passed instead of the default one.
    EXPECT_EQ(peers[2].Receive(50).size(), 0u);
    EXPECT_EQ(peers[3].Receive(50).size(), 0u);
}

TEST_F(MultiSendMessageTest, BroadcastNeedsAnOpenSocket)
{
    EXPECT_TRUE(sender.EnableBroadcast());
    int on = 0;
    socklen_t length = sizeof on;
    // Reads the option back from the system rather than relying on the return value alone.
    getsockopt(sender.Socket().m_fd, SOL_SOCKET, SO_BROADCAST, &on, &length);
    EXPECT_EQ(on, 1);
    sender.CloseSocket();
    // Cleared so that the EBADF checked below can only come from the call that follows.
    errno = 0;
    EXPECT_FALSE(sender.EnableBroadcast());
    EXPECT_EQ(EBADF, errno) << "the reason the failure prints";
}

}  // namespace
