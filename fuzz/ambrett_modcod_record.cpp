// Fuzzes the decoder's 20-byte MODCOD record: any count of any bytes parses, the record is
// the five big-endian words of the first 20 bytes (missing bytes read 0), and a record
// reads zero exactly when those bytes are all zero.
#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "runtime/ByteOrder.h"
#include "rx/ambrett/AmbrettConfig.h"

using namespace Corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ModCodRecord r = ModCodRecord::Parse(data, size);
    uint8_t padded[ModCodRecord::kBytes] = {};
    memcpy(padded, data, size < sizeof padded ? size : sizeof padded);
    const uint32_t words[] = {r.bytes, r.packets, r.crc8_errors, r.crc32_errors, r.type};
    bool all_zero = true;
    for (int i = 0; i < 5; ++i) {
        Check(words[i] == LoadBe32(padded + 4 * i));
        all_zero = all_zero && words[i] == 0;
    }
    Check(r.IsZero() == all_zero);
    return 0;
}
