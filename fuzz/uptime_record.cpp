// Fuzzes the reader of the cumulative uptime file on arbitrary file contents: the value it
// reads, written back as the file's record, reads back the same, and the record always ends
// in a zero byte.
#include <cstdint>

#include "fuzz/FuzzCheck.h"
#include "oob/layer/UptimeRecord.h"

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t value = OOB::ParseUptimeRecord(reinterpret_cast<const char*>(data), size);
    char record[OOB::kUptimeRecordSize];
    OOB::FormatUptimeRecord(value, record);
    Check(record[OOB::kUptimeRecordSize - 1] == '\0');
    Check(OOB::ParseUptimeRecord(record, sizeof record) == value);
    return 0;
}
