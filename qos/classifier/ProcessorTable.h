// ProcessorTable: the registry of the field processors. One instance of every processor
// exists for the whole run, made on first use: a general table (by predicate id, plain and
// fast), an IPv6 table used below tree branches that fixed the packet as IPv6, and port
// tables of processors specialised for TCP and UDP. The registry never looks at a packet;
// its callers say what the path from the tree's root has fixed. Main thread only.
#pragma once

#include "qos/classifier/MssgProcessor.h"

namespace Corvane {

class ProcessorTable {
public:
    // Null for an id above 12 or an empty cell (a field without a fast variant). Ports (4,
    // 5) with protocol 6 or 17 come from the port table of the IPv6 flag; everything else
    // from the table chosen by the IPv6 flag.
    static MssgProcessor* Get(int id, int protocol, bool ipv6, bool fast);
};

}  // namespace Corvane
