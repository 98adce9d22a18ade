// The interface counters of the host kernel's /proc/net/dev, printed per interface for the
// console: receive bytes, packets, errors, drops, FIFO, frame, compressed and multicast,
// then the transmit bytes, packets, errors, drops, FIFO, collisions, carrier and
// compressed counters.
#pragma once

namespace Corvane {

class Writable;

// Prints the counters of /proc/net/dev to the sink. False when the file cannot be opened
// or a line has no ':' or no interface name; a line with fewer than 16 counters is skipped.
bool PrintNetDevStats(Writable& sink);
// The same for a file in the /proc/net/dev format.
bool PrintNetDevStatsFrom(const char* path, Writable& sink);

}  // namespace Corvane
