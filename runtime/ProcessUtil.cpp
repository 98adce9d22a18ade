#include "runtime/ProcessUtil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/FileUtil.h"

namespace Corvane {

namespace {

const int kMaxArguments = 30;
const size_t kReadBlock = 120;

// In the child, after a failed exec: "Failed to exec \"<what>\": <error>\n" on standard
// error, assembled without stdio (the parent's buffers must not be flushed twice).
void ReportExecFailure(const char* what, int err)
{
    const char* parts[] = {"Failed to exec \"", what, "\": ", strerror(err), "\n"};
    for (const char* part : parts) {
        if (!WriteAll(2, part, strlen(part)))
            return;
    }
}

// Forks, executes path with argv in the child (standard output and error on a pipe), and
// collects the output and the exit status as RunShellCommand describes.
bool RunChild(const char* path, char* const* argv, const char* what, string& output)
{
    int fds[2];
    if (pipe(fds) != 0) {
        output = string::Format("Shell Failed: failed to create pipe: %s\n", strerror(errno));
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        int err = errno;
        close(fds[0]);
        close(fds[1]);
        output = string::Format("Shell Failed: failed to create fork: %s\n", strerror(err));
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        if (fds[1] != 1 && fds[1] != 2)
            close(fds[1]);
        execv(path, argv);
        ReportExecFailure(what, errno);
        _exit(1);
    }

    close(fds[1]);
    char block[kReadBlock + 1];
    for (;;) {
        ssize_t n = ::read(fds[0], block, kReadBlock);
        if (n < 0 && errno == EINTR)
            continue;  // a signal (SIGTERM, say) must not cut the output short
        if (n <= 0)
            break;
        block[n] = '\0';
        output.Append(block);
    }
    close(fds[0]);

    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done != pid)
        return false;
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0)
            return true;
        output.AppendFormat("Shell command exited with code %d\n", WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        output.AppendFormat("Shell Failed: killed by signal %d\n", WTERMSIG(status));
    } else if (WIFSTOPPED(status)) {
        output.AppendFormat("Shell Failed: stopped by signal %d\n", WSTOPSIG(status));
    }
    return false;
}

}  // namespace

bool RunShellCommand(const char* command, string& output)
{
    if (!command || !*command)
        return false;
    const char* argv[] = {"sh", "-c", command, nullptr};
    return RunChild("/bin/sh", const_cast<char* const*>(argv), command, output);
}

bool RunProgram(const char* path, int argc, const char* const* argv, string& output)
{
    if (!path)
        path = "";
    if (argc > kMaxArguments)
        argc = kMaxArguments;
    if (argc < 0 || !argv)
        argc = 0;
    const char* args[kMaxArguments + 1];
    for (int i = 0; i < argc; ++i)
        args[i] = argv[i];
    args[argc] = nullptr;
    return RunChild(path, const_cast<char* const*>(args), path, output);
}

bool RunSystemCommand(const char* command)
{
    if (!command || !*command)
        return false;
    int status = system(command);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void CloseDescriptorsFrom3()
{
    for (int fd = 3; fd < 1024; ++fd)
        close(fd);
}

}  // namespace Corvane
