#include "net/core/IpRangeList.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "runtime/AddressText.h"

using namespace Corvane;

namespace {

// "lo-hi,lo-hi,..." of the list, a single address for a one-address range.
std::string Show(const IpRangeList& list)
{
    std::string text;
    for (const range_t<IpAddr>& r : list) {
        if (!text.empty())
            text += ",";
        text += r.lo.ToString().Text();
        if (r.hi != r.lo)
            text += std::string("-") + r.hi.ToString().Text();
    }
    return text;
}

IpAddr A(const char* dotted)
{
    uint32_t value = 0;
    EXPECT_TRUE(ParseDottedQuad(dotted, &value)) << dotted;
    return IpAddr(value);
}

range_t<IpAddr> R(const char* lo, const char* hi)
{
    return range_t<IpAddr>{A(lo), A(hi)};
}

TEST(IpRangeListTest, ParseReadsAddressesAndRanges)
{
    struct Case {
        const char* text;
        bool ok;
        const char* ranges;
    };
    const Case cases[] = {
        {"", true, ""},
        {" \t\r\n", true, ""},
        {"10.0.0.5-10.0.0.1", true, "10.0.0.1-10.0.0.5"},
        {"10.0.0.1, 10.0.0.3 ,10.0.0.2", true, "10.0.0.1-10.0.0.3"},
        {"  10.0.0.1 - 10.0.0.4 , 192.168.1.1\n", true, "10.0.0.1-10.0.0.4,192.168.1.1"},
        {"10.0.0.9,10.0.0.1-10.0.0.3,", true, "10.0.0.1-10.0.0.3,10.0.0.9"},
        {"10.0.0.1 10.0.0.2", true, "10.0.0.1-10.0.0.2"},
        {"10.0.0.1,x", false, "10.0.0.1"},
        {"10.0.0.1,10.0.0.256", false, "10.0.0.1"},
        {"10.0.0.7,10.0.0.1-", false, "10.0.0.7"},
        {",10.0.0.1", false, ""},
        {"10.0.0.1;10.0.0.2", false, "10.0.0.1"},
    };
    IpRangeList list;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.ok, IpRangeList::Parse(list, c.text));
        EXPECT_EQ(c.ranges, Show(list));
    }

    ASSERT_TRUE(IpRangeList::Parse(list, "10.0.0.1"));
    EXPECT_FALSE(IpRangeList::Parse(list, nullptr));
    EXPECT_TRUE(list.IsEmpty());
}

TEST(IpRangeListTest, AddressesWidenAndJoinNeighbouringRanges)
{
    IpRangeList list;
    ASSERT_TRUE(IpRangeList::Parse(list, "10.0.0.5-10.0.0.1"));
    ASSERT_TRUE(IpRangeList::AddAddress(list, A("10.0.0.6")));
    EXPECT_EQ("10.0.0.1-10.0.0.6", Show(list));
    ASSERT_TRUE(IpRangeList::AddAddress(list, A("10.0.0.8")));
    EXPECT_EQ("10.0.0.1-10.0.0.6,10.0.0.8", Show(list));
    ASSERT_TRUE(IpRangeList::AddAddress(list, A("10.0.0.7")));
    EXPECT_EQ("10.0.0.1-10.0.0.8", Show(list));

    ASSERT_TRUE(IpRangeList::AddAddress(list, A("10.0.0.0")));  // widens the low end
    ASSERT_TRUE(IpRangeList::AddAddress(list, A("9.0.0.0")));   // a range of its own in front
    ASSERT_TRUE(IpRangeList::AddAddress(list, A("10.0.0.4")));  // already held
    ASSERT_TRUE(IpRangeList::AddAddress(list, A("10.0.0.8")));  // the top end, already held
    EXPECT_EQ("9.0.0.0,10.0.0.0-10.0.0.8", Show(list));
}

TEST(IpRangeListTest, RangesMergeWithEverythingTheyOverlapOrTouch)
{
    IpRangeList list;
    ASSERT_TRUE(IpRangeList::Parse(list, "10.0.0.3,10.0.0.10-10.0.0.20,10.0.0.100,10.0.1.0"));
    ASSERT_TRUE(IpRangeList::AddRange(list, R("10.0.0.0", "10.0.0.255")));
    EXPECT_EQ("10.0.0.0-10.0.1.0", Show(list));  // 10.0.1.0 touches the new end

    struct Case {
        const char* lo;
        const char* hi;
        const char* ranges;
    };
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.2", "10.0.0.1-10.0.0.2,10.0.0.10-10.0.0.20"},      // in front
        {"10.0.0.21", "10.0.0.30", "10.0.0.10-10.0.0.30"},                      // touches the end
        {"10.0.0.5", "10.0.0.9", "10.0.0.5-10.0.0.20"},                         // touches the start
        {"10.0.0.12", "10.0.0.15", "10.0.0.10-10.0.0.20"},                      // inside
        {"10.0.0.30", "10.0.0.40", "10.0.0.10-10.0.0.20,10.0.0.30-10.0.0.40"},  // behind
        {"10.0.0.22", "10.0.0.8", "10.0.0.8-10.0.0.22"},                        // bounds swapped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lo) + "-" + c.hi);
        ASSERT_TRUE(IpRangeList::Parse(list, "10.0.0.10-10.0.0.20"));
        ASSERT_TRUE(IpRangeList::AddRange(list, R(c.lo, c.hi)));
        EXPECT_EQ(c.ranges, Show(list));
    }
}

TEST(IpRangeListTest, TheTopAddressTouchesNothingAboveIt)
{
    struct Case {
        const char* start;
        const char* add;
        const char* ranges;
    };
    const Case cases[] = {
        {"10.0.0.0-255.255.255.255", "11.0.0.0-12.0.0.0", "10.0.0.0-255.255.255.255"},
        {"255.255.255.255", "10.0.0.5-10.0.0.6", "10.0.0.5-10.0.0.6,255.255.255.255"},
        {"10.0.0.1", "0.0.0.0-255.255.255.255", "0.0.0.0-255.255.255.255"},
        {"255.255.255.254", "255.255.255.255", "255.255.255.254-255.255.255.255"},
        {"255.255.255.255", "0.0.0.0", "0.0.0.0,255.255.255.255"},
        {"0.0.0.0,255.255.255.255", "0.0.0.1-255.255.255.254", "0.0.0.0-255.255.255.255"},
    };
    IpRangeList list;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + " + c.add);
        ASSERT_TRUE(IpRangeList::Parse(list, c.start));
        // Add one way and then the other: as a range (or address) and by Parse of both texts.
        const std::string add(c.add);
        const size_t dash = add.find('-');
        if (dash == std::string::npos)
            ASSERT_TRUE(IpRangeList::AddAddress(list, A(c.add)));
        else
            ASSERT_TRUE(IpRangeList::AddRange(
                list, R(add.substr(0, dash).c_str(), add.substr(dash + 1).c_str())));
        EXPECT_EQ(c.ranges, Show(list));
        ASSERT_TRUE(IpRangeList::Parse(list, (std::string(c.start) + "," + c.add).c_str()));
        EXPECT_EQ(c.ranges, Show(list));
    }
}

TEST(IpRangeListTest, ContainsHoldsExactlyTheListedAddresses)
{
    IpRangeList list;
    EXPECT_FALSE(IpRangeList::Contains(list, A("0.0.0.0")));
    ASSERT_TRUE(IpRangeList::Parse(list, "224.0.0.1-224.0.0.9, 239.255.255.250, 255.255.255.255"));
    struct Case {
        const char* address;
        bool held;
    };
    const Case cases[] = {
        {"224.0.0.0", false},       {"224.0.0.1", true},       {"224.0.0.5", true},
        {"224.0.0.9", true},        {"224.0.0.10", false},     {"239.255.255.250", true},
        {"239.255.255.251", false}, {"255.255.255.255", true}, {"0.0.0.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.held, IpRangeList::Contains(list, A(c.address))) << c.address;
}

}  // namespace

// NextAddress and RemoveAddress against a plain set of addresses: random removals from
// random lists near both ends of the address space, the list compared after every step.
TEST(IpRangeListTest, NextAndRemoveAgreeWithASetModel)
{
    const uint32_t bases[] = {0u, 0x0A000000u, 0xFFFFFFFFu - 40};
    unsigned seed = 7;
    auto next_random = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (uint32_t base : bases) {
        for (int round = 0; round < 50; ++round) {
            IpRangeList list;
            std::set<uint32_t> model;
            for (int i = 0; i < 6; ++i) {
                uint32_t lo = base + next_random() % 40;
                uint64_t top = static_cast<uint64_t>(lo) + next_random() % 5;
                const uint32_t hi = static_cast<uint32_t>(top > base + 40ull ? base + 40ull : top);
                ASSERT_TRUE(IpRangeList::AddRange(list, range_t<IpAddr>{IpAddr(lo), IpAddr(hi)}));
                for (uint64_t a = lo; a <= hi; ++a)
                    model.insert(static_cast<uint32_t>(a));
            }
            for (int step = 0; step < 30; ++step) {
                for (uint64_t from = base; from <= base + 41ull && from <= 0xFFFFFFFFull; ++from) {
                    IpAddr found(0x01020304u);
                    const bool got =
                        IpRangeList::NextAddress(list, IpAddr(static_cast<uint32_t>(from)), &found);
                    auto it = model.lower_bound(static_cast<uint32_t>(from));
                    ASSERT_EQ(it != model.end(), got) << from;
                    if (got) {
                        ASSERT_EQ(*it, found.Value()) << from;
                    } else {
                        ASSERT_EQ(0x01020304u, found.Value());
                    }
                }
                const uint32_t victim = base + next_random() % 41;
                ASSERT_TRUE(IpRangeList::RemoveAddress(list, IpAddr(victim)));
                model.erase(victim);
                IpRangeList rebuilt;
                for (uint32_t a : model)
                    IpRangeList::AddAddress(rebuilt, IpAddr(a));
                ASSERT_EQ(Show(rebuilt), Show(list)) << "after removing " << victim;
                ASSERT_EQ(Show(list), FormatIpRanges(list).Text());
            }
        }
    }
}

TEST(IpRangeListTest, FormatAndAssign)
{
    IpRangeList list;
    EXPECT_STREQ("", FormatIpRanges(list).Text());
    ASSERT_TRUE(IpRangeList::Parse(list, "192.168.1.2-192.168.1.254,10.0.0.1,255.255.255.255"));
    EXPECT_STREQ("10.0.0.1,192.168.1.2-192.168.1.254,255.255.255.255", FormatIpRanges(list).Text());
    IpRangeList copy;
    ASSERT_TRUE(IpRangeList::AddAddress(copy, A("1.1.1.1")));
    ASSERT_TRUE(IpRangeList::Assign(copy, list));
    EXPECT_EQ(Show(list), Show(copy));
    // The copy is independent of its source.
    ASSERT_TRUE(IpRangeList::RemoveAddress(copy, A("192.168.1.100")));
    EXPECT_EQ("10.0.0.1,192.168.1.2-192.168.1.99,192.168.1.101-192.168.1.254,255.255.255.255",
              Show(copy));
    EXPECT_EQ("10.0.0.1,192.168.1.2-192.168.1.254,255.255.255.255", Show(list));
}
