#include "runtime/Writable.h"

#include <cstdio>
#include <cstring>
#include <syslog.h>

#include "runtime/MemberSet.h"
#include "runtime/Print.h"
#include "runtime/String.h"
#include "runtime/Syslog.h"

namespace Corvane {

Writable::~Writable()
{
    // RemoveMember calls LeaveSet, which takes the set's node off m_sets.
    Dlist<MemberSet*>::Node* node = m_sets.First();
    while (node) {
        Dlist<MemberSet*>::Node* next = m_sets.Next(node);
        node->Value()->RemoveMember(this);
        node = next;
    }
    m_sets.Clear();
}

int Writable::WriteLevel(int /*level*/, const char* data, int len)
{
    return write(data, len);
}

int Writable::Printf(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = VPrintf(fmt, args);
    va_end(args);
    return n;
}

int Writable::PrintfLevel(int /*level*/, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = VPrintf(fmt, args);
    va_end(args);
    return n;
}

int Writable::VPrintf(const char* fmt, va_list args)
{
    string text = string::VFormat(fmt, args);
    return write(text.Text(), text.Length());
}

int Writable::VPrintfLevel(int /*level*/, const char* fmt, va_list args)
{
    return VPrintf(fmt, args);
}

int Writable::Puts(const char* text)
{
    return write(text, static_cast<int>(strlen(text)));
}

int Writable::PutsLevel(int /*level*/, const char* text)
{
    return Puts(text);
}

void Writable::JoinSet(MemberSet* set)
{
    if (!m_sets.Find(set))
        m_sets.AddTail(set);
}

void Writable::LeaveSet(MemberSet* set)
{
    m_sets.Remove(m_sets.Find(set));
}

// TraceWritable

int TraceWritable::write(const char* /*data*/, int /*len*/)
{
    return 0;
}

int TraceWritable::Printf(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    GetPrintHook()(fmt, args);
    va_end(args);
    return 0;
}

int TraceWritable::PrintfLevel(int level, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    GetPrintLevelHook()(level, fmt, args);
    va_end(args);
    return 0;
}

int TraceWritable::VPrintf(const char* fmt, va_list args)
{
    GetPrintHook()(fmt, args);
    return 0;
}

int TraceWritable::VPrintfLevel(int level, const char* fmt, va_list args)
{
    GetPrintLevelHook()(level, fmt, args);
    return 0;
}

int TraceWritable::Puts(const char* text)
{
    Print("%s", text);
    return 0;
}

int TraceWritable::PutsLevel(int level, const char* text)
{
    PrintLevel(level, "%s", text);
    return 0;
}

// TraceWritableNull

int TraceWritableNull::write(const char*, int)
{
    return 0;
}
int TraceWritableNull::WriteLevel(int, const char*, int)
{
    return 0;
}
int TraceWritableNull::Printf(const char*, ...)
{
    return 0;
}
int TraceWritableNull::PrintfLevel(int, const char*, ...)
{
    return 0;
}
int TraceWritableNull::VPrintf(const char*, va_list)
{
    return 0;
}
int TraceWritableNull::VPrintfLevel(int, const char*, va_list)
{
    return 0;
}
int TraceWritableNull::Puts(const char*)
{
    return 0;
}
int TraceWritableNull::PutsLevel(int, const char*)
{
    return 0;
}

// StderrWritable, SysloggerWritable

int StderrWritable::write(const char* data, int len)
{
    if (len <= 0)
        return 0;
    return static_cast<int>(fwrite(data, 1, static_cast<size_t>(len), stderr));
}

int SysloggerWritable::write(const char* data, int len)
{
    SyslogPrintf(LOG_DAEMON | LOG_ERR, "%.*s", len, data);
    return len;
}

}  // namespace Corvane
