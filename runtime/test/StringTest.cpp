/*
 * Exercises a reference-counted string whose handles share a body until one of them writes. A
 * handle may be null, may share or own its buffer, or may merely refer to text of the caller, and
 * the tests take each kind through appending, resizing, clearing and detaching. Text is compared
 * by content with EXPECT_STREQ, while EXPECT_EQ on Text () compares addresses and so shows whether
 * a buffer is shared, kept or replaced. Capacity counts the NUL and reveals which growth rule was
 * used.
 */
#include "runtime/String.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace {

// The attribute lets the compiler check the arguments against the format. It stands on a
// declaration of its own because GCC does not accept it at this place on a definition.
string FormatWrapped(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
string FormatWrapped(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The result is held in a local so that va_end runs before the return.
    string s = string::VFormat(fmt, args);
    va_end(args);
    return s;
}

// The string is parameter 1 here, so the format is number 2 and its arguments start at 3.
bool AppendWrapped(string& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
bool AppendWrapped(string& s, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    bool ok = s.AppendVFormat(fmt, args);
    va_end(args);
    return ok;
}

}  // namespace

TEST(String, NullHandleReadsAsTheOneEmptyText)
{
    string a, b;
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(a.Length(), 0);
    EXPECT_STREQ(a.Text(), "");
    // Two null handles give the very same address, so reading an empty text allocates nothing per
    // handle.
    EXPECT_EQ(a.Text(), b.Text());
    EXPECT_EQ(string(nullptr).Text(), a.Text());  // a body without text reads the same

    // Adding nothing, be it a null text or a NUL character, must not create a body.
    a.Append(nullptr);
    a.AppendChar('\0');
    EXPECT_TRUE(a.IsNull());
    a.Release();
    EXPECT_TRUE(a.IsNull());
}

TEST(String, FormatSizesExactlyAndGivesNullForEmptyOutput)
{
    string empty = string::Format("%s", "");
    EXPECT_TRUE(empty.IsNull());
    EXPECT_TRUE(FormatWrapped("%s", "").IsNull());

    string s = string::Format("%s-%d", "id", 42);
    EXPECT_STREQ(s.Text(), "id-42");
    EXPECT_EQ(s.Length(), 5);
    EXPECT_EQ(s.Capacity(), 6);
    EXPECT_STREQ(FormatWrapped("%u.%u", 1u, 2u).Text(), "1.2");
}

TEST(String, AppendThroughSharedBodyCopiesExactlyAndLeavesOtherWhole)
{
    string a("hello");
    string b = a;
    EXPECT_EQ(a.Text(), b.Text());  // shared

    b.Append(", world");
    EXPECT_STREQ(a.Text(), "hello");
    EXPECT_STREQ(b.Text(), "hello, world");
    EXPECT_EQ(b.Capacity(), 13);  // 12 characters and the NUL
    EXPECT_EQ(b.Length(), 12);

    string c = a;
    c.AppendChar('!');
    // Leaving a shared body allocates just what is needed, 5 + 1 characters and the NUL, without
    // the doubling used for a private one.
    EXPECT_EQ(c.Capacity(), 7);
    EXPECT_STREQ(c.Text(), "hello!");

    string d = a;
    EXPECT_TRUE(d.AppendFormat(" %d", 7));
    EXPECT_EQ(d.Capacity(), 8);
    EXPECT_STREQ(d.Text(), "hello 7");
    EXPECT_STREQ(a.Text(), "hello");
}

TEST(String, AppendToPrivateBodyDoublesAndWritesInPlace)
{
    string s("ab");
    EXPECT_EQ(s.Capacity(), 3);
    s.Append("c");  // needs 4: max (4, 2 * 3)
    EXPECT_EQ(s.Capacity(), 6);
    // The address is kept to prove that the next append writes into the same buffer: 5 characters
    // and the NUL fill the capacity of 6.
    const char* text = s.Text();
    s.Append("de");  // fits
    EXPECT_EQ(s.Text(), text);
    EXPECT_STREQ(s.Text(), "abcde");
    EXPECT_EQ(s.Length(), 5);

    string null;
    null.Append("xyz");  // a new body of exactly the added size
    EXPECT_EQ(null.Capacity(), 4);
    EXPECT_EQ(null.Length(), 3);

    string grown;
    int moves = 0;
    // The first append allocates 2 bytes, and doubling then goes 4, 8 and so on to 1024, which
    // holds 1000 characters and the NUL. That is 10 allocations, within the bound of 12 below.
    for (int i = 0; i < 1000; ++i) {
        const char* before = grown.Text();
        grown.AppendChar(static_cast<char>('a' + i % 26));
        if (grown.Text() != before)
            ++moves;
    }
    EXPECT_EQ(grown.Length(), 1000);
    EXPECT_LE(moves, 12);  // doubling: logarithmic in the length
}

TEST(String, AppendMayTakeItsOwnText)
{
    string s("ab");
    s.Append(s.Text());  // reallocates while reading the old buffer
    EXPECT_STREQ(s.Text(), "abab");
    // Room for 20 characters lets the next append double the text to 8 without a new buffer. Its
    // first copied character overwrites the NUL that ends the source, so the length has to be
    // settled before the copy.
    ASSERT_TRUE(s.Resize(20));
    s.Append(s.Text());  // in place
    EXPECT_STREQ(s.Text(), "abababab");
    string t = s;
    t.Append(s.Text());  // from the shared body
    EXPECT_STREQ(t.Text(), "abababababababab");
}

TEST(String, AppendFormatOnPrivateAndEmptyOutput)
{
    string s;
    // Empty output is a success that leaves the handle null.
    EXPECT_TRUE(s.AppendFormat("%s", ""));
    EXPECT_TRUE(s.IsNull());
    EXPECT_TRUE(s.AppendFormat("%d", 12345));
    EXPECT_EQ(s.Capacity(), 6);
    EXPECT_TRUE(AppendWrapped(s, "/%s/%c", "x", 'y'));
    EXPECT_STREQ(s.Text(), "12345/x/y");
    EXPECT_EQ(s.Length(), 9);
    EXPECT_EQ(s.Capacity(), 12);  // max (10, 2 * 6)
}

TEST(String, ReferencedTextIsRecountedUntilFirstWrite)
{
    char buf[16] = "abc";
    // With false the string refers to buf and owns nothing, which the capacity of 0 shows. The
    // buffer must therefore outlive this use, and its owner may change the text at any time, so
    // Length has to count afresh.
    string s(buf, false);
    EXPECT_EQ(s.Text(), buf);
    EXPECT_EQ(s.Capacity(), 0);
    EXPECT_EQ(s.Length(), 3);
    strcpy(buf, "abcdef");
    EXPECT_EQ(s.Length(), 6);
    buf[1] = '\0';
    EXPECT_EQ(s.Length(), 1);

    strcpy(buf, "lit");
    s.Append("eral");  // copies into an owned buffer
    EXPECT_NE(s.Text(), buf);
    EXPECT_STREQ(s.Text(), "literal");
    EXPECT_EQ(s.Capacity(), 8);
    // After the first write the string has its own buffer, so changes to buf no longer reach it.
    strcpy(buf, "zz");
    EXPECT_STREQ(s.Text(), "literal");
    EXPECT_EQ(s.Length(), 7);

    string r("const", false);
    ASSERT_TRUE(r.MakeUnique());
    EXPECT_STREQ(r.Text(), "const");
    EXPECT_EQ(r.Capacity(), 6);
}

TEST(String, GetBufferWritesAreRecounted)
{
    string s("a long text");
    char* p = s.GetBuffer(true);
    ASSERT_NE(p, nullptr);
    strcpy(p, "short");
    EXPECT_EQ(s.Length(), 5);
    p[2] = '\0';
    EXPECT_EQ(s.Length(), 2);  // stale: never cached again

    string shared("abc");
    string other = shared;
    // Asking for a writable buffer first parts the handle from the shared body; otherwise the
    // write below would show up in other as well.
    p = shared.GetBuffer(false);
    ASSERT_NE(p, nullptr);
    p[0] = 'x';
    EXPECT_STREQ(shared.Text(), "xbc");
    EXPECT_STREQ(other.Text(), "abc");
    EXPECT_EQ(shared.Length(), 3);

    string null;
    EXPECT_EQ(null.GetBuffer(true), nullptr);  // an empty body has no buffer
}

TEST(String, SubstringConstructor)
{
    struct Case {
        const char* text;
        int n;
        const char* expected;
        int capacity;
    };
    // The capacity follows the requested count, not the text found: "ab" with a count of 3 still
    // gets 4 bytes. A null text gets no buffer whatever the count.
    const Case cases[] = {
        {"ab", 3, "ab", 4},
        {"abcdef", 3, "abc", 4},
        {"abc", 0, "", 1},
        {nullptr, 3, "", 0},
    };
    for (const Case& c : cases) {
        string s(c.text, c.n);
        EXPECT_STREQ(s.Text(), c.expected) << c.n;
        EXPECT_EQ(s.Capacity(), c.capacity);
        EXPECT_EQ(s.Length(), static_cast<int>(strlen(c.expected)));
    }
    // The cast selects the constructor that takes a size_t count.
    string sized("0123456789", static_cast<size_t>(4));
    EXPECT_STREQ(sized.Text(), "0123");
}

TEST(String, Resize)
{
    string a("abcdef");
    string b = a;
    // Resize on a shared body has to copy, since cutting in place would shorten a too.
    ASSERT_TRUE(b.Resize(3));
    EXPECT_STREQ(b.Text(), "abc");
    EXPECT_EQ(b.Capacity(), 4);
    EXPECT_STREQ(a.Text(), "abcdef");

    const char* text = b.Text();
    ASSERT_TRUE(b.Resize(3));  // same size: unchanged
    EXPECT_EQ(b.Text(), text);

    ASSERT_TRUE(b.Resize(10));
    EXPECT_STREQ(b.Text(), "abc");
    EXPECT_EQ(b.Capacity(), 11);

    string null;
    ASSERT_TRUE(null.Resize(7));
    EXPECT_STREQ(null.Text(), "");
    EXPECT_EQ(null.Capacity(), 8);

    // A literal may not be written to, so even shortening it needs an owned copy, here of 3
    // characters and the NUL.
    string ref("literal", false);
    ASSERT_TRUE(ref.Resize(3));
    EXPECT_STREQ(ref.Text(), "lit");
    EXPECT_EQ(ref.Capacity(), 4);
}

TEST(String, TruncateAndClear)
{
    string s("abcdef");
    s.Truncate(3);
    EXPECT_STREQ(s.Text(), "abc");
    EXPECT_EQ(s.Length(), 3);
    s.Truncate(100);  // beyond the capacity: nothing
    EXPECT_STREQ(s.Text(), "abc");

    int capacity = s.Capacity();
    const char* text = s.Text();
    s.Clear();
    EXPECT_STREQ(s.Text(), "");
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Capacity(), capacity);  // buffer kept
    EXPECT_EQ(s.Text(), text);
    EXPECT_FALSE(s.IsNull());

    string a("shared");
    string b = a;
    // The buffer cannot be kept here as it was above, because a still reads it; b has to let go of
    // the body.
    b.Clear();
    EXPECT_STREQ(b.Text(), "");
    EXPECT_STREQ(a.Text(), "shared");
    b.Append("x");
    EXPECT_STREQ(a.Text(), "shared");

    string t = a;
    t.Truncate(2);
    EXPECT_STREQ(t.Text(), "sh");
    EXPECT_STREQ(a.Text(), "shared");

    string none(nullptr);
    none.Clear();
    EXPECT_TRUE(none.IsNull());
}

TEST(String, AttachAndDetach)
{
    // The string takes over this buffer, so it comes from MemMalloc, the counterpart of the
    // MemFree used on detached buffers.
    char* buf = static_cast<char*>(MemMalloc(5));
    memcpy(buf, "hello", 5);  // no room for the NUL: the last byte becomes one
    string s("old");
    // A second handle on the old body shows that attaching gives up only the reference of s.
    string keep = s;
    ASSERT_TRUE(s.AttachBuffer(buf, 5));
    EXPECT_STREQ(s.Text(), "hell");
    EXPECT_EQ(s.Capacity(), 5);
    EXPECT_STREQ(keep.Text(), "old");

    // Detach passes ownership to the caller, who must release the result with MemFree, and leaves
    // the handle null.
    char* mine = s.Detach();  // private and owned: the buffer itself
    EXPECT_EQ(mine, buf);
    EXPECT_TRUE(s.IsNull());
    MemFree(mine);

    string a("xyz");
    string b = a;
    // The body is still in use by a, so the caller gets a copy that can be freed without harm to
    // a.
    char* copy = b.Detach();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "xyz");
    EXPECT_NE(copy, a.Text());
    EXPECT_TRUE(b.IsNull());
    EXPECT_STREQ(a.Text(), "xyz");
    MemFree(copy);

    string ref("lit", false);
    // Referenced text was never allocated, so Detach has to copy it; the result can then go to
    // MemFree like any other.
    char* lit = ref.Detach();
    EXPECT_STREQ(lit, "lit");
    MemFree(lit);

    string null;
    EXPECT_EQ(null.Detach(), nullptr);
    string empty(nullptr);
    EXPECT_EQ(empty.Detach(), nullptr);
    EXPECT_TRUE(empty.IsNull());
}

TEST(String, CopyMoveAndAssign)
{
    string a("text");
    string b;
    b = a;
    EXPECT_EQ(a.Text(), b.Text());
    string& same = b;
    b = same;  // assigning a handle to itself is harmless
    EXPECT_STREQ(b.Text(), "text");

    string c(std::move(b));
    // A move hands the body over without copying the text and leaves the source null.
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(c.Text(), a.Text());
    a = string("other");
    EXPECT_STREQ(a.Text(), "other");
    EXPECT_STREQ(c.Text(), "text");
    a = std::move(c);
    EXPECT_STREQ(a.Text(), "text");
    a = "assigned";
    EXPECT_STREQ(a.Text(), "assigned");
}

TEST(String, JoinAndJoinList)
{
    EXPECT_STREQ(string::Join("ab", "cd").Text(), "abcd");
    // A null part counts as an empty text.
    EXPECT_STREQ(string::Join(nullptr, "cd").Text(), "cd");
    EXPECT_STREQ(string::Join("ab", nullptr).Text(), "ab");
    EXPECT_EQ(string::Join("ab", "cd").Length(), 4);
    // The closing nullptr ends the argument list and must not be left out; an empty text in the
    // middle does not end it.
    EXPECT_STREQ(string::JoinList("a", "bc", "", "d", nullptr).Text(), "abcd");
    EXPECT_STREQ(string::JoinList("", nullptr).Text(), "");
}

TEST(String, TextFunctions)
{
    struct Trim {
        const char* in;
        const char* out;
    };
    const Trim trims[] = {
        {"\t inner  text\r\n", "inner  text"},
        {" \t \t", ""},
        {"", ""},
        {"x", "x"},
        {"\nx y\n", "x y"},
    };
    for (const Trim& t : trims)
        EXPECT_STREQ(TrimWhitespace(t.in).Text(), t.out) << t.in;
    // The count limits the input to its first 5 characters, "  ab ", before the trimming.
    EXPECT_STREQ(TrimWhitespace("  ab  cd", 5).Text(), "ab");

    struct Prefix {
        const char* prefix;
        const char* text;
        bool expected;
    };
    // The prefix comes first and case is ignored; a prefix longer than the text does not match,
    // and an empty one matches everything.
    const Prefix prefixes[] = {
        {"ETH", "eth0_vlan", true}, {"eth0_vlan", "ETH", false},
        {"", "anything", true},     {"", "", true},
        {"abc", "abd", false},      {"Abc", "aBC", true},
    };
    for (const Prefix& p : prefixes)
        EXPECT_EQ(StrPrefixNoCase(p.prefix, p.text), p.expected) << p.prefix << " " << p.text;

    EXPECT_TRUE(CStrLess("abc", "abd"));
    EXPECT_FALSE(CStrLess("abd", "abc"));
    // Equal texts are not less than each other, as sorted containers require of their order.
    EXPECT_FALSE(CStrLess("abc", "abc"));
    EXPECT_TRUE(CStrEqual("abc", "abc"));
    EXPECT_FALSE(CStrEqual("abc", "ab"));
    EXPECT_TRUE(CStrContains("transmit", "sm"));
    EXPECT_FALSE(CStrContains("sm", "transmit"));
    EXPECT_TRUE(CStrLessOrder()("a", "b"));
}

TEST(Mem, ReportPrintsHeadingAndNA)
{
    std::string out;
    // The user pointer carries the string into the callback, which appends, so the result is the
    // same however many pieces the report comes in.
    MemoryReport([](void* user, const char* text) { *static_cast<std::string*>(user) += text; },
                 &out);
    EXPECT_EQ(out, "\n\n\tMemory Report: N/A.\n");

    char* dup = MemStrdup("copy");
    EXPECT_STREQ(dup, "copy");
    // The block may move, so the old pointer is replaced by the result at once.
    dup = static_cast<char*>(MemRealloc(dup, 100));
    EXPECT_STREQ(dup, "copy");
    MemFree(dup);
    int* zeros = static_cast<int*>(MemCalloc(4, sizeof(int)));
    EXPECT_EQ(zeros[0] | zeros[1] | zeros[2] | zeros[3], 0);
    MemFree(zeros);
}
