#include "qos/classifier/Interval.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <memory>
#include <string>

using namespace Corvane;

namespace {

const UInt32 kPortSpace(0, 65535);

Interval32 Port(uint32_t low, uint32_t high)
{
    return Interval32(low, high, &kPortSpace);
}

UInt128 V6(const char* text)
{
    uint8_t bytes[16];
    EXPECT_EQ(inet_pton(AF_INET6, text, bytes), 1) << text;
    return Ipv6BytesToValue(bytes);
}

std::string Text(const IntervalIntf& interval)
{
    return interval.ToString().Text();
}

}  // namespace

TEST(Interval, TextsOnAPortSpace)
{
    struct Case {
        uint32_t low, high;
        const char* text;
    };
    const Case cases[] = {
        {80, 80, "80"},          {1024, 2047, "[1024, 2047]"}, {0, 1023, "< 1024"},
        {1024, 65535, "> 1023"}, {0, 65535, "all space"},      {0, 0, "0"},
        {65535, 65535, "65535"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(Port(c.low, c.high)), c.text) << c.low << "-" << c.high;

    EXPECT_EQ(Text(MaskedInterval(16, 31, &UnsignedValueOps(), 0xFFFFFFF1u, true)),
              "[16, 31] & 0XFFFFFFF1");
    // An all-ones mask is no mask.
    EXPECT_EQ(Text(MaskedInterval(16, 31, &UnsignedValueOps(), 0xFFFFFFFFu, true)), "[16, 31]");
    EXPECT_EQ(Text(Interval32(0, 0x09FFFFFF, &IPv4ValueOps())), "< 10.0.0.0");
    EXPECT_EQ(Text(Interval32(1, 1, &FlagValueOps())), "true");
    EXPECT_EQ(FlagValueOps().ToString(2).Text(), std::string("true"));
    EXPECT_EQ(IPv4ValueOps().ToString(0).Text(), std::string("0.0.0.0"));
    EXPECT_EQ(Text(Interval128(V6("2001:db8::1"), V6("2001:db8::ff"), &IPv6ValueOps())),
              "[INET6;2001:db8::1;0, INET6;2001:db8::ff;0]");
    EXPECT_EQ(Text(FullSpaceInterval(kValueIPv6)), "all space");
}

TEST(Interval, Ipv6MappingKeepsAddressOrder)
{
    // Bytes 0-7 are the high half: an address that differs in byte 0 is the larger one,
    // however its bytes 8-15 compare.
    EXPECT_TRUE(V6("2001:db8::ffff:ffff:ffff:ffff") < V6("2002::"));
    EXPECT_TRUE(V6("::ffff") < V6("0:0:0:1::"));
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<uint8_t>(i * 17);
    uint8_t back[16];
    Ipv6ValueToBytes(Ipv6BytesToValue(bytes), back);
    EXPECT_EQ(memcmp(bytes, back, 16), 0);
    EXPECT_EQ(V6("::1").Word(1), 1u);  // the least significant word
    // A /64 prefix is the value range [address AND mask, address OR NOT mask].
    UInt128 prefix = V6("2001:db8:0:1::5").And(V6("ffff:ffff:ffff:ffff::"));
    EXPECT_TRUE(prefix == V6("2001:db8:0:1::"));
}

TEST(Interval, ComplementAndLandmarks)
{
    struct Case {
        uint32_t low, high;
        int count;
        uint32_t first_low, first_high, second_low, second_high;
    };
    const Case cases[] = {
        {0, 65535, 0, 0, 0, 0, 0},
        {0, 99, 1, 100, 65535, 0, 0},
        {100, 65535, 1, 0, 99, 0, 0},
        {100, 200, 2, 0, 99, 201, 65535},
    };
    for (const Case& c : cases) {
        Interval32 interval = Port(c.low, c.high);
        Interval32 out1 = Port(7, 7), out2 = Port(7, 7);
        ASSERT_EQ(interval.Complement(&out1, &out2), c.count) << c.low;
        if (c.count >= 1) {
            EXPECT_EQ(out1.Low(), c.first_low);
            EXPECT_EQ(out1.High(), c.first_high);
        }
        if (c.count == 2) {
            EXPECT_EQ(out2.Low(), c.second_low);
            EXPECT_EQ(out2.High(), c.second_high);
        }
    }
    Interval128 all(UInt128::Zero(), UInt128::AllOnes(), &IPv6ValueOps());
    Interval128 o1 = all, o2 = all;
    EXPECT_EQ(all.Complement(&o1, &o2), 0);

    Interval32 base = Port(100, 200);
    struct Landmarks {
        int a, b;
        uint32_t low, high;
    };
    const Landmarks landmarks[] = {
        {3, 1, 100, 65535}, {0, 2, 0, 200}, {7, 2, 0, 200}, {2, 1, 100, 200}};
    for (const Landmarks& l : landmarks) {
        std::unique_ptr<IntervalIntf> made(base.NewInterval(l.a, l.b));
        const Interval32& i = *static_cast<const Interval32*>(made.get());
        EXPECT_EQ(i.Low(), l.low) << l.a << "," << l.b;
        EXPECT_EQ(i.High(), l.high) << l.a << "," << l.b;
    }
    // NewInterval of a masked interval is plain; Clone keeps mask and sense.
    MaskedInterval masked(16, 16, &UnsignedValueOps(), 240, false);
    std::unique_ptr<IntervalIntf> plain(masked.NewInterval(1, 2));
    EXPECT_FALSE(plain->IsMasked());
    std::unique_ptr<IntervalIntf> clone(masked.Clone());
    EXPECT_TRUE(clone->IsMasked());
    uint32_t v = 31;
    EXPECT_FALSE(static_cast<Interval32*>(clone.get())->Contains(&v));
}

TEST(Interval, CoverEqualsAndMasks)
{
    Interval32 wide = Port(10, 100);
    Interval32 inner = Port(20, 30);
    MaskedInterval masked_inner(20, 30, &kPortSpace, 0xFFFFFFF1u, true);
    MaskedInterval masked_wide(10, 100, &kPortSpace, 0xFFFFFFF1u, true);
    EXPECT_TRUE(wide.Covers(&inner));
    EXPECT_FALSE(inner.Covers(&wide));
    EXPECT_FALSE(wide.Covers(&masked_inner));  // a masked value set is no range
    EXPECT_FALSE(masked_wide.Covers(&inner));  // nor does a masked interval cover a range
    EXPECT_TRUE(masked_inner.Equals(&inner));

    // Mask 240 with bounds [16, 16]: sense 1 holds 31 (0x1F & 0xF0 = 16), not 32.
    MaskedInterval equal(16, 16, &UnsignedValueOps(), 240, true);
    MaskedInterval not_equal(16, 16, &UnsignedValueOps(), 240, false);
    for (uint32_t value : {31u, 32u}) {
        EXPECT_EQ(equal.Contains(&value), value == 31) << value;
        EXPECT_EQ(not_equal.Contains(&value), value == 32) << value;
    }
}

TEST(Interval, AdjacencyAndMerging)
{
    Interval32 a = Port(10, 19), b = Port(20, 30), c = Port(21, 30);
    EXPECT_TRUE(a.IsAdjacent(&b));
    EXPECT_TRUE(b.IsAdjacent(&a));
    EXPECT_FALSE(a.IsAdjacent(&c));
    EXPECT_TRUE(a.MergeAdjacent(&b));
    EXPECT_EQ(a.Low(), 10u);
    EXPECT_EQ(a.High(), 30u);
    Interval32 d = Port(31, 40);
    EXPECT_TRUE(d.MergeAdjacent(&a));  // growing downwards
    EXPECT_EQ(d.Low(), 10u);
    Interval32 far = Port(40, 50);
    EXPECT_FALSE(c.MergeAdjacent(&far));
    EXPECT_EQ(c.Low(), 21u);

    // The largest value has no successor: no wrap to 0.
    Interval32 zero(0, 0, &IPv4ValueOps()), top(0xFFFFFFFFu, 0xFFFFFFFFu, &IPv4ValueOps());
    EXPECT_FALSE(top.IsAdjacent(&zero));
    EXPECT_FALSE(zero.IsAdjacent(&top));
    EXPECT_FALSE(top.MergeAdjacent(&zero));
    Interval128 wide_top(UInt128::AllOnes(), UInt128::AllOnes(), &IPv6ValueOps());
    Interval128 wide_zero(UInt128::Zero(), UInt128::Zero(), &IPv6ValueOps());
    EXPECT_FALSE(wide_top.IsAdjacent(&wide_zero));
    Interval128 wide_rest(UInt128::Zero().Add32(1), UInt128::AllOnes(), &IPv6ValueOps());
    EXPECT_TRUE(wide_zero.IsAdjacent(&wide_rest));
    // Different value sizes are never adjacent.
    EXPECT_FALSE(a.IsAdjacent(&wide_zero));
    EXPECT_FALSE(wide_zero.IsAdjacent(&zero));
}

TEST(Interval, BoundOperations)
{
    Interval32 i = Port(100, 200);
    Interval32 other = Port(150, 300);
    EXPECT_EQ(i.CompareBound(&other, true, false), 1);    // 200 vs 150
    EXPECT_EQ(i.CompareBound(&other, false, false), -1);  // 100 vs 150
    Interval32 same_high = Port(50, 200), low_part = Port(1, 2), above = Port(201, 300);
    EXPECT_EQ(i.CompareBound(&same_high, true, true), 0);
    EXPECT_TRUE(i.EndsBelow(&other));
    EXPECT_TRUE(i.StartsBelow(&other));
    EXPECT_FALSE(i.IsBefore(&other));
    EXPECT_TRUE(low_part.IsBefore(&other));
    EXPECT_FALSE(i.IsDisjoint(&other));
    EXPECT_TRUE(i.IsDisjoint(&above));

    Interval32 j = Port(100, 200);
    j.EndBefore(&other);
    EXPECT_EQ(j.High(), 149u);
    Interval32 below = Port(0, 119);
    j.StartAfter(&below);
    EXPECT_EQ(j.Low(), 120u);
    j.ExtendToTop();
    EXPECT_EQ(j.High(), 65535u);
    EXPECT_FALSE(j.CanExtendUp());
    EXPECT_TRUE(j.CanExtendDown());
    Interval32 bottom = Port(0, 5);
    EXPECT_FALSE(bottom.CanExtendDown());
    bottom.ExtendUp();
    EXPECT_EQ(bottom.High(), 6u);
    bottom.SetAll();
    EXPECT_EQ(Text(bottom), "all space");
    EXPECT_EQ(bottom.ValueSize(), 4);
    EXPECT_EQ(FullSpaceInterval(kValueIPv6).ValueSize(), 20);
}
