// The transmit chain's start-up registration: main calls RegisterTxChain before it creates
// the modem control, so the board control makes the transmit blocks (DDS, I/Q, expansion
// board, synthesizers, the transmit control device, the local frequency control) by their
// class names and the modem-control interface makes the board calibration of each family.
#pragma once

namespace Corvane {

void RegisterTxChain();

}  // namespace Corvane
