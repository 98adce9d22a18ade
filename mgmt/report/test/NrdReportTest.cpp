/*
 * Checks NrdReport at three points: setting up its single destination, refusing an address it
 * cannot parse, and sending through the process-wide instance. The first two tests work on a local
 * sender and inspect its dumped client list, socket and log. The last one sends a real datagram
 * over loopback to a UdpPeer and decodes what arrives.
 */
#include "mgmt/report/NrdReport.h"

#include <gtest/gtest.h>

#include <string>

#include "messages/EventMsg.h"
#include "mgmt/report/test/UdpPeer.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

std::string Destinations(const MultiSendMessage& sender)
{
    TextSink out;
    sender.Dump(&out);
    return out.text;
}

// Asks the kernel rather than the sender. The value starts at 0, so a failed getsockopt also reads
// as not allowed.
bool BroadcastAllowed(NrdReport& report)
{
    int on = 0;
    socklen_t length = sizeof on;
    getsockopt(report.Socket().m_fd, SOL_SOCKET, SO_BROADCAST, &on, &length);
    return on == 1;
}

TEST(NrdReport, InitMakesTheOnlyDestinationAndAllowsBroadcast)
{
    LogCapture log;
    NrdReport report;
    // Gives init an earlier client to throw away; the dump below must show the default destination
    // alone.
    report.AddClient("INET;10.1.1.1;1");
    ASSERT_TRUE(report.init(NrdReport::kDefaultAddress, NrdReport::kDefaultPort));
    EXPECT_EQ(Destinations(report), "INET;255.255.255.255;2859\n");
    EXPECT_TRUE(report.IsInitialised());
    EXPECT_TRUE(BroadcastAllowed(report));
    EXPECT_FALSE(report.Socket().m_flags & FileDescriptorHandler::READ);

    // A second init on the same object must replace the destination, not add to it.
    ASSERT_TRUE(report.init("10.2.3.4", 7000));
    EXPECT_EQ(Destinations(report), "INET;10.2.3.4;7000\n");
    EXPECT_EQ(report.GetDestination().ToString().Text(), std::string("INET;10.2.3.4;7000"));
}

TEST(NrdReport, AnAddressThatDoesNotParseFails)
{
    // A host name, an octet above 255 and an IPv6 address are all refused: init takes dotted IPv4
    // only and looks no names up.
    for (const char* address : {"", "nrd.example", "10.0.0.256", "::1"}) {
        LogCapture log;
        NrdReport report;
        EXPECT_FALSE(report.init(address, 2859)) << address;
        EXPECT_TRUE(log.Has("print:NrdReport::init: Failed to parse address\n")) << address;
        EXPECT_FALSE(report.IsInitialised());
        EXPECT_EQ(report.ClientCount(), 0);
    }
}

TEST(NrdReport, SendUsesTheProcessWideSender)
{
    EventMsg message;
    message.SetText("status");
    // No destination yet: nothing to do, still a success.
    EXPECT_TRUE(NrdReport::Send(&message));

    UdpPeer peer;
    ASSERT_TRUE(GetNrdReport().init("127.0.0.1", peer.Port()));
    EXPECT_TRUE(NrdReport::Send(&message));
    // No event loop runs here, so the queued datagram has to be written by hand before the peer
    // can see it.
    Flush(GetNrdReport().Socket());
    auto got = peer.Receive();
    // The sender is shared by the whole process, so it is emptied and closed before the
    // assertions: a failing ASSERT returns at once and would leave this destination to later
    // tests.
    GetNrdReport().ClearClients();
    GetNrdReport().CloseSocket();
    ASSERT_EQ(got.size(), 1u);
    EventMsg decoded;
    ASSERT_TRUE(decoded.Decode(got[0].data(), static_cast<uint32_t>(got[0].size())));
    EXPECT_STREQ(decoded.GetText(), "status");
}

}  // namespace
