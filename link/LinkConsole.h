// The "ll" console command of a Link::Layer: statistics, parameters, the trace set, a
// bounce of the session and the HDLC address.
//
//   ll stats [show [key] | set key value | reset]    the refreshed statistics
//   ll params [...]                                  the parameters, the same words
//   ll debug on | off | N                            the session joins the trace set at
//                                                    level 3 or N, or leaves it
//   ll bounce                                        DISC, then Closing
//   ll hdlc [set V]                                  show or change the HDLC address (V in C
//                                                    notation, low 16 bits kept)
//
// Changing the address, bouncing, and setting or resetting parameters change the unit's
// operating state or configuration and are for admin sessions only; to other levels those
// words answer like unknown ones, with the usage text.
#pragma once

namespace Corvane {

namespace Console {
class Command;
class Session;
}  // namespace Console

namespace Link {
class Layer;

// The handler (context: the layer).
int LinkConsoleCommand(void* context, Console::Session* session, int argc, char** argv);
// Registers "ll" for the layer: mask 0xEFFFFFFE, help "Link Layer control".
Console::Command* RegisterLinkConsole(Layer* layer);

}  // namespace Link
}  // namespace Corvane
