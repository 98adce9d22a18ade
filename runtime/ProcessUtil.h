// Running other programs: a shell command or a program in a child process with its output
// collected, the C library's system (), and the descriptor clean-up of a fresh child.
// Every function runs on the calling thread and blocks until the child ends (the event
// loop does not run meanwhile). Failures come back as the result and as text in the
// caller's output; nothing is logged.
#pragma once

#include "runtime/String.h"

namespace Corvane {

// Runs /bin/sh -c command with standard output and error piped back and appended to
// output. True when the child exits with status 0. False at once, output untouched, for
// an empty command; false with the output replaced by "Shell Failed: failed to create
// pipe|fork: ..." when the child cannot be started; otherwise false with a line appended:
// "Shell command exited with code %d\n" or "Shell Failed: killed by signal %d\n".
bool RunShellCommand(const char* command, string& output);

// The same for a program executed directly (execv) with at most the first 30 arguments
// of argv; argv[0] is the program's name by convention.
bool RunProgram(const char* path, int argc, const char* const* argv, string& output);

// Runs the command with /bin/sh like system (): true when the shell ended normally with
// exit status 0; false for an empty command. Unlike system (), SIGINT and SIGQUIT keep
// their handlers while it waits, so a stop signal then is not lost.
bool RunSystemCommand(const char* command);

// Closes every descriptor from 3 up; for a freshly forked child before it executes a program.
void CloseDescriptorsFrom3();

}  // namespace Corvane
