// Insertion with merging, parsing and lookup of IPv4 range lists. "hi + 1" is computed in
// 64 bits so that the top address never wraps to 0.0.0.0.
#include "net/core/IpRangeList.h"

#include <cstdint>

#include "runtime/AddressText.h"

namespace Corvane {

namespace {

using List = IpRangeList::List;

uint64_t After(IpAddr address)
{
    return static_cast<uint64_t>(address.Value()) + 1;
}

// While node has a follower that overlaps or touches it, takes the follower in.
void MergeFollowers(List& list, List::Node* node)
{
    range_t<IpAddr>& r = node->Value();
    for (List::Node* next = list.Next(node); next; next = list.Next(node)) {
        const range_t<IpAddr>& n = next->Value();
        if (n.lo.Value() > After(r.hi))
            break;
        if (n.lo.Value() < r.lo.Value())
            r.lo = n.lo;
        if (n.hi.Value() > r.hi.Value())
            r.hi = n.hi;
        list.Remove(next);
    }
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void SkipBlanks(const char** cursor)
{
    while (IsBlank(**cursor))
        ++*cursor;
}

}  // namespace

bool IpRangeList::AddRange(List& list, const range_t<IpAddr>& range)
{
    IpAddr lo = range.lo;
    IpAddr hi = range.hi;
    if (hi.Value() < lo.Value()) {
        lo = range.hi;
        hi = range.lo;
    }
    for (List::Node* node = list.First(); node; node = list.Next(node)) {
        range_t<IpAddr>& r = node->Value();
        if (After(r.hi) < lo.Value())
            continue;
        if (After(hi) < r.lo.Value())
            return list.InsertBefore(node, range_t<IpAddr>{lo, hi}) != nullptr;
        if (lo.Value() < r.lo.Value())
            r.lo = lo;
        if (hi.Value() > r.hi.Value())
            r.hi = hi;
        MergeFollowers(list, node);
        return true;
    }
    return list.AddTail(range_t<IpAddr>{lo, hi}) != nullptr;
}

bool IpRangeList::AddAddress(List& list, IpAddr address)
{
    const uint32_t a = address.Value();
    for (List::Node* node = list.First(); node; node = list.Next(node)) {
        range_t<IpAddr>& r = node->Value();
        if (a < r.lo.Value()) {
            if (After(address) == r.lo.Value()) {
                r.lo = address;
                return true;
            }
            return list.InsertBefore(node, range_t<IpAddr>{address, address}) != nullptr;
        }
        if (a <= r.hi.Value())
            return true;
        if (a == After(r.hi)) {
            r.hi = address;
            MergeFollowers(list, node);
            return true;
        }
    }
    return list.AddTail(range_t<IpAddr>{address, address}) != nullptr;
}

bool IpRangeList::Parse(List& list, const char* text)
{
    list.Clear();
    if (!text)
        return false;
    const char* cursor = text;
    for (;;) {
        SkipBlanks(&cursor);
        if (*cursor == '\0')
            return true;
        uint32_t first = 0;
        if (!ScanDottedQuad(&first, &cursor))
            return false;
        SkipBlanks(&cursor);
        bool added;
        if (*cursor == '-') {
            ++cursor;
            SkipBlanks(&cursor);
            uint32_t second = 0;
            if (!ScanDottedQuad(&second, &cursor))
                return false;
            SkipBlanks(&cursor);
            added = AddRange(list, range_t<IpAddr>{IpAddr(first), IpAddr(second)});
        } else {
            added = AddAddress(list, IpAddr(first));
        }
        if (!added)
            return false;
        if (*cursor == ',')
            ++cursor;
    }
}

bool IpRangeList::Contains(const List& list, IpAddr address)
{
    const uint32_t a = address.Value();
    for (const range_t<IpAddr>& r : list)
        if (r.lo.Value() <= a && a <= r.hi.Value())
            return true;
    return false;
}

bool IpRangeList::NextAddress(const List& list, IpAddr from, IpAddr* out)
{
    const uint32_t a = from.Value();
    for (const range_t<IpAddr>& r : list) {
        if (r.hi.Value() < a)
            continue;
        *out = r.lo.Value() <= a ? from : r.lo;
        return true;
    }
    return false;
}

bool IpRangeList::RemoveAddress(List& list, IpAddr address)
{
    const uint32_t a = address.Value();
    for (List::Node* node = list.First(); node; node = list.Next(node)) {
        range_t<IpAddr>& r = node->Value();
        if (a > r.hi.Value())
            continue;
        if (a < r.lo.Value())
            return true;
        if (r.lo.Value() == r.hi.Value()) {
            list.Remove(node);
        } else if (a == r.lo.Value()) {
            r.lo = IpAddr(a + 1);
        } else if (a == r.hi.Value()) {
            r.hi = IpAddr(a - 1);
        } else {
            // Inside: the node keeps the lower part, a new node after it the upper part.
            if (!list.InsertAfter(node, range_t<IpAddr>{IpAddr(a + 1), r.hi}))
                return false;
            r.hi = IpAddr(a - 1);
        }
        return true;
    }
    return true;
}

bool IpRangeList::Assign(List& list, const List& source)
{
    list.Clear();
    for (const range_t<IpAddr>& r : source)
        if (!list.AddTail(r))
            return false;
    return true;
}

string FormatIpRanges(const IpRangeList::List& list)
{
    string text("");
    for (const range_t<IpAddr>& r : list) {
        if (text.Length() > 0)
            text.AppendChar(',');
        text.Append(r.lo.ToString().Text());
        if (r.hi != r.lo) {
            text.AppendChar('-');
            text.Append(r.hi.ToString().Text());
        }
    }
    return text;
}

}  // namespace Corvane
