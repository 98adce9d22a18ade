/*
 * Drives the line editor, the shell, the broadcast fan-out and the FIPS rules through in-memory
 * sessions: Type feeds bytes in, and Take returns and empties what was written back. A session
 * hands its input to its current state; a prompt gathers a line there and then passes control to
 * its next state, a LineCollector in the editor tests and the shell in the shell tests. The
 * command tree, the FIPS flag, the print hooks and the loop clock are process-wide, so whatever
 * changes them has to put them back for later tests.
 */
#include "console/Session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Manager.h"
#include "console/Prompt.h"
#include "console/Server.h"
#include "console/Shell.h"
#include "console/test/MemorySession.h"
#include "crypto/core/FipsMode.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"
#include "runtime/test/FakeTick.h"

namespace Corvane {
namespace Console {
namespace {

// Each key arrives as several bytes starting with ESC (octal 33), so the editor has to gather a
// sequence before it acts.
const char kLeft[] = "\33[D";
const char kRight[] = "\33[C";
const char kUp[] = "\33[A";
const char kDown[] = "\33[B";
const char kDelete[] = "\33[3~";

// A state that records every line its prompt delivers and shows the prompt again.
class LineCollector : public State {
public:
    LineCollector(Session* session, int capacity = 4096, bool history = true)
        : State(session), m_buffer(static_cast<size_t>(capacity)),
          prompt(session, m_buffer.data(), capacity, history)
    {
        // Finishing and cancelling both lead back to Enter, which does not tell them apart; a test
        // that needs the difference sets another fail state.
        prompt.SetNext(this);
        prompt.SetFail(this);
    }
    bool Enter() override
    {
        // The first Enter comes from SetState, before anything was typed, so there is no line to
        // record. Later calls come from the prompt, and the line has to be read before the prompt
        // is shown again, since it starts out empty then.
        if (started)
            lines.push_back(prompt.GetLine());
        started = true;
        m_session->SetState(&prompt);
        return true;
    }

private:
    // Declared before the prompt, which gets a pointer to this storage in its constructor; members
    // are built in order of declaration. Moving it below would hand the prompt the data of a
    // vector that does not exist yet.
    std::vector<char> m_buffer;

public:
    Prompt prompt;
    std::vector<std::string> lines;
    bool started = false;
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.SetUserLevel(kLevelAdmin);
        session.SetState(&collector);
        // Drops what the prompt wrote when it was shown, so that tests see the output of their own
        // keys.
        session.Take();
    }
    void TearDown() override { ResetCommandTree(); }

    // Has to come before the collector, which is built on its address.
    MemorySession session;
    LineCollector collector{&session};
};

TEST_F(EditorTest, CursorMovementAndDeletion)
{
    // Keys that cannot act are ignored: in the case with three lefts, the third finds the cursor
    // at 0 already, and of the three deletes the last finds an empty line. Strings that hold a
    // zero byte need their length spelled out, or they would end there.
    struct Case {
        std::string keys;
        const char* line;
        int cursor;
    } cases[] = {
        {std::string("ab") + kLeft + kLeft + "x", "xab", 1},
        {std::string("abcd") + "\33[H" + kRight + kDelete, "acd", 1},
        {std::string("abcd") + "\33[1~" + kRight + "\33[4~" + "e", "abcde", 5},
        {std::string("abc\b"), "ab", 2},
        {std::string("abc") + kLeft + "\x7f", "ac", 1},
        {std::string("a\33xb"), "ab", 2},   // ESC and a letter: both dropped
        {std::string("a\33[Zb"), "ab", 2},  // unknown sequence dropped whole
        {std::string("ab\33OH\33OFc"), "abc", 3},
        {std::string("ab\x01\x80"), "ab\x01\x80", 4},  // unlisted bytes are inserted
        {std::string("ab") + kLeft + kLeft + kLeft + kDelete + kDelete + kDelete, "", 0},
        {std::string("x\0y", 3), "xy", 2},
    };
    for (const Case& c : cases) {
        // All cases share one prompt, so the line of the case before must go first.
        collector.prompt.ClearLine();
        session.Type(c.keys);
        EXPECT_STREQ(collector.prompt.GetLine(), c.line);
        EXPECT_EQ(collector.prompt.GetCursor(), c.cursor);
    }
}

TEST_F(EditorTest, EchoRedrawsTheTail)
{
    session.Type("abd");
    session.Take();
    session.Type(kLeft);
    EXPECT_EQ(session.Take(), "\b");
    session.Type("c");
    // The new character and the tail "d" are written, then one backspace puts the cursor back on
    // the "d".
    EXPECT_EQ(session.Take(), "cd\b");
    session.Type("\b");
    // Steps back over the "c", rewrites "d", blanks the cell left over at the end, and steps back
    // twice to stand on the "d" again.
    EXPECT_EQ(session.Take(), "\bd \b\b");
    session.Type(kDelete);
    // Nothing follows the deleted "d", so one blank and one step back are enough.
    EXPECT_EQ(session.Take(), " \b");
    EXPECT_STREQ(collector.prompt.GetLine(), "ab");
    // A shorter line set over a longer one is the whole line.
    collector.prompt.SetLine("abcdef");
    collector.prompt.SetLine("xy");
    EXPECT_STREQ(collector.prompt.GetLine(), "xy");
}

TEST_F(EditorTest, EachKeyIsOneWrite)
{
    session.Type("abcdef");
    session.Type(kLeft);
    session.Type(kLeft);
    // Only the difference counts, since the typing before has written too. A backspace in mid-line
    // sends several pieces, the step back, the tail, the blank and the steps to the cursor, and
    // they must go out together.
    int before = session.writes;
    session.Type("\b");
    EXPECT_EQ(session.writes, before + 1);
}

TEST_F(EditorTest, EveryLineEndEndsOneLine)
{
    // One LF or zero byte right after a CR belongs to that CR and ends nothing itself. The pair
    // does not work the other way round: in "a\n\rb\r\r" the LF and the CR each end a line, which
    // gives "a", "", "b" and "". In the last case the zero byte uses up the pairing, so the LF
    // after it ends an empty line.
    struct Case {
        std::string input;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {std::string("a\r\0b\r\0", 6), {"a", "b"}},
        {"a\rb\nc\r", {"a", "b", "c"}},
        {"a\r\nb\rc\n", {"a", "b", "c"}},
        {"a\r\n\nb\r", {"a", "", "b"}},
        {"a\n\rb\r\r", {"a", "", "b", ""}},
        {std::string("a\r\0\nb\r", 7), {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        // A fresh session per case, so that a CR at the end of one input cannot swallow the first
        // byte of the next.
        MemorySession s;
        s.SetUserLevel(kLevelAdmin);
        LineCollector lc(&s);
        s.SetState(&lc);
        s.Type(c.input);
        EXPECT_EQ(lc.lines, c.lines);
        EXPECT_STREQ(lc.prompt.GetLine(), "");
    }
}

TEST_F(EditorTest, HistoryStepsBackAndForth)
{
    session.Type("A\rB\rC\r");
    std::vector<std::string> seen;
    // Three entries and four steps: the fourth finds nothing older than "A" and stays there.
    for (int i = 0; i < 4; ++i) {
        session.Type(kUp);
        seen.push_back(collector.prompt.GetLine());
    }
    // Two steps return to "B" and "C"; the third goes past the newest entry and empties the line.
    for (int i = 0; i < 3; ++i) {
        session.Type(kDown);
        seen.push_back(collector.prompt.GetLine());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"C", "B", "A", "A", "B", "C", ""}));
    // From the emptied line, up shows the newest entry again.
    session.Type(kUp);
    EXPECT_STREQ(collector.prompt.GetLine(), "C");
}

TEST_F(EditorTest, HistoryKeepsOneCopyOfARepeatedLineAndAtMost32)
{
    session.Type("same\rsame\r");
    // Index 0 is the newest entry; an index past the oldest gives null.
    EXPECT_STREQ(collector.prompt.GetHistory(0), "same");
    EXPECT_EQ(collector.prompt.GetHistory(1), nullptr);
    session.Type("\r");  // an empty line is not stored
    EXPECT_EQ(collector.prompt.GetHistory(1), nullptr);
    // 40 lines for 32 places: l39 is at index 0 and l8 at index 31, while l0 to l7 and "same" have
    // dropped out.
    for (int i = 0; i < 40; ++i)
        session.Type("l" + std::to_string(i) + "\r");
    EXPECT_STREQ(collector.prompt.GetHistory(0), "l39");
    EXPECT_STREQ(collector.prompt.GetHistory(31), "l8");
    // Stepping back reaches the oldest entry and stays there.
    for (int i = 0; i < 34; ++i)
        session.Type(kUp);
    EXPECT_STREQ(collector.prompt.GetLine(), "l8");
}

TEST_F(EditorTest, HistoryRecallErasesTheOldLineOnScreen)
{
    session.Type("abc\r");
    session.Type("xy");
    session.Type(kLeft);
    session.Take();
    session.Type(kUp);
    // The cursor goes to the end, two backspaces erase "xy", then the entry is written.
    EXPECT_EQ(session.Take(), "y\b \b\b \babc");
}

TEST_F(EditorTest, CancelGoesToTheFailState)
{
    // A state of its own, so that cancelling does not run the collector's Enter and record a line.
    State other(&session);
    collector.prompt.SetFail(&other);
    session.Type("abc\x03");
    EXPECT_EQ(session.GetState(), &other);
    EXPECT_STREQ(collector.prompt.GetLine(), "");
    EXPECT_TRUE(collector.lines.empty());
}

TEST_F(EditorTest, ALineHoldsAtMostCapacityLessOne)
{
    MemorySession s;
    // Capacity 8 leaves 7 characters and the ending null: "h" to "k" are dropped, yet the line can
    // still be finished. The last argument turns the history off, so even a finished line is not
    // kept.
    LineCollector lc(&s, 8, false);
    s.SetState(&lc);
    s.Type("abcdefghijk");
    EXPECT_STREQ(lc.prompt.GetLine(), "abcdefg");
    s.Type("\r");
    EXPECT_EQ(lc.lines, (std::vector<std::string>{"abcdefg"}));
    EXPECT_EQ(lc.prompt.GetHistory(0), nullptr);
}

int Nop(void*, Session*, int, char**)
{
    return 0;
}

TEST_F(EditorTest, TabCompletesTheFirstWord)
{
    AddCommand(4, Nop, nullptr, "version", "", false);
    AddCommand(4, Nop, nullptr, "verbose", "", false);
    AddCommand(4, Nop, nullptr, "tlev", "", false);

    // The leading blanks go, the only match replaces "tl", and the argument behind it stays.
    session.Type("  tl 3\t");
    EXPECT_STREQ(collector.prompt.GetLine(), "tlev 3");
    collector.prompt.ClearLine();
    session.Take();

    session.Type("ver\t");
    // "verbose" and "version" share no more than "ver", so nothing can be added. The candidates
    // are listed in alphabetical order, each followed by a tab, and then the prompt and the
    // unfinished line are written again.
    EXPECT_EQ(session.Take(), "ver\r\nverbose\tversion\t\r\n> ver");
    EXPECT_STREQ(collector.prompt.GetLine(), "ver");
    EXPECT_EQ(collector.prompt.GetCursor(), 3);
    collector.prompt.ClearLine();

    session.Type("x\t");
    // Without a candidate the tab writes nothing; only the echo of "x" is seen.
    EXPECT_EQ(session.Take(), "x");
}

TEST_F(EditorTest, TabWithTooManyCandidates)
{
    // An empty first word matches every command, and these 16 are more than the editor will list.
    for (int i = 0; i < 16; ++i)
        AddCommand(4, Nop, nullptr, ("c" + std::to_string(i)).c_str(), "", false);
    session.Type("\t");
    EXPECT_EQ(session.Take(), "\r\nToo many possibilities\r\n> ");
}

TEST_F(EditorTest, NoCompletionOrClearTextBehindAnEchoMask)
{
    AddCommand(4, Nop, nullptr, "secretive", "", false);
    AddCommand(4, Nop, nullptr, "secrets", "", false);
    collector.prompt.SetEchoMask('*');
    session.Type("sec");
    EXPECT_EQ(session.Take(), "***");
    session.Type("\t");
    // Completing or listing would show in clear what the mask hides, so the tab does nothing.
    EXPECT_EQ(session.Take(), "");
    EXPECT_STREQ(collector.prompt.GetLine(), "sec");
    session.Type(kLeft);
    session.Type("x");
    session.Type("\33[H");
    session.Type("\33[F");  // not a sequence: dropped
    session.Type("\33OF");
    session.Type(kLeft);
    session.Type("\b");
    session.Type(kDelete);
    std::string shown = session.Take();
    // The keys above force redraws of the tail and cursor moves, which on an unmasked line rewrite
    // the characters themselves. None of the typed letters may turn up in that output.
    EXPECT_EQ(shown.find_first_of("secx"), std::string::npos) << shown;
    collector.prompt.ClearLine();
    collector.prompt.SetLine("hidden");
    // Text set by the program is masked as well, one star for each of its six characters.
    EXPECT_EQ(session.Take(), "******");
}

TEST_F(EditorTest, CompletionOffersOnlyCommandsTheSessionMayRun)
{
    // Three ways to be offered or not: "tlev" is closed to the user level, "time" is open to both,
    // and "trace" is open to both levels but restricted to debug mode.
    AddCommand(kLevelAdmin, Nop, nullptr, "tlev", "", false);
    AddCommand(kLevelUser | kLevelAdmin, Nop, nullptr, "time", "", false);
    AddCommand(kLevelUser | kLevelAdmin, Nop, nullptr, "trace", "", true);
    session.SetUserLevel(kLevelUser);
    session.Type("t\t");
    EXPECT_STREQ(collector.prompt.GetLine(), "time");  // neither tlev nor the debug-only one
    collector.prompt.ClearLine();
    session.SetUserLevel(kLevelAdmin);
    session.Take();
    session.Type("t\t");
    // The admin now sees "tlev" too, so "t" has two matches and is not completed. "trace" is still
    // left out, because the session is not in debug mode.
    EXPECT_EQ(session.Take(), "t\r\ntime\ttlev\t\r\n> t");
}

TEST_F(EditorTest, NoCompletionBeforeLogin)
{
    // The mask has every bit but the lowest set, yet a session at kLevelNone is offered nothing:
    // the names of commands stay hidden until login.
    AddCommand(0xfffffffe, Nop, nullptr, "status", "", false);
    session.SetUserLevel(kLevelNone);
    session.Type("sta\t");
    EXPECT_STREQ(collector.prompt.GetLine(), "sta");
    EXPECT_EQ(session.Take(), "sta");
}

// The shell with a "version" command.
int Version(void*, Session* session, int, char**)
{
    session->Printf("Application: sorvik\n");
    session->Printf("Code Version: %s\n", "12.1.0.3");
    // Two lines in one call, so a filter has to work on lines and not on calls.
    session->Printf("Build Comment: test\nBuild Label: none\n");
    return 0;
}

int Partial(void* context, Session* session, int, char**)
{
    // Writes the context without a line end, which is what makes a filter hold text back.
    session->Printf("%s", static_cast<const char*>(context));
    return 0;
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetCommandTree();
        AddCommand(0xeffffffe, Version, nullptr, "version", "Build information", false);
        session.SetUserLevel(kLevelUser);
        // The shell shows its prompt at once and hands control to it, so the session's state
        // becomes the prompt and not the shell.
        session.SetState(&shell);
    }
    void TearDown() override { ResetCommandTree(); }

    // Types the line and returns the output between the echo and the next prompt.
    std::string Line(const std::string& line)
    {
        session.Take();
        session.Type(line + "\r");
        std::string out = session.Take();
        const std::string echo = line + "\r\n";
        EXPECT_EQ(out.compare(0, echo.size(), echo), 0) << out;
        std::string prompt = std::string("\r\n") + session.Describe() + "\r\n> ";
        // A failed EXPECT does not end the function. The check is repeated as a plain condition
        // because the sizes are unsigned: a short output would make the subtraction below wrap
        // round.
        EXPECT_GE(out.size(), echo.size() + prompt.size()) << out;
        if (out.size() < echo.size() + prompt.size())
            return out;
        EXPECT_EQ(out.substr(out.size() - prompt.size()), prompt);
        // For "nosuch" the echo takes 8 characters and the prompt 28, so of 62 characters the 26
        // of the message remain.
        return out.substr(echo.size(), out.size() - echo.size() - prompt.size());
    }

    MemorySession session;
    Shell shell{&session};
};

TEST_F(ShellTest, PromptShowsTheDescription)
{
    EXPECT_EQ(session.Take(), "\r\n[session] user@console\r\n> ");
    EXPECT_EQ(session.GetState(), &shell.GetPrompt());
}

TEST_F(ShellTest, GrepFilterKeepsMatchingLines)
{
    EXPECT_EQ(Line("version | grep Code"), "Code Version: 12.1.0.3\n");
    // Blanks before the pattern are skipped and it ends at the next one, so "extra" is ignored.
    EXPECT_EQ(Line("version|grep    Build  extra"), "Build Comment: test\nBuild Label: none\n");
    // Angle brackets let a pattern hold a blank: "Build L" matches the label line but not "Build
    // Comment".
    EXPECT_EQ(Line("version | grep <Build L>"), "Build Label: none\n");
    // The pattern is a regular expression, matched against each line on its own.
    EXPECT_EQ(Line("version | grep ^App"), "Application: sorvik\n");
    // No pattern, or no grep: unfiltered.
    std::string all = "Application: sorvik\nCode Version: 12.1.0.3\nBuild Comment: test\n"
                      "Build Label: none\n";
    EXPECT_EQ(Line("version | grep"), all);
    EXPECT_EQ(Line("version | sort"), all);
    EXPECT_EQ(Line("version"), all);
    // A pattern that does not compile leaves the output unfiltered.
    EXPECT_EQ(Line("version | grep a\\{"), all);
}

TEST_F(ShellTest, FilteredOutputWaitsForItsLineEnd)
{
    // The context is a plain void pointer, hence the cast where it is passed; Partial only reads
    // the text.
    static const char kPiece[] = "abc";
    AddCommand(0xeffffffe, Partial, const_cast<char*>(kPiece), "partial", "", false);
    EXPECT_EQ(Line("partial | grep abc"), "");
    // The pending text is kept until a line end arrives...
    session.Printf("def\nxyz\n");
    // The held "abc" and the new "def" are joined and matched as one line, while "xyz" does not
    // match and is dropped.
    EXPECT_EQ(session.Take(), "abcdef\n");
    // ...or until more than 2048 characters have gathered.
    session.Printf("%s", std::string(2040, 'a').c_str());
    // 2040 characters are still within the limit of 2048, so nothing is written yet.
    EXPECT_EQ(session.Take(), "");
    session.Printf("bc%s", std::string(8, 'x').c_str());
    // 2040 + 2 + 8 = 2050 is over the limit, so the text is matched as a line although none has
    // ended, and it goes out with a line end added. The match "abc" spans the two calls.
    EXPECT_EQ(session.Take(), std::string(2040, 'a') + "bc" + std::string(8, 'x') + "\n");
    // The next line releases the filter.
    Line("partial");
    session.Printf("xyz\n");
    // Shown although it does not match: the filter was dropped when the unfiltered command was
    // entered.
    EXPECT_EQ(session.Take(), "xyz\n");
}

TEST_F(ShellTest, EmptyLineShowsANewPrompt)
{
    EXPECT_EQ(Line(""), "");
    EXPECT_EQ(Line("nosuch"), "Unknown Command: 'nosuch'\n");
}

TEST_F(ShellTest, TimestampModeStampsEveryPrintf)
{
    FakeTick tick(3723004);  // 01:02:03.004
    session.SetTimestampMode(1);
    EXPECT_EQ(Line("version | grep Code"), "[01:02:03:004] Code Version: 12.1.0.3\n");
    // Without this the filter of the last line would hold back "x", which has no line end.
    session.SetFilter(nullptr);
    session.Printf("x");
    EXPECT_EQ(session.Take(), "[01:02:03:004] x");
    session.SetTimestampMode(2);
    // Three whole days plus 13:14:15 and 16 ms: mode 2 prints the time of day, without the days,
    // and the fraction in six digits, 016000.
    tick.GetClock().SetMilliseconds((86400LL * 3 + 3600 * 13 + 60 * 14 + 15) * 1000 + 16);
    session.Printf("y");
    EXPECT_EQ(session.Take(), "[13:14:15:016000] y");
}

TEST_F(ShellTest, ExitLogsOut)
{
    session.Take();
    session.Type("exit\r");
    EXPECT_EQ(session.logouts, 1);
}

// The interactive dialogue: collects lines until "done".
struct Dialogue {
    std::vector<std::vector<std::string>> calls;
};

int DialogueStep(void* context, Session* session, int argc, char** argv)
{
    Dialogue* d = static_cast<Dialogue*>(context);
    // Copies the words, so the record does not depend on the argument array after the call.
    d->calls.emplace_back(argv, argv + argc);
    // False ends the dialogue; true keeps the next line coming to this callback.
    if (argc > 1 && std::string(argv[1]) == "done")
        return false;
    session->Printf("more? ");
    return true;
}

int StartDialogue(void* context, Session* session, int, char**)
{
    // Calls the step once straight away, with a single empty word, which is how "more? " appears
    // before anything is typed.
    session->PushInteractive(DialogueStep, context);
    return 0;
}

TEST_F(ShellTest, InteractiveStateHandsLinesToItsCallback)
{
    Dialogue d;
    AddCommand(0xeffffffe, StartDialogue, &d, "dialogue", "", false);
    session.Take();
    session.Type("dialogue\r");
    EXPECT_EQ(session.Take(), "dialogue\r\nmore? ");
    ASSERT_EQ(d.calls.size(), 1u);
    EXPECT_EQ(d.calls[0], (std::vector<std::string>{""}));
    // Two blanks in a row separate just two words; argv[0] stays empty and the typed words start
    // at index 1.
    session.Type("a  b\r");
    session.Type("done\r");
    ASSERT_EQ(d.calls.size(), 3u);
    EXPECT_EQ(d.calls[1], (std::vector<std::string>{"", "a", "b"}));
    // Back at the shell, which shows its prompt again.
    EXPECT_EQ(session.GetState(), &shell.GetPrompt());
    EXPECT_EQ(session.Take(), "a  b\r\nmore? done\r\n\r\n[session] user@console\r\n> ");
    // A null callback is ignored, and the session stays at the shell's prompt.
    session.PushInteractive(nullptr, nullptr);
    EXPECT_EQ(session.GetState(), &shell.GetPrompt());
}

TEST(SessionTest, ValuesAndDescription)
{
    Server server(nullptr);
    server.SetKind(Server::kKindTelnet);
    MemorySession session(&server);
    EXPECT_STREQ(session.GetName(), "console");
    EXPECT_STREQ(session.Describe(), "[telnet] unknown@console");
    session.SetName(std::string(100, 'n').c_str());
    // A name is cut to 63 characters.
    EXPECT_EQ(std::string(session.GetName()), std::string(63, 'n'));
    session.SetUserLevel(kLevelAdmin);
    session.SetName("telnet:127.0.0.1");
    EXPECT_STREQ(session.Describe(), "[telnet] admin@telnet:127.0.0.1");
    MemorySession alone;
    // A session without a server describes itself as "session"; the other one takes "telnet" from
    // the kind of its server.
    EXPECT_STREQ(alone.Describe(), "[session] unknown@console");

    // A name not seen before starts at 0, and the result is a reference to the stored value: the
    // write through v is what the next lookup returns.
    int& v = session.GetValue("CSP_ENABLED");
    EXPECT_EQ(v, 0);
    v = 1;
    EXPECT_EQ(session.GetValue("CSP_ENABLED"), 1);
    EXPECT_EQ(session.GetValue("other"), 0);
    session.ClearValues();
    EXPECT_EQ(session.GetValue("CSP_ENABLED"), 0);
}

TEST(SessionTest, InputWithoutAStateIsIgnored)
{
    MemorySession session;
    // All three bytes count as taken although no state is there to read them.
    EXPECT_EQ(session.Input("abc", 3), 3);
    EXPECT_EQ(session.out, "");
}

TEST(BroadcastTest, ManagerFansOutToBroadcastSessions)
{
    Manager manager;
    // Servers attach to their manager and sessions to their server on construction. The manager is
    // declared first, so it is destroyed last.
    Server first(&manager), second(&manager);
    MemorySession a(&first), b(&first), c(&second), quiet(&second);
    a.SetBroadcast(true);
    b.SetBroadcast(true);
    c.SetBroadcast(true);
    EXPECT_STREQ(first.GetName(), "console");
    EXPECT_EQ(manager.ServerCount(), 2);

    manager.Printf("log %d\n", 1);
    EXPECT_EQ(a.Take(), "log 1\n");
    EXPECT_EQ(b.Take(), "log 1\n");
    EXPECT_EQ(c.Take(), "log 1\n");
    // Attached like the others, but broadcast is off until it is asked for.
    EXPECT_EQ(quiet.Take(), "");

    b.SetMute(true);
    // Switches off "c" through its server, while "b" is silenced by its own mute; only "a" is
    // left, and it stamps the text.
    second.SetBroadcast(false);
    a.SetTimestampMode(1);
    FakeTick tick(5);
    manager.Printf("two");
    EXPECT_EQ(a.Take(), "[00:00:00:005] two");
    EXPECT_EQ(b.Take(), "");
    EXPECT_EQ(c.Take(), "");

    // Newest server first, newest session first.
    std::vector<Server*> servers;
    manager.ForEachServer(
        [](Server* s, void* u) { static_cast<std::vector<Server*>*>(u)->push_back(s); }, &servers);
    EXPECT_EQ(servers, (std::vector<Server*>{&second, &first}));
    std::vector<Session*> sessions;
    first.ForEachSession(
        [](Session* s, void* u) { static_cast<std::vector<Session*>*>(u)->push_back(s); },
        &sessions);
    EXPECT_EQ(sessions, (std::vector<Session*>{&b, &a}));
}

TEST(BroadcastTest, ConsolePrintReachesTheGlobalManagerThroughTheHooks)
{
    // Built without a manager, it joins the global one, which is how the prints below reach its
    // session.
    Server server;
    MemorySession session(&server);
    session.SetBroadcast(true);
    // The hooks are process-wide; both are kept here and put back before the checks.
    PrintHook old_hook = GetPrintHook();
    PrintLevelHook old_level_hook = GetPrintLevelHook();
    InstallPrintHooks();
    Corvane::Print("plain %s\n", "text");
    PrintLevel(0, "urgent\n");
    // Does not arrive: the level hook passes level 0 and drops level 5.
    PrintLevel(5, "chatter\n");
    Console::Print("direct");
    SetPrintHook(old_hook);
    SetPrintLevelHook(old_level_hook);
    EXPECT_EQ(session.Take(), "plain text\nurgent\ndirect");
    EXPECT_STREQ(GetManager()->GetName(), "console");
    EXPECT_STREQ(server.GetName(), "console");
}

// A transport that logs while it sends must not dead-lock the fan-out.
class LoggingSession : public MemorySession {
public:
    using MemorySession::MemorySession;
    int write(const char* data, int len) override
    {
        // Runs while the outer print is still going round the sessions, so it enters the fan-out a
        // second time.
        Console::Print("nested\n");
        return MemorySession::write(data, len);
    }
};

TEST(BroadcastTest, PrintFromInsideTheFanOutIsDropped)
{
    Server server;
    LoggingSession session(&server);
    session.SetBroadcast(true);
    Console::Print("once\n");
    // The nested text is dropped, not kept for later.
    EXPECT_EQ(session.Take(), "once\n");
}

// FIPS mode: the idle logout and the CSP window.
class TestLoop : public EventLoop {
public:
    using EventLoop::FireTimers;
};

timeval s_loop_now = {1000, 0};
timeval FakeLoopClock()
{
    return s_loop_now;
}

// Two clocks are at work: the session measures idle time by the tick, while its logout timer runs
// on the loop's clock. Advance moves both together; a test that moves only the tick sees what
// happens when no timer runs.
class FipsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_old_clock = SetEventLoopClock(FakeLoopClock);
        // Static, so the time has to be set back for each test.
        s_loop_now = {1000, 0};
        SetFipsMode(true);
        session.SetTimeKeeper(&loop);
        session.SetUserLevel(kLevelAdmin);
        session.SetState(&collector);
    }
    void TearDown() override
    {
        SetFipsMode(false);
        SetEventLoopClock(m_old_clock);
    }
    void Advance(uint32_t ms)
    {
        tick.Advance(ms);
        s_loop_now = TimevalAddMs(s_loop_now, static_cast<long>(ms));
        loop.FireTimers();
    }

    EventLoopClockFn m_old_clock = nullptr;
    FakeTick tick{5000};
    // Declared before the session and so destroyed after it, since the session keeps its timer on
    // this loop.
    TestLoop loop;
    MemorySession session;
    LineCollector collector{&session};
};

TEST_F(FipsTest, IdleSessionIsLoggedOutByItsTimer)
{
    // 2000 seconds are well over the limit of 900, but the timer starts with the first byte.
    Advance(2000000);  // no byte yet: no timer runs
    EXPECT_EQ(session.logouts, 0);
    session.Type("a");
    Advance(899999);
    EXPECT_EQ(session.logouts, 0);
    session.Type("b");  // renews the limit
    // 1799998 ms after the first byte, but one short of 900000 after the second; without the
    // renewal the session would be gone.
    Advance(899999);
    EXPECT_EQ(session.logouts, 0);
    Advance(1);
    EXPECT_EQ(session.logouts, 1);
    EXPECT_EQ(session.GetCspActivityTick(), 0u);
    EXPECT_STREQ(collector.prompt.GetLine(), "ab");
}

TEST_F(FipsTest, ByteAfterTheLimitStillLogsOutWhenNoTimerRan)
{
    session.Type("a");
    // Moves the tick alone, so the loop's timer does not fire and the next byte has to find the
    // limit passed.
    tick.Advance(900000);
    session.Type("b");
    EXPECT_EQ(session.logouts, 1);
    // The late byte causes the logout and is not added to the line.
    EXPECT_STREQ(collector.prompt.GetLine(), "a");
}

TEST_F(FipsTest, NoIdleRulesOutsideFipsMode)
{
    SetFipsMode(false);
    session.Type("a");
    Advance(5000000);
    session.Type("b");
    EXPECT_EQ(session.logouts, 0);
    EXPECT_STREQ(collector.prompt.GetLine(), "ab");
    // Outside FIPS mode no CSP window has to be opened first.
    EXPECT_TRUE(session.RequireCSP());
}

TEST_F(FipsTest, CspWindow)
{
    session.Type("x");
    session.Take();
    EXPECT_FALSE(session.RequireCSP());
    EXPECT_EQ(session.Take(),
              "CSP not enabled\nPlease run the command \"csp enable\" if you wish to allow the "
              "display and editing of critical security parameters\n");
    session.SetCSP(true);
    EXPECT_EQ(session.Take(), "CSP enabled\n");
    EXPECT_TRUE(session.RequireCSP());
    Advance(61000);
    session.ShowCSP();
    // 61 of the window's 900 seconds are used, which leaves 839, or 13:59.
    EXPECT_EQ(session.Take(), "CSP enabled [13:59 left]\n");
    // The window closes at the first byte after it has run out.
    for (int i = 0; i < 2; ++i) {
        // 800 seconds are below the idle limit, so the session stays logged in. The window is not
        // renewed by input: it stands at 861 seconds at the first "y" and at 1661 at the second,
        // which closes it.
        Advance(800000);
        session.Type("y");
    }
    EXPECT_EQ(session.GetValue("CSP_ENABLED"), 0);
    session.ShowCSP();
    // Closing is silent: between the two echoes and the answer to ShowCSP nothing is written.
    EXPECT_EQ(session.Take(), "yyCSP not enabled\n");
    session.SetUserLevel(kLevelUser);
    // The level is checked too: a session that is not admin gets a refusal of its own.
    EXPECT_FALSE(session.RequireCSP());
    EXPECT_EQ(session.Take(), "Only admin user can enter in CSP mode\n");
}

}  // namespace
}  // namespace Console
}  // namespace Corvane
