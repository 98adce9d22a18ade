#include "qos/core/GroupQoSSTable.h"

#include <algorithm>
#include <cstddef>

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

STable::STable() : m_kind(kLoopCir), m_running_key(0), m_threshold(kDefaultThreshold) {}

STable::~STable() = default;

size_t STable::UpperBound(uint32_t key) const
{
    // At the end is the usual case (a key just charged, or one requester).
    if (m_entries.empty() || m_entries.back().key <= key)
        return m_entries.size();
    auto at = std::upper_bound(m_entries.begin(), m_entries.end(), key,
                               [](uint32_t k, const Entry& e) { return k < e.key; });
    return static_cast<size_t>(at - m_entries.begin());
}

size_t STable::LowerBound(uint32_t key) const
{
    // The front at or after the key is the usual case (one requester, or the running key
    // just taken from the front).
    if (m_entries.empty() || m_entries.front().key >= key)
        return 0;
    auto at = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& e, uint32_t k) { return e.key < k; });
    return static_cast<size_t>(at - m_entries.begin());
}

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
    // After the entries with an equal key; mostly at the end (a key just charged).
    const size_t at = UpperBound(key);
    if (at == m_entries.size())
        m_entries.push_back(Entry{key, requester});
    else
        m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(at),
                         Entry{key, requester});
}

size_t STable::NextEntry() const
{
    const size_t at = LowerBound(m_running_key);
    return at != m_entries.size() ? at : 0;
}

Requester* STable::PopNext()
{
    if (m_entries.empty())
        return nullptr;
    const size_t at = NextEntry();
    Requester* requester = m_entries[at].requester;
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
    requester->SelectLoop(m_kind);
    m_running_key = requester->GetKey();
    return requester;
}

void STable::PopEqualKeys(Dlist<Requester*>& list, uint32_t* gap, double* weight_sum)
{
    list.Clear();
    uint32_t found_gap = 2147483647u;
    double weights = 0.0;
    if (!m_entries.empty()) {
        const size_t begin = NextEntry();
        const uint32_t first_key = m_entries[begin].key;
        size_t end = begin;
        while (end < m_entries.size() && m_entries[end].key == first_key) {
            Requester* requester = m_entries[end].requester;
            list.AddTail(requester);
            double cost = requester->GetCost();
            if (cost > 0.0)
                weights += 1.0 / cost;
            ++end;
        }
        if (end < m_entries.size())
            found_gap = m_entries[end].key - first_key;
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(begin),
                        m_entries.begin() + static_cast<std::ptrdiff_t>(end));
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
    const uint32_t key = requester->GetKey();
    for (size_t at = LowerBound(key); at < m_entries.size() && m_entries[at].key == key; ++at) {
        if (m_entries[at].requester == requester) {
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
            return;
        }
    }
    for (size_t at = 0; at < m_entries.size(); ++at) {
        if (m_entries[at].requester == requester) {
            requester->AddWarning(
                string::Format("Remove from %s loop search whole map", KindText(m_kind)).Text());
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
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
        const size_t at = NextEntry();
        Requester* requester = m_entries[at].requester;
        requester->SelectLoop(m_kind);
        const uint32_t key = requester->GetKey();
        if (requester->GetPendingDemand() > 0) {
            // Taken out and put back, an entry alone under its key (the one under its
            // requester's key) would come back to where it is: only the running key moves.
            // The demand does not depend on the queued flag, so it is read before.
            const size_t next = at + 1;
            if (m_entries[at].key == key &&
                (next == m_entries.size() || m_entries[next].key != key)) {
                m_running_key = key;
                return;
            }
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
            m_running_key = key;
            requester->SetQueued(false);
            Insert(requester);
            return;
        }
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
        m_running_key = key;
        requester->SetQueued(false);
    }
}

string STable::Dump()
{
    string text =
        string::Format("\n%s table with running key %u\n", KindText(m_kind), m_running_key);
    for (const Entry& entry : m_entries) {
        entry.requester->SelectLoop(m_kind);
        text.AppendFormat("%u: %s [%u] ", entry.key, entry.requester->GetName(),
                          entry.requester->GetKey());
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
    for (const Entry& entry : m_entries)
        if (entry.requester == requester)
            return true;
    return false;
}

}  // namespace GroupQoS
}  // namespace Corvane
