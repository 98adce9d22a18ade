#include "console/CommandHandler.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/EventLoop.h"

namespace Corvane {

namespace {

// First re-check of a child whose pipe closed before it could be reaped (the end of file
// usually arrives a moment before the child's exit is visible), then doubling to a second.
constexpr uint32_t kFirstReapDelayMs = 10;
constexpr uint32_t kMaxReapDelayMs = 1000;

}  // namespace

CmdStatusCollector::CmdStatusCollector(CommandHandler* owner)
    : FileDescriptorHandler(string("CmdStatusCollector", false), READ), m_owner(owner)
{}

void CmdStatusCollector::read()
{
    char buffer[CommandHandler::kReadSize + 1];
    ssize_t n = ::read(m_fd, buffer, CommandHandler::kReadSize);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        Leave();
        if (m_owner)
            m_owner->Finish();  // may delete the owner and with it this collector
        return;
    }
    buffer[n] = '\0';
    if (m_owner)
        m_owner->Output().Printf("%s", buffer);
}

void CmdStatusCollector::write() {}

void CmdStatusCollector::Leave()
{
    if (m_event_loop)
        m_event_loop->RemoveHandler(this);
}

RunningCommands::~RunningCommands()
{
    EndAll();
}

void RunningCommands::EndAll()
{
    // Each handler takes itself out of the list as it goes.
    while (!m_handlers.empty())
        m_handlers.back()->End();
}

CommandHandler* CommandHandler::Create(Writable* output, Timer::Manager* manager,
                                       RunningCommands& running)
{
    return new CommandHandler(output, manager, running);
}

CommandHandler::CommandHandler(Writable* output, Timer::Manager* manager, RunningCommands& running)
    : Oneshot("CommandHandler"), m_running(running), m_collector(this), m_child(0),
      m_reap_timer(this), m_reap_delay(kFirstReapDelayMs), m_killed(false)
{
    m_running.m_handlers.push_back(this);
    m_output.AddMember(0, output);
    SetManager(manager);
    m_reap_timer.SetManager(manager);
}

CommandHandler::~CommandHandler()
{
    ClosePipe();
    std::vector<CommandHandler*>& handlers = m_running.m_handlers;
    handlers.erase(std::remove(handlers.begin(), handlers.end(), this), handlers.end());
}

void CommandHandler::End()
{
    m_output.Clear();
    ClosePipe();
    if (m_child > 0) {
        kill(m_child, SIGKILL);
        pid_t got;
        do {
            got = waitpid(m_child, nullptr, 0);
        } while (got < 0 && errno == EINTR);
        m_child = 0;
    }
    delete this;
}

bool CommandHandler::Start(const char* path, int argc, const char* const* argv, string& error)
{
    const char* args[kMaxArgs + 1];
    int count = argc < 0 ? 0 : (argc > kMaxArgs ? kMaxArgs : argc);
    for (int i = 0; i < count; ++i)
        args[i] = argv[i];
    args[count] = nullptr;

    int fds[2];
    if (pipe(fds) != 0) {
        error = string::Format("Shell Failed: failed to create pipe: %s\n", strerror(errno));
        return false;
    }
    m_collector.m_fd = fds[0];
    if (!MainEventLoop()->AddHandler(&m_collector)) {
        error = string::Format("Shell Failed: failed to create fork: %s\n", strerror(errno));
        close(fds[1]);
        ClosePipe();
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        error = string::Format("Shell Failed: failed to create fork: %s\n", strerror(errno));
        close(fds[1]);
        ClosePipe();
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 2);
        dup2(fds[1], 1);
        if (fds[1] > 2)
            close(fds[1]);
        execv(path, const_cast<char* const*>(args));
        dprintf(2, "Failed to exec \"%s\": %s\n", path, strerror(errno));
        _exit(1);
    }
    close(fds[1]);
    m_child = pid;
    Oneshot::Start(kRunLimitMs);
    return true;
}

void CommandHandler::ClosePipe()
{
    m_collector.Leave();
    if (m_collector.m_fd >= 0) {
        close(m_collector.m_fd);
        m_collector.m_fd = -1;
    }
}

bool CommandHandler::TryReap(int* status)
{
    if (m_child <= 0)
        return true;
    pid_t got;
    do {
        got = waitpid(m_child, status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0)
        return false;
    // Reaped, or no longer our child (reaped elsewhere): either way there is nothing left
    // to wait for.
    if (got < 0)
        *status = 0;
    m_child = 0;
    return true;
}

void CommandHandler::Finish()
{
    ClosePipe();
    ReapOrWait();
}

void CommandHandler::ReapOrWait()
{
    int status = 0;
    if (!TryReap(&status)) {
        m_reap_timer.Start(m_reap_delay);
        m_reap_delay = m_reap_delay * 2 > kMaxReapDelayMs ? kMaxReapDelayMs : m_reap_delay * 2;
        return;
    }
    if (m_killed) {
        delete this;
        return;
    }
    Report(status);
}

void CommandHandler::Report(int status)
{
    Deactivate();
    if (WIFSIGNALED(status))
        m_output.Printf("Shell Failed: killed by signal %d\n", WTERMSIG(status));
    else if (WIFSTOPPED(status))
        m_output.Printf("Shell Failed: stopped by signal %d\n", WSTOPSIG(status));
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        m_output.Printf("Shell command exited with code %d\n", WEXITSTATUS(status));
    delete this;
}

void CommandHandler::OnTimeout(uint32_t)
{
    m_killed = true;
    if (m_child > 0)
        kill(m_child, SIGKILL);
    ClosePipe();
    m_reap_timer.Deactivate();
    m_reap_delay = kFirstReapDelayMs;
    ReapOrWait();
}

void CommandHandler::ReapTimer::OnTimeout(uint32_t)
{
    m_owner->ReapOrWait();
}

}  // namespace Corvane
