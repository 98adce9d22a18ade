#include "messages/DVBS2_HLCTunnelStatsMsg.h"

#include <climits>
#include <cstring>

namespace {

template <int N>
bool CodeWords(CXDR* xdr, uint32_t (&words)[N])
{
    for (uint32_t& word : words) {
        if (!xdr->XdrUInt(&word))
            return false;
    }
    return true;
}

}  // namespace

DVBS2_HLCTunnelStatsMsg::DVBS2_HLCTunnelStatsMsg()
    : Message(kType, kVersion), m_word1(0), m_value(0), m_word2(0), m_short(0), m_word3(0),
      m_word4(0), m_word5(0), m_fixed_entries()
{}

DVBS2_HLCTunnelStatsMsg::DVBS2_HLCTunnelStatsMsg(const void* body, uint32_t length)
    : DVBS2_HLCTunnelStatsMsg()
{
    Decode(body, length);
}

bool DVBS2_HLCTunnelStatsMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr) || !xdr->XdrUInt(&m_word1) || !xdr->XdrInt(&m_value) ||
        !xdr->XdrUInt(&m_word2) || !xdr->XdrUShort(&m_short) || !xdr->XdrUInt(&m_word3) ||
        !xdr->XdrUInt(&m_word4) || !xdr->XdrUInt(&m_word5))
        return false;
    for (FixedEntry& entry : m_fixed_entries) {
        if (!CodeWords(xdr, entry.words))
            return false;
    }

    uint32_t count = static_cast<uint32_t>(m_keyed_entries.size());
    if (!xdr->XdrUInt(&count))
        return false;
    if (!xdr->IsDecoding()) {
        for (KeyedEntry& entry : m_keyed_entries) {
            if (!CodeWords(xdr, entry.words))
                return false;
        }
        return true;
    }
    m_keyed_entries.clear();
    // Room only for the entries the bytes left can hold.
    m_keyed_entries.reserve(xdr->ReservableCount(count, kKeyedWords * 4, UINT32_MAX));
    for (uint32_t n = 0; n < count; ++n) {
        KeyedEntry entry;
        if (!CodeWords(xdr, entry.words))
            return false;
        m_keyed_entries.push_back(entry);
    }
    return true;
}

DVBS2_HLCTunnelStatsMsg::KeyedEntry* DVBS2_HLCTunnelStatsMsg::FindEntry(uint32_t key)
{
    for (KeyedEntry& entry : m_keyed_entries) {
        if (entry.Key() == key)
            return &entry;
    }
    return nullptr;
}

void DVBS2_HLCTunnelStatsMsg::AddEntry(const KeyedEntry& entry)
{
    m_keyed_entries.push_back(entry);
}

bool DVBS2_HLCTunnelStatsMsg::operator==(const DVBS2_HLCTunnelStatsMsg& other) const
{
    if (!Message::operator==(other) || m_word1 != other.m_word1 || m_value != other.m_value ||
        m_word2 != other.m_word2 || m_short != other.m_short || m_word3 != other.m_word3 ||
        m_word4 != other.m_word4 || m_word5 != other.m_word5 ||
        m_keyed_entries.size() != other.m_keyed_entries.size())
        return false;
    if (memcmp(m_fixed_entries, other.m_fixed_entries, sizeof m_fixed_entries) != 0)
        return false;
    for (size_t i = 0; i < m_keyed_entries.size(); ++i) {
        if (memcmp(m_keyed_entries[i].words, other.m_keyed_entries[i].words,
                   sizeof m_keyed_entries[i].words) != 0)
            return false;
    }
    return true;
}
