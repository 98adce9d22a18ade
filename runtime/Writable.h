// Writable: the abstract text sink that console sessions, trace sets and the log sinks
// below are. A sink remembers the trace sets (MemberSet) it is a member of and leaves them
// all when it dies, so a set never keeps a pointer to a dead sink.
//
// The levelled operations of the base ignore the level: filtering is done by the trace set,
// whose members always receive plain text.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "runtime/Dlist.h"

namespace Corvane {

class MemberSet;

class Writable {
public:
    Writable() = default;
    // Leaves every set in m_sets.
    virtual ~Writable();

    Writable(const Writable&) = delete;
    Writable& operator=(const Writable&) = delete;

    virtual int write(const char* data, int len) = 0;
    // write (data, len); the level is ignored.
    virtual int WriteLevel(int level, const char* data, int len);
    // VPrintf.
    virtual int Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // VPrintf; the level is ignored.
    virtual int PrintfLevel(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // Formats into a string and returns write (text, length).
    virtual int VPrintf(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
    // VPrintf; the level is ignored.
    virtual int VPrintfLevel(int level, const char* fmt, va_list args)
        __attribute__((format(printf, 3, 0)));
    // write (text, strlen (text)).
    virtual int Puts(const char* text);
    // Puts; the level is ignored.
    virtual int PutsLevel(int level, const char* text);
    // Records that this sink is a member of the set (once).
    virtual void JoinSet(MemberSet* set);
    // Forgets the set when it is recorded.
    virtual void LeaveSet(MemberSet* set);

protected:
    Dlist<MemberSet*> m_sets;  // the trace sets this sink is a member of
};

// A sink whose formatted output goes to the process-wide print hooks: Printf and VPrintf
// to the plain hook, the levelled forms to the levelled hook with their level. Its raw
// write does nothing. Every operation returns 0.
class TraceWritable : public Writable {
public:
    int write(const char* data, int len) override;
    __attribute__((format(printf, 2, 3))) int Printf(const char* fmt, ...) override;
    __attribute__((format(printf, 3, 4))) int PrintfLevel(int level, const char* fmt, ...) override;
    __attribute__((format(printf, 2, 0))) int VPrintf(const char* fmt, va_list args) override;
    __attribute__((format(printf, 3, 0))) int VPrintfLevel(int level, const char* fmt,
                                                           va_list args) override;
    int Puts(const char* text) override;
    int PutsLevel(int level, const char* text) override;
};

// A sink that discards everything and returns 0.
class TraceWritableNull : public Writable {
public:
    int write(const char* data, int len) override;
    int WriteLevel(int level, const char* data, int len) override;
    __attribute__((format(printf, 2, 3))) int Printf(const char* fmt, ...) override;
    __attribute__((format(printf, 3, 4))) int PrintfLevel(int level, const char* fmt, ...) override;
    __attribute__((format(printf, 2, 0))) int VPrintf(const char* fmt, va_list args) override;
    __attribute__((format(printf, 3, 0))) int VPrintfLevel(int level, const char* fmt,
                                                           va_list args) override;
    int Puts(const char* text) override;
    int PutsLevel(int level, const char* text) override;
};

// Writes the bytes to standard error; returns the number written.
class StderrWritable : public Writable {
public:
    int write(const char* data, int len) override;
};

// Writes each text to syslog (LOG_DAEMON | LOG_ERR, through the syslog back end in force);
// returns len.
class SysloggerWritable : public Writable {
public:
    int write(const char* data, int len) override;
};

}  // namespace Corvane
