#include "qos/classifier/MssgProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/Options.h"
#include "qos/classifier/ProcessorTable.h"
#include "qos/classifier/Rule.h"
#include "qos/classifier/test/TestPackets.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

IntProcessor* Int(int id, int protocol = 0, bool ipv6 = false, bool fast = false)
{
    return static_cast<IntProcessor*>(ProcessorTable::Get(id, protocol, ipv6, fast));
}

// Extract's answer and value, "-" for a failed Extract.
std::string Read(IntProcessor* processor, const MssgBuf* buf)
{
    if (!processor->Extract(buf))
        return processor->Value() == 0 ? "-" : "- with a value";
    return std::to_string(processor->Value());
}

const std::vector<uint8_t> kHopByHopThenTcp = {6, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

TEST(MssgProcessor, FieldsOfIpv4AndIpv6Packets)
{
    Ipv4Fields tos;
    tos.tos = 0xB8;
    tos.tag = 0xE00A;  // precedence bits 111, VLAN 10
    Ipv4Fields options;
    options.ihl = 6;
    options.sport = 4242;
    options.dport = 4343;
    Ipv4Fields udp;
    udp.protocol = 17;
    udp.sport = 53;
    Ipv4Fields icmp;
    icmp.protocol = 1;
    icmp.sport = 0x0800;

    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
        int id, protocol;
        bool ipv6;
        const char* value;
    };
    const Case cases[] = {
        {"DSCP of TOS 0xB8", Ipv4Packet(tos), kPredDscp, 0, false, "46"},
        {"TOS bits of 0xB8", Ipv4Packet(tos), kPredTos, 0, false, "12"},
        {"precedence of 0xB8", Ipv4Packet(tos), kPredPrecedence, 0, false, "5"},
        {"VLAN of tag E00A", Ipv4Packet(tos), kPredVlanId, 0, false, "10"},
        {"IHL 6 source port", Ipv4Packet(options), kPredSrcPort, 0, false, "4242"},
        {"IHL 6 destination port", Ipv4Packet(options), kPredDestPort, 0, false, "4343"},
        {"IHL 6 TCP port", Ipv4Packet(options), kPredDestPort, 6, false, "4343"},
        {"UDP source port", Ipv4Packet(udp), kPredSrcPort, 0, false, "53"},
        {"ICMP has no port", Ipv4Packet(icmp), kPredSrcPort, 0, false, "-"},
        {"the UDP processor reads ICMP too", Ipv4Packet(icmp), kPredSrcPort, 17, false, "2048"},
        {"protocol", Ipv4Packet(udp), kPredProtocol, 0, false, "17"},
        {"source address", Ipv4Packet(udp), kPredSrcIPv4, 0, false, "167772161"},
        {"destination address", Ipv4Packet(udp), kPredDestIPv4, 0, false, "167772162"},
        {"IPv4 is not IPv6", Ipv4Packet(udp), kPredIsIPv6, 0, false, "0"},
        {"IPv6 DSCP of class 0xB8", Ipv6Packet(0x6B, 0x80, 6, {}, 1, 2), kPredDscp, 0, true, "46"},
        {"IPv6 TOS bits", Ipv6Packet(0x6B, 0x80, 6, {}, 1, 2), kPredTos, 0, true, "12"},
        {"IPv6 precedence", Ipv6Packet(0x6B, 0x80, 6, {}, 1, 2), kPredPrecedence, 0, true, "5"},
        {"IPv6 next header", Ipv6Packet(0x60, 0, 17, {}, 1, 2), kPredProtocol, 0, true, "17"},
        {"IPv6 is IPv6", Ipv6Packet(0x60, 0, 17, {}, 1, 2), kPredIsIPv6, 0, false, "1"},
        {"IPv6 port behind the fixed header", Ipv6Packet(0x60, 0, 17, {}, 7, 9), kPredDestPort, 0,
         true, "9"},
        {"behind hop-by-hop the plain port processor fails",
         Ipv6Packet(0x60, 0, 0, kHopByHopThenTcp, 7, 9), kPredSrcPort, 0, true, "-"},
        {"the TCP processor walks to the port", Ipv6Packet(0x60, 0, 0, kHopByHopThenTcp, 7, 9),
         kPredSrcPort, 6, true, "7"},
        {"the UDP processor finds no UDP header", Ipv6Packet(0x60, 0, 0, kHopByHopThenTcp, 7, 9),
         kPredDestPort, 17, true, "-"},
        {"IPv6-only processors give nothing for IPv4", Ipv4Packet(tos), kPredDscp, 0, true, "-"},
        {"nor do the walking ones", Ipv4Packet(options), kPredSrcPort, 6, true, "-"},
    };
    for (const Case& c : cases) {
        TestBuffer buf(c.packet);
        EXPECT_EQ(Read(Int(c.id, c.protocol, c.ipv6), buf.get()), c.value) << c.what;
    }

    TestBuffer mesh(Ipv4Packet(udp));
    EXPECT_EQ(Read(Int(kPredIsMesh), mesh.get()), "0");
    mesh->m_dist_key = 0x1234;
    EXPECT_EQ(Read(Int(kPredIsMesh), mesh.get()), "1");
}

TEST(MssgProcessor, Ipv6AddressesAndIntervalsOfTheOtherWidth)
{
    uint8_t src[16] = {0x20, 0x01, 0x0d, 0xb8};
    src[15] = 1;
    TestBuffer v6(Ipv6Packet(0x60, 0, 6, {}, 1, 2, src));
    auto* address =
        static_cast<IPv6AddrProcessor*>(ProcessorTable::Get(kPredSrcIPv6, 0, true, false));
    ASSERT_TRUE(address->Extract(v6.get()));
    EXPECT_TRUE(address->Value() == Ipv6BytesToValue(src));
    Interval128 around(Ipv6BytesToValue(src), Ipv6BytesToValue(src), &IPv6ValueOps());
    EXPECT_TRUE(address->Evaluate(v6.get(), &around));
    // The IPv6 table hands this processor out for an IPv4 predicate too: never a match.
    Interval32 ipv4_all(0, 0xFFFFFFFFu, &IPv4ValueOps());
    EXPECT_FALSE(address->Evaluate(v6.get(), &ipv4_all));
    EXPECT_EQ(ProcessorTable::Get(kPredSrcIPv4, 0, true, false)->GetTraceName().Text(),
              std::string("IPv6SrcAddrProcessor"));

    // On IPv4 the address is the low half.
    TestBuffer v4(Ipv4Packet(Ipv4Fields()));
    ASSERT_TRUE(address->Extract(v4.get()));
    UInt128 expected;
    expected.AssignUInt32(0x0A000001);
    EXPECT_TRUE(address->Value() == expected);
}

TEST(MssgProcessor, NeverReadsPastTheData)
{
    Ipv4Fields tcp;
    tcp.ihl = 6;
    tcp.tos = 0xFF;
    const std::vector<std::vector<uint8_t>> packets = {
        Ipv4Packet(tcp),
        Ipv6Packet(0x6F, 0xF0, 0, kHopByHopThenTcp, 0xFFFF, 0xFFFF),
        Ipv6Packet(0x6F, 0xF0, 17, {}, 0xFFFF, 0xFFFF),
    };
    // The same bytes with different bytes behind them: every answer and value must agree.
    for (const std::vector<uint8_t>& packet : packets) {
        for (size_t length = 0; length <= packet.size(); ++length) {
            TestBuffer ones(packet, length), zeros(packet, length);
            memset(ones->Data() + length, 0xFF, 200);
            memset(zeros->Data() + length, 0x00, 200);
            for (int id = 0; id < kPredicateCount; ++id) {
                for (int protocol : {0, 6, 17}) {
                    for (bool ipv6 : {false, true}) {
                        MssgProcessor* p = ProcessorTable::Get(id, protocol, ipv6, false);
                        const bool wide = p->GetValueKind() == kValueIPv6;
                        auto value = [p, wide]() -> std::string {
                            if (wide)
                                return static_cast<IPv6AddrProcessor*>(p)
                                    ->Value()
                                    .ToHexString()
                                    .Text();
                            return std::to_string(static_cast<IntProcessor*>(p)->Value());
                        };
                        bool a = p->Extract(ones.get());
                        std::string first = value();
                        bool b = p->Extract(zeros.get());
                        std::string second = value();
                        EXPECT_EQ(a, b) << p->GetTraceName().Text() << " at length " << length;
                        EXPECT_EQ(first, second)
                            << p->GetTraceName().Text() << " at length " << length;
                    }
                }
            }
        }
    }
}

TEST(MssgProcessor, RegistryCells)
{
    struct Case {
        int id, protocol;
        bool ipv6, fast;
        const char* trace_name;  // null: no processor
    };
    const Case cases[] = {
        {13, 0, false, false, nullptr},
        {-1, 0, false, false, nullptr},
        {4, 17, false, true, "IPv4UdpSrcPortProcessor(Fast)"},
        {5, 6, false, false, "IPv4TcpDestPortProcessor"},
        {4, 6, true, true, "IPv6TcpSrcPortProcessor(Fast)"},
        {5, 17, true, false, "IPv6UdpDestPortProcessor"},
        {4, 1, false, false, "IPv4SrcPortProcessor"},
        {4, 1, false, true, "IPv4SrcPortProcessor(Fast)"},
        {4, 0, true, false, "IPv6SrcPortProcessor"},
        {11, 0, false, true, nullptr},
        {12, 0, true, true, nullptr},
        {2, 0, false, true, nullptr},
        {0, 0, false, true, "IPv4SrcAddrProcessor(Fast)"},
        {1, 0, true, false, "IPv6DestAddrProcessor"},
        {1, 0, true, true, nullptr},
        {6, 0, true, true, "IPv6ProtocolProcessor(Fast)"},
        {10, 0, true, false, "VlanIdProcessor"},
    };
    for (const Case& c : cases) {
        MssgProcessor* p = ProcessorTable::Get(c.id, c.protocol, c.ipv6, c.fast);
        if (!c.trace_name) {
            EXPECT_EQ(p, nullptr) << c.id << " " << c.protocol << " " << c.ipv6 << " " << c.fast;
            continue;
        }
        ASSERT_NE(p, nullptr) << c.trace_name;
        EXPECT_EQ(p->GetTraceName().Text(), std::string(c.trace_name));
    }
    // Every cell is its own object.
    EXPECT_NE(ProcessorTable::Get(10, 0, false, false), ProcessorTable::Get(10, 0, true, false));
    EXPECT_EQ(ProcessorTable::Get(7, 0, false, true)->GetFastIndexKind(),
              MssgProcessor::kDirectIndex);
    EXPECT_EQ(ProcessorTable::Get(10, 0, false, true)->GetFastIndexKind(),
              MssgProcessor::kHashIndex);
    struct Names {
        int id;
        const char* key;
        uint32_t highest;
    };
    const Names names[] = {{0, "SOURCE_IP_ADDR", 0xFFFFFFFFu},
                           {5, "DEST_PORT", 65535},
                           {6, "PROTOCOL", 255},
                           {7, "DSCP", 63},
                           {8, "TOS", 15},
                           {9, "PRECEDENCE", 7},
                           {10, "VLAN_ID", 4095},
                           {11, "IS_MESH", 1},
                           {12, "IS_IPv6", 1}};
    for (const Names& n : names) {
        MssgProcessor* p = ProcessorTable::Get(n.id, 0, false, false);
        EXPECT_STREQ(p->GetName(), n.key);
        EXPECT_EQ(p->GetPredicateId(), n.id);
        EXPECT_EQ(p->Highest(), n.highest) << n.key;
        EXPECT_TRUE(p->InRange(n.highest));
        if (n.highest != 0xFFFFFFFFu) {
            EXPECT_FALSE(p->InRange(n.highest + 1)) << n.key;
        }
    }
}

TEST(MssgProcessor, MemberTraceAndEvaluateTrace)
{
    TextSink sink;
    IntProcessor* dscp = Int(kPredDscp);
    EXPECT_TRUE(dscp->SetMemberTrace(&sink, true));
    EXPECT_EQ(sink.Take(), "enable member trace on IPv4DscpProcessor\n");
    EXPECT_TRUE(dscp->SetMemberTrace(&sink, true));
    EXPECT_EQ(sink.Take(), "");

    Ipv4Fields f;
    f.tos = 0xB8;
    TestBuffer buf(Ipv4Packet(f));
    ASSERT_TRUE(dscp->Extract(buf.get()));
    Interval32 interval(40, 50, dscp->ValueOps());
    EXPECT_TRUE(dscp->Evaluate(buf.get(), &interval));
    EXPECT_EQ(sink.Take(), "Evaluate(46) by DSCP against interval [40, 50]\n");

    EXPECT_FALSE(dscp->SetMemberTrace(&sink, false));
    EXPECT_EQ(sink.Take(), "disable member trace on IPv4DscpProcessor\n");
    EXPECT_TRUE(dscp->SetMemberTrace(&sink, false));
    EXPECT_EQ(sink.Take(), "");
    EXPECT_TRUE(dscp->Evaluate(buf.get(), &interval));
    EXPECT_EQ(sink.Take(), "");

    // Addresses trace as dotted text.
    IntProcessor* src = Int(kPredSrcIPv4, 0, false, true);
    src->SetMemberTrace(&sink, true);
    sink.Take();
    ASSERT_TRUE(src->Extract(buf.get()));
    Interval32 net(0x0A000000, 0x0AFFFFFF, src->ValueOps());
    EXPECT_TRUE(src->Evaluate(buf.get(), &net));
    EXPECT_EQ(sink.Take(),
              "Evaluate(10.0.0.1) by SOURCE_IP_ADDR against interval [10.0.0.0, 10.255.255.255]\n");
    src->SetMemberTrace(&sink, false);
}

TEST(MssgProcessor, ReloadWithoutTheKeyAddsNothing)
{
    Options options;
    ASSERT_TRUE(options.Parse("[RULE_1]\nprotocol = EQUAL 6\n", true));
    Rule rule(Rule::kService, 1);
    const Group* group = options.GetGroup("RULE_1");
    EXPECT_TRUE(ProcessorTable::Get(kPredDscp, 0, false, false)->Reload(&rule, group));
    EXPECT_TRUE(rule.Predicate(kPredDscp).empty());
    EXPECT_EQ(rule.UsedPredicates(), 0u);
    // Key names compare without regard to case.
    EXPECT_TRUE(ProcessorTable::Get(kPredProtocol, 0, false, false)->Reload(&rule, group));
    ASSERT_EQ(rule.Predicate(kPredProtocol).size(), 1u);
    EXPECT_EQ(rule.Predicate(kPredProtocol)[0]->ToString().Text(), std::string("6"));
}
