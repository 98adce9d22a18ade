// The console command "pasoc" of the LAN packet driver.
#pragma once

namespace Corvane {

class PacketDriver;

// Registers "pasoc" (administrators, help "command for the packet socket layer"), which
// passes the words after it to the driver's ConsoleCommand.
void RegisterPasocConsole(PacketDriver* driver);

}  // namespace Corvane
