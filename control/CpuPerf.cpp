/*
 * Turns the kernel's cumulative CPU time counters into shares of the time elapsed between two
 * readings, and into one load percentage. CpuStat parses the counters, subtracts the previous
 * reading and keeps each share in tenths of a percent, as a number and as text. CpuPerf samples it
 * at start and on each timer tick, and keeps the latest load. Each reading becomes the baseline of
 * the next, so an extra GetCpuLoad call shortens the interval that the following one measures.
 */
#include "control/CpuPerf.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "console/Session.h"
#include "runtime/FileUtil.h"
#include "runtime/Print.h"

namespace Corvane {

const char CpuStat::kProcStat[] = "/proc/stat";

namespace {

// The totals are on the first line of the file, so cutting off the rest loses nothing needed.
const size_t kReadLimit = 1023;

// The order must match the Share values, which index the stored values directly.
const ParamDefinition kShareDefinitions[CpuStat::kTimes] = {
    {"user_time", ParamValue::Integer(0)}, {"system_time", ParamValue::Integer(0)},
    {"nice_time", ParamValue::Integer(0)}, {"io_wait_time", ParamValue::Integer(0)},
    {"idle_time", ParamValue::Integer(0)},
};

const ParamDefinition kTextDefinitions[CpuStat::kTimes] = {
    {"user_time", ParamValue(" ")}, {"system_time", ParamValue(" ")},
    {"nice_time", ParamValue(" ")}, {"io_wait_time", ParamValue(" ")},
    {"idle_time", ParamValue(" ")},
};

}  // namespace

CpuStat::CpuStat(const char* path)
    : m_path(path), m_shares(kTimes, m_share_values, kShareDefinitions),
      m_texts(kTimes, m_text_values, kTextDefinitions)
{
    m_shares.Reset();
    m_texts.Reset();
}

bool CpuStat::ReadText(char* text, size_t size)
{
    int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        PrintLevel(0, "CpuStat::ReadStats: Could not open the file /proc/stat\n");
        return false;
    }
    size_t got = 0;
    // One byte is held back for the terminator written below.
    bool ok = lseek(fd, 0, SEEK_SET) == 0 && ReadUpTo(fd, text, size - 1, &got);
    close(fd);
    if (!ok) {
        PrintLevel(0, "CpuStat::ReadStats: Could not read from the file /proc/stat\n");
        return false;
    }
    text[got] = '\0';
    return true;
}

void CpuStat::ReadStats()
{
    char text[kReadLimit + 1];
    // After a failed read the shares and the load keep their last values.
    if (!ReadText(text, sizeof text))
        return;
    unsigned long long times[kTimes];
    // Starting from the last reading gives a field that sscanf does not fill a difference of zero.
    for (unsigned i = 0; i < kTimes; ++i)
        times[i] = m_current[i];
    // The file lists nice before system, and idle before I/O wait. Later fields are not read and
    // so are missing from the total.
    sscanf(text, "cpu %llu %llu %llu %llu %llu", &times[kUser], &times[kNice], &times[kSystem],
           &times[kIdle], &times[kIoWait]);

    uint64_t delta[kTimes];
    uint64_t total = 0;
    for (unsigned i = 0; i < kTimes; ++i) {
        m_current[i] = times[i];
        delta[i] = m_current[i] - m_previous[i];
        m_previous[i] = m_current[i];
        total += delta[i];
    }
    // With no time elapsed the old shares stay, which also avoids dividing by zero.
    if (total != 0)
        StoreShares(delta, total);

    for (unsigned i = 0; i < kTimes; ++i) {
        unsigned share = static_cast<unsigned>(m_share_values[i].GetInteger());
        // A share of 256 becomes "25.6", and 7 becomes "0.7".
        m_text_values[i] = ParamValue(string::Format("%u%c%u", share / 10, '.', share % 10).Text());
    }
}

void CpuStat::StoreShares(const uint64_t delta[kTimes], uint64_t total)
{
    static const struct {
        Share share;
        Time time;
    } kOrder[kTimes] = {{kUserShare, kUser},
                        {kSystemShare, kSystem},
                        {kNiceShare, kNice},
                        {kIoWaitShare, kIoWait},
                        {kIdleShare, kIdle}};
    for (const auto& entry : kOrder) {
        // Multiplying first keeps the precision: 30 of 120 ticks gives 250, or 25.0%. Division
        // truncates, so the shares can add up to slightly less than 1000.
        uint64_t share = delta[entry.time] * 1000 / total;
        m_share_values[entry.share] = ParamValue::Integer(static_cast<long>(share));
    }
}

uint32_t CpuStat::GetCpuLoad()
{
    ReadStats();
    // An idle share of 875 gives 100 - 87 = 13. I/O wait counts as load, and an idle share still
    // at its initial 0 gives 100.
    return 100u - static_cast<uint32_t>(m_share_values[kIdleShare].GetInteger()) / 10u;
}

long CpuStat::GetShare(const char* key) const
{
    int index = m_shares.Find(key);
    return index < 0 ? -1 : m_share_values[index].GetInteger();
}

const char* CpuStat::GetShareText(const char* key) const
{
    int index = m_texts.Find(key);
    // Copy the text if it must outlast the next ReadStats, which replaces the stored values.
    return index < 0 ? nullptr : m_text_values[index].GetText();
}

CpuPerf::CpuPerf() : Periodic("cpu-monitor") {}

bool CpuPerf::Start()
{
    // This call sets the baseline, so that the next one measures recent time. If no tick passes
    // between them, the load stays as computed here.
    m_sampler.GetCpuLoad();
    m_load = m_sampler.GetCpuLoad();
    Periodic::Start(kPeriodMs);
    return true;
}

void CpuPerf::OnTimeout(uint32_t)
{
    m_load = m_sampler.GetCpuLoad();
}

int CpuPerf::Command(void* context, Console::Session* session, int argc, char** argv)
{
    CpuPerf* monitor = static_cast<CpuPerf*>(context);
    if (argc > 1)
        session->Printf("Usage: %s\n", argv[0]);
    else
        session->Printf("CPU Load : %u%%\n", monitor->GetLoad());
    return 0;
}

CpuPerf& GetCpuPerf()
{
    static CpuPerf monitor;
    return monitor;
}

}  // namespace Corvane
