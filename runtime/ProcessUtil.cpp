#include "runtime/ProcessUtil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <sys/syscall.h>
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
    // Through our own child rather than system (), which ignores SIGINT while it waits.
    string output;
    return RunShellCommand(command, output);
}

void CloseDescriptorsFrom3()
{
    // Every descriptor, however high (the event loop serves descriptors above 1023); a
    // kernel without close_range has them closed one by one up to the process's limit.
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
    long limit = sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > 1 << 20)
        limit = 1 << 20;
    for (long fd = 3; fd < limit; ++fd)
        close(static_cast<int>(fd));
}

}  // namespace Corvane
