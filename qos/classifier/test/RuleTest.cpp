/*
 * Loads single rules from options texts and checks what each one becomes: a list of value
 * intervals per field, an action, a printed text or, on bad input, a false result and a log line.
 * Load does the setup, while Bounds and Texts turn a field's intervals into strings that a table
 * of cases can state. Further tests compare two loaded rules, asking whether one covers the other
 * or whether no packet can match both. Fields are addressed by number, such as 5 for DEST_PORT.
 */
#include "qos/classifier/Rule.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/Options.h"
#include "qos/classifier/ProcessorTable.h"
#include "runtime/test/LogCapture.h"

using namespace Corvane;

namespace {

// A rule of the kind loaded from "[RULE_1]" (or "[FILTER_RULE_1]") with the body's lines.
std::unique_ptr<Rule> Load(int kind, const std::string& body, bool* ok, int id = 1)
{
    Options options;
    // The group name ends in 1 whatever id the rule gets; the id comes from the argument alone.
    std::string group = kind == Rule::kFilter ? "FILTER_RULE_1" : "RULE_1";
    EXPECT_TRUE(options.Parse(("[" + group + "]\n" + body + "\n").c_str(), true)) << body;
    // The rule is returned even when Reload fails, so a test can see what was stored up to the
    // error: 80,81 fails but leaves 80-80.
    std::unique_ptr<Rule> rule(new Rule(kind, id));
    *ok = rule->Reload(options.GetGroup(group.c_str()));
    return rule;
}

// The bounds of a predicate's intervals, "low-high" joined by blanks ("m" after a masked
// one).
std::string Bounds(const Rule& rule, int id)
{
    std::string text;
    for (const auto& interval : rule.Predicate(id)) {
        // The cast is unchecked and fits only fields with 32-bit intervals, so the wide IPv6
        // address field must not be passed here.
        const Interval32* i = static_cast<const Interval32*>(interval.get());
        if (!text.empty())
            text += " ";
        text += std::to_string(i->Low()) + "-" + std::to_string(i->High());
        if (interval->IsMasked())
            text += "m";
    }
    return text;
}

std::string Texts(const Rule& rule, int id)
{
    std::string text;
    for (const auto& interval : rule.Predicate(id))
        text += (text.empty() ? "" : ", ") + std::string(interval->ToString().Text());
    return text;
}

}  // namespace

TEST(Rule, PredicateTexts)
{
    struct Case {
        const char* body;
        bool ok;
        int id;
        const char* bounds;
        const char* text;  // null: not checked
        const char* log;   // a line that must be logged, or null
    };
    // Neighbouring list items must leave a gap: after 80, 81 stops the load and 82 does not.
    // NOT_EQUAL stores the complement within the field: 5-9,20 on the 6-bit DSCP gives 0-4, 10-19
    // and 21-63. A mask can free the bits below it, so 1024 under 0xFC00 spans 1024-2047. Where an
    // interval stays masked, NOT_EQUAL 8 keeps the value 8 itself instead of a complement.
    const Case cases[] = {
        {"DEST_PORT = EQUAL 80,81", false, 5, "80-80", nullptr,
         "print:Incorrect option files: ranges should be asending and non-consecutive, 80, 81\n"},
        {"DEST_PORT = EQUAL 80,81", false, 5, "80-80", nullptr,
         "0:syntax error in loop DEST_PORT\n"},
        {"DEST_PORT = EQUAL 80-81", true, 5, "80-81", "[80, 81]", nullptr},
        {"DEST_PORT = EQUAL 443,80", false, 5, "443-443", nullptr,
         "print:Incorrect option files: ranges should be asending and non-consecutive, 443, 80\n"},
        {"DEST_PORT = EQUAL 20-21,80,443", true, 5, "20-21 80-80 443-443", "[20, 21], 80, 443",
         nullptr},
        {"DEST_PORT = EQUAL 80,82", true, 5, "80-80 82-82", nullptr, nullptr},
        {"SOURCE_PORT = EQUAL 70000", false, 4, "", nullptr,
         "0:syntax error in loop SOURCE_PORT\n"},
        {"SOURCE_PORT = EQUAL 1000-70000", false, 4, "", nullptr, nullptr},
        {"SOURCE_PORT = EQUAL 4294967296", false, 4, "", nullptr, nullptr},  // saturates
        {"SOURCE_PORT = EQUAL 65535", true, 4, "65535-65535", "65535", nullptr},
        {"SOURCE_PORT = EQUAL 0x50", true, 4, "80-80", nullptr, nullptr},
        {"SOURCE_PORT = EQUAL 80x", false, 4, "", nullptr, nullptr},
        {"SOURCE_PORT = EQUAL 80-", false, 4, "", nullptr, nullptr},
        {"SOURCE_PORT = EQUAL 90-80", true, 4, "80-90", nullptr, nullptr},
        // A reversed range reaching below the one before it joins it whole.
        {"SOURCE_PORT = EQUAL 10-20,30-5", true, 4, "5-30", nullptr, nullptr},
        {"DSCP = NOT_EQUAL 0", true, 7, "1-63", "> 0", nullptr},
        {"DSCP = NOT_EQUAL 5-9,20", true, 7, "0-4 10-19 21-63", "< 5, [10, 19], > 20", nullptr},
        {"PROTOCOL = NOT_EQUAL 0-255\nDSCP = EQUAL 1", true, 6, "", nullptr, nullptr},
        // The field is left unconstrained; the rule still counts it and matches every packet.
        {"PROTOCOL = NOT_EQUAL 0-255", true, 6, "", nullptr, nullptr},
        {"PROTOCOL = equal 6,17", true, 6, "6-6 17-17", "6, 17", nullptr},
        {"SOURCE_IP_ADDR = EQUAL 10.1.2.3 255.255.0.0", true, 0, "167837696-167903231",
         "[10.1.0.0, 10.1.255.255]", nullptr},
        {"SOURCE_IP_ADDR = EQUAL 10.1.2.3 255.0.255.0", false, 0, "", nullptr,
         "0:syntax error in loop SOURCE_IP_ADDR\n"},
        {"SOURCE_IP_ADDR = EQUAL INET;10.0.0.1;80,INET6;2001:db8::1;0", true, 0,
         "167772161-167772161", "10.0.0.1", nullptr},
        {"SOURCE_IP_ADDR = EQUAL INET6;2001:db8::1;0", false, 0, "", nullptr,
         "print:The rule is empty\n"},
        {"SOURCE_IP_ADDR = EQUAL 10.0.0.0/8", false, 0, "", nullptr, "print:The rule is empty\n"},
        {"DEST_IP_ADDR = EQUAL 10.0.0.1 foo\nDSCP = EQUAL 1", true, 1, "", nullptr,
         "0:Rule is not well defined\n"},
        {"DEST_IP_ADDR = 10.0.0.1", false, 1, "", nullptr, "0:Rule is not well defined\n"},
        {"DEST_IP_ADDR = EQUAL", false, 1, "", nullptr, "0:Rule is not well defined\n"},
        {"DEST_IP_ADDR = EQUAL 10.0.0.1 255.255.255.255 ignored words", true, 1,
         "167772161-167772161", nullptr, nullptr},
        {"TOS = EQUAL 4 0x0C", true, 8, "4-7", "[4, 7]", nullptr},
        {"DSCP = EQUAL 8 0x38", true, 7, "8-8m", "8 & 0XFFFFFF38", nullptr},
        {"DSCP = NOT_EQUAL 8,16 0x38", true, 7, "8-8m 16-16m", "8 & 0XFFFFFF38, 16 & 0XFFFFFF38",
         nullptr},
        {"DEST_PORT = EQUAL 1024 0xFC00", true, 5, "1024-2047", nullptr, nullptr},
        // The bits the widening sets may reach above the field: the interval stays in it.
        {"DSCP = EQUAL 8 0", true, 7, "0-63", "all space", nullptr},
        {"VLAN_ID = EQUAL 5 0", true, 10, "0-4095", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh capture per case, so a line logged for an earlier body cannot satisfy this one.
        LogCapture log;
        bool ok = false;
        std::unique_ptr<Rule> rule = Load(Rule::kService, c.body, &ok);
        // ok speaks for the whole rule: the address followed by foo is logged and dropped, but
        // that rule loads because DSCP remains, whereas a lone bad address leaves nothing and
        // fails.
        EXPECT_EQ(ok, c.ok) << c.body << "\n" << log.Text();
        EXPECT_EQ(Bounds(*rule, c.id), c.bounds) << c.body;
        if (c.text) {
            EXPECT_EQ(Texts(*rule, c.id), c.text) << c.body;
        }
        if (c.log) {
            EXPECT_TRUE(log.Has(c.log)) << c.body << "\n" << log.Text();
        }
    }
}

TEST(Rule, KindActionStarLookupAndDump)
{
    bool ok = false;
    LogCapture log;
    std::unique_ptr<Rule> deny = Load(Rule::kFilter, "PROTOCOL = EQUAL 6", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(deny->GetAction(), Rule::kDeny);
    std::unique_ptr<Rule> accept =
        Load(Rule::kFilter, "allow = 1\nPROTOCOL = EQUAL 6,17\nDEST_PORT = EQUAL 80", &ok, 3);
    ASSERT_TRUE(ok);
    EXPECT_EQ(accept->GetAction(), Rule::kAccept);
    // Fields print in the order of their ids, Dest Port (5) before Protocol (6), though the body
    // names them the other way round.
    EXPECT_EQ(
        accept->ToString().Text(),
        std::string(
            "\trule(filter) id: 3\r\n\t\tnumber of matches: 0\r\n\t\tfilter action: Accept\r\n"
            "\t\tDest Port: 80\r\n\t\tProtocol: 6, 17\r\n"));

    std::unique_ptr<Rule> service =
        Load(Rule::kService, "service_level = 7\nIS_MESH = EQUAL 1", &ok, 4);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(service->StarLookup());
    EXPECT_EQ(service->ToString().Text(),
              std::string(
                  "\trule(service) id: 4\r\n\t\tnumber of matches: 0\r\n\t\tservice level id: 7\r\n"
                  "\t\tIs Mesh: 1\r\n"));
    // StarLookup is true when the rule admits IS_MESH 0, by value or by leaving the field open.
    // NOT_EQUAL 0 leaves only 1 and so behaves like EQUAL 1.
    EXPECT_TRUE(Load(Rule::kService, "IS_MESH = EQUAL 0", &ok)->StarLookup());
    EXPECT_TRUE(Load(Rule::kService, "DSCP = EQUAL 0", &ok)->StarLookup());
    EXPECT_FALSE(Load(Rule::kService, "IS_MESH = NOT_EQUAL 0", &ok)->StarLookup());

    // The returned rule is thrown away at once and only ok counts; each call overwrites it, so it
    // must be checked before the next. A bad level fails the rule although its DSCP line is fine.
    Load(Rule::kService, "service_level = 32\nDSCP = EQUAL 0", &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Has("2:Rule::Reload(), service_level_id : 32 is invalid\n")) << log.Text();
    Load(Rule::kService, "service_level = -1\nDSCP = EQUAL 0", &ok);
    EXPECT_FALSE(ok);
}

TEST(Rule, DominanceAndDisjointness)
{
    bool ok = false;
    LogCapture log;
    const std::vector<int> all = {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Checks each load, so that a comparison below does not rest unnoticed on a rule that failed
    // to load.
    auto rule = [&](int kind, const char* body, int id) {
        std::unique_ptr<Rule> r = Load(kind, body, &ok, id);
        EXPECT_TRUE(ok) << body << log.Text();
        return r;
    };
    auto wide = rule(Rule::kService, "DEST_PORT = EQUAL 0-1000", 1);
    auto narrow = rule(Rule::kService, "DEST_PORT = EQUAL 600-700\nPROTOCOL = EQUAL 6", 2);
    // 600-700 lies inside 0-1000, and wide has no Protocol condition that narrow could fall
    // outside of. The other way round, port 0 is enough to escape narrow.
    EXPECT_TRUE(wide->Dominates(*narrow, all));
    EXPECT_FALSE(narrow->Dominates(*wide, all));
    EXPECT_TRUE(wide->Dominates(*wide, all));

    // A masked interval covers nothing: DSCP 8 is outside NOT_EQUAL 8 under the mask.
    auto masked = rule(Rule::kService, "DSCP = NOT_EQUAL 8 0x38", 1);
    auto eight = rule(Rule::kService, "DSCP = EQUAL 8", 2);
    EXPECT_FALSE(masked->Dominates(*eight, all));

    auto deny = rule(Rule::kFilter, "DEST_PORT = EQUAL 0-1000", 1);
    EXPECT_TRUE(deny->Dominates(*narrow, all));
    // The port range stays the same; with the flag cleared, the Deny filter no longer counts as
    // covering a service rule.
    deny->ClearAbsoluteReject();
    EXPECT_FALSE(deny->Dominates(*narrow, all));
    auto accept = rule(Rule::kFilter, "allow = 1\nDEST_PORT = EQUAL 0-1000", 1);
    // An Accept filter lets its packets go on to the service rules, so it hides none of them.
    EXPECT_FALSE(accept->Dominates(*narrow, all));
    // A later filter never makes an earlier one unreachable.
    auto later = rule(Rule::kFilter, "DEST_PORT = EQUAL 0-2000", 5);
    EXPECT_FALSE(later->Dominates(*deny, all));
    // deny had its flag cleared above and still covers a filter with a higher id, so the flag does
    // not matter between these two filters.
    EXPECT_TRUE(deny->Dominates(*rule(Rule::kFilter, "DEST_PORT = EQUAL 10", 6), all));

    struct Pair {
        const char* a;
        const char* b;
        bool disjoint;
    };
    // Two rules are disjoint as soon as one field that both constrain has no common value: in the
    // last pair DSCP agrees but 17 and 6 do not. Port 300 joins the third pair, and conditions on
    // different fields, as in the fourth, can both hold for one packet. DSCP 9 under 0x38 gives 8,
    // so it matches the masked rule too.
    const Pair pairs[] = {
        {"DEST_PORT = EQUAL 500-2000", "DEST_PORT = EQUAL 0-1000", false},
        {"DEST_PORT = EQUAL 0-100", "DEST_PORT = EQUAL 200-300", true},
        {"DEST_PORT = EQUAL 0-100,300", "DEST_PORT = EQUAL 200-300", false},
        {"DEST_PORT = EQUAL 0-100", "PROTOCOL = EQUAL 6", false},
        {"DSCP = EQUAL 8 0x38", "DSCP = EQUAL 9", false},
        {"DSCP = EQUAL 8\nPROTOCOL = EQUAL 17", "DSCP = EQUAL 8\nPROTOCOL = EQUAL 6", true},
    };
    for (const Pair& p : pairs) {
        auto a = rule(Rule::kFilter, p.a, 1);
        auto b = rule(Rule::kFilter, p.b, 2);
        EXPECT_EQ(a->IsDisjoint(*b), p.disjoint) << p.a << " / " << p.b;
        // Asked both ways round, since the answer must not depend on which rule is the caller.
        EXPECT_EQ(b->IsDisjoint(*a), p.disjoint) << p.b << " / " << p.a;
    }
}

TEST(Rule, Ipv6ItemsOfTheWideAddressField)
{
    // No option key fills the IPv6 fields; their processors parse IPv6 items all the same.
    Options options;
    ASSERT_TRUE(
        options.Parse("[RULE_1]\nSOURCE_IP_ADDR = EQUAL INET6;2001:db8::1;0,10.0.0.1 "
                      "INET6;ffff:ffff:ffff:ffff::;0\n"
                      "[RULE_2]\nSOURCE_IP_ADDR = EQUAL INET6;2001:db8::1;0 INET6;ffff::1;0\n",
                      true));
    LogCapture log;
    MssgProcessor* wide = ProcessorTable::Get(kPredSrcIPv6, 0, false, false);
    Rule rule(Rule::kService, 1);
    ASSERT_TRUE(wide->Reload(&rule, options.GetGroup("RULE_1"))) << log.Text();
    // The IPv4 item in the list is skipped, not refused, so one interval remains.
    ASSERT_EQ(rule.Predicate(kPredSrcIPv6).size(), 1u);
    // The mask sets the first 64 bits, so the low end clears the other 64 and the high end sets
    // them.
    EXPECT_EQ(rule.Predicate(kPredSrcIPv6)[0]->ToString().Text(),
              std::string("[INET6;2001:db8::;0, INET6;2001:db8::ffff:ffff:ffff:ffff;0]"));
    Rule other(Rule::kService, 2);
    // ffff::1 has zeros between its ones, so the addresses it selects do not form one low-high
    // range.
    EXPECT_FALSE(wide->Reload(&other, options.GetGroup("RULE_2")));  // no prefix mask
    EXPECT_TRUE(log.Has("0:syntax error in loop SOURCE_IP_ADDR\n")) << log.Text();
}
