// The trie: where prefixes sit, pruning (at once, and after a walk), its console words, and a
// differential run against the list table.
#include "net/core/FastTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "net/core/SlowTable.h"
#include "net/core/test/RouteFixtures.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"
#include "runtime/test/TextSink.h"

using namespace Corvane;
using namespace Corvane::Router;
using namespace Corvane::Router::test;

namespace {

// One dump line as the trie prints it.
std::string Line(const char* path, const char* network, const char* mask, int total, int own,
                 int zero, int one)
{
    char buf[160];
    snprintf(buf, sizeof buf, "%-32s %-16s %-16s TT(%4d) RT(%2d) L(%4d) R(%4d) [OK ]\n", path,
             network, mask, total, own, zero, one);
    return buf;
}

class FastTableTest : public ::testing::Test {
protected:
    FastTableTest() : lan("lan0", 1) {}

    bool Put(const char* network, const char* mask, const char* gateway = "0.0.0.0")
    {
        std::unique_ptr<Route> route(MakeRoute(&lan, network, mask, gateway));
        if (!trie.Add(route.get()))
            return false;
        route.release();
        return true;
    }
    void Drop(const char* network, const char* mask, const char* gateway = "0.0.0.0")
    {
        Route probe(&lan);
        probe.SetNetwork(Ip(network));
        probe.SetMask(Ip(mask));
        probe.SetGateway(Ip(gateway));
        trie.Remove(probe);
    }
    std::string Dump() { return trie.Dump().Text(); }
    std::string LookupOf(const char* address) { return Describe(trie.Lookup(Ip(address))); }

    TestInterface lan;
    FastTable trie;
};

TEST_F(FastTableTest, DefaultRouteStaysAtTheRoot)
{
    ASSERT_TRUE(Put("0.0.0.0", "0.0.0.0"));
    ASSERT_TRUE(Put("10.0.0.0", "255.0.0.0"));
    ASSERT_TRUE(Put("192.168.1.0", "255.255.255.0"));
    std::string dump = Dump();
    EXPECT_EQ(dump.substr(0, dump.find('\n') + 1), Line("", "0.0.0.0", "0.0.0.0", 3, 1, 1, 1));
    EXPECT_EQ(LookupOf("8.8.8.8"), "0.0.0.0/0.0.0.0 via 0.0.0.0 dev lan0");
    EXPECT_EQ(LookupOf("10.1.1.1"), "10.0.0.0/255.0.0.0 via 0.0.0.0 dev lan0");
    EXPECT_TRUE(trie.SanityCheck());
}

TEST_F(FastTableTest, AListMovesDownAsALongerPathPassesAndBackUpWhenItGoes)
{
    ASSERT_TRUE(Put("10.1.2.0", "255.255.255.0"));
    EXPECT_EQ(Dump(), Line("", "10.1.2.0", "255.255.255.0", 1, 1, 0, 0));

    // The /8 ends at depth 8 (path of 10 = 00001010); the /24 went down ahead of it.
    ASSERT_TRUE(Put("10.0.0.0", "255.0.0.0"));
    EXPECT_EQ(Dump(), Line("00001010", "10.0.0.0", "255.0.0.0", 2, 1, 1, 0) +
                          Line("000010100", "10.1.2.0", "255.255.255.0", 1, 1, 0, 0));
    EXPECT_EQ(LookupOf("10.1.2.9"), "10.1.2.0/255.255.255.0 via 0.0.0.0 dev lan0");
    EXPECT_EQ(LookupOf("10.200.0.1"), "10.0.0.0/255.0.0.0 via 0.0.0.0 dev lan0");
    EXPECT_EQ(LookupOf("11.0.0.1"), "none");

    // Without the /8 the chain collapses and the /24 climbs back to the root.
    Drop("10.0.0.0", "255.0.0.0");
    EXPECT_EQ(Dump(), Line("", "10.1.2.0", "255.255.255.0", 1, 1, 0, 0));
    Drop("10.1.2.0", "255.255.255.0");
    EXPECT_EQ(Dump(), "");
    EXPECT_EQ(trie.GetCount(), 0);
}

TEST_F(FastTableTest, TwoPrefixesEndingAtOneNodeFailInTheTrieOnly)
{
    SlowTable list;
    const struct {
        const char* network_a;
        const char* mask_a;
        const char* network_b;
        const char* mask_b;
    } cases[] = {
        // A network with bits outside its mask against the canonical prefix.
        {"10.0.0.0", "255.255.255.0", "10.0.0.1", "255.255.255.0"},
        // A mask with holes against the /8 of the same path.
        {"10.0.0.0", "255.0.0.0", "10.0.5.0", "255.0.255.0"},
    };
    for (const auto& c : cases) {
        FastTable t;
        SlowTable s;
        for (Table* table : {static_cast<Table*>(&t), static_cast<Table*>(&s)})
            ASSERT_TRUE(table->Add(MakeRoute(&lan, c.network_a, c.mask_a)));
        std::unique_ptr<Route> b(MakeRoute(&lan, c.network_b, c.mask_b, "9.9.9.9"));
        EXPECT_FALSE(t.Add(b.get())) << c.network_b << "/" << c.mask_b;
        EXPECT_TRUE(t.SanityCheck());
        EXPECT_EQ(t.Find(*b), nullptr);
        Route* stored = b.get();
        ASSERT_TRUE(s.Add(b.release()));
        EXPECT_EQ(s.Find(*stored), stored);
    }
    // In the list table a network with bits outside its mask never matches.
    ASSERT_TRUE(list.Add(MakeRoute(&lan, "10.0.0.1", "255.255.255.0")));
    EXPECT_EQ(list.Lookup(Ip("10.0.0.1")), nullptr);
}

// A walk whose callback removes each route; checks the trie's counts at every step.
struct Remover {
    explicit Remover(FastTable* t, FastTable* o = nullptr) : table(t), other(o) {}

    FastTable* table;
    FastTable* other;  // also emptied, by a walk of its own, from the first callback
    int seen = 0;
    bool sane = true;
    std::string dump_inside;

    static void Visit(Route* route, void* self)
    {
        auto* r = static_cast<Remover*>(self);
        if (r->other && r->seen == 0) {
            Remover inner(r->other);
            r->other->ForEach(&Remover::Visit, &inner);
            r->sane = r->sane && inner.sane;
            // The other trie's walk is over: it is pruned already, this one is not.
            r->dump_inside = r->other->Dump().Text();
        }
        ++r->seen;
        r->table->Remove(*route);
        r->sane = r->sane && r->table->SanityCheck();
    }
};

TEST_F(FastTableTest, NodesEmptiedDuringAWalkArePrunedWhenItEnds)
{
    for (const char* net : {"10.0.0.0", "10.1.0.0", "10.1.2.0", "192.168.0.0", "0.0.0.0"})
        ASSERT_TRUE(Put(net, net[0] == '0' ? "0.0.0.0" : "255.255.255.0"));
    ASSERT_TRUE(Put("10.0.0.0", "255.0.0.0"));
    FastTable other;
    TestInterface sat("sat0", 1);
    ASSERT_TRUE(other.Add(MakeRoute(&sat, "172.16.0.0", "255.240.0.0")));
    ASSERT_TRUE(other.Add(MakeRoute(&sat, "172.16.1.0", "255.255.255.0")));

    Remover remover(&trie, &other);
    trie.ForEach(&Remover::Visit, &remover);
    EXPECT_EQ(remover.seen, 6);
    EXPECT_TRUE(remover.sane);
    EXPECT_EQ(remover.dump_inside, "");
    EXPECT_EQ(Dump(), "");
    EXPECT_EQ(trie.GetCount(), 0);
    EXPECT_EQ(other.GetCount(), 0);

    // The pruned trie takes the same prefixes again.
    ASSERT_TRUE(Put("10.1.2.0", "255.255.255.0"));
    EXPECT_EQ(Dump(), Line("", "10.1.2.0", "255.255.255.0", 1, 1, 0, 0));
}

TEST_F(FastTableTest, ConsoleWords)
{
    ASSERT_TRUE(Put("10.0.0.0", "255.0.0.0"));
    const struct {
        std::vector<const char*> words;
        std::string output;
    } cases[] = {
        {{"trie", "dump"},
         "FastTable Sanity Check Succeed\n" + Line("", "10.0.0.0", "255.0.0.0", 1, 1, 0, 0)},
        {{"trie", "sanity"}, "FastTable Sanity Check Succeed\r\n"},
        {{"trie"}, "trie dump|sanity\n"},
        {{"trie", "help"}, "trie dump|sanity\n"},
    };
    for (const auto& c : cases) {
        TextSink out;
        std::vector<char*> argv;
        for (const char* w : c.words)
            argv.push_back(const_cast<char*>(w));
        FastTable::Command(&trie, &out, static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(out.text, c.output) << c.words.back();
    }

    const struct {
        std::vector<const char*> words;
        bool on;
    } bug[] = {{{"trie", "bug"}, true},
               {{"trie", "bug", "off"}, false},
               {{"trie", "bug", "on"}, true},
               {{"trie", "bug", "off", "now"}, true}};
    for (const auto& c : bug) {
        TextSink out;
        std::vector<char*> argv;
        for (const char* w : c.words)
            argv.push_back(const_cast<char*>(w));
        trie.SetDebugCheck(!c.on);
        FastTable::Command(&trie, &out, static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(trie.IsDebugCheck(), c.on) << c.words.size();
        EXPECT_EQ(out.text, "");
    }
}

int g_prints = 0;
int CountPrint(const char*, va_list)
{
    ++g_prints;
    return 0;
}

TEST_F(FastTableTest, DebugCheckStaysQuietWhileTheCountsAddUp)
{
    g_prints = 0;
    PrintHook old = SetPrintHook(&CountPrint);
    trie.SetDebugCheck(true);
    std::unique_ptr<Route> probe(MakeRoute(&lan, "10.0.0.0", "255.0.0.0"));
    ASSERT_TRUE(Put("10.0.0.0", "255.0.0.0"));
    trie.LogEvent(probe.get(), true, Log::kConfig);
    Drop("10.0.0.0", "255.0.0.0");
    trie.LogEvent(probe.get(), false, Log::kConfig);
    SetPrintHook(old);
    EXPECT_EQ(g_prints, 0);
    EXPECT_TRUE(trie.IsDebugCheck());
    EXPECT_EQ(trie.PrintLog(nullptr)->Count(), 2);
}

// Random canonical prefixes through both tables: every change keeps the trie sane and both
// tables give the same answers.
TEST(FastTableDifferential, AgreesWithTheListTable)
{
    std::mt19937 rng(20240601);
    TestInterface ifaces[] = {TestInterface("a", 1), TestInterface("b", 7),
                              TestInterface("c", 200, false), TestInterface("d", 60, false)};
    ifaces[3].SetForced(true);
    FastTable trie;
    SlowTable list;
    trie.SetLogEnabled(false);
    list.SetLogEnabled(false);
    std::vector<std::pair<uint32_t, int>> prefixes;  // network, length

    auto pick_address = [&]() -> IpAddr {
        if (prefixes.empty() || rng() % 4 == 0)
            return IpAddr(static_cast<uint32_t>(rng()));
        const auto& p = prefixes[rng() % prefixes.size()];
        uint32_t host = p.second == 32 ? 0 : static_cast<uint32_t>(rng()) >> p.second;
        return IpAddr(p.first | host);
    };
    auto fill = [&](Route* r) {
        const auto& p = prefixes[rng() % prefixes.size()];
        r->SetNetwork(IpAddr(p.first));
        r->SetMask(MaskOf(p.second));
        r->SetGateway(IpAddr(rng() % 3));
        r->SetInterface(&ifaces[rng() % 4]);
    };

    for (int step = 0; step < 4000; ++step) {
        if (prefixes.size() < 60 && rng() % 3 == 0) {
            // Short prefixes on a few top-level paths, so that they nest and share nodes.
            int length = static_cast<int>(rng() % 33);
            uint32_t network = (static_cast<uint32_t>(rng() % 4) << 30) |
                               (static_cast<uint32_t>(rng()) & 0x3FFFFFFF);
            prefixes.emplace_back(network & MaskOf(length).Value(), length);
        }
        if (prefixes.empty())
            continue;
        unsigned op = rng() % 10;
        if (op < 5) {
            std::unique_ptr<Route> a(new Route), b(new Route);
            fill(a.get());
            b->SetNetwork(a->GetNetwork());
            b->SetMask(a->GetMask());
            b->SetGateway(a->GetGateway());
            b->SetInterface(a->GetInterface());
            uint8_t metric = static_cast<uint8_t>(rng() % 100);
            int32_t age = static_cast<int32_t>(rng() % 4) - 1;
            bool ageing = rng() % 2;
            for (Route* r : {a.get(), b.get()}) {
                r->SetMetric(metric);
                r->SetAge(age);
                r->SetAgeing(ageing);
            }
            bool in_trie = trie.Add(a.get());
            bool in_list = list.Add(b.get());
            ASSERT_EQ(in_trie, in_list) << step << " " << Describe(a.get());
            if (in_trie) {
                a.release();
                b.release();
            }
        } else if (op < 8) {
            Route probe;
            fill(&probe);
            trie.Remove(probe);
            list.Remove(probe);
        } else {
            for (int i = 0; i < 1 + static_cast<int>(rng() % 30); ++i) {
                trie.OnTimeout(0);
                list.OnTimeout(0);
            }
        }
        ASSERT_TRUE(trie.SanityCheck()) << step;

        for (int q = 0; q < 8; ++q) {
            IpAddr address = pick_address();
            ASSERT_EQ(Describe(trie.Lookup(address)), Describe(list.Lookup(address)))
                << step << " " << address.ToString().Text();
            Interface* via = &ifaces[rng() % 4];
            ASSERT_EQ(trie.HasRouteVia(address, via), list.HasRouteVia(address, via)) << step;
        }
    }
    // Both hold the same routes, and the same best route per prefix.
    for (bool best : {false, true}) {
        std::vector<std::string> seen[2];
        auto collect = [](Route* r, void* out) {
            static_cast<std::vector<std::string>*>(out)->push_back(Describe(r));
        };
        if (best) {
            trie.ForEachBest(collect, &seen[0]);
            list.ForEachBest(collect, &seen[1]);
        } else {
            trie.ForEach(collect, &seen[0]);
            list.ForEach(collect, &seen[1]);
        }
        std::sort(seen[0].begin(), seen[0].end());
        std::sort(seen[1].begin(), seen[1].end());
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_FALSE(seen[0].empty());
        if (!best) {
            EXPECT_EQ(trie.GetCount(), static_cast<int>(seen[0].size()));
        }
    }
    // Emptied by one walk, the trie is pruned back to its root: a new prefix sits there.
    Remover remover(&trie);
    trie.ForEach(&Remover::Visit, &remover);
    EXPECT_TRUE(remover.sane);
    ASSERT_TRUE(trie.Add(MakeRoute(&ifaces[0], "10.1.2.0", "255.255.255.0")));
    EXPECT_EQ(std::string(trie.Dump().Text()), Line("", "10.1.2.0", "255.255.255.0", 1, 1, 0, 0));
}

}  // namespace
