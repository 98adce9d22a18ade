// The acquisition trace switches: process-wide flags, false at program start, that the
// console commands of the stack managers ("acq", "fake_acq", "scpc_ucp") set and the
// out-of-band layers read before printing their acquisition traces:
// - kTraceAcq: each acquisition burst's BTP_SEQ line ("ACQ*", "ACQ!", "ACQ#", "UCP!");
// - kTraceHoldAcqBurst: the burst-delay lines of the acquisition hold;
// - kTraceFakeAcq: the line of each fake acquisition;
// - kTraceScpcUcp: the SCPC return layer's UCP line.
//
// Main thread only.
#pragma once

namespace Corvane {
namespace OOB {

enum AcqTrace : unsigned {
    kTraceAcq,
    kTraceHoldAcqBurst,
    kTraceFakeAcq,
    kTraceScpcUcp,
    kAcqTraceCount
};

bool IsAcqTraceOn(AcqTrace trace);
void SetAcqTrace(AcqTrace trace, bool on);
// Inverts the switch; its new value.
bool ToggleAcqTrace(AcqTrace trace);
// Tests: every switch off.
void ResetAcqTraces();

}  // namespace OOB
}  // namespace Corvane
