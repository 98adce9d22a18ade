/*
 * Carries a list of ARP entries as one opaque block, built and parsed by hand at fixed offsets.
 * XdrProc handles the header, id and count for both directions, then splits into an encoding and a
 * decoding half.
 */
#include "messages/ArpUpdateMsg.h"

#include "runtime/ByteOrder.h"

namespace Corvane {

ArpUpdateMsg::ArpUpdateMsg() : Message(kType, kVersion), m_network_id(0), m_entry_count(0) {}

ArpUpdateMsg::ArpUpdateMsg(const void* body, uint32_t length) : ArpUpdateMsg()
{
    Decode(body, length);
}

int32_t ArpUpdateMsg::PeekNetworkId(const void* body, uint32_t length)
{
    // Bytes 0 to 3 are skipped, so 8 bytes are the least that hold the id.
    if (!body || length < 8)
        return 0;
    return static_cast<int32_t>(LoadBe32(static_cast<const uint8_t*>(body) + 4));
}

bool ArpUpdateMsg::AddEntry(const SatArpEntry& entry)
{
    uint32_t held = static_cast<uint32_t>(m_entries.Count());
    // With 86 held, 16 x 86 + 24 is exactly 1400 and one more fits; with 87 it is 1416 and the
    // entry is refused.
    if (kEntrySlot * held + 24 > kMaxBuiltBytes)
        return false;
    if (!m_entries.AddTail(entry))
        return false;
    ++m_entry_count;
    return true;
}

bool ArpUpdateMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr) || !xdr->XdrInt(&m_network_id))
        return false;
    // A local copy keeps m_entry_count unchanged when the read fails or the count is too large.
    uint32_t count = m_entry_count;
    if (!xdr->XdrULong(&count) || count > kMaxEntries)
        return false;
    m_entry_count = count;

    // Zeroed because entries fill only 14 of every 16 bytes: two entries use 28 of 32, and the
    // last 4 go out as zeros.
    uint8_t block[kMaxBlock] = {};
    uint32_t size = kEntrySlot * count;
    if (!xdr->IsDecoding()) {
        uint8_t* at = block;
        uint32_t written = 0;
        for (const SatArpEntry& entry : m_entries) {
            // Repeated decoding can leave more entries than the count, and this stop keeps them
            // from running past the block.
            if (written == count)
                break;
            StoreBe32(at, entry.ip_address);
            for (int i = 0; i < 3; ++i)
                StoreBe16(at + 4 + 2 * i, entry.mac[i]);
            StoreBe32(at + 10, entry.word_d);
            at += kEntryStride;
            ++written;
        }
        return xdr->XdrOpaque(block, size);
    }

    if (!xdr->XdrOpaque(block, size))
        return false;
    const uint8_t* at = block;
    for (uint32_t n = 0; n < count; ++n, at += kEntryStride) {
        SatArpEntry entry;
        entry.ip_address = LoadBe32(at);
        for (int i = 0; i < 3; ++i)
            entry.mac[i] = LoadBe16(at + 4 + 2 * i);
        entry.word_d = LoadBe32(at + 10);
        if (!m_entries.AddTail(entry))
            return false;
    }
    return true;
}

bool ArpUpdateMsg::operator==(const ArpUpdateMsg& other) const
{
    if (!Message::operator==(other) || m_network_id != other.m_network_id ||
        m_entry_count != other.m_entry_count || m_entries.Count() != other.m_entries.Count())
        return false;
    // Equal counts were checked above, so b has a node for each a.
    const Dlist<SatArpEntry>::Node* b = other.m_entries.First();
    for (const Dlist<SatArpEntry>::Node* a = m_entries.First(); a; a = m_entries.Next(a)) {
        if (a->Value() != b->Value())
            return false;
        b = other.m_entries.Next(b);
    }
    return true;
}

}  // namespace Corvane
