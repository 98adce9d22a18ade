/*
 * Prints a superframe composition table as text: one block of header and clock fields, then a line
 * per frame id in loop order.
 */
#include "oob/SctRcs.h"

#include "runtime/Writable.h"

namespace Corvane {

void SctRcs::Dump(Writable& out) const
{
    // The tick count is cast because %llu needs an unsigned long long whatever uint64_t is.
    out.Printf("== SCT ==\nID: %02X\nNetwork ID: %u\nInroute Group ID: %u\nVersion: %u\n"
               "NCR: [%u / %u]\nNCR Base: %llu\nSequence Number: %u\nSuperframe Center Freq: %u\n"
               "Inroute Duration: %u\nFrame Loop Count: %u\n",
               m_table_id, m_network_id, m_inroute_group_id, m_version, m_ncr_high, m_ncr_low,
               static_cast<unsigned long long>(m_ncr_ticks), m_sequence_number, m_centre_frequency,
               m_inroute_duration, static_cast<unsigned>(m_frame_ids.size()));
    for (uint16_t id : m_frame_ids)
        out.Printf("\t[%u]\n", id);
}

}  // namespace Corvane
