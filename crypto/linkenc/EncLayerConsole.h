// The "enc" console command of the link encryption layer: statistics, parameters (the
// static key is never shown), the key rings' slot states (never their keys) and trace
// output. The stack manager registers it with its layer as context.
#pragma once

namespace Corvane {

class EncLayer;
namespace Console {
class Session;
}

class MemberSet;

// The "debug [level|on|off]" words of "enc" and "encs" (argv[0] the command, argv[1]
// "debug"): "off" in any case removes the session from the trace set, "on" or no word adds
// it at level 3, a number at that level; more than three words print the usage text.
void EncDebugCommand(MemberSet& trace, Console::Session* session, int argc, char** argv,
                     const char* usage);

// "enc" (argv[0]) and its words; always 0.
int EncLayerCommand(void* context, Console::Session* session, int argc, char** argv);
void EncLayerCommand(EncLayer& layer, Console::Session* session, int argc, char** argv);

}  // namespace Corvane
