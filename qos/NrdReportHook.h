// The NRD report sender as qos/ sees it: one installable function with the contract of the
// program's NRD report sender (management connectivity sits above qos/, so program control
// installs the real sender at start-up).
//
// The contract: when the sender has a destination it encodes from the message what fits
// its maximum size (for a message sent in pieces that part leaves the message) and sends
// it as one datagram, answering false only when the encoding fails; without a destination
// it encodes nothing, leaves the message as it is and answers true. With no sender
// installed SendNrdReport behaves as a sender without a destination.
//
// Event-loop thread only.
#pragma once

class CEncodableItem;

namespace Corvane {
namespace QoS {

using NrdReportSender = bool (*)(CEncodableItem* message);

// Installs the sender (null: none) and returns the one it replaces.
NrdReportSender SetNrdReportSender(NrdReportSender sender);

bool SendNrdReport(CEncodableItem* message);

}  // namespace QoS
}  // namespace Corvane
