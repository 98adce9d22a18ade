// The one way program control runs the board's system programs (/sbin/route, /sbin/service):
// the program is started directly with each word as its own argument, never through a
// shell, with standard input on /dev/null and the program's standard output and error. Its
// path is a board path, put through the system root, so on the simulated board the
// stand-in scripts of sim/board/sbin answer (and record the call). The caller waits until
// the program ends; the event loop does not run meanwhile.
#pragma once

#include "runtime/String.h"

namespace Corvane {

// argv: the program's board path, then its arguments, then null. True when the program
// ran and exited normally with status 0.
bool RunBoardProgram(const char* const argv[]);

// The words of argv joined by single blanks, for messages ("/sbin/service sshd start").
string BoardCommandLine(const char* const argv[]);

}  // namespace Corvane
