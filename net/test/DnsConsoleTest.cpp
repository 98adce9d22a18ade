// The "dns" console command over a double of the DNS multiplexer and its servers: word
// parsing, the VLAN 1 default, trace levels, enable and disable, and the admin-only words.
#include "net/DnsConsole.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/ParamSet.h"
#include "console/test/MemorySession.h"
#include "runtime/MemberSet.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace {

// ServerDouble loads these as its starting values: dns_enable begins at 1, so a disable shows as a
// change to 0, and dns_cache_size gives "params show" a value of 1000 to print.
const ParamDefinition kParams[] = {
    {"dns_enable", ParamValue::Integer(1)},
    {"dns_cache_size", ParamValue::Integer(1000)},
};
const ParamDefinition kStats[] = {
    {"query", ParamValue::Integer(0)},
};

// Stands in for one VLAN's DNS server. The two value arrays are declared before the ParamSets
// built over them, so the storage exists first and goes last; keep that order when adding members.
class ServerDouble : public DnsServerControl {
public:
    explicit ServerDouble(int vlan)
        : vlan(vlan), params(2, param_values, kParams), stats(1, stat_values, kStats)
    {
        params.Reset();
        stats.Reset();
        // This has to follow Reset, which would put the definition's 0 back. The value gives away
        // which server answered: VLAN 1 reports query = 10 and VLAN 7 reports query = 70.
        stat_values[0] = ParamValue::Integer(vlan * 10);
    }
    ParamSet& GetParams() override { return params; }
    ParamSet& GetStats() override { return stats; }
    MemberSet& GetTrace() override { return trace; }
    void PrintCache(Writable* out) override { out->Printf("DNS Cache List\n(vlan %d)\n", vlan); }
    void FlushCache() override { ++flushes; }

    int vlan;
    ParamValue param_values[2];
    ParamValue stat_values[1];
    ParamSet params;
    ParamSet stats;
    MemberSet trace;
    int flushes = 0;
};

// Maps VLAN ids to servers it does not own; they are members of the fixture. The map starts empty,
// so a test that needs servers fills it first, and its ascending key order fixes the "1 7 " of the
// list output.
class MuxDouble : public DnsMuxControl {
public:
    void ListVlans(Writable* out) override
    {
        if (servers.empty()) {
            out->Printf("No valid VLAN id\n");
            return;
        }
        out->Printf("Valid VLAN IDs are: ");
        for (auto& s : servers)
            out->Printf("%d ", s.first);
        out->Printf("\n");
    }
    // Null stands for an unknown VLAN, and the command turns it into "vlan 8 not found".
    DnsServerControl* FindServer(int vlan_id) override
    {
        auto it = servers.find(vlan_id);
        return it == servers.end() ? nullptr : it->second;
    }
    std::map<int, ServerDouble*> servers;
};

// Compared byte for byte with the command's answer, so the tabs and the space before some of the
// dashes are part of the expectation.
const char kUsage[] =
    "Usage: dns [vlan <id>] <cmd> [<args>]\n\tvalid cmd:\n\t\tlist\t- list all valid VLAN id\n"
    "\t\tstats\t- display stats\n\t\tparams\t- display params\n\t\tcache\t- show cache list\n"
    "\t\tflush\t - flush cache list\n\t\tdebug\t - set debug level\n\t\tenable\t - enable DNS\n"
    "\t\tdisable\t - disable DNS\n";

class DnsConsoleTest : public testing::Test {
protected:
    // The command tree is reached through static calls and outlives a single test. It is cleared
    // before the command is registered with this fixture's mux, and again in TearDown, so that no
    // command is left pointing at a mux that has been destroyed.
    void SetUp() override
    {
        Console::ResetCommandTree();
        RegisterDnsConsole(&mux);
        session.SetUserLevel(Console::kLevelAdmin);
    }
    void TearDown() override { Console::ResetCommandTree(); }
    // Execute takes a writable char pointer, so the line is copied first. The level is read from
    // the session on each run, which lets a test lower it halfway through, and Take leaves the
    // session empty for the next command.
    std::string Run(const std::string& line)
    {
        std::string text = line;
        Console::RootCommand()->Execute(session.GetUserLevel(), &session, &text[0]);
        return session.Take();
    }
    long Enabled(ServerDouble& server) { return server.params.GetInteger("dns_enable"); }

    MuxDouble mux;
    ServerDouble vlan1{1};
    ServerDouble vlan7{7};
    Console::MemorySession session;
};

TEST_F(DnsConsoleTest, WordsReachTheServerOfTheirVlan)
{
    EXPECT_EQ("No valid VLAN id\n", Run("dns list"));
    // Without a "vlan" word the command looks for VLAN 1, even while no server exists at all.
    EXPECT_EQ("vlan 1 not found\n", Run("dns stats"));
    mux.servers = {{1, &vlan1}, {7, &vlan7}};
    struct Case {
        const char* line;
        std::string output;
    };
    // The server is looked up before the command word is judged: "dns vlan 8" says not found,
    // while "dns vlan 7", whose server exists, gives the usage. Flush occurs once in the table,
    // for VLAN 7, which the two counts after the loop rely on.
    const Case cases[] = {
        {"dns", kUsage},
        {"dns list", "Valid VLAN IDs are: 1 7 \n"},
        {"dns stats", "query = 10\n"},
        {"dns vlan 7 stats", "query = 70\n"},
        {"dns vlan 7 params show dns_cache_size", "dns_cache_size = 1000\n"},
        {"dns vlan", kUsage},
        {"dns vlan 7", kUsage},
        {"dns vlan 8 stats", "vlan 8 not found\n"},
        {"dns vlan 8", "vlan 8 not found\n"},
        {"dns cache", "DNS Cache List\n(vlan 1)\n"},
        {"dns vlan 7 cache", "DNS Cache List\n(vlan 7)\n"},
        {"dns vlan 7 flush", ""},
        {"dns frobnicate", kUsage},
        {"dns vlan 7 debug", kUsage},
        {"dns vlan 7 debug loud", kUsage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.output, Run(c.line)) << c.line;
    EXPECT_EQ(1, vlan7.flushes);
    EXPECT_EQ(0, vlan1.flushes);
}

TEST_F(DnsConsoleTest, DebugJoinsAndLeavesTheTraceSet)
{
    mux.servers = {{1, &vlan1}, {7, &vlan7}};
    EXPECT_EQ("DNS Enabling Output (DebugLevel:3) for VLAN 7\n", Run("dns vlan 7 debug on"));
    ASSERT_EQ(1, vlan7.trace.Count());
    // "on" means level 3, so a level 3 line arrives and a level 4 line is held back.
    vlan7.trace.PrintfLevel(3, "seen\n");
    vlan7.trace.PrintfLevel(4, "not seen\n");
    EXPECT_EQ("seen\n", session.Take());
    EXPECT_EQ("DNS Enabling Output (DebugLevel:5) for VLAN 7\n", Run("dns vlan 7 debug 5"));
    // A second "debug" from the same session changes its level from 3 to 5 without adding a second
    // member.
    EXPECT_EQ(1, vlan7.trace.Count());
    vlan7.trace.PrintfLevel(5, "now seen\n");
    EXPECT_EQ("now seen\n", session.Take());
    EXPECT_EQ("DNS Diabling Output for VLAN 7\n", Run("dns vlan 7 debug off"));
    EXPECT_TRUE(vlan7.trace.IsEmpty());
    EXPECT_TRUE(vlan1.trace.IsEmpty());
}

TEST_F(DnsConsoleTest, EnableAndDisableNeedAdmin)
{
    mux.servers = {{1, &vlan1}, {7, &vlan7}};
    // No line end after either text.
    EXPECT_EQ("DNS disabled for VLAN 1", Run("dns disable"));
    EXPECT_EQ(0, Enabled(vlan1));
    // Disabling also flushes the cache of that one server; VLAN 7 keeps its own state.
    EXPECT_EQ(1, vlan1.flushes);
    EXPECT_EQ(1, Enabled(vlan7));
    EXPECT_EQ("DNS enabled for VLAN 1", Run("dns enable"));
    EXPECT_EQ(1, Enabled(vlan1));
    EXPECT_EQ("DNS disabled for VLAN 7", Run("dns vlan 7 disable"));
    EXPECT_EQ(0, Enabled(vlan7));

    // From here the admin words answer with the usage text. The values left by the steps above, 0
    // for VLAN 7 and 1 for VLAN 1, must stay as they are, which shows that the refused commands
    // had no effect.
    session.SetUserLevel(Console::kLevelUser);
    EXPECT_EQ(kUsage, Run("dns vlan 7 enable"));
    EXPECT_EQ(0, Enabled(vlan7));
    EXPECT_EQ(kUsage, Run("dns disable"));
    EXPECT_EQ(1, Enabled(vlan1));
    EXPECT_EQ(kUsage, Run("dns params set dns_enable 0"));
    EXPECT_EQ(kUsage, Run("dns stats reset"));
    EXPECT_EQ(1, Enabled(vlan1));
    // Plain reading still works for a user, and the 10 proves that the refused "stats reset" did
    // not clear the counter.
    EXPECT_EQ("query = 10\n", Run("dns stats"));
    EXPECT_EQ("dns_enable = 1\n", Run("dns params show dns_enable"));
}

}  // namespace
}  // namespace Corvane
