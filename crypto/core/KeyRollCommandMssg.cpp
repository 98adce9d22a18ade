/*
 * Codes the command field by field through one Xdr for both directions, with the entry count
 * telling how many entries follow.
 */
#include "crypto/core/KeyRollCommandMssg.h"

#include "messages/CXDR.h"

namespace Corvane {

KeyRollCommandMssg::KeyRollCommandMssg() : Message(0, 0) {}

KeyRollCommandMssg::~KeyRollCommandMssg() = default;

bool KeyRollCommandMssg::Add(const KeyRollCommand& entry)
{
    if (static_cast<uint32_t>(m_entries.Count()) >= kMaxEntries)
        return false;
    return m_entries.AddTail(entry) != nullptr;
}

bool KeyRollCommandMssg::Xdr(CXDR* xdr)
{
    if (!xdr || !xdr->XdrInt(&m_active_index) || !xdr->XdrUInt(&m_roll_time))
        return false;
    // Encoding writes this count; decoding overwrites it with the sender's.
    uint32_t count = static_cast<uint32_t>(m_entries.Count());
    if (!xdr->XdrUInt(&count))
        return false;
    if (!xdr->IsDecoding()) {
        for (KeyRollCommand& entry : m_entries)
            if (!xdr->XdrInt(&entry.m_index) || !xdr->XdrBool(&entry.m_present) ||
                !entry.m_key.Xdr(xdr))
                return false;
        return true;
    }
    // Refused before Clear: a count of 5 leaves the old entries in place, though the active index
    // and roll time are already replaced. A failure further on leaves the entries decoded so far.
    if (count > kMaxEntries)
        return false;
    m_entries.Clear();
    for (uint32_t i = 0; i < count; ++i) {
        KeyRollCommand entry;
        if (!xdr->XdrInt(&entry.m_index) || !xdr->XdrBool(&entry.m_present) ||
            !entry.m_key.Xdr(xdr) || !m_entries.AddTail(entry))
            return false;
    }
    return true;
}

}  // namespace Corvane
