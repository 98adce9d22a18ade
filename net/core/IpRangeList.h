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

namespace Corvane {

class IpRangeList : public Dlist<range_t<IpAddr> > {
public:
    using List = Dlist<range_t<IpAddr> >;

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
};

}  // namespace Corvane
