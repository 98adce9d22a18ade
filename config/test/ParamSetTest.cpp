#include "config/ParamSet.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

const ParamDefinition kDefinitions[] = {
    {"count", ParamValue::Integer(4000)},
    {"ratio", ParamValue::Real(0.5)},
    {"name", ParamValue("eth0")},
    {"mask", ParamValue::Unsigned(7)},
};

class ParamSetTest : public ::testing::Test {
protected:
    ParamSetTest() : m_set(4, m_values, kDefinitions) { m_set.Reset(); }

    // Runs a console command given as words.
    std::string Run(std::initializer_list<const char*> words)
    {
        std::vector<const char*> argv(words);
        m_set.Command(&m_out, static_cast<int>(argv.size()), argv.data());
        return m_out.Take();
    }

    ParamValue m_values[4];
    ParamSet m_set;
    TextSink m_out;
};

}  // namespace

TEST(ParamValueTest, ConvertsWithBaseZeroWithin32Bits)
{
    struct Case {
        int type;
        const char* text;
        long integer;
        unsigned long uinteger;
    } cases[] = {
        {kParamInteger, "0x10", 16, 0},
        {kParamInteger, "010", 8, 0},
        {kParamInteger, "word", 0, 0},
        {kParamInteger, " -12abc", -12, 0},
        {kParamInteger, "99999999999", 2147483647, 0},
        {kParamInteger, "-99999999999", -2147483647L - 1, 0},
        {kParamUnsigned, "0xFFFFFFFF", 0, 4294967295ul},
        {kParamUnsigned, "-1", 0, 4294967295ul},
        {kParamUnsigned, "0x100000000", 0, 4294967295ul},
        {kParamUnsigned, "- 5", 0, 0},
        {kParamUnsigned, "017", 0, 15},
    };
    for (const Case& c : cases) {
        ParamValue value;
        value.Parse(c.type, c.text);
        EXPECT_EQ(value.GetType(), c.type) << c.text;
        EXPECT_EQ(value.GetInteger(), c.integer) << c.text;
        EXPECT_EQ(value.GetUnsigned(), c.uinteger) << c.text;
    }

    ParamValue real;
    real.Parse(kParamReal, "2.5e1x");
    EXPECT_EQ(real.GetReal(), 25.0);

    // A type that is none of the four converts as an integer.
    ParamValue odd;
    odd.Parse(9, "0x1F");
    EXPECT_EQ(odd.GetType(), kParamInteger);
    EXPECT_EQ(odd.GetInteger(), 31);
}

TEST(ParamValueTest, TextsAreOwnedCopies)
{
    std::string source = "first";
    ParamValue a(source.c_str());
    source[0] = 'X';
    EXPECT_STREQ(a.GetText(), "first");

    ParamValue b(a);
    ParamValue c;
    c = b;
    ParamValue& same = c;
    c = same;
    b.Parse("second");
    EXPECT_STREQ(a.GetText(), "first");
    EXPECT_STREQ(b.GetText(), "second");
    EXPECT_STREQ(c.GetText(), "first");
    b.Parse(b.GetText());
    EXPECT_STREQ(b.GetText(), "second");

    EXPECT_EQ(ParamValue(nullptr).GetText(), nullptr);
    EXPECT_TRUE(ParamValue(nullptr).Equals(ParamValue(nullptr)));
    EXPECT_FALSE(ParamValue("x").Equals(ParamValue(nullptr)));

    // Texts may hold whole numbers; converting to a number frees the text.
    c.Parse(kParamInteger, "5");
    EXPECT_EQ(c.GetInteger(), 5);
    EXPECT_EQ(c.GetText(), nullptr);
}

TEST_F(ParamSetTest, LoadsPresentKeysOnly)
{
    Options options;
    ASSERT_TRUE(options.Parse("[G]\ncount=0x10\nname=lan\nCOUNT_X=1\n", true));
    EXPECT_TRUE(m_set.Load(options.GetGroup("G")));
    EXPECT_EQ(m_set.GetInteger("count"), 16);
    EXPECT_STREQ(m_set.GetValue("name")->GetText(), "lan");
    EXPECT_EQ(m_set.GetValue("ratio")->GetReal(), 0.5);  // absent: unchanged
    EXPECT_FALSE(m_set.Load(nullptr));

    // Option keys are found without regard to case; absent keys keep their values until a
    // reset.
    ASSERT_TRUE(options.Parse("[G]\nMASK=-1\n", true));
    EXPECT_TRUE(m_set.LoadGroup(&options, "G"));
    EXPECT_EQ(m_set.GetInteger("count"), 16);
    EXPECT_EQ(m_set.GetValue("mask")->GetUnsigned(), 4294967295ul);
    EXPECT_TRUE(options.FindGroup("G", false)->IsReferenced());
    EXPECT_FALSE(m_set.LoadGroup(&options, "missing"));
    EXPECT_FALSE(m_set.LoadGroup(nullptr, "G"));

    m_set.Reset();
    EXPECT_EQ(m_set.GetInteger("count"), 4000);
    EXPECT_STREQ(m_set.GetValue("name")->GetText(), "eth0");
}

// The inline paths (assignment between values without a text, the in-place setters used by
// the per-packet counters) against the full assignment of a built value, over every pair of
// types: the same type, data and text afterwards.
TEST(ParamValueTest, InPlaceSettersAndAssignmentsMatchAssigningABuiltValue)
{
    auto make = [](int type) {
        switch (type) {
        case kParamInteger:
            return ParamValue::Integer(-12);
        case kParamReal:
            return ParamValue::Real(2.5);
        case kParamText:
            return ParamValue("text");
        default:
            return ParamValue::Unsigned(4294967295ul);
        }
    };
    auto same = [](const ParamValue& a, const ParamValue& b) {
        return a.GetType() == b.GetType() && a.Equals(b) && a.GetWord() == b.GetWord();
    };
    for (int from = kParamInteger; from <= kParamUnsigned; ++from) {
        for (int to = kParamInteger; to <= kParamUnsigned; ++to) {
            ParamValue assigned = make(from);
            assigned = make(to);
            ParamValue expected(make(to));
            EXPECT_TRUE(same(assigned, expected)) << from << " -> " << to;
            if (to == kParamText) {
                EXPECT_NE(assigned.GetText(), expected.GetText());  // an owned copy
            }
        }
        ParamValue by_value = make(from);
        by_value = ParamValue::Integer(77);
        ParamValue in_place = make(from);
        in_place.SetInteger(77);
        EXPECT_TRUE(same(in_place, by_value)) << from;
        EXPECT_EQ(in_place.GetText(), nullptr);

        by_value = make(from);
        by_value = ParamValue::Unsigned(4000000000ul);
        in_place = make(from);
        in_place.SetUnsigned(4000000000ul);
        EXPECT_TRUE(same(in_place, by_value)) << from;
        EXPECT_EQ(in_place.GetWord(), 4000000000L);
    }
    // A real's word is cut toward 0; a text's is 0.
    EXPECT_EQ(ParamValue::Real(-2.9).GetWord(), -2);
    EXPECT_EQ(ParamValue("9").GetWord(), 0);
    ParamValue counter = ParamValue::Integer(2147483647);
    EXPECT_TRUE(counter.Increment());
    EXPECT_EQ(counter.GetInteger(), -2147483647L - 1);
    ParamValue text("t");
    EXPECT_FALSE(text.Increment());
    EXPECT_STREQ(text.GetText(), "t");
}

TEST_F(ParamSetTest, LookupsAndCounters)
{
    EXPECT_EQ(m_set.Find("mask"), 3);
    EXPECT_EQ(m_set.Find("Mask"), -1);
    EXPECT_STREQ(m_set.GetName(1), "ratio");
    EXPECT_STREQ(m_set.GetName(4), "");
    EXPECT_EQ(m_set.GetWord(0), 4000);
    EXPECT_EQ(m_set.GetWord(3), 7);
    EXPECT_EQ(m_set.GetWord(9), 0);
    EXPECT_EQ(m_set.GetInteger("ratio"), 0);  // not an integer entry
    EXPECT_EQ(m_set.DefaultValue(2).GetType(), kParamText);

    EXPECT_TRUE(m_set.Increment(0));
    EXPECT_EQ(m_set.GetInteger("count"), 4001);
    EXPECT_FALSE(m_set.Increment(3));  // unsigned entries are not counters
    EXPECT_EQ(m_set.GetValue("mask")->GetUnsigned(), 7ul);
    EXPECT_FALSE(m_set.Increment(4));

    EXPECT_TRUE(m_set.SetValue("count", ParamValue::Integer(2147483647)));
    EXPECT_TRUE(m_set.Increment(0));
    EXPECT_EQ(m_set.GetInteger("count"), -2147483647L - 1);
    EXPECT_FALSE(m_set.SetValue("none", ParamValue::Integer(1)));
    EXPECT_TRUE(m_set.SetValueAt(3, ParamValue::Unsigned(9)));
    EXPECT_EQ(m_set.GetValue("mask")->GetUnsigned(), 9ul);
    EXPECT_FALSE(m_set.SetValueAt(4, ParamValue::Integer(1)));
    EXPECT_EQ(m_set.MutableValueAt(3), m_set.GetValue("mask"));
    EXPECT_EQ(m_set.MutableValueAt(4), nullptr);
    EXPECT_EQ(m_set.GetValue(4u), nullptr);

    m_set.Wipe();
    EXPECT_EQ(m_set.GetValue("name")->GetText(), nullptr);
    EXPECT_EQ(m_set.GetInteger("count"), 0);
}

TEST_F(ParamSetTest, ReloadValueReportsChangesOnly)
{
    Options options;
    ASSERT_TRUE(options.Parse("[G]\ncount=4000\nname=wan\n", true));
    const Group* group = options.GetGroup("G");
    EXPECT_FALSE(m_set.ReloadValue(0, group));  // the group gives the current value
    EXPECT_TRUE(m_set.ReloadValue(2, group));   // the group gives another text
    EXPECT_FALSE(m_set.ReloadValue(1, group));  // absent: compared with the default
    m_set.SetValue("ratio", ParamValue::Real(0.25));
    EXPECT_TRUE(m_set.ReloadValue(1, group));
    EXPECT_FALSE(m_set.ReloadValue(7, group));
    EXPECT_EQ(m_set.GetValue("name")->GetText(), std::string("eth0"));  // nothing stored

    // Another table's same-named entry stands in for the default; a type change counts.
    const ParamDefinition other_definitions[] = {{"ratio", ParamValue::Real(0.25)},
                                                 {"mask", ParamValue::Integer(7)}};
    ParamValue other_values[2];
    ParamSet other(2, other_values, other_definitions);
    other.Reset();
    EXPECT_FALSE(m_set.ReloadValue(1, nullptr, &other));
    EXPECT_TRUE(m_set.ReloadValue(3, nullptr, &other));

    m_set.CopyFrom(other);
    EXPECT_EQ(m_set.GetValue("ratio")->GetReal(), 0.25);
    EXPECT_EQ(m_set.GetValue("mask")->GetType(), kParamInteger);
    EXPECT_EQ(m_set.GetInteger("count"), 4000);  // not in other: the default
}

TEST_F(ParamSetTest, ConsoleCommand)
{
    const std::string all = "count = 4000\nratio = 0.500000\nname = \"eth0\"\nmask = 7\n";
    const std::string usage = "usage:\n show ...\n set ...\n reset ...\n";
    EXPECT_EQ(Run({}), all);
    EXPECT_EQ(Run({"show"}), all);
    EXPECT_EQ(Run({"show", "name"}), "name = \"eth0\"\n");
    EXPECT_EQ(Run({"show", "nope"}), "show: value \"nope\" not found in map\n");
    EXPECT_EQ(Run({"show", "a", "b"}), "show: bad args\nusage: show [key]\n");
    EXPECT_EQ(Run({"set", "count", "0x20"}), "count = 32\n");
    EXPECT_EQ(Run({"set", "mask", "-1"}), "mask = 4294967295\n");
    EXPECT_EQ(Run({"set", "ratio", "1e1"}), "ratio = 10.000000\n");
    EXPECT_EQ(Run({"set", "count"}), "usage: set key value\n");
    EXPECT_EQ(Run({"set", "nope", "1"}), "set: value \"nope\" not found in map\n");
    EXPECT_EQ(Run({"reset"}), all);
    EXPECT_EQ(Run({"bogus"}), "bogus: unknown command\n" + usage);
    m_set.Command(&m_out, -1, nullptr);
    EXPECT_EQ(m_out.Take(), usage);

    m_set.SetValue("name", ParamValue(nullptr));
    EXPECT_EQ(Run({"show", "name"}), "name = \"(null)\"\n");

    ParamSet empty;
    empty.Show(&m_out, 0, nullptr);
    EXPECT_EQ(m_out.Take(), "show: map is empty\n");
    empty.Reset(&m_out);
    EXPECT_EQ(m_out.Take(), "reset: map is empty\n");
}

TEST_F(ParamSetTest, OwnResetCallback)
{
    struct Counter {
        static void Reset(ParamSet* set, void* arg)
        {
            ++*static_cast<int*>(arg);
            ParamSet::SetDefaults(set, nullptr);
        }
    };
    int calls = 0;
    ParamValue values[4];
    ParamSet set(4, values, kDefinitions, &Counter::Reset, &calls);
    set.Reset(&m_out);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(set.GetInteger("count"), 4000);

    const char* const names[] = {"MINE"};
    ParamRegistry registry(1, &set, names);
    registry.ResetAll();
    EXPECT_EQ(calls, 2);
}

TEST(ParamRegistryTest, ConsoleCommand)
{
    const ParamDefinition a_definitions[] = {{"x", ParamValue::Integer(1)}};
    const ParamDefinition b_definitions[] = {{"y", ParamValue::Unsigned(2)},
                                             {"z", ParamValue("t")}};
    ParamValue a_values[1];
    ParamValue b_values[2];
    ParamSet sets[] = {ParamSet(1, a_values, a_definitions), ParamSet(2, b_values, b_definitions)};
    const char* const names[] = {"A", "B"};
    ParamRegistry registry(2, sets, names);
    registry.ResetAll();
    TextSink out;
    auto run = [&](std::initializer_list<const char*> words) {
        std::vector<const char*> argv(words);
        registry.Command(&out, static_cast<int>(argv.size()), argv.data());
        return out.Take();
    };
    const std::string usage = "usage:\n show\n reset\n [group] ...\n";

    EXPECT_EQ(run({}), "0. A\n1. B\n");
    EXPECT_EQ(run({"show"}), "0. A\n1. B\n");
    EXPECT_EQ(run({"show", "A"}), "show: bad parameters\nusage: show\n");
    EXPECT_EQ(run({"B", "show"}), "y = 2\nz = \"t\"\n");
    EXPECT_EQ(run({"A", "set", "x", "010"}), "x = 8\n");
    EXPECT_EQ(run({"reset"}), "0. A\n1. B\n");
    EXPECT_EQ(run({"A"}), "x = 1\n");
    EXPECT_EQ(run({"b"}), "show: category \"b\" not found\n" + usage);
    registry.Command(&out, -1, nullptr);
    EXPECT_EQ(out.Take(), usage);

    Options options;
    ASSERT_TRUE(options.Parse("[A]\nx=0x10\n[C]\ny=5\n", true));
    EXPECT_TRUE(registry.Load(&options));
    EXPECT_EQ(sets[0].GetInteger("x"), 16);
    EXPECT_EQ(registry.FindSet("B")->GetValue("y")->GetUnsigned(), 2ul);
    EXPECT_FALSE(registry.Load(nullptr));
    EXPECT_EQ(registry.Find("C"), -1);
    EXPECT_STREQ(registry.GetName(1), "B");
    EXPECT_STREQ(registry.GetName(2), "");

    ParamRegistry empty(0, nullptr, nullptr);
    empty.Command(&out, 0, nullptr);
    EXPECT_EQ(out.Take(), "show: no value categories\n");
    const char* reset[] = {"reset"};
    empty.Command(&out, 1, reset);
    EXPECT_EQ(out.Take(), "reset: no value categories\n");
}
