// The CPU monitor: the processor load as a whole percentage, sampled every 10 s from the
// kernel's cumulative CPU times, shown by the console command "cpu" and read by the
// components that adapt to the load (GetLoad).
//
// CpuStat reads the aggregate "cpu" line of /proc/stat (user, nice, system, idle, io-wait,
// in ticks; a field that does not scan keeps its last value) and turns the differences to
// the previous read into shares of the interval in tenths of a percent, kept in two
// parameter tables: integers (0-1000) and texts ("12.3"), both keyed user_time,
// system_time, nice_time, io_wait_time, idle_time. An interval without ticks, or a file
// that cannot be opened or read (reported at level 0 each time), leaves the shares as they
// were. The load is 100 - idle share / 10.
//
// CpuPerf is one process-wide periodic timer ("cpu-monitor"); the stack manager gives it
// its management timer group, starts it and registers its command. Everything runs on the
// event-loop thread.
#pragma once

#include <cstdint>
#include <string>

#include "config/ParamSet.h"
#include "runtime/Timer.h"

namespace Corvane {

class Writable;

namespace Console {
class Session;
}

class CpuStat {
public:
    static const char kProcStat[];  // "/proc/stat", the host's own
    static constexpr unsigned kTimes = 5;

    // path: the file read in place of /proc/stat (tests).
    explicit CpuStat(const char* path = kProcStat);

    // Reads the times and updates both tables.
    void ReadStats();
    // ReadStats, then 100 - idle share / 10.
    uint32_t GetCpuLoad();

    // A share in tenths of a percent by its key; -1 for an unknown key.
    long GetShare(const char* key) const;
    // The text of a share, or null for an unknown key.
    const char* GetShareText(const char* key) const;
    ParamSet& GetShares() { return m_shares; }
    ParamSet& GetShareTexts() { return m_texts; }
    void SetPath(const char* path) { m_path = path; }

private:
    // Positions of the times as the kernel lists them.
    enum Time { kUser, kNice, kSystem, kIdle, kIoWait };
    // Positions of the shares in the tables.
    enum Share { kUserShare, kSystemShare, kNiceShare, kIoWaitShare, kIdleShare };

    bool ReadText(char* text, size_t size);
    void StoreShares(const uint64_t delta[kTimes], uint64_t total);

    std::string m_path;
    ParamValue m_share_values[kTimes];
    ParamValue m_text_values[kTimes];
    ParamSet m_shares;
    ParamSet m_texts;
    uint64_t m_current[kTimes] = {};
    uint64_t m_previous[kTimes] = {};
};

class CpuPerf : public Timer::Periodic {
public:
    static constexpr uint32_t kPeriodMs = 10000;

    CpuPerf();

    // Samples twice, keeps the second load, starts the 10 s period. True.
    bool Start();
    void OnTimeout(uint32_t now) override;
    uint32_t GetLoad() const { return m_load; }
    CpuStat& GetSampler() { return m_sampler; }

    // "cpu": "CPU Load : 20%\n"; with any argument "Usage: cpu\n".
    static int Command(void* context, Console::Session* session, int argc, char** argv);

private:
    using Timer::Periodic::Start;

    CpuStat m_sampler;
    uint32_t m_load = 0;
};

// The process's monitor.
CpuPerf& GetCpuPerf();

}  // namespace Corvane
