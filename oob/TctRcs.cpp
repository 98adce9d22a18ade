/*
 * Turns the coded fields of timeslot definitions into names and MODCOD indices, and prints a whole
 * table. Each name function looks its value up in its own id table through NameOf. Dump calls them
 * for every entry, so a code without a row shows as an empty name.
 */
#include "oob/TctRcs.h"

#include "runtime/IdTable.h"
#include "runtime/Writable.h"

namespace Corvane {

namespace {

// The row with id -1 ends the table; every table here needs one, since the lookup is given no
// length.
const IdName kUpstreamModes[] = {
    {0, "TDMA"}, {1, "ACQ"}, {2, "SCPC"}, {3, "SUPER_BURST"}, {-1, ""}};

const IdName kBlockSizes[] = {{0, "100"}, {1, "170"}, {2, "438"}, {3, "Reserved"}, {-1, ""}};

const IdName kFecs[] = {{1, "1/3"}, {2, "1/2"}, {3, "2/3"}, {4, "3/4"},     {5, "4/5"},
                        {6, "5/6"}, {7, "6/7"}, {8, "7/8"}, {9, "Invalid"}, {-1, ""}};

// The ids are the spreading factors themselves, hence the gaps; a new Entry's spread of 32 has no
// row and prints as an empty name.
const IdName kSpreads[] = {
    {0, "No Spreading"}, {1, "COTM SF=1"},   {2, "COTM SF=2"}, {4, "COTM SF=4"},
    {8, "COTM SF=8"},    {16, "COTM SF=16"}, {-1, ""}};

const IdName kModulations[] = {{0, "BPSK"}, {1, "QPSK"},    {2, "8PSK"}, {3, "16PSK"},
                               {4, "CCM"},  {5, "ACM"},     {6, "SSB"},  {7, "Adaptive"},
                               {8, "None"}, {9, "Invalid"}, {-1, ""}};

// Values above INT_MAX match no row (every row id is small), as an unlisted value should.
const char* NameOf(uint32_t value, const IdName* table)
{
    if (value > 0x7FFFFFFF)
        return "";
    return LookupNameById(static_cast<int>(value), table, "");
}

}  // namespace

// Each block size owns eight indices, one per FEC, so the runs 23-30, 31-38 and 39-46 never
// overlap. Block size 1 with FEC 3 gives 31 + 2 = 33.
int TctRcs::Entry::ModcodIndex() const
{
    // Checked first so that FEC 0 cannot wrap in fec - 1 and the default FEC 9 cannot run into the
    // next block size's indices.
    if (fec < 1 || fec > 8)
        return 51;
    switch (block_size) {
    case 0:
        return 23 + static_cast<int>(fec - 1);
    case 1:
        return 31 + static_cast<int>(fec - 1);
    case 2:
        return 39 + static_cast<int>(fec - 1);
    default:
        return 51;
    }
}

const char* TctRcs::UpstreamModeName(uint32_t mode)
{
    return NameOf(mode, kUpstreamModes);
}
const char* TctRcs::BlockSizeName(uint32_t block_size)
{
    return NameOf(block_size, kBlockSizes);
}
const char* TctRcs::FecName(uint32_t fec)
{
    return NameOf(fec, kFecs);
}
const char* TctRcs::SpreadName(uint32_t spread)
{
    return NameOf(spread, kSpreads);
}
const char* TctRcs::ModulationName(uint32_t modulation)
{
    return NameOf(modulation, kModulations);
}

void TctRcs::Dump(Writable& out) const
{
    // The loop count has 8 bits, so a full table of 256 entries prints 0.
    out.Printf("== TCT ==\nID: %02X\nVersion: %u\nNet: %u\nIG: %u\nTimeslot Loop Count: %u\n",
               m_table_id, m_version, m_network_id, m_inroute_group_id, GetTimeslotLoopCount());
    for (const Entries::value_type& item : m_entries) {
        const Entry& e = item.second;
        out.Printf(
            "\t[%u] Symbol rate: %u, \n\t Timeslot duration: %u, \n\t Upstream Mode type: %s, "
            "\n\t Burst Offset : %u, \n\t Block size: %s, \n\t FEC: %s , \n\t Spread: %s, "
            "\n\t Modulation: %s,\n\t threshold_c_n: %u,\n\t preamble length: %u, "
            "\n\t postamble_length: %u, \n\t pilot_period: %u, \n\t pilot_block_len: %u, "
            "\n\t pilot_sum: %u, \n\t pilot_polynomial: %x, \n\t pilot_init: %x, \n\n",
            e.id, e.symbol_rate, e.timeslot_duration, UpstreamModeName(e.upstream_mode_type),
            e.burst_offset, BlockSizeName(e.block_size), FecName(e.fec), SpreadName(e.spread),
            ModulationName(e.modulation), e.threshold_c_n, e.preamble_length, e.postamble_length,
            e.pilot_period, e.pilot_block_len, e.pilot_sum, e.pilot_polynomial, e.pilot_init);
    }
}

}  // namespace Corvane
