// sorvik: the program's entry. It prepares the process (OpenSSL, signal handlers, the
// password verifier, the message bindings), reads the command line and runs the program
// (control/Program.h), whose exit status it returns: 0 after --version, after the usage
// text and after a normal shutdown; 1 in every other case.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>
#include <unistd.h>

#include "control/ErrorState.h"
#include "control/Program.h"
#include "control/ProgramPieces.h"
#include "control/Startup.h"
#include "crypto/core/FipsMode.h"
#include "crypto/core/PasswordHash.h"
#include "messages/external/CertifiedMessage.h"
#include "messages/compress/CompressedMessages.h"
#include "mgmt/InstalledPackages.h"
#include "runtime/EventLoop.h"
#include "runtime/Print.h"

using namespace Corvane;

namespace {

// SIGTERM and SIGINT: "receive signal %d\n" on standard output; the first stops the event
// loop at the end of its pass, the second aborts. Only async-signal-safe calls.
void OnStopSignal(int signal)
{
    char text[32] = "receive signal ";
    size_t n = strlen(text);
    char digits[12];
    int d = 0;
    unsigned value = static_cast<unsigned>(signal);
    do {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value && d < 11);
    while (d > 0)
        text[n++] = digits[--d];
    text[n++] = '\n';
    ssize_t ignored = write(STDOUT_FILENO, text, n);
    (void)ignored;
    if (StopSignalled())
        abort();
    SetStopSignalled();
    MainEventLoop()->m_stop = 1;
}

// A write to a closed socket then fails with EPIPE instead of ending the process; a handler
// rather than SIG_IGN, so that programs the console starts get the default back.
void OnBrokenPipe(int) {}

void InstallSignalHandlers()
{
    MainEventLoop();  // made before any signal can reach it
    struct sigaction action;
    memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    // The two stop signals never interrupt each other's handler, so the second one always
    // finds the first recorded.
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGINT);
    action.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnBrokenPipe;
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    Print("Starting Sorvik...\n");
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                            OPENSSL_INIT_ADD_ALL_DIGESTS,
                        nullptr);
    InstallSignalHandlers();
    InstallPasswordVerifier();
    BindCompressedMessages();
    BindCertifiedMessages();
    BindInstalledPackageMessages();
    InstallProgramPieces();

    CommandLine line;
    switch (ReadCommandLine(argc, argv, line)) {
    case CommandLineAction::Version:
        PrintVersion();
        return 0;
    case CommandLineAction::Usage:
        Print("%s\n", kUsageText);
        return 0;
    case CommandLineAction::Start:
        break;
    }
    if (!line.options_path[0])
        strncpy(line.options_path, kDefaultOptionsPath, sizeof line.options_path - 1);
    SetForeground(line.foreground);
    Program program(line);
    return program.Run();
}
