// The simulated board's FPGA: the character devices of the board's FPGA kernel driver, made
// the program's devices at start-up when a system root is in force. The simulated board's
// start-up piece (sim/startup/, linked into sorvik only) calls InstallSimulatedFpgaBoard;
// no program code knows.
//
// The board's device nodes (the paths the drivers open with their default options):
//   /dev/fpga-rx1, /dev/fpga-rx2      receive rings, 64 buffers of 2048 bytes
//   /dev/scpc-btp-rx, /dev/fpga-sof   receive rings, 16 buffers of 2048 bytes
//   /dev/fpga-tx                      TDMA transmit
//   /dev/scpc-tx                      SCPC transmit, a queue of 64 packets
//   /dev/tx-hpq                       the write-only high-priority queue (timeplan syncs)
//   /dev/tdma-tx_sof, /dev/tdma-btp_req   start-of-frame and request signals
//   /dev/mcd-int                      the receive interrupt device (mask 0x13)
//   /dev/mcast-fp-rx                  the multicast fast path
//   /dev/rcs-mac                      the burst event pages, backed by
//                                     <system root>/var/sim/rcs-mac.pages
// They are made at the first open, which also starts the hub link (sim/fpga/HubLink.h) in
// the event loop at <system root>/var/sim/fpga-hub.sock; without it the devices still work
// and what the program transmits is lost.
#pragma once

#include <memory>

#include "hw/CharDevice.h"

namespace Corvane {

class EventLoop;
class SimFpgaHubLink;

// Under a system root: makes the simulated FPGA the character-device opener and returns true.
// Without one it changes nothing and returns false.
bool InstallSimulatedFpgaBoard();

// The loop the hub link joins (default: the process-wide loop). Before the first open.
void SetSimulatedFpgaBoardLoop(EventLoop* loop);

// The hub link once the first device was opened (null before, or when it could not listen).
SimFpgaHubLink* SimulatedFpgaBoardLink();

// Forgets the devices and the link and restores the Linux back end (tests).
void ResetSimulatedFpgaBoard();

}  // namespace Corvane
