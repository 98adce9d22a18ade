#include "runtime/MemberSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

// A sink that keeps what it was given; writes through write and Puts are told apart.
class Sink : public TextSink {
public:
    int Puts(const char* s) override
    {
        text += "[";
        text += s;
        text += "]";
        return 0;
    }
};

}  // namespace

TEST(MemberSet, LevelsSelectMembersAndUnlevelledOutputReachesAll)
{
    MemberSet set;
    Sink two, five;
    set.AddMember(2, &two);
    set.AddMember(5, &five);

    struct Case {
        const char* what;
        void (*emit)(MemberSet&);
        const char* two;
        const char* five;
    };
    const Case cases[] = {
        {"TracePrintf 3", [](MemberSet& s) { TracePrintf(&s, 3, "t%d", 3); }, "", "[t3]"},
        {"TracePrintf 2", [](MemberSet& s) { TracePrintf(&s, 2, "t%d", 2); }, "[t2]", "[t2]"},
        {"TracePrintfAll", [](MemberSet& s) { TracePrintfAll(&s, "all"); }, "[all]", "[all]"},
        {"PrintfLevel 5", [](MemberSet& s) { s.PrintfLevel(5, "p"); }, "", "[p]"},
        {"Printf", [](MemberSet& s) { s.Printf("%s", "q"); }, "[q]", "[q]"},
        {"PutsLevel 4", [](MemberSet& s) { s.PutsLevel(4, "u"); }, "", "[u]"},
        {"Puts", [](MemberSet& s) { s.Puts("v"); }, "[v]", "[v]"},
        {"WriteLevel 3", [](MemberSet& s) { s.WriteLevel(3, "wxyz", 2); }, "", "wx"},
        {"write", [](MemberSet& s) { s.write("yz", 2); }, "yz", "yz"},
    };
    for (const Case& c : cases) {
        two.text.clear();
        five.text.clear();
        c.emit(set);
        EXPECT_EQ(two.text, c.two) << c.what;
        EXPECT_EQ(five.text, c.five) << c.what;
    }
}

TEST(MemberSet, AddingAMemberAgainOnlyChangesItsLevel)
{
    MemberSet set;
    Sink sink;
    set.AddMember(1, &sink);
    set.AddMember(5, &sink);
    EXPECT_EQ(set.Count(), 1);
    TracePrintf(&set, 4, "once");
    EXPECT_EQ(sink.text, "[once]");

    set.AddMember(3, nullptr);
    EXPECT_EQ(set.Count(), 1);
    EXPECT_EQ(set.FindMember(&sink), &sink);
    EXPECT_EQ(set.FindMember(nullptr), nullptr);

    Sink stranger;
    set.RemoveMember(&stranger);  // not a member: nothing
    EXPECT_EQ(set.Count(), 1);
    set.RemoveMember(&sink);
    EXPECT_TRUE(set.IsEmpty());
    TracePrintf(&set, 0, "dropped");
    TracePrintf(nullptr, 0, "dropped");
    EXPECT_EQ(sink.text, "[once]");
}

TEST(MemberSet, DyingMembersAndSetsLeaveEachOther)
{
    MemberSet a, b, c;
    {
        Sink session;
        a.AddMember(5, &session);
        b.AddMember(5, &session);
        c.AddMember(5, &session);
        b.RemoveMember(&session);
        b.AddMember(2, &session);
    }
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_TRUE(c.IsEmpty());

    Sink survivor;
    {
        MemberSet short_lived;
        short_lived.AddMember(5, &survivor);
        a.AddMember(5, &survivor);
        c.AddMember(5, &survivor);
    }
    a.Clear();
    EXPECT_TRUE(a.IsEmpty());
    TracePrintf(&c, 1, "still here");
    EXPECT_EQ(survivor.text, "[still here]");
}

TEST(MemberSet, SetsNestAsMembersOfSets)
{
    Sink sink;
    MemberSet outer;
    {
        MemberSet inner;
        inner.AddMember(1, &sink);
        outer.AddMember(4, &inner);
        TracePrintf(&outer, 3, "n%d", 1);  // inner receives plain text and passes it on
        EXPECT_EQ(sink.text, "[n1]");
    }
    EXPECT_TRUE(outer.IsEmpty());
}
