#include "messages/DVBS2_RemoteACMStatsMsg.h"

#include <cstring>

DVBS2_RemoteACMStatsMsg::DVBS2_RemoteACMStatsMsg()
    : Message(kType, kVersion), m_word_a(0), m_word_b(0), m_word_c(0), m_modcod(), m_word_d(0),
      m_word_e(0), m_word_f(0), m_word_g(0), m_word_h()
{}

DVBS2_RemoteACMStatsMsg::DVBS2_RemoteACMStatsMsg(const void* body, uint32_t length)
    : DVBS2_RemoteACMStatsMsg()
{
    Decode(body, length);
}

bool DVBS2_RemoteACMStatsMsg::XdrProc(CXDR* xdr)
{
    if (!Message::XdrProc(xdr) || !xdr->XdrUInt(&m_word_a) || !xdr->XdrUShort(&m_word_b) ||
        !xdr->XdrULong(&m_word_c) || !xdr->XdrUInt(&m_word_d) || !xdr->XdrUInt(&m_word_f) ||
        !xdr->XdrUInt(&m_word_e) || !xdr->XdrInt(&m_word_g))
        return false;
    for (uint32_t& word : m_word_h) {
        if (!xdr->XdrUInt(&word))
            return false;
    }
    for (uint32_t& count : m_modcod) {
        if (!xdr->XdrUInt(&count))
            return false;
    }
    return true;
}

bool DVBS2_RemoteACMStatsMsg::operator==(const DVBS2_RemoteACMStatsMsg& other) const
{
    return Message::operator==(other) && m_word_a == other.m_word_a && m_word_b == other.m_word_b &&
           m_word_c == other.m_word_c && memcmp(m_modcod, other.m_modcod, sizeof m_modcod) == 0 &&
           m_word_d == other.m_word_d && m_word_e == other.m_word_e && m_word_f == other.m_word_f &&
           m_word_g == other.m_word_g && memcmp(m_word_h, other.m_word_h, sizeof m_word_h) == 0;
}
