/*
 * Codes a table of entries one segment per message. BuildSegments cuts the table into runs of
 * entries, SetSegment picks the run, and XdrProc encodes that run or decodes a received one into
 * the table. Segments hold positions in the table, so they have to be built again after the table
 * changes. The ownership flag decides both whether the destructor deletes the table and whether
 * decoding empties it first.
 */
#include "messages/TctRcsMsg.h"

#include "messages/SiTableHeaderXdr.h"

namespace Corvane {

namespace {

// The integer part of log2 (value), 0 for 0 and 1.
uint32_t Log2(uint32_t value)
{
    uint32_t log = 0;
    while (value > 1) {
        value >>= 1;
        ++log;
    }
    return log;
}

bool EncodeEntry(CXDR* xdr, uint8_t id, const TctRcs::Entry& e)
{
    // The mask keeps a large symbol rate out of the id in the top byte: id 5 and rate 1000 give
    // 0x050003E8.
    uint32_t word1 = static_cast<uint32_t>(id) << 24 | (e.symbol_rate & 0xFFFFFF);
    // From the top: 24 bits of duration, 2 of mode, 2 of block size and 4 of fec. Duration 100,
    // mode 1, block size 2 and fec 3 give 0x6463.
    uint32_t word2 = e.timeslot_duration << 8 | (e.upstream_mode_type & 3) << 6 |
                     (e.block_size & 3) << 4 | (e.fec & 0xF);
    uint32_t word3 = static_cast<uint32_t>(e.threshold_c_n) << 24 | (e.burst_offset & 0xFFFFFF);
    // The spread travels as its logarithm: spread 8 with modulation 2 gives 0x32.
    uint32_t spread_modulation = (Log2(e.spread) & 0xF) << 4 | (e.modulation & 0xF);
    uint32_t preamble = e.preamble_length;
    uint32_t postamble = e.postamble_length;
    // The top four bits are sent as ones and the decoder masks them off, so a period of 5 travels
    // as 0xF005.
    uint32_t pilot_period = 0xF000 | (e.pilot_period & 0xFFF);
    uint32_t pilot_block_len = e.pilot_block_len;
    uint32_t pilot_sum = e.pilot_sum;
    uint32_t pilot_polynomial = e.pilot_polynomial;
    uint32_t pilot_init = e.pilot_init;
    return xdr->XdrUInt(&word1) && xdr->XdrUInt(&word2) && xdr->XdrUInt(&word3) &&
           xdr->XdrPacked8(&spread_modulation) && xdr->XdrPacked8(&preamble) &&
           xdr->XdrPacked8(&postamble) && xdr->XdrPacked16(&pilot_period) &&
           xdr->XdrPacked8(&pilot_block_len) && xdr->XdrPacked16(&pilot_sum) &&
           xdr->XdrPacked16(&pilot_polynomial) && xdr->XdrPacked16(&pilot_init);
}

// Reads in exactly the order EncodeEntry writes. The entry is changed only after every read has
// succeeded.
bool DecodeEntry(CXDR* xdr, TctRcs::Entry* e)
{
    uint32_t word1, word2, word3, spread_modulation, preamble, postamble, pilot_period,
        pilot_block_len, pilot_sum, pilot_polynomial, pilot_init;
    if (!(xdr->XdrUInt(&word1) && xdr->XdrUInt(&word2) && xdr->XdrUInt(&word3) &&
          xdr->XdrPacked8(&spread_modulation) && xdr->XdrPacked8(&preamble) &&
          xdr->XdrPacked8(&postamble) && xdr->XdrPacked16(&pilot_period) &&
          xdr->XdrPacked8(&pilot_block_len) && xdr->XdrPacked16(&pilot_sum) &&
          xdr->XdrPacked16(&pilot_polynomial) && xdr->XdrPacked16(&pilot_init)))
        return false;
    e->id = static_cast<uint8_t>(word1 >> 24);
    e->symbol_rate = word1 & 0xFFFFFF;
    e->timeslot_duration = word2 >> 8;
    e->upstream_mode_type = (word2 >> 6) & 3;
    e->block_size = (word2 >> 4) & 3;
    e->fec = word2 & 0xF;
    e->threshold_c_n = static_cast<uint8_t>(word3 >> 24);
    e->burst_offset = word3 & 0xFFFFFF;
    // A zero upper half gives spread 0, not 1, since Log2 maps both to 0; an upper half of 3 gives
    // 8.
    e->spread = spread_modulation < 16 ? 0 : 1u << (spread_modulation >> 4);
    e->modulation = spread_modulation & 0xF;
    e->preamble_length = static_cast<uint8_t>(preamble);
    e->postamble_length = static_cast<uint8_t>(postamble);
    e->pilot_period = static_cast<uint16_t>(pilot_period & 0xFFF);
    e->pilot_block_len = static_cast<uint8_t>(pilot_block_len);
    e->pilot_sum = static_cast<uint16_t>(pilot_sum);
    e->pilot_polynomial = static_cast<uint16_t>(pilot_polynomial);
    e->pilot_init = static_cast<uint16_t>(pilot_init);
    return true;
}

}  // namespace

TctRcsMsg::TctRcsMsg()
    : Message(kType, kVersion), m_table(new TctRcs()), m_owned(true), m_segment_index(0),
      m_last_segment(false)
{}

// The table is borrowed, so it has to outlive the message.
TctRcsMsg::TctRcsMsg(TctRcs* table)
    : Message(kType, kVersion), m_table(table), m_owned(false), m_segment_index(0),
      m_last_segment(false)
{}

TctRcsMsg::TctRcsMsg(const void* body, uint32_t length) : TctRcsMsg()
{
    Decode(body, length);
}

TctRcsMsg::~TctRcsMsg()
{
    if (m_owned)
        delete m_table;
}

Message* TctRcsMsg::MakeCatalogueInstance()
{
    TctRcsMsg* message = new TctRcsMsg();
    message->m_table->FindMatchingEntry(TctRcs::Entry());
    message->BuildSegments();
    message->SetSegment(0);
    return message;
}

uint32_t TctRcsMsg::BuildSegments()
{
    m_segments.clear();
    uint32_t budget = 0;  // no segment open yet
    uint32_t entries = static_cast<uint32_t>(m_table->GetEntries().size());
    for (uint32_t position = 0; position < entries; ++position) {
        // The comparison is strict, so an entry that would use up the budget exactly starts a new
        // segment: with a budget of 90 and entries of 30, a segment would hold two. The initial 0
        // sends the first entry to the other branch, so back() is never called on an empty list.
        if (budget > kEntryBytes) {
            ++m_segments.back().count;
        } else {
            m_segments.push_back(Segment{position, 1});
            budget = kSegmentBudget;
        }
        budget -= kEntryBytes;
    }
    // The selected index stays, but the number of segments may have changed, so the last-segment
    // flag is worked out again.
    SetSegment(m_segment_index);
    return GetSegmentCount();
}

void TctRcsMsg::SetSegment(uint32_t index)
{
    // An index past the end is accepted here and refused later by EncodeSegment.
    m_segment_index = index;
    m_last_segment = index + 1 == m_segments.size();
}

bool TctRcsMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr))
        return false;
    switch (xdr->GetOperation()) {
    case CXDR::XDR_ENCODE:
        return EncodeSegment(xdr);
    case CXDR::XDR_DECODE:
        return DecodeSegment(xdr);
    default:
        return false;
    }
}

bool TctRcsMsg::EncodeSegment(CXDR* xdr)
{
    if (m_segment_index >= m_segments.size())
        return false;
    const Segment& segment = m_segments[m_segment_index];
    // The top bit marks the last segment: index 2 as the last gives 0x82.
    uint32_t segment_byte = (m_segment_index & 0x7F) | (m_last_segment ? 0x80 : 0);
    // Cannot go below zero, because BuildSegments creates each segment with one entry already
    // counted.
    uint32_t count_less_one = segment.count - 1;
    if (!(EncodeSiTableHeader(xdr, *m_table) && xdr->XdrPacked8(&segment_byte) &&
          xdr->XdrPacked8(&count_less_one)))
        return false;

    // The walk relies on the table still holding the entries it had when BuildSegments ran; with
    // fewer, the iterator could run past the end.
    TctRcs::Entries::const_iterator it = m_table->GetEntries().begin();
    for (uint32_t skip = 0; skip < segment.first; ++skip)
        ++it;
    for (uint32_t n = 0; n < segment.count; ++n, ++it) {
        if (!EncodeEntry(xdr, it->first, it->second))
            return false;
    }
    uint32_t end_word = 0;
    return xdr->XdrUInt(&end_word);
}

bool TctRcsMsg::DecodeSegment(CXDR* xdr)
{
    // The old segments described the previous contents, so BuildSegments has to run before this
    // message can encode again.
    m_segments.clear();
    // A borrowed table is not emptied, so entries from several decoded segments can gather in it.
    if (m_owned)
        m_table->Clear();

    uint32_t segment_byte, count_less_one;
    if (!DecodeSiTableHeader(xdr, m_table))
        return false;
    if (!xdr->XdrPacked8(&segment_byte))
        return false;
    m_segment_index = segment_byte & 0x7F;
    m_last_segment = (segment_byte & 0x80) != 0;
    if (!xdr->XdrPacked8(&count_less_one))
        return false;

    // The byte holds the count less one, so 0 still means one entry.
    for (uint32_t n = 0; n <= count_less_one; ++n) {
        TctRcs::Entry entry;
        if (!DecodeEntry(xdr, &entry))
            return false;
        // A negative result ends the decoding; entries taken in before it stay in the table.
        if (m_table->FindMatchingEntry(entry) < 0)
            return false;
    }
    // The closing word has to be present, but its value is not checked.
    uint32_t end_word;
    return xdr->XdrUInt(&end_word);
}

}  // namespace Corvane
