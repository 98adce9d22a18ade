// The "x509" console command ("Manage X509 Certificates and RSA keys", mask 0xeffffffe):
// the CA handler's listings, the clearing of its trust stores, a manual key regeneration and
// certificate signing requests. After the session's CSP check, the words that change the
// unit - "clear", "key_gen" and "csr save" (which writes a file) - need the admin level; a
// lower session gets the general usage text. The rest is CaHandler::ConsoleCommand.
#pragma once

namespace Corvane {

class CaHandler;

namespace Console {
class Command;
class Session;
}  // namespace Console

constexpr unsigned kX509CommandMask = 0xeffffffeu;

// The command's handler; context is the CaHandler.
int X509ConsoleCommand(void* context, Console::Session* session, int argc, char** argv);
// Registers "x509" for the handler unless the tree holds it; the command either way.
Console::Command* RegisterX509Command(CaHandler* handler);

}  // namespace Corvane
