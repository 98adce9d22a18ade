// The beam selector's console commands: beamselector/... and beam/debug.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/Command.h"
#include "console/Session.h"
#include "hw/RxOnlyMode.h"
#include "mobility/AntennaClientManager.h"
#include "mobility/BeamSelector.h"
#include "mobility/MobilityCommands.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

constexpr int kMinSpan = 1000;
constexpr int kMaxHeight = 180000;
constexpr int kMaxWidth = 360000;

// The context is the pointer that RegisterBeamCommands passes along with the handlers. The cast
// checks nothing, so the handlers that use it must be registered with a BeamSelector.
BeamSelector* Selector(void* context)
{
    return static_cast<BeamSelector*>(context);
}

// Used by a command that anyone may run to read a value but that needs the administrator to change
// it, so the mask in the command table cannot decide alone.
bool IsAdmin(Console::Session* session)
{
    return Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel());
}

// The comparison is made on the long, before narrowing, so a large typed number stops at the bound
// instead of wrapping: with bounds 1000 and 180000, 5 gives 1000 and 999999 gives 180000.
int Clamp(long value, int low, int high)
{
    return value < low ? low : value > high ? high : static_cast<int>(value);
}

int ControlCommand(void*, Console::Session* session, int, char**)
{
    session->Printf("Beam commands\n");
    return 0;
}

int ParamsCommand(void* context, Console::Session* session, int argc, char** argv)
{
    Selector(context)->ParamsCommand(session, argc - 1, argv + 1);
    return 0;
}

int SwitchCommand(void* context, Console::Session* session, int argc, char** argv)
{
    if (!session->RequireCSP())
        return 0;
    // The beam number has to come first. A first argument that does not begin with a digit, a
    // negative number included, gets the usage text, so the conversion below cannot give a value
    // under 0.
    if (argc < 2 || std::strcmp(argv[1], "-f") == 0 ||
        !std::isdigit(static_cast<unsigned char>(argv[1][0]))) {
        session->Printf("Usage: %s n [-f]\n", argv[0]);
        return 0;
    }
    const long number = std::strtol(argv[1], nullptr, 10);
    const int beam = number > INT32_MAX ? INT32_MAX : static_cast<int>(number);
    BeamSelector* selector = Selector(context);
    const BeamSelector::BeamRecord* record = selector->FindRecord(beam);
    // A beam whose map_beam is 0, or that has no record at all, is switched to only when a third
    // argument is present.
    if ((record && record->map_beam != 0) || argc >= 3) {
        selector->CancelCountdownForConsole();
        // The reason text is also a key: SwitchToBeam compares it with its own constant and stops
        // a running countdown on a match. Changing the words here alone would lose that.
        selector->SwitchToBeam(beam, "Console command");
        return 0;
    }
    session->Printf("Beam not in map. Use -f to force.\n");
    session->Printf("Usage: %s n [-f]\n", argv[0]);
    return 0;
}

int ListCommand(void* context, Console::Session* session, int argc, char** argv)
{
    if (!session->RequireCSP())
        return 0;
    if (argc > 1) {
        session->Printf("Usage: %s\n", argv[0]);
        return 0;
    }
    BeamSelector* selector = Selector(context);
    session->Printf("%d is currently selected\n", selector->GetCurrentBeam());
    for (const auto& record : selector->Beams()) {
        session->Printf("%d = %s%s", record->number, record->name.c_str(),
                        record->map_beam == 0 ? "(Not in map)" : "");
        if (selector->AlternatesConfigured()) {
            // The pointers name the partner, not the record itself: a record with a primary is the
            // alternate, and a record with an alternate is the primary.
            if (record->primary)
                session->Printf("%s", "(Alternate)");
            if (record->alternate)
                session->Printf("%s", "(Primary)");
        }
        session->Printf("\n");
    }
    return 0;
}

int MapSizeCommand(void* context, Console::Session* session, int argc, char** argv)
{
    BeamSelector* selector = Selector(context);
    if (argc == 1) {
        session->Printf("height=%d,width=%d\n", selector->GetMapHeight(), selector->GetMapWidth());
        return 0;
    }
    // Changing the span of the map requests needs the administrator.
    if (argc != 3 || !IsAdmin(session)) {
        session->Printf("Usage: %s [height width]\n", argv[0]);
        return 0;
    }
    // Only the stored span changes; no request goes out here. The new values are used by the next
    // map request and last until Reload sets both from the mapsize option.
    selector->SetMapSpan(Clamp(std::strtol(argv[1], nullptr, 10), kMinSpan, kMaxHeight),
                         Clamp(std::strtol(argv[2], nullptr, 10), kMinSpan, kMaxWidth));
    return 0;
}

int NewMapCommand(void* context, Console::Session* session, int, char**)
{
    // The event puts a waiting selector back to idle, and the request itself leaves with the next
    // valid GPS fix. In the idle state the event changes nothing, since that fix would request a
    // map anyway.
    Selector(context)->HandleEvent(BeamSelector::kForceMap);
    session->Printf("Initiating Map request\n");
    return 0;
}

int LockCommand(void* context, Console::Session*, int, char**)
{
    Selector(context)->SetLock();
    return 0;
}

int TxPowerOffsetCommand(void* context, Console::Session* session, int argc, char** argv)
{
    PrintLevel(0, "argc : %d\n", argc);
    if (argc < 2) {
        session->Printf("Usage : [commisioned power]\n");
        return 0;
    }
    int map_gain = 0, mid_gain = 0;
    float antenna_gain = 0.0f, antenna_mid_gain = 0.0f;
    // This fails without a valid position or a map, when the position lies in no cell, or when the
    // cell has no entry for the current beam.
    if (!Selector(context)->GetMapGain(map_gain, mid_gain, antenna_gain, antenna_mid_gain)) {
        session->Printf("Error reading map \n");
        return 0;
    }
    const double commissioned = std::strtod(argv[1], nullptr);
    // The integer division drops the last two digits before the scaling by ten: a map gain of 1234
    // becomes 12 and adds 1.2 to the commissioned power.
    session->Printf("Tx power offset : %f \n",
                    commissioned + (map_gain / 100) / 10.0 + antenna_gain);
    return 0;
}

int TxPowerGainCommand(void* context, Console::Session* session, int, char**)
{
    int map_gain = 0, mid_gain = 0;
    float antenna_gain = 0.0f, antenna_mid_gain = 0.0f;
    if (!Selector(context)->GetMapGain(map_gain, mid_gain, antenna_gain, antenna_mid_gain)) {
        session->Printf("Error reading map \n");
        return 0;
    }
    session->Printf("Map Gain for this location : %f \n", (map_gain / 100) / 10.0);
    session->Printf("Elevation gain for this location : %f \n", antenna_gain);
    return 0;
}

int RxOnlyCommand(void* context, Console::Session* session, int, char**)
{
    if (!Selector(context)->IsRxOnlyEnabled()) {
        session->Printf("\n Rx Only mode not enabled\n");
        return 0;
    }
    RxOnlyMode& mode = RxOnlyMode::Instance();
    mode.Force(!mode.IsOn());
    // The manager gets the state read back from the mode after the toggle, so the two agree even
    // if the mode did not take the requested value.
    Mobility::GetAntennaClientManager().SetRxOnly(mode.IsOn());
    return 0;
}

// Registered for any level, so the checks are made here: without the administrator level a typed
// value is ignored and the present one is printed.
int DebugCommand(void*, Console::Session* session, int argc, char** argv)
{
    if (!session->RequireCSP())
        return 0;
    if (argc < 2) {
        session->Printf("bmswch_global_debug_level = %d\n", bmswch_global_debug_level);
        return 0;
    }
    // Setting the level changes the program's log: admin only.
    if (!Console::CheckAccess(Console::kMaskAdmin, session->GetUserLevel())) {
        session->Printf("bmswch_global_debug_level = %d\n", bmswch_global_debug_level);
        return 0;
    }
    int level = 0;
    // The %i conversion takes the base from the prefix: "16" and "0x10" both set 16, while "010"
    // sets 8. Text that is not a number leaves the level as it was.
    if (std::sscanf(argv[1], "%i", &level) == 1)
        bmswch_global_debug_level = level;
    return 0;
}

// One row of the command table. RegisterBeamCommands passes its fields on unchanged, so a new
// command needs just a handler and a row.
struct BeamCommand {
    uint32_t mask;
    const char* path;
    const char* help;
    Console::Handler handler;
};

// Switching, locking, receive-only and a new map request change the operating state:
// administrators only.
const BeamCommand kCommands[] = {
    {Console::kMaskAnyLevel, "beamselector/control", "Beam selector control command",
     ControlCommand},
    {Console::kMaskAnyLevel, "beamselector/params", "stats | params | debug", ParamsCommand},
    {Console::kMaskAdmin, "beamselector/switch", "switch to new beam", SwitchCommand},
    {Console::kMaskAnyLevel, "beamselector/list", "list known beams", ListCommand},
    {Console::kMaskAnyLevel, "beamselector/mapsize", "print or change the map size request params",
     MapSizeCommand},
    {Console::kMaskAdmin, "beamselector/newmap", "force a request for a new map", NewMapCommand},
    {Console::kMaskAdmin, "beamselector/lock", "suppress the timer and stay on this beam",
     LockCommand},
    {Console::kMaskAnyLevel, "beamselector/txpower/offset", "difference with commissioned power",
     TxPowerOffsetCommand},
    {Console::kMaskAnyLevel, "beamselector/txpower/gain", "value form map", TxPowerGainCommand},
    {Console::kMaskAdmin, "beamselector/rxonly", "toggles receive only mode", RxOnlyCommand},
    {Console::kMaskAnyLevel, "beam/debug", "sets debug level for beam switch module", DebugCommand},
};

}  // namespace

// The selector's address is handed over as a plain pointer, so the selector has to outlive the
// registered commands.
void RegisterBeamCommands(BeamSelector* selector)
{
    for (const BeamCommand& command : kCommands)
        AddMobilityCommand(command.mask, command.handler, selector, command.path, command.help);
}

void BeamSelector::ParamsCommand(Console::Session* session, int argc, char** argv)
{
    MobilityParamsCommand(session, argc, argv, m_stats, m_params, m_trace, "BeamSelector");
}

}  // namespace Corvane
