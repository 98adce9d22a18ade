#include "qos/core/GroupQoSSTable.h"

#include <iterator>
#include <utility>

#include "runtime/Saturate.h"

namespace Corvane {
namespace GroupQoS {

namespace {

// Below the running key by at most this much is a key in the past; further below is a key
// ahead that has wrapped.
constexpr uint32_t kMaxKeyBehind = 2147483646u;

}  // namespace

const char* KindText(int kind)
{
    switch (kind) {
    case kLoopCir:
        return "CIR";
    case kLoopRt:
        return "RT";
    case kLoopMir:
        return "BE";
    default:
        return "UNKNOWN";
    }
}

STable::STable() : m_kind(kLoopCir), m_running_key(0), m_threshold(kDefaultThreshold)
{
    m_spare.reserve(kMaxSpareNodes);
}

STable::~STable() = default;

void STable::Insert(Requester* requester)
{
    if (!requester)
        return;
    requester->SelectLoop(m_kind);
    if (requester->IsQueued())
        return;
    requester->SetQueued(true);
    uint32_t key = requester->GetKey();
    if (key < m_running_key && m_running_key - key <= kMaxKeyBehind) {
        requester->AddWarning(
            string::Format("%s key sanity check fail when insert", KindText(m_kind)).Text());
        requester->SetKey(m_running_key);
        key = m_running_key;
    }
    // A multimap inserts after the entries with an equal key, a node as a value.
    if (m_spare.empty()) {
        m_entries.insert(Entries::value_type(key, requester));
        return;
    }
    Entries::node_type node = std::move(m_spare.back());
    m_spare.pop_back();
    node.key() = key;
    node.mapped() = requester;
    m_entries.insert(std::move(node));
}

STable::Entries::iterator STable::TakeOut(Entries::iterator it)
{
    Entries::iterator next = std::next(it);
    Entries::node_type node = m_entries.extract(it);
    if (m_spare.size() < kMaxSpareNodes)
        m_spare.push_back(std::move(node));
    return next;
}

STable::Entries::iterator STable::NextEntry()
{
    if (m_entries.empty())
        return m_entries.end();
    Entries::iterator it = m_entries.lower_bound(m_running_key);
    return it != m_entries.end() ? it : m_entries.begin();
}

Requester* STable::PopNext()
{
    Entries::iterator it = NextEntry();
    if (it == m_entries.end())
        return nullptr;
    Requester* requester = it->second;
    TakeOut(it);
    requester->SelectLoop(m_kind);
    m_running_key = requester->GetKey();
    return requester;
}

void STable::PopEqualKeys(Dlist<Requester*>& list, uint32_t* gap, double* weight_sum)
{
    list.Clear();
    uint32_t found_gap = 2147483647u;
    double weights = 0.0;
    Entries::iterator it = NextEntry();
    if (it != m_entries.end()) {
        uint32_t first_key = it->first;
        while (it != m_entries.end()) {
            if (it->first != first_key) {
                found_gap = it->first - first_key;
                break;
            }
            Requester* requester = it->second;
            list.AddTail(requester);
            double cost = requester->GetCost();
            if (cost > 0.0)
                weights += 1.0 / cost;
            it = TakeOut(it);
        }
    }
    if (!list.IsEmpty()) {
        Requester* first = list.First()->Value();
        first->SelectLoop(m_kind);
        m_running_key = first->GetKey();
    }
    if (gap)
        *gap = found_gap;
    if (weight_sum)
        *weight_sum = weights;
}

void STable::Remove(Requester* requester)
{
    if (!requester)
        return;
    requester->SelectLoop(m_kind);
    if (!requester->IsQueued())
        return;
    requester->SetQueued(false);
    auto range = m_entries.equal_range(requester->GetKey());
    for (Entries::iterator it = range.first; it != range.second; ++it) {
        if (it->second == requester) {
            TakeOut(it);
            return;
        }
    }
    for (Entries::iterator it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->second == requester) {
            requester->AddWarning(
                string::Format("Remove from %s loop search whole map", KindText(m_kind)).Text());
            TakeOut(it);
            return;
        }
    }
}

void STable::SelectAndRemove(Requester* requester)
{
    if (!requester)
        return;
    requester->SelectLoop(m_kind);
    Remove(requester);
}

void STable::Activate(Requester* requester)
{
    if (!requester)
        return;
    // Clearing the flag of a requester still in the table would leave a second entry.
    Remove(requester);
    requester->SetQueued(false);
    requester->SetKey(m_running_key);
    Insert(requester);
}

void STable::Update(Requester* requester, int32_t bytes)
{
    if (!requester)
        return;
    requester->SelectLoop(m_kind);
    bool was_queued = requester->IsQueued();
    if (was_queued)
        Remove(requester);
    requester->AdvanceKey(bytes);
    // The distance ahead, compared as a signed number: a sum running key + limit that
    // wraps past 2^32 must not make a key only a little ahead look too far.
    int32_t limit = SaturatingCast<int32_t>(requester->GetCost() * m_threshold);
    int32_t ahead = static_cast<int32_t>(requester->GetKey() - m_running_key);
    if (ahead > limit) {
        requester->AddWarning(
            string::Format("%s key adjust exceed threshold", KindText(m_kind)).Text());
        requester->SetKey(m_running_key + static_cast<uint32_t>(limit));
    }
    if (was_queued)
        Insert(requester);
}

void STable::Prune()
{
    while (!m_entries.empty()) {
        Entries::iterator it = NextEntry();
        Requester* requester = it->second;
        requester->SelectLoop(m_kind);
        const uint32_t key = requester->GetKey();
        if (requester->GetPendingDemand() > 0) {
            // Taken out and put back, an entry alone under its key (the one under its
            // requester's key) would come back to where it is: only the running key moves.
            // The demand does not depend on the queued flag, so it is read before.
            Entries::iterator next = std::next(it);
            if (it->first == key && (next == m_entries.end() || next->first != key)) {
                m_running_key = key;
                return;
            }
            TakeOut(it);
            m_running_key = key;
            requester->SetQueued(false);
            Insert(requester);
            return;
        }
        TakeOut(it);
        m_running_key = key;
        requester->SetQueued(false);
    }
}

string STable::Dump()
{
    string text =
        string::Format("\n%s table with running key %u\n", KindText(m_kind), m_running_key);
    for (const Entries::value_type& entry : m_entries) {
        entry.second->SelectLoop(m_kind);
        text.AppendFormat("%u: %s [%u] ", entry.first, entry.second->GetName(),
                          entry.second->GetKey());
    }
    text.AppendFormat("\n");
    return text;
}

void STable::Clear()
{
    m_entries.clear();
}

bool STable::Holds(const Requester* requester) const
{
    for (const Entries::value_type& entry : m_entries)
        if (entry.second == requester)
            return true;
    return false;
}

}  // namespace GroupQoS
}  // namespace Corvane
