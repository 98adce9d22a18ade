// Captures the process-wide log for a test: while a LogCapture lives, both print hooks
// (runtime/Print.h) add one line per call to its lines, "level:text" for the levelled hook
// and "print:text" for the plain one. The hooks in place before are put back when it goes
// out of scope; of nested captures the innermost one gets the lines.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/Print.h"

namespace Corvane {

class LogCapture {
public:
    LogCapture()
        : m_print(SetPrintHook(CapturePrint)), m_level(SetPrintLevelHook(CapturePrintLevel)),
          m_outer(Current())
    {
        Current() = this;
    }
    ~LogCapture()
    {
        SetPrintHook(m_print);
        SetPrintLevelHook(m_level);
        Current() = m_outer;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // True when exactly this line was logged.
    bool Has(const std::string& line) const
    {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }
    // True when a line holds part.
    bool HasPart(const std::string& part) const
    {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    // Every line, one after the other (for failure messages).
    std::string Text() const
    {
        std::string all;
        for (const std::string& l : lines)
            all += l;
        return all;
    }

    std::vector<std::string> lines;

private:
    static LogCapture*& Current()
    {
        static LogCapture* current = nullptr;
        return current;
    }
    static void Add(const std::string& prefix, const char* fmt, va_list args)
    {
        char text[1024];
        vsnprintf(text, sizeof text, fmt, args);
        if (Current())
            Current()->lines.push_back(prefix + text);
    }
    static int CapturePrint(const char* fmt, va_list args)
    {
        Add("print:", fmt, args);
        return 0;
    }
    static int CapturePrintLevel(int level, const char* fmt, va_list args)
    {
        Add(std::to_string(level) + ":", fmt, args);
        return 0;
    }

    PrintHook m_print;
    PrintLevelHook m_level;
    LogCapture* m_outer;
};

}  // namespace Corvane
