// Fuzzes a GroupQoS unit tree: a stream of operations configures units from option values
// (rates, priority, cost, sticky and legacy modes, names), adds and removes children,
// destroys and rebuilds units, sets demands, refills, activates, runs a root's groups or the
// full pass with its bonus loop, and sends console words. After every operation each unit's
// queued flags must say exactly whether it is in its group's table of that kind, and every
// table entry must be a member of its group.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReader.h"
#include "config/Options.h"
#include "qos/core/GroupQoSUnit.h"
#include "qos/core/QoSRandom.h"
#include "runtime/Writable.h"

using namespace Corvane;
using namespace Corvane::GroupQoS;

namespace {

FuzzReader* g_reader = nullptr;
int DrawFromInput()
{
    return g_reader ? g_reader->U8() * 8388608 : 0;
}

class Discard : public Writable {
public:
    int write(const char*, int len) override { return len; }
};

// Unit 0 is a root that may claim IsRoot (so that the full pass runs) and may serve one
// requester at a time, as the program's roots do.
class FuzzUnit : public Unit {
public:
    explicit FuzzUnit(const char* name, bool root) : Unit(name), root(root) {}
    bool IsRoot() override { return root && claims_root; }
    bool IsWeightedShare() override { return root ? weighted : Unit::IsWeightedShare(); }
    int32_t GetUnitBps() override { return root ? bps : Unit::GetUnitBps(); }

    bool root;
    bool claims_root = false;
    bool weighted = true;
    int32_t bps = 8;
};

constexpr int kUnits = 6;

void CheckUnit(Unit* unit)
{
    PriorityGroup* group = unit->GetGroup();
    for (int kind = 0; kind < kLoopCount; ++kind) {
        LoopCtrl& loop = kind == 0 ? unit->CirLoop() : kind == 1 ? unit->RtLoop() : unit->MirLoop();
        bool held = group && group->Table(kind).Holds(unit);
        Check(loop.IsQueued() == held);
    }
    for (PriorityGroup* own : unit->GetGroups()) {
        Check(own->GetRequesterCount() > 0);
        for (Requester* member : own->GetRequesters()) {
            Unit* child = dynamic_cast<Unit*>(member);
            Check(child && child->GetParent() == unit && child->GetGroup() == own);
        }
    }
}

const char* const kKeys[] = {"cir_bps",         "max_bps", "priority", "cost", "sticky_cir_enabled",
                             "legacy_fairness", "name"};
const char* const kNames[] = {"a", "b c", "b_c", "", "Gold Voice", "x"};
const char* const kWords[] = {"params",  "gparams", "stats",   "gstats", "status",
                              "gstatus", "alloc",   "warning", "reset",  "NMSGQoSstats",
                              "debug",   "off",     "9",       "->",     "b_c",
                              "show",    "set",     "cost",    "0",      "x"};

std::string Value(FuzzReader& in)
{
    switch (in.U8() % 6) {
    case 0:
        return std::to_string(in.I32());
    case 1:
        return std::to_string(in.U8() % 4);
    case 2:
        return "-1";
    case 3:
        return std::to_string(in.I32() % 100000) + "." + std::to_string(in.U8());
    case 4:
        return kNames[in.U8() % 6];
    default:
        return in.U8() % 2 ? "nan" : "1e300";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReader in(data, size);
    g_reader = &in;
    QoS::RandomSource old = QoS::SetRandomSource(&DrawFromInput);
    Discard sink;
    std::unique_ptr<FuzzUnit> units[kUnits];
    for (int i = 0; i < kUnits; ++i)
        units[i] = std::make_unique<FuzzUnit>(kNames[i], i == 0);

    int steps = 0;
    while (in.More() && steps++ < 400) {
        uint8_t op = in.U8();
        FuzzUnit* u = units[in.U8() % kUnits].get();
        FuzzUnit* v = units[in.U8() % kUnits].get();
        switch (op % 12) {
        case 0: {
            Group group("SERVICE_LEVEL_1");
            int keys = in.U8() % 4;
            for (int k = 0; k < keys; ++k)
                group.SetValue(kKeys[in.U8() % 7], Value(in).c_str());
            u->Configure(in.U8() % 5 ? &group : nullptr);
            break;
        }
        case 1:
            u->AddChild(v);
            break;
        case 2:
            u->RemoveChild(v);
            break;
        case 3: {
            int index = in.U8() % kUnits;
            for (auto& other : units)
                other->RemoveBonusRequester(units[index].get());
            units[index] = std::make_unique<FuzzUnit>(kNames[index], index == 0);
            break;
        }
        case 4:
            u->CirLoop().SetDemand(in.I32());
            u->RtLoop().SetDemand(in.I32() % 3000);
            u->MirLoop().SetDemand(in.I32());
            u->SetDemand(in.I32());
            break;
        case 5:
            u->RefillRates();
            u->Activate();
            break;
        case 6:
            units[0]->weighted = in.U8() % 2;
            units[0]->SetAvailable(in.I32() % 20000);
            units[0]->RunGroups();
            break;
        case 7:
            units[0]->claims_root = true;
            units[0]->Init();
            units[0]->SetAvailable(in.I32() % 20000);
            units[0]->Allocation();
            units[0]->claims_root = false;
            break;
        case 8:
            u->AddBonusRequester(v);
            break;
        case 9: {
            const char* words[6];
            int count = in.U8() % 6;
            for (int w = 0; w < count; ++w)
                words[w] = kWords[in.U8() % 20];
            u->Command(&sink, count, words);
            break;
        }
        case 10:
            u->SetUnitBpsTree(in.I32());
            units[0]->bps = in.I32();
            break;
        default:
            u->SelectLoop(in.U8() % 4);
            u->Charge(in.I32() % 5000);
            break;
        }
        for (auto& unit : units)
            CheckUnit(unit.get());
    }
    for (auto& unit : units)
        for (auto& other : units)
            other->RemoveBonusRequester(unit.get());
    QoS::SetRandomSource(old);
    g_reader = nullptr;
    return 0;
}
