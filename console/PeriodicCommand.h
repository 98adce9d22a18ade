// Periodic console commands ("pcmd"): a console line run again and again at a fixed period
// in the session that started it, to watch counters change. Each session owns a
// Console::PeriodicMgr with its commands; every command is a periodic timer on the timer
// manager that "pcmd" was registered with, and each run re-enters the command tree with the
// session's current user level, as if typed. The commands end with their session.
#pragma once

#include <cstdint>

#include "runtime/Dlist.h"
#include "runtime/Timer.h"

namespace Corvane {
namespace Console {

class Session;
class PeriodicCommand;

class PeriodicMgr {
public:
    explicit PeriodicMgr(Session* session);
    // Deletes every command.
    ~PeriodicMgr();

    PeriodicMgr(const PeriodicMgr&) = delete;
    PeriodicMgr& operator=(const PeriodicMgr&) = delete;

    // Creates a command with the next id for argv[0] (the period text) to argv[argc-1] on
    // the timer manager, lists it, appends it and starts it when the period is not 0.
    PeriodicCommand* Add(Timer::Manager* manager, int period, int argc, char** argv);
    // Deletes the first command with the id; false when none has it.
    bool Delete(int id);
    // Deletes every command; the next id is kept.
    void Clear();
    // The listing line of every command, in creation order.
    void Dump();

    int Count() const { return m_count; }
    uint16_t NextId() const { return m_next_id; }
    const Dlist<PeriodicCommand*>& Commands() const { return m_commands; }

private:
    Session* m_session;
    Dlist<PeriodicCommand*> m_commands;
    int m_count;
    uint16_t m_next_id;
};

class PeriodicCommand : public Timer::Periodic {
public:
    static constexpr int kMaxArgs = 32;

    // Copies argv[0] .. argv[argc-1] (at most 32).
    PeriodicCommand(Session* session, int id, int period, int argc, char** argv);
    // Frees the texts; the timer leaves its manager.
    ~PeriodicCommand() override;

    // "\r\n\r\n", a tick stamp and the words, then Command::Run on the root with the
    // session's level.
    void OnTimeout(uint32_t now) override;
    // "%d : \"", "%s " per word, "\" every %d msec\r\n".
    void PrintListing();

    int GetId() const { return m_id; }
    int GetPeriod() const { return m_period; }
    int GetArgc() const { return m_argc; }
    char** GetArgs() { return m_args; }

private:
    int m_id;
    int m_period;
    int m_argc;
    char* m_args[kMaxArgs + 1];
    Session* m_session;
};

// The handler of "pcmd" (context: the Timer::Manager the commands run on):
// "pcmd dump|clear|del [id]| [n mesc] command".
int PcmdCommand(void* context, Session* session, int argc, char** argv);

}  // namespace Console
}  // namespace Corvane
