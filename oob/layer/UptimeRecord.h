// The cumulative uptime file: one signed decimal number (hundredths of a second) in a
// 30-byte record, the text followed by zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane {
namespace OOB {

constexpr size_t kUptimeRecordSize = 30;

// The stored value: the text as a signed decimal number, its low 32 bits; 0 when the text
// holds no number.
uint32_t ParseUptimeRecord(const char* text, size_t length);
// The record of a value, written with "%d".
void FormatUptimeRecord(uint32_t value, char record[kUptimeRecordSize]);
// The value to store: uptime + stored, or 0xFFFFFFFF (-1) when the uptime is below the
// process start or the sum would pass 2^32 - 1.
uint32_t NextStoredUptime(int uptime, int process_start, uint32_t stored);

}  // namespace OOB
}  // namespace Corvane
