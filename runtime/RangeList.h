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

namespace Corvane {

// An inclusive range {lo, hi}.
template <typename T>
struct range_t {
    T lo;
    T hi;
};

class RangeList : public Dlist<range_t<int>> {};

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
