// "acq", "fake_acq" and "scpc_ucp": on, off and toggle of the acquisition trace switches,
// and the SCPC return layer's UCP correction.
#include "control/AcqCommands.h"

#include <cstring>

#include "console/Command.h"
#include "console/Session.h"
#include "hw/ExtIntf.h"
#include "hw/MdmCtrl.h"
#include "oob/AcqTrace.h"
#include "oob/layer/ScpcRtnRemote.h"

namespace Corvane {

namespace {

const char* OnOff(bool on)
{
    return on ? "ON" : "OFF";
}

// Applies on, off or toggle to the switch; false for any other word.
bool Switch(OOB::AcqTrace trace, const char* word)
{
    if (strcmp(word, "toggle") == 0)
        OOB::ToggleAcqTrace(trace);
    else if (strcmp(word, "on") == 0)
        OOB::SetAcqTrace(trace, true);
    else if (strcmp(word, "off") == 0)
        OOB::SetAcqTrace(trace, false);
    else
        return false;
    return true;
}

// A missing or null first word becomes "help", which no handler below treats as an action, so a
// bare command changes nothing and ends in the usage text.
const char* Word(int argc, char** argv)
{
    return argc >= 2 && argv[1] ? argv[1] : "help";
}

// The trace switches and the correction are the administrator's to change.
bool RefusedBelowAdmin(Console::Session* session, const char* word)
{
    static const char* const kChanges[] = {"on", "off", "toggle", "enable", "disable"};
    // Passing the administrator check returns false at once, so the word list matters only for
    // lower levels.
    if (Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel()))
        return false;
    // Only words that change something are refused. "help" and "phaseinc" get through, so a lower
    // level can still read the usage text and the frequency values.
    for (const char* change : kChanges) {
        if (strcmp(word, change) == 0) {
            // The refusal is printed here, so a caller that gets true returns without adding
            // output.
            session->Printf("%s", Console::kWriteRefusal);
            return true;
        }
    }
    return false;
}

}  // namespace

int AcqCommand(void*, Console::Session* session, int argc, char** argv)
{
    // Any other third word is ignored: "acq on foo" acts on the plain ACQ trace, "acq on
    // hold_acq_burst" on the burst-hold trace.
    const bool hold = argc >= 3 && argv[2] && strcmp(argv[2], "hold_acq_burst") == 0;
    const OOB::AcqTrace trace = hold ? OOB::kTraceHoldAcqBurst : OOB::kTraceAcq;
    // This must come before Switch, which changes the trace as soon as the word matches.
    if (RefusedBelowAdmin(session, Word(argc, argv)))
        return 0;
    if (!Switch(trace, Word(argc, argv))) {
        session->Printf("Usage: %s {on|off|toggle} {hold_acq_burst}\n", argv[0]);
        return 0;
    }
    // The value is read back after the change, so toggle reports the state it produced.
    if (hold)
        session->Printf("Print Hold ACQ Burst is: %s\r\n", OnOff(OOB::IsAcqTraceOn(trace)));
    else
        session->Printf("Print ACQ is: %s\r\n", OnOff(OOB::IsAcqTraceOn(trace)));
    return 0;
}

int FakeAcqCommand(void*, Console::Session* session, int argc, char** argv)
{
    // The gate comes first and covers the usage text too, unlike in AcqCommand.
    if (!session->RequireCSP())
        return 0;
    if (!Switch(OOB::kTraceFakeAcq, Word(argc, argv))) {
        session->Printf("Usage: %s {on|off|toggle}\n", argv[0]);
        return 0;
    }
    session->Printf("Print ACQ is: %s\r\n", OnOff(OOB::IsAcqTraceOn(OOB::kTraceFakeAcq)));
    return 0;
}

int ScpcUcpCommand(void* context, Console::Session* session, int argc, char** argv)
{
    auto* layer = static_cast<OOB::ScpcRtnRemote*>(context);
    const char* word = Word(argc, argv);
    if (RefusedBelowAdmin(session, word))
        return 0;
    if (strcmp(word, "toggle") == 0) {
        OOB::ToggleAcqTrace(OOB::kTraceScpcUcp);
    } else if (strcmp(word, "on") == 0 || strcmp(word, "off") == 0) {
        // The result can be ignored because the word is already known to be on or off.
        Switch(OOB::kTraceScpcUcp, word);
        session->Printf("Print UCP is: %s\r\n", OnOff(OOB::IsAcqTraceOn(OOB::kTraceScpcUcp)));
    } else if (layer && strcmp(word, "enable") == 0) {
        // Enable and disable need the layer; with a null context both words fall through to the
        // usage text.
        layer->SetUcpEnabled(true);
        session->Printf("UCP Correction is enabled on remote\r\n");
    } else if (layer && strcmp(word, "disable") == 0) {
        layer->SetUcpEnabled(false);
        session->Printf("UCP Correction is disabled on remote\r\n");
    } else if (strcmp(word, "phaseinc") == 0) {
        // Without a modem control or its ExtIntf both values print as zero, so a zero does not
        // prove that no correction is applied.
        MdmCtrl* modem = MdmCtrl::Instance();
        ExtIntf* ext = modem ? modem->GetExtIntf() : nullptr;
        const long first_lfo = ext ? ext->GetScpcRefLO() : 0;
        const double cumulative = ext ? ext->ScpcSetPhaseInc() : 0.0;
        session->Printf("First LFO applied to the tuner          : %ld Hz\n", first_lfo);
        session->Printf("Cumulative FO correction (LFO_FO+UCP_FO): %lf Hz\n", cumulative);
    } else {
        session->Printf("Usage: %s {on|off|toggle|enable|disable|phaseinc}\n", argv[0]);
    }
    return 0;
}

}  // namespace Corvane
