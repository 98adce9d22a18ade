// Inclusive ranges and the integer range set `RangeList`: a `Dlist` of disjoint ranges in
// ascending order, never adjacent after an insertion (two ranges always leave at least one
// integer between them). It serves as an allocator of small integer identifiers:
//
//     int id = RangeListFirstFree (ids, 1);   // the lowest free id from 1 on
//     RangeListInsert (ids, id);              // taken
//     ...
//     RangeListRemove (ids, id);              // given back
#pragma once

#include "runtime/Dlist.h"
#include "runtime/String.h"

namespace Corvane {

// An inclusive range {lo, hi}.
template <typename T>
struct range_t {
    T lo;
    T hi;
};

// The set operations below assume what RangeListInsert and RangeListRemove keep: ranges
// ordered, disjoint, each with lo <= hi.
class RangeList : public Dlist<range_t<int>> {
public:
    // IsEmpty (no range) is the list's own.
    // The smallest member not below from into *member; false when there is none. Starting
    // from -1 and then from each member + 1 visits the members in ascending order.
    bool NextMember(int from, int* member) const;
    // Every range of b lies inside one range of a (an empty b is contained in anything).
    static bool Contains(const RangeList& a, const RangeList& b);
    // Removes every member of b from a, shrinking or splitting its ranges. False only when
    // a split cannot allocate its node; the members removed until then stay removed.
    static bool Subtract(RangeList& a, const RangeList& b);
    // "0-1,3": each range as "lo-hi" (a single number when lo equals hi), separated by
    // commas; "" for an empty list.
    string ToString() const;
};

// The smallest integer not below start that no range holds (INT_MIN when every integer
// from start up to INT_MAX is held).
int RangeListFirstFree(const Dlist<range_t<int>>& list, int start);

// Adds the integer a, merging it with neighbouring ranges. False only when a node cannot
// be allocated (the list is then unchanged); adding a held integer changes nothing.
bool RangeListInsert(Dlist<range_t<int>>& list, int a);

// Removes the integer a, splitting the range when a lies strictly inside it. False only
// when a node cannot be allocated (the list is then unchanged); removing an integer that
// is not held changes nothing and succeeds.
bool RangeListRemove(Dlist<range_t<int>>& list, int a);

}  // namespace Corvane
