// The process-wide profiler: measures named code sections in milliseconds of the tick.
// A section is bracketed by Profiling::Start (name) and Profiling::End (name); for each name
// the profiler keeps how often the section ran, its longest run and its total time, and the
// report gives each section's share of the profiling period. The console's "profiling"
// command switches it (Enable, Disable) and prints the report.
//
// Nothing is measured while profiling is disabled, which is the state at start. Misuse (a
// second start of an open run, an end without a start) is reported at level 1 and leaves
// the record as it was. Main thread only.
#pragma once

#include <cstdint>

namespace Corvane {

class Writable;

namespace Profiling {

// The figures of one section.
class Record {
public:
    explicit Record(uint32_t start_tick)
        : m_start_tick(start_tick), m_total_ms(0), m_runs(0), m_max_ms(0)
    {}
    virtual ~Record() = default;

    uint32_t m_start_tick;  // tick at which the open run started; 0 when none is open
    uint32_t m_total_ms;    // sum of the finished runs' lengths
    uint32_t m_runs;        // number of finished runs
    uint32_t m_max_ms;      // longest finished run
};

// Starts a new period with no records (open runs are lost with them).
void Enable();
// Ends the period; the records stay for the report.
void Disable();

// Opens a run of the named section (creating its record on first use).
void Start(const char* name);
// Closes the open run of the named section and adds it to the figures.
void End(const char* name);

// Prints the period ("For past %u [msec]", once profiling is disabled) and one line per
// section in name order, with its share of the period once that is known. Nothing for a
// null sink.
void Report(Writable* sink);

}  // namespace Profiling
}  // namespace Corvane
