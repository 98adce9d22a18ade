// The console commands of the satellite-path layers, registered by the stack manager that
// builds them:
//
//   powermgmt params|stats|status|mode|enable|disable   the power management layer
//   udp_compress / l2tp_compress params|stats|reset|debug   the payload compressors
//   pm params|stats                                      the pad multiplexer (debug builds)
//   satmac stats|mux                                     the satellite-MAC multiplexer (debug)
//
// Every named level may run the first two; the words that change the unit's state or its
// counters ("enable", "disable", "mode set", "reset", "set" or "reset" after stats or
// params) need the admin level and answer with the usage text below it. "pm" and "satmac"
// are for administrators only.
#pragma once

namespace Corvane {

class PayloadCompression;
class PowerMgmt;

namespace Console {
class Command;
}

namespace MUX {
namespace PM {
class Down;
}
namespace SATMAC {
class Up;
}
}  // namespace MUX

// The "pm" and "satmac" registrations return their command, for the owner to withdraw.
// With a null layer the command answers "Invalid power management\r\n".
Console::Command* RegisterPowerMgmtConsole(PowerMgmt* layer);
// name "udp_compress" (help "UDP Payload compress") or "l2tp_compress" ("L2TP Payload
// compress").
Console::Command* RegisterCompressionConsole(PayloadCompression* layer, const char* name,
                                             const char* help);
Console::Command* RegisterPadConsole(MUX::PM::Down* layer);
Console::Command* RegisterSatmacConsole(MUX::SATMAC::Up* layer);

}  // namespace Corvane
