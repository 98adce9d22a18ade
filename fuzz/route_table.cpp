// Fuzzes the route tables: a stream of operations (add, remove, ageing ticks, interface
// changes, lookups) runs on a trie and on a list table that receives exactly the routes the
// trie accepted. Prefixes may be canonical or arbitrary (holes in the mask, bits outside
// it). After every operation the trie's counts must add up, and both tables must give the
// same answers to Lookup, HasRouteVia and Find; at the end they hold the same routes and the
// same best route per prefix.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReader.h"
#include "net/core/FastTable.h"
#include "net/core/RouterInterface.h"
#include "net/core/SlowTable.h"

using namespace Corvane;
using namespace Corvane::Router;

namespace {

Interface* Ifaces()
{
    static Interface ifaces[4] = {{"a", 1}, {"b", 7}, {"c", 200}, {"d", 60}};
    return ifaces;
}

std::string Key(const Route* r)
{
    if (!r)
        return "-";
    char buf[64];
    snprintf(buf, sizeof buf, "%08x/%08x/%08x/%p", r->GetNetwork().Value(), r->GetMask().Value(),
             r->GetGateway().Value(), static_cast<const void*>(r->GetInterface()));
    return buf;
}

// Fills a route from the input: a canonical prefix or arbitrary network and mask, one of a
// few gateways and interfaces.
void ReadRoute(FuzzReader& in, Route& r, uint32_t* last_network)
{
    uint8_t kind = in.U8();
    uint32_t network = in.U32();
    uint32_t mask;
    if (kind & 1) {
        int length = (kind >> 1) % 33;
        mask = length ? ~0u << (32 - length) : 0;
        network &= mask;
    } else {
        mask = in.U32();
    }
    r.SetNetwork(IpAddr(network));
    r.SetMask(IpAddr(mask));
    r.SetGateway(IpAddr(kind >> 6));
    r.SetInterface(&Ifaces()[(kind >> 4) & 3]);
    *last_network = network;
}

void Collect(Route* r, void* out)
{
    static_cast<std::vector<std::string>*>(out)->push_back(Key(r));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    Interface* ifaces = Ifaces();
    for (int i = 0; i < 4; ++i) {
        ifaces[i].SetUp(i != 2);
        ifaces[i].SetForced(false);
    }
    FastTable trie;
    SlowTable list;
    trie.SetLogEnabled(false);
    list.SetLogEnabled(false);
    uint32_t last_network = 0;
    FuzzReader in(data, size);

    while (in.More()) {
        uint8_t op = in.U8() % 6;
        if (op <= 1) {
            Route* a = new Route;
            ReadRoute(in, *a, &last_network);
            a->SetMetric(in.U8());
            uint8_t age = in.U8();
            a->SetAge(static_cast<int8_t>(age) / 4);
            a->SetAgeing(age & 1);
            if (!trie.Add(a)) {
                delete a;
            } else {
                Route* b = new Route(a->GetInterface());
                b->SetNetwork(a->GetNetwork());
                b->SetMask(a->GetMask());
                b->SetGateway(a->GetGateway());
                b->SetMetric(a->GetMetric());
                b->SetAge(a->GetAge());
                b->SetAgeing(a->IsAgeing());
                Check(list.Add(b));
            }
        } else if (op == 2) {
            Route probe;
            ReadRoute(in, probe, &last_network);
            Check(Key(trie.Find(probe)) == Key(list.Find(probe)));
            trie.Remove(probe);
            list.Remove(probe);
            Check(!trie.Find(probe) && !list.Find(probe));
        } else if (op == 3) {
            for (int n = in.U8() % 70; n > 0; --n) {
                trie.OnTimeout(0);
                list.OnTimeout(0);
            }
        } else if (op == 4) {
            uint8_t b = in.U8();
            Interface& iface = ifaces[b & 3];
            iface.SetUp(b & 4);
            iface.SetForced(b & 8);
            iface.SetMetric(static_cast<uint8_t>(b & 0xF0));
        } else {
            uint8_t bits = in.U8() % 33;
            uint32_t address = last_network ^ (bits == 32 ? 0 : (in.U32() >> bits));
            Check(Key(trie.Lookup(IpAddr(address))) == Key(list.Lookup(IpAddr(address))));
            for (int i = 0; i < 4; ++i)
                Check(trie.HasRouteVia(IpAddr(address), &ifaces[i]) ==
                      list.HasRouteVia(IpAddr(address), &ifaces[i]));
        }
        Check(trie.SanityCheck());
        Check(Key(trie.Lookup(IpAddr(last_network))) == Key(list.Lookup(IpAddr(last_network))));
    }

    for (bool best : {false, true}) {
        std::vector<std::string> seen[2];
        if (best) {
            trie.ForEachBest(&Collect, &seen[0]);
            list.ForEachBest(&Collect, &seen[1]);
        } else {
            trie.ForEach(&Collect, &seen[0]);
            list.ForEach(&Collect, &seen[1]);
            Check(trie.GetCount() == static_cast<int>(seen[0].size()));
        }
        std::sort(seen[0].begin(), seen[0].end());
        std::sort(seen[1].begin(), seen[1].end());
        Check(seen[0] == seen[1]);
    }
    return 0;
}
