/*
 * Checks a regular expression handle that reports errors as text, matches in POSIX basic syntax
 * and shares a compiled pattern between its copies. Tests follow a handle through Compile, Match
 * and GetError in that order, because a refused Match replaces the message that Compile left.
 */
#include "runtime/Regex.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(Regex, WithoutAPatternNothingMatches)
{
    Regex re;
    EXPECT_FALSE(re.IsValid());
    EXPECT_STREQ(re.GetError(), "");
    EXPECT_FALSE(re.Match("anything"));
    EXPECT_STREQ(re.GetError(), "No pattern Set");
}

TEST(Regex, AnInvalidPatternKeepsTheLibraryMessage)
{
    Regex re;
    EXPECT_FALSE(re.Compile("ab[c"));
    EXPECT_FALSE(re.IsValid());
    // The same pattern goes straight to regcomp, so the expected message is the one of the library
    // in use and not a fixed text.
    regex_t raw;
    int code = regcomp(&raw, "ab[c", 0);
    ASSERT_NE(code, 0);
    char expected[256];
    regerror(code, &raw, expected, sizeof expected);
    EXPECT_STREQ(re.GetError(), expected);
    EXPECT_STREQ(re.GetPattern(), "ab[c");

    // The failed pattern is still held as text but cannot match even itself.
    EXPECT_FALSE(re.Match("ab[c"));
    EXPECT_STREQ(re.GetError(), "Pattern Invalid");
}

TEST(Regex, BasicSyntaxCaseSensitiveMatchAnywhere)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"eth0", "link eth0 up", true}, {"^eth0", "link eth0 up", false},
        {"up$", "link eth0 up", true},  {"ETH0", "link eth0 up", false},
        {"a+", "aaa", false},  // basic syntax: '+' is an ordinary character
        {"a+", "xa+y", true},           {"x*", "", true},
        {"rx[0-9]", "rx7", true},       {"rx", nullptr, false},
        {"^$", nullptr, true},  // a null text is ""
    };
    for (const Case& c : cases) {
        Regex re;
        ASSERT_TRUE(re.Compile(c.pattern)) << c.pattern;
        EXPECT_TRUE(re.IsValid());
        EXPECT_EQ(re.Match(c.text), c.match) << c.pattern << " on " << (c.text ? c.text : "null");
    }
}

TEST(Regex, CopiesShareAPatternUntilRecompiledOrCleared)
{
    // Two handles on one body: recompiling or clearing one of them must not change what the other
    // matches.
    Regex a;
    ASSERT_TRUE(a.Compile("first"));
    Regex b = a;
    ASSERT_TRUE(a.Compile("second"));  // a drops its reference; b keeps the first body
    EXPECT_TRUE(a.Match("the second line"));
    EXPECT_FALSE(a.Match("the first line"));
    EXPECT_TRUE(b.Match("the first line"));
    EXPECT_STREQ(b.GetPattern(), "first");

    b = a;  // the first body dies with its last handle
    EXPECT_TRUE(b.Match("second"));
    a.Clear();
    EXPECT_FALSE(a.IsValid());
    EXPECT_FALSE(a.Match("second"));
    EXPECT_STREQ(a.GetError(), "No pattern Set");
    EXPECT_TRUE(b.Match("second"));

    b = b;  // self-assignment keeps the body
    EXPECT_TRUE(b.Match("second"));
}

TEST(Regex, ARecompileAfterAnErrorWorks)
{
    Regex re;
    // In basic syntax an escaped parenthesis opens a group, and this one is never closed. A bare
    // one would be an ordinary character and compile.
    EXPECT_FALSE(re.Compile("\\("));
    EXPECT_TRUE(re.Compile("ok"));
    EXPECT_TRUE(re.Match("ok"));
}
