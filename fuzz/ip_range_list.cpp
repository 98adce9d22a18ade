// Fuzzes the IPv4 range lists: IpRangeList::Parse on arbitrary option text, then additions
// of ranges and addresses taken from the input bytes. After every step the list must keep
// its invariant (ascending, lo <= hi, neighbours separated by at least one address), and
// every address added must be held.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "net/core/IpRangeList.h"

using namespace Corvane;

namespace {

void CheckInvariant(const IpRangeList& list)
{
    const range_t<IpAddr>* previous = nullptr;
    for (const range_t<IpAddr>& r : list) {
        Check(r.lo.Value() <= r.hi.Value());
        if (previous)
            Check(static_cast<uint64_t>(previous->hi.Value()) + 1 < r.lo.Value());
        previous = &r;
    }
}

uint32_t Word(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);  // parsing stops at a NUL

    IpRangeList list;
    IpRangeList::Parse(list, text.c_str());
    CheckInvariant(list);

    // The same bytes as records: a flag byte, then one or two addresses.
    for (size_t at = 0; at + 9 <= size; at += 9) {
        const IpAddr lo(Word(data + at + 1));
        const IpAddr hi(Word(data + at + 5));
        if (data[at] & 1) {
            Check(IpRangeList::AddRange(list, range_t<IpAddr>{lo, hi}));
            Check(IpRangeList::Contains(list, hi));
        } else {
            Check(IpRangeList::AddAddress(list, lo));
        }
        Check(IpRangeList::Contains(list, lo));
        CheckInvariant(list);
    }
    return 0;
}
