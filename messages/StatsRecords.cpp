#include "messages/StatsRecords.h"

#include <cstring>

namespace {

bool XdrWords(CXDR* xdr, uint32_t* words, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!xdr->XdrUInt(&words[i]))
            return false;
    }
    return true;
}

}  // namespace

bool EthernetStats::operator==(const EthernetStats& other) const
{
    return memcmp(m_counters, other.m_counters, sizeof m_counters) == 0;
}

bool SatModemStats::operator==(const SatModemStats& other) const
{
    return memcmp(m_counters, other.m_counters, sizeof m_counters) == 0;
}

bool XdrEthernetStats(CXDR* xdr, EthernetStats* stats)
{
    return XdrWords(xdr, stats->m_counters, EthernetStats::kCounters);
}

bool XdrSatModemStats(CXDR* xdr, SatModemStats* stats)
{
    return XdrWords(xdr, stats->m_counters, SatModemStats::kCounters);
}
