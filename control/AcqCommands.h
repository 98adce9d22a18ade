// The acquisition trace commands of the remote stacks: "acq" (TDMA remote) switches the
// acquisition-burst trace and, with the word hold_acq_burst, the burst-hold trace; "fake_acq"
// (every remote, behind the CSP gate) switches the fake-acquisition trace. Each takes on, off
// or toggle and answers with the switch's new value; any other word (or none) prints the
// usage text and changes nothing. The switches are the process-wide ones of oob/AcqTrace.h,
// which the out-of-band layers read. Console handlers: the context is not used.
//
// "scpc_ucp" (SCPC remote; context: the SCPC return layer) switches that layer's UCP trace
// (on, off, toggle: toggle answers nothing), enables or disables its UCP frequency
// correction, and with phaseinc prints the first LFO applied to the tuner and the
// cumulative frequency correction that the transmit control reports.
#pragma once

namespace Corvane {

namespace Console {
class Session;
}

int AcqCommand(void* context, Console::Session* session, int argc, char** argv);
int FakeAcqCommand(void* context, Console::Session* session, int argc, char** argv);
int ScpcUcpCommand(void* context, Console::Session* session, int argc, char** argv);

}  // namespace Corvane
