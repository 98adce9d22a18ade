/*
 * Keeps the switches in one static array indexed by the enum; reading and writing both check the
 * index, so kAcqTraceCount or beyond reads false and changes nothing.
 */
#include "oob/AcqTrace.h"

namespace Corvane {
namespace OOB {
namespace {

bool s_traces[kAcqTraceCount] = {};

}  // namespace

bool IsAcqTraceOn(AcqTrace trace)
{
    return trace < kAcqTraceCount && s_traces[trace];
}

void SetAcqTrace(AcqTrace trace, bool on)
{
    if (trace < kAcqTraceCount)
        s_traces[trace] = on;
}

bool ToggleAcqTrace(AcqTrace trace)
{
    SetAcqTrace(trace, !IsAcqTraceOn(trace));
    return IsAcqTraceOn(trace);
}

void ResetAcqTraces()
{
    for (bool& trace : s_traces)
        trace = false;
}

}  // namespace OOB
}  // namespace Corvane
