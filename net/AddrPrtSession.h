// AddrPrtSession: the flow key of the header-compression and spoofing code - VLAN id, two
// IPv4 addresses and two ports as on the wire (host values here), and an extra key word
// that a default-made key holds as 1. Kept below the accelerators so that the ICMP
// intercept can hand one up to them.
#pragma once

#include <cstdint>

namespace Corvane {

struct AddrPrtSession {
    uint16_t vlan_id = 0;
    uint32_t source = 0;
    uint32_t destination = 0;
    uint16_t source_port = 0;
    uint16_t dest_port = 0;
    uint32_t extra = 1;

    bool operator==(const AddrPrtSession& o) const
    {
        return vlan_id == o.vlan_id && source == o.source && destination == o.destination &&
               source_port == o.source_port && dest_port == o.dest_port && extra == o.extra;
    }
};

}  // namespace Corvane
