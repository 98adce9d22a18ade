/*
 * Exercises the event manager's record table and the console command that prints it. Registering
 * makes a device the listener of an event and leaves a record with sender 0; subscribing adds a
 * record that names a sender as well, and CheckEvent looks for the exact combination of the three.
 * Conflicts are refused and counted, not fatal. The tests run the command through Run and compare
 * its text with rows built by Pad, except that the statistics test uses the manager of a
 * programmed board.
 */
#include "hw/EventMgr.h"

#include "hw/EventIds.h"
#include "hw/test/HwTestBoard.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

// text left-aligned in a field of width characters.
std::string Pad(const std::string& text, size_t width)
{
    // Longer text is kept whole and not cut to the width.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

class EventMgrTest : public HwTestBoard {
protected:
    // Takes the words by value, so argv points at writable copies that live until the command has
    // returned.
    std::string Run(std::vector<std::string> words)
    {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        TextSink out;
        mgr.RunCommand(out, static_cast<int>(argv.size()), argv.data());
        return out.text;
    }
    // A fresh, empty manager for each test, since the test framework builds a new fixture object
    // every time.
    EventMgr mgr;
};

// The gaps line the heading up with the rows: 9 + 32 = 41 characters match 5 for the id, 35 for
// the name and a blank, and 9 + 17 = 26 match 5 + 20 + 1 for the listener.
const std::string kHeading =
    "Event Id:" + std::string(32, ' ') + "Listener:" + std::string(17, ' ') + "Sender:\n";

TEST_F(EventMgrTest, RegistrationAndSubscriptionConflictsAreCounted)
{
    EXPECT_TRUE(mgr.Register(61, DEV_RX1_RXCTRL));
    // The repeat is refused and counted, and adds no second record.
    EXPECT_FALSE(mgr.Register(61, DEV_RX1_RXCTRL));
    EXPECT_EQ(1u, mgr.Records().size());
    EXPECT_EQ(1u, mgr.RegistrationFailures());

    EXPECT_FALSE(mgr.Subscribe(62, DEV_COMMON_EXT));  // no listener
    EXPECT_TRUE(mgr.Subscribe(61, DEV_COMMON_EXT));
    EXPECT_FALSE(mgr.Subscribe(61, DEV_COMMON_EXT));  // already there
    EXPECT_FALSE(mgr.SubscribeTo(62, DEV_COMMON_EXT, 0));
    // With the listener named explicitly no registration is needed, but listener 0 is refused.
    EXPECT_TRUE(mgr.SubscribeTo(62, DEV_COMMON_EXT, DEV_RX1_RXCTRL));
    // The failures are the missing listener, the duplicate and the listener 0.
    EXPECT_EQ(3u, mgr.SubscriptionFailures());
    // One registration and one subscription for 61, and one subscription for 62.
    EXPECT_EQ(3u, mgr.Records().size());
    EXPECT_EQ(DEV_RX1_RXCTRL, mgr.FindListener(61));
    EXPECT_EQ(0, mgr.FindListener(62));  // a subscription is no registration

    // A match raises the hit count of its record; a sender that never subscribed raises the
    // failure count instead.
    EXPECT_TRUE(mgr.CheckEvent(61, DEV_RX1_RXCTRL, DEV_COMMON_EXT));
    EXPECT_FALSE(mgr.CheckEvent(61, DEV_RX1_RXCTRL, DEV_TX_TXCTRL));
    EXPECT_EQ(1u, mgr.FindRecord(61, DEV_RX1_RXCTRL, DEV_COMMON_EXT)->hits);
    EXPECT_EQ(1u, mgr.CheckFailures());

    mgr.Unsubscribe(61, DEV_COMMON_EXT);
    EXPECT_EQ(nullptr, mgr.FindRecord(61, DEV_RX1_RXCTRL, DEV_COMMON_EXT));
    // Event 62 has no registration that could tell the listener, so the listener is named here.
    mgr.UnsubscribeFrom(62, DEV_COMMON_EXT, DEV_RX1_RXCTRL);
    EXPECT_EQ(1u, mgr.Records().size());
    mgr.Unregister(61, DEV_RX1_RXCTRL);
    EXPECT_TRUE(mgr.Records().empty());
}

TEST_F(EventMgrTest, ShowPrintsRecordsByEventAndChecksTheId)
{
    // Registered in descending order, so that "show", which sorts by event, and "dump", which
    // keeps the order of arrival, give different texts.
    mgr.Register(412, DEV_TX_ODU);
    mgr.Register(12, DEV_RX1_RXCTRL);
    mgr.Subscribe(412, DEV_COMMON_EXT);
    const std::string r12 = "(012)" + Pad("E_Event_RxOn", 35) + " (047)" +
                            Pad("DEV_RX1_RXCTRL", 20) + " (000)" + Pad("", 20) + "\n";
    const std::string r412 = "(412)" + Pad("E_Event_SetTx27MHzTone", 35) + " (016)" +
                             Pad("DEV_TX_ODU", 20) + " (000)" + Pad("", 20) + "\n";
    const std::string s412 = "(412)" + Pad("E_Event_SetTx27MHzTone", 35) + " (016)" +
                             Pad("DEV_TX_ODU", 20) + " (001)" + Pad("DEV_COMMON_EXT", 20) + "\n";

    EXPECT_EQ(kHeading + r12 + r412 + s412, Run({"evtmgr", "show"}));
    EXPECT_EQ(kHeading + r412 + r12 + s412, Run({"evtmgr", "dump"}));
    EXPECT_EQ(kHeading + r412 + s412, Run({"evtmgr", "show", "412"}));
    // Far too large for an event id but made of digits only: this is no format error, just an id
    // without records.
    EXPECT_EQ(kHeading, Run({"evtmgr", "show", "999999999999"}));
    EXPECT_EQ("Invalid character after evt_debugmgr show: 12a\n", Run({"evtmgr", "show", "12a"}));
    EXPECT_EQ("Invalid character after evt_debugmgr show: -1\n", Run({"evtmgr", "show", "-1"}));

    // The catalogue's last event and a one-digit id.
    mgr.Register(kMaxEventId, DEV_TX_ODU);
    mgr.Register(5, DEV_RX1_RXCTRL);
    const std::string r5 = "(005)" + Pad("E_Event_RxSetDecrypReady", 35) + " (047)" +
                           Pad("DEV_RX1_RXCTRL", 20) + " (000)" + Pad("", 20) + "\n";
    const std::string last = "(456)" + Pad("E_Event_SetAllowedModcodBitmap", 35) + " (016)" +
                             Pad("DEV_TX_ODU", 20) + " (000)" + Pad("", 20) + "\n";
    // Event 5 was registered last and comes first. The two records of 412 keep their order of
    // arrival, registration before subscription.
    EXPECT_EQ(kHeading + r5 + r12 + r412 + s412 + last, Run({"evtmgr", "show"}));
    EXPECT_EQ(kHeading + r5, Run({"evtmgr", "show", "5"}));
}

TEST_F(EventMgrTest, StatsCountAFailedSend)
{
    Model(128);
    BoardCtrl* board = BoardCtrl::Acquire(nullptr);
    ASSERT_TRUE(board->ProgramDevices(MakeOptions("[OPTIONS_FILE]\n")));
    board->SendEvent(E_Event_GetLnbVoltage, DEV_COMMON_EXT, DEV_RX1_ODU, nullptr);  // a stub
    TextSink out;
    char a0[] = "evtmgr";
    char a1[] = "stats";
    char* argv[] = {a0, a1};
    // Runs on the board's own manager; the fixture's mgr knows nothing of this board.
    board->GetEventMgr()->RunCommand(out, 2, argv);
    EXPECT_NE(std::string::npos, out.text.find("No. of Send Events Failed           = 1\n"))
        << out.text;
    EXPECT_NE(std::string::npos, out.text.find("Total Number of Devices             = 64\n\n"));
}

TEST_F(EventMgrTest, RegfailedListsMissingAndMultipleRegistrations)
{
    // Ids run from 0 to kMaxEventId inclusive, and each needs a listener here, or it would join 13
    // in the list of missing ones.
    for (int event = 0; event <= kMaxEventId; ++event)
        if (event != 13)
            mgr.Register(event, DEV_RX1_RXCTRL);
    // A second listener for an event is accepted as a registration; only the same pair twice is
    // refused. This command is where it shows up.
    mgr.Register(12, DEV_TX_TXCTRL);
    std::string text = Run({"evtmgr", "regfailed"});
    // Both listeners of event 12 are listed in the order they registered, 47 before 31.
    EXPECT_EQ("Registration has never occured for\n(013)" + Pad("E_Event_RxOff", 35) +
                  "\n\nMultiple Registration has occured for\nEvent Id:" + std::string(32, ' ') +
                  "Listener\n(012)" + Pad("E_Event_RxOn", 35) + " (047)" +
                  Pad("DEV_RX1_RXCTRL", 20) + "\n(012)" + Pad("E_Event_RxOn", 35) + " (031)" +
                  Pad("DEV_TX_TXCTRL", 20) + "\n\n",
              text);
}

TEST_F(EventMgrTest, AnythingElsePrintsTheUsage)
{
    std::string usage = Run({"evtmgr"});
    EXPECT_EQ(0u, usage.find("Usage: evt_debugmgr\n"));
    // The subcommand is case sensitive, so "Show" is as unknown as no word at all.
    EXPECT_EQ(usage, Run({"evtmgr", "Show"}));
}

}  // namespace
