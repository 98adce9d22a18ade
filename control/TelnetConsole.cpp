#include "control/TelnetConsole.h"

#include <cstdint>
#include <new>

#include "config/Options.h"
#include "console/ConsoleServer.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

constexpr int kDefaultListenPort = 23;

TelnetConsoleServer* s_server = nullptr;

}  // namespace

bool InitTelnetConsole(Options* options, const char* where)
{
    if (s_server)
        return true;
    int port = kDefaultListenPort;
    GetOptionInt(options ? options->GetGroup("CONSOLE") : nullptr, "listen_port", &port,
                 kDefaultListenPort);
    const Group* console = options ? options->GetGroup("CONSOLE") : nullptr;
    int max_waiting = ConsoleServer::kDefaultMaxWaiting;
    GetOptionInt(console, "max_login_sessions", &max_waiting, ConsoleServer::kDefaultMaxWaiting);
    long login_timeout_s = ConsoleServer::kDefaultLoginTimeoutMs / 1000;
    GetOptionLong(console, "login_timeout", &login_timeout_s, login_timeout_s);
    s_server = new (std::nothrow) TelnetConsoleServer();
    if (s_server)
        s_server->SetLoginLimits(max_waiting, login_timeout_s * 1000);
    if (!s_server || port < 0 || port > 65535 || !s_server->Init(static_cast<uint16_t>(port))) {
        Print("Fail to initialize console server in %s\n", where ? where : "");
        DeleteTelnetConsoleServer();
        return false;
    }
    return true;
}

TelnetConsoleServer* GetTelnetConsoleServer()
{
    return s_server;
}

void DeleteTelnetConsoleServer()
{
    TelnetConsoleServer* server = s_server;
    s_server = nullptr;
    delete server;
}

}  // namespace Corvane
