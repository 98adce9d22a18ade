// IpRangeList: a set of IPv4 addresses held as a Dlist of inclusive ranges, used for the
// per-VLAN multicast exclude lists and the DHCP address pools. It is filled from option text
// (addresses and low-high ranges separated by commas) and asked whether it holds an address.
//
// After every operation the ranges are in ascending order, each has lo <= hi, and two
// neighbours are always separated by at least one address that neither holds (overlapping
// and touching ranges are merged). Addresses compare as unsigned 32-bit numbers, first
// octet most significant; the step to the address behind a range is taken without wrapping,
// so a range ending at 255.255.255.255 touches nothing above it.
//
// The operations work on any Dlist<range_t<IpAddr> >, an IpRangeList included.
#pragma once

#include "runtime/Dlist.h"
#include "runtime/IpAddr.h"
#include "runtime/RangeList.h"
#include "runtime/String.h"

namespace Corvane {

class IpRangeList : public Dlist<range_t<IpAddr>> {
public:
    using List = Dlist<range_t<IpAddr>>;

    // Adds every address of the range (bounds exchanged when lo is above hi), merging it
    // with the ranges it overlaps or touches. False only when a node cannot be allocated.
    static bool AddRange(List& list, const range_t<IpAddr>& range);
    // Adds one address. False only when a node cannot be allocated.
    static bool AddAddress(List& list, IpAddr address);
    // Empties the list, then reads items separated by commas (blanks, tabs, carriage
    // returns and line feeds allowed around them): a dotted address, or two joined by '-'
    // for a range. False for a null text or at the first item that does not scan (the list
    // keeps what was added before it); true at the end of the text.
    static bool Parse(List& list, const char* text);
    static bool Contains(const List& list, IpAddr address);

    // The smallest address of the list that is not below from: from itself when a range
    // holds it, else the start of the first range above it. False (out unchanged) when every
    // range lies below from.
    static bool NextAddress(const List& list, IpAddr from, IpAddr* out);
    // Takes one address out: a range starting at it starts one later (and goes when that
    // leaves it empty), one ending at it ends one earlier, one holding it inside is split in
    // two. An address outside every range changes nothing. False only when the split cannot
    // allocate its node (the list is then unchanged).
    static bool RemoveAddress(List& list, IpAddr address);
    // Replaces the contents of list by a copy of source's ranges. False when a node cannot be
    // allocated (list then holds a prefix of source).
    static bool Assign(List& list, const List& source);
};

// Each range as its single address or as its first and last address joined by "-", the
// ranges joined by ","; the empty text for an empty list.
string FormatIpRanges(const IpRangeList::List& list);

}  // namespace Corvane
