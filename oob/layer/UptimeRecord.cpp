#include "oob/layer/UptimeRecord.h"

#include <cstdio>
#include <cstring>

namespace Corvane {
namespace OOB {

uint32_t ParseUptimeRecord(const char* text, size_t length)
{
    size_t at = 0;
    while (at < length && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n'))
        ++at;
    bool negative = false;
    if (at < length && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    // The low 32 bits of the number, however long it is.
    uint32_t value = 0;
    while (at < length && text[at] >= '0' && text[at] <= '9')
        value = value * 10u + static_cast<uint32_t>(text[at++] - '0');
    return negative ? 0u - value : value;
}

void FormatUptimeRecord(uint32_t value, char record[kUptimeRecordSize])
{
    memset(record, 0, kUptimeRecordSize);
    snprintf(record, kUptimeRecordSize, "%d", static_cast<int32_t>(value));
}

uint32_t NextStoredUptime(int uptime, int process_start, uint32_t stored)
{
    if (uptime < process_start || uptime < 0)
        return 0xFFFFFFFFu;
    uint64_t sum = static_cast<uint64_t>(uptime) + stored;
    return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
}

}  // namespace OOB
}  // namespace Corvane
