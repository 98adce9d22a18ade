/*
 * Keeps routes in a binary trie whose nodes each hold at most one prefix's route list, and answers
 * longest-prefix lookups by walking down from the root. Add pushes lists down to make room for a
 * new prefix, and Prune pulls them back up after a removal. Adding or removing a route goes
 * through Grow, which keeps every ancestor's count equal to what hangs below it; SanityCheck
 * verifies that sum. Walks bracket their callbacks with BeginWalk and EndWalk; meanwhile Remove
 * leaves emptied nodes standing and records their prefixes, and OnWalkDone prunes them.
 */
#include "net/core/FastTable.h"

#include <cstring>
#include <new>

#include "net/core/RouteList.h"
#include "runtime/Print.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace Router {

namespace {

bool PrefixIs(const SlowList* list, uint32_t network, uint32_t mask)
{
    return list && list->GetNetwork().Value() == network && list->GetMask().Value() == mask;
}

}  // namespace

FastTable::FastTable(uint32_t test_bit, FastTable* parent) : m_parent(parent), m_test_bit(test_bit)
{}

FastTable::~FastTable()
{
    // Deleting a child takes its list and subtree along, so whatever is to survive must be
    // unhooked from the node first, as Prune does.
    delete m_list;
    delete m_zero;
    delete m_one;
}

const char* FastTable::TableKind() const
{
    return "FastTable";
}

FastTable* FastTable::Step(uint32_t network, uint32_t mask)
{
    if (!(mask & m_test_bit))
        return this;
    FastTable*& child = (network & m_test_bit) ? m_one : m_zero;
    if (!child)
        child = new (std::nothrow) FastTable(m_test_bit >> 1, this);
    return child;
}

void FastTable::Grow(int delta)
{
    for (FastTable* node = this; node; node = node->m_parent)
        node->m_count += delta;
}

bool FastTable::AddHere(Route* route, uint32_t network, uint32_t mask)
{
    bool made = false;
    if (!m_list) {
        m_list = new (std::nothrow) FastList(IpAddr(network), IpAddr(mask));
        if (!m_list)
            return false;
        made = true;
    }
    if (!m_list->Add(route)) {
        // A list made just now goes again when it refuses the route; left behind empty, it would
        // keep the node from being vacant.
        if (made) {
            delete m_list;
            m_list = nullptr;
        }
        return false;
    }
    // Kept beside the list because OnWalkDone has to find the node by its prefix after Remove has
    // taken the list away.
    m_network = network;
    m_mask = mask;
    Grow(1);
    return true;
}

bool FastTable::Add(Route* route)
{
    uint32_t network = route->GetNetwork().Value();
    uint32_t mask = route->GetMask().Value();
    FastTable* node = this;
    for (;;) {
        if (node->IsVacant())
            return node->AddHere(route, network, mask);
        if (PrefixIs(node->m_list, network, mask)) {
            if (!node->m_list->Add(route))
                return false;
            node->Grow(1);
            return true;
        }
        if (!node->m_test_bit)
            return false;
        FastTable* next = node->Step(network, mask);
        if (!next)
            return false;
        if (node->m_list) {
            // The list moves down when its own path goes on below this node.
            FastTable* down = node->Step(node->m_network, node->m_mask);
            if (!down)
                return false;
            // When down is this node, the list's mask ends here, so it stays and the new prefix
            // passes by it.
            if (down != node && !down->m_list) {
                down->m_list = node->m_list;
                down->m_network = node->m_network;
                down->m_mask = node->m_mask;
                // No other count changes: the routes still lie below this node, so its own total
                // and those of its ancestors hold.
                down->m_count += node->m_list->Count();
                node->m_list = nullptr;
                node->m_network = 0;
                node->m_mask = 0;
            }
        }
        if (next != node) {
            node = next;
            continue;
        }
        // The prefix ends here: it takes the node unless another prefix ends here too.
        if (node->m_list)
            return false;
        return node->AddHere(route, network, mask);
    }
}

Route* FastTable::Lookup(IpAddr address)
{
    uint32_t a = address.Value();
    Route* best = nullptr;
    for (const FastTable* node = this; node; node = node->ChildFor(a)) {
        if (node->m_list && node->m_list->Matches(address))
            if (Route* own = node->m_list->Best(address))
                best = own;
        if (!node->m_test_bit)
            break;
    }
    return best;
}

// Unlike in Lookup, a shorter prefix counts as much as a longer one: the first matching list with
// such a route ends the search.
bool FastTable::HasRouteVia(IpAddr address, const Interface* iface)
{
    uint32_t a = address.Value();
    for (const FastTable* node = this; node; node = node->ChildFor(a)) {
        if (node->m_list && node->m_list->Matches(address) &&
            node->m_list->HasRouteVia(address, iface))
            return true;
        if (!node->m_test_bit)
            break;
    }
    return false;
}

Route* FastTable::Find(const Route& probe)
{
    uint32_t network = probe.GetNetwork().Value();
    uint32_t mask = probe.GetMask().Value();
    for (const FastTable* node = this; node; node = node->ChildFor(network)) {
        // A prefix has a single list, so this answer is final, null included.
        if (PrefixIs(node->m_list, network, mask))
            return node->m_list->Find(probe);
        if (!node->m_test_bit)
            break;
    }
    return nullptr;
}

void FastTable::Remove(const Route& probe)
{
    uint32_t network = probe.GetNetwork().Value();
    uint32_t mask = probe.GetMask().Value();
    FastTable* node = this;
    while (node && !PrefixIs(node->m_list, network, mask)) {
        if (!node->m_test_bit)
            return;
        node = node->ChildFor(network);
    }
    // The probe may be the stored route: it is not looked at after this.
    if (!node || !node->m_list->Remove(probe))
        return;
    node->Grow(-1);
    if (!node->m_list->IsEmpty())
        return;
    RetireList(node->m_list);
    node->m_list = nullptr;
    if (!IsWalking())
        node->Prune();
    else
        m_deferred.AddTail(RouteIdx(network, mask));
}

void FastTable::Prune()
{
    FastTable* node = this;
    while (node) {
        if (!node->m_list) {
            if (!node->m_zero && !node->m_one) {
                node = node->m_parent;
                continue;
            }
            if (!node->m_zero || !node->m_one) {
                FastTable*& child = node->m_zero ? node->m_zero : node->m_one;
                // A child with children of its own cannot be merged, since the nodes below it test
                // bits fixed by their depth.
                if (child->m_zero || child->m_one)
                    return;
                // A chain end: its list (its routes are in this node's count already)
                // comes up here and the child goes.
                if (child->m_list) {
                    node->m_list = child->m_list;
                    node->m_network = child->m_network;
                    node->m_mask = child->m_mask;
                    // Unhooked before the delete, which would otherwise destroy the list with the
                    // child.
                    child->m_list = nullptr;
                }
                delete child;
                child = nullptr;
                node = node->m_parent;
                continue;
            }
        }
        for (FastTable** child : {&node->m_zero, &node->m_one}) {
            if (*child && (*child)->IsVacant()) {
                delete *child;
                *child = nullptr;
            }
        }
        // A node left vacant by that (both children went) is pruned in turn; otherwise
        // prunings after a walk, one prefix after the other, would leave dead chains.
        if (!node->IsVacant())
            return;
        node = node->m_parent;
    }
}

void FastTable::OnWalkDone()
{
    while (Dlist<RouteIdx>::Node* record = m_deferred.First()) {
        RouteIdx idx = record->Value();
        m_deferred.Remove(record);
        // The node whose stored prefix is the recorded one, on the prefix's path.
        FastTable* node = this;
        // Compares stored prefixes because the list is normally gone by now. The search finds
        // nothing when an earlier prune deleted the node or another prefix took it over; if the
        // same prefix was added again, Prune sees its list and keeps the node.
        while (node && (node->m_network != idx.m_network || node->m_mask != idx.m_mask)) {
            if (!(idx.m_mask & node->m_test_bit))
                node = nullptr;
            else
                node = node->ChildFor(idx.m_network);
        }
        if (node)
            node->Prune();
    }
}

void FastTable::Walk(RouteVisitor visitor, void* user_data, bool best_only)
{
    // Nodes are not pruned while a walk runs, so the children read after the callbacks
    // are still there.
    if (FastList* list = m_list) {
        if (best_only)
            list->ForBest(visitor, user_data);
        else
            list->ForEach(visitor, user_data);
    }
    if (m_zero)
        m_zero->Walk(visitor, user_data, best_only);
    if (m_one)
        m_one->Walk(visitor, user_data, best_only);
}

void FastTable::ForEach(RouteVisitor visitor, void* user_data)
{
    BeginWalk();
    Walk(visitor, user_data, false);
    EndWalk();
}

void FastTable::ForEachBest(RouteVisitor visitor, void* user_data)
{
    BeginWalk();
    Walk(visitor, user_data, true);
    EndWalk();
}

bool FastTable::NodeSane() const
{
    int32_t sum = (m_list ? m_list->Count() : 0) + (m_zero ? m_zero->m_count : 0) +
                  (m_one ? m_one->m_count : 0);
    return sum == m_count;
}

bool FastTable::SanityCheck() const
{
    return NodeSane() && (!m_zero || m_zero->SanityCheck()) && (!m_one || m_one->SanityCheck());
}

// The whole recursion shares one path buffer: a level terminates the text at path[depth] for its
// own line, then overwrites that place with the step it takes.
void FastTable::DumpNode(string& out, char* path, int depth) const
{
    int own = m_list ? m_list->Count() : 0;
    int zero = m_zero ? m_zero->m_count : 0;
    int one = m_one ? m_one->m_count : 0;
    bool ok = own + zero + one == m_count;
    if (m_list || zero + one != m_count) {
        path[depth] = '\0';
        out.AppendFormat("%-32s %-16s %-16s TT(%4d) RT(%2d) L(%4d) R(%4d) [%s]\n", path,
                         m_list ? m_list->GetNetwork().ToString().Text() : "X",
                         m_list ? m_list->GetMask().ToString().Text() : "X", m_count, own, zero,
                         one, ok ? "OK " : "BAD");
    }
    if (m_zero) {
        path[depth] = '0';
        m_zero->DumpNode(out, path, depth + 1);
    }
    if (m_one) {
        path[depth] = '1';
        m_one->DumpNode(out, path, depth + 1);
    }
}

string FastTable::Dump() const
{
    char path[40];  // at most 32 steps below the root
    string out;
    DumpNode(out, path, 0);
    return out;
}

void FastTable::LogEvent(const Route* route, bool added, uint8_t reason)
{
    if (!m_parent && m_debug_check) {
        // Taken before the check, since a failure prints it as the new state and the next event
        // needs it as the old one.
        string dump = Dump();
        if (!SanityCheck()) {
            if (const Dlist<Log::Instance*>::Node* last = m_log.Records().Last()) {
                const Log::Instance& r = *last->Value();
                Print("\r\nFastTable Manipulation Fail after %s %-16s %-16s %-16s %-10s by %s\r\n",
                      r.m_added ? "Add" : "Del", r.m_network.ToString().Text(),
                      r.m_mask.ToString().Text(), r.m_gateway.ToString().Text(),
                      r.m_interface_name.IsNull() ? "X" : r.m_interface_name.Text(),
                      Log::ReasonText(r.m_reason));
            }
            Print("\r\nFrom:\r\n%s", m_last_dump.Text());
            Print("\r\nTo:\r\n%s", dump.Text());
            // Switched off after the first failure, so one wrong count is not reported again at
            // every later event.
            m_debug_check = false;
        }
        m_last_dump = dump;
    }
    Table::LogEvent(route, added, reason);
}

int FastTable::Command(FastTable* table, Writable* out, int argc, char* argv[])
{
    const char* word = argc > 1 ? argv[1] : "";
    if (strcmp(word, "dump") == 0) {
        out->Printf("FastTable Sanity Check %s\n", table->SanityCheck() ? "Succeed" : "Failed");
        string dump = table->Dump();
        out->Puts(dump.Text());
    } else if (strcmp(word, "sanity") == 0) {
        out->Printf("FastTable Sanity Check %s\r\n", table->SanityCheck() ? "Succeed" : "Failed");
    } else if (strcmp(word, "bug") == 0) {
        // Only the exact form "bug off" switches the check off; "bug" alone or with another word
        // switches it on.
        table->SetDebugCheck(!(argc == 3 && strcmp(argv[2], "off") == 0));
    } else {
        out->Puts("trie dump|sanity\n");
    }
    return 0;
}

}  // namespace Router
}  // namespace Corvane
