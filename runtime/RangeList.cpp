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

bool RangeList::NextMember(int from, int* member) const
{
    for (const range_t<int>& r : *this) {
        if (from <= r.hi) {
            *member = from < r.lo ? r.lo : from;
            return true;
        }
    }
    return false;
}

bool RangeList::Contains(const RangeList& a, const RangeList& b)
{
    // Both lists ascend, so one walk through a serves every range of b.
    const Ranges::Node* outer = a.First();
    for (const range_t<int>& inner : b) {
        while (outer && outer->Value().hi < inner.hi)
            outer = a.Next(outer);
        if (!outer || outer->Value().lo > inner.lo)
            return false;
    }
    return true;
}

bool RangeList::Subtract(RangeList& a, const RangeList& b)
{
    for (const range_t<int>& cut : b) {
        Ranges::Node* node = a.First();
        while (node) {
            Ranges::Node* next = a.Next(node);
            range_t<int>& r = node->Value();
            if (r.lo > cut.hi)
                break;
            if (r.hi >= cut.lo) {
                const bool keep_low = r.lo < cut.lo;
                const bool keep_high = r.hi > cut.hi;
                if (keep_low && keep_high) {
                    if (!a.InsertAfter(node, range_t<int>{cut.hi + 1, r.hi}))
                        return false;
                    r.hi = cut.lo - 1;
                } else if (keep_low) {
                    r.hi = cut.lo - 1;
                } else if (keep_high) {
                    r.lo = cut.hi + 1;
                } else {
                    a.Remove(node);
                }
            }
            node = next;
        }
    }
    return true;
}

string RangeList::ToString() const
{
    string text;
    for (const range_t<int>& r : *this) {
        const char* comma = text.Length() > 0 ? "," : "";
        if (r.lo == r.hi)
            text.AppendFormat("%s%d", comma, r.lo);
        else
            text.AppendFormat("%s%d-%d", comma, r.lo, r.hi);
    }
    return text;
}

}  // namespace Corvane
