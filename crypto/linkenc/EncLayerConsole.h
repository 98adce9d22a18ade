// The "enc" console command of the link encryption layer: statistics, parameters (the
// static key is never shown), the key rings' slot states (never their keys) and trace
// output. The stack manager registers it with its layer as context.
#pragma once

namespace Corvane {

class EncLayer;
namespace Console {
class Session;
}

// "enc" (argv[0]) and its words; always 0.
int EncLayerCommand(void* context, Console::Session* session, int argc, char** argv);
void EncLayerCommand(EncLayer& layer, Console::Session* session, int argc, char** argv);

}  // namespace Corvane
