// Console input: the command-line splitter on the raw bytes, then the same bytes typed into
// a shell session (escape sequences, the line editor, history, completion, "| grep" filters
// and interactive dialogues) whose transport discards its output. The first byte picks the
// session's level and time-stamp mode.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/Command.h"
#include "console/Prompt.h"
#include "console/Session.h"
#include "console/Shell.h"

using namespace Corvane;
using namespace Corvane::Console;

namespace {

class NullSession : public Session {
public:
    NullSession() : Session(nullptr) {}
    ~NullSession() override { ClearValues(); }
    // Reports the whole length as written although nothing is kept, so a caller that checks the
    // result sees no short write.
    int write(const char*, int len) override { return len; }
};

int Echo(void*, Session* session, int argc, char** argv)
{
    for (int i = 0; i < argc; ++i)
        session->Printf("%s\n", argv[i]);
    return argc;
}

// Returns 0 when the second word is "done" and 1 otherwise: argv {"x", "done"} gives 0, while
// {"done"} alone has argc 1 and gives 1.
int DialogueStep(void*, Session* session, int argc, char** argv)
{
    session->Printf("step %d\n", argc);
    return !(argc > 1 && strcmp(argv[1], "done") == 0);
}

int Dialogue(void*, Session* session, int, char**)
{
    session->PushInteractive(DialogueStep, nullptr);
    return 0;
}

int Debug(void*, Session* session, int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "on") == 0)
        session->StartDebugMode();
    else
        session->StopDebugMode();
    return 0;
}

void RegisterCommands()
{
    AddCommand(kMaskAnyLevel, Echo, nullptr, "echo", "Echo words", false);
    AddCommand(kMaskAnyLevel, Echo, nullptr, "version", "Build information", false);
    AddCommand(kMaskAdmin, Echo, nullptr, "tlev", "Trace control", false);
    AddCommand(kMaskAnyLevel, Echo, nullptr, "rx/freq", "Frequency", false);
    AddCommand(kMaskAdmin, Echo, nullptr, "rx/cal", "Calibration", false);
    AddCommand(kMaskAdmin, Echo, nullptr, "mem", "Resource information", true);
    AddCommand(kMaskAnyLevel, Dialogue, nullptr, "dialogue", "Interactive", false);
    AddCommand(kMaskAdmin, Debug, nullptr, "debug", "Debug mode", false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The flag outlives the call, so the command words are added once per process and not again
    // for each input.
    static bool registered = false;
    if (!registered) {
        RegisterCommands();
        registered = true;
    }
    if (size == 0)
        return 0;

    // The splitter gets a writable copy, since the fuzzer's bytes are const. With the added
    // terminator the copy holds size + 1 characters.
    std::vector<char> line(data, data + size);
    line.push_back('\0');
    char* argv[kMaxArgs + 1];
    int argc = SplitLine(line.data(), argv);
    // Even a line without words must give a count of at least 1.
    if (argc < 1 || argc > kMaxArgs)
        __builtin_trap();
    // Later arguments must point into the copied line. Its terminator counts as inside, so an
    // empty last word may point there.
    for (int i = 1; i < argc; ++i)
        if (argv[i] < line.data() || argv[i] >= line.data() + line.size())
            __builtin_trap();

    NullSession session;
    Shell shell(&session);
    // Bit 0 wins over bit 1, and bits 2 and 3 give the time-stamp mode: 0x07 means admin level and
    // mode 1.
    session.SetUserLevel((data[0] & 1) ? kLevelAdmin : ((data[0] & 2) ? kLevelUser : kLevelNone));
    session.SetTimestampMode((data[0] >> 2) & 3);
    session.SetState(&shell);
    session.Input(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));

    // Dialogues still open end with the session.
    for (;;) {
        // The state is read again on each pass because popping a dialogue changes it. A dialogue
        // is popped when it is the current state or the one next to it; anything else ends the
        // loop, which could otherwise spin forever.
        State* state = session.GetState();
        if (!state || state == &shell || state == &shell.GetPrompt())
            break;
        if (dynamic_cast<InteractiveState*>(state))
            session.PopInteractive(state);
        else if (dynamic_cast<InteractiveState*>(state->GetNext()))
            session.PopInteractive(state->GetNext());
        else
            break;
    }
    // The shell is destroyed before the session, being declared after it, so the session must let
    // go of it here.
    session.SetState(nullptr);
    return 0;
}
