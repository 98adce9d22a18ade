/*
 * Checks how options become destinations and how events become datagrams. The reload tests run a
 * table of configurations on fresh senders and compare the Dump text. The send tests share a
 * fixture with a fixed clock and one receiving peer, and decode what arrives to check single
 * fields. The last test goes through the print hooks and the process-wide sender, so it has to put
 * that shared state back.
 */
#include "mgmt/report/NmsReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/Options.h"
#include "messages/EventMsg.h"
#include "mgmt/report/test/UdpPeer.h"
#include "runtime/Print.h"
#include "runtime/test/FakeTick.h"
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

EventMsg Decode(const std::vector<uint8_t>& datagram)
{
    EventMsg event;
    // A failed decode is recorded but does not stop the test; the caller still gets an event to
    // compare.
    EXPECT_TRUE(event.Decode(datagram.data(), static_cast<uint32_t>(datagram.size())));
    return event;
}

TEST(NmsReportReload, DestinationsComeFromTheOptions)
{
    struct Case {
        const char* name;
        const char* options;
        bool ok;
        const char* destinations;
        // The expected lines carry a "print:" prefix, which is how LogCapture marks what went
        // through Print.
        const char* log;  // a line that must be logged, or ""
    } cases[] = {
        {"nms group with the LAN broadcast",
         "[NMS]\nserver_ip = 10.20.30.40\nkeep_alive_port_number = 3000\n"
         "[ETH0]\naddress = 192.168.1.10\nnetmask = 255.255.255.0\n",
         true, "INET;192.168.1.255;3000\nINET;10.20.30.40;3000\n", ""},
        {"not managed: only the broadcast",
         "[NMS]\nserver_ip = 10.20.30.40\nis_nms_managed = 0\n"
         "[ETH0]\naddress = 10.9.0.1\nnetmask = 255.255.0.0\n",
         true, "INET;10.9.255.255;2860\n", ""},
        {"nms defaults, no interface address", "[NMS]\n[ETH0]\nnetmask = 255.0.0.0\n", true,
         "INET;192.168.0.1;2860\n", ""},
        {"stack manager group",
         "[STACK_MGR]\nnms_server_address = 172.16.0.9\nevent_server_port = 4000\n"
         "is_nms_managed = 0\n",
         true, "INET;172.16.0.9;4000\n", ""},
        {"nms wins over the stack manager",
         "[STACK_MGR]\nnms_server_address = 172.16.0.9\n[NMS]\nserver_ip = 10.0.0.1\n", true,
         "INET;10.0.0.1;2860\n", ""},
        // Without a group nothing is touched: the peer stays.
        {"no group", "[ETH0]\naddress = 10.0.0.1\n", false, "INET;10.99.99.99;2860\n",
         "print:NmsReport::Reload Cannot find a config group to use\n"},
        {"bad server keeps the broadcast",
         "[NMS]\nserver_ip = nms.example\n[ETH0]\naddress = 10.0.0.1\nnetmask = 255.255.255.0\n",
         false, "INET;10.0.0.255;2860\n", "print:NmsReport::init: Failed to parse address\n"},
        {"port out of range", "[NMS]\nkeep_alive_port_number = 70000\n", false, "",
         "print:NmsReport::init: Failed to parse address\n"},
    };
    // A new sender for each case keeps the destinations of one row from leaking into the next.
    for (const Case& c : cases) {
        LogCapture log;
        NmsReport report;
        // Shows which failures come before the teardown: the peer is still listed when no group is
        // found, and gone in every other row, failed ones included.
        report.AddClient("INET;10.99.99.99;2860");  // a management peer: lost at reload
        Options options;
        ASSERT_TRUE(options.Parse(c.options, true)) << c.name;
        // In the row with a bad server only the broadcast remains, since it is added before init
        // parses the server. Port 70000 exceeds the 16-bit range, and with no [ETH0] that row ends
        // with an empty list.
        EXPECT_EQ(report.Reload(&options), c.ok) << c.name;
        EXPECT_EQ(Destinations(report), c.destinations) << c.name;
        if (*c.log) {
            EXPECT_TRUE(log.Has(c.log)) << c.name << "\n" << log.Text();
        }
        // Socket state is checked for good reloads only, because a failed one may have left no
        // open socket to query.
        if (c.ok) {
            int on = 0;
            socklen_t length = sizeof on;
            getsockopt(report.Socket().m_fd, SOL_SOCKET, SO_BROADCAST, &on, &length);
            EXPECT_EQ(on, 1) << c.name;
            EXPECT_TRUE(report.IsInitialised()) << c.name;
            // A sender does not read, so OpenSocket must have taken the read interest away.
            EXPECT_FALSE(report.Socket().m_flags & FileDescriptorHandler::READ) << c.name;
        }
    }
}

TEST(NmsReportReload, NullOptionsFail)
{
    LogCapture log;
    NmsReport report;
    EXPECT_FALSE(report.Reload(nullptr));
    EXPECT_TRUE(log.Has("print:NmsReport::Reload failed, opts must not be null")) << log.Text();
}

class NmsReportSend : public ::testing::Test {
protected:
    // Fixes the time of day at 1700000000123 ms, so the time word in the event can be compared
    // exactly.
    NmsReportSend() : tick(0, 1700000000123LL)
    {
        // init is needed for the socket and the flag. The list is then rebuilt with the peer's own
        // text, which leaves one destination and so one datagram per event.
        EXPECT_TRUE(report.init("127.0.0.1", peer.Port()));
        report.ClearClients();
        report.AddClient(peer.Text().c_str());
    }

    std::vector<EventMsg> Received()
    {
        // Events sit in the socket's queue until flushed; without this the peer would have nothing
        // to read.
        Flush(report.Socket());
        std::vector<EventMsg> events;
        // The 50 limits the wait, as several tests expect that nothing comes.
        for (const auto& datagram : peer.Receive(50))
            events.push_back(Decode(datagram));
        return events;
    }

    FakeTick tick;
    UdpPeer peer;
    NmsReport report;
};

TEST_F(NmsReportSend, EventCarriesEveryFieldAndTheTimeOfDay)
{
    EXPECT_EQ(report.GetPort(), peer.Port());
    EXPECT_EQ(report.GetServerAddress().ToString().Text(), peer.Text());
    report.SendEvent(77, 3, 0xABCDEF01u, "fan %d failed", 2);
    auto events = Received();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetEventCode(), 77);
    EXPECT_EQ(events[0].GetLevel(), 3);
    EXPECT_EQ(events[0].GetDeviceId(), 0xABCDEF01u);
    // 1700000000123 less 395 times 4294967296 is 3487918203.
    EXPECT_EQ(events[0].GetTime(), 3487918203u);  // 1700000000123 ms kept to 32 bits
    EXPECT_STREQ(events[0].GetText(), "fan 2 failed");
}

TEST_F(NmsReportSend, EmptyTextIsNotSentAndLongTextIsCutTo1024)
{
    // The format itself is not empty, only its result, so this reaches the check on the formatted
    // length.
    report.SendEvent(1, 1, 1, "%s", "");
    EXPECT_EQ(Received().size(), 0u);
    // 76 characters over the limit; the event must carry the first 1024 of them and still be sent.
    const std::string long_text(1100, 'q');
    report.SendEvent(1, 1, 1, "%s", long_text.c_str());
    auto events = Received();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::string(events[0].GetText()), long_text.substr(0, 1024));
}

TEST_F(NmsReportSend, NothingIsSentBeforeInit)
{
    NmsReport fresh;
    // With a destination listed, an empty queue can only be due to the missing init and not to an
    // empty list.
    fresh.AddClient(peer.Text().c_str());
    fresh.SendEvent(1, 1, 1, "early");
    EXPECT_EQ(fresh.Socket().tx_pending(), 0);
    EXPECT_FALSE(fresh.IsInitialised());
}

// A reload that fails once it has closed the old socket leaves no socket to queue on: the
// events until the next good reload are dropped and counted, and nothing waits for later.
TEST_F(NmsReportSend, AfterAFailedReloadEventsAreDroppedAndCounted)
{
    const std::string good = "[NMS]\nserver_ip = 127.0.0.1\nkeep_alive_port_number = " +
                             std::to_string(peer.Port()) + "\n";
    Options options;
    ASSERT_TRUE(options.Parse(good.c_str(), true));
    ASSERT_TRUE(report.Reload(&options));
    // Proves that the sender works before the failure, so the drops counted later come from the
    // bad reload.
    report.SendEvent(1, 1, 1, "before");
    ASSERT_EQ(Received().size(), 1u);

    LogCapture log;
    Options bad;
    // The group is present but its server is a host name, which does not parse as an address.
    // Reload therefore fails inside init, after the old socket has been closed.
    ASSERT_TRUE(bad.Parse("[NMS]\nserver_ip = nms.example\n", true));
    EXPECT_FALSE(report.Reload(&bad));
    EXPECT_FALSE(report.IsInitialised());
    for (int i = 0; i < 3; ++i)
        report.SendEvent(1, 1, 1, "lost %d", i);
    // One count for each of the three calls; none was queued for a later socket.
    EXPECT_EQ(3u, report.GetDroppedEvents());
    EXPECT_EQ(0, report.Socket().tx_pending());

    ASSERT_TRUE(report.Reload(&options));
    report.SendEvent(1, 1, 1, "after");
    auto events = Received();
    // Exactly one datagram, so the three lost events were discarded and not delayed.
    ASSERT_EQ(events.size(), 1u) << "nothing held back from the failed reload";
    EXPECT_STREQ(events[0].GetText(), "after");
    // The counter runs on over the sender's lifetime: a good reload does not reset it.
    EXPECT_EQ(3u, report.GetDroppedEvents());
}

TEST_F(NmsReportSend, MappedAndTextFormsDeriveTheLevel)
{
    struct Case {
        bool by_class;  // SendEventMapped with a class, else SendEventText with a trace level
        int input;
        int level;
    } cases[] = {
        {true, 0, 2},  {true, 1, 1},  {true, 2, 0},  {true, 3, 0},  {true, 4, 4},  {true, -1, 0},
        {false, 0, 2}, {false, 1, 1}, {false, 2, 1}, {false, 3, 0}, {false, 4, 4}, {false, 5, 1},
    };
    for (const Case& c : cases) {
        if (c.by_class)
            report.SendEventMapped(55, c.input, 9, "class %d", c.input);
        else
            report.SendEventText(c.input, "trace %d", c.input);
        auto events = Received();
        ASSERT_EQ(events.size(), 1u) << c.by_class << " " << c.input;
        EXPECT_EQ(events[0].GetLevel(), c.level) << c.by_class << " " << c.input;
        // The text form has no code or device of its own and sends 0 for both, while the mapped
        // form passes on 55 and 9.
        EXPECT_EQ(events[0].GetEventCode(), c.by_class ? 55 : 0);
        EXPECT_EQ(events[0].GetDeviceId(), c.by_class ? 9u : 0u);
    }
}

TEST(NmsEventHooks, EventPrintsGoToTheProcessWideSender)
{
    UdpPeer peer;
    // The hooks are tied to this instance, so a local sender would receive nothing from them.
    NmsReport& report = GetNmsReport();
    ASSERT_TRUE(report.init("127.0.0.1", peer.Port()));
    InstallNmsEventHooks();
    EventPrintLevel(3, "level %s", "three");
    EventPrint("plain %d", 1);
    Flush(report.Socket());
    auto got = peer.Receive();
    // The hooks, the list and the socket outlive this test. They are reset before the size
    // assertion below, which would otherwise leave them in place when it fails.
    SetEventPrintHook(nullptr);
    SetEventPrintLevelHook(nullptr);
    report.ClearClients();
    report.CloseSocket();

    ASSERT_EQ(got.size(), 2u);
    // Datagrams are expected in the order of the calls, so the levelled print comes first.
    EventMsg levelled = Decode(got[0]);
    EventMsg plain = Decode(got[1]);
    EXPECT_STREQ(levelled.GetText(), "level three");
    EXPECT_EQ(levelled.GetLevel(), 0);  // trace level 3
    EXPECT_STREQ(plain.GetText(), "plain 1");
    EXPECT_EQ(plain.GetLevel(), 2);  // trace level 0
}

}  // namespace
