#include "oob/tables/InrouteCoding.h"

#include <array>
#include <cmath>

#include "config/BoardIdentity.h"
#include "config/Options.h"
#include "runtime/Saturate.h"

namespace Corvane {
namespace {

struct Rate {
    int numerator;
    int denominator;
    int32_t x1000;
};

// The eight rates of the block codes, in code order (rate index 1 to 8).
constexpr Rate kBlockRates[8] = {{1, 3, 333}, {1, 2, 500}, {2, 3, 667}, {3, 4, 750},
                                 {4, 5, 800}, {5, 6, 833}, {6, 7, 857}, {7, 8, 875}};

// The three runs of block codes: first code and block bytes.
struct BlockRun {
    uint32_t first_code;
    int32_t block_bytes;
};
constexpr BlockRun kBlockRuns[3] = {{23, 100}, {31, 170}, {39, 438}};

constexpr InrouteFecCode kDefaultCode = {0.66, 3, 660, 128, true};

struct FixedBlock {
    uint32_t code;
    uint32_t coded_bits;
    uint32_t info_bits;
};
constexpr FixedBlock kFixedBlocks[] = {{5, 1024, 676},     {15, 4096, 3249}, {18, 4096, 2028},
                                       {19, 16384, 14400}, {20, 1024, 546},  {21, 1024, 441}};

// One row of the payload table; a variant ends with a row of zeros.
struct PayloadRow {
    int32_t rate_x1000;
    int32_t block_bytes;
    uint32_t usable_bytes;
    uint32_t total_bytes;
};

// Usable and total bytes of the block codes' rows, per block size, in the two variants.
struct BlockPayload {
    int32_t block_bytes;
    uint32_t transec_usable, transec_total, clear_usable, clear_total;
};
constexpr BlockPayload kBlockPayloads[3] = {
    {100, 78, 84, 98, 100}, {170, 142, 156, 168, 172}, {438, 414, 424, 436, 440}};

// The turbo rows, both variants.
struct TurboPayload {
    int32_t rate_x1000, block_bytes;
    uint32_t transec_usable, transec_total, clear_usable, clear_total;
};
constexpr TurboPayload kTurboPayloads[4] = {{431, 128, 46, 56, 53, 56},
                                            {533, 128, 62, 72, 66, 72},
                                            {660, 128, 78, 88, 82, 88},
                                            {793, 512, 398, 408, 404, 408}};

constexpr size_t kVariantRows = 4 + 8 * 3 + 1;

// Both variants in one block, the TRANSEC one first: the four turbo rows, then for each
// rate in increasing order the 100-, 170- and 438-byte rows, then the terminator.
using PayloadTable = std::array<PayloadRow, 2 * kVariantRows>;

PayloadTable BuildPayloadTable()
{
    PayloadTable table{};
    for (int variant = 0; variant < 2; ++variant) {
        bool transec = variant == 0;
        size_t at = variant * kVariantRows;
        for (const TurboPayload& t : kTurboPayloads)
            table[at++] = {t.rate_x1000, t.block_bytes, transec ? t.transec_usable : t.clear_usable,
                           transec ? t.transec_total : t.clear_total};
        for (const Rate& rate : kBlockRates)
            for (const BlockPayload& b : kBlockPayloads)
                table[at++] = {rate.x1000, b.block_bytes,
                               transec ? b.transec_usable : b.clear_usable,
                               transec ? b.transec_total : b.clear_total};
        table[at] = {0, 0, 0, 0};
    }
    return table;
}

const PayloadTable& Payloads()
{
    static const PayloadTable table = BuildPayloadTable();
    return table;
}

// Whether bursts carry the TRANSEC framing under the options.
bool UsesTransecFraming(Options* options)
{
    Group* group = options ? options->GetGroup("TRANSEC") : nullptr;
    bool enc_flag = false;
    GetOptionBool(group, "enc_flag", &enc_flag, false);
    if (!enc_flag)
        return false;
    bool firmware = true;
    GetOptionBool(group, "inroute_firmware_transec", &firmware, true);
    return firmware;
}

}  // namespace

InrouteFecCode LookupInrouteFecCode(uint32_t code)
{
    switch (code) {
    case 15:
        return {0.793, 1, 793, 512, true};
    case 20:
        return {0.533, 2, 533, 128, true};
    case 21:
        return {0.431, 0, 431, 128, true};
    default:
        break;
    }
    for (const BlockRun& run : kBlockRuns) {
        if (code >= run.first_code && code < run.first_code + 8) {
            uint32_t index = code - run.first_code;
            const Rate& rate = kBlockRates[index];
            return {static_cast<double>(rate.numerator) / rate.denominator,
                    static_cast<int32_t>(index + 1), rate.x1000, run.block_bytes, false};
        }
    }
    return kDefaultCode;
}

void GetInrouteFecCode(uint32_t code, double* rate, int32_t* rate_index, int32_t* rate_x1000,
                       int32_t* block_bytes, bool* turbo)
{
    InrouteFecCode row = LookupInrouteFecCode(code);
    if (rate)
        *rate = row.rate;
    if (rate_index)
        *rate_index = row.rate_index;
    if (rate_x1000)
        *rate_x1000 = row.rate_x1000;
    if (block_bytes)
        *block_bytes = row.block_bytes;
    if (turbo)
        *turbo = row.turbo;
}

bool GetInrouteFecBlock(uint32_t code, uint32_t* coded_bits, uint32_t* info_bits)
{
    uint32_t coded = 0;
    uint32_t info = 0;
    bool fixed = false;
    for (const FixedBlock& f : kFixedBlocks) {
        if (f.code == code) {
            coded = f.coded_bits;
            info = f.info_bits;
            fixed = true;
        }
    }
    if (!fixed) {
        InrouteFecCode row = LookupInrouteFecCode(code);
        info = static_cast<uint32_t>(row.block_bytes) * 8;
        coded = SaturatingCast<uint32_t>(std::ceil(row.block_bytes / row.rate * 8));
    }
    if (coded_bits)
        *coded_bits = coded;
    if (info_bits)
        *info_bits = info;
    return true;
}

int32_t InrouteBlockSizeClass(int32_t block_bytes)
{
    if (block_bytes == 170 || block_bytes == 256)
        return 2;
    if (block_bytes == 438 || block_bytes == 512)
        return 3;
    return 1;
}

int32_t CarrierTypeScale(int32_t block_size_code)
{
    switch (block_size_code) {
    case 0:
        return 100;
    case 1:
        return 170;
    case 2:
        return 438;
    default:
        return 1;
    }
}

InroutePayload LookupInrouteBurstPayload(Options* options, uint32_t code)
{
    bool framing = UsesTransecFraming(options);
    if (GetPlatformFamily() == 0 && code >= 24 && code <= 46)
        code = 0;
    InrouteFecCode row = LookupInrouteFecCode(code);
    InroutePayload payload{0, 0, row.turbo, 0, row.rate_index, row.rate};
    const PayloadTable& table = Payloads();
    for (size_t at = framing ? 0 : kVariantRows; table[at].rate_x1000 != 0; ++at) {
        if (table[at].rate_x1000 == row.rate_x1000 && table[at].block_bytes == row.block_bytes) {
            payload.usable_bytes = table[at].usable_bytes;
            payload.total_bytes = table[at].total_bytes;
            break;
        }
    }
    if (framing)
        payload.transec_block_class = row.block_bytes == 170 ? 6 : row.block_bytes == 438 ? 2 : 0;
    return payload;
}

void GetInrouteBurstPayload(Options* options, uint32_t code, uint32_t* usable_bytes,
                            uint32_t* total_bytes, bool* turbo, int32_t* transec_block_class,
                            int32_t* rate_index, double* rate)
{
    InroutePayload payload = LookupInrouteBurstPayload(options, code);
    if (usable_bytes)
        *usable_bytes = payload.usable_bytes;
    if (total_bytes)
        *total_bytes = payload.total_bytes;
    if (turbo)
        *turbo = payload.turbo;
    if (transec_block_class)
        *transec_block_class = payload.transec_block_class;
    if (rate_index)
        *rate_index = payload.rate_index;
    if (rate)
        *rate = payload.rate;
}

}  // namespace Corvane
