// The console command tree. Every console command of the program is a Console::Command
// node of one process-wide tree: components register their commands under '/'-separated
// paths ("rx/freq" is typed as the two words rx and freq), each with an access mask, a
// handler, a context pointer, a help text and a debug-only flag. A session hands each line
// to the root together with its user level; the tree splits the line into words, walks down
// by exact name (strcmp), checks the access mask against the level at every step and calls
// the handler of the node where the walk stops. A command that a level may not use looks
// exactly like one that does not exist.
//
// User levels are single bits: 2 "user", 4 "admin", 8 "crypto", 0x80000000 "diagnostic";
// level 1 (no name) is a session before login. Bit 0x10000000 of a mask is no level: it
// marks a command usable while the cryptographic module is in its FIPS error state.
//
// The tree belongs to the event-loop thread and has no lock. Registered commands live until
// the process ends, unless their owner withdraws them (WithdrawCommand, CommandList); only
// ClearCommands takes the whole top level out of the tree.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/Dlist.h"
#include "runtime/String.h"

namespace Corvane {
namespace Console {

class Session;

// A command handler: (context given at registration, the calling session, argc, argv).
// argv[0] is the command's own name as typed (the empty text at the root), argv[1] to
// argv[argc-1] its arguments. The result goes back to the caller of Command::Run.
typedef int (*Handler)(void* context, Session* session, int argc, char** argv);

// User levels and the masks that registrations use.
enum : uint32_t {
    kLevelNone = 1,  // before login; also the level of an unknown name
    kLevelUser = 2,
    kLevelAdmin = 4,
    kLevelCrypto = 8,
    kLevelDiagnostic = 0x80000000u,
    kFipsErrorStateBit = 0x10000000u,   // usable in the FIPS error state
    kMaskAnyLevel = 0xeffffffeu,        // every named level, not in the FIPS error state
    kMaskAnyLevelAlways = 0xfffffffeu,  // every named level, also in the FIPS error state
    kMaskAdmin = 4,
    kMaskAdminAlways = 0x10000004u,
};

// A line splits into at most this many argv entries (argv[0] and 31 words).
constexpr int kMaxArgs = 32;
// Registration paths are cut to this many characters.
constexpr int kMaxPathLength = 127;
// The help prefix of debug-only commands.
extern const char kDebugHelpPrefix[];  // "-- DEBUG MODE ONLY -- "

class Command {
public:
    // Name and help are copied (null reads as the empty text).
    Command(uint32_t mask, const char* name, const char* help, Handler handler, void* context,
            bool dispatch_first = false, bool debug_only = false);
    // Frees name and help and leaves the parent's children list; children are not deleted.
    virtual ~Command();

    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    virtual uint32_t GetAccessMask() const;
    virtual void SetAccessMask(uint32_t mask);
    // The name, "" when absent.
    virtual const char* GetName() const;
    // Frees the old copy and stores a copy of name.
    virtual void SetName(const char* name);
    // The help, "" when absent.
    virtual const char* GetHelp() const;
    virtual void SetHelp(const char* help);
    virtual void SetContext(void* context);
    virtual bool IsDebugOnly() const;
    virtual void SetDebugOnly(bool flag);
    // The first child whose name equals name (strcmp), or null.
    virtual Command* FindChild(const char* name) const;
    // Inserts the command in front of the first child whose name is greater, else at the
    // end: children stay in strcmp order and equal names keep registration order.
    virtual void AddChild(Command* command);
    // Unlinks the command when it is a child of this node.
    virtual void RemoveChild(Command* command);
    // Splits the line in place (SplitLine) and runs Run on this node.
    virtual int Execute(uint32_t level, Session* session, char* line);
    // The access-checked dispatch: debug-mode rules, then (dispatch first) the child named by
    // argv[1], then this node's own handler when the level may use it. 0 when nothing ran.
    virtual int Run(uint32_t level, Session* session, int argc, char** argv);

    // Hands the line to the child named by argv[1] (or answers "help"). True when the line
    // was handled; *result then holds the child's result.
    bool DispatchChild(uint32_t level, Session* session, int argc, char** argv, int* result);
    // "%-15s %s\r\n" with name and help of every child the session may use and see (debug-only
    // ones only in debug mode); with a name, only the children of that name.
    void ListChildren(Session* session, const char* name);

    Handler GetHandler() const { return m_handler; }
    void* GetContext() const { return m_context; }
    bool GetDispatchFirst() const { return m_dispatch_first; }
    const Dlist<Command*>& Children() const { return m_children; }

private:
    uint32_t m_mask;
    char* m_name;  // MemStrdup'ed, or null
    char* m_help;  // MemStrdup'ed, or null
    Handler m_handler;
    void* m_context;
    bool m_dispatch_first;
    Dlist<Command*> m_children;
    Dlist<Command*>::Node m_node;  // this command in its parent's m_children
    bool m_debug_only;
};

// The root of the tree: empty name and help, mask 0xfffffffe, handler RootHandler, dispatch
// first. Made on first use, so registrations from static initialisers are safe, and never
// destroyed.
Command* RootCommand();

// Registers a command (see the .cpp for the walk); never fails. A second registration of a
// path adds a second node behind the first, which keeps answering.
Command* AddCommand(uint32_t mask, Handler handler, void* context, const char* path,
                    const char* help, bool debug_only);
// AddCommand with the arguments in this order; always true.
bool RegisterCommand(void* context, const char* path, Handler handler, const char* help,
                     uint32_t mask, bool debug_only);

// (mask AND level AND 0xefffffff) is not 0 and, in the FIPS error state, the mask has bit
// 0x10000000.
bool CheckAccess(uint32_t mask, uint32_t level);
// The words of a console line that change what they name: "set", "reset", "enable",
// "disable", "clear", "add", "del", "delete", "flash", "copy", "reload" and "debug".
bool IsWriteWord(const char* word);
// For the bodies of commands open to every level whose subcommands may write: true, with
// kWriteRefusal printed, when a session below admin gives a write word among argv[1..].
bool RefuseWriteBelowAdmin(Session* session, int argc, char** argv);
extern const char kWriteRefusal[];  // "Command not allowed at this level\n"
// The level of the name ("user", "admin", "crypto", "diagnostic"); 1 when none matches.
uint32_t LevelByName(const char* name);
// The name of the level, or null.
const char* NameOfLevel(uint32_t level);
// Levels that may change other levels' passwords: 8 in FIPS mode, else 0x80000004.
uint32_t PasswordAdminMask();

// Takes the command out of its parent and frees it; commands below it are only unlinked.
// Null: nothing.
void WithdrawCommand(Command* command);

// The commands registered on behalf of one owner whose handlers reach into it (through their
// context): all are withdrawn, the last registered first, when the list is emptied or
// destroyed, so that none outlives what it calls into. Commands that a component withdraws
// itself do not belong here.
class CommandList {
public:
    CommandList() = default;
    ~CommandList() { WithdrawAll(); }
    CommandList(const CommandList&) = delete;
    CommandList& operator=(const CommandList&) = delete;

    // AddCommand, and the command kept.
    Command* Add(uint32_t mask, Handler handler, void* context, const char* path, const char* help,
                 bool debug_only);
    // Keeps a command registered elsewhere (null: nothing).
    Command* Keep(Command* command);
    void WithdrawAll();
    size_t Size() const { return m_commands.size(); }

private:
    std::vector<Command*> m_commands;
};

// Takes every top-level command out of the root (they are not freed).
void ClearCommands();
// Appends the name of every top-level command, in tree order, whatever its mask or flag.
void CollectCommandNames(Dlist<string>& names);

// Splits line in place: argv[0] is "", every blank or tab becomes a NUL and every other
// character after a separator or the start begins a word. Stops once max (at most
// kMaxArgs) entries are filled, the last running to the end of the line. Returns argc.
int SplitLine(char* line, char** argv, int max = kMaxArgs);

// The handler of grouping nodes (context: the node): "help" and the bare group name list
// the children; any other word is "Unknown Command: '%s'\n".
int GroupHandler(void* context, Session* session, int argc, char** argv);
// The root's handler, reached when no top-level command took the line: "exit" and "quit"
// log out, any other word but "help" is "Unknown Command: '%s'\n".
int RootHandler(void* context, Session* session, int argc, char** argv);

}  // namespace Console
}  // namespace Corvane
