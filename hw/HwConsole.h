// The console seam of hw/: the console (console/) sits above hw/ (it needs OpenSSL), so
// hw/ registers its commands ("dumpreg", "evtmgr") through this hook, which the hw console
// library fills at start-up (hw/console/HwCommands.h, InstallHwConsole). The command bodies
// live here and print to a Writable, so they run, and are tested, in every build. Without
// a registrar a registration does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Corvane {

class Writable;

using HwCommandBody = void (*)(void* context, Writable& out, int argc, char** argv);
using HwCommandRegistrar = void (*)(const char* name, const char* help, uint32_t mask,
                                    bool debug_only, HwCommandBody body, void* context);

// Installs the registrar (null removes it) and returns the previous one.
HwCommandRegistrar SetHwCommandRegistrar(HwCommandRegistrar registrar);
// True when a registrar took the command.
bool RegisterHwCommand(const char* name, const char* help, uint32_t mask, bool debug_only,
                       HwCommandBody body, void* context);

// What a command body may ask of the console session it runs in. The bridge makes the
// session current while a bridged body runs (SetCurrentHwSession); outside one there is
// none, and bodies then act as for the lowest level.
class HwSession {
public:
    virtual ~HwSession() = default;
    // The session's named integer, created as 0 on first use.
    virtual int& GetValue(const char* name) = 0;
    // The session's user level (its bit is the one the command masks test).
    virtual uint32_t GetUserLevel() const = 0;
    virtual bool IsDebugMode() const = 0;
};

// The session of the command running now (null outside one).
HwSession* CurrentHwSession();
// Makes a session current (null clears it) and returns the previous one.
HwSession* SetCurrentHwSession(HwSession* session);
// The administrator's level bit.
constexpr uint32_t kHwAdminLevel = 4;
// True when a current session has the administrator's level bit.
bool CurrentHwSessionIsAdmin();
// True when a current session is in debug mode.
bool CurrentHwSessionIsDebug();

// Takes a command registered with that name and context out of the tree again (for commands
// of an object that may go before the process ends); without a withdrawer nothing happens.
using HwCommandWithdrawer = void (*)(const char* name, void* context);
HwCommandWithdrawer SetHwCommandWithdrawer(HwCommandWithdrawer withdrawer);
void WithdrawHwCommand(const char* name, void* context);

// The hw commands registered on behalf of one owner whose bodies reach into it (through
// their context): all are withdrawn, the last registered first, when the list is emptied or
// destroyed, so that none outlives what it calls into. Commands with no context, or whose
// context lives as long as the process, need none.
class HwCommandList {
public:
    HwCommandList() = default;
    ~HwCommandList() { WithdrawAll(); }
    HwCommandList(const HwCommandList&) = delete;
    HwCommandList& operator=(const HwCommandList&) = delete;

    // RegisterHwCommand, and the command kept when a registrar took it.
    bool Add(const char* name, const char* help, uint32_t mask, bool debug_only, HwCommandBody body,
             void* context);
    void WithdrawAll();
    size_t Size() const { return m_commands.size(); }

private:
    std::vector<std::pair<std::string, void*>> m_commands;
};

// The mask of hw/'s debugging commands: every named level, not in the FIPS error state.
constexpr uint32_t kHwDebugCommandMask = 0xeffffffeu;

}  // namespace Corvane
