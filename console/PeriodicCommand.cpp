/*
 * Repeats a console line on a timer and lets a session list or remove such lines. PcmdCommand
 * parses the words and calls the session's PeriodicMgr, whose list owns the PeriodicCommand
 * objects. When a timer fires, OnTimeout prints a stamp and the words, then hands a copy of them
 * to the root command. That run can re-enter PcmdCommand and delete the object whose OnTimeout is
 * still on the stack, so none of its members may be touched afterwards.
 */
#include "console/PeriodicCommand.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "console/Command.h"
#include "console/Prompt.h"
#include "console/Session.h"
#include "runtime/Mem.h"

namespace Corvane {
namespace Console {

namespace {

const char kPcmdUsage[] = "pcmd dump|clear|del [id]| [n mesc] command";

// The decimal value of a word that begins with a digit, saturated at INT_MAX.
int DecimalValue(const char* text)
{
    // strtoul stops at ULONG_MAX on overflow, so 5000000000 ends as 2147483647; it also stops at
    // the first non-digit, so "500x" gives 500.
    unsigned long value = strtoul(text, nullptr, 10);
    return value > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

bool StartsWithDigit(const char* text)
{
    // The cast is needed because isdigit is undefined for the negative values a plain char may
    // hold.
    return text && isdigit(static_cast<unsigned char>(text[0]));
}

}  // namespace

PeriodicMgr::PeriodicMgr(Session* session) : m_session(session), m_count(0), m_next_id(0) {}

PeriodicMgr::~PeriodicMgr()
{
    Clear();
}

PeriodicCommand* PeriodicMgr::Add(Timer::Manager* manager, int period, int argc, char** argv)
{
    PeriodicCommand* command = new PeriodicCommand(m_session, m_next_id, period, argc, argv);
    command->PrintListing();
    m_commands.AddTail(command);
    ++m_count;
    // The counter has 16 bits: after 65535 the ids restart at 0, and Delete then finds the older
    // of two equal ids.
    ++m_next_id;
    command->SetManager(manager);
    // With period 0 the command is listed and kept, but not started.
    if (period != 0)
        command->Start(static_cast<uint32_t>(period));
    return command;
}

bool PeriodicMgr::Delete(int id)
{
    for (Dlist<PeriodicCommand*>::Node* node = m_commands.First(); node;
         node = m_commands.Next(node)) {
        PeriodicCommand* command = node->Value();
        if (command->GetId() != id)
            continue;
        // Unlinked before the delete, so the list holds no pointer to a freed command.
        m_commands.Remove(node);
        --m_count;
        delete command;
        return true;
    }
    return false;
}

void PeriodicMgr::Clear()
{
    while (!m_commands.IsEmpty()) {
        PeriodicCommand* command = m_commands.First()->Value();
        m_commands.Remove(m_commands.First());
        delete command;
    }
    m_count = 0;
}

void PeriodicMgr::Dump()
{
    for (PeriodicCommand* command : m_commands)
        command->PrintListing();
}

PeriodicCommand::PeriodicCommand(Session* session, int id, int period, int argc, char** argv)
    : Timer::Periodic("PeriodicCommand"), m_id(id), m_period(period), m_argc(0), m_args(),
      m_session(session)
{
    // PcmdCommand passes the period text as word 0, which leaves room for 31 command words;
    // further ones are dropped.
    for (int i = 0; i < argc && i < kMaxArgs; ++i)
        m_args[m_argc++] = MemStrdup(argv[i] ? argv[i] : "");
}

PeriodicCommand::~PeriodicCommand()
{
    for (int i = 0; i < m_argc; ++i)
        MemFree(m_args[i]);
}

void PeriodicCommand::PrintListing()
{
    if (!m_session)
        return;
    m_session->Printf("%d : \"", m_id);
    // Skips the period text: "pcmd 1000 show x" with id 0 lists as 0 : "show x " every 1000 msec.
    for (int i = 1; i < m_argc; ++i)
        m_session->Printf("%s ", m_args[i]);
    m_session->Printf("\" every %d msec\r\n", m_period);
}

void PeriodicCommand::OnTimeout(uint32_t)
{
    if (!m_session || m_argc == 0)
        return;
    Session* session = m_session;
    session->Printf("\r\n\r\n");
    session->PrintTimestamp(1);
    for (int i = 1; i < m_argc; ++i)
        session->Printf("%s ", m_args[i]);
    session->Printf("\r\n");

    // The command runs on a copy of the words: it may delete this command ("pcmd clear")
    // or change its argv while it runs.
    char words[ShellPrompt::kLineSize + kMaxArgs];
    char* argv[kMaxArgs + 1];
    int argc = 0;
    size_t used = 0;
    for (int i = 0; i < m_argc; ++i) {
        // n includes the terminator; the first word that does not fit ends the copy, so argc
        // covers whole words only.
        size_t n = strlen(m_args[i]) + 1;
        if (used + n > sizeof(words))
            break;
        memcpy(words + used, m_args[i], n);
        argv[argc++] = words + used;
        used += n;
    }
    argv[argc] = nullptr;
    RootCommand()->Run(session->GetUserLevel(), session, argc, argv);
}

int PcmdCommand(void* context, Session* session, int argc, char** argv)
{
    if (!session)
        return 0;
    PeriodicMgr& commands = session->GetPeriodicMgr();
    const char* word = argc > 1 ? argv[1] : nullptr;
    if (!word) {
        session->Printf("%s", kPcmdUsage);
    } else if (strcmp(word, "dump") == 0) {
        commands.Dump();
    } else if (strcmp(word, "clear") == 0) {
        commands.Clear();
    } else if (strcmp(word, "del") == 0 && argc == 3 && StartsWithDigit(argv[2])) {
        commands.Delete(DecimalValue(argv[2]));
    } else if (StartsWithDigit(word)) {
        commands.Add(static_cast<Timer::Manager*>(context), DecimalValue(word), argc - 1, argv + 1);
    } else {
        session->Printf("%s", kPcmdUsage);
    }
    return 0;
}

}  // namespace Console
}  // namespace Corvane
