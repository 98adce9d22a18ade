/*
 * Prints a frame composition table as text, walking the frame map in id order and each frame's
 * slot entries in stored order.
 */
#include "oob/FctRcs.h"

#include "runtime/Writable.h"

namespace Corvane {

void FctRcs::Dump(Writable& out) const
{
    // The frame count is cut to 16 bits, so a map holding all 65536 ids would print 0.
    out.Printf("== FCT ==\nID: %02X\nVersion: %u\nFrame Loop Count: %u\nNetwork Id: %u\n"
               "Inroute Group Id: %u\n",
               m_table_id, m_version, static_cast<uint16_t>(m_frames.size()), m_network_id,
               m_inroute_group_id);
    for (const Frames::value_type& item : m_frames) {
        const Frame& frame = item.second;
        out.Printf("\t[%u] CF: %u, Dur: %u, TC: %u, #TS: %u\n", frame.frame_id,
                   frame.centre_frequency, frame.duration, frame.timeslot_count,
                   static_cast<unsigned>(frame.entries.size()));
        for (const SlotEntry& entry : frame.entries)
            out.Printf("\t\t[%u, %u]\n", entry.timeslot_id, entry.repeat_count);
    }
}

}  // namespace Corvane
