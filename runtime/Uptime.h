// The uptime figures behind the program's uptime report: the system's uptime from
// /proc/uptime and the calling process's start time from its /proc/<pid>/stat, both in
// clock ticks (hundredths of a second, the kernel's 100 ticks per second), and the helpers
// that split a tick count into days, hours and minutes. The application's uptime is
// GetUptimeJiffies () - GetProcessStartJiffies (). Both files are the host kernel's own.
#pragma once

namespace Corvane {

// Field 22 (start time) of /proc/<own pid>/stat; 0 when it cannot be read or is not a
// number.
int GetProcessStartJiffies();
// The first number of /proc/uptime (seconds, read as a float) times 100, truncated; 0 when
// the file cannot be opened.
int GetUptimeJiffies();
// ticks / 100.
float JiffiesToSeconds(int ticks);

// Whole days (hours, minutes) in ticks; the remainder is left in ticks.
int SplitDays(int& ticks);
int SplitHours(int& ticks);
int SplitMinutes(int& ticks);

// The parsers behind the two readers, for a stat line and an uptime text.
int ParseStartJiffies(const char* stat_line);
int ParseUptimeJiffies(const char* uptime_text);

}  // namespace Corvane
