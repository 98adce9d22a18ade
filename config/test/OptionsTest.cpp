/*
 * Checks the option store from text to typed values: parsing into groups and keys, printing back,
 * lookup, indexed groups, merging, copying, wiping and the getters that convert a value. Two text
 * forms matter throughout. ToText returns the parsed text unchanged until a change is made through
 * the Options object, while Format prints the current tree in sorted order. Names are compared
 * without regard to case, and the spelling seen first is kept. Most tests parse a small literal,
 * act on it and compare the complete printed result, so an unexpected extra key or group fails
 * too.
 */
#include "config/Options.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/Mem.h"

using namespace Corvane;

namespace {

// Prints the tree itself, whatever the modified mark says, and leaves that mark alone; TextOf may
// return the original text instead.
std::string Printed(const Options& options)
{
    return options.Format(false).Text();
}

std::vector<std::string> Names(const Dlist<Group*>& list)
{
    std::vector<std::string> names;
    for (Group* group : list)
        names.push_back(group->GetName());
    return names;
}

// ToText hands over a buffer that the caller frees with MemFree. A null result becomes "<null>" so
// it stays distinct from an empty text. The call also clears the modified mark, so IsModified has
// to be checked before it.
std::string TextOf(Options& options, bool crlf = false)
{
    char* text = options.ToText(crlf);
    std::string result = text ? text : "<null>";
    MemFree(text);
    return result;
}

}  // namespace

// The sort compares lower-cased characters and not numbers: beam_10 comes before beam_2 because
// '1' is below '2', and _x comes before beam_10 because '_' is below 'b', though it is above 'B'.
TEST(OptionsParse, ReadsTheTextForm)
{
    struct Case {
        const char* text;
        const char* printed;
    } cases[] = {
        // Headers reopen groups without regard to case; the first spelling stays.
        {"[A]\nx=1\n[a]\ny=2\n", "[A]\n\tx = 1\n\ty = 2\n\n"},
        {"[G]\nK=1\nk=2\n", "[G]\n\tK = 2\n\n"},
        // Strip mode: a '#' after the '=' starts a comment; one before it stays in the key.
        {"[G]\nk = v #c\n", "[G]\n\tk = v\n\n"},
        {"[G]\nk =#c\n", "[G]\n\tk = \n\n"},
        {"[G]\nk = #c\n", "[G]\n\tk = \n\n"},
        {"[G]\nk = v#\n", "[G]\n\tk = v\n\n"},
        {"[G]\na#b = v\n", "[G]\n\ta#b = v\n\n"},
        // Further '=' belong to the value; either side may be empty.
        {"[G]\nk==v\n", "[G]\n\tk = =v\n\n"},
        {"[G]\nk=\n", "[G]\n\tk = \n\n"},
        {"[]\n=1\n", "[]\n\t = 1\n\n"},
        // Header names are taken as they are, words after ']' are ignored.
        {"[ x ]\n", "[ x ]\n\n"},
        {"[G] more words\nk=1", "[G]\n\tk = 1\n\n"},
        // CR line ends and blanks around the line are trimmed.
        {"  [G]\r\n\t k\t=  v \r\n", "[G]\n\tk = v\n\n"},
        // Comments, empty lines and single characters are skipped.
        {"# top\n[G]\n\nx\n#k=1\nk=2\n", "[G]\n\tk = 2\n\n"},
        // Printed in case-insensitive order: digits before '_' before letters.
        {"[b]\n[B_2]\n[a]\nbeam_2=1\nbeam_10=1\n_x=1\n9=1\n",
         "[a]\n\t9 = 1\n\t_x = 1\n\tbeam_10 = 1\n\tbeam_2 = 1\n\n[b]\n\n[B_2]\n\n"},
        // An empty key with an empty value prints as a line the reader skips: not kept.
        {"[G]\n=#\nk=1\n", "[G]\n\tk = 1\n\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        Options options;
        EXPECT_TRUE(options.Parse(c.text, true)) << c.text;
        EXPECT_EQ(Printed(options), c.printed) << c.text;
        EXPECT_EQ(options.GetError(), nullptr);
        // Filling the tree from text does not count as a change; only then can ToText give the
        // source text back.
        EXPECT_FALSE(options.IsModified());
    }
}

// With strip off, everything after the '=' apart from the outer blanks is the value, including " #
// c".
TEST(OptionsParse, KeepsCommentsInValuesWithoutStrip)
{
    Options options;
    ASSERT_TRUE(options.Parse("[G]\nk = v # c\n", false));
    EXPECT_STREQ(options.GetValue("G", "k"), "v # c");
}

// Line numbers count only lines that are not skipped. In the second case [G] is 1, k=1 is 2, the
// next three are passed over and "bad" is 3, although it is the sixth line of the text. In the
// first case the blanks before '#' keep the line from being a comment, so it is counted and
// rejected.
TEST(OptionsParse, ReportsTheFirstBadLine)
{
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"[G]\n  #word\n", "Line 2: Malformed assignment"},
        // The comment, the empty line and the single character are not counted.
        {"[G]\nk=1\n# c\n\nx\nbad\n", "Line 3: Malformed assignment"},
        {"[G\n", "Line 1: Malformed group name"},
        {"[A]\nk=1\n[B\n", "Line 3: Malformed group name"},
        {"k=1\n", "Line 1: Missing group name"},
        {"# c\nword\n[G]\n", "Line 1: Missing group name"},
    };
    for (const Case& c : cases) {
        Options options;
        // Loads a group first, so the checks below also show that a failed parse drops what the
        // object held before.
        ASSERT_TRUE(options.Parse("[OLD]\nk=1\n", true));
        EXPECT_FALSE(options.Parse(c.text, true)) << c.text;
        ASSERT_NE(options.GetError(), nullptr) << c.text;
        EXPECT_STREQ(options.GetError(), c.error);
        // Nothing is kept, not even the groups read before the bad line.
        EXPECT_EQ(options.GetGroupCount(), 0);
        EXPECT_EQ(options.ToText(false), nullptr);
        EXPECT_FALSE(options.IsModified());
    }
}

TEST(OptionsParse, NextParseDropsTheOldError)
{
    Options options;
    EXPECT_FALSE(options.Parse("k=1\n", true));
    EXPECT_TRUE(options.Parse("[G]\n", true));
    EXPECT_EQ(options.GetError(), nullptr);
    // A null text fails like a bad one and still empties the object: the [G] just read is gone.
    EXPECT_FALSE(options.Parse(nullptr, true));
    EXPECT_EQ(options.GetGroupCount(), 0);
}

TEST(OptionsText, UnchangedTextComesBackAsItWas)
{
    const char* text = "# header comment\n[Z]\nb = 2   # why\n\n[A]\na=1\n";
    Options options;
    EXPECT_EQ(TextOf(options), "<null>");  // never parsed, never changed
    ASSERT_TRUE(options.Parse(text, true));
    EXPECT_EQ(TextOf(options), text);
    // The line end flag applies to the printed form only; unchanged text keeps its own line ends.
    EXPECT_EQ(TextOf(options, true), text);

    // The first change switches to the sorted printed form.
    ASSERT_TRUE(options.SetInt("Z", "c", -3));
    EXPECT_TRUE(options.IsModified());
    EXPECT_EQ(TextOf(options), "[A]\n\ta = 1\n\n[Z]\n\tb = 2\n\tc = -3\n\n");
    // Taking the text clears the mark.
    EXPECT_FALSE(options.IsModified());

    Options crlf;
    crlf.SetBool("G", "on", true);
    EXPECT_EQ(TextOf(crlf, true), "[G]\r\n\ton = 1\r\n\r\n");
}

TEST(OptionsText, ChangesOnGroupsDoNotCount)
{
    Options options;
    ASSERT_TRUE(options.Parse("[G]\nk=1 # c\n", true));
    // The group has no part in the Options object's modified mark, so ToText still returns the old
    // text while Format shows the new value. A change that must reach the saved text has to go
    // through the setters of Options.
    options.GetGroup("G")->SetValue("k", "2");
    EXPECT_EQ(TextOf(options), "[G]\nk=1 # c\n");
    EXPECT_EQ(Printed(options), "[G]\n\tk = 2\n\n");
}

TEST(OptionsText, SettersFormatTheirTypes)
{
    Options options;
    options.SetValue("G", "text", "a b");
    options.SetInt("G", "int", INT_MIN);
    options.SetLong("G", "long", -7L);
    options.SetUInt("G", "uint", UINT_MAX);
    options.SetUShort("G", "ushort", 65535);
    options.SetBool("G", "bool", false);
    // Keys come out sorted, not in the order they were set, and a bool is stored as 0 or 1.
    EXPECT_EQ(Printed(options), "[G]\n\tbool = 0\n\tint = -2147483648\n\tlong = -7\n\ttext = a b\n"
                                "\tuint = 4294967295\n\tushort = 65535\n\n");
}

TEST(OptionsGroups, LookUpWithoutRegardToCase)
{
    Options options;
    ASSERT_TRUE(options.Parse("[Modem]\nKey=v\nempty=\n", true));
    // This check must come before the GetGroup and GetValue calls: FindGroup leaves the referenced
    // mark unset, and after those calls it is set.
    EXPECT_FALSE(options.FindGroup("modem", false)->IsReferenced());
    EXPECT_EQ(options.GetGroup("MODEM"), options.FindGroup("modem", false));
    EXPECT_EQ(options.FindGroup("other", false), nullptr);
    EXPECT_STREQ(options.GetValue("modem", "KEY"), "v");
    // A key without a value gives an empty string, a missing key or group gives null; callers can
    // tell them apart.
    EXPECT_STREQ(options.GetValue("modem", "empty"), "");
    EXPECT_EQ(options.GetValue("modem", "missing"), nullptr);
    EXPECT_EQ(options.GetValue("missing", "key"), nullptr);
    EXPECT_TRUE(options.FindGroup("MODEM", false)->IsReferenced());

    // With true as second argument a missing group is created, and that counts as a change.
    Group* made = options.FindGroup("New", true);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->IsReferenced());
    EXPECT_TRUE(options.IsModified());
}

// A match needs the prefix followed by '_', so SAT01 is left out. The exact flag adds the group
// named just like the prefix, and strict drops SAT0_1_X, which has a further part, while SAT0__2
// stays.
TEST(OptionsGroups, FindGroupsByPrefix)
{
    Options options;
    ASSERT_TRUE(
        options.Parse("[SAT0]\n[sat0_1]\n[SAT0_1_X]\n[SAT0__2]\n[SAT01]\n[SAT1_1]\n[SAT]\n", true));
    struct Case {
        bool strict;
        bool exact;
        std::vector<std::string> names;
    } cases[] = {
        {false, true, {"SAT0", "sat0_1", "SAT0_1_X", "SAT0__2"}},
        {false, false, {"sat0_1", "SAT0_1_X", "SAT0__2"}},
        {true, true, {"SAT0", "sat0_1", "SAT0__2"}},
    };
    for (const Case& c : cases) {
        Dlist<Group*> list;
        options.FindGroups("Sat0", list, c.strict, c.exact);
        EXPECT_EQ(Names(list), c.names) << c.strict << c.exact;
    }
}

TEST(OptionsGroups, IndexedGroups)
{
    Options options;
    ASSERT_TRUE(options.Parse("[BEAM]\n[BEAM:1:4]\n[BEAMX]\n", true));
    // The numbers after the colons are a list, so BEAM:1:4 answers for 1 and for 4.
    EXPECT_STREQ(options.FindIndexedGroup("beam", 4)->GetName(), "BEAM:1:4");
    EXPECT_STREQ(options.FindIndexedGroup("BEAM", 1)->GetName(), "BEAM:1:4");
    // No numbered group lists 7: the last group with the prefix and no ':'.
    EXPECT_STREQ(options.FindIndexedGroup("BEAM", 7)->GetName(), "BEAMX");
    EXPECT_EQ(options.FindIndexedGroup("SAT", 1), nullptr);

    Options modem;
    ASSERT_TRUE(
        modem.Parse("[MODEM]\na=1\nb=2\n[MODEM:1:2]\na=5\n[MODEM:3]\nc=1\n[OTHER]\nx=1\n", true));
    // Index 2 picks MODEM:1:2, whose keys replace those of MODEM instead of being merged in: a
    // becomes 5 and b is gone. The numbered groups are then removed, even MODEM:3, which does not
    // list 2. OTHER has no number and stays.
    modem.ApplyIndexedGroups(2);
    EXPECT_TRUE(modem.IsModified());
    EXPECT_EQ(Printed(modem), "[MODEM]\n\ta = 5\n\n[OTHER]\n\tx = 1\n\n");

    // Several groups listing the index: the last in order wins; a base group is made.
    Options beams;
    ASSERT_TRUE(beams.Parse("[SAT:1]\nk=first\n[SAT:2:1]\nk=second\n", true));
    beams.ApplyIndexedGroups(1);
    EXPECT_EQ(Printed(beams), "[SAT]\n\tk = second\n\n");

    Options plain;
    ASSERT_TRUE(plain.Parse("[A]\n", true));
    // Without numbered groups nothing is marked as changed, so the original text would still be
    // returned.
    plain.ApplyIndexedGroups(1);
    EXPECT_FALSE(plain.IsModified());
}

TEST(OptionsGroups, DeleteReplaceMerge)
{
    Options options;
    ASSERT_TRUE(options.Parse("[A]\nx=1\ny=2\n[B]\nz=3\n", true));
    options.DeleteKey("a", "X");
    options.DeleteGroup("b");
    EXPECT_EQ(Printed(options), "[A]\n\ty = 2\n\n");
    EXPECT_TRUE(options.IsModified());

    Options other;
    ASSERT_TRUE(other.Parse("[a]\ny=20\nw=4\n[C]\nc=1\n", true));
    // Merge works key by key: y goes from 2 to 20, w and the group C are added, and the group
    // keeps its spelling A although the other side writes a.
    EXPECT_TRUE(options.Merge(other));
    EXPECT_EQ(Printed(options), "[A]\n\tw = 4\n\ty = 20\n\n[C]\n\tc = 1\n\n");

    // Unlike Merge this drops the old keys: w and y disappear and only c is left. The target keeps
    // the name A; a null name, used below, stands for the group's own.
    options.ReplaceGroup(other.GetGroup("C"), "A");
    EXPECT_EQ(Printed(options), "[A]\n\tc = 1\n\n[C]\n\tc = 1\n\n");
    // A group replacing itself keeps its keys.
    options.ReplaceGroup(options.GetGroup("C"), nullptr);
    EXPECT_STREQ(options.GetValue("C", "c"), "1");
}

TEST(OptionsCopy, AssignTakesTheSourceText)
{
    const char* text = "# kept\n[G]\nk=1\n";
    Options source;
    ASSERT_TRUE(source.Parse(text, true));
    Options copy(source);
    // The comment line survives, which shows that the copy took over the source text and not just
    // the tree.
    EXPECT_EQ(TextOf(copy), text);
    EXPECT_TRUE(copy.IsEqual(source));

    // A changed source hands over its tree, never its old text.
    source.SetInt("G", "k", 2);
    Options changed;
    // Plants an error so that the check after Assign proves it is cleared.
    changed.SetError("old");
    EXPECT_TRUE(changed.Assign(source));
    EXPECT_EQ(changed.GetError(), nullptr);
    EXPECT_EQ(TextOf(changed), "[G]\n\tk = 2\n\n");
}

TEST(OptionsCopy, IsEqualIgnoresCaseOfNamesAndValues)
{
    Options a;
    Options b;
    ASSERT_TRUE(a.Parse("[G]\nflag=Yes\n", true));
    ASSERT_TRUE(b.Parse("[g]\nFLAG=yes\n", true));
    EXPECT_TRUE(a.IsEqual(b));
    b.SetValue("G", "more", "1");
    EXPECT_FALSE(a.IsEqual(b));
    // Compared both ways, since a test that only looked up the left side's keys in the right would
    // accept a smaller left side.
    EXPECT_FALSE(b.IsEqual(a));
    // Now both sides have the same keys, and only the values 2 and 1 differ.
    a.SetValue("G", "more", "2");
    EXPECT_FALSE(a.IsEqual(b));
}

TEST(OptionsSecrets, WipeOverwritesInPlace)
{
    Key key("name", "secret");
    key.Wipe();
    // The length is kept: 4 bytes for the name and 6 for the value, with the terminator still in
    // place, so the strings remain readable as strings.
    EXPECT_EQ(std::string(key.GetName()), std::string(4, '\xFF'));
    EXPECT_EQ(std::string(key.GetValue()), std::string(6, '\xFF'));

    Options options;
    ASSERT_TRUE(options.Parse("[SECURITY]\npassword=x\n", true));
    options.Zeroize();
    EXPECT_EQ(options.GetGroupCount(), 0);
    // A zeroized object gives an empty text, whereas one whose parse failed gives null.
    EXPECT_EQ(TextOf(options), "");
}

TEST(OptionsFormat, GroupFilterAndName)
{
    Options options;
    ASSERT_TRUE(options.Parse("[G]\nrx=1\ntx=2\nmode=3\n", true));
    string out;
    // The filter is a comma-separated list of key names, so mode is left out; an empty filter, as
    // below, lets all keys through. The last argument replaces the name in the header.
    options.GetGroup("G")->Format(out, "rx,tx", "\n", "RENAMED");
    EXPECT_STREQ(out.Text(), "[RENAMED]\n\trx = 1\n\ttx = 2\n");
    string all;
    options.GetGroup("G")->Format(all, "", "\r\n");
    EXPECT_STREQ(all.Text(), "[G]\r\n\tmode = 3\r\n\trx = 1\r\n\ttx = 2\r\n");

    Dlist<Key*> keys;
    options.GetGroup("G")->GetKeys(keys);
    ASSERT_EQ(keys.Count(), 3);
    // The list follows the sorted order, so mode comes first although rx was parsed first.
    EXPECT_STREQ(keys.First()->Value()->GetName(), "mode");
}

// The getters share one contract: true with the converted value, or false with the default stored
// in the output. A missing key, a null group, a null name and text that does not start with a
// number all take the default. Each call passes a different default from the last failure, so a
// stale output would show.
TEST(OptionGetters, ConvertAsTheirTypes)
{
    Options options;
    ASSERT_TRUE(options.Parse("[G]\n"
                              "int=12 # note\n"
                              "neg=-5\n"
                              "hex=0x10\n"
                              "word=true\n"
                              "minus=-1\n"
                              "big=5000000000\n"
                              "top=4294967295\n"
                              "over=4294967296\n"
                              "wide=300\n"
                              "two=2\n"
                              "zero=0\n"
                              "real=1.5\n"
                              "ip=10.0.0.1\n"
                              "badip=10.0.1\n",
                              true));
    const Group* g = options.GetGroup("G");

    int i = 0;
    EXPECT_TRUE(GetOptionInt(g, "int", &i, 9));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(GetOptionInt(g, "neg", &i, 9));
    EXPECT_EQ(i, -5);
    EXPECT_TRUE(GetOptionInt(g, "hex", &i, 9));  // decimal only: reads the 0
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(GetOptionInt(g, "word", &i, 9));
    EXPECT_EQ(i, 9);
    EXPECT_FALSE(GetOptionInt(g, "missing", &i, 8));
    EXPECT_EQ(i, 8);
    EXPECT_FALSE(GetOptionInt(nullptr, "int", &i, 7));
    EXPECT_EQ(i, 7);
    EXPECT_FALSE(GetOptionInt(g, nullptr, &i, 6));
    EXPECT_EQ(i, 6);

    long l = 0;
    EXPECT_TRUE(GetOptionLong(g, "neg", &l, 0));
    EXPECT_EQ(l, -5);

    unsigned int u = 0;
    // A negative number is accepted and wraps: -1 becomes 4294967295.
    EXPECT_TRUE(GetOptionUInt(g, "minus", &u, 0));
    EXPECT_EQ(u, 4294967295u);

    // unsigned long reads as the board's 32-bit one, on every host.
    unsigned long ul = ULONG_MAX;
    EXPECT_TRUE(GetOptionULong(g, "int", &ul, ULONG_MAX));
    EXPECT_EQ(ul, 12ul);
    // Too large a value is clamped to the 32-bit maximum; cutting off the high bits would have
    // given 705032704.
    EXPECT_TRUE(GetOptionULong(g, "big", &ul, 0));
    EXPECT_EQ(ul, 4294967295ul);
    EXPECT_TRUE(GetOptionULong(g, "minus", &ul, 0));
    EXPECT_EQ(ul, 4294967295ul);
    // Shows that negatives wrap and are not clamped: 4294967296 - 5 = 4294967291. The -1 above
    // cannot show it, as both ways give the maximum.
    EXPECT_TRUE(GetOptionULong(g, "neg", &ul, 0));
    EXPECT_EQ(ul, 4294967291ul);
    EXPECT_TRUE(GetOptionULong(g, "top", &ul, 0));
    EXPECT_EQ(ul, 4294967295ul);
    EXPECT_TRUE(GetOptionULong(g, "over", &ul, 0));
    EXPECT_EQ(ul, 4294967295ul);
    EXPECT_TRUE(GetOptionULong(g, "hex", &ul, 9));  // decimal only: reads the 0
    EXPECT_EQ(ul, 0ul);
    EXPECT_FALSE(GetOptionULong(g, "word", &ul, 9));
    EXPECT_EQ(ul, 9ul);

    unsigned short us = 0;
    EXPECT_TRUE(GetOptionUShort(g, "wide", &us, 0));
    EXPECT_EQ(us, 300);
    unsigned char uc = 0;
    // There is no range check for the narrow type: 300 keeps its low byte, 44, and the call still
    // returns true.
    EXPECT_TRUE(GetOptionUChar(g, "wide", &uc, 0));
    EXPECT_EQ(uc, 300 & 0xFF);

    bool b = false;
    EXPECT_TRUE(GetOptionBool(g, "two", &b, false));
    EXPECT_TRUE(b);
    EXPECT_TRUE(GetOptionBool(g, "zero", &b, true));
    EXPECT_FALSE(b);
    // Bools are read as numbers, any nonzero value being true, so the word "true" does not convert
    // and the default is used.
    EXPECT_FALSE(GetOptionBool(g, "word", &b, false));
    EXPECT_FALSE(b);

    float f = 0;
    EXPECT_TRUE(GetOptionFloat(g, "real", &f, 0));
    EXPECT_EQ(f, 1.5f);
    double d = 0;
    EXPECT_TRUE(GetOptionDouble(g, "real", &d, 0));
    EXPECT_EQ(d, 1.5);

    uint32_t ip = 0;
    EXPECT_TRUE(GetOptionIPAddress(g, "ip", &ip, 0));
    const unsigned char expected[4] = {10, 0, 0, 1};
    // The address is stored in network byte order, so the bytes are compared in memory; the
    // integer value would depend on the host.
    EXPECT_EQ(memcmp(&ip, expected, 4), 0);
    EXPECT_FALSE(GetOptionIPAddress(g, "badip", &ip, 0x01020304u));
    EXPECT_EQ(ip, 0x01020304u);

    EXPECT_STREQ(GetOptionString(g, "real", "x"), "1.5");
    EXPECT_STREQ(GetOptionString(g, "missing", "x"), "x");
    EXPECT_STREQ(GetOptionString(nullptr, "real", "x"), "x");
}

TEST(OptionTrim, NeverEmptiesASpan)
{
    const char text[] = " \t a b \r\n";
    // The span's end is the last character itself, not one past it, hence the last + 1 when the
    // string is built.
    const char* last = text + strlen(text) - 1;
    const char* first = TrimOptionText(text, &last);
    EXPECT_EQ(std::string(first, last + 1), "a b");

    const char blank[] = "  ";
    last = blank + 1;
    first = TrimOptionText(blank, &last);
    // An inclusive end cannot express an empty span without passing the start, so trimming stops
    // with one blank left. Callers have to expect that single character.
    EXPECT_EQ(first, last);
}
