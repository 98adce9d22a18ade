/*
 * Starts a program with posix_spawn, waits for it and reduces the outcome to true or false; a
 * second function joins the same argv into a line for messages.
 */
#include "control/HostCommand.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

#include "runtime/SystemRoot.h"

extern char** environ;

namespace Corvane {

namespace {

// Frees the spawn file actions on every way out.
class SpawnActions {
public:
    // m_ok records whether the init worked; the destructor and StdinFromDevNull touch m_actions
    // only then.
    SpawnActions() { m_ok = posix_spawn_file_actions_init(&m_actions) == 0; }
    ~SpawnActions()
    {
        if (m_ok)
            posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    bool StdinFromDevNull()
    {
        return m_ok &&
               posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0) == 0;
    }
    const posix_spawn_file_actions_t* Get() const { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
    bool m_ok;
};

}  // namespace

bool RunBoardProgram(const char* const argv[])
{
    if (!argv || !argv[0])
        return false;
    std::string program = SystemPath(argv[0]);
    SpawnActions actions;
    if (!actions.StdinFromDevNull())
        return false;
    pid_t pid = -1;
    // Only the program path is mapped through the system root; the child still sees the plain
    // board path as argv[0].
    if (posix_spawn(&pid, program.c_str(), actions.Get(), nullptr, const_cast<char* const*>(argv),
                    environ) != 0)
        return false;
    int status = 0;
    pid_t done;
    // A signal can interrupt the wait; without the retry the child would stay unreaped and count
    // as failed.
    do {
        done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    // An exit status of 3 or death by a signal both give false.
    return done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

string BoardCommandLine(const char* const argv[])
{
    string line;
    for (int i = 0; argv && argv[i]; ++i) {
        if (i > 0)
            line.Append(" ");
        line.Append(argv[i]);
    }
    return line;
}

}  // namespace Corvane
