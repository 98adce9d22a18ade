/*
 * Builds packet classifiers from short options texts and checks the rule tree inside them by its
 * dump, by the service level that hand-made packets get and by the lines logged during the build.
 * Built does the setup: it parses the text and reloads the classifier, after which Dump reads the
 * tree and Classify sends one packet through it. Index entries are counted in a total shared by
 * all live trees, so tests on that total depend on when classifiers are destroyed. Classifying can
 * reorder the fields of a leaf, so the order of calls matters too.
 */
#include "qos/classifier/RuleSetTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/Options.h"
#include "qos/classifier/DTClassifier.h"
#include "qos/classifier/test/TestPackets.h"
#include "runtime/test/LogCapture.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;

namespace {

// A classifier built from an options text, its build's log captured.
struct Built {
    explicit Built(const char* text)
    {
        EXPECT_TRUE(options.Parse(text, true));
        ok = classifier.Reload(&options);
    }
    std::string Dump()
    {
        TextSink sink;
        classifier.Root().Dump(&sink);
        return sink.text;
    }
    // The name of the service level a packet gets, "denied" for none.
    std::string Classify(const std::vector<uint8_t>& packet, int carrier_id = 0,
                         uint32_t dist_key = 0)
    {
        TestBuffer buf(packet);
        buf->m_carrier_id = carrier_id;
        buf->m_dist_key = dist_key;
        int carrier = -1;
        ServiceLevel* level = classifier.Classify(buf.get(), &carrier);
        // A null level means the packet is refused. The fallback is a level of its own named
        // Default, so falling through the rules and being denied can be told apart.
        return level ? level->Name().Text() : "denied";
    }

    // Declared first, so it is constructed before the options and the classifier and destroyed
    // after them: lines from building and from tearing down can both land here.
    LogCapture log;
    Options options;
    DTClassifier classifier;
    bool ok = false;
};

// tos is the whole TOS byte, whose upper six bits are the DSCP: a test that wants DSCP 10 passes
// 10 << 2, which is 40.
std::vector<uint8_t> Transport(uint8_t protocol, uint16_t dport, uint8_t tos)
{
    Ipv4Fields f;
    f.protocol = protocol;
    f.dport = dport;
    f.tos = tos;
    return Ipv4Packet(f);
}

std::vector<uint8_t> Tcp(uint16_t dport, uint8_t tos = 0)
{
    return Transport(6, dport, tos);
}

std::vector<uint8_t> Udp(uint16_t dport, uint8_t tos = 0)
{
    return Transport(17, dport, tos);
}

std::vector<uint8_t> Cut(std::vector<uint8_t> packet, size_t length)
{
    packet.resize(length);
    return packet;
}

// Service levels named after their id, on carrier 0.
const char* const kLevels = "[SERVICE_LEVEL_1]\nservice_level_id = 1\nname = one\n"
                            "[SERVICE_LEVEL_2]\nservice_level_id = 2\nname = two\n"
                            "[SERVICE_LEVEL_3]\nservice_level_id = 3\nname = three\n"
                            "[SERVICE_LEVEL_4]\nservice_level_id = 4\nname = four\n"
                            "[SERVICE_LEVEL_5]\nservice_level_id = 5\nname = five\n";

// The rules must end in a newline, or the first level's group header would be glued to their last
// line. The returned temporary lives until the end of the declaration using it, so its c_str()
// holds while Built parses.
std::string WithLevels(const std::string& rules)
{
    return rules + kLevels;
}

}  // namespace

TEST(RuleSetTree, ProtocolBranchesInADirectTable)
{
    const long before = RuleSetTree::IndexBudgetUsed();
    {
        Built built("[RULE_1]\nPROTOCOL = EQUAL 6\nservice_level = 1\n"
                    "[RULE_2]\nPROTOCOL = EQUAL 17\nservice_level = 2\n");
        ASSERT_TRUE(built.ok) << built.log.Text();
        EXPECT_EQ(built.Dump(), "     Protocol (2 branches in 2 hash)\n"
                                "     + 6 -> {1}  tcp \n"
                                "     + 17 -> {2}  udp \n");
        // Protocol is an 8-bit field, so the table has one entry per value, 0 to 255, and all 256
        // are charged to the budget although only two lead to a branch.
        EXPECT_EQ(built.classifier.Root().DirectTable().size(), 256u);
        EXPECT_EQ(RuleSetTree::IndexBudgetUsed(), before + 256);
        // The 6 here is the field id of Protocol, not the protocol number of TCP.
        EXPECT_TRUE(built.log.Has("5:Build search index on predicate 6\n"));
    }
    EXPECT_EQ(RuleSetTree::IndexBudgetUsed(), before);  // given back with the classifier
}

TEST(RuleSetTree, PortsBelowTheProtocolShareEqualChildren)
{
    Built built(WithLevels("[RULE_1]\nPROTOCOL = EQUAL 6\nDEST_PORT = EQUAL 80\nservice_level = 1\n"
                           "[RULE_2]\nPROTOCOL = EQUAL 6\nservice_level = 2\n")
                    .c_str());
    ASSERT_TRUE(built.ok) << built.log.Text();
    // At port 80 rule 1 comes first and leaves rule 2 nothing to take, so only {1} is kept. Below
    // and above 80 the same set {2} remains, so the last branch reuses the first one's child.
    EXPECT_EQ(built.Dump(), "     Protocol (1 branch)\n"
                            "     + 6 -> {1 2}  tcp \n"
                            "         Dest Port (3 branches in bst)\n"
                            "         + < 80 -> {2}  tcp \n"
                            "         + 80 -> {1}  tcp \n"
                            "         + > 80 -> {2}  tcp shared \n");
    EXPECT_EQ(built.Classify(Tcp(80)), "one");
    EXPECT_EQ(built.Classify(Tcp(81)), "two");
    EXPECT_EQ(built.Classify(Tcp(0)), "two");
    EXPECT_EQ(built.Classify(Udp(80)), "Default");  // no branch: the fallback

    // A single rule: the root stays a leaf and tests every field the rule uses.
    Built single("[RULE_1]\nIS_IPv6 = EQUAL 0\nDSCP = EQUAL 46\nDEST_PORT = EQUAL 5\n");
    ASSERT_TRUE(single.ok);
    EXPECT_EQ(single.Dump(), "");
    // 12 is IS_IPv6, 5 is DEST_PORT and 7 is DSCP. The order follows neither the options text nor
    // the ids alone: IS_IPv6 is tested first.
    EXPECT_EQ(single.classifier.Root().EvaluationOrder(), (std::vector<int>{12, 5, 7}));
}

TEST(RuleSetTree, GapsPruningAndTheFallback)
{
    // Ports [0, 1023] and [2048, 65535] leave a gap that no branch takes.
    Built gap(
        WithLevels("[RULE_1]\nPROTOCOL = EQUAL 6\nDEST_PORT = EQUAL 0-1023\nservice_level = 1\n"
                   "[RULE_2]\nPROTOCOL = EQUAL 6\nDEST_PORT = EQUAL 2048-65535\nservice_level = 2\n"
                   "[RULE_3]\nPROTOCOL = EQUAL 6\nservice_level = 3\nDSCP = EQUAL 1\n")
            .c_str());
    ASSERT_TRUE(gap.ok) << gap.log.Text();
    EXPECT_EQ(gap.Classify(Tcp(1023)), "one");
    EXPECT_EQ(gap.Classify(Tcp(2048)), "two");
    // TOS byte 4 is DSCP 1, so rule 3, which has no port condition, takes port 1500. With TOS 0
    // its DSCP test fails as well.
    EXPECT_EQ(gap.Classify(Tcp(1500, 4)), "three");
    EXPECT_EQ(gap.Classify(Tcp(1500)), "Default");

    // With default_allow 0, branches of service rules only are pruned: denied.
    Built strict(WithLevels("[QOS]\ndefault_allow = 0\n"
                            "[FILTER_RULE_1]\nPROTOCOL = EQUAL 17\nallow = 1\n"
                            "[RULE_1]\nPROTOCOL = EQUAL 6\nservice_level = 1\n"
                            "[RULE_2]\nPROTOCOL = EQUAL 17\nservice_level = 2\n")
                     .c_str());
    ASSERT_TRUE(strict.ok) << strict.log.Text();
    EXPECT_EQ(strict.classifier.Root().Branches().size(), 1u);
    EXPECT_EQ(strict.Classify(Udp(1)), "two");
    // Rule 1 matches TCP, yet with default_allow 0 a packet needs an Accept filter first, and only
    // UDP has one.
    EXPECT_EQ(strict.Classify(Tcp(1)), "denied");
    Ipv4Fields icmp;
    icmp.protocol = 1;
    EXPECT_EQ(strict.Classify(Ipv4Packet(icmp)), "denied");
}

TEST(RuleSetTree, ReachabilityMends)
{
    struct Case {
        const char* what;
        std::string options;
        std::vector<uint8_t> packet;
        const char* level;
    };
    // A filter without allow = 1 denies. Port 650 lies in the range of both filters, and the
    // Accept filter with the lower id takes it first; port 400 lies in the Deny filter's range
    // alone. Under mask 0x38, DSCP 8 gives 8 and fails NOT_EQUAL 8, so rule 2 must still be there
    // to take it, while 16 passes. The plain TCP packet is IPv4 with DSCP 0, so it fails rules 1
    // and 2 and reaches rule 3.
    const Case cases[] = {
        {"an Accept filter that overlaps the Deny filter lets packets reach a rule inside it",
         WithLevels("[FILTER_RULE_1]\nDEST_PORT = EQUAL 500-2000\nallow = 1\n"
                    "[FILTER_RULE_2]\nDEST_PORT = EQUAL 0-1000\n"
                    "[RULE_1]\nDEST_PORT = EQUAL 600-700\nservice_level = 3\n"),
         Tcp(650), "three"},
        {"... and the Deny filter still denies what the Accept filter does not take",
         WithLevels("[FILTER_RULE_1]\nDEST_PORT = EQUAL 500-2000\nallow = 1\n"
                    "[FILTER_RULE_2]\nDEST_PORT = EQUAL 0-1000\n"
                    "[RULE_1]\nDEST_PORT = EQUAL 300-700\nservice_level = 3\n"),
         Tcp(400), "denied"},
        {"a disjoint Accept filter does not keep a covered rule",
         WithLevels("[FILTER_RULE_1]\nDEST_PORT = EQUAL 5000\nallow = 1\n"
                    "[FILTER_RULE_2]\nDEST_PORT = EQUAL 0-1000\n"
                    "[RULE_1]\nDEST_PORT = EQUAL 600-700\nservice_level = 3\n"),
         Tcp(650), "denied"},
        {"a masked interval covers nothing",
         WithLevels("[RULE_1]\nDSCP = NOT_EQUAL 8 0x38\nservice_level = 1\n"
                    "[RULE_2]\nDSCP = EQUAL 8\nservice_level = 2\n"),
         Tcp(1, 8 << 2), "two"},
        {"the masked rule itself",
         WithLevels("[RULE_1]\nDSCP = NOT_EQUAL 8 0x38\nservice_level = 1\n"
                    "[RULE_2]\nDSCP = EQUAL 8\nservice_level = 2\n"),
         Tcp(1, 16 << 2), "one"},
        {"a masked IS_IPv6 leaves the rules after it reachable",
         WithLevels("[RULE_1]\nIS_IPv6 = EQUAL 0\nDSCP = EQUAL 10\nservice_level = 1\n"
                    "[RULE_2]\nIS_IPv6 = EQUAL 1 0x1\nservice_level = 2\n"
                    "[RULE_3]\nPROTOCOL = EQUAL 6\nservice_level = 3\n"),
         Tcp(1), "three"},
        {"... and the masked rule is tested at the leaf",
         WithLevels("[RULE_1]\nIS_IPv6 = EQUAL 0\nDSCP = EQUAL 10\nservice_level = 1\n"
                    "[RULE_2]\nIS_IPv6 = EQUAL 1 0x1\nservice_level = 2\n"
                    "[RULE_3]\nPROTOCOL = EQUAL 6\nservice_level = 3\n"),
         Ipv6Packet(0x60, 0, 17, {}, 1, 2), "two"},
    };
    for (const Case& c : cases) {
        Built built(c.options.c_str());
        ASSERT_TRUE(built.ok) << c.what << built.log.Text();
        EXPECT_EQ(built.Classify(c.packet), c.level) << c.what;
    }
    // The filter denies ports 0-1000, which covers 600-700 and 10-20 whole, so those two rules can
    // never take a packet. RULE_2 stays for ports 1001-5000.
    Built dropped(WithLevels("[FILTER_RULE_1]\nDEST_PORT = EQUAL 0-1000\n"
                             "[RULE_1]\nDEST_PORT = EQUAL 600-700\nservice_level = 3\n"
                             "[RULE_2]\nDEST_PORT = EQUAL 0-5000\nservice_level = 3\n"
                             "[RULE_3]\nDEST_PORT = EQUAL 10-20\nservice_level = 3\n")
                      .c_str());
    EXPECT_TRUE(dropped.log.Has("0:Rule [RULE_1] is not reachable\n")) << dropped.log.Text();
    EXPECT_TRUE(dropped.log.Has("0:Rule [RULE_3] is not reachable\n")) << dropped.log.Text();
    // Filters and service rules are numbered in one sequence: the filter is 1 and RULE_2 is 3, its
    // number unchanged by the dropped rule before it.
    EXPECT_EQ(dropped.classifier.Root().GetRuleIds(), (std::vector<int>{1, 3}));
}

TEST(RuleSetTree, Ipv6Packets)
{
    Built built(
        WithLevels("[RULE_1]\nIS_IPv6 = EQUAL 1\nPROTOCOL = EQUAL 6\nDEST_PORT = EQUAL 80\n"
                   "service_level = 1\n"
                   "[RULE_2]\nIS_IPv6 = EQUAL 1\nSOURCE_IP_ADDR = EQUAL 10.0.0.0 255.0.0.0\n"
                   "service_level = 5\n"
                   "[RULE_3]\nIS_IPv6 = EQUAL 1\nDSCP = EQUAL 46\nservice_level = 2\n"
                   "[RULE_4]\nIS_IPv6 = EQUAL 0\nPROTOCOL = EQUAL 17\nservice_level = 4\n"
                   "[RULE_5]\nIS_IPv6 = EQUAL 1\nPROTOCOL = EQUAL 17\nSOURCE_PORT = EQUAL 53\n"
                   "service_level = 3\n")
            .c_str());
    ASSERT_TRUE(built.ok) << built.log.Text();
    uint8_t ten[16] = {10, 0, 0, 1};  // begins like 10.0.0.1: still no IPv4 address
    // An 8-byte extension header whose first byte, 6, names TCP as what follows. The fixed header
    // carries next header 0, and that is the value Protocol is expected to be compared with.
    const std::vector<uint8_t> hop_by_hop = {6, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
        const char* level;
    };
    // The IPv6 traffic class straddles two bytes: the low half of 0x6B and the high half of 0x80
    // make 0xB8, and 0xB8 >> 2 is DSCP 46, which rule 3 wants. The cut packet would match rule 5
    // if it were whole; at 30 bytes it ends inside the 40-byte fixed header.
    const Case cases[] = {
        {"TCP to port 80", Ipv6Packet(0x60, 0, 6, {}, 1, 80), "one"},
        {"TCP to port 81", Ipv6Packet(0x60, 0, 6, {}, 1, 81), "Default"},
        {"next header hop-by-hop is no TCP", Ipv6Packet(0x60, 0, 0, hop_by_hop, 1, 80), "Default"},
        {"an IPv4 predicate never matches IPv6", Ipv6Packet(0x60, 0, 6, {}, 1, 1, ten), "Default"},
        {"traffic class 0xB8", Ipv6Packet(0x6B, 0x80, 6, {}, 1, 1), "two"},
        {"UDP from port 53", Ipv6Packet(0x60, 0, 17, {}, 53, 1), "three"},
        {"UDP from port 54", Ipv6Packet(0x60, 0, 17, {}, 54, 1), "Default"},
        {"IPv4 UDP", Udp(53), "four"},
        {"IPv4 TCP to 80", Tcp(80), "Default"},
        {"a cut IPv6 header", Cut(Ipv6Packet(0x60, 0, 17, {}, 53, 1), 30), "Default"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(built.Classify(c.packet), c.level) << c.what;
}

TEST(RuleSetTree, RejectingFieldMovesForward)
{
    Built built("[RULE_1]\nDSCP = EQUAL 1\nTOS = EQUAL 1\nPRECEDENCE = EQUAL 1\n");
    ASSERT_TRUE(built.ok);
    EXPECT_EQ(built.classifier.Root().EvaluationOrder(), (std::vector<int>{7, 8, 9}));
    // DSCP 1 and TOS bits ... of TOS byte 0x04 pass DSCP (1), fail TOS (2).
    built.Classify(Tcp(1, 0x04));
    // TOS, the field that rejected, moves ahead of DSCP, so a similar packet is turned away after
    // one test. It stood second, so a move by one place and a move to the front look alike here.
    EXPECT_EQ(built.classifier.Root().EvaluationOrder(), (std::vector<int>{8, 7, 9}));
    // A rejection by the first field changes nothing.
    built.Classify(Tcp(1, 0x00));
    EXPECT_EQ(built.classifier.Root().EvaluationOrder(), (std::vector<int>{8, 7, 9}));
}

TEST(RuleSetTree, TraceSwitchesProcessorsByName)
{
    Built built("[RULE_1]\nPROTOCOL = EQUAL 6\nDEST_PORT = EQUAL 80\nSOURCE_PORT = EQUAL 5\n"
                "[RULE_2]\nPROTOCOL = EQUAL 17\nDSCP = EQUAL 3\n");
    ASSERT_TRUE(built.ok);
    TextSink sink;
    // One string can hold several field names, written as in the dumps. Dscp and Protocol do not
    // occur in it, so their processors must stay silent.
    built.classifier.Root().SetTrace(&sink, "Src Port Dest Port", true);
    std::string on = sink.Take();
    EXPECT_NE(on.find("enable member trace on IPv4TcpDestPortProcessor\n"), std::string::npos)
        << on;
    // No rule tests a port on UDP, yet the UDP variant is switched too: the name selects the
    // field, whatever the protocol.
    EXPECT_NE(on.find("enable member trace on IPv4UdpSrcPortProcessor\n"), std::string::npos) << on;
    EXPECT_EQ(on.find("Dscp"), std::string::npos) << on;
    EXPECT_EQ(on.find("Protocol"), std::string::npos) << on;
    built.classifier.Root().SetTrace(&sink, "*", false);
    std::string off = sink.Take();
    EXPECT_NE(off.find("disable member trace on IPv4TcpDestPortProcessor\n"), std::string::npos)
        << off;
    EXPECT_EQ(off.find("Protocol"), std::string::npos) << off;  // it was never on
}

TEST(RuleSetTree, IndexBudget)
{
    const long start = RuleSetTree::IndexBudgetUsed();
    std::vector<std::unique_ptr<Built>> filling;
    // Each build takes a 256-entry table for Protocol, and the loop ends only because of that. The
    // vector keeps the classifiers alive, since a destroyed one gives its entries back.
    while (RuleSetTree::IndexBudgetUsed() < RuleSetTree::kIndexBudget) {
        filling.emplace_back(
            new Built("[RULE_1]\nPROTOCOL = EQUAL 6\n[RULE_2]\nPROTOCOL = EQUAL 17\n"));
        ASSERT_TRUE(filling.back()->ok);
    }
    // No direct table is left: a 16-bit field with exact values gets a hash even with two
    // branches, an 8-bit field the ordered index (its fast variant reads only a table).
    Built vlan(WithLevels("[RULE_1]\nVLAN_ID = EQUAL 10\nservice_level = 1\n"
                          "[RULE_2]\nVLAN_ID = EQUAL 20\nservice_level = 2\n")
                   .c_str());
    Built dscp(WithLevels("[RULE_1]\nDSCP = EQUAL 10\nservice_level = 1\n"
                          "[RULE_2]\nDSCP = EQUAL 20\nservice_level = 2\n")
                   .c_str());
    ASSERT_TRUE(vlan.ok && dscp.ok);
    EXPECT_EQ(vlan.Dump(),
              "     Vlan Id (2 branches in 2 hash)\n     + 10 -> {1}  \n     + 20 -> {2}  \n");
    EXPECT_EQ(dscp.Dump(),
              "     Dscp (2 branches in bst)\n     + 10 -> {1}  \n     + 20 -> {2}  \n");
    Ipv4Fields f;
    f.tag = 20;
    EXPECT_EQ(vlan.Classify(Ipv4Packet(f)), "two");
    f.tag = 21;
    EXPECT_EQ(vlan.Classify(Ipv4Packet(f)), "Default");
    // 10 is an exact branch of the ordered index, while 11 lies in the gap between 10 and 20 and
    // must not slip into a neighbour.
    EXPECT_EQ(dscp.Classify(Tcp(1, 10 << 2)), "one");
    EXPECT_EQ(dscp.Classify(Tcp(1, 11 << 2)), "Default");

    // Destroys the filling classifiers and so returns their tables. vlan stays alive and keeps the
    // hash it was built with.
    filling.clear();
    // With room again, two exact VLAN values stay in the ordered index (fewer than 4
    // branches) and DSCP gets its table.
    Built vlan_again(WithLevels("[RULE_1]\nVLAN_ID = EQUAL 10\nservice_level = 1\n"
                                "[RULE_2]\nVLAN_ID = EQUAL 20\nservice_level = 2\n")
                         .c_str());
    EXPECT_EQ(vlan_again.Dump(),
              "     Vlan Id (2 branches in bst)\n     + 10 -> {1}  \n     + 20 -> {2}  \n");
    // vlan still holds its two hash entries, charged although the budget was used up; the ordered
    // indexes of dscp and vlan_again cost nothing.
    EXPECT_EQ(RuleSetTree::IndexBudgetUsed(), start + 2);  // the hash above
}
