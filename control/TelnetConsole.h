// The program's one telnet console server. InitTelnetConsole starts it on [CONSOLE]
// listen_port (default 23) at start-up and in the error state; the server lives until the
// program's final clean-up deletes it.
#pragma once

namespace Corvane {

class Options;
class TelnetConsoleServer;

// Succeeds at once when the server exists. Otherwise creates it and starts it on the
// options' port; on failure prints "Fail to initialize console server in %s\n" with where,
// deletes the server and fails.
bool InitTelnetConsole(Options* options, const char* where);

// The server, or null.
TelnetConsoleServer* GetTelnetConsoleServer();

// Deletes the server (closing every session) when there is one.
void DeleteTelnetConsoleServer();

}  // namespace Corvane
