// Puts hw's console commands ("dumpreg", "evtmgr") into the console's command tree: main
// calls InstallHwConsole once, before the board control programs its devices. The command
// bodies are hw's (hw/HwConsole.h); this library only bridges them to Console::Command.
#pragma once

namespace Corvane {

void InstallHwConsole();

}  // namespace Corvane
