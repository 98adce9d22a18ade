#include "messages/EthernetStatsMsgs.h"

#include <cstring>

EthernetStatsRspMsg::EthernetStatsRspMsg() : Message(kType, kVersion) {}

EthernetStatsRspMsg::EthernetStatsRspMsg(const void* body, uint32_t length) : EthernetStatsRspMsg()
{
    Decode(body, length);
}

bool EthernetStatsRspMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && XdrEthernetStats(xdr, &m_stats);
}

void EthernetStatsRspMsg::SetStats(const EthernetStats& stats)
{
    memcpy(m_stats.m_counters, stats.m_counters, sizeof m_stats.m_counters);
}
