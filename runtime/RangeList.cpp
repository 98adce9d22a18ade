// Integer range sets: lookups, insertion with merging, removal with splitting.
#include "runtime/RangeList.h"

#include <climits>

namespace Corvane {

typedef Dlist<range_t<int>> Ranges;

int RangeListFirstFree(const Ranges& list, int start)
{
    int a = start;
    for (Ranges::Node* node = list.First(); node; node = list.Next(node)) {
        const range_t<int>& r = node->Value();
        if (a < r.lo)
            return a;
        if (a <= r.hi) {
            if (r.hi == INT_MAX)
                return INT_MIN;
            a = r.hi + 1;
        }
    }
    return a;
}

bool RangeListInsert(Ranges& list, int a)
{
    for (Ranges::Node* node = list.First(); node; node = list.Next(node)) {
        range_t<int>& r = node->Value();
        if (a < r.lo) {
            if (a + 1 == r.lo) {
                r.lo = a;
                return true;
            }
            return list.InsertBefore(node, range_t<int>{a, a}) != nullptr;
        }
        if (a <= r.hi)
            return true;  // already held
        if (a - 1 == r.hi) {
            r.hi = a;
            Ranges::Node* next = list.Next(node);
            if (next && a + 1 >= next->Value().lo) {
                r.hi = next->Value().hi;
                list.Remove(next);
            }
            return true;
        }
    }
    return list.AddTail(range_t<int>{a, a}) != nullptr;
}

bool RangeListRemove(Ranges& list, int a)
{
    for (Ranges::Node* node = list.First(); node; node = list.Next(node)) {
        range_t<int>& r = node->Value();
        if (a < r.lo)
            return true;  // not held
        if (a > r.hi)
            continue;
        if (a == r.lo) {
            if (r.lo == r.hi)
                list.Remove(node);
            else
                r.lo = a + 1;
        } else if (a == r.hi) {
            r.hi = a - 1;
        } else {
            if (!list.InsertAfter(node, range_t<int>{a + 1, r.hi}))
                return false;
            r.hi = a - 1;
        }
        return true;
    }
    return true;
}

}  // namespace Corvane
