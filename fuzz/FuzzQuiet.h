// For the packet targets: the process-wide log calls silenced (a target prints nothing of its
// own), and the number of buffers in use, to check that an input loses none.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "messages/MssgBuf.h"
#include "runtime/Print.h"

inline void SilenceLogs()
{
    Corvane::SetPrintHook([](const char*, va_list) { return 0; });
    Corvane::SetPrintLevelHook([](int, const char*, va_list) { return 0; });
}

inline uint32_t BuffersInUse()
{
    return Corvane::MssgBuf::TotalCount() - Corvane::MssgBuf::FreeCount();
}
