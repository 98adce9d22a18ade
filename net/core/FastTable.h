// Router::FastTable: the trie route table, a binary trie over the bits of the destination
// address, most significant bit first. Every node is a FastTable; the root (test bit
// 0x80000000, no parent) is the table the others see: only its timer runs, only its log is
// used, and it keeps the walk state. A node's children test the next lower bit; the zero
// child holds the addresses whose tested bit is 0.
//
// A prefix's list sits at the highest vacant node of its path (no list, no children) and
// moves down one level each time another prefix has to pass through its node, until it
// reaches the node where its mask ends. Two different prefixes that end at one node (a
// mask with holes, or a network with bits outside its mask, against another prefix of the
// same path) cannot both be stored: the second Add fails. Lookup, HasRouteVia, Find and
// Remove follow one address path of at most 33 nodes.
//
// Every node counts the routes in its own list and below it. A node whose list empties is
// pruned, collapsing the chain of nodes that no longer leads anywhere; during a walk the
// pruning waits (the prefix is recorded) until the walk is over.
//
// The debug check (console "trie bug") dumps the trie and runs the sanity check at every
// logged event, and prints the dumps before and after when the counts no longer add up.
#pragma once

#include <cstdint>

#include "net/core/RouteTable.h"
#include "runtime/Dlist.h"
#include "runtime/String.h"

namespace Corvane {

class Writable;

namespace Router {

class FastList;

class FastTable : public Table {
public:
    static constexpr uint32_t kRootBit = 0x80000000u;

    // The factory makes the root: FastTable (kRootBit, null).
    explicit FastTable(uint32_t test_bit = kRootBit, FastTable* parent = nullptr);
    // Destroys the node's list and both subtrees.
    ~FastTable() override;

    bool HasRouteVia(IpAddr address, const Interface* iface) override;
    Route* Lookup(IpAddr address) override;
    Route* Find(const Route& probe) override;
    bool Add(Route* route) override;
    void Remove(const Route& probe) override;
    void ForEach(RouteVisitor visitor, void* user_data) override;
    void ForEachBest(RouteVisitor visitor, void* user_data) override;
    const char* TableKind() const override;
    // Runs the debug check first when it is on, then logs as every table does.
    void LogEvent(const Route* route, bool added, uint8_t reason) override;

    // Every node's count equals the routes of its list plus its children's counts.
    bool SanityCheck() const;
    // One line per node in pre-order: "%-32s %-16s %-16s TT(%4d) RT(%2d) L(%4d) R(%4d)
    // [%s]\n" with the node's path ("0"/"1" from the root), its list's network and mask
    // ("X" without a list), its count, its list's routes, its children's counts and "OK " or
    // "BAD"; a node without a list whose count adds up gets no line.
    string Dump() const;
    void SetDebugCheck(bool on) { m_debug_check = on; }
    bool IsDebugCheck() const { return m_debug_check; }
    int GetCount() const { return m_count; }

    // The router console's trie command; the words start at "trie": "dump", "sanity",
    // "bug [off]", anything else prints the usage.
    static int Command(FastTable* table, Writable* out, int argc, char* argv[]);

private:
    bool IsVacant() const { return !m_list && !m_zero && !m_one; }
    // The node a prefix goes to from here: this node when its mask ends here, else the
    // child its network picks, created when missing (null when memory fails).
    FastTable* Step(uint32_t network, uint32_t mask);
    // The child an address picks, or null.
    FastTable* ChildFor(uint32_t address) const { return (address & m_test_bit) ? m_one : m_zero; }
    // Puts the route into this vacant node's list, made for the prefix when needed.
    bool AddHere(Route* route, uint32_t network, uint32_t mask);
    // Adds delta to the count of this node and of every ancestor.
    void Grow(int delta);
    void Prune();
    void OnWalkDone() override;
    void Walk(RouteVisitor visitor, void* user_data, bool best_only);
    bool NodeSane() const;
    void DumpNode(string& out, char* path, int depth) const;

    FastList* m_list = nullptr;   // owned
    FastTable* m_zero = nullptr;  // owned
    FastTable* m_one = nullptr;   // owned
    FastTable* m_parent;
    uint32_t m_test_bit;
    uint32_t m_network = 0;  // the prefix of the list; kept when the list goes,
    uint32_t m_mask = 0;     // cleared when it moves to a child
    int32_t m_count = 0;
    bool m_debug_check = false;
    string m_last_dump;
    Dlist<RouteIdx> m_deferred;  // root: prefixes whose nodes wait for the walk's end
};

}  // namespace Router
}  // namespace Corvane
