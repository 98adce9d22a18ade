#include "console/Command.h"

#include <cstring>

#include "console/Session.h"
#include "crypto/core/FipsMode.h"
#include "runtime/Mem.h"

namespace Corvane {
namespace Console {

const char kDebugHelpPrefix[] = "-- DEBUG MODE ONLY -- ";

namespace {

// argv[0] of every split line.
char s_empty_word[1] = "";

const struct {
    uint32_t level;
    const char* name;
} kLevelNames[] = {
    {kLevelUser, "user"},
    {kLevelAdmin, "admin"},
    {kLevelCrypto, "crypto"},
    {kLevelDiagnostic, "diagnostic"},
};

const char* OrEmpty(const char* text)
{
    return text ? text : "";
}

}  // namespace

Command::Command(uint32_t mask, const char* name, const char* help, Handler handler, void* context,
                 bool dispatch_first, bool debug_only)
    : m_mask(mask), m_name(name ? MemStrdup(name) : nullptr),
      m_help(help ? MemStrdup(help) : nullptr), m_handler(handler), m_context(context),
      m_dispatch_first(dispatch_first), m_node(this), m_debug_only(debug_only)
{}

Command::~Command()
{
    MemFree(m_name);
    MemFree(m_help);
    // m_node leaves the parent's list as it is destroyed; the children's nodes are unlinked
    // by m_children's destructor.
}

uint32_t Command::GetAccessMask() const
{
    return m_mask;
}

void Command::SetAccessMask(uint32_t mask)
{
    m_mask = mask;
}

const char* Command::GetName() const
{
    return OrEmpty(m_name);
}

void Command::SetName(const char* name)
{
    MemFree(m_name);
    m_name = name ? MemStrdup(name) : nullptr;
}

const char* Command::GetHelp() const
{
    return OrEmpty(m_help);
}

void Command::SetHelp(const char* help)
{
    MemFree(m_help);
    m_help = help ? MemStrdup(help) : nullptr;
}

void Command::SetContext(void* context)
{
    m_context = context;
}

bool Command::IsDebugOnly() const
{
    return m_debug_only;
}

void Command::SetDebugOnly(bool flag)
{
    m_debug_only = flag;
}

Command* Command::FindChild(const char* name) const
{
    const char* wanted = OrEmpty(name);
    for (Command* child : m_children)
        if (strcmp(child->GetName(), wanted) == 0)
            return child;
    return nullptr;
}

void Command::AddChild(Command* command)
{
    if (!command)
        return;
    command->m_node.Unlink();
    const char* name = command->GetName();
    for (Dlist<Command*>::Node* node = m_children.First(); node; node = m_children.Next(node)) {
        if (strcmp(name, node->Value()->GetName()) < 0) {
            m_children.LinkBefore(node, &command->m_node);
            return;
        }
    }
    m_children.LinkTail(&command->m_node);
}

void Command::RemoveChild(Command* command)
{
    if (command && command->m_node.List() == &m_children)
        command->m_node.Unlink();
}

int Command::Execute(uint32_t level, Session* session, char* line)
{
    char* argv[kMaxArgs + 1];
    int argc = SplitLine(line, argv, kMaxArgs);
    argv[argc] = nullptr;
    return Run(level, session, argc, argv);
}

int Command::Run(uint32_t level, Session* session, int argc, char** argv)
{
    if (m_debug_only && session) {
        if (session->IsDebugMode() && !session->DebugExpired(Session::kDebugModeLimitMs))
            session->TouchDebug();
        else
            session->StopDebugMode();
        if (!session->IsDebugMode()) {
            session->Printf("-- Command not accessible (use start_debug_mode to access "
                            "restricted commands) \r\n");
            return 0;
        }
    }
    if (m_dispatch_first) {
        int result = 0;
        if (DispatchChild(level, session, argc, argv, &result))
            return result;
    }
    if (m_handler && CheckAccess(m_mask, level))
        return m_handler(m_context, session, argc, argv);
    return 0;
}

bool Command::DispatchChild(uint32_t level, Session* session, int argc, char** argv, int* result)
{
    if (argc <= 1)
        return false;
    Command* child = FindChild(argv[1]);
    if (child) {
        if (!CheckAccess(child->m_mask, level) || !child->m_handler)
            return false;
        int r = child->Run(level, session, argc - 1, argv + 1);
        if (result)
            *result = r;
        return true;
    }
    if (strcmp(argv[1], "help") == 0) {
        ListChildren(session, argc > 2 ? argv[2] : nullptr);
        if (result)
            *result = 0;
        return true;
    }
    return false;
}

void Command::ListChildren(Session* session, const char* name)
{
    if (!session)
        return;
    uint32_t level = session->GetUserLevel();
    for (Command* child : m_children) {
        if (!CheckAccess(child->m_mask, level))
            continue;
        if (child->m_debug_only && !session->IsDebugMode())
            continue;
        if (name && strcmp(child->GetName(), name) != 0)
            continue;
        session->Printf("%-15s %s\r\n", child->GetName(), child->GetHelp());
    }
}

Command* RootCommand()
{
    // Never destroyed: registered commands live until the process ends and stay reachable
    // from the root until then.
    static Command* root =
        new Command(kMaskAnyLevelAlways, "", "", RootHandler, nullptr, true, false);
    return root;
}

Command* AddCommand(uint32_t mask, Handler handler, void* context, const char* path,
                    const char* help, bool debug_only)
{
    char copy[kMaxPathLength + 1];
    const char* source = OrEmpty(path);
    size_t n = strnlen(source, kMaxPathLength);
    memcpy(copy, source, n);
    copy[n] = '\0';

    Command* node = RootCommand();
    char* element = copy;
    for (char* slash = strchr(element, '/'); slash; slash = strchr(element, '/')) {
        *slash = '\0';
        Command* group = node->FindChild(element);
        if (!group) {
            group = new Command(mask, element, "", GroupHandler, nullptr, true, false);
            group->SetContext(group);
            node->AddChild(group);
        }
        group->SetAccessMask(group->GetAccessMask() | mask);
        node = group;
        element = slash + 1;
    }

    Command* leaf;
    if (debug_only && mask != 0) {
        string text = string::Join(kDebugHelpPrefix, help);
        leaf = new Command(mask, element, text.Text(), handler, context, false, true);
    } else {
        leaf = new Command(mask, element, OrEmpty(help), handler, context, false, false);
    }
    node->AddChild(leaf);
    return leaf;
}

bool RegisterCommand(void* context, const char* path, Handler handler, const char* help,
                     uint32_t mask, bool debug_only)
{
    AddCommand(mask, handler, context, path, help, debug_only);
    return true;
}

const char kWriteRefusal[] = "Command not allowed at this level\n";

bool IsWriteWord(const char* word)
{
    static const char* const kWords[] = {"set", "reset",  "enable", "disable", "clear",  "add",
                                         "del", "delete", "flash",  "copy",    "reload", "debug"};
    if (!word)
        return false;
    for (const char* w : kWords)
        if (strcmp(word, w) == 0)
            return true;
    return false;
}

bool RefuseWriteBelowAdmin(Session* session, int argc, char** argv)
{
    if (!session || CheckAccess(kMaskAdmin, session->GetUserLevel()))
        return false;
    for (int i = 1; i < argc; ++i) {
        if (IsWriteWord(argv[i])) {
            session->Printf("%s", kWriteRefusal);
            return true;
        }
    }
    return false;
}

bool CheckAccess(uint32_t mask, uint32_t level)
{
    if ((mask & level & ~kFipsErrorStateBit) == 0)
        return false;
    if (IsFipsErrorState() && !(mask & kFipsErrorStateBit))
        return false;
    return true;
}

uint32_t LevelByName(const char* name)
{
    if (!name)
        return kLevelNone;
    for (const auto& entry : kLevelNames)
        if (strcmp(entry.name, name) == 0)
            return entry.level;
    return kLevelNone;
}

const char* NameOfLevel(uint32_t level)
{
    for (const auto& entry : kLevelNames)
        if (entry.level == level)
            return entry.name;
    return nullptr;
}

uint32_t PasswordAdminMask()
{
    return IsFipsMode() ? kLevelCrypto : (kLevelDiagnostic | kLevelAdmin);
}

void WithdrawCommand(Command* command)
{
    // The destructor unlinks the command from whichever node holds it.
    delete command;
}

Command* CommandList::Add(uint32_t mask, Handler handler, void* context, const char* path,
                          const char* help, bool debug_only)
{
    return Keep(AddCommand(mask, handler, context, path, help, debug_only));
}

Command* CommandList::Keep(Command* command)
{
    if (command)
        m_commands.push_back(command);
    return command;
}

void CommandList::WithdrawAll()
{
    while (!m_commands.empty()) {
        WithdrawCommand(m_commands.back());
        m_commands.pop_back();
    }
}

void ClearCommands()
{
    Command* root = RootCommand();
    while (!root->Children().IsEmpty())
        root->RemoveChild(root->Children().First()->Value());
}

void CollectCommandNames(Dlist<string>& names)
{
    for (Command* child : RootCommand()->Children())
        names.AddTail(string(child->GetName()));
}

int SplitLine(char* line, char** argv, int max)
{
    if (max > kMaxArgs)
        max = kMaxArgs;
    if (max < 1)
        max = 1;
    argv[0] = s_empty_word;
    int argc = 1;
    if (!line)
        return argc;
    bool after_separator = true;
    for (char* p = line; *p && argc < max; ++p) {
        if (*p == ' ' || *p == '\t') {
            *p = '\0';
            after_separator = true;
        } else if (after_separator) {
            argv[argc++] = p;
            after_separator = false;
        }
    }
    return argc;
}

int GroupHandler(void* context, Session* session, int argc, char** argv)
{
    Command* group = static_cast<Command*>(context);
    if (!session || !group)
        return 0;
    if (argc >= 2 && strcmp(argv[1], "help") != 0) {
        session->Printf("Unknown Command: '%s'\n", argv[1]);
    } else if (argc >= 2) {
        group->ListChildren(session, argc > 2 ? argv[2] : nullptr);
    } else {
        group->ListChildren(session, nullptr);
    }
    return 0;
}

int RootHandler(void*, Session* session, int argc, char** argv)
{
    if (!session || argc < 2)
        return 0;
    if (strcmp(argv[1], "exit") == 0 || strcmp(argv[1], "quit") == 0) {
        session->Printf("\r\n");
        session->Logout();
    } else if (strcmp(argv[1], "help") != 0) {
        session->Printf("Unknown Command: '%s'\n", argv[1]);
    }
    return 0;
}

}  // namespace Console
}  // namespace Corvane
