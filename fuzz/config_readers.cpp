// Reads the bytes as an options text through every configuration reader under the prefixes
// the program uses, then checks what the readers promise: counts within the table, VLAN 1
// first and every VLAN id once, interface names of at most 15 characters, rules with the
// first port not above the last, and a second parse of the same options giving the same
// result.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "config/Options.h"
#include "net/ConfigReaders.h"

using namespace Corvane;

namespace {

[[noreturn]] void Fail(const char* what)
{
    fprintf(stderr, "%s\n", what);
    abort();
}

void Check(bool ok, const char* what)
{
    if (!ok)
        Fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    Options options;
    if (!options.Parse(text.c_str(), true))
        return 0;

    const char* prefixes[] = {"ETH0", "SAT0", "sat0", "ROUTE", "RULE"};
    for (const char* prefix : prefixes) {
        Config::NATInterface nat;
        Config::VLANInterface vlan;
        Config::RIPInterface rip;
        Config::VLANList list;
        Config::StaticMcastAddr mcast;
        Config::RouteList routes;
        Config::RuleList rules;
        Config::Parser* readers[] = {&nat, &vlan, &rip, &list, &mcast, &routes, &rules};
        bool results[7];
        for (int i = 0; i < 7; ++i)
            results[i] = readers[i]->Parse(prefix, &options);

        Check(list.Count() >= 1 && list.Count() <= Config::kTableSize, "VLAN list count");
        Check(list.GetVlan(0) == 1, "VLAN 1 is not first");
        std::set<uint16_t> seen;
        for (uint16_t i = 0; i < list.Count(); ++i)
            Check(seen.insert(list.GetVlan(i)).second, "a VLAN id listed twice");
        for (uint16_t i = 0; i < routes.Count(); ++i) {
            const char* name = routes.GetInterface(i);
            Check(name && strlen(name) <= Config::RouteList::kInterfaceLength, "interface length");
            Check(routes.GetIndex(i) <= Config::kMaxIndex, "route index");
        }
        for (uint16_t i = 0; i < rules.Count(); ++i) {
            const NAT::Rule* rule = rules.GetRule(i);
            Check(rule && rule->GetFirstPort() <= rule->GetLastPort(), "rule port range");
        }
        for (uint16_t i = 0; i < mcast.Count(); ++i)
            Check(mcast.GetIndex(i) <= Config::kMaxIndex, "multicast index");
        for (uint16_t id = 0; id < 8; ++id) {
            nat.IsEnabled(id);
            vlan.GetAddress(id);
            rip.IsEnabled(id);
        }

        // The per-VLAN readers give the same result on the same options again; the lists
        // do when cleared first.
        Check(nat.Parse(prefix, &options) == results[0], "NAT reader not repeatable");
        Check(vlan.Parse(prefix, &options) == results[1], "VLAN reader not repeatable");
        uint16_t count = routes.Count();
        routes.Clear();
        Check(routes.Parse(prefix, &options) == results[5] && routes.Count() == count,
              "route reader not repeatable");
    }
    return 0;
}
