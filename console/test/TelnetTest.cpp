/*
 * Feeds raw bytes to a telnet session and checks which are answered as protocol, which reach the
 * line editor, and how broadcast follows the login. Start sends the opening negotiation and the
 * user name prompt; from then on commands are taken out of the stream and the remaining bytes go
 * to the current prompt. The user name prompt serves as the probe, since it echoes its input and
 * its line can be read back. Commands may be split between reads, so some inputs are also fed a
 * byte at a time.
 */
#include "console/Telnet.h"

#include <gtest/gtest.h>

#include <string>

#include "console/test/TelnetTestSession.h"

using namespace Corvane;
using namespace Corvane::Console;

namespace {

// Refuses option 0x22 (LINEMODE) both ways, offers to echo while asking the client not to, and
// agrees to option 3 (SGA) both ways.
const std::string
    kBaseNegotiation("\xff\xfc\x22\xff\xfe\x22\xff\xfb\x01\xff\xfe\x01\xff\xfb\x03\xff\xfd\x03",
                     18);
// The length is needed: the option number is a zero byte, at which the string would otherwise end
// after two bytes.
const std::string kBinaryNegotiation("\xff\xfb\x00\xff\xfd\x00", 6);

class TelnetTest : public ConsolePasswords {};

TEST_F(TelnetTest, StartNegotiatesAndAsksForTheUserName)
{
    struct Case {
        long mode;
        long mobile;
        bool binary;
    };
    // Modes 0 and 3 offer binary unless the mobile parameter is set, mode 1 offers it in both
    // cases, and mode 2 in neither.
    const Case kCases[] = {
        {0, 0, true},  {0, 1, false}, {1, 0, true}, {1, 1, true},
        {2, 0, false}, {2, 1, false}, {3, 0, true}, {3, 1, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " mobile " << c.mobile);
        // Both parameters are set before the session is made and started, so its negotiation sees
        // them.
        SetParam("TELNET", "telnet_negotiation_mode", c.mode);
        SetParam("MOBILE", "is_mobile", c.mobile);
        StringTelnet session;
        EXPECT_STREQ("telnet", session.GetName());
        EXPECT_TRUE(session.Start());
        EXPECT_EQ(kBaseNegotiation + (c.binary ? kBinaryNegotiation : "") + "Username: ",
                  session.Take());
        EXPECT_EQ(&session.GetLogin().GetPrompt(), session.GetState());
    }
}

TEST_F(TelnetTest, OptionRequestsAreAnswered)
{
    struct Case {
        const char* name;
        std::string request;
        std::string answer;
    };
    // A DO is answered with WILL or WONT, and an unwanted WILL with DONT. WILL SGA and WILL BINARY
    // agree to what the server has asked for at the start, so they get no answer, and neither do
    // WONT and DONT.
    const Case kCases[] = {
        {"DO ECHO", std::string("\xff\xfd\x01", 3), std::string("\xff\xfb\x01", 3)},
        {"DO BINARY", std::string("\xff\xfd\x00", 3), std::string("\xff\xfb\x00", 3)},
        {"DO SGA", std::string("\xff\xfd\x03", 3), std::string("\xff\xfb\x03", 3)},
        {"DO TTYPE", std::string("\xff\xfd\x18", 3), std::string("\xff\xfc\x18", 3)},
        {"DO LINEMODE", std::string("\xff\xfd\x22", 3), std::string("\xff\xfc\x22", 3)},
        {"WILL NAWS", std::string("\xff\xfb\x1f", 3), std::string("\xff\xfe\x1f", 3)},
        {"WILL ECHO", std::string("\xff\xfb\x01", 3), std::string("\xff\xfe\x01", 3)},
        {"WILL SGA", std::string("\xff\xfb\x03", 3), ""},
        {"WILL BINARY", std::string("\xff\xfb\x00", 3), ""},
        {"WONT ECHO", std::string("\xff\xfc\x01", 3), ""},
        {"DONT ECHO", std::string("\xff\xfe\x01", 3), ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StringTelnet session;
        session.Start();
        session.Take();
        session.Feed(c.request);
        EXPECT_EQ(c.answer, session.Take());
        // No byte of the request has leaked into the user name.
        EXPECT_EQ(0, session.GetLogin().GetPrompt().GetLength());

        // The same request a byte at a time.
        for (char b : c.request)
            session.Feed(std::string(1, b));
        // Exactly one answer again: the place within a request is kept from one read to the next.
        EXPECT_EQ(c.answer, session.Take());
    }
}

TEST_F(TelnetTest, DataBytesReachTheLineEditor)
{
    struct Case {
        const char* name;
        std::string input;
        std::string line;
    };
    // Literals are split before a "b" or "c" that follows an escape, because a hex escape takes in
    // every hex digit after it. The lengths keep zero bytes in. A command byte below 240 is
    // dropped with the byte behind it: of a, 255, 0x41, 0x42, c only "ac" is left.
    const Case kCases[] = {
        {"plain", "abc", "abc"},
        {"IAC IAC is the byte 255",
         std::string("a\xff\xff"
                     "b",
                     4),
         std::string("a\xff"
                     "b",
                     3)},
        // Two-byte commands end after their command byte: the next byte is data.
        {"NOP",
         std::string("a\xff\xf1"
                     "b",
                     4),
         "ab"},
        {"AYT",
         std::string("a\xff\xf6"
                     "bc",
                     5),
         "abc"},
        {"GA",
         std::string("\xff\xf9"
                     "x",
                     3),
         "x"},
        {"SE",
         std::string("\xff\xf0"
                     "x",
                     3),
         "x"},
        // A subnegotiation, however long and whatever it holds, never reaches the line.
        {"SB",
         std::string("a\xff\xfa\x18"
                     "zz\xff\xf0"
                     "b",
                     9),
         "ab"},
        {"SB past its bound",
         "a\xff\xfa\x18" + std::string(300, 'z') +
             "\xff\xf0"
             "b",
         "ab"},
        {"SB with IAC IAC and line ends",
         std::string("a\xff\xfa\x1f\xff\xff\r\n\r\0z\xff\xf0"
                     "b",
                     14),
         "ab"},
        {"IAC other than SE inside SB",
         std::string("a\xff\xfa\x18q\xff\xf1r\xff\xf0"
                     "b",
                     11),
         "ab"},
        {"SB without its end",
         std::string("a\xff\xfa\x18"
                     "bcd\r",
                     8),
         "a"},
        // A negotiation between data bytes takes three bytes.
        {"WONT between",
         std::string("a\xff\xfc\x01"
                     "b",
                     5),
         "ab"},
        {"command byte below 240",
         std::string("a\xff\x41\x42"
                     "c",
                     5),
         "ac"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StringTelnet session;
        session.Start();
        session.Take();
        session.Feed(c.input);
        const Prompt& prompt = session.GetLogin().GetPrompt();
        EXPECT_EQ(c.line, std::string(prompt.GetLine(), static_cast<size_t>(prompt.GetLength())));
        // The echo equals the line, so none of these inputs draws an answer, not even AYT.
        EXPECT_EQ(c.line, session.Take()) << "the user name is echoed";
    }
    // The same when every byte comes in a read of its own.
    StringTelnet session;
    session.Start();
    // Inside the subnegotiation the first two 255s form a pair; the third, with 240, ends it, so
    // "b" is data again. Losing the place between reads would put other bytes into the line.
    for (char c : std::string("a\xff\xfa\x18zz\xff\xff\xff\xf0"
                              "b",
                              11))
        session.Feed(std::string(1, c));
    const Prompt& prompt = session.GetLogin().GetPrompt();
    EXPECT_EQ("ab", std::string(prompt.GetLine(), static_cast<size_t>(prompt.GetLength())));
}

TEST_F(TelnetTest, BroadcastFollowsTheLoginAndTheLogout)
{
    StringTelnet session;
    session.Start();
    EXPECT_FALSE(session.GetBroadcast());
    // A wrong password leaves broadcast off, and the same session can still log in below.
    session.Feed("admin\rwrong\r");
    EXPECT_FALSE(session.GetBroadcast());
    session.Take();

    ASSERT_TRUE(session.LogIn("admin", kAdminPassword));
    EXPECT_TRUE(session.GetBroadcast());
    EXPECT_EQ(kLevelAdmin, session.GetUserLevel());

    session.Logout();
    // Logging out moves the session to its final state and does not return it to the login.
    EXPECT_EQ(&session.GetFinal(), session.GetState());
    EXPECT_FALSE(session.GetBroadcast());
    // The final state keeps the session and takes every byte without a word.
    session.Feed("help\r");
    EXPECT_EQ("", session.Take());
    EXPECT_EQ(&session.GetFinal(), session.GetState());
}

TEST_F(TelnetTest, ExitAtTheShellLogsOut)
{
    StringTelnet session;
    ASSERT_TRUE(session.LogIn("user", kUserPassword));
    session.Feed("exit\r");
    // One "exit" counts as a single logout.
    EXPECT_EQ(1, session.logouts);
    EXPECT_EQ(&session.GetFinal(), session.GetState());
}

}  // namespace
