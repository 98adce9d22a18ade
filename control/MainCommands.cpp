/*
 * Implements the handlers for "random", "DSC" and "fips" and enters them, with handlers defined
 * elsewhere, in the console's command list. A handler reports by printing to the session and
 * returns 0 even when it fails, so the printed text is the only sign of trouble. "fips off" works
 * on the options file on disk and not on the options the process is running with.
 */
#include "control/MainCommands.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <openssl/rand.h>
#include <unistd.h>

#include "config/FileOptions.h"
#include "console/BuiltinCommands.h"
#include "console/Session.h"
#include "crypto/core/FipsMode.h"
#include "mgmt/ReportConsole.h"
#include "runtime/SystemRoot.h"

namespace Corvane {

namespace {

const char kOptionsFile[] = "/etc/corvane/sorvik/sorvik.opt";
const char kDebugSleepUsage[] = "usage:\n\tDSC sleep <seconds>\n\tDSC poll <second>\n";
const char kFipsUsage[] = "usage:\n\t fips show|off\n";
constexpr long kMinSleep = 1;
constexpr long kMaxSleep = 500;

// The monotonic clock does not jump when the wall clock is set, so PollFor waits the right time. 5
// s and 250000000 ns give 5.25.
double MonotonicSeconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Waits by reading the clock, without giving up the processor.
void PollFor(long seconds)
{
    double end = MonotonicSeconds() + static_cast<double>(seconds);
    while (MonotonicSeconds() < end) {
    }
}

// sleep returns the seconds not slept when a signal handler interrupts it, and the loop sleeps
// those: 10 asked, interrupted after 4, leaves 6. The caller's range of 1 to 500 keeps the cast to
// unsigned lossless.
void SleepFor(long seconds)
{
    unsigned left = static_cast<unsigned>(seconds);
    while (left > 0)
        left = sleep(left);
}

// The CSP check comes before the file is touched. The file is loaded afresh into a local object,
// so what is written back is the file's content with one value changed, without the beam groups
// that Program merges into its own options.
void DisableFips(Console::Session* session)
{
    if (!session->RequireCSP())
        return;
    std::string path = SystemPath(kOptionsFile);
    FileOptions options;
    // A file that cannot be read is not rewritten: that would leave only the FIPS group.
    if (!options.Load(path.c_str(), true)) {
        const char* error = options.GetError();
        session->Printf("FIPS not disabled: failed to load %s: %s\n", kOptionsFile,
                        error ? error : "unknown error");
        return;
    }
    options.SetBool("FIPS", "on", false);
    if (!options.Write(path.c_str())) {
        const char* error = options.GetError();
        session->Printf("FIPS not disabled: failed to save %s: %s\n", kOptionsFile,
                        error ? error : "unknown error");
        return;
    }
    session->Printf(
        "FIPS disabled, please type \"reset board\" to reboot and disable FIPS mode.\n");
}

}  // namespace

namespace Console {

const char kRandomHelp[] = "Test Random Number Generator";
const char kDebugSleepHelp[] = "DEBUG_SLEEP_COMMAND: TODO:remove this";
const char kFipsHelp[] = "enable/disable fips mode";

int RandomCommand(void*, Session* session, int, char**)
{
    unsigned char bytes[256];
    // RAND_bytes reports success only as 1; failure can be 0 or -1, so a plain test for nonzero
    // would accept -1 and print bytes that were not filled.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        session->Printf("Corvane_RAND failure\n");
        return 0;
    }
    session->Printf("%d %d %d %d\n", bytes[0], bytes[1], bytes[2], bytes[3]);
    return 0;
}

int DebugSleepCommand(void*, Session* session, int argc, char** argv)
{
    if (argc < 3) {
        session->Printf("%s", kDebugSleepUsage);
        return 0;
    }
    // Text without digits reads as 0 and a huge number is clamped to the largest long, so the
    // range test refuses both, while "5x" passes as 5. The range is tested before the word, so
    // "DSC foo 0" gets the range message and "DSC foo 5" the usage.
    long seconds = strtol(argv[2], nullptr, 10);
    if (seconds < kMinSleep || seconds > kMaxSleep) {
        session->Printf("time in seconds must be between 1 and 500\n");
        return 0;
    }
    if (strcmp(argv[1], "sleep") == 0)
        SleepFor(seconds);
    else if (strcmp(argv[1], "poll") == 0)
        PollFor(seconds);
    else
        session->Printf("%s", kDebugSleepUsage);
    return 0;
}

int FipsCommand(void*, Session* session, int argc, char** argv)
{
    if (argc >= 2 && strcmp(argv[1], "off") == 0)
        DisableFips(session);
    else if (argc >= 2 && strcmp(argv[1], "show") == 0)
        session->Printf("FIPS mode is %s\n", IsFipsMode() ? "on" : "off");
    else
        session->Printf("%s", kFipsUsage);
    return 0;
}

}  // namespace Console

void RegisterRandomCommand()
{
    Console::AddCommand(Console::kRandomMask, Console::RandomCommand, nullptr, "random",
                        Console::kRandomHelp, false);
}

Console::Command* RegisterMainCommands(FileOptions* file_options, MultiSendMessage* tray_sender)
{
    using namespace Console;
    // The file options are the program's, which lives as long as the process; the others
    // have no context.
    AddCommand(kSerialNumberMask, SerialNumberCommand, nullptr, "sn", kSerialNumberHelp, false);
    AddCommand(kDelayMask, DelayCommand, nullptr, "delay", kDelayHelp, true);
    AddCommand(kLanInfoMask, LanInfoCommand, file_options, "laninfo", kLanInfoHelp, false);
    Command* systray = RegisterSystrayCommand(tray_sender);
    AddCommand(kDebugSleepMask, DebugSleepCommand, nullptr, "DSC", kDebugSleepHelp, true);
    AddCommand(kFipsMask, FipsCommand, nullptr, "fips", kFipsHelp, false);
    return systray;
}

void RegisterCspCommand()
{
    Console::AddCommand(Console::kCspMask, Console::CspCommand, nullptr, "csp", Console::kCspHelp,
                        false);
}

}  // namespace Corvane
