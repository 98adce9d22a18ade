// A requester for tests of the requester tables and priority groups: three plain loops, a
// cost, the warnings it was given, and a scripted appetite (the bytes it takes per offer,
// and how many bytes it still wants).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "qos/core/GroupQoSFaces.h"
#include "qos/core/GroupQoSRateCtrl.h"
#include "runtime/Writable.h"

namespace Corvane {

class FakeRequester : public GroupQoS::Requester {
public:
    explicit FakeRequester(std::string name, double cost = 1.0)
        : m_name(std::move(name)), m_cost(cost)
    {}

    const char* GetName() const override { return m_name.c_str(); }
    void SelectLoop(int kind) override
    {
        m_current = (kind >= 0 && kind < GroupQoS::kLoopCount) ? &loops[kind] : nullptr;
    }
    void ResetLoops() override
    {
        for (GroupQoS::LoopCtrl& loop : loops)
            loop.Reset();
        ++resets;
    }
    bool IsQueued() const override { return m_current && m_current->IsQueued(); }
    void SetQueued(bool queued) override
    {
        if (m_current)
            m_current->SetQueued(queued);
    }
    uint32_t GetKey() const override { return m_current ? m_current->GetKey() : 0; }
    void SetKey(uint32_t key) override
    {
        if (m_current)
            m_current->SetKey(key);
    }
    // Takes min(offered, per_turn, wanted) and counts the turn.
    int32_t Allocate(int32_t offered) override
    {
        int32_t got = std::min({offered, per_turn, wanted});
        if (got < 0)
            got = 0;
        wanted -= got;
        taken += got;
        offers.push_back(offered);
        return got;
    }
    int32_t GetPendingDemand() override { return wanted; }
    void Charge(int32_t bytes) override
    {
        charged += bytes;
        AdvanceKey(bytes);
    }
    void AdvanceKey(int32_t bytes) override
    {
        if (m_current)
            m_current->AdvanceKey(m_cost * bytes);
    }
    double GetCost() const override { return m_cost; }
    void AddWarning(const char* text) override { warnings.push_back(text); }
    void PrintStatus(const char* indent, Writable* sink) override
    {
        sink->Printf("%s%s\n", indent, m_name.c_str());
    }

    // The loop of a kind, without changing the current one.
    GroupQoS::LoopCtrl& Loop(int kind) { return loops[kind]; }

    GroupQoS::LoopCtrl loops[GroupQoS::kLoopCount];
    std::vector<std::string> warnings;
    std::vector<int32_t> offers;
    int32_t per_turn = 2147483647;
    int32_t wanted = 2147483647;
    int32_t taken = 0;
    int32_t charged = 0;
    int resets = 0;

private:
    std::string m_name;
    double m_cost;
    GroupQoS::LoopCtrl* m_current = nullptr;
};

}  // namespace Corvane
